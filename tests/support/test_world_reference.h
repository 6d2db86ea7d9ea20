/*
 * test_world_reference.h -- the world's traces, rotating move and sliding
 * move evaluated the plain way: every slot of the pool scanned, every shape
 * copied and swept by the plain sweep (test_sweep_reference.h). Tests run
 * them beside the engine's and compare the outcomes bit for bit.
 */
#ifndef TEST_WORLD_REFERENCE_H
#define TEST_WORLD_REFERENCE_H

#include "g_entity.h"
#include "g_world.h"

void Ref_Brush_CopyTransformed(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m);
void Ref_World_TraceShape(G_TraceResult *result, const Collision_Brush *shape, const Mat4 *start, const Mat4 *end,
                          G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask);
void Ref_World_TraceLine(G_TraceResult *result, const Vec3d start, const Vec3d end, G_Entity *mover,
                         uint32_t candidateMask, uint32_t blockingMask);
void Ref_World_TraceMove(G_TraceResult *result, const Collision_Brush *shape, G_EntityMotion *motion, double time,
                         G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask);
/* The sliding move up to its final relink, which it leaves to the caller. */
void Ref_Entity_SlideMoveUnlinked(G_Entity *entity, double dt, uint32_t stepMask, uint32_t mask, double stepHeight,
                                  double bounce, double gravityScale);
/* The bounds linking gives an entity without light flag or model: its shape's box under its transform. */
void Ref_World_ShapeBounds(const G_Entity *entity, Vec3d center, double *radius, Vec3d mins, Vec3d maxs);

#endif
