/*
 * collision.h -- convex collision brushes and swept separating-axis traces.
 *
 * A brush is a convex point set with the planes and edge directions that
 * bound it; their normals and the cross products of two brushes' edge
 * directions are the candidate separating axes. A trace sweeps one moving
 * brush, given at its start and at its end, against the brushes of one
 * entity in that entity's space: Collision_Trace_begin, any number of
 * Collision_Trace_Brushes, Collision_Trace_end. A brush index speeds up
 * traces against a large static list (a batch's triangles), and a box move
 * traces an axis box under translations without building its copies.
 * Depends on: matrix, nmemory, console.
 */
#ifndef COLLISION_H
#define COLLISION_H

#include <stdint.h>

#include "matrix.h"
#include "nmemory.h"

#define COLLISION_TRACE_MAX 64 /* points, edge directions and planes of a moving brush */
#define COLLISION_BOUNDS_EPSILON (1.0 / 1024.0)

/* A plane (normal, dist) or, in the edge list, an edge direction (normal only). */
typedef struct Collision_Plane {
    Vec3d normal;
    double dist;
} Collision_Plane;

/*
 * The header; whoever builds a brush owns its arrays. Bounds, flat and
 * axisbox are derived by Collision_Brush_CalcBounds: whoever changes a
 * brush's points or normals calls it again.
 */
typedef struct Collision_Brush {
    uint32_t flat;
    uint32_t numpoints;
    Vec3d *points;
    uint32_t numplanes;
    uint32_t axisbox; /* not 0: a box as Collision_Brush_BuildBox lays one out, to the bit (see collision.cpp) */
    Collision_Plane *planes;
    uint32_t numedgedirs;
    Collision_Plane *edgedirs;
    Vec3d mins;
    Vec3d maxs;
    Vec3d center;
    double radius;
} Collision_Brush;

typedef struct Collision_Trace {
    double fraction;        /* first contact so far, 1 = none */
    double nudgedfraction;  /* that contact backed off by nudge */
    Vec3d normal;           /* contact axis, world space after Collision_Trace_end */
    Mat4 entitymatrix;
    Vec3d mins;             /* swept bounds of the moving brush, entity space */
    Vec3d maxs;
    Vec3d center;
    double radius;
    double nudge;
    int startsolid;
    uint32_t numpoints;
    uint32_t numedgedirs;
    uint32_t numplanes;
    Vec3d startpoints[COLLISION_TRACE_MAX];
    Vec3d endpoints[COLLISION_TRACE_MAX];
    Collision_Plane startedgedirs[COLLISION_TRACE_MAX];
    Collision_Plane endedgedirs[COLLISION_TRACE_MAX];
    Collision_Plane startplanes[COLLISION_TRACE_MAX];
    Collision_Plane endplanes[COLLISION_TRACE_MAX];
    /*
     * Kept by collision.cpp: facts about the moving brush in entity space
     * that let the brush tests skip work whose outcome is known. A moving
     * axis box is kept as its corners; the arrays above are filled from
     * them when a brush test needs them.
     */
    uint32_t movingflags; /* COLLISION_MOVING_* */
    uint32_t numuniqueedges;
    uint8_t uniqueedges[COLLISION_TRACE_MAX]; /* edge directions that repeat no earlier one, up to sign */
    Vec3d startlow, starthigh;                /* coordinate extents of the start points */
    Vec3d endlow, endhigh;                    /* and of the end points */
    Vec3d corners[4];                         /* an axis box's corners 0 and 7 at start, then at end */
} Collision_Trace;

/*
 * An axis box (Collision_Brush_BuildBox's layout) moved by two
 * translations, kept as the corners of its two copies: traces of it give
 * what traces of the copies (Collision_Brush_CopyForTrace) give, without
 * building them.
 */
typedef struct Collision_BoxMove {
    Vec3d corners[4]; /* corners 0 and 7 of the start copy, then of the end copy */
    Vec3d low[2];     /* the copies' coordinate extents */
    Vec3d high[2];
    Vec3d mins[2];    /* and their boxes, as the copies' mins and maxs */
    Vec3d maxs[2];
    uint32_t axisbox[2]; /* and their axisbox flags */
} Collision_BoxMove;

/*
 * Triangle brushes: one zeroed zone block holding n headers, then n x 3
 * points, n x 5 edge directions and n x 5 planes. Null when n is 0.
 */
Collision_Brush *Collision_AllocTriangleBrushes(Mem_Zone *zone, uint32_t n);
void Collision_FreeTriangleBrushes(Collision_Brush *block, uint32_t n);
void Collision_BuildTriangleBrush(Collision_Brush *brush, const float p0[3], const float p1[3], const float p2[3]);
/* Builds brush i from elements[3i..3i+2] for every i < n whose mask byte is not 0 (all with a null mask). */
void Collision_BuildTriangleBrushes(Collision_Brush *block, uint32_t n, const uint32_t *elements,
                                    const float *positions, const unsigned char *mask);

/*
 * An axis-aligned box brush over caller storage: 8 corners (corner k takes
 * x from maxs when bit 0 is set, else from mins; y by bit 1, z by bit 2),
 * 6 planes and 6 edge directions along +X, -X, +Y, -Y, +Z, -Z (distance 0).
 */
void Collision_Brush_BuildBox(Collision_Brush *brush, Vec3d points[8], Collision_Plane planes[6],
                              Collision_Plane edgedirs[6], const Vec3d mins, const Vec3d maxs);
/* Box widened by 1/1024, centre, radius and axisbox; returns and stores the flat flag. */
uint32_t Collision_Brush_CalcBounds(Collision_Brush *brush);
/*
 * The largest of radiusSquared and the squared distances of the brush's
 * points from center (Vec3d_DistanceSquared), as a scan of the points
 * finds it.
 */
double Collision_Brush_RadiusSquared(const Collision_Brush *brush, const Vec3d center, double radiusSquared);
/*
 * The box of the brush's points under m (not widened), its centre, and the
 * largest distance of a point from that centre. The brush has points.
 */
void Collision_Brush_TransformedBounds(const Collision_Brush *brush, const Mat4 *m, Vec3d mins, Vec3d maxs,
                                       Vec3d center, double *radius);
/* dst (with arrays large enough) = src under m; dst's plane distances are left as they were. */
void Collision_Brush_CopyTransformed(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m);
/* The same for a copy that only serves as a trace's moving brush: no centre, radius or flat flag. */
void Collision_Brush_CopyForTrace(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m);

/* 1 and the move set when shape is an axis box and start and end are translations; else 0. */
int Collision_BoxMove_Set(Collision_BoxMove *move, const Collision_Brush *shape, const Mat4 *start, const Mat4 *end);
/* Collision_Brush_RadiusSquared over both copies. */
double Collision_BoxMove_RadiusSquared(const Collision_BoxMove *move, const Vec3d center, double radiusSquared);

void Collision_Trace_begin(Collision_Trace *trace, const Mat4 *entityMatrix, const Mat4 *entityInverse,
                           const Collision_Brush *start, const Collision_Brush *end, double nudge);
/*
 * Collision_Trace_begin with the move's copies, for an entity neither
 * turned nor scaled: 1. Else 0, and the caller begins with the copies.
 */
int Collision_Trace_beginBoxMove(Collision_Trace *trace, const Mat4 *entityMatrix, const Mat4 *entityInverse,
                                 const Collision_BoxMove *move, double nudge);
/* What a trace against one entity gives its caller. */
typedef struct Collision_Contact {
    double fraction;
    double nudgedfraction;
    Vec3d normal; /* world space; set only when fraction < 1 */
    int startsolid;
} Collision_Contact;

/*
 * An axis box brush (Collision_Brush_BuildBox's layout) of an entity that
 * is neither turned nor scaled, as a box move meets it: what a trace reads
 * of the brush and of the entity's inverse transform, kept apart from both.
 */
typedef struct Collision_StaticBox {
    Vec3d translation; /* the inverse transform's */
    Vec3d low;         /* the brush's coordinate extents */
    Vec3d high;
    Vec3d mins; /* and its bounds */
    Vec3d maxs;
} Collision_StaticBox;

/* 1 and box set when brush and entityInverse take the short path below; else 0. */
int Collision_StaticBox_Set(Collision_StaticBox *box, const Mat4 *entityInverse, const Collision_Brush *brush);
/* 1 when the move takes it (its copies' coordinates within the limit of the short path). */
int Collision_BoxMove_Bounded(const Collision_BoxMove *move);
/*
 * Collision_Trace_beginBoxMove, Collision_Trace_Brushes (trace, 1, brush,
 * brush) and Collision_Trace_end in one, for a bounded move against a box
 * that Collision_StaticBox_Set took: contact as that trace ends.
 * entityMatrix turns the normal back into world space.
 */
void Collision_BoxMove_TraceStaticBox(const Collision_BoxMove *move, const Collision_StaticBox *box,
                                      const Mat4 *entityMatrix, double nudge, Collision_Contact *contact);

/* When start and end are the same array the brushes are static and culled by the swept box. */
void Collision_Trace_Brushes(Collision_Trace *trace, uint32_t count, const Collision_Brush *start,
                             const Collision_Brush *end);
void Collision_Trace_Brush(Collision_Trace *trace, const Collision_Brush *start, const Collision_Brush *end);
void Collision_Trace_end(Collision_Trace *trace);

/*
 * An index over a list of static brushes (a batch's triangles) for traces:
 * a tree of boxes over the brushes' boxes, and what each brush gives every
 * sweep whatever moves. Collision_Trace_BrushIndex gives what
 * Collision_Trace_Brushes (trace, count, brushes, brushes) gives, while the
 * brushes stay as they were when the index was built. Null for 0 brushes.
 */
typedef struct Collision_BrushIndex Collision_BrushIndex;
Collision_BrushIndex *Collision_BrushIndex_Build(Mem_Zone *zone, const Collision_Brush *brushes, uint32_t count);
void Collision_BrushIndex_Free(Collision_BrushIndex *index);
void Collision_Trace_BrushIndex(Collision_Trace *trace, const Collision_BrushIndex *index);

/* min over a of axis·p minus max over b of axis·p. */
double Collision_AxisSeparation(const Vec3d axis, uint32_t countA, const Vec3d *pointsA, uint32_t countB,
                                const Vec3d *pointsB);

/* Clips the segment start-end to the box; 0 when it lies wholly outside one face. */
int Collision_ClipSegmentToBoxF(float a[3], float b[3], const float start[3], const float end[3],
                                const float mins[3], const float maxs[3]);
int Collision_ClipSegmentToBoxD(Vec3d a, Vec3d b, const Vec3d start, const Vec3d end, const Vec3d mins,
                                const Vec3d maxs);

#endif
