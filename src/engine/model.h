/*
 * model.h -- models as resources (type 1) and the operations the game
 * applies to a loaded model by its resource index: bounds, joints, poses.
 *
 * Until model files are read, no model loads: every query answers as for
 * a missing model (zero bounds, no joint, no pose).
 * Depends on: matrix, resource.
 */
#ifndef MODEL_H
#define MODEL_H

#include <stdint.h>

#include "matrix.h"

#define MODEL_MAXTRANSFORMS 256

struct Model;

/* The loaded model of a resource index, null when there is none. */
struct Model *Model_Get(int index);
/* World box of the model under an entity transform (and a pose, or null); zero without a model. */
void Model_GetBounds(int index, const Mat4 *transform, const Mat4 *pose, Vec3d mins, Vec3d maxs, Vec3d center,
                     double *radius);
/* Index of the first joint named exactly so, -1 when none or no model. */
int Model_FindTransform(int index, const char *name);
/* absolute[j] = (parent < 0 ? root : absolute[parent]) x relative[j]; count, or -1 without a model or a count that differs. */
int Model_ComputeAbsolutePose(int index, uint32_t count, const Mat4 *relative, Mat4 *absolute, const Mat4 *root);

#endif
