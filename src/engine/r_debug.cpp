/*
 * r_debug.cpp -- stand-in until debug drawing lands: boxes, axes and the
 * editor grid draw nothing.
 */
#include "r_debug.h"

void R_DrawBox(const Vec3d mins, const Vec3d maxs)
{
    (void)mins;
    (void)maxs;
}

void R_DrawAxes(const Vec3d origin, const Vec3d xAxis, const Vec3d yAxis, const Vec3d zAxis, float intensity)
{
    (void)origin;
    (void)xAxis;
    (void)yAxis;
    (void)zAxis;
    (void)intensity;
}

void R_DrawGrid(float gridIntensity, float axisIntensity, int i0, int i1, int j0, int j1)
{
    (void)gridIntensity;
    (void)axisIntensity;
    (void)i0;
    (void)i1;
    (void)j0;
    (void)j1;
}
