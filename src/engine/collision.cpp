/*
 * collision.cpp -- convex brushes and the swept separating-axis trace.
 *
 * Triangle brush block (one zeroed zone block for n triangles, 520 bytes
 * each): n Collision_Brush headers, then n x 3 points (Vec3d), then n x 5
 * edge directions, then n x 5 planes (Collision_Plane). Brush i points at
 * its own 3 points, 5 edge directions and 5 planes. Triangle plane
 * distances stay 0: tracing uses the normals only.
 *
 * The sweep treats each candidate axis as a pair (start form, end form),
 * projects both brushes on it at the start and at the end, and narrows the
 * interval [enter, leave] of the sweep during which the projections
 * overlap. The last axis to raise `enter` gives the contact normal.
 *
 * Brush index (one zone block for n brushes): the Collision_BrushIndex
 * header, then room for 2n + 1 nodes, then one Collision_BrushFacts per
 * brush, then the n brush numbers in leaf order, then one byte per brush
 * (1: its facts apply). Node 0 is the root; an inner node's children are
 * nodes first and first + 1; a leaf holds count brush numbers from position
 * first, in ascending order. Brushes whose box is partly not a number fit
 * no node box: they sit apart, at the end of the numbers, and every trace
 * tests them one by one.
 */
#include "collision.h"

#include <math.h>
#include <string.h>

#include "console.h"

#define COLLISION_TRIANGLE_POINTS 3
#define COLLISION_TRIANGLE_PLANES 5
#define COLLISION_FLAT_DOT (-(1.0 - 1.0 / 65536.0))
#define COLLISION_FLAT_DIST (1.0 / 65536.0)
/* Coordinates and normal components within it keep every product and sum of the sweep finite. */
#define COLLISION_EXACT_LIMIT 1e18

/* Collision_Trace.movingflags */
#define COLLISION_MOVING_BOUNDED 1u   /* every point a number within the limit; the extents are set */
#define COLLISION_MOVING_AXIALKNOWN 2u
#define COLLISION_MOVING_AXIAL 4u     /* bounded; normals unit axes or zero, the same at both ends */
#define COLLISION_MOVING_EDGESKNOWN 8u /* the box flag and the unique edge directions are set */
#define COLLISION_MOVING_BOX 16u      /* bounded, normals within the limit, points the corners of a box at both ends */
#define COLLISION_MOVING_UNPLACED 32u /* an axis box kept as its corners: the arrays are not filled yet */

/* Collision_Brush.axisbox */
#define COLLISION_AXISBOX 1u         /* corners and axes as Collision_Brush_BuildBox lays them out */
#define COLLISION_AXISBOX_BOUNDED 2u /* and its coordinates within half the limit */

/* The normals of a box built by Collision_Brush_BuildBox, in its order, distances 0. */
static const Collision_Plane collision_boxaxes[6] = {
    {{1, 0, 0}, 0}, {{-1, 0, 0}, 0}, {{0, 1, 0}, 0}, {{0, -1, 0}, 0}, {{0, 0, 1}, 0}, {{0, 0, -1}, 0},
};

/*
 * What a static brush gives every sweep, whatever moves: kept by a brush
 * index for each of its brushes.
 */
#define COLLISION_FACTS_PLANES 6
typedef struct Collision_BrushFacts {
    double planehigh[COLLISION_FACTS_PLANES]; /* the points' highest projection on each plane normal */
    uint32_t uniqueedges;                     /* bit i: edge direction i repeats no earlier one, up to sign */
} Collision_BrushFacts;

/* 1 when two doubles have the same bits. */
static int Collision_SameBits(double a, double b)
{
    uint64_t x, y;

    memcpy(&x, &a, sizeof(x));
    memcpy(&y, &b, sizeof(y));
    return x == y;
}

/* 1 when a list holds exactly, to the bit, the six box axes of Collision_Brush_BuildBox. */
static int Collision_HoldsBoxAxes(uint32_t count, const Collision_Plane *planes)
{
    int i, k, same = 1;

    if (count != 6)
        return 0;
    for (i = 0; i < 6; i++)
        for (k = 0; k < 3; k++)
            same &= Collision_SameBits(planes[i].normal[k], collision_boxaxes[i].normal[k]);
    return same;
}

/*
 * 1 when eight points are, to the bit, a box's corners as
 * Collision_Brush_BuildBox lays them out: corner k takes x from corner 1
 * when bit 0 is set (else from corner 0), y from corner 2 by bit 1, z from
 * corner 4 by bit 2. Corners 0 and 7 then hold every coordinate.
 */
static int Collision_IsBoxCorners(const Vec3d *p)
{
    int k, same = 1;

    for (k = 1; k < 8; k++)
        same &= Collision_SameBits(p[k][0], p[k & 1][0]) & Collision_SameBits(p[k][1], p[k & 2][1]) &
                Collision_SameBits(p[k][2], p[k & 4][2]);
    return same;
}

/* 1 when the brush's axisbox flag holds for its current counts. */
static int Collision_Brush_IsAxisBox(const Collision_Brush *b)
{
    return (b->axisbox & COLLISION_AXISBOX) && b->numpoints == 8 && b->numplanes == 6 && b->numedgedirs == 6;
}

/* The bits of a double. */
static uint64_t Collision_Bits(double x)
{
    uint64_t bits;

    memcpy(&bits, &x, sizeof(bits));
    return bits;
}

/*
 * 1 when every coordinate's magnitude is within the limit (a positive
 * number), from the bits: magnitudes order as their bits do, and every NaN
 * lies above infinity.
 */
static int Collision_Within(const Vec3d v, double limit)
{
    const uint64_t magnitude = ~((uint64_t)1 << 63);
    uint64_t top = Collision_Bits(limit);

    return ((Collision_Bits(v[0]) & magnitude) <= top) & ((Collision_Bits(v[1]) & magnitude) <= top) &
           ((Collision_Bits(v[2]) & magnitude) <= top);
}

/* The axisbox flag of a box whose corners 0 and 7 are a and b. */
static uint32_t Collision_AxisBoxFlag(const Vec3d a, const Vec3d b)
{
    const double half = COLLISION_EXACT_LIMIT / 2;

    return COLLISION_AXISBOX | (Collision_Within(a, half) & Collision_Within(b, half) ? COLLISION_AXISBOX_BOUNDED : 0);
}

/* Working state of one moving-brush-against-brush sweep. */
typedef struct Collision_Sweep {
    double enter;
    double leave;
    double nudged;
    Vec3d hit;
} Collision_Sweep;

/*
 * 1 when the 3x3 part is exactly the identity, from the bits: 1 has one
 * pattern, 0 two (the sign bit alone may be set).
 */
static int Collision_IsTranslation(const Mat4 *m)
{
    const uint64_t one = 0x3ff0000000000000ull;
    uint64_t diagonal = (Collision_Bits(MAT4(m, 0, 0)) ^ one) | (Collision_Bits(MAT4(m, 1, 1)) ^ one) |
                        (Collision_Bits(MAT4(m, 2, 2)) ^ one);
    uint64_t rest = Collision_Bits(MAT4(m, 0, 1)) | Collision_Bits(MAT4(m, 0, 2)) | Collision_Bits(MAT4(m, 1, 0)) |
                    Collision_Bits(MAT4(m, 1, 2)) | Collision_Bits(MAT4(m, 2, 0)) | Collision_Bits(MAT4(m, 2, 1));

    return (diagonal | (rest << 1)) == 0;
}

/* Limits to [0, 1]; anything not above 0, NaN included, gives 0. */
static double Collision_Clamp01(double x)
{
    if (!(x > 0))
        return 0;
    return x < 1 ? x : 1;
}

/* Low or high end of the projection of a point set on an axis (Vec3d_Dot of every point). */
static double Collision_ProjectLow(const Vec3d axis, uint32_t count, const Vec3d *points)
{
    double lo = Vec3d_Dot(axis, points[0]);
    uint32_t i;

    for (i = 1; i < count; i++) {
        double d = Vec3d_Dot(axis, points[i]);
        if (d < lo)
            lo = d;
    }
    return lo;
}

static double Collision_ProjectHigh(const Vec3d axis, uint32_t count, const Vec3d *points)
{
    double hi = Vec3d_Dot(axis, points[0]);
    uint32_t i;

    for (i = 1; i < count; i++) {
        double d = Vec3d_Dot(axis, points[i]);
        if (d > hi)
            hi = d;
    }
    return hi;
}

static void Collision_Project(const Vec3d axis, uint32_t count, const Vec3d *points, double *low, double *high)
{
    double lo = Vec3d_Dot(axis, points[0]);
    double hi = lo;
    uint32_t i;

    for (i = 1; i < count; i++) {
        double d = Vec3d_Dot(axis, points[i]);
        if (d < lo)
            lo = d;
        if (d > hi)
            hi = d;
    }
    *low = lo;
    *high = hi;
}

/*
 * The same ends for the eight corners of a box with these extents. Rounding
 * is monotonic, so each product and each sum of Vec3d_Dot is smallest at
 * the corner that makes every term smallest: the extreme over the corners
 * is exactly the dot product with that one corner, as long as nothing
 * overflows (COLLISION_EXACT_LIMIT).
 */
static double Collision_BoxLow(const Vec3d axis, const Vec3d low, const Vec3d high)
{
    double x = axis[0] >= 0 ? low[0] : high[0];
    double y = axis[1] >= 0 ? low[1] : high[1];
    double z = axis[2] >= 0 ? low[2] : high[2];

    return axis[0] * x + axis[1] * y + axis[2] * z;
}

static double Collision_BoxHigh(const Vec3d axis, const Vec3d low, const Vec3d high)
{
    double x = axis[0] >= 0 ? high[0] : low[0];
    double y = axis[1] >= 0 ? high[1] : low[1];
    double z = axis[2] >= 0 ? high[2] : low[2];

    return axis[0] * x + axis[1] * y + axis[2] * z;
}

/*
 * One axis with separations s0 (start) and s1 (end). Returns 0 when the
 * shapes cannot meet before the trace's current contact (stop), else 1.
 * Shapes that touch at the start (s0 exactly 0) and close on this axis meet
 * at fraction 0: a sweep that ends exactly on a face is free, so the next
 * one may start there, and it must not pass through as if overlapping.
 */
static inline int Collision_Sweep_AxisUntil(double fraction, double nudge, Collision_Sweep *sweep, double s0,
                                            double s1, const Vec3d startAxis, const Vec3d endAxis, double sign)
{
    if (s0 > s1) {
        if (s1 > 0)
            return 0;
        if (s0 >= 0) {
            double u = Collision_Clamp01(s0 / (s0 - s1));
            if (u > sweep->enter) {
                double e = u;
                sweep->enter = u;
                if (sweep->enter > sweep->leave || sweep->enter >= fraction)
                    return 0;
                sweep->nudged = Collision_Clamp01((s0 - nudge) / (s0 - s1));
                sweep->hit[0] = sign * (startAxis[0] * (1 - e) + endAxis[0] * e);
                sweep->hit[1] = sign * (startAxis[1] * (1 - e) + endAxis[1] * e);
                sweep->hit[2] = sign * (startAxis[2] * (1 - e) + endAxis[2] * e);
            }
        }
    } else {
        if (s0 > 0)
            return 0;
        if (s1 > 0) {
            double u = Collision_Clamp01(s0 / (s0 - s1));
            if (u < sweep->leave) {
                sweep->leave = u;
                if (sweep->enter > sweep->leave)
                    return 0;
            }
        }
    }
    return 1;
}

/* The same against the trace's contact so far. */
static int Collision_Sweep_Axis(const Collision_Trace *trace, Collision_Sweep *sweep, double s0, double s1,
                                const Vec3d startAxis, const Vec3d endAxis, double sign)
{
    return Collision_Sweep_AxisUntil(trace->fraction, trace->nudge, sweep, s0, s1, startAxis, endAxis, sign);
}

static int Collision_SameAxis(const Vec3d a, const Vec3d b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

static int Collision_OppositeAxis(const Vec3d a, const Vec3d b)
{
    return a[0] == -b[0] && a[1] == -b[1] && a[2] == -b[2];
}

static int Collision_IsZero(const Vec3d a)
{
    return a[0] == 0 && a[1] == 0 && a[2] == 0;
}

/*
 * One candidate axis, in its start and its end form; with both set, its
 * negation right after it. One pass of projections serves both, since the
 * separation along -a is min over S of a·p minus max over M of a·p (negation
 * is exact). A static brush traced with itself under an unchanged axis is
 * projected once; only the ends a separation needs are computed. box: the
 * moving points form a box at start and end (Collision_BoxLow applies).
 * staticHigh: for a static brush's own plane, its known projection, or null.
 */
static int Collision_Sweep_Axes(const Collision_Trace *trace, Collision_Sweep *sweep, const Collision_Brush *b0,
                                const Collision_Brush *b1, const Vec3d startAxis, const Vec3d endAxis, int both,
                                int box, const double *staticHigh)
{
    double m0lo, m0hi = 0, m1lo, m1hi = 0, s0lo = 0, s0hi, s1lo = 0, s1hi;
    int sameAxis = Collision_SameAxis(startAxis, endAxis);

    /* A zero axis separates nothing and changes nothing. */
    if (sameAxis && Collision_IsZero(startAxis))
        return 1;
    if (box) {
        m0lo = Collision_BoxLow(startAxis, trace->startlow, trace->starthigh);
        m1lo = Collision_BoxLow(endAxis, trace->endlow, trace->endhigh);
        if (both) {
            m0hi = Collision_BoxHigh(startAxis, trace->startlow, trace->starthigh);
            m1hi = Collision_BoxHigh(endAxis, trace->endlow, trace->endhigh);
        }
    } else if (both) {
        Collision_Project(startAxis, trace->numpoints, trace->startpoints, &m0lo, &m0hi);
        Collision_Project(endAxis, trace->numpoints, trace->endpoints, &m1lo, &m1hi);
    } else {
        m0lo = Collision_ProjectLow(startAxis, trace->numpoints, trace->startpoints);
        m1lo = Collision_ProjectLow(endAxis, trace->numpoints, trace->endpoints);
    }
    if (staticHigh) /* a static plane of a brush whose projections are known */
        s0hi = *staticHigh;
    else if (both)
        Collision_Project(startAxis, b0->numpoints, b0->points, &s0lo, &s0hi);
    else
        s0hi = Collision_ProjectHigh(startAxis, b0->numpoints, b0->points);
    if (b0 == b1 && sameAxis) {
        s1lo = s0lo;
        s1hi = s0hi;
    } else if (both) {
        Collision_Project(endAxis, b1->numpoints, b1->points, &s1lo, &s1hi);
    } else {
        s1hi = Collision_ProjectHigh(endAxis, b1->numpoints, b1->points);
    }
    if (!Collision_Sweep_Axis(trace, sweep, m0lo - s0hi, m1lo - s1hi, startAxis, endAxis, 1))
        return 0;
    if (both && !Collision_Sweep_Axis(trace, sweep, s0lo - m0hi, s1lo - m1hi, startAxis, endAxis, -1))
        return 0;
    return 1;
}

/*
 * The sweep below gives exactly the result of testing every candidate axis
 * in order, but skips axes whose test is known to change nothing. An axis
 * that repeats an earlier one (in both forms, or negated in both forms, the
 * separations then being the earlier pair's) cannot: the earlier test did
 * not stop, enter has only risen and leave only fallen since, so the repeat
 * neither stops nor moves them. Hence edge directions that repeat an
 * earlier one up to sign add nothing, and a box against a box, both along
 * the axes, needs only the static box's six planes: every other axis is a
 * unit axis again. Signs of zero separations may differ from a plain
 * evaluation; the sweep only compares them and clamps what it divides.
 */

static int Collision_PointBounded(const Vec3d p)
{
    return fabs(p[0]) <= COLLISION_EXACT_LIMIT && fabs(p[1]) <= COLLISION_EXACT_LIMIT &&
           fabs(p[2]) <= COLLISION_EXACT_LIMIT;
}

static int Collision_PlanesBounded(uint32_t count, const Collision_Plane *planes)
{
    uint32_t i;

    for (i = 0; i < count; i++)
        if (!Collision_PointBounded(planes[i].normal))
            return 0;
    return 1;
}

/*
 * Coordinate extents of a point set (a coordinate that is not a number is
 * passed over, unless it is point 0's); 1 when every coordinate is a number
 * within the limit.
 */
static int Collision_Extents(uint32_t count, const Vec3d *points, Vec3d low, Vec3d high)
{
    double lx = points[0][0], ly = points[0][1], lz = points[0][2];
    double hx = lx, hy = ly, hz = lz;
    int bounded = 1;
    uint32_t i;

    for (i = 0; i < count; i++) {
        double x = points[i][0], y = points[i][1], z = points[i][2];
        lx = x < lx ? x : lx;
        ly = y < ly ? y : ly;
        lz = z < lz ? z : lz;
        hx = x > hx ? x : hx;
        hy = y > hy ? y : hy;
        hz = z > hz ? z : hz;
        bounded &= (fabs(x) <= COLLISION_EXACT_LIMIT) & (fabs(y) <= COLLISION_EXACT_LIMIT) &
                   (fabs(z) <= COLLISION_EXACT_LIMIT);
    }
    Vec3d_Set(low, lx, ly, lz);
    Vec3d_Set(high, hx, hy, hz);
    return bounded;
}

/* The largest squared distance of a point from center. */
static double Collision_RadiusSquared(uint32_t count, const Vec3d *points, const Vec3d center, double radiusSquared)
{
    double cx = center[0], cy = center[1], cz = center[2];
    uint32_t i;

    for (i = 0; i < count; i++) {
        double x = points[i][0] - cx, y = points[i][1] - cy, z = points[i][2] - cz;
        double d = x * x + y * y + z * z;
        radiusSquared = radiusSquared < d ? d : radiusSquared;
    }
    return radiusSquared;
}

/*
 * The same for box corners (Collision_IsBoxCorners), from corners 0 (a)
 * and 7 (b): the scan over all eight meets the same values in the same
 * order of first appearance.
 */
static void Collision_CornerExtents(const Vec3d a, const Vec3d b, Vec3d low, Vec3d high)
{
    double a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2];

    Vec3d_Set(low, b0 < a0 ? b0 : a0, b1 < a1 ? b1 : a1, b2 < a2 ? b2 : a2);
    Vec3d_Set(high, b0 > a0 ? b0 : a0, b1 > a1 ? b1 : a1, b2 > a2 ? b2 : a2);
}

static double Collision_Farther(double a, double b)
{
    return fabs(b) > fabs(a) ? b : a;
}

/*
 * Collision_RadiusSquared over the corners of a box with these extents
 * (within the limit): rounding is monotonic, so the farthest corner is the
 * one farthest along each axis.
 */
static double Collision_CornerRadiusSquared(const Vec3d low, const Vec3d high, const Vec3d center,
                                            double radiusSquared)
{
    double x = Collision_Farther(low[0] - center[0], high[0] - center[0]);
    double y = Collision_Farther(low[1] - center[1], high[1] - center[1]);
    double z = Collision_Farther(low[2] - center[2], high[2] - center[2]);
    double d = x * x + y * y + z * z;

    return radiusSquared < d ? d : radiusSquared;
}

static int Collision_IsBoxNormals(uint32_t count, const Collision_Plane *planes)
{
    int i, same = 1;

    if (count != 6)
        return 0;
    for (i = 0; i < 6; i++)
        same &= (planes[i].normal[0] == collision_boxaxes[i].normal[0]) &
                (planes[i].normal[1] == collision_boxaxes[i].normal[1]) &
                (planes[i].normal[2] == collision_boxaxes[i].normal[2]);
    return same;
}

/* 0 for the zero vector, 1 to 6 for +X, -X, +Y, -Y, +Z, -Z exactly, -1 for anything else. */
static int Collision_AxisCode(const Vec3d v)
{
    int k, code = 0;

    for (k = 0; k < 3; k++) {
        if (v[k] == 0)
            continue;
        if (code || (v[k] != 1 && v[k] != -1))
            return -1;
        code = 1 + 2 * k + (v[k] < 0);
    }
    return code;
}

/* 1 when edge direction i repeats an earlier one of the list up to sign, in both forms, or is zero in both. */
static int Collision_RepeatsEdge(const Collision_Plane *start, const Collision_Plane *end, uint32_t i)
{
    const double *s = start[i].normal, *e = end[i].normal;
    uint32_t k;

    if (Collision_IsZero(s) && Collision_IsZero(e))
        return 1;
    for (k = 0; k < i; k++) {
        if (Collision_SameAxis(s, start[k].normal) && Collision_SameAxis(e, end[k].normal))
            return 1;
        if (Collision_OppositeAxis(s, start[k].normal) && Collision_OppositeAxis(e, end[k].normal))
            return 1;
    }
    return 0;
}

/* 1 when both forms of every normal of the list are the same unit axis or zero. */
static int Collision_AxialNormals(uint32_t count, const Collision_Plane *start, const Collision_Plane *end)
{
    uint32_t i;

    if (Collision_IsBoxNormals(count, start) && Collision_IsBoxNormals(count, end))
        return 1;
    for (i = 0; i < count; i++)
        if (!Collision_SameAxis(start[i].normal, end[i].normal) || Collision_AxisCode(start[i].normal) < 0)
            return 0;
    return 1;
}

/* What the shortest path needs: whether the moving brush lies along the axes. */
static void Collision_Trace_ClassifyAxial(Collision_Trace *trace)
{
    if ((trace->movingflags & COLLISION_MOVING_BOUNDED) &&
        Collision_AxialNormals(trace->numplanes, trace->startplanes, trace->endplanes) &&
        Collision_AxialNormals(trace->numedgedirs, trace->startedgedirs, trace->endedgedirs))
        trace->movingflags |= COLLISION_MOVING_AXIAL;
    trace->movingflags |= COLLISION_MOVING_AXIALKNOWN;
}

/* What the full sweep needs: whether the moving points are box corners, and the unique edge directions. */
static void Collision_Trace_ClassifyEdges(Collision_Trace *trace)
{
    uint32_t i;

    if ((trace->movingflags & COLLISION_MOVING_BOUNDED) && trace->numpoints == 8 &&
        Collision_IsBoxCorners(trace->startpoints) && Collision_IsBoxCorners(trace->endpoints) &&
        Collision_PlanesBounded(trace->numplanes, trace->startplanes) &&
        Collision_PlanesBounded(trace->numplanes, trace->endplanes) &&
        Collision_PlanesBounded(trace->numedgedirs, trace->startedgedirs) &&
        Collision_PlanesBounded(trace->numedgedirs, trace->endedgedirs))
        trace->movingflags |= COLLISION_MOVING_BOX;
    trace->numuniqueedges = 0;
    for (i = 0; i < trace->numedgedirs; i++)
        if (!Collision_RepeatsEdge(trace->startedgedirs, trace->endedgedirs, i))
            trace->uniqueedges[trace->numuniqueedges++] = (uint8_t)i;
    trace->movingflags |= COLLISION_MOVING_EDGESKNOWN;
}

/*
 * A static brush whose planes are the six unit axes and whose edge
 * directions are unit axes or zero, with its points within the limit: the
 * plane codes and the points' extents. 0 when b is not one.
 */
static int Collision_Brush_AxisBox(const Collision_Brush *b, int codes[6], Vec3d low, Vec3d high)
{
    uint32_t i, seen = 0;

    if (b->numplanes != 6)
        return 0;
    if (Collision_Brush_IsAxisBox(b)) {
        for (i = 0; i < 6; i++)
            codes[i] = (int)i + 1;
        Collision_CornerExtents(b->points[0], b->points[7], low, high);
        return (b->axisbox & COLLISION_AXISBOX_BOUNDED) != 0;
    }
    if (Collision_IsBoxNormals(6, b->planes) && Collision_IsBoxNormals(b->numedgedirs, b->edgedirs)) {
        for (i = 0; i < 6; i++)
            codes[i] = (int)i + 1;
    } else {
        for (i = 0; i < 6; i++) {
            codes[i] = Collision_AxisCode(b->planes[i].normal);
            if (codes[i] <= 0)
                return 0;
            seen |= 1u << codes[i];
        }
        if (seen != 0x7eu)
            return 0;
        for (i = 0; i < b->numedgedirs; i++)
            if (Collision_AxisCode(b->edgedirs[i].normal) < 0)
                return 0;
    }
    return Collision_Extents(b->numpoints, b->points, low, high);
}

/*
 * Box against box along the axes: the separations along a unit axis are
 * differences of coordinate extents (the dot product with a unit axis is
 * the coordinate itself).
 */
static int Collision_Sweep_AxisBox(const Collision_Trace *trace, Collision_Sweep *sweep, const Collision_Brush *b,
                                   const int codes[6], const Vec3d low, const Vec3d high)
{
    int i;

    for (i = 0; i < 6; i++) {
        int k = (codes[i] - 1) / 2;
        double s0, s1;
        if (codes[i] & 1) {
            s0 = trace->startlow[k] - high[k];
            s1 = trace->endlow[k] - high[k];
        } else {
            s0 = low[k] - trace->starthigh[k];
            s1 = low[k] - trace->endhigh[k];
        }
        if (!Collision_Sweep_Axis(trace, sweep, s0, s1, b->planes[i].normal, b->planes[i].normal, 1))
            return 0;
    }
    return 1;
}

/*
 * Every candidate axis in order, repeats of edge directions left out.
 * facts: a static brush's (b0 = b1) facts from an index, or null.
 */
static int Collision_Sweep_Brush(Collision_Trace *trace, Collision_Sweep *sweep, const Collision_Brush *b0,
                                 const Collision_Brush *b1, const Collision_BrushFacts *facts)
{
    int box;
    uint32_t i, j;

    if (!(trace->movingflags & COLLISION_MOVING_EDGESKNOWN))
        Collision_Trace_ClassifyEdges(trace);
    /* Facts are only kept for brushes whose normals are within the limit. */
    box = (trace->movingflags & COLLISION_MOVING_BOX) &&
          (facts || (Collision_PlanesBounded(b0->numplanes, b0->planes) &&
                     Collision_PlanesBounded(b0->numedgedirs, b0->edgedirs) &&
                     (b1 == b0 || (Collision_PlanesBounded(b1->numplanes, b1->planes) &&
                                   Collision_PlanesBounded(b1->numedgedirs, b1->edgedirs)))));

    for (i = 0; i < b0->numplanes; i++)
        if (!Collision_Sweep_Axes(trace, sweep, b0, b1, b0->planes[i].normal, b1->planes[i].normal, 0, box,
                                  facts ? &facts->planehigh[i] : NULL))
            return 0;
    for (i = 0; i < trace->numplanes; i++)
        if (!Collision_Sweep_Axes(trace, sweep, b0, b1, trace->startplanes[i].normal, trace->endplanes[i].normal, 0,
                                  box, NULL))
            return 0;
    if (!trace->numuniqueedges)
        return 1;
    for (i = 0; i < b0->numedgedirs; i++) {
        if (facts ? !(facts->uniqueedges & (1u << i)) : Collision_RepeatsEdge(b0->edgedirs, b1->edgedirs, i))
            continue;
        for (j = 0; j < trace->numuniqueedges; j++) {
            uint32_t m = trace->uniqueedges[j];
            Vec3d startAxis, endAxis;
            Vec3d_Cross(startAxis, b0->edgedirs[i].normal, trace->startedgedirs[m].normal);
            Vec3d_Cross(endAxis, b1->edgedirs[i].normal, trace->endedgedirs[m].normal);
            if (!Collision_Sweep_Axes(trace, sweep, b0, b1, startAxis, endAxis, 1, box, NULL))
                return 0;
        }
    }
    return 1;
}

/*
 * Collision_Sweep_Brush for a moving point (no planes, no edge directions):
 * the static brush's planes are the only axes.
 */
static int Collision_Sweep_Point(const Collision_Trace *trace, Collision_Sweep *sweep, const Collision_Brush *b0,
                                 const Collision_Brush *b1, const Collision_BrushFacts *facts)
{
    uint32_t i;

    for (i = 0; i < b0->numplanes; i++) {
        const double *a0 = b0->planes[i].normal, *a1 = b1->planes[i].normal;
        int sameAxis = Collision_SameAxis(a0, a1);
        double s0hi, s1hi;
        if (sameAxis && Collision_IsZero(a0))
            continue;
        s0hi = facts ? facts->planehigh[i] : Collision_ProjectHigh(a0, b0->numpoints, b0->points);
        s1hi = b0 == b1 && sameAxis ? s0hi : Collision_ProjectHigh(a1, b1->numpoints, b1->points);
        if (!Collision_Sweep_Axis(trace, sweep, Vec3d_Dot(a0, trace->startpoints[0]) - s0hi,
                                  Vec3d_Dot(a1, trace->endpoints[0]) - s1hi, a0, a1, 1))
            return 0;
    }
    return 1;
}

/* The facts of a static brush; 0 when it has more planes or edges than facts hold, or a normal beyond the limit. */
static int Collision_Brush_Facts(const Collision_Brush *b, Collision_BrushFacts *facts)
{
    uint32_t i;

    if (!b->numpoints || b->numplanes > COLLISION_FACTS_PLANES || b->numedgedirs > 32 ||
        !Collision_PlanesBounded(b->numplanes, b->planes) || !Collision_PlanesBounded(b->numedgedirs, b->edgedirs))
        return 0;
    for (i = 0; i < b->numplanes; i++)
        facts->planehigh[i] = Collision_ProjectHigh(b->planes[i].normal, b->numpoints, b->points);
    facts->uniqueedges = 0;
    for (i = 0; i < b->numedgedirs; i++)
        if (!Collision_RepeatsEdge(b->edgedirs, b->edgedirs, i))
            facts->uniqueedges |= 1u << i;
    return 1;
}

Collision_Brush *Collision_AllocTriangleBrushes(Mem_Zone *zone, uint32_t n)
{
    size_t each = sizeof(Collision_Brush) + COLLISION_TRIANGLE_POINTS * sizeof(Vec3d) +
                  2 * COLLISION_TRIANGLE_PLANES * sizeof(Collision_Plane);
    Collision_Brush *block;
    Vec3d *points;
    Collision_Plane *edgedirs, *planes;
    uint32_t i;

    if (!n)
        return NULL;
    block = (Collision_Brush *)Mem_Alloc(zone, each * n, __FILE__, __LINE__);
    points = (Vec3d *)(block + n);
    edgedirs = (Collision_Plane *)(points + (size_t)n * COLLISION_TRIANGLE_POINTS);
    planes = edgedirs + (size_t)n * COLLISION_TRIANGLE_PLANES;
    for (i = 0; i < n; i++) {
        block[i].numpoints = COLLISION_TRIANGLE_POINTS;
        block[i].points = points + (size_t)i * COLLISION_TRIANGLE_POINTS;
        block[i].numedgedirs = COLLISION_TRIANGLE_PLANES;
        block[i].edgedirs = edgedirs + (size_t)i * COLLISION_TRIANGLE_PLANES;
        block[i].numplanes = COLLISION_TRIANGLE_PLANES;
        block[i].planes = planes + (size_t)i * COLLISION_TRIANGLE_PLANES;
    }
    return block;
}

void Collision_FreeTriangleBrushes(Collision_Brush *block, uint32_t n)
{
    (void)n;
    if (block)
        Mem_Free(block, __FILE__, __LINE__);
}

void Collision_BuildTriangleBrush(Collision_Brush *brush, const float p0[3], const float p1[3], const float p2[3])
{
    Vec3d *p = brush->points;
    Collision_Plane *e = brush->edgedirs;
    Collision_Plane *pl = brush->planes;
    Vec3d d, n;
    int i;

    for (i = 0; i < 3; i++) {
        p[0][i] = p0[i];
        p[1][i] = p1[i];
        p[2][i] = p2[i];
    }
    Vec3d_Subtract(d, p[1], p[0]);
    Vec3d_Normalize(e[0].normal, d);
    Vec3d_Subtract(d, p[2], p[1]);
    Vec3d_Normalize(e[1].normal, d);
    Vec3d_Subtract(d, p[0], p[2]);
    Vec3d_Normalize(e[2].normal, d);
    Vec3d_Cross(d, e[0].normal, e[1].normal);
    Vec3d_Normalize(n, d);
    Vec3d_Copy(e[3].normal, n);
    Vec3d_Scale(e[4].normal, n, -1);
    Vec3d_Copy(pl[0].normal, n);
    Vec3d_Scale(pl[1].normal, n, -1);
    Vec3d_Cross(pl[2].normal, e[0].normal, n);
    Vec3d_Cross(pl[3].normal, e[1].normal, n);
    Vec3d_Cross(pl[4].normal, e[2].normal, n);
    Collision_Brush_CalcBounds(brush);
}

void Collision_BuildTriangleBrushes(Collision_Brush *block, uint32_t n, const uint32_t *elements,
                                    const float *positions, const unsigned char *mask)
{
    uint32_t i;

    for (i = 0; i < n; i++) {
        if (mask && !mask[i])
            continue;
        Collision_BuildTriangleBrush(&block[i], positions + 3 * (size_t)elements[i * 3 + 0],
                                     positions + 3 * (size_t)elements[i * 3 + 1],
                                     positions + 3 * (size_t)elements[i * 3 + 2]);
    }
}

void Collision_Brush_BuildBox(Collision_Brush *brush, Vec3d points[8], Collision_Plane planes[6],
                              Collision_Plane edgedirs[6], const Vec3d mins, const Vec3d maxs)
{
    int k;

    brush->points = points;
    brush->planes = planes;
    brush->edgedirs = edgedirs;
    brush->numpoints = 8;
    brush->numplanes = 6;
    brush->numedgedirs = 6;
    for (k = 0; k < 8; k++)
        Vec3d_Set(points[k], k & 1 ? maxs[0] : mins[0], k & 2 ? maxs[1] : mins[1], k & 4 ? maxs[2] : mins[2]);
    for (k = 0; k < 6; k++) {
        planes[k] = collision_boxaxes[k];
        edgedirs[k] = collision_boxaxes[k];
    }
    Collision_Brush_CalcBounds(brush);
}

/* The widened box of the points, once axisbox is known; their extents in low and high. */
static void Collision_Brush_CalcMinsMaxs(Collision_Brush *brush, Vec3d low, Vec3d high)
{
    int j;

    if (Collision_Brush_IsAxisBox(brush))
        Collision_CornerExtents(brush->points[0], brush->points[7], low, high);
    else
        Collision_Extents(brush->numpoints, brush->points, low, high);
    for (j = 0; j < 3; j++) {
        brush->mins[j] = low[j] - COLLISION_BOUNDS_EPSILON;
        brush->maxs[j] = high[j] + COLLISION_BOUNDS_EPSILON;
    }
}

/* Collision_Brush_CalcBounds once axisbox is known. */
static uint32_t Collision_Brush_CalcBox(Collision_Brush *brush)
{
    Vec3d low, high;
    int corners = Collision_Brush_IsAxisBox(brush), bounded = (brush->axisbox & COLLISION_AXISBOX_BOUNDED) != 0;
    int j;

    Collision_Brush_CalcMinsMaxs(brush, low, high);
    for (j = 0; j < 3; j++)
        brush->center[j] = (brush->mins[j] + brush->maxs[j]) * 0.5;
    if (corners && bounded)
        brush->radius = sqrt(Collision_CornerRadiusSquared(low, high, brush->center, 0));
    else
        brush->radius = sqrt(Collision_RadiusSquared(brush->numpoints, brush->points, brush->center, 0));
    brush->radius += COLLISION_BOUNDS_EPSILON;
    brush->flat = 0;
    if (brush->numplanes >= 5 &&
        Vec3d_Dot(brush->planes[0].normal, brush->planes[1].normal) < COLLISION_FLAT_DOT &&
        brush->planes[0].dist >= -brush->planes[1].dist - COLLISION_FLAT_DIST &&
        brush->planes[0].dist <= -brush->planes[1].dist + COLLISION_FLAT_DIST)
        brush->flat = 1;
    return brush->flat;
}

static void Collision_Brush_CalcAxisBox(Collision_Brush *brush)
{
    brush->axisbox = 0;
    if (brush->numpoints == 8 && Collision_IsBoxCorners(brush->points) &&
        Collision_HoldsBoxAxes(brush->numplanes, brush->planes) &&
        Collision_HoldsBoxAxes(brush->numedgedirs, brush->edgedirs))
        brush->axisbox = Collision_AxisBoxFlag(brush->points[0], brush->points[7]);
}

uint32_t Collision_Brush_CalcBounds(Collision_Brush *brush)
{
    Collision_Brush_CalcAxisBox(brush);
    return Collision_Brush_CalcBox(brush);
}

/* The eight corners of a box from the six coordinates of corners 0 (lo) and 7 (hi). */
static void Collision_SetCorners(Vec3d *p, const Vec3d lo, const Vec3d hi)
{
    int k;

    for (k = 0; k < 8; k++)
        Vec3d_Set(p[k], k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]);
}

double Collision_Brush_RadiusSquared(const Collision_Brush *brush, const Vec3d center, double radiusSquared)
{
    Vec3d low, high;

    if (Collision_Brush_IsAxisBox(brush) && (brush->axisbox & COLLISION_AXISBOX_BOUNDED) &&
        Collision_Within(center, COLLISION_EXACT_LIMIT)) {
        Collision_CornerExtents(brush->points[0], brush->points[7], low, high);
        return Collision_CornerRadiusSquared(low, high, center, radiusSquared);
    }
    return Collision_RadiusSquared(brush->numpoints, brush->points, center, radiusSquared);
}

/*
 * An axis box under a translation: Mat4_TransformPoint gives the sums
 * corner + translation (the other terms add zeros), except that a zero sum
 * may come out with the other sign; without zero sums the moved corners
 * are the corners of the sums. 1 when that applies.
 */
static int Collision_Brush_TranslatedBounds(const Collision_Brush *brush, const Mat4 *m, Vec3d mins, Vec3d maxs,
                                            Vec3d center, double *radius)
{
    const double *a = brush->points[0], *b = brush->points[7];
    Vec3d lo = {a[0] + MAT4(m, 0, 3), a[1] + MAT4(m, 1, 3), a[2] + MAT4(m, 2, 3)};
    Vec3d hi = {b[0] + MAT4(m, 0, 3), b[1] + MAT4(m, 1, 3), b[2] + MAT4(m, 2, 3)};
    int k;

    if (!Collision_Within(lo, COLLISION_EXACT_LIMIT) || !Collision_Within(hi, COLLISION_EXACT_LIMIT))
        return 0;
    for (k = 0; k < 3; k++)
        if (lo[k] == 0 || hi[k] == 0)
            return 0;
    Collision_CornerExtents(lo, hi, mins, maxs);
    for (k = 0; k < 3; k++)
        center[k] = (mins[k] + maxs[k]) * 0.5;
    *radius = sqrt(Collision_CornerRadiusSquared(mins, maxs, center, 0));
    return 1;
}

void Collision_Brush_TransformedBounds(const Collision_Brush *brush, const Mat4 *m, Vec3d mins, Vec3d maxs,
                                       Vec3d center, double *radius)
{
    Vec3d p[COLLISION_TRACE_MAX + 1];
    double radiusSquared = 0;
    uint32_t i, n = brush->numpoints;
    int k;

    if (Collision_IsTranslation(m) && Collision_Brush_IsAxisBox(brush) &&
        (brush->axisbox & COLLISION_AXISBOX_BOUNDED) &&
        Collision_Brush_TranslatedBounds(brush, m, mins, maxs, center, radius))
        return;
    /* Each point is placed once (beyond the buffer: again for the radius). */
    for (i = 0; i < n; i++) {
        double *q = p[i < COLLISION_TRACE_MAX ? i : COLLISION_TRACE_MAX];
        Mat4_TransformPoint(m, brush->points[i], q);
        for (k = 0; k < 3; k++) {
            if (i == 0 || mins[k] > q[k])
                mins[k] = q[k];
            if (i == 0 || maxs[k] < q[k])
                maxs[k] = q[k];
        }
    }
    for (k = 0; k < 3; k++)
        center[k] = (mins[k] + maxs[k]) * 0.5;
    for (i = 0; i < n; i++) {
        double d;
        if (i >= COLLISION_TRACE_MAX)
            Mat4_TransformPoint(m, brush->points[i], p[COLLISION_TRACE_MAX]);
        d = Vec3d_DistanceSquared(p[i < COLLISION_TRACE_MAX ? i : COLLISION_TRACE_MAX], center);
        if (radiusSquared < d)
            radiusSquared = d;
    }
    *radius = sqrt(radiusSquared);
}

/* dst = src under m with its bounds; all of them, or (for a trace's copy) the box only. */
static void Collision_Brush_Place(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m, int allBounds)
{
    Vec3d low, high;
    uint32_t i;

    dst->numpoints = src->numpoints;
    dst->numplanes = src->numplanes;
    dst->numedgedirs = src->numedgedirs;
    if (Collision_IsTranslation(m)) {
        double tx = MAT4(m, 0, 3), ty = MAT4(m, 1, 3), tz = MAT4(m, 2, 3);
        if (Collision_Brush_IsAxisBox(src)) {
            /* Its corners stay corners, its normals are known: six sums, nothing read but two corners. */
            const double *a = src->points[0], *b = src->points[7];
            Vec3d lo = {a[0] + tx, a[1] + ty, a[2] + tz}, hi = {b[0] + tx, b[1] + ty, b[2] + tz};
            Collision_SetCorners(dst->points, lo, hi);
            for (i = 0; i < 6; i++) {
                Vec3d_Copy(dst->edgedirs[i].normal, collision_boxaxes[i].normal);
                Vec3d_Copy(dst->planes[i].normal, collision_boxaxes[i].normal);
            }
            dst->axisbox = Collision_AxisBoxFlag(lo, hi);
            if (allBounds)
                Collision_Brush_CalcBox(dst);
            else
                Collision_Brush_CalcMinsMaxs(dst, low, high);
            return;
        }
        for (i = 0; i < src->numpoints; i++)
            Vec3d_Set(dst->points[i], src->points[i][0] + tx, src->points[i][1] + ty, src->points[i][2] + tz);
        for (i = 0; i < src->numedgedirs; i++)
            Vec3d_Copy(dst->edgedirs[i].normal, src->edgedirs[i].normal);
        for (i = 0; i < src->numplanes; i++)
            Vec3d_Copy(dst->planes[i].normal, src->planes[i].normal);
    } else {
        for (i = 0; i < src->numpoints; i++)
            Mat4_TransformPoint(m, src->points[i], dst->points[i]);
        for (i = 0; i < src->numedgedirs; i++)
            Mat4_Rotate3(m, src->edgedirs[i].normal, dst->edgedirs[i].normal);
        for (i = 0; i < src->numplanes; i++)
            Mat4_Rotate3(m, src->planes[i].normal, dst->planes[i].normal);
    }
    Collision_Brush_CalcAxisBox(dst);
    if (allBounds)
        Collision_Brush_CalcBox(dst);
    else
        Collision_Brush_CalcMinsMaxs(dst, low, high);
}

int Collision_BoxMove_Set(Collision_BoxMove *move, const Collision_Brush *shape, const Mat4 *start, const Mat4 *end)
{
    const Mat4 *m[2] = {start, end};
    const double *a = shape->points[0], *b = shape->points[7];
    int i, k;

    if (!Collision_Brush_IsAxisBox(shape) || !Collision_IsTranslation(start) || !Collision_IsTranslation(end))
        return 0;
    /* What Collision_Brush_Place makes of the copies. */
    for (i = 0; i < 2; i++) {
        double tx = MAT4(m[i], 0, 3), ty = MAT4(m[i], 1, 3), tz = MAT4(m[i], 2, 3);
        double *lo = move->corners[2 * i], *hi = move->corners[2 * i + 1];
        Vec3d_Set(lo, a[0] + tx, a[1] + ty, a[2] + tz);
        Vec3d_Set(hi, b[0] + tx, b[1] + ty, b[2] + tz);
        move->axisbox[i] = Collision_AxisBoxFlag(lo, hi);
        Collision_CornerExtents(lo, hi, move->low[i], move->high[i]);
        for (k = 0; k < 3; k++) {
            move->mins[i][k] = move->low[i][k] - COLLISION_BOUNDS_EPSILON;
            move->maxs[i][k] = move->high[i][k] + COLLISION_BOUNDS_EPSILON;
        }
    }
    return 1;
}

double Collision_BoxMove_RadiusSquared(const Collision_BoxMove *move, const Vec3d center, double radiusSquared)
{
    Vec3d points[8];
    int i;

    for (i = 0; i < 2; i++) {
        if ((move->axisbox[i] & COLLISION_AXISBOX_BOUNDED) && Collision_Within(center, COLLISION_EXACT_LIMIT)) {
            radiusSquared = Collision_CornerRadiusSquared(move->low[i], move->high[i], center, radiusSquared);
        } else {
            Collision_SetCorners(points, move->corners[2 * i], move->corners[2 * i + 1]);
            radiusSquared = Collision_RadiusSquared(8, points, center, radiusSquared);
        }
    }
    return radiusSquared;
}

void Collision_Brush_CopyTransformed(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m)
{
    Collision_Brush_Place(dst, src, m, 1);
}

void Collision_Brush_CopyForTrace(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m)
{
    Collision_Brush_Place(dst, src, m, 0);
}

/* The swept box from the extents at both ends: widened, and its centre. */
static void Collision_Trace_SweptBox(Collision_Trace *trace)
{
    int j;

    for (j = 0; j < 3; j++) {
        double lo = trace->endlow[j] < trace->startlow[j] ? trace->endlow[j] : trace->startlow[j];
        double hi = trace->endhigh[j] > trace->starthigh[j] ? trace->endhigh[j] : trace->starthigh[j];
        trace->mins[j] = lo - COLLISION_BOUNDS_EPSILON;
        trace->maxs[j] = hi + COLLISION_BOUNDS_EPSILON;
        trace->center[j] = (trace->mins[j] + trace->maxs[j]) * 0.5;
    }
}

/* The swept bounds of the moving points (extents, box, centre, radius), whatever they are. */
static void Collision_Trace_Bounds(Collision_Trace *trace)
{
    double radiusSquared = 0;
    uint32_t i;
    int j;

    if (!trace->numpoints) {
        Vec3d_Set(trace->mins, 0, 0, 0);
        Vec3d_Set(trace->maxs, 0, 0, 0);
        Vec3d_Set(trace->center, 0, 0, 0);
        trace->radius = 0;
        return;
    }
    if (Collision_Extents(trace->numpoints, trace->startpoints, trace->startlow, trace->starthigh) &
        Collision_Extents(trace->numpoints, trace->endpoints, trace->endlow, trace->endhigh)) {
        trace->movingflags |= COLLISION_MOVING_BOUNDED;
        Collision_Trace_SweptBox(trace);
    } else {
        /* Not a number somewhere: the scan skips what the comparisons skip. */
        Vec3d_Copy(trace->mins, trace->startpoints[0]);
        Vec3d_Copy(trace->maxs, trace->startpoints[0]);
        for (i = 0; i < trace->numpoints; i++) {
            for (j = 0; j < 3; j++) {
                double a = trace->startpoints[i][j], b = trace->endpoints[i][j];
                if (trace->mins[j] > a)
                    trace->mins[j] = a;
                if (trace->maxs[j] < a)
                    trace->maxs[j] = a;
                if (trace->mins[j] > b)
                    trace->mins[j] = b;
                if (trace->maxs[j] < b)
                    trace->maxs[j] = b;
            }
        }
        for (j = 0; j < 3; j++) {
            trace->mins[j] -= COLLISION_BOUNDS_EPSILON;
            trace->maxs[j] += COLLISION_BOUNDS_EPSILON;
            trace->center[j] = (trace->mins[j] + trace->maxs[j]) * 0.5;
        }
    }
    for (i = 0; i < trace->numpoints; i++) {
        double a = Vec3d_DistanceSquared(trace->startpoints[i], trace->center);
        double b = Vec3d_DistanceSquared(trace->endpoints[i], trace->center);
        radiusSquared = radiusSquared < a ? a : radiusSquared;
        radiusSquared = radiusSquared < b ? b : radiusSquared;
    }
    trace->radius = sqrt(radiusSquared) + COLLISION_BOUNDS_EPSILON;
}

/* Fills the trace's arrays of a moving axis box kept as its corners. */
static void Collision_Trace_Place(Collision_Trace *trace)
{
    int i;

    Collision_SetCorners(trace->startpoints, trace->corners[0], trace->corners[1]);
    Collision_SetCorners(trace->endpoints, trace->corners[2], trace->corners[3]);
    for (i = 0; i < 6; i++) {
        Vec3d_Copy(trace->startedgedirs[i].normal, collision_boxaxes[i].normal);
        Vec3d_Copy(trace->endedgedirs[i].normal, collision_boxaxes[i].normal);
        Vec3d_Copy(trace->startplanes[i].normal, collision_boxaxes[i].normal);
        Vec3d_Copy(trace->endplanes[i].normal, collision_boxaxes[i].normal);
    }
    trace->movingflags &= ~COLLISION_MOVING_UNPLACED;
}

/*
 * Collision_Trace_begin for axis boxes at both ends (their corners 0 and 7
 * and axisbox flags) under an unturned, unscaled entity: the corners stay
 * corners (six sums each) and the normals are the box axes, so the trace
 * keeps the corners and the box path of the sweep applies.
 */
static void Collision_Trace_beginBoxes(Collision_Trace *trace, const Mat4 *inverse, const double *const corners[4],
                                       uint32_t axisboxes)
{
    Vec3d t = {MAT4(inverse, 0, 3), MAT4(inverse, 1, 3), MAT4(inverse, 2, 3)};
    double radiusSquared;
    int i;

    trace->numpoints = 8;
    trace->numplanes = trace->numedgedirs = 6;
    for (i = 0; i < 4; i++)
        Vec3d_Set(trace->corners[i], corners[i][0] + t[0], corners[i][1] + t[1], corners[i][2] + t[2]);
    /* Edge directions 1, 3 and 5 are 0, 2 and 4 negated. */
    trace->numuniqueedges = 3;
    trace->uniqueedges[0] = 0;
    trace->uniqueedges[1] = 2;
    trace->uniqueedges[2] = 4;
    /* Within half the limit, moved by at most half of it: within the limit. */
    if (!(axisboxes & COLLISION_AXISBOX_BOUNDED) || !Collision_Within(t, COLLISION_EXACT_LIMIT / 2)) {
        Collision_Trace_Place(trace);
        trace->movingflags = COLLISION_MOVING_EDGESKNOWN;
        Collision_Trace_Bounds(trace);
        return;
    }
    trace->movingflags = COLLISION_MOVING_BOUNDED | COLLISION_MOVING_AXIALKNOWN | COLLISION_MOVING_AXIAL |
                         COLLISION_MOVING_EDGESKNOWN | COLLISION_MOVING_BOX | COLLISION_MOVING_UNPLACED;
    Collision_CornerExtents(trace->corners[0], trace->corners[1], trace->startlow, trace->starthigh);
    Collision_CornerExtents(trace->corners[2], trace->corners[3], trace->endlow, trace->endhigh);
    Collision_Trace_SweptBox(trace);
    radiusSquared = Collision_CornerRadiusSquared(trace->startlow, trace->starthigh, trace->center, 0);
    radiusSquared = Collision_CornerRadiusSquared(trace->endlow, trace->endhigh, trace->center, radiusSquared);
    trace->radius = sqrt(radiusSquared) + COLLISION_BOUNDS_EPSILON;
}

/* The fields every trace starts with. */
static void Collision_Trace_Start(Collision_Trace *trace, const Mat4 *entityMatrix, double nudge)
{
    trace->startsolid = 0;
    trace->movingflags = 0;
    trace->entitymatrix = *entityMatrix;
    trace->fraction = 1;
    trace->nudgedfraction = 1;
    trace->nudge = nudge;
    Vec3d_Set(trace->normal, 0, 0, 0);
}

void Collision_Trace_begin(Collision_Trace *trace, const Mat4 *entityMatrix, const Mat4 *entityInverse,
                           const Collision_Brush *start, const Collision_Brush *end, double nudge)
{
    uint32_t i;

    Collision_Trace_Start(trace, entityMatrix, nudge);
    trace->numpoints = start->numpoints;
    trace->numedgedirs = start->numedgedirs;
    trace->numplanes = start->numplanes;
    if (trace->numpoints > COLLISION_TRACE_MAX || trace->numedgedirs > COLLISION_TRACE_MAX ||
        trace->numplanes > COLLISION_TRACE_MAX) {
        Con_Printf("^3Collision_Trace_begin: too many points/edges/planes (%i/%i/%i > %i/%i/%i)\n",
                   (int)trace->numpoints, (int)trace->numedgedirs, (int)trace->numplanes, COLLISION_TRACE_MAX,
                   COLLISION_TRACE_MAX, COLLISION_TRACE_MAX);
        /* No points: the brush tests that follow do nothing. */
        trace->numpoints = trace->numedgedirs = trace->numplanes = 0;
        Vec3d_Set(trace->mins, 0, 0, 0);
        Vec3d_Set(trace->maxs, 0, 0, 0);
        Vec3d_Set(trace->center, 0, 0, 0);
        trace->radius = 0;
        return;
    }
    if (Collision_IsTranslation(entityInverse) && Collision_Brush_IsAxisBox(start) &&
        Collision_Brush_IsAxisBox(end)) {
        const double *corners[4] = {start->points[0], start->points[7], end->points[0], end->points[7]};
        Collision_Trace_beginBoxes(trace, entityInverse, corners, start->axisbox & end->axisbox);
        return;
    }
    if (Collision_IsTranslation(entityInverse)) {
        /* The common case of an unturned, unscaled entity: the same values, without the products. */
        double tx = MAT4(entityInverse, 0, 3), ty = MAT4(entityInverse, 1, 3), tz = MAT4(entityInverse, 2, 3);
        for (i = 0; i < trace->numpoints; i++) {
            const double *a = start->points[i], *b = end->points[i];
            Vec3d_Set(trace->startpoints[i], a[0] + tx, a[1] + ty, a[2] + tz);
            Vec3d_Set(trace->endpoints[i], b[0] + tx, b[1] + ty, b[2] + tz);
        }
        for (i = 0; i < trace->numedgedirs; i++) {
            Vec3d_Copy(trace->startedgedirs[i].normal, start->edgedirs[i].normal);
            Vec3d_Copy(trace->endedgedirs[i].normal, end->edgedirs[i].normal);
        }
        for (i = 0; i < trace->numplanes; i++) {
            Vec3d_Copy(trace->startplanes[i].normal, start->planes[i].normal);
            Vec3d_Copy(trace->endplanes[i].normal, end->planes[i].normal);
        }
    } else {
        for (i = 0; i < trace->numpoints; i++) {
            Mat4_TransformPoint(entityInverse, start->points[i], trace->startpoints[i]);
            Mat4_TransformPoint(entityInverse, end->points[i], trace->endpoints[i]);
        }
        for (i = 0; i < trace->numedgedirs; i++) {
            Mat4_Rotate3(entityInverse, start->edgedirs[i].normal, trace->startedgedirs[i].normal);
            Mat4_Rotate3(entityInverse, end->edgedirs[i].normal, trace->endedgedirs[i].normal);
        }
        for (i = 0; i < trace->numplanes; i++) {
            Mat4_Rotate3(entityInverse, start->planes[i].normal, trace->startplanes[i].normal);
            Mat4_Rotate3(entityInverse, end->planes[i].normal, trace->endplanes[i].normal);
        }
    }
    Collision_Trace_Bounds(trace);
}

int Collision_Trace_beginBoxMove(Collision_Trace *trace, const Mat4 *entityMatrix, const Mat4 *entityInverse,
                                 const Collision_BoxMove *move, double nudge)
{
    const double *corners[4] = {move->corners[0], move->corners[1], move->corners[2], move->corners[3]};

    if (!Collision_IsTranslation(entityInverse))
        return 0;
    Collision_Trace_Start(trace, entityMatrix, nudge);
    Collision_Trace_beginBoxes(trace, entityInverse, corners, move->axisbox[0] & move->axisbox[1]);
    return 1;
}

/*
 * The short path of a box move against a box, in one: the conditions under
 * which Collision_Trace_beginBoxMove keeps the corners and
 * Collision_Trace_BrushWith takes Collision_Sweep_AxisBox.
 */
int Collision_StaticBox_Set(Collision_StaticBox *box, const Mat4 *entityInverse, const Collision_Brush *brush)
{
    Vec3d t = {MAT4(entityInverse, 0, 3), MAT4(entityInverse, 1, 3), MAT4(entityInverse, 2, 3)};

    if (!Collision_Brush_IsAxisBox(brush) || !(brush->axisbox & COLLISION_AXISBOX_BOUNDED) ||
        !Collision_IsTranslation(entityInverse) || !Collision_Within(t, COLLISION_EXACT_LIMIT / 2))
        return 0;
    Vec3d_Copy(box->translation, t);
    Collision_CornerExtents(brush->points[0], brush->points[7], box->low, box->high);
    Vec3d_Copy(box->mins, brush->mins);
    Vec3d_Copy(box->maxs, brush->maxs);
    return 1;
}

int Collision_BoxMove_Bounded(const Collision_BoxMove *move)
{
    return (move->axisbox[0] & move->axisbox[1] & COLLISION_AXISBOX_BOUNDED) != 0;
}

void Collision_BoxMove_TraceStaticBox(const Collision_BoxMove *move, const Collision_StaticBox *box,
                                      const Mat4 *entityMatrix, double nudge, Collision_Contact *contact)
{
    double tx = box->translation[0], ty = box->translation[1], tz = box->translation[2];
    Vec3d c[4], startlow, starthigh, endlow, endhigh;
    Collision_Sweep sweep;
    int i, k;

    contact->startsolid = 0;
    contact->fraction = 1;
    contact->nudgedfraction = 1;
    for (i = 0; i < 4; i++)
        Vec3d_Set(c[i], move->corners[i][0] + tx, move->corners[i][1] + ty, move->corners[i][2] + tz);
    Collision_CornerExtents(c[0], c[1], startlow, starthigh);
    Collision_CornerExtents(c[2], c[3], endlow, endhigh);
    /* The swept box's test of Collision_Trace_Brushes. */
    for (k = 0; k < 3; k++) {
        double lo = endlow[k] < startlow[k] ? endlow[k] : startlow[k];
        double hi = endhigh[k] > starthigh[k] ? endhigh[k] : starthigh[k];
        if (box->mins[k] > hi + COLLISION_BOUNDS_EPSILON || box->maxs[k] < lo - COLLISION_BOUNDS_EPSILON)
            return;
    }
    /* Collision_Sweep_AxisBox in the box's own plane order: +X, -X, +Y, -Y, +Z, -Z. */
    sweep.enter = -1;
    sweep.leave = 1;
    sweep.nudged = -1;
    Vec3d_Set(sweep.hit, 0, 0, 0);
    if (!Collision_Sweep_AxisUntil(1, nudge, &sweep, startlow[0] - box->high[0], endlow[0] - box->high[0],
                                   collision_boxaxes[0].normal, collision_boxaxes[0].normal, 1) ||
        !Collision_Sweep_AxisUntil(1, nudge, &sweep, box->low[0] - starthigh[0], box->low[0] - endhigh[0],
                                   collision_boxaxes[1].normal, collision_boxaxes[1].normal, 1) ||
        !Collision_Sweep_AxisUntil(1, nudge, &sweep, startlow[1] - box->high[1], endlow[1] - box->high[1],
                                   collision_boxaxes[2].normal, collision_boxaxes[2].normal, 1) ||
        !Collision_Sweep_AxisUntil(1, nudge, &sweep, box->low[1] - starthigh[1], box->low[1] - endhigh[1],
                                   collision_boxaxes[3].normal, collision_boxaxes[3].normal, 1) ||
        !Collision_Sweep_AxisUntil(1, nudge, &sweep, startlow[2] - box->high[2], endlow[2] - box->high[2],
                                   collision_boxaxes[4].normal, collision_boxaxes[4].normal, 1) ||
        !Collision_Sweep_AxisUntil(1, nudge, &sweep, box->low[2] - starthigh[2], box->low[2] - endhigh[2],
                                   collision_boxaxes[5].normal, collision_boxaxes[5].normal, 1))
        return;
    /* As Collision_Trace_BrushWith ends, then Collision_Trace_end. */
    if (sweep.enter < 0 || (sweep.enter == 0 && sweep.leave == 0)) {
        contact->startsolid = 1;
    } else if (sweep.nudged < 1) {
        contact->fraction = sweep.enter;
        contact->nudgedfraction = sweep.nudged;
        Mat4_Rotate3(entityMatrix, sweep.hit, contact->normal);
    }
}

/* Collision_Trace_Brush, with a static brush's facts or null. */
static void Collision_Trace_BrushWith(Collision_Trace *trace, const Collision_Brush *b0, const Collision_Brush *b1,
                                      const Collision_BrushFacts *facts)
{
    Collision_Sweep sweep;
    Vec3d low, high;
    int codes[6];

    if (!trace->numpoints || !b0->numpoints)
        return;
    if (!(trace->movingflags & COLLISION_MOVING_AXIALKNOWN))
        Collision_Trace_ClassifyAxial(trace);
    sweep.enter = -1;
    sweep.leave = 1;
    sweep.nudged = -1;
    Vec3d_Set(sweep.hit, 0, 0, 0);

    if (b0 == b1 && (trace->movingflags & COLLISION_MOVING_AXIAL) && Collision_Brush_AxisBox(b0, codes, low, high)) {
        if (!Collision_Sweep_AxisBox(trace, &sweep, b0, codes, low, high))
            return;
    } else {
        if (trace->movingflags & COLLISION_MOVING_UNPLACED)
            Collision_Trace_Place(trace);
        if (trace->numpoints == 1 && !trace->numplanes && !trace->numedgedirs) {
            if (!Collision_Sweep_Point(trace, &sweep, b0, b1, facts))
                return;
        } else if (!Collision_Sweep_Brush(trace, &sweep, b0, b1, facts)) {
            return;
        }
    }

    /*
     * Entering at 0 while some axis already parts them at 0 only grazes at
     * the start (leaving a face over its edge, or a point lying in a flat
     * brush's plane, which is touched from both sides): no contact, but
     * overlapping at the start, as when touching shapes move apart.
     */
    if (sweep.enter < 0 || (sweep.enter == 0 && sweep.leave == 0)) {
        trace->startsolid = 1;
    } else if (sweep.nudged < trace->nudgedfraction) {
        trace->fraction = sweep.enter;
        trace->nudgedfraction = sweep.nudged;
        Vec3d_Copy(trace->normal, sweep.hit);
    }
}

void Collision_Trace_Brush(Collision_Trace *trace, const Collision_Brush *b0, const Collision_Brush *b1)
{
    Collision_Trace_BrushWith(trace, b0, b1, NULL);
}

void Collision_Trace_Brushes(Collision_Trace *trace, uint32_t count, const Collision_Brush *start,
                             const Collision_Brush *end)
{
    uint32_t i;

    if (!trace->numpoints)
        return;
    if (start != end) {
        for (i = 0; i < count; i++)
            Collision_Trace_Brush(trace, &start[i], &end[i]);
        return;
    }
    for (i = 0; i < count; i++) {
        const Collision_Brush *b = &start[i];
        if (b->mins[0] > trace->maxs[0] || b->maxs[0] < trace->mins[0] || b->mins[1] > trace->maxs[1] ||
            b->maxs[1] < trace->mins[1] || b->mins[2] > trace->maxs[2] || b->maxs[2] < trace->mins[2])
            continue;
        Collision_Trace_BrushWith(trace, b, b, NULL);
    }
}

void Collision_Trace_end(Collision_Trace *trace)
{
    Mat4_Rotate3(&trace->entitymatrix, trace->normal, trace->normal);
}

double Collision_AxisSeparation(const Vec3d axis, uint32_t countA, const Vec3d *pointsA, uint32_t countB,
                                const Vec3d *pointsB)
{
    double aLow, aHigh, bLow, bHigh;

    Collision_Project(axis, countA, pointsA, &aLow, &aHigh);
    Collision_Project(axis, countB, pointsB, &bLow, &bHigh);
    return aLow - bHigh;
}

/*
 * Clips a-b against one face (below: the lower face, else the upper one): an
 * endpoint outside moves along the segment to the crossing. Returns 0 when
 * both ends are outside.
 */
static int Collision_ClipFace(Vec3d a, Vec3d b, int axis, double limit, int below)
{
    int aOut = below ? a[axis] < limit : a[axis] > limit;
    int bOut = below ? b[axis] < limit : b[axis] > limit;
    double *moved;
    const double *fixed;
    double f;
    int k;

    if (aOut && bOut)
        return 0;
    if (!aOut && !bOut)
        return 1;
    moved = aOut ? a : b;
    fixed = aOut ? b : a;
    f = (limit - moved[axis]) / (fixed[axis] - moved[axis]);
    for (k = 0; k < 3; k++)
        moved[k] = k == axis ? limit : moved[k] + (fixed[k] - moved[k]) * f;
    return 1;
}

int Collision_ClipSegmentToBoxD(Vec3d a, Vec3d b, const Vec3d start, const Vec3d end, const Vec3d mins,
                                const Vec3d maxs)
{
    int i;

    Vec3d_Copy(a, start);
    Vec3d_Copy(b, end);
    for (i = 0; i < 3; i++)
        if (!Collision_ClipFace(a, b, i, mins[i], 1) || !Collision_ClipFace(a, b, i, maxs[i], 0))
            return 0;
    return 1;
}

int Collision_ClipSegmentToBoxF(float a[3], float b[3], const float start[3], const float end[3],
                                const float mins[3], const float maxs[3])
{
    Vec3d da, db, ds = {start[0], start[1], start[2]}, de = {end[0], end[1], end[2]};
    Vec3d dmins = {mins[0], mins[1], mins[2]}, dmaxs = {maxs[0], maxs[1], maxs[2]};
    int i, result = Collision_ClipSegmentToBoxD(da, db, ds, de, dmins, dmaxs);

    for (i = 0; i < 3; i++) {
        a[i] = (float)da[i];
        b[i] = (float)db[i];
    }
    return result;
}

/* ---------------------------------------------------------------------- */
/* Brush index. */

#define COLLISION_INDEX_LEAF 4     /* brushes per leaf at most */
#define COLLISION_INDEX_GATHER 1024 /* candidates a trace sorts; more and it takes the plain scan */
#define COLLISION_INDEX_STACK 64
#define COLLISION_INDEX_BITWORDS 256 /* a bitmap of 16384 brush numbers sorts candidates */

typedef struct Collision_IndexNode {
    Vec3d mins;
    Vec3d maxs;
    uint32_t first;
    uint32_t count; /* 0: an inner node */
} Collision_IndexNode;

struct Collision_BrushIndex {
    const Collision_Brush *brushes;
    uint32_t count;
    uint32_t numnodes;
    Collision_IndexNode *nodes;
    uint32_t *order;         /* leaves' brush numbers, then the unboxed ones */
    uint32_t numunboxed;     /* brushes whose box is not a number, at the end of order */
    Collision_BrushFacts *facts;
    uint8_t *hasfacts;
};

/* The brush test of Collision_Trace_Brushes: 1 when the box is not clear of the trace's (inclusive). */
static int Collision_BoxMeetsTrace(const Vec3d mins, const Vec3d maxs, const Collision_Trace *trace)
{
    return !(mins[0] > trace->maxs[0] || maxs[0] < trace->mins[0] || mins[1] > trace->maxs[1] ||
             maxs[1] < trace->mins[1] || mins[2] > trace->maxs[2] || maxs[2] < trace->mins[2]);
}

static int Collision_BoxIsNumber(const Vec3d mins, const Vec3d maxs)
{
    int k;

    for (k = 0; k < 3; k++)
        if (mins[k] != mins[k] || maxs[k] != maxs[k])
            return 0;
    return 1;
}

static int Collision_CompareNumbers(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;

    return x < y ? -1 : x > y;
}

/*
 * Sorts distinct brush numbers ascending: insertion for a few, else a
 * bitmap over their range when that is narrow (as a trace's candidates
 * mostly are), else the library's sort.
 */
static void Collision_SortNumbers(uint32_t *list, uint32_t n)
{
    uint64_t bits[COLLISION_INDEX_BITWORDS];
    uint32_t i, j, low = list[0], high = list[0], words;

    if (n <= 32) {
        for (i = 1; i < n; i++) {
            uint32_t v = list[i];
            for (j = i; j > 0 && list[j - 1] > v; j--)
                list[j] = list[j - 1];
            list[j] = v;
        }
        return;
    }
    for (i = 1; i < n; i++) {
        low = list[i] < low ? list[i] : low;
        high = list[i] > high ? list[i] : high;
    }
    words = (high - low) / 64 + 1;
    if (words > COLLISION_INDEX_BITWORDS) {
        qsort(list, n, sizeof(uint32_t), Collision_CompareNumbers);
        return;
    }
    memset(bits, 0, words * sizeof(bits[0]));
    for (i = 0; i < n; i++)
        bits[(list[i] - low) / 64] |= (uint64_t)1 << ((list[i] - low) % 64);
    for (i = 0, n = 0; i < words; i++)
        for (; bits[i]; bits[i] &= bits[i] - 1)
            list[n++] = low + i * 64 + (uint32_t)__builtin_ctzll(bits[i]);
}

/* Building: brush numbers with the centre of their box along the axis being split. */
typedef struct Collision_IndexKey {
    double center;
    uint32_t number;
} Collision_IndexKey;

static int Collision_CompareKeys(const void *a, const void *b)
{
    const Collision_IndexKey *x = (const Collision_IndexKey *)a, *y = (const Collision_IndexKey *)b;

    if (x->center != y->center)
        return x->center < y->center ? -1 : 1;
    return x->number < y->number ? -1 : x->number > y->number;
}

/* Node n over order[first .. first + count): its box, then a leaf or two halves split along its widest axis. */
static void Collision_BrushIndex_BuildNode(Collision_BrushIndex *index, Collision_IndexKey *keys, uint32_t n,
                                           uint32_t first, uint32_t count)
{
    Collision_IndexNode *node = &index->nodes[n];
    uint32_t i, half;
    int k, axis = 0;

    for (i = 0; i < count; i++) {
        const Collision_Brush *b = &index->brushes[index->order[first + i]];
        for (k = 0; k < 3; k++) {
            if (i == 0 || b->mins[k] < node->mins[k])
                node->mins[k] = b->mins[k];
            if (i == 0 || b->maxs[k] > node->maxs[k])
                node->maxs[k] = b->maxs[k];
        }
    }
    node->first = first;
    node->count = count;
    if (count <= COLLISION_INDEX_LEAF) {
        qsort(index->order + first, count, sizeof(uint32_t), Collision_CompareNumbers);
        return;
    }
    for (k = 1; k < 3; k++)
        if (node->maxs[k] - node->mins[k] > node->maxs[axis] - node->mins[axis])
            axis = k;
    for (i = 0; i < count; i++) {
        const Collision_Brush *b = &index->brushes[index->order[first + i]];
        keys[i].center = (b->mins[axis] + b->maxs[axis]) * 0.5;
        keys[i].number = index->order[first + i];
    }
    qsort(keys, count, sizeof(keys[0]), Collision_CompareKeys);
    for (i = 0; i < count; i++)
        index->order[first + i] = keys[i].number;
    half = count / 2;
    node->first = index->numnodes;
    node->count = 0;
    index->numnodes += 2;
    Collision_BrushIndex_BuildNode(index, keys, node->first, first, half);
    Collision_BrushIndex_BuildNode(index, keys, index->nodes[n].first + 1, first + half, count - half);
}

Collision_BrushIndex *Collision_BrushIndex_Build(Mem_Zone *zone, const Collision_Brush *brushes, uint32_t count)
{
    size_t maxNodes = 2 * (size_t)count + 1;
    size_t size = sizeof(Collision_BrushIndex) + maxNodes * sizeof(Collision_IndexNode) +
                  count * sizeof(Collision_BrushFacts) + count * sizeof(uint32_t) + count;
    Collision_BrushIndex *index;
    Collision_IndexKey *keys;
    uint32_t i, boxed = 0;

    if (!count)
        return NULL;
    index = (Collision_BrushIndex *)Mem_Alloc(zone, size, __FILE__, __LINE__);
    index->brushes = brushes;
    index->count = count;
    index->nodes = (Collision_IndexNode *)(index + 1);
    index->facts = (Collision_BrushFacts *)(index->nodes + maxNodes);
    index->order = (uint32_t *)(index->facts + count);
    index->hasfacts = (uint8_t *)(index->order + count);
    for (i = 0; i < count; i++) {
        index->hasfacts[i] = (uint8_t)Collision_Brush_Facts(&brushes[i], &index->facts[i]);
        if (Collision_BoxIsNumber(brushes[i].mins, brushes[i].maxs))
            index->order[boxed++] = i;
    }
    /* The unboxed ones last, ascending. */
    index->numunboxed = count - boxed;
    for (i = 0, count = boxed; i < index->count; i++)
        if (!Collision_BoxIsNumber(brushes[i].mins, brushes[i].maxs))
            index->order[count++] = i;
    index->numnodes = 1;
    if (!boxed) {
        index->nodes[0].count = 0;
        index->nodes[0].first = 0;
        index->numnodes = 0;
        return index;
    }
    keys = (Collision_IndexKey *)Mem_Alloc(zone, boxed * sizeof(Collision_IndexKey), __FILE__, __LINE__);
    Collision_BrushIndex_BuildNode(index, keys, 0, 0, boxed);
    Mem_Free(keys, __FILE__, __LINE__);
    return index;
}

void Collision_BrushIndex_Free(Collision_BrushIndex *index)
{
    if (index)
        Mem_Free(index, __FILE__, __LINE__);
}

void Collision_Trace_BrushIndex(Collision_Trace *trace, const Collision_BrushIndex *index)
{
    uint32_t list[COLLISION_INDEX_GATHER];
    uint32_t stack[COLLISION_INDEX_STACK];
    uint32_t n = 0, depth = 0, i;

    if (!index || !trace->numpoints)
        return;
    if (index->numnodes)
        stack[depth++] = 0;
    while (depth) {
        const Collision_IndexNode *node = &index->nodes[stack[--depth]];
        if (!Collision_BoxMeetsTrace(node->mins, node->maxs, trace))
            continue;
        if (!node->count) {
            /* The tree is balanced: its depth stays far below the stack's. */
            stack[depth++] = node->first + 1;
            stack[depth++] = node->first;
            continue;
        }
        for (i = 0; i < node->count; i++) {
            uint32_t number = index->order[node->first + i];
            const Collision_Brush *b = &index->brushes[number];
            if (!Collision_BoxMeetsTrace(b->mins, b->maxs, trace))
                continue;
            if (n == COLLISION_INDEX_GATHER) {
                Collision_Trace_Brushes(trace, index->count, index->brushes, index->brushes);
                return;
            }
            list[n++] = number;
        }
    }
    for (i = 0; i < index->numunboxed; i++) {
        uint32_t number = index->order[index->count - index->numunboxed + i];
        if (!Collision_BoxMeetsTrace(index->brushes[number].mins, index->brushes[number].maxs, trace))
            continue;
        if (n == COLLISION_INDEX_GATHER) {
            Collision_Trace_Brushes(trace, index->count, index->brushes, index->brushes);
            return;
        }
        list[n++] = number;
    }
    /* Brushes in the order of the list: a later one may only be reached through an earlier one's contact. */
    Collision_SortNumbers(list, n);
    for (i = 0; i < n; i++) {
        uint32_t number = list[i];
        const Collision_Brush *b = &index->brushes[number];
        Collision_Trace_BrushWith(trace, b, b, index->hasfacts[number] ? &index->facts[number] : NULL);
    }
}
