/*
 * polygon.cpp -- square on a plane, clip and split of convex polygons, in
 * float and double points.
 *
 * The two precisions share one body each, written once as a template over
 * the scalar type, so that they cannot drift apart.
 */
#include "polygon.h"

#include <math.h>

// Positive on the side the normal points to. It is a true length just when the normal is a unit
// vector, and epsilon is compared with it directly, so a longer normal would narrow the band.
template <typename T> static inline T Poly_Distance(const T *p, T nx, T ny, T nz, T distance)
{
    return nx * p[0] + ny * p[1] + nz * p[2] - distance;
}

template <typename T> static inline void Poly_Copy(T *out, const T *in)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

/* p + (dp / (dp - dq)) (q - p): where the edge from p to q meets the plane. */
template <typename T> static inline void Poly_Crossing(T *out, const T *p, const T *q, T dp, T dq)
{
    // Called for points strictly on opposite sides, so dp - dq cannot be zero and f lies between 0
    // and 1. With dp = 3 and dq = -1, f is 0.75.
    T f = dp / (dp - dq);

    out[0] = p[0] + f * (q[0] - p[0]);
    out[1] = p[1] + f * (q[1] - p[1]);
    out[2] = p[2] + f * (q[2] - p[2]);
}

/* The edge runs from strictly in front of the band to strictly behind it, or back. */
template <typename T> static inline int Poly_Crosses(T dp, T dq, T epsilon)
{
    // An end point inside the band makes no crossing: that point already goes to both sides
    // itself, and a crossing beside it would double it.
    return (dp > epsilon && dq < -epsilon) || (dp < -epsilon && dq > epsilon);
}

template <typename T> static void Poly_PlaneQuad(T (*out)[3], T nx, T ny, T nz, T distance, T radius)
{
    T a[3] = {0, 0, 1};
    T up[3], right[3], centre[3];
    T dot, length;
    int i;

    // The helper axis must not run along the normal, or nothing would be left after the projection
    // below. It is z, except for a normal that is mostly z, where x is taken.
    if (fabs(nz) > fabs(nx) && fabs(nz) > fabs(ny)) {
        a[0] = 1;
        a[2] = 0;
    }
    dot = a[0] * nx + a[1] * ny + a[2] * nz;
    // Takes the part along the normal out of the helper axis; what remains lies in the plane.
    up[0] = a[0] - dot * nx;
    up[1] = a[1] - dot * ny;
    up[2] = a[2] - dot * nz;
    length = (T)sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    if (length != 0)
        for (i = 0; i < 3; i++)
            up[i] /= length;
    // up cross normal: both are unit length and at right angles, so the result has length radius.
    right[0] = radius * (up[1] * nz - up[2] * ny);
    right[1] = radius * (up[2] * nx - up[0] * nz);
    right[2] = radius * (up[0] * ny - up[1] * nx);
    centre[0] = distance * nx;
    centre[1] = distance * ny;
    centre[2] = distance * nz;
    for (i = 0; i < 3; i++) {
        T u = radius * up[i];
        // For normal (0, 0, 1), distance 5 and radius 10 the corners are (10, 10, 5), (10, -10,
        // 5), (-10, -10, 5), (-10, 10, 5): clockwise seen from in front.
        out[0][i] = centre[i] - right[i] + u;
        out[1][i] = centre[i] + right[i] + u;
        out[2][i] = centre[i] + right[i] - u;
        out[3][i] = centre[i] - right[i] - u;
    }
}

template <typename T>
static int Poly_Clip(int count, const T (*points)[3], T nx, T ny, T nz, T distance, T epsilon, int maxOut,
                     T (*out)[3])
{
    int n = 0;
    int i;

    if (count <= 0)
        return 0;
    // Signed distances 2, 2, -2 with epsilon 0.1 give four points: the first two, the crossing
    // after the second and the crossing back to the first. A polygon that just touches the plane
    // from behind can leave one or two points. out must not be points, since a crossing may be
    // written over a point not read yet.
    for (i = 0; i < count; i++) {
        const T *p = points[i];
        const T *q = points[i + 1 < count ? i + 1 : 0];
        T dp = Poly_Distance(p, nx, ny, nz, distance);
        T dq = Poly_Distance(q, nx, ny, nz, distance);

        if (dp >= -epsilon) {
            if (n < maxOut)
                Poly_Copy(out[n], p);
            // Counted even when there was no room, so a result above maxOut tells the caller how
            // large the array has to be.
            n++;
        }
        if (Poly_Crosses(dp, dq, epsilon)) {
            if (n < maxOut)
                Poly_Crossing(out[n], p, q, dp, dq);
            n++;
        }
    }
    return n;
}

template <typename T>
static void Poly_Split(int count, const T (*points)[3], T nx, T ny, T nz, T distance, T epsilon, int maxFront,
                       T (*front)[3], int *frontCount, int maxBack, T (*back)[3], int *backCount, int *onPlaneCount)
{
    int nf = 0, nb = 0, on = 0;
    int i;

    // With distances 2, 2, -2 the front gets four points, the back three, and the on-plane count
    // is 2. If the whole polygon lies in the band, both sides get all of it and the on-plane count
    // equals count.
    for (i = 0; i < count; i++) {
        const T *p = points[i];
        const T *q = points[i + 1 < count ? i + 1 : 0];
        T dp = Poly_Distance(p, nx, ny, nz, distance);
        T dq = Poly_Distance(q, nx, ny, nz, distance);

        if (dp >= -epsilon) {
            if (nf < maxFront)
                Poly_Copy(front[nf], p);
            nf++;
            if (dp <= epsilon)
                on++;
        }
        if (dp <= epsilon) {
            if (nb < maxBack)
                Poly_Copy(back[nb], p);
            nb++;
        }
        if (Poly_Crosses(dp, dq, epsilon)) {
            // Worked out once and copied to both sides, so the two parts share exactly the same
            // point and no gap opens between them.
            T crossing[3];
            Poly_Crossing(crossing, p, q, dp, dq);
            if (nf < maxFront)
                Poly_Copy(front[nf], crossing);
            nf++;
            if (nb < maxBack)
                Poly_Copy(back[nb], crossing);
            nb++;
            on++;
        }
    }
    if (frontCount)
        *frontCount = nf;
    if (backCount)
        *backCount = nb;
    if (onPlaneCount)
        *onPlaneCount = on;
}

float (*Poly_PlaneQuadF(float out[4][3], float nx, float ny, float nz, float distance, float radius))[3]
{
    Poly_PlaneQuad<float>(out, nx, ny, nz, distance, radius);
    return out;
}

Vec3d *Poly_PlaneQuadD(Vec3d out[4], double nx, double ny, double nz, double distance, double radius)
{
    Poly_PlaneQuad<double>(out, nx, ny, nz, distance, radius);
    return out;
}

int Poly_ClipF(int count, const float (*points)[3], float nx, float ny, float nz, float distance, float epsilon,
               int maxOut, float (*out)[3])
{
    return Poly_Clip<float>(count, points, nx, ny, nz, distance, epsilon, maxOut, out);
}

int Poly_ClipD(int count, const Vec3d *points, double nx, double ny, double nz, double distance, double epsilon,
               int maxOut, Vec3d *out)
{
    return Poly_Clip<double>(count, points, nx, ny, nz, distance, epsilon, maxOut, out);
}

void Poly_SplitF(int count, const float (*points)[3], float nx, float ny, float nz, float distance, float epsilon,
                 int maxFront, float (*front)[3], int *frontCount, int maxBack, float (*back)[3], int *backCount,
                 int *onPlaneCount)
{
    Poly_Split<float>(count, points, nx, ny, nz, distance, epsilon, maxFront, front, frontCount, maxBack, back,
                      backCount, onPlaneCount);
}

void Poly_SplitD(int count, const Vec3d *points, double nx, double ny, double nz, double distance, double epsilon,
                 int maxFront, Vec3d *front, int *frontCount, int maxBack, Vec3d *back, int *backCount,
                 int *onPlaneCount)
{
    Poly_Split<double>(count, points, nx, ny, nz, distance, epsilon, maxFront, front, frontCount, maxBack, back,
                       backCount, onPlaneCount);
}
