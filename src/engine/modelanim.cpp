/*
 * modelanim.cpp -- animation resources: no animation file is read yet, so
 * every animation is missing.
 */
#include "modelanim.h"

int ModelAnim_Register(const char *name, int loadNow)
{
    (void)name;
    (void)loadNow;
    return 0;
}

double ModelAnim_GetLength(int index)
{
    (void)index;
    return 0;
}

void ModelAnim_EvaluatePose(int index, int model, double position, Mat4 *out, int allJoints, int loop)
{
    (void)index;
    (void)model;
    (void)position;
    (void)out;
    (void)allJoints;
    (void)loop;
}
