/*
 * test_sweep_reference.cpp -- the plain evaluation of the swept trace, kept
 * as the engine first had it, for comparison tests.
 */
#include "test_sweep_reference.h"

#include <math.h>

namespace {

// Collects what the axes tested so far say about one brush pair: enter is the latest fraction at
// which a gap closes, leave the earliest at which one opens again, and hit the axis that gave
// enter. The shapes can meet only while enter is not after leave.
struct RefSweep {
    double enter;
    double leave;
    double nudged;
    Vec3d hit;
};

double Clamp01(double x)
{
    // Written as a negated comparison so that a NaN also gives 0.
    if (!(x > 0))
        return 0;
    return x < 1 ? x : 1;
}

void Project(const Vec3d axis, uint32_t count, const Vec3d *points, double *low, double *high)
{
    // The first point seeds both ends, so count must be at least 1.
    double lo = Vec3d_Dot(axis, points[0]);
    double hi = lo;

    for (uint32_t i = 1; i < count; i++) {
        double d = Vec3d_Dot(axis, points[i]);
        if (d < lo)
            lo = d;
        if (d > hi)
            hi = d;
    }
    *low = lo;
    *high = hi;
}

// Narrows the sweep by one axis. s0 and s1 are the gaps between the shapes along it at the start
// and the end, positive when apart, and the gap is taken to change linearly between them. Returns
// 0 when the axis rules out a contact that would count, and the caller then drops the brush, so a
// half-updated sweep does no harm.
int SweepAxis(const Collision_Trace *trace, RefSweep *sweep, double s0, double s1, const Vec3d startAxis,
              const Vec3d endAxis, double sign)
{
    if (s0 > s1) {
        // The gap shrinks but is still open at the end, so the shapes never meet.
        if (s1 > 0)
            return 0;
        if (s0 >= 0) { /* touching at the start and closing: contact at 0 */
            // With s0 = 3 and s1 = -1 the gap closes at 3 / 4 = 0.75. The divisor is above 0
            // because s0 > s1.
            double u = Clamp01(s0 / (s0 - s1));
            if (u > sweep->enter) {
                double e = u;
                sweep->enter = u;
                // A contact no earlier than the one already stored is dropped, so of two brushes
                // hit at the same fraction the first one tested stays.
                if (sweep->enter > sweep->leave || sweep->enter >= trace->fraction)
                    return 0;
                // The fraction at which the gap is still nudge wide: with s0 = 3, s1 = -1 and a
                // nudge of 0.5 it is 2.5 / 4 = 0.625, not 0.75. A start closer than nudge clamps
                // to 0.
                sweep->nudged = Clamp01((s0 - trace->nudge) / (s0 - s1));
                // The axis may turn between start and end, so the normal is blended at the moment
                // of contact; sign flips it for the reversed test.
                for (int k = 0; k < 3; k++)
                    sweep->hit[k] = sign * (startAxis[k] * (1 - e) + endAxis[k] * e);
            }
        }
    } else {
        // Apart at the start and not closing.
        if (s0 > 0)
            return 0;
        // Overlapping or touching at first, then parting: s0 = -1 and s1 = 3 give a leave of -1 /
        // -4 = 0.25. The divisor cannot be 0 here, since s0 <= 0 < s1.
        if (s1 > 0) {
            double u = Clamp01(s0 / (s0 - s1));
            if (u < sweep->leave) {
                sweep->leave = u;
                if (sweep->enter > sweep->leave)
                    return 0;
            }
        }
    }
    return 1;
}

/* One axis (start and end form), and with both its negation: every point projected. */
int SweepAxisPair(const Collision_Trace *trace, RefSweep *sweep, const Collision_Brush *b0, const Collision_Brush *b1,
                  const Vec3d startAxis, const Vec3d endAxis, int both)
{
    // m stands for the moving shape and s for the brush, 0 for the start and 1 for the end.
    double m0lo, m0hi, m1lo, m1hi, s0lo, s0hi, s1lo, s1hi;

    // Parallel edges have a zero cross product, which separates nothing. The axis is skipped only
    // when it is zero at both ends.
    if (startAxis[0] == endAxis[0] && startAxis[1] == endAxis[1] && startAxis[2] == endAxis[2] &&
        startAxis[0] == 0 && startAxis[1] == 0 && startAxis[2] == 0)
        return 1;
    Project(startAxis, trace->numpoints, trace->startpoints, &m0lo, &m0hi);
    Project(endAxis, trace->numpoints, trace->endpoints, &m1lo, &m1hi);
    Project(startAxis, b0->numpoints, b0->points, &s0lo, &s0hi);
    Project(endAxis, b1->numpoints, b1->points, &s1lo, &s1hi);
    if (!SweepAxis(trace, sweep, m0lo - s0hi, m1lo - s1hi, startAxis, endAxis, 1))
        return 0;
    // The first test has the moving shape on the positive side of the axis, this one on the
    // negative side. The negated sign keeps the normal pointing from the brush towards the moving
    // shape.
    if (both && !SweepAxis(trace, sweep, s0lo - m0hi, s1lo - m1hi, startAxis, endAxis, -1))
        return 0;
    return 1;
}

} // namespace

// Brings the moving shape into the entity's own space, so that the brushes can be tested as they
// are stored, and resets the result. It has to run before any brush is traced.
void Ref_Trace_begin(Collision_Trace *trace, const Mat4 *entityMatrix, const Mat4 *entityInverse,
                     const Collision_Brush *start, const Collision_Brush *end, double nudge)
{
    double radiusSquared = 0;

    trace->startsolid = 0;
    trace->entitymatrix = *entityMatrix;
    trace->fraction = 1;
    trace->nudgedfraction = 1;
    trace->nudge = nudge;
    Vec3d_Set(trace->normal, 0, 0, 0);
    // The counts come from start alone, and end is read at the same indexes, so both must hold the
    // same elements in the same order.
    trace->numpoints = start->numpoints;
    trace->numedgedirs = start->numedgedirs;
    trace->numplanes = start->numplanes;
    if (trace->numpoints > COLLISION_TRACE_MAX || trace->numedgedirs > COLLISION_TRACE_MAX ||
        trace->numplanes > COLLISION_TRACE_MAX) {
        // A shape over the limit is dropped whole: with no points both brush functions return at
        // once and fraction stays 1.
        trace->numpoints = trace->numedgedirs = trace->numplanes = 0;
        Vec3d_Set(trace->mins, 0, 0, 0);
        Vec3d_Set(trace->maxs, 0, 0, 0);
        Vec3d_Set(trace->center, 0, 0, 0);
        trace->radius = 0;
        return;
    }
    const double *m = entityInverse->m;
    // Only an exact identity in the 3 x 3 part takes the short way. The translation is in m[3],
    // m[7] and m[11].
    if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[4] == 0 && m[5] == 1 && m[6] == 0 && m[8] == 0 && m[9] == 0 &&
        m[10] == 1) {
        /* An unturned, unscaled entity: the translation only. */
        for (uint32_t i = 0; i < trace->numpoints; i++) {
            for (int j = 0; j < 3; j++) {
                trace->startpoints[i][j] = start->points[i][j] + m[j * 4 + 3];
                trace->endpoints[i][j] = end->points[i][j] + m[j * 4 + 3];
            }
        }
        // Directions have no position, so the translation does not touch them.
        for (uint32_t i = 0; i < trace->numedgedirs; i++) {
            Vec3d_Copy(trace->startedgedirs[i].normal, start->edgedirs[i].normal);
            Vec3d_Copy(trace->endedgedirs[i].normal, end->edgedirs[i].normal);
        }
        for (uint32_t i = 0; i < trace->numplanes; i++) {
            Vec3d_Copy(trace->startplanes[i].normal, start->planes[i].normal);
            Vec3d_Copy(trace->endplanes[i].normal, end->planes[i].normal);
        }
    } else {
        for (uint32_t i = 0; i < trace->numpoints; i++) {
            Mat4_TransformPoint(entityInverse, start->points[i], trace->startpoints[i]);
            Mat4_TransformPoint(entityInverse, end->points[i], trace->endpoints[i]);
        }
        for (uint32_t i = 0; i < trace->numedgedirs; i++) {
            Mat4_Rotate3(entityInverse, start->edgedirs[i].normal, trace->startedgedirs[i].normal);
            Mat4_Rotate3(entityInverse, end->edgedirs[i].normal, trace->endedgedirs[i].normal);
        }
        for (uint32_t i = 0; i < trace->numplanes; i++) {
            Mat4_Rotate3(entityInverse, start->planes[i].normal, trace->startplanes[i].normal);
            Mat4_Rotate3(entityInverse, end->planes[i].normal, trace->endplanes[i].normal);
        }
    }
    // Without points there is no startpoints[0] to seed the box from.
    if (!trace->numpoints) {
        Vec3d_Set(trace->mins, 0, 0, 0);
        Vec3d_Set(trace->maxs, 0, 0, 0);
        Vec3d_Set(trace->center, 0, 0, 0);
        trace->radius = 0;
        return;
    }
    Vec3d_Copy(trace->mins, trace->startpoints[0]);
    Vec3d_Copy(trace->maxs, trace->startpoints[0]);
    // Both ends go into the box. A point moving straight between them stays inside it, so the box
    // covers the whole sweep.
    for (uint32_t i = 0; i < trace->numpoints; i++) {
        for (int j = 0; j < 3; j++) {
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
    for (int j = 0; j < 3; j++) {
        trace->mins[j] -= COLLISION_BOUNDS_EPSILON;
        trace->maxs[j] += COLLISION_BOUNDS_EPSILON;
        trace->center[j] = (trace->mins[j] + trace->maxs[j]) * 0.5;
    }
    // A second pass, because the distances need the finished centre.
    for (uint32_t i = 0; i < trace->numpoints; i++) {
        double a = Vec3d_DistanceSquared(trace->startpoints[i], trace->center);
        double b = Vec3d_DistanceSquared(trace->endpoints[i], trace->center);
        if (radiusSquared < a)
            radiusSquared = a;
        if (radiusSquared < b)
            radiusSquared = b;
    }
    trace->radius = sqrt(radiusSquared) + COLLISION_BOUNDS_EPSILON;
}

void Ref_Trace_Brushes(Collision_Trace *trace, uint32_t count, const Collision_Brush *start,
                       const Collision_Brush *end)
{
    if (!trace->numpoints)
        return;
    for (uint32_t i = 0; i < count; i++) {
        const Collision_Brush *b = &start[i];
        // The same array for start and end means brushes that stand still, whose stored box holds
        // for the whole trace. For moving ones the start box would miss part of the way, so each
        // is swept. Boxes that just touch are not skipped.
        if (start == end &&
            (b->mins[0] > trace->maxs[0] || b->maxs[0] < trace->mins[0] || b->mins[1] > trace->maxs[1] ||
             b->maxs[1] < trace->mins[1] || b->mins[2] > trace->maxs[2] || b->maxs[2] < trace->mins[2]))
            continue;
        Ref_Trace_Brush(trace, &start[i], &end[i]);
    }
}

// Tries the face normals of the brush, those of the moving shape, then the cross products of their
// edge directions. The first axis that rules out a contact ends the work.
void Ref_Trace_Brush(Collision_Trace *trace, const Collision_Brush *b0, const Collision_Brush *b1)
{
    // enter begins below 0 so that a contact at exactly 0 still replaces it.
    RefSweep sweep = {-1, 1, -1, {0, 0, 0}};

    if (!trace->numpoints || !b0->numpoints)
        return;
    for (uint32_t i = 0; i < b0->numplanes; i++)
        if (!SweepAxisPair(trace, &sweep, b0, b1, b0->planes[i].normal, b1->planes[i].normal, 0))
            return;
    for (uint32_t i = 0; i < trace->numplanes; i++)
        if (!SweepAxisPair(trace, &sweep, b0, b1, trace->startplanes[i].normal, trace->endplanes[i].normal, 0))
            return;
    // Two shapes with three edge directions each give 9 axes, each tested from both sides.
    for (uint32_t i = 0; i < b0->numedgedirs; i++) {
        for (uint32_t j = 0; j < trace->numedgedirs; j++) {
            Vec3d startAxis, endAxis;
            Vec3d_Cross(startAxis, b0->edgedirs[i].normal, trace->startedgedirs[j].normal);
            Vec3d_Cross(endAxis, b1->edgedirs[i].normal, trace->endedgedirs[j].normal);
            if (!SweepAxisPair(trace, &sweep, b0, b1, startAxis, endAxis, 1))
                return;
        }
    }
    // An enter still at -1 means that no axis had a gap to close. Fraction and normal then keep
    // what earlier brushes gave.
    if (sweep.enter < 0 || (sweep.enter == 0 && sweep.leave == 0)) { /* a graze at the start is no contact */
        trace->startsolid = 1;
    } else if (sweep.nudged < trace->nudgedfraction) {
        // The three values are replaced together, so they describe the same brush.
        trace->fraction = sweep.enter;
        trace->nudgedfraction = sweep.nudged;
        Vec3d_Copy(trace->normal, sweep.hit);
    }
}

// Turns the normal from the entity's space back out of it. Call it once, after the last brush,
// since a second call would turn the normal again.
void Ref_Trace_end(Collision_Trace *trace)
{
    Mat4_Rotate3(&trace->entitymatrix, trace->normal, trace->normal);
}

// Transforms the points twice, first for the box and then for the radius, which needs the centre.
// The brush must have a point, as mins and maxs are set only from points.
void Ref_Brush_TransformedBounds(const Collision_Brush *brush, const Mat4 *m, Vec3d mins, Vec3d maxs, Vec3d center,
                                 double *radius)
{
    double radiusSquared = 0;
    Vec3d p;

    for (uint32_t i = 0; i < brush->numpoints; i++) {
        Mat4_TransformPoint(m, brush->points[i], p);
        for (int k = 0; k < 3; k++) {
            if (i == 0 || mins[k] > p[k])
                mins[k] = p[k];
            if (i == 0 || maxs[k] < p[k])
                maxs[k] = p[k];
        }
    }
    for (int k = 0; k < 3; k++)
        center[k] = (mins[k] + maxs[k]) * 0.5;
    for (uint32_t i = 0; i < brush->numpoints; i++) {
        Mat4_TransformPoint(m, brush->points[i], p);
        double d = Vec3d_DistanceSquared(p, center);
        if (radiusSquared < d)
            radiusSquared = d;
    }
    *radius = sqrt(radiusSquared);
}
