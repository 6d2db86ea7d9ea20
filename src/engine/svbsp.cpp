/*
 * svbsp.cpp -- the shadow-volume BSP: tree set-up, pushing polygons down
 * the tree, and growing it by a lit fragment's shadow volume.
 *
 * Node planes come from SVBSP_PlaneFromPoints. A plane of zero length (an
 * edge in line with the origin, a repeated point, first points in line)
 * would hold every point "on" it and so hide every later edge and cap
 * below it from the tree: it never becomes a node.
 */
#include "svbsp.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "polygon.h"

// Positive means the front side (child 0) and negative the back side (child 1); callers treat a
// distance within SVBSP_EPSILON of zero as on the plane.
static double SVBSP_Distance(const double plane[4], const Vec3d p)
{
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] - plane[3];
}

// An exact comparison is enough, since SVBSP_PlaneFromPoints stores plain zeros for points in line
// and a unit normal otherwise.
static int SVBSP_IsZeroPlane(const double plane[4])
{
    return plane[0] == 0 && plane[1] == 0 && plane[2] == 0;
}

static void SVBSP_SetNode(SVBSP_Node *node, int parent, int front, int back, double nx, double ny, double nz,
                          double distance)
{
    node->parent = parent;
    node->children[0] = front;
    node->children[1] = back;
    node->plane[0] = nx;
    node->plane[1] = ny;
    node->plane[2] = nz;
    node->plane[3] = distance;
}

/* Some node from index up to the root holds all the points within epsilon of its plane. */
static int SVBSP_PathHasPlane(const SVBSP_State *state, int index, const Vec3d *points, int count)
{
    // The root's parent is -1, which ends the walk; an index of -1 finds no plane at all.
    for (; index >= 0; index = state->nodes[index].parent) {
        const double *plane = state->nodes[index].plane;
        int i;
        for (i = 0; i < count; i++)
            if (fabs(SVBSP_Distance(plane, points[i])) >= SVBSP_EPSILON)
                break;
        if (i == count)
            return 1;
    }
    return 0;
}

// Replaces the leaf in *slot with a new node. It checks no capacity: SVBSP_AddNodes has reserved
// room before calling.
static int SVBSP_NewNode(SVBSP_State *state, int *slot, int parent, const double plane[4], int front, int back)
{
    int index = state->numnodes++;

    SVBSP_SetNode(&state->nodes[index], parent, front, back, plane[0], plane[1], plane[2], plane[3]);
    *slot = index;
    return index;
}

void SVBSP_PlaneFromPoints(double plane[4], const Vec3d a, const Vec3d b, const Vec3d c)
{
    Vec3d ab, cb, normal;
    double length;

    Vec3d_Subtract(ab, a, b);
    Vec3d_Subtract(cb, c, b);
    Vec3d_Cross(normal, ab, cb);
    // The distance is taken with the unscaled normal, so it must be divided by the same length.
    // With a = (2,0,5), b = (0,0,5), c = (0,2,5) the normal is (0,0,4) and the dot product 20,
    // giving (0,0,1) and distance 5.
    plane[3] = Vec3d_Dot(normal, a);
    length = Vec3d_Length(normal);
    if (length != 0) {
        plane[0] = normal[0] / length;
        plane[1] = normal[1] / length;
        plane[2] = normal[2] / length;
        plane[3] /= length;
    } else {
        plane[0] = plane[1] = plane[2] = plane[3] = 0;
    }
}

void SVBSP_Init(SVBSP_State *state, const Vec3d origin, int maxnodes, SVBSP_Node *nodes)
{
    memset(state, 0, sizeof(*state));
    Vec3d_Copy(state->origin, origin);
    state->maxnodes = nodes ? maxnodes : 0;
    state->nodes = nodes;
    // numnodes stays 0 here, which SVBSP_AddPolygon reads as an empty tree.
    if (maxnodes < 3 || !nodes) {
        state->full = 1;
        return;
    }
    state->numnodes = 3;
    SVBSP_SetNode(&nodes[0], -1, 1, 2, 1, 0, 0, origin[0]);
    SVBSP_SetNode(&nodes[1], 0, SVBSP_LIT, SVBSP_LIT, 0, 1, 0, origin[1]);
    SVBSP_SetNode(&nodes[2], 0, SVBSP_LIT, SVBSP_LIT, 0, 1, 0, origin[1]);
}

void SVBSP_AddNodes(SVBSP_State *state, int *slot, int parent, int numpoints, const Vec3d *points)
{
    double plane[4];
    int i;

    // Room for the worst case, one node per edge plus the cap, is checked before the first write,
    // so a shadow volume is never left half built. A triangle on a fresh tree gives 3 + 3 + 1 = 7
    // and needs maxnodes of at least 8. The 64-bit sum cannot overflow.
    if ((int64_t)numpoints + state->numnodes + 1 >= state->maxnodes) {
        state->full = 1;
        return;
    }
    /* Planes through the origin and each edge, the fragment behind every one of them. */
    for (i = 0; i < numpoints; i++) {
        const double *a = points[i == 0 ? numpoints - 1 : i - 1];
        const double *b = points[i];
        Vec3d edge[3];
        int k;

        Vec3d_Copy(edge[0], state->origin);
        Vec3d_Copy(edge[1], a);
        Vec3d_Copy(edge[2], b);
        // The path includes nodes added earlier in this loop, because parent moves down with them.
        // An edge whose plane is already there needs no second node.
        if (SVBSP_PathHasPlane(state, parent, edge, 3))
            continue;
        SVBSP_PlaneFromPoints(plane, state->origin, a, b);
        if (SVBSP_IsZeroPlane(plane))
            continue;
        // The first point clearly off the plane decides its direction, which relies on the
        // fragment being convex. Negating all four values keeps the same plane and swaps its
        // sides.
        for (k = 0; k < numpoints; k++) {
            double d = SVBSP_Distance(plane, points[k]);
            if (d < -SVBSP_EPSILON)
                break;
            if (d > SVBSP_EPSILON) {
                plane[0] = -plane[0];
                plane[1] = -plane[1];
                plane[2] = -plane[2];
                plane[3] = -plane[3];
                break;
            }
        }
        parent = SVBSP_NewNode(state, slot, parent, plane, SVBSP_LIT, SVBSP_LIT);
        // The next node hangs behind this one, so the edges form a chain whose innermost back leaf
        // is the region inside all of them. Each front child stays lit.
        slot = &state->nodes[parent].children[1];
    }
    /* The cap: the fragment's own plane facing the origin, shadow behind it. */
    if (SVBSP_PathHasPlane(state, parent, points, 3))
        return;
    SVBSP_PlaneFromPoints(plane, points[0], points[1], points[2]);
    if (SVBSP_IsZeroPlane(plane))
        return;
    // For a fragment in z = 5 and the origin at zero, the plane (0,0,1), 5 puts the origin at -5
    // and is flipped to (0,0,-1), -5. A point at z = 9 then has distance -4: behind the cap, in
    // shadow.
    if (SVBSP_Distance(plane, state->origin) < -SVBSP_EPSILON) {
        plane[0] = -plane[0];
        plane[1] = -plane[1];
        plane[2] = -plane[2];
        plane[3] = -plane[3];
    }
    SVBSP_NewNode(state, slot, parent, plane, SVBSP_LIT, SVBSP_SHADOWED);
}

// slot is the link being followed and parent the node that owns it, or -1 at the root. The slot
// pointers stay valid while nodes are added, because the node array never moves.
int SVBSP_InsertRecursive(SVBSP_State *state, int *slot, int parent, int numpoints, const Vec3d *points, int insert,
                          SVBSP_FragmentCallback callback, void *user, int userInt)
{
    Vec3d front[SVBSP_MAXPOINTS], back[SVBSP_MAXPOINTS];
    const SVBSP_Node *node;
    int frontCount = 0, backCount = 0;
    int result = 0;

    if (numpoints < 3)
        return 0;
    // Descends without recursion while the whole polygon lies clear of the plane on one side. A
    // single point within epsilon, as with distances 2, 0.5 and 0, ends the loop and sends the
    // polygon to the split.
    while (*slot >= 0) {
        double d0;
        int side = -1;
        int i;

        parent = *slot;
        node = &state->nodes[parent];
        d0 = SVBSP_Distance(node->plane, points[0]);
        if (d0 >= SVBSP_EPSILON) {
            for (i = 1; i < numpoints && SVBSP_Distance(node->plane, points[i]) >= SVBSP_EPSILON; i++)
                ;
            if (i == numpoints)
                side = 0;
        } else if (d0 <= -SVBSP_EPSILON) {
            for (i = 1; i < numpoints && SVBSP_Distance(node->plane, points[i]) <= -SVBSP_EPSILON; i++)
                ;
            if (i == numpoints)
                side = 1;
        }
        if (side < 0)
            break;
        slot = &state->nodes[parent].children[side];
    }

    if (*slot == SVBSP_LIT) {
        if (insert) {
            state->insertedFragmentsLit++;
            // This may overwrite *slot, so the leaf has to be tested before it. The callback then
            // sees the tree with this fragment's shadow already in it.
            SVBSP_AddNodes(state, slot, parent, numpoints, points);
        } else {
            state->testedFragmentsLit++;
        }
        if (callback)
            callback(user, userInt, state, numpoints, points);
        return SVBSP_RESULT_LIT;
    }
    if (*slot < 0) {
        if (insert)
            state->insertedFragmentsShadowed++;
        else
            state->testedFragmentsShadowed++;
        return SVBSP_RESULT_SHADOWED;
    }

    /* Cut by the node's plane: each part goes on down its own side. */
    node = &state->nodes[parent];
    Poly_SplitD(numpoints, points, node->plane[0], node->plane[1], node->plane[2], node->plane[3], SVBSP_EPSILON,
                SVBSP_MAXPOINTS, front, &frontCount, SVBSP_MAXPOINTS, back, &backCount, NULL);
    // Keeps the recursion within the local buffers whatever count the split reports.
    if (frontCount > SVBSP_MAXPOINTS)
        frontCount = SVBSP_MAXPOINTS;
    if (backCount > SVBSP_MAXPOINTS)
        backCount = SVBSP_MAXPOINTS;
    // Parts with fewer than three points are dropped. The two subtrees share no leaf, so what the
    // front part inserts cannot hide the back part, though it does use up nodes first.
    if (frontCount > 2)
        result |= SVBSP_InsertRecursive(state, &state->nodes[parent].children[0], parent, frontCount, front, insert,
                                        callback, user, userInt);
    if (backCount > 2)
        result |= SVBSP_InsertRecursive(state, &state->nodes[parent].children[1], parent, backCount, back, insert,
                                        callback, user, userInt);
    return result;
}

int SVBSP_AddPolygon(SVBSP_State *state, int numpoints, const Vec3d *points, int insert,
                     SVBSP_FragmentCallback callback, void *user, int userInt)
{
    // A local link stands in for the root's parent slot. With an empty tree it is a lit leaf, and
    // SVBSP_AddNodes refuses every insertion there for lack of room.
    int root = state->numnodes > 0 ? 0 : SVBSP_LIT;
    int result;

    if (numpoints < 3)
        return 0;
    result = SVBSP_InsertRecursive(state, &root, -1, numpoints, points, insert, callback, user, userInt);
    // A polygon with both bits set (3) counts as lit only; the shadowed counters take those
    // without any lit fragment.
    if (result & SVBSP_RESULT_LIT) {
        if (insert)
            state->insertedPolygonsLit++;
        else
            state->testedPolygonsLit++;
    } else {
        if (insert)
            state->insertedPolygonsShadowed++;
        else
            state->testedPolygonsShadowed++;
    }
    return result;
}
