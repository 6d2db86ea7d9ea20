/*
 * test_world_reference.cpp -- the plain evaluation of the world's traces
 * and moves, kept as the engine first had them, for comparison tests;
 * models' triangles are scanned in full rather than through their index.
 */
#include "test_world_reference.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "model.h"
#include "test_sweep_reference.h"

namespace {

// A blocked move is retried over a shorter time at most this often before TraceMove leaves the
// motion where it was.
const int kAttempts = 16;
const int kIterations = 16;
// Serves twice in the slide move: a smaller fraction of a trace counts as no progress, and a
// smaller rest of the time step ends the loop.
const double kSlideEpsilon = 1.0 / 65536.0;
// Least dot product of a surface normal with up that counts as ground, which allows slopes up to
// about 45.6 degrees.
const double kGroundSlope = 0.7;
const int kSlidePlanes = 4;

// Storage for a shape moved into world space. The brush only points at its arrays, so TraceShape
// aims those pointers at the members before it fills them.
struct ShapeCopy {
    Collision_Brush brush;
    Vec3d points[COLLISION_TRACE_MAX];
    Collision_Plane planes[COLLISION_TRACE_MAX];
    Collision_Plane edgedirs[COLLISION_TRACE_MAX];
};

// What a trace needs to reject entities early: the box and the sphere around the whole swept
// volume in world space, the entity that moves, and the flags that make another entity a
// candidate.
struct Sweep {
    Vec3d mins, maxs, center;
    double radius;
    const G_Entity *mover;
    uint32_t candidateMask;
};

// The comparison is exact, so a matrix that is off by a rounding error takes the general path. The
// offset and the bottom row are not looked at.
int IsTranslation(const Mat4 *m)
{
    return MAT4(m, 0, 0) == 1 && MAT4(m, 0, 1) == 0 && MAT4(m, 0, 2) == 0 && MAT4(m, 1, 0) == 0 &&
           MAT4(m, 1, 1) == 1 && MAT4(m, 1, 2) == 0 && MAT4(m, 2, 0) == 0 && MAT4(m, 2, 1) == 0 &&
           MAT4(m, 2, 2) == 1;
}

// Comparing squares saves the root. The test is strict, so spheres that just touch do not meet:
// radii 1 and 2 at distance 3 give 9 > 9. BoxesMeet, in contrast, counts touching faces.
int SpheresMeet(const Vec3d a, double ra, const Vec3d b, double rb)
{
    return (ra + rb) * (ra + rb) > Vec3d_DistanceSquared(a, b);
}

int BoxesMeet(const Vec3d amins, const Vec3d amaxs, const Vec3d bmins, const Vec3d bmaxs)
{
    return amins[0] <= bmaxs[0] && amaxs[0] >= bmins[0] && amins[1] <= bmaxs[1] && amaxs[1] >= bmins[1] &&
           amins[2] <= bmaxs[2] && amaxs[2] >= bmins[2];
}

int IsCandidate(const G_Entity *e, const Sweep *sweep)
{
    const G_Entity *mover = sweep->mover;

    if (!e->eclass || !(e->flags & sweep->candidateMask))
        return 0;
    if (!SpheresMeet(sweep->center, sweep->radius, e->center, e->radius) ||
        !BoxesMeet(sweep->mins, sweep->maxs, e->mins, e->maxs))
        return 0;
    // The mover does not collide with itself, its direct children or its parent; other children of
    // the same parent stay candidates. A trace without a mover skips the check.
    if (mover && (e == mover || e->parent == mover || e == mover->parent))
        return 0;
    return 1;
}

/* Every triangle of each render node the swept volume reaches, in a linear scan. */
void TraceModel(Collision_Trace *trace, const Sweep *sweep, const G_Entity *e)
{
    const Model *model = Model_Get((int)e->model);

    if (!model || !model->collisionbrushes)
        return;
    for (const G_EntityBatchNode *node = e->batchnodes; node; node = node->next) {
        if (node->batch >= model->numbatches || !SpheresMeet(sweep->center, sweep->radius, node->center, node->radius) ||
            !BoxesMeet(sweep->mins, sweep->maxs, node->mins, node->maxs))
            continue;
        const ModelBatch *batch = &model->batches[node->batch];
        // The collision brushes lie one per triangle in the order of the model's triangles, so a
        // batch with firsttriangle 120 and numtriangles 40 uses brushes 120 to 159. They are
        // passed as both start and end because the model stands still during the trace.
        const Collision_Brush *brushes = model->collisionbrushes + batch->firsttriangle;
        Ref_Trace_Brushes(trace, batch->numtriangles, brushes, brushes);
    }
}

// Traces against each candidate in turn and merges the outcomes. Blocking entities compete for the
// nearest hit, the others are listed as touched. The result must come from BeginResult, since only
// improvements on its fractions are stored.
void TraceCandidates(G_TraceResult *result, const Sweep *sweep, const Collision_Brush *start,
                     const Collision_Brush *end, uint32_t blockingMask, int keepFractions)
{
    Collision_Trace trace;

    for (uint32_t i = 0; i < G_World.numentities; i++) {
        G_Entity *e = &G_World.entities[i];
        if (!IsCandidate(e, sweep))
            continue;
        Ref_Trace_begin(&trace, &e->motion.transform, &e->motion.inversetransform, start, end, G_WORLD_TRACENUDGE);
        // An entity's own shape takes precedence over its model, and one with neither is traced as
        // a miss.
        if (e->shape.numpoints)
            Ref_Trace_Brushes(&trace, 1, &e->shape, &e->shape);
        else if (e->batchnodes)
            TraceModel(&trace, sweep, e);
        Ref_Trace_end(&trace);
        if (e->flags & blockingMask) {
            if (trace.startsolid)
                result->startsolid = 1;
            // Hits are ranked by the raw fraction, while the nudged one is what callers move by.
            // The comparison is strict, so of two blockers at the same fraction the one earlier in
            // the entity array wins.
            if (trace.fraction < result->rawfraction) {
                result->rawfraction = trace.fraction;
                result->fraction = trace.nudgedfraction;
                result->hitentity = e;
                Vec3d_Copy(result->hitnormal, trace.normal);
            }
        } else if ((trace.startsolid || trace.fraction < result->rawfraction) &&
                   result->touchcount < G_WORLD_MAXTOUCH) {
            // The nearest blocker so far sets the limit, and one later in the array may still
            // lower it. TraceShape therefore asks for the fractions and filters the list
            // afterwards; without keepFractions touchfractions is left unwritten.
            result->touchentities[result->touchcount] = e;
            if (keepFractions)
                result->touchfractions[result->touchcount] = trace.nudgedfraction;
            result->touchcount++;
        }
    }
    // Without a hit the normal is still zero and has no direction to normalize.
    if (result->hitnormal[0] != 0 || result->hitnormal[1] != 0 || result->hitnormal[2] != 0)
        Vec3d_Normalize(result->hitnormal, result->hitnormal);
}

void BeginResult(G_TraceResult *result, const Mat4 *start, const Mat4 *end)
{
    // Clears only what is declared before touchentities, which spares the large arrays.
    // startsolid, hitentity, hitnormal and touchcount must stay ahead of that member, because
    // TraceCandidates relies on their zeros.
    memset(result, 0, offsetof(G_TraceResult, touchentities));
    result->start = *start;
    result->end = *end;
    result->fraction = 1;
    // Starting at 1 means that a blocker has to cut the move short to be recorded as a hit.
    result->rawfraction = 1;
}

// Moves a motion freely through time, without collision and without changing its velocity. A
// velocity of 100 over 0.05 shifts the origin by 5.
void Advance(G_EntityMotion *motion, double time)
{
    double angle = motion->spinrate * time;

    if (angle != 0) {
        /* The axes turn; the origin stays. */
        Mat4 rotation, turned = motion->transform;
        Mat4_SetRotate(&rotation, angle, motion->spinaxis[0], motion->spinaxis[1], motion->spinaxis[2]);
        // The rotation is multiplied from the left, so the spin axis is a world axis. The product
        // goes into a copy because each element still needs the unturned columns.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                MAT4(&turned, r, c) = MAT4(&rotation, r, 0) * MAT4(&motion->transform, 0, c) +
                                      MAT4(&rotation, r, 1) * MAT4(&motion->transform, 1, c) +
                                      MAT4(&rotation, r, 2) * MAT4(&motion->transform, 2, c) +
                                      MAT4(&rotation, r, 3) * MAT4(&motion->transform, 3, c);
        motion->transform = turned;
    }
    Mat4_AdjustOrigin(&motion->transform, motion->velocity[0] * time, motion->velocity[1] * time,
                      motion->velocity[2] * time);
}

// Tries to get over an obstacle: the entity is lifted by stepHeight, moved forward for the same
// time and traced back down. On success copy holds the landing place and trace the ground found
// there, but trace->fraction keeps the value of the blocked move. On failure both are left as they
// were.
int TryStep(G_Entity *entity, G_EntityMotion *copy, G_TraceResult *trace, double time, uint32_t stepMask,
            uint32_t mask, double stepHeight, const Vec3d up)
{
    G_EntityMotion raised = entity->motion;
    static G_TraceResult climb, down;
    Mat4 below;

    Mat4_AdjustOrigin(&raised.transform, up[0] * stepHeight, up[1] * stepHeight, up[2] * stepHeight);
    Ref_World_TraceMove(&climb, &entity->shape, &raised, time, entity, stepMask, mask);
    // The lift itself is not traced; a start in solid is what shows that there is no room above.
    if (climb.startsolid)
        return 0;
    // TraceMove has advanced raised as far as it got, so the way down starts there. With
    // stepHeight 18 and a ledge 10 high, the trace down stops after 8 of 18, at a fraction of
    // about 0.44.
    below = raised.transform;
    Mat4_AdjustOrigin(&below, -up[0] * stepHeight, -up[1] * stepHeight, -up[2] * stepHeight);
    Ref_World_TraceShape(&down, &entity->shape, &raised.transform, &below, entity, stepMask, mask);
    // With nothing underfoot, or only a slope too steep to stand on, the step is refused.
    if (down.fraction >= 1 || Vec3d_Dot(down.hitnormal, up) < kGroundSlope)
        return 0;
    copy->transform = down.fractiontransform;
    trace->hitentity = down.hitentity;
    Vec3d_Copy(trace->hitnormal, down.hitnormal);
    return 1;
}

} // namespace

// The caller provides dst with point, plane and edge arrays large enough for src. Of planes and
// edges only the normals are written.
void Ref_Brush_CopyTransformed(Collision_Brush *dst, const Collision_Brush *src, const Mat4 *m)
{
    dst->numpoints = src->numpoints;
    dst->numplanes = src->numplanes;
    dst->numedgedirs = src->numedgedirs;
    // A pure translation leaves directions unchanged, so normals are copied exactly and pick up no
    // rounding.
    if (IsTranslation(m)) {
        for (uint32_t i = 0; i < src->numpoints; i++)
            Vec3d_Set(dst->points[i], src->points[i][0] + MAT4(m, 0, 3), src->points[i][1] + MAT4(m, 1, 3),
                      src->points[i][2] + MAT4(m, 2, 3));
        for (uint32_t i = 0; i < src->numedgedirs; i++)
            Vec3d_Copy(dst->edgedirs[i].normal, src->edgedirs[i].normal);
        for (uint32_t i = 0; i < src->numplanes; i++)
            Vec3d_Copy(dst->planes[i].normal, src->planes[i].normal);
    } else {
        for (uint32_t i = 0; i < src->numpoints; i++)
            Mat4_TransformPoint(m, src->points[i], dst->points[i]);
        for (uint32_t i = 0; i < src->numedgedirs; i++)
            Mat4_Rotate3(m, src->edgedirs[i].normal, dst->edgedirs[i].normal);
        for (uint32_t i = 0; i < src->numplanes; i++)
            Mat4_Rotate3(m, src->planes[i].normal, dst->planes[i].normal);
    }
    Collision_Brush_CalcBounds(dst);
}

// Sweeps a shape from one transform to another against the world. The working copies are static,
// so calls must not overlap.
void Ref_World_TraceShape(G_TraceResult *result, const Collision_Brush *shape, const Mat4 *start, const Mat4 *end,
                          G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask)
{
    static ShapeCopy startCopy, endCopy;
    Sweep sweep;
    double radiusSquared = 0;
    uint32_t kept = 0;

    BeginResult(result, start, end);
    // An empty shape, or one too large for the fixed arrays, hits nothing: the fractions stay 1
    // and the move ends at end.
    if (!shape->numpoints || shape->numpoints > COLLISION_TRACE_MAX || shape->numplanes > COLLISION_TRACE_MAX ||
        shape->numedgedirs > COLLISION_TRACE_MAX) {
        Mat4_Copy(&result->fractiontransform, end);
        return;
    }
    startCopy.brush.points = startCopy.points;
    startCopy.brush.planes = startCopy.planes;
    startCopy.brush.edgedirs = startCopy.edgedirs;
    endCopy.brush.points = endCopy.points;
    endCopy.brush.planes = endCopy.planes;
    endCopy.brush.edgedirs = endCopy.edgedirs;
    Ref_Brush_CopyTransformed(&startCopy.brush, shape, start);
    Ref_Brush_CopyTransformed(&endCopy.brush, shape, end);
    for (int k = 0; k < 3; k++) {
        sweep.mins[k] = (startCopy.brush.mins[k] < endCopy.brush.mins[k] ? startCopy.brush.mins[k]
                                                                           : endCopy.brush.mins[k]) -
                        G_WORLD_EPSILON;
        sweep.maxs[k] = (startCopy.brush.maxs[k] > endCopy.brush.maxs[k] ? startCopy.brush.maxs[k]
                                                                           : endCopy.brush.maxs[k]) +
                        G_WORLD_EPSILON;
        sweep.center[k] = (sweep.mins[k] + sweep.maxs[k]) * 0.5;
    }
    // The sphere reaches the farthest point of either copy, so it also holds the straight paths
    // between them. A box of half size 1 that moves 10 along x has its center 5 along and needs
    // the root of 36 + 1 + 1, about 6.16.
    for (uint32_t i = 0; i < shape->numpoints; i++) {
        double a = Vec3d_DistanceSquared(startCopy.points[i], sweep.center);
        double b = Vec3d_DistanceSquared(endCopy.points[i], sweep.center);
        if (radiusSquared < a)
            radiusSquared = a;
        if (radiusSquared < b)
            radiusSquared = b;
    }
    sweep.radius = sqrt(radiusSquared) + G_WORLD_EPSILON;
    sweep.mover = mover;
    sweep.candidateMask = candidateMask;
    TraceCandidates(result, &sweep, &startCopy.brush, &endCopy.brush, blockingMask, 1);
    Mat4_Blend(&result->fractiontransform, start, end, result->fraction);
    // Drops touches beyond the final hit: one listed at 0.8 goes when a later blocker stopped the
    // move at 0.5, one at 0.3 stays. kept never passes i, so the list can be packed in place.
    for (uint32_t i = 0; i < result->touchcount; i++) {
        if (result->touchfractions[i] > result->fraction)
            continue;
        result->touchentities[kept] = result->touchentities[i];
        result->touchfractions[kept] = result->touchfractions[i];
        kept++;
    }
    result->touchcount = kept;
}

// Traces a line as a brush of a single point without planes or edges. The result's transforms are
// all identity, so callers find the end point from the fraction and their own start and end.
void Ref_World_TraceLine(G_TraceResult *result, const Vec3d start, const Vec3d end, G_Entity *mover,
                         uint32_t candidateMask, uint32_t blockingMask)
{
    Collision_Brush startPoint, endPoint;
    Vec3d startCopy, endCopy;
    Sweep sweep;
    Mat4 identity;

    Mat4_SetIdentity(&identity);
    BeginResult(result, &identity, &identity);
    memset(&startPoint, 0, sizeof(startPoint));
    memset(&endPoint, 0, sizeof(endPoint));
    Vec3d_Copy(startCopy, start);
    Vec3d_Copy(endCopy, end);
    startPoint.numpoints = 1;
    startPoint.points = &startCopy;
    endPoint.numpoints = 1;
    endPoint.points = &endCopy;
    for (int k = 0; k < 3; k++) {
        sweep.mins[k] = (start[k] < end[k] ? start[k] : end[k]) - G_WORLD_EPSILON;
        sweep.maxs[k] = (start[k] > end[k] ? start[k] : end[k]) + G_WORLD_EPSILON;
        sweep.center[k] = (start[k] + end[k]) * 0.5;
    }
    // This is the whole length, though half of it would reach both ends from the midpoint. The
    // sphere test thus admits more entities than it must, and the box test narrows them down.
    sweep.radius = sqrt(Vec3d_DistanceSquared(start, end)) + G_WORLD_EPSILON;
    sweep.mover = mover;
    sweep.candidateMask = candidateMask;
    TraceCandidates(result, &sweep, &startPoint, &endPoint, blockingMask, 0);
    result->fractiontransform = identity;
}

// Moves motion for up to time, or as far as it gets. Each blocked attempt shortens the time and
// traces again from the same start, and motion changes only once an attempt comes through clear.
// If none does, it stays at the start.
void Ref_World_TraceMove(G_TraceResult *result, const Collision_Brush *shape, G_EntityMotion *motion, double time,
                         G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask)
{
    static G_TraceResult scratch;
    G_EntityMotion advanced;
    G_TraceResult *attempt = result;
    double t = time;

    for (int i = 0; i < kAttempts; i++) {
        advanced = *motion;
        Advance(&advanced, t);
        Ref_World_TraceShape(attempt, shape, &motion->transform, &advanced.transform, mover, candidateMask,
                             blockingMask);
        if (attempt->fraction >= 1) {
            *motion = advanced;
            return;
        }
        // Only blocked attempts reach result, so after a clear retry it still describes the last
        // hit. With time 1 and a first fraction of 0.5, the retry covers 0.5; if that is clear,
        // motion has advanced by 0.5 and result keeps the obstacle.
        if (attempt != result)
            *result = *attempt;
        attempt = &scratch;
        t *= result->fraction;
        if (t == 0)
            return;
    }
}

// Moves an entity for dt and lets it slide along what it hits. f is the share of dt still to be
// used, and reference the velocity at the last real progress, from which a slide along a crease is
// computed.
void Ref_Entity_SlideMoveUnlinked(G_Entity *entity, double dt, uint32_t stepMask, uint32_t mask, double stepHeight,
                                  double bounce, double gravityScale)
{
    static G_TraceResult trace;
    G_EntityMotion *motion = &entity->motion;
    Vec3d reference, up, planes[kSlidePlanes];
    int numPlanes = 0;
    double f = 1;

    Vec3d_Copy(reference, motion->velocity);
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
    Vec3d_Scale(up, motion->gravity, -1);
    Vec3d_Normalize(up, up);
    // Half of the gravity is applied before the moves and half after them, so the moves run at the
    // velocity of the middle of the step.
    if (gravityScale != 0)
        G_Motion_ApplyGravity(motion, 0.5 * gravityScale * dt);
    for (int iteration = 0; iteration < kIterations && f >= kSlideEpsilon; iteration++) {
        G_EntityMotion copy = *motion;
        double *n;

        Ref_World_TraceMove(&trace, &entity->shape, &copy, f * dt, entity, mask, mask);
        if (trace.fraction >= 1) {
            *motion = copy;
            break;
        }
        // Ground is recorded only when something is hit. A floor is taken as it is, and a step is
        // tried only against surfaces too steep to stand on.
        if (Vec3d_Dot(trace.hitnormal, up) >= kGroundSlope) {
            entity->groundentity = trace.hitentity;
            Vec3d_Copy(entity->groundnormal, trace.hitnormal);
        } else if (stepHeight > 0 && TryStep(entity, &copy, &trace, f * dt, stepMask, mask, stepHeight, up)) {
            entity->groundentity = trace.hitentity;
            Vec3d_Copy(entity->groundnormal, trace.hitnormal);
        }
        if (trace.fraction < kSlideEpsilon) {
            // Planes hit without progress in between are collected. The first is slid along like
            // an ordinary hit, two leave only their crease, and a third stops the entity.
            if (numPlanes < kSlidePlanes)
                Vec3d_Copy(planes[numPlanes], trace.hitnormal);
            numPlanes++;
            if (numPlanes >= 3) {
                Vec3d_Set(motion->velocity, 0, 0, 0);
                break;
            }
            if (numPlanes == 2) {
                Vec3d crease;
                // Motion along the cross product runs into neither plane. For walls facing x and y
                // the crease is vertical, so only the vertical part of reference remains. The
                // position and f stay as they are for the next attempt.
                Vec3d_Cross(crease, planes[0], planes[1]);
                Vec3d_Normalize(crease, crease);
                Vec3d_Scale(motion->velocity, crease, Vec3d_Dot(reference, crease));
                continue;
            }
        } else {
            // Once the entity has moved, the planes it was stuck on no longer matter and the
            // present velocity becomes the new reference.
            numPlanes = 0;
            Vec3d_Copy(reference, motion->velocity);
        }
        *motion = copy;
        n = trace.hitnormal;
        // Removes the velocity into the surface and returns the share given by bounce. With
        // velocity (3, 0, -4) and a normal straight up, bounce 0 leaves (3, 0, 0) and bounce 0.5
        // gives (3, 0, 2).
        Vec3d_MA(motion->velocity, motion->velocity, n, -(1 + bounce) * Vec3d_Dot(motion->velocity, n));
        // The fraction refers to the time that was left, not to dt: after hits at 0.25 and 0.5, f
        // goes from 1 to 0.75 and then to 0.375.
        f -= f * trace.fraction;
    }
    if (gravityScale != 0)
        G_Motion_ApplyGravity(motion, 0.5 * gravityScale * dt);
    // The world's gravity is put back last, so a different gravity set on the entity holds for one
    // move, including its second half above.
    Vec3d_Copy(motion->gravity, G_World.gravity);
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
}

void Ref_World_ShapeBounds(const G_Entity *entity, Vec3d center, double *radius, Vec3d mins, Vec3d maxs)
{
    // An entity without a shape is bounded by its origin alone, with radius 0.
    if (!entity->shape.numpoints) {
        Mat4_GetOrigin(&entity->motion.transform, center);
        *radius = 0;
        Vec3d_Copy(mins, center);
        Vec3d_Copy(maxs, center);
        return;
    }
    Ref_Brush_TransformedBounds(&entity->shape, &entity->motion.transform, mins, maxs, center, radius);
}
