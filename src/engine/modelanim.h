/*
 * modelanim.h -- skeletal animations as resources (type 2): registration
 * by name, length, and evaluation into a pose relative to the joints'
 * parents for a model of the same joint count.
 *
 * Until animation files are read, no animation loads: registration gives
 * no index, lengths are 0 and evaluation leaves the output as it is.
 * Depends on: matrix, resource, model.
 */
#ifndef MODELANIM_H
#define MODELANIM_H

#include "matrix.h"

int ModelAnim_Register(const char *name, int loadNow);
/* Seconds; 0 when the animation is missing. */
double ModelAnim_GetLength(int index);
/* Joint transforms relative to their parents at position (0..1 of the length) into out. */
void ModelAnim_EvaluatePose(int index, int model, double position, Mat4 *out, int allJoints, int loop);

#endif
