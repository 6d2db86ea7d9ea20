/*
 * model.cpp -- model resources: no model file is read yet, so every index
 * answers as a missing model.
 */
#include "model.h"

Model *Model_Get(int index)
{
    (void)index;
    return NULL;
}

void Model_GetBounds(int index, const Mat4 *transform, const Mat4 *pose, Vec3d mins, Vec3d maxs, Vec3d center,
                     double *radius)
{
    (void)index;
    (void)transform;
    (void)pose;
    (void)center;
    (void)radius;
    Vec3d_Set(mins, 0, 0, 0);
    Vec3d_Set(maxs, 0, 0, 0);
}

int Model_FindTransform(int index, const char *name)
{
    (void)index;
    (void)name;
    return -1;
}

int Model_ComputeAbsolutePose(int index, uint32_t count, const Mat4 *relative, Mat4 *absolute, const Mat4 *root)
{
    (void)index;
    (void)count;
    (void)relative;
    (void)absolute;
    (void)root;
    return -1;
}
