/*
 * test_sweep_reference.h -- the swept separating-axis trace evaluated the
 * plain way: every candidate axis in order, every point projected, every
 * static brush box-tested in a linear scan. The engine's sweep skips work
 * whose outcome is known; tests compare it with this one bit for bit.
 */
#ifndef TEST_SWEEP_REFERENCE_H
#define TEST_SWEEP_REFERENCE_H

#include "collision.h"

void Ref_Trace_begin(Collision_Trace *trace, const Mat4 *entityMatrix, const Mat4 *entityInverse,
                     const Collision_Brush *start, const Collision_Brush *end, double nudge);
void Ref_Trace_Brushes(Collision_Trace *trace, uint32_t count, const Collision_Brush *start,
                       const Collision_Brush *end);
void Ref_Trace_Brush(Collision_Trace *trace, const Collision_Brush *b0, const Collision_Brush *b1);
void Ref_Trace_end(Collision_Trace *trace);
/* The box of a brush's points under m (not widened), its centre and the largest distance from it. */
void Ref_Brush_TransformedBounds(const Collision_Brush *brush, const Mat4 *m, Vec3d mins, Vec3d maxs, Vec3d center,
                                 double *radius);

#endif
