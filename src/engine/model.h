/*
 * model.h -- models: the builder's and the finished model's record, and
 * model resources (type 1) loaded from OBJ and MD5 mesh files, with the
 * operations the game applies to a loaded model by its resource index:
 * bounds, joints, poses.
 * Until the loader lands, no model loads: Model_Get gives null and every
 * query answers as for a missing model (zero bounds, no joint, no pose).
 * Depends on: nmemory, resource, matrix.
 */
#ifndef MODEL_H
#define MODEL_H

#include <stdint.h>

#include "matrix.h"
#include "nmemory.h"

#define MODEL_MAXTRANSFORMS 256

typedef struct Model {
    Mem_Zone *zone;
    int skeletal;
    int dirty;
    int version; /* raised by every geometry update; the shadow-volume cache compares it */
} Model;

/* The model of a resource index, loaded on first use; null for 0, a bad index or a failed load. */
Model *Model_Get(int index);
/* World box of the model under an entity transform (and a pose, or null); zero without a model. */
void Model_GetBounds(int index, const Mat4 *transform, const Mat4 *pose, Vec3d mins, Vec3d maxs, Vec3d center,
                     double *radius);
/* Index of the first joint named exactly so, -1 when none or no model. */
int Model_FindTransform(int index, const char *name);
/* absolute[j] = (parent < 0 ? root : absolute[parent]) x relative[j]; count, or -1 without a model or a count that differs. */
int Model_ComputeAbsolutePose(int index, uint32_t count, const Mat4 *relative, Mat4 *absolute, const Mat4 *root);

#endif
