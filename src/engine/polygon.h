/*
 * polygon.h -- convex planar polygons against a plane: a large square lying
 * on a plane, the front part of a polygon, and its front and back parts.
 *
 * A polygon is a count and that many points in order around it (the last
 * point joins the first). A plane is a unit normal and a distance; a point's
 * signed distance is normal . point - distance, positive in front. Points
 * within epsilon of the plane count as on it and belong to both sides.
 * Every operation comes in float (F) and double (D) points, all arithmetic
 * in that type. Nothing keeps state or allocates: the caller gives every
 * array, and the counts reported are the results' full sizes even where
 * only the first maximum points were written.
 * Depends on: matrix (Vec3d).
 */
#ifndef POLYGON_H
#define POLYGON_H

#include "matrix.h"

/* Four corners of a square of half-size radius on the plane, centred at distance x normal. */
float (*Poly_PlaneQuadF(float out[4][3], float nx, float ny, float nz, float distance, float radius))[3];
Vec3d *Poly_PlaneQuadD(Vec3d out[4], double nx, double ny, double nz, double distance, double radius);

/* The part in front of the plane (the band included) into out; its point count. */
int Poly_ClipF(int count, const float (*points)[3], float nx, float ny, float nz, float distance, float epsilon,
               int maxOut, float (*out)[3]);
int Poly_ClipD(int count, const Vec3d *points, double nx, double ny, double nz, double distance, double epsilon,
               int maxOut, Vec3d *out);

/*
 * Front and back parts, both with the band; on-plane counts the points in
 * the band and the crossings. Any count pointer may be null.
 */
void Poly_SplitF(int count, const float (*points)[3], float nx, float ny, float nz, float distance, float epsilon,
                 int maxFront, float (*front)[3], int *frontCount, int maxBack, float (*back)[3], int *backCount,
                 int *onPlaneCount);
void Poly_SplitD(int count, const Vec3d *points, double nx, double ny, double nz, double distance, double epsilon,
                 int maxFront, Vec3d *front, int *frontCount, int maxBack, Vec3d *back, int *backCount,
                 int *onPlaneCount);

#endif
