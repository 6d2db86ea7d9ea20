/*
 * r_debug.h -- immediate-mode debug drawing in the current entity's
 * coordinates: a box (also the editor's selection), a transform's axes and
 * the editor's grid. Colour, blending and depth are the caller's except
 * where an operation sets its own colours.
 * Depends on: r_main (check points, R_State's draw mode), r_dyngl, matrix.
 */
#ifndef R_DEBUG_H
#define R_DEBUG_H

#include "matrix.h"

/* Edges in the debug draw mode, else six faces wound counter-clockwise from outside. */
void R_DrawBox(const Vec3d mins, const Vec3d maxs);
/* Red, green and blue segments from origin along each axis; the debug draw mode only. */
void R_DrawAxes(const Vec3d origin, const Vec3d xAxis, const Vec3d yAxis, const Vec3d zAxis, float intensity);
/*
 * Lines at the integers i0..i1 by j0..j1 in the three axis planes (z = 0 at
 * gridIntensity, x = 0 and y = 0 at half of it) and unit axes at
 * axisIntensity; either part is skipped at 0. The debug draw mode only;
 * leaves the colour at (gridIntensity, gridIntensity, gridIntensity, 1).
 */
void R_DrawGrid(float gridIntensity, float axisIntensity, int i0, int i1, int j0, int j1);

#endif
