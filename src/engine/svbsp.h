/*
 * svbsp.h -- a shadow-volume BSP: the shadow that polygons cast as seen
 * from one origin (a light), kept as a tree of planes in caller memory.
 *
 * A polygon given to SVBSP_AddPolygon is pushed down the tree, split where a
 * node's plane cuts it, and each fragment ends in a lit or a shadowed leaf.
 * Inserting adds every lit fragment's shadow volume (planes through the
 * origin and each edge, capped by the fragment's own plane); testing only
 * reports. Inserted front to back, each polygon's lit fragments are its
 * parts that no earlier polygon hides. The tree starts as four lit
 * quadrants around the origin; an insertion that would overrun the node
 * array is dropped and sets the full flag, its fragment staying lit.
 * Splitting recurses once per level of the tree with two 64-point buffers
 * on the stack, so the stack a call needs grows with the tree's depth.
 * Depends on: polygon (Poly_SplitD), matrix (Vec3d).
 */
#ifndef SVBSP_H
#define SVBSP_H

#include "matrix.h"

#define SVBSP_EPSILON (1.0 / 1024.0)
#define SVBSP_MAXPOINTS 64 /* a fragment's points after a split */

/* Children: a node index, or one of the two leaves. */
#define SVBSP_LIT (-1)
#define SVBSP_SHADOWED (-2)

/* AddPolygon's result bits. */
#define SVBSP_RESULT_SHADOWED 1
#define SVBSP_RESULT_LIT 2

typedef struct SVBSP_Node {
    int parent; /* -1 for the root */
    int children[2]; /* front, back */
    double plane[4]; /* normal and distance; a point's signed distance is normal . point - distance */
} SVBSP_Node;

typedef struct SVBSP_State {
    Vec3d origin;
    int numnodes;
    int maxnodes;
    SVBSP_Node *nodes;
    int full; /* an insertion was dropped for lack of nodes */
    int insertedPolygonsShadowed; /* wholly */
    int insertedPolygonsLit;      /* with a lit part */
    int insertedFragmentsShadowed;
    int insertedFragmentsLit;
    int testedPolygonsShadowed;
    int testedPolygonsLit;
    int testedFragmentsShadowed;
    int testedFragmentsLit;
} SVBSP_State;

/* Called for every lit fragment with the values given to SVBSP_AddPolygon. */
typedef void (*SVBSP_FragmentCallback)(void *user, int userInt, SVBSP_State *state, int numpoints,
                                       const Vec3d *points);

/*
 * Fewer than 3 nodes of room: nothing is written, the tree is empty and
 * full, and every polygon is wholly lit.
 */
void SVBSP_Init(SVBSP_State *state, const Vec3d origin, int maxnodes, SVBSP_Node *nodes);
/* 0 for fewer than 3 points, else the result bits. */
int SVBSP_AddPolygon(SVBSP_State *state, int numpoints, const Vec3d *points, int insert,
                     SVBSP_FragmentCallback callback, void *user, int userInt);
int SVBSP_InsertRecursive(SVBSP_State *state, int *slot, int parent, int numpoints, const Vec3d *points, int insert,
                          SVBSP_FragmentCallback callback, void *user, int userInt);
void SVBSP_AddNodes(SVBSP_State *state, int *slot, int parent, int numpoints, const Vec3d *points);
/* The plane through a, b and c: normal (a - b) x (c - b), unit length, or all zero when they are in line. */
void SVBSP_PlaneFromPoints(double plane[4], const Vec3d a, const Vec3d b, const Vec3d c);

#endif
