/*
 * Checks the collision sweep first against figures worked out by hand, then against a plain
 * evaluation, the Ref_ functions, over random brushes. A trace is begun with a moving brush's
 * start and end in world space and an entity matrix with its inverse, then run over brushes in
 * entity space and ended. TestBrush and RandomBrush hold the arrays that their Collision_Brush
 * points into, so a copied RandomBrush has to be attached to its own arrays again. The random
 * tests start from fixed seeds, compare doubles bit by bit, and count contacts so that a generator
 * producing mostly misses fails too.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>

#include "collision.h"
#include "test_support.h"
#include "test_sweep_reference.h"

namespace {

/* A brush with its own storage: a box (8 points, 6 axis planes and edge directions) or a point. */
struct TestBrush {
    // Its pointers lead into the arrays below, so a plain copy of a TestBrush would still use the
    // storage of the one it was copied from.
    Collision_Brush brush;
    // One more than a trace accepts, so that TooManyPointsWarnsAndTracesNothing can fill a brush
    // just past the limit.
    Vec3d points[COLLISION_TRACE_MAX + 1];
    Collision_Plane planes[8];
    Collision_Plane edgedirs[8];

    void Box(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        Vec3d mins = {x0, y0, z0}, maxs = {x1, y1, z1};
        brush = Collision_Brush();
        Collision_Brush_BuildBox(&brush, points, planes, edgedirs, mins, maxs);
    }
    void Point(double x, double y, double z)
    {
        // The reset leaves the plane and edge direction counts at 0: a point brings no axes of its
        // own, and the axes tested come from the other brush.
        brush = Collision_Brush();
        brush.points = points;
        brush.planes = planes;
        brush.edgedirs = edgedirs;
        brush.numpoints = 1;
        Vec3d_Set(points[0], x, y, z);
        // Reads the points, so it has to follow both numpoints and the coordinates.
        Collision_Brush_CalcBounds(&brush);
    }
};

// The outcome of one trace. fraction is the share of the way covered before contact, 1 for a free
// path; nudged is the same point pulled back by the nudge distance measured along the contact
// normal. Without a contact the normal is zero.
struct Sweep {
    double fraction, nudged;
    Vec3d normal;
    int startsolid;
};

// Runs one whole trace with a nudge of 1/32 unit. The moving brushes are given in world space, the
// statics in the space of entity.
Sweep SweepOnce(const Mat4 &entity, const Collision_Brush *start, const Collision_Brush *end, uint32_t count,
          const Collision_Brush *statics)
{
    Mat4 inverse;
    Collision_Trace trace;
    Mat4_Invert(&inverse, &entity);
    Collision_Trace_begin(&trace, &entity, &inverse, start, end, 0.03125);
    // The same list serves as start and end of the statics, which makes them stand still during
    // the sweep.
    Collision_Trace_Brushes(&trace, count, statics, statics);
    Collision_Trace_end(&trace);
    Sweep s = {trace.fraction, trace.nudgedfraction, {trace.normal[0], trace.normal[1], trace.normal[2]},
               trace.startsolid};
    return s;
}

} // namespace

// GoogleTest builds a new fixture for each test, so the engine goes up and down around every one,
// and Mem_GlobalZone, from which several tests allocate, is there in between.
class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

// Each row gives a fraction that can be checked by hand. A point going from z = 10 to -10 meets
// the top face at z = 1 after 9 of 20 units, 0.45; a box of half size 0.5 going from 5 to -5
// touches when its centre is at 1.5, after 3.5 of 10 units, 0.35.
TEST_F(CollisionTest, SweepTable)
{
    // A right triangle in the plane z = 0. The point (0.2, 0.2) lies inside it; (0.8, 0.8) lies
    // beyond the long edge, where x + y = 1.
    const float tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Collision_Brush *triangle = Collision_AllocTriangleBrushes(Mem_GlobalZone, 1);
    Collision_BuildTriangleBrush(triangle, tri[0], tri[1], tri[2]);
    TestBrush box;
    box.Box(-1, -1, -1, 1, 1, 1);

    struct Case {
        const char *name;
        int movingBox;     /* 0 point, else half-size given */
        double half;
        double from[3], to[3];
        int againstTriangle;
        // Places the static brush in the world. For the turned box, yaw 90 and x = 10 put its near
        // face at x = 11, so a point going from 15 to 5 stops after 4 of 10 units, at 0.4.
        double entityYaw, entityX;
        double fraction;
        // In world space and facing back at the mover, so the triangle, struck from below, reports
        // -z. The diagonal box reaches the x and y faces at the same moment, 1.5 of 6 units along
        // either axis, and the row expects the tie to go to x.
        double normal[3];
    } cases[] = {
        {"point down through box", 0, 0, {0, 0, 10}, {0, 0, -10}, 0, 0, 0, 0.45, {0, 0, 1}},
        {"point across box", 0, 0, {5, 0, 0}, {-5, 0, 0}, 0, 0, 0, 0.4, {1, 0, 0}},
        {"point passing beside box", 0, 0, {0, 3, 10}, {0, 3, -10}, 0, 0, 0, 1, {0, 0, 0}},
        {"point parallel to a face", 0, 0, {-5, 0, 1.5}, {5, 0, 1.5}, 0, 0, 0, 1, {0, 0, 0}},
        {"box down onto box", 1, 0.5, {0, 0, 5}, {0, 0, -5}, 0, 0, 0, 0.35, {0, 0, 1}},
        {"box diagonal onto box", 1, 0.5, {3, 3, 0}, {-3, -3, 0}, 0, 0, 0, 0.25, {1, 0, 0}},
        {"box touching-parallel box", 1, 0.5, {-5, 1.6, 0}, {5, 1.6, 0}, 0, 0, 0, 1, {0, 0, 0}},
        {"point onto moved box", 0, 0, {10, 0, 10}, {10, 0, -10}, 0, 0, 10, 0.45, {0, 0, 1}},
        {"point onto turned box", 0, 0, {15, 0, 0}, {5, 0, 0}, 0, 90, 10, 0.4, {1, 0, 0}},
        {"point down onto triangle", 0, 0, {0.2, 0.2, 1}, {0.2, 0.2, -1}, 1, 0, 0, 0.5, {0, 0, 1}},
        {"point up into triangle", 0, 0, {0.2, 0.2, -1}, {0.2, 0.2, 1}, 1, 0, 0, 0.5, {0, 0, -1}},
        {"point beside triangle edge", 0, 0, {0.8, 0.8, 1}, {0.8, 0.8, -1}, 1, 0, 0, 1, {0, 0, 0}},
        {"box down onto triangle", 1, 0.1, {0.2, 0.2, 1}, {0.2, 0.2, -1}, 1, 0, 0, 0.45, {0, 0, 1}},
        {"box against triangle edge", 1, 0.1, {-1, 0.3, 0}, {1, 0.3, 0}, 1, 0, 0, 0.45, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        TestBrush start, end;
        if (c.movingBox) {
            start.Box(c.from[0] - c.half, c.from[1] - c.half, c.from[2] - c.half, c.from[0] + c.half,
                      c.from[1] + c.half, c.from[2] + c.half);
            end.Box(c.to[0] - c.half, c.to[1] - c.half, c.to[2] - c.half, c.to[0] + c.half, c.to[1] + c.half,
                    c.to[2] + c.half);
        } else {
            start.Point(c.from[0], c.from[1], c.from[2]);
            end.Point(c.to[0], c.to[1], c.to[2]);
        }
        Mat4 entity;
        Mat4_SetFromOriginAnglesScale(&entity, c.entityX, 0, 0, 0, c.entityYaw, 0, 1);
        Sweep s = SweepOnce(entity, &start.brush, &end.brush, 1, c.againstTriangle ? triangle : &box.brush);
        EXPECT_NEAR(s.fraction, c.fraction, 1e-9) << c.name;
        EXPECT_EQ(s.startsolid, 0) << c.name;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s.normal[k], c.normal[k], 1e-9) << c.name << " normal " << k;
        // A free path has no normal to measure the nudge along, so nudged is checked for contacts
        // alone.
        if (c.fraction < 1) {
            // Summing the three parts gives the true length when the motion follows one axis. The
            // nudge as a fraction is 0.03125 over the distance travelled along the normal: for the
            // first row 0.03125 / 20, or 0.0015625.
            double length = fabs(c.to[0] - c.from[0]) + fabs(c.to[1] - c.from[1]) + fabs(c.to[2] - c.from[2]);
            // The normal here is +x, so the 6 units along x count and not the sum of 12.
            if (c.from[0] != c.to[0] && c.from[1] != c.to[1])
                length = fabs(c.to[0] - c.from[0]); /* diagonal: separation runs along x */
            EXPECT_NEAR(s.nudged, c.fraction - 0.03125 / length, 1e-9) << c.name;
        }
    }
    Collision_FreeTriangleBrushes(triangle, 1);
}

// 9 of 20 units give 0.45, and pulling back 0.03125 / 20 = 0.0015625 leaves 0.4484375. The sharper
// comparison catches drift that the 1e-9 of the table would let through.
TEST_F(CollisionTest, PointThroughBoxExactFigures)
{
    TestBrush box, start, end;
    box.Box(-1, -1, -1, 1, 1, 1);
    start.Point(0, 0, 10);
    end.Point(0, 0, -10);
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    Sweep s = SweepOnce(identity, &start.brush, &end.brush, 1, &box.brush);
    EXPECT_DOUBLE_EQ(s.fraction, 0.45);
    EXPECT_DOUBLE_EQ(s.nudged, 0.4484375);
    EXPECT_EQ(s.normal[2], 1.0);
}

TEST_F(CollisionTest, StartSolidAndNearestContactWins)
{
    TestBrush box, start, end;
    box.Box(-1, -1, -1, 1, 1, 1);
    // Inside the box and on the way out through its top. Leaving solid ground sets startsolid but
    // is no contact, so the fraction stays 1 and a stuck body can get free.
    start.Point(0, 0, 0.5);
    end.Point(0, 0, 5);
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    Sweep s = SweepOnce(identity, &start.brush, &end.brush, 1, &box.brush);
    EXPECT_EQ(s.startsolid, 1);
    EXPECT_EQ(s.fraction, 1.0);

    /* Two boxes on the path: contact at 0.5 with the first; the second at 0.7 changes nothing. */
    TestBrush near_, far_;
    near_.Box(4, -1, -1, 6, 1, 1);
    far_.Box(6, -1, -1, 8, 1, 1);
    start.Point(-1, 0, 0);
    end.Point(9, 0, 0);
    Mat4 inverse = identity;
    Collision_Trace trace;
    // With no nudge and no Collision_Trace_end yet, the running fraction can be read after each
    // brush. The path is 10 units long from x = -1, so faces at x = 4 and x = 6 lie at 0.5 and
    // 0.7.
    Collision_Trace_begin(&trace, &identity, &inverse, &start.brush, &end.brush, 0);
    Collision_Trace_Brush(&trace, &near_.brush, &near_.brush);
    EXPECT_NEAR(trace.fraction, 0.5, 1e-12);
    Collision_Trace_Brush(&trace, &far_.brush, &far_.brush);
    EXPECT_NEAR(trace.fraction, 0.5, 1e-12);
    EXPECT_EQ(trace.normal[0], -1.0);
    /* In the other order the nearer one replaces the farther. */
    Collision_Trace_begin(&trace, &identity, &inverse, &start.brush, &end.brush, 0);
    Collision_Trace_Brush(&trace, &far_.brush, &far_.brush);
    EXPECT_NEAR(trace.fraction, 0.7, 1e-12);
    Collision_Trace_Brush(&trace, &near_.brush, &near_.brush);
    EXPECT_NEAR(trace.fraction, 0.5, 1e-12);
}

/*
 * A body that comes to rest exactly on a face (the step that ends there is
 * free) is blocked by that face at once on the next step into it, along its
 * normal, while steps along the face or away from it stay free. Touching
 * shapes that part at once only graze: a step off a face over its edge, or a
 * point lying in a triangle's plane (touched from both sides), is free. The
 * plain evaluation and the brush index give the same answers throughout.
 */
TEST_F(CollisionTest, RestingExactlyOnAFaceBlocksTheNextStep)
{
    // Large enough that the probes around (-1, -1) stay well inside: the long edge is x + y = 0,
    // and a box of half size 0.25 there reaches no further than -1.5.
    const float tri[3][3] = {{-4, -4, 0}, {4, -4, 0}, {-4, 4, 0}};
    Collision_Brush *triangle = Collision_AllocTriangleBrushes(Mem_GlobalZone, 1);
    Collision_BuildTriangleBrush(triangle, tri[0], tri[1], tri[2]);
    TestBrush box;
    box.Box(-1, -1, -1, 1, 1, 1);
    // Each index holds a single brush, so the step below can ask the same question of the plain
    // sweep, the reference and the index.
    Collision_BrushIndex *boxIndex = Collision_BrushIndex_Build(Mem_GlobalZone, &box.brush, 1);
    Collision_BrushIndex *triangleIndex = Collision_BrushIndex_Build(Mem_GlobalZone, triangle, 1);

    /* One step of a point (half 0) or a box from p by d, checked against the plain sweep and the index. */
    auto step = [&](const std::string &what, double half, int againstTriangle, double entityX, const double p[3],
                    const double d[3]) {
        Mat4 entity, inverse;
        Mat4_SetTranslate(&entity, entityX, 0, 0);
        // The inverse is written down as the negated shift instead of being computed, so it
        // carries no rounding into the exact comparisons below.
        Mat4_SetTranslate(&inverse, -entityX, 0, 0);
        const Collision_Brush *statics = againstTriangle ? triangle : &box.brush;
        TestBrush start, end;
        if (half > 0) {
            start.Box(p[0] - half, p[1] - half, p[2] - half, p[0] + half, p[1] + half, p[2] + half);
            end.Box(p[0] + d[0] - half, p[1] + d[1] - half, p[2] + d[2] - half, p[0] + d[0] + half,
                    p[1] + d[1] + half, p[2] + d[2] + half);
        } else {
            start.Point(p[0], p[1], p[2]);
            end.Point(p[0] + d[0], p[1] + d[1], p[2] + d[2]);
        }
        Collision_Trace got, want, indexed;
        Collision_Trace_begin(&got, &entity, &inverse, &start.brush, &end.brush, 0.03125);
        Ref_Trace_begin(&want, &entity, &inverse, &start.brush, &end.brush, 0.03125);
        Collision_Trace_begin(&indexed, &entity, &inverse, &start.brush, &end.brush, 0.03125);
        Collision_Trace_Brushes(&got, 1, statics, statics);
        Ref_Trace_Brushes(&want, 1, statics, statics);
        Collision_Trace_BrushIndex(&indexed, againstTriangle ? triangleIndex : boxIndex);
        Collision_Trace_end(&got);
        Ref_Trace_end(&want);
        Collision_Trace_end(&indexed);
        // Plain equality without a tolerance: a shortcut that rounds differently from the
        // reference counts as a failure even when the difference is tiny.
        for (const Collision_Trace *other : {&want, &indexed}) {
            EXPECT_EQ(got.fraction, other->fraction) << what;
            EXPECT_EQ(got.nudgedfraction, other->nudgedfraction) << what;
            EXPECT_EQ(got.startsolid, other->startsolid) << what;
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(got.normal[k], other->normal[k]) << what;
        }
        Sweep s = {got.fraction, got.nudgedfraction, {got.normal[0], got.normal[1], got.normal[2]},
                   got.startsolid};
        return s;
    };

    /* 10 units/s in steps of 0.5 s: the second step of 5 ends exactly on the face. */
    struct Case {
        const char *name;
        double half; /* 0: a point, else a box of this half size */
        // The point from z = 11 goes to 6 and then to 1, exactly the top face; the box of half
        // size 0.5 from 11.5 ends at 1.5 with its underside at 1. All these figures are exact in
        // binary, so the sums land on the face with no remainder.
        double from[3], step[3];
        int againstTriangle;
        double entityX;
        double normal[3];
    } cases[] = {
        {"point onto the top face", 0, {0, 0, 11}, {0, 0, -5}, 0, 0, {0, 0, 1}},
        {"point onto a side face", 0, {11, 0.5, 0}, {-5, 0, 0}, 0, 0, {1, 0, 0}},
        {"point up onto a moved box", 0, {10.25, 0, -11}, {0, 0, 5}, 0, 10, {0, 0, -1}},
        {"box onto the top face", 0.5, {0, 0, 11.5}, {0, 0, -5}, 0, 0, {0, 0, 1}},
        {"box onto a side face", 0.25, {-11.25, 0, 0}, {5, 0, 0}, 0, 0, {-1, 0, 0}},
        {"box onto a triangle", 0.25, {-1, -1, 10.25}, {0, 0, -5}, 1, 0, {0, 0, 1}},
        {"box up under a triangle", 0.25, {-1, -1, -10.25}, {0, 0, 5}, 1, 0, {0, 0, -1}},
    };
    for (const Case &c : cases) {
        std::string name = c.name;
        double p[3] = {c.from[0], c.from[1], c.from[2]};
        // Both steps must be free, including the second, which ends in contact: arriving at a face
        // is not yet running into it.
        for (int i = 0; i < 2; i++) {
            Sweep s = step(name + (i ? ", onto the face" : ", before"), c.half, c.againstTriangle, c.entityX, p,
                           c.step);
            EXPECT_EQ(s.fraction, 1.0) << c.name << ", step " << i;
            EXPECT_EQ(s.startsolid, 0) << c.name << ", step " << i;
            for (int k = 0; k < 3; k++)
                p[k] += c.step[k];
        }
        Sweep into = step(name + ", into the face", c.half, c.againstTriangle, c.entityX, p, c.step);
        // Blocked before moving at all. The nudge would pull the fraction below zero, so nudged
        // has to be held at 0, and touching must not be reported as startsolid.
        EXPECT_EQ(into.fraction, 0.0) << c.name;
        EXPECT_EQ(into.nudged, 0.0) << c.name;
        EXPECT_EQ(into.startsolid, 0) << c.name;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(into.normal[k], c.normal[k], 1e-12) << c.name << " normal " << k;
        // A direction within the face: x for a horizontal face, y for one that looks along x. The
        // quarter unit keeps the body over the face for the whole step.
        const double along[3] = {c.normal[2] != 0 ? 0.25 : 0, c.normal[2] != 0 ? 0 : 0.25, 0};
        const double away[3] = {-c.step[0], -c.step[1], -c.step[2]};
        EXPECT_EQ(step(name + ", along the face", c.half, c.againstTriangle, c.entityX, p, along).fraction, 1.0);
        EXPECT_EQ(step(name + ", away from the face", c.half, c.againstTriangle, c.entityX, p, away).fraction, 1.0);
    }

    /* Grazes: touching at the start, and apart at once. */
    struct Graze {
        const char *name;
        double half;
        // The first point sits on the top edge at x = 1 and moves outwards while it falls, so it
        // is beyond the box at once. The box in the next row touches the corner (1, 1, 1) with its
        // own corner and leaves in the same way.
        double at[3], step[3];
        int againstTriangle;
    } grazes[] = {
        {"point down off the top face's edge", 0, {1, 0, 1}, {1, 0, -5}, 0},
        {"box down off the top face's corner", 0.5, {1.5, 1.5, 1.5}, {1, 1, -5}, 0},
        {"point in a triangle's plane, down", 0, {-1, -1, 0}, {0, 0, -5}, 1},
        {"point in a triangle's plane, up", 0, {-1, -1, 0}, {0, 0, 5}, 1},
    };
    for (const Graze &g : grazes) {
        Sweep s = step(g.name, g.half, g.againstTriangle, 0, g.at, g.step);
        EXPECT_EQ(s.fraction, 1.0) << g.name;
        EXPECT_EQ(s.nudged, 1.0) << g.name;
    }
    Collision_BrushIndex_Free(boxIndex);
    Collision_BrushIndex_Free(triangleIndex);
    Collision_FreeTriangleBrushes(triangle, 1);
}

TEST_F(CollisionTest, TooManyPointsWarnsAndTracesNothing)
{
    TestBrush big, box;
    box.Box(-1, -1, -1, 1, 1, 1);
    big.Point(0, 0, 0);
    // Raised by hand, as Point leaves it at 1. The loop below fills the 65 points with z from 0 to
    // 0.64, all inside the box, so a trace that did run would report startsolid.
    big.brush.numpoints = COLLISION_TRACE_MAX + 1;
    for (int i = 0; i <= COLLISION_TRACE_MAX; i++)
        Vec3d_Set(big.points[i], 0, 0, 0.01 * i);
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    // The warning goes to standard output, so the capture has to surround the trace and be closed
    // before the text is searched.
    testing::internal::CaptureStdout();
    Sweep s = SweepOnce(identity, &big.brush, &big.brush, 1, &box.brush);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("^3Collision_Trace_begin: too many points/edges/planes (65/0/0 > 64/64/64)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(s.fraction, 1.0);
    EXPECT_EQ(s.startsolid, 0); /* the point set overlaps the box, yet nothing is tested */
}

TEST_F(CollisionTest, TriangleBlockBoundsAndCopies)
{
    // No triangles means no block, so callers see null instead of an empty allocation.
    EXPECT_EQ(Collision_AllocTriangleBrushes(Mem_GlobalZone, 0), nullptr);

    const float positions[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3};
    const uint32_t elements[] = {0, 1, 2, 0, 2, 3};
    // One byte for each triangle; 0 leaves that triangle unbuilt, which the radius of block[0]
    // shows below.
    const unsigned char mask[] = {0, 1};
    uint64_t before = Mem_ZoneSize(Mem_GlobalZone, 0);
    Collision_Brush *block = Collision_AllocTriangleBrushes(Mem_GlobalZone, 2);
    ASSERT_NE(block, nullptr);
    // The zone must grow by exactly 520 bytes a triangle, 1040 here, so a change in the layout of
    // the block shows up at this line.
    EXPECT_EQ(Mem_ZoneSize(Mem_GlobalZone, 0) - before, 2 * 520u);
    Collision_BuildTriangleBrushes(block, 2, elements, positions, mask);
    EXPECT_EQ(block[0].radius, 0.0); /* masked out: untouched */
    EXPECT_EQ(block[1].numpoints, 3u);
    EXPECT_EQ(block[1].planes[0].normal[0], 1.0); /* (p1 - p0) x (p2 - p1) points along +x */
    // Bounds are widened by 1/1024 on each side. The second triangle reaches from 0 to 3 in z, so
    // its upper bound is 3 + 1/1024.
    EXPECT_NEAR(block[1].mins[1], -1.0 / 1024, 1e-15);
    EXPECT_NEAR(block[1].maxs[2], 3 + 1.0 / 1024, 1e-15);
    EXPECT_EQ(block[1].flat, 1u); /* planes 0 and 1 opposite, distances 0 */
    Collision_FreeTriangleBrushes(block, 2);

    TestBrush box, moved;
    box.Box(-1, -2, -3, 1, 2, 3);
    EXPECT_EQ(box.brush.flat, 1u);
    // The distance from the centre to a corner, the root of 14 for half sizes 1, 2 and 3, plus the
    // same widening.
    EXPECT_NEAR(box.brush.radius, sqrt(1 + 4 + 9.0) + 1.0 / 1024, 1e-12);
    // Built as a box of no size so that it has storage for 8 points, 6 planes and 6 edge
    // directions, as many as the copy below brings.
    moved.Box(0, 0, 0, 0, 0, 0);
    Mat4 m;
    Mat4_SetFromOriginAnglesScale(&m, 10, 0, 0, 0, 90, 0, 1);
    // Yaw 90 takes (x, y) to (-y, x), and then x moves by 10. The y extent from -2 to 2 becomes x
    // from 8 to 12, the x extent becomes y from -1 to 1, and a +x normal turns to +y.
    Collision_Brush_CopyTransformed(&moved.brush, &box.brush, &m);
    EXPECT_NEAR(moved.brush.mins[0], 8 - 1.0 / 1024, 1e-12); /* y extent turned onto x */
    EXPECT_NEAR(moved.brush.maxs[1], 1 + 1.0 / 1024, 1e-12);
    EXPECT_NEAR(moved.brush.planes[0].normal[1], 1, 1e-15);

    Vec3d axis = {0, 0, 1};
    // Both boxes reach from -3 to 3 along z, as the turn leaves z alone. The result is -3 - 3 =
    // -6: a negative separation is the depth of the overlap.
    EXPECT_DOUBLE_EQ(Collision_AxisSeparation(axis, 8, moved.points, 8, box.points), -6.0);
}

TEST_F(CollisionTest, ClipSegmentToBox)
{
    struct {
        double start[3], end[3];
        // 0 means the segment misses the box; the two points are then not looked at, and the zeros
        // in a and b merely fill the row.
        int result;
        double a[3], b[3];
    } cases[] = {
        {{-2, 0, 0}, {2, 0, 0}, 1, {-1, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0.5}, 1, {0, 0, 0}, {0.5, 0.5, 0.5}},
        {{-2, -2, 0}, {2, 2, 0}, 1, {-1, -1, 0}, {1, 1, 0}},
        {{2, 0, 0}, {3, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, -5}, {0, 0, -2}, 0, {0, 0, 0}, {0, 0, 0}},
    };
    const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
    for (auto &c : cases) {
        Vec3d a, b;
        // The segment from x = -2 to 2 comes back cut to -1 and 1, while one wholly inside keeps
        // its own ends.
        ASSERT_EQ(Collision_ClipSegmentToBoxD(a, b, c.start, c.end, mins, maxs), c.result);
        if (!c.result)
            continue;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(a[k], c.a[k], 1e-12);
            EXPECT_NEAR(b[k], c.b[k], 1e-12);
        }
        // The same segments through the single-precision version, with a wider tolerance. The
        // misses have already been skipped, so it must report a hit each time.
        float fa[3], fb[3], fs[3], fe[3], fmin[3] = {-1, -1, -1}, fmax[3] = {1, 1, 1};
        for (int k = 0; k < 3; k++) {
            fs[k] = (float)c.start[k];
            fe[k] = (float)c.end[k];
        }
        EXPECT_EQ(Collision_ClipSegmentToBoxF(fa, fb, fs, fe, fmin, fmax), 1);
        EXPECT_NEAR(fa[0], c.a[0], 1e-6);
    }
}

namespace {

/* Random brushes for comparing the sweep with its plain evaluation. */
struct RandomSource {
    // The whole state of the generator, so a test that starts from the same seed and makes the
    // same draws meets the same cases again. Adding or removing a draw shifts every case after it.
    uint64_t state;
    uint32_t Next()
    {
        // A linear congruential step; the unsigned product wraps at 64 bits by design. The low
        // bits of such a state repeat quickly, so the upper 31 are handed out.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    }
    // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
    int Below(int n) { return (int)(Next() % (uint32_t)n); }
    // Next is below 2 to the power 31, so the result is at least 0 and stays below 1, without
    // rounding.
    double Unit() { return Next() / 2147483648.0; }
    /* Mostly eighths (exact touches and ties), some reals, now and then a value the shortcuts must refuse. */
    double Value(double range)
    {
        // 55 in 100 draws are eighths, 44 are reals and 1 is special. For range 2 the eighths
        // branch draws 0 to 32, subtracts 16 and divides by 8, which gives -2 to 2 with both ends
        // included.
        int kind = Below(100);
        if (kind < 55)
            return (Below(16 * (int)range + 1) - 8 * range) / 8.0;
        if (kind < 99)
            return (Unit() * 2 - 1) * range;
        static const double special[] = {1e20, -1e20, INFINITY, -INFINITY, NAN, -0.0};
        return special[Below(6)];
    }
};

// Sixteen entries are enough for every maker below: a box takes 8 points and 6 planes, and Junk at
// most 10 points and 8 of each kind of normal.
struct RandomBrush {
    Collision_Brush brush;
    Vec3d points[16];
    Collision_Plane planes[16];
    Collision_Plane edgedirs[16];

    // Has to follow each assignment of one RandomBrush to another; the copied pointers would
    // otherwise still lead into the source, and writing to the copy would change both.
    void Attach()
    {
        brush.points = points;
        brush.planes = planes;
        brush.edgedirs = edgedirs;
    }
    // size limits the extents separately from the position; 0 lets them use range as well.
    void Box(RandomSource &r, double range, double size = 0)
    {
        Vec3d mins, maxs;
        for (int k = 0; k < 3; k++) {
            mins[k] = r.Value(range);
            // One side in eight has no extent, which gives flat boxes, edges and, now and then,
            // single points. The absolute value keeps maxs from falling below mins.
            maxs[k] = r.Below(8) ? mins[k] + fabs(r.Value(size ? size : range)) : mins[k];
        }
        brush = Collision_Brush();
        Collision_Brush_BuildBox(&brush, points, planes, edgedirs, mins, maxs);
    }
    void Triangle(RandomSource &r, double range)
    {
        float p[3][3];
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                p[i][k] = (float)r.Value(range);
        if (r.Below(4) == 0) /* flat along an axis */
            p[1][2] = p[2][2] = p[0][2];
        brush = Collision_Brush();
        Attach();
        brush.numpoints = 3;
        // Set by hand because this brush lives in its own arrays instead of a block from
        // Collision_AllocTriangleBrushes. The builder is given 3 points, 5 planes and 5 edge
        // directions to fill.
        brush.numplanes = brush.numedgedirs = 5;
        Collision_BuildTriangleBrush(&brush, p[0], p[1], p[2]);
    }
    void Point(RandomSource &r, double range)
    {
        brush = Collision_Brush();
        Attach();
        brush.numpoints = 1;
        Vec3d_Set(points[0], r.Value(range), r.Value(range), r.Value(range));
        Collision_Brush_CalcBounds(&brush);
    }
    /* Anything: random points, unit axes and other normals mixed. */
    void Junk(RandomSource &r, double range)
    {
        brush = Collision_Brush();
        Attach();
        // From 1 to 10 points and from 0 to 8 normals in either list, so brushes without any
        // planes or edge directions occur too.
        brush.numpoints = 1 + r.Below(10);
        brush.numplanes = r.Below(9);
        brush.numedgedirs = r.Below(9);
        for (uint32_t i = 0; i < brush.numpoints; i++)
            Vec3d_Set(points[i], r.Value(range), r.Value(range), r.Value(range));
        for (int list = 0; list < 2; list++) {
            Collision_Plane *planes_ = list ? edgedirs : planes;
            uint32_t n = list ? brush.numedgedirs : brush.numplanes;
            for (uint32_t i = 0; i < n; i++) {
                double *v = planes_[i].normal;
                // A quarter are unit axes of either sign, a quarter repeat or reverse an earlier
                // normal, and the rest are random and not scaled to unit length. Repeats and
                // opposites are what a sweep that skips known axes has to get right.
                int kind = r.Below(4);
                if (kind == 0) {
                    Vec3d_Set(v, 0, 0, 0);
                    v[r.Below(3)] = r.Below(2) ? 1 : -1;
                } else if (kind == 1 && i > 0) {
                    Vec3d_Scale(v, planes_[r.Below((int)i)].normal, r.Below(2) ? 1 : -1);
                } else {
                    Vec3d_Set(v, r.Value(1), r.Value(1), r.Value(1));
                }
            }
        }
        Collision_Brush_CalcBounds(&brush);
    }
    /* A box whose planes are the axes but whose points are not its corners, or whose edges are not all axes. */
    void OddBox(RandomSource &r, double range)
    {
        Box(r, range);
        int kind = r.Below(4);
        if (kind == 3) { /* the same axes with a zero of the other sign */
            Collision_Plane *list = r.Below(2) ? planes : edgedirs;
            int i = r.Below(6);
            // Planes lie in pairs along x, y and z, so i / 2 is the axis and the next component is
            // one of its zeros. For i = 3 that is axis y, and z becomes -0.0: equal in value,
            // different in its bits.
            list[i].normal[(i / 2 + 1) % 3] = -0.0;
        } else if (kind == 0)
            Vec3d_Set(points[r.Below(8)], r.Value(range), r.Value(range), r.Value(range));
        else if (kind == 1)
            Vec3d_Set(edgedirs[r.Below(6)].normal, r.Value(1), r.Value(1), r.Value(1));
        else /* an axis twice, another missing */
            planes[r.Below(6)] = planes[r.Below(6)];
        // One of the kinds moves a corner, so the bounds left by Box no longer fit the points.
        Collision_Brush_CalcBounds(&brush);
    }
    // The kind numbers are those stored in the tables of the random tests; 4 and above give Junk.
    void Make(RandomSource &r, int kind, double range)
    {
        switch (kind) {
        case 0: Box(r, range); break;
        case 1: Triangle(r, range); break;
        case 2: Point(r, range); break;
        case 3: OddBox(r, range); break;
        default: Junk(r, range); break;
        }
    }
};

// Six kinds, equally likely: identity, pure shift, yaw by whole quarter turns, free rotation, yaw
// with scale 2, and an exact quarter turn. Between them they cover matrices that keep the axes,
// permute them, tilt them and stretch them.
void RandomTransform(RandomSource &r, Mat4 *m)
{
    switch (r.Below(6)) {
    case 0: Mat4_SetIdentity(m); break;
    case 1: Mat4_SetTranslate(m, r.Value(2), r.Value(2), r.Value(2)); break;
    case 2: Mat4_SetFromOriginAnglesScale(m, r.Value(2), r.Value(2), 0, 0, 90 * r.Below(4), 0, 1); break;
    case 3:
        Mat4_SetFromOriginAnglesScale(m, r.Value(2), r.Value(2), r.Value(2), r.Unit() * 360, r.Unit() * 360,
                                      r.Unit() * 360, 1);
        break;
    case 4: Mat4_SetFromOriginAnglesScale(m, r.Value(2), 0, 0, 0, r.Unit() * 360, 0, 2); break;
    default: /* an exact quarter turn: unit axes stay unit axes */
        Mat4_SetTranslate(m, r.Value(2), r.Value(2), r.Value(2));
        // The cells are written directly because a sine and cosine of 90 degrees need not come out
        // as exact 1 and 0. The matrix takes (x, y) to (-y, x).
        MAT4(m, 0, 0) = MAT4(m, 1, 1) = 0;
        MAT4(m, 0, 1) = -1;
        MAT4(m, 1, 0) = 1;
        break;
    }
}

// Stricter than == for zeros, since 0.0 and -0.0 differ, and more lenient for NaN, since two NaNs
// with the same bits match while == would reject them.
bool SameBits(double a, double b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

/* Any brush kind, boxes most often. */
int kinds(RandomSource &r)
{
    // Four in nine are boxes, two are triangles, and points, odd boxes and junk have one each.
    static const int table[] = {0, 0, 0, 0, 1, 1, 2, 3, 4};
    return table[r.Below(9)];
}

} // namespace

/*
 * The sweep skips axes and projections whose outcome is known; every figure
 * must still be the plain evaluation's, to the bit, for boxes, triangles,
 * points and arbitrary brushes under any entity transform, static or moving.
 */
TEST_F(CollisionTest, SweepMatchesThePlainEvaluation)
{
    // The case number in a failure message is enough to find the case again, as long as the draws
    // before it are unchanged.
    RandomSource r = {12345};
    static RandomBrush statics[4], staticEnds[4];
    RandomBrush local, start, end;
    int contacts = 0, solids = 0;

    for (int n = 0; n < 60000; n++) {
        /* Boxes dominate: they take the shortest paths. */
        static const int kinds[] = {0, 0, 0, 0, 1, 1, 2, 3, 4};
        /* A third are what the world traces most: boxes along the axes, sliding into each other. */
        int alongAxes = r.Below(3) == 0;
        int movingKind = alongAxes ? 0 : kinds[r.Below(9)];
        int count = 1 + r.Below(4);
        // Within 2 units the brushes crowd together and often overlap; with 6 they are spread out,
        // so clean approaches and misses occur as well.
        double range = alongAxes || r.Below(2) ? 2 : 6;
        Mat4 entity, inverse, moved;
        if (alongAxes)
            Mat4_SetTranslate(&entity, r.Value(2), r.Value(2), r.Value(2));
        else
            RandomTransform(r, &entity);
        Mat4_InvertSimple(&inverse, &entity);

        for (int i = 0; i < count; i++) {
            if (alongAxes && r.Below(4))
                statics[i].Box(r, range, 1);
            else
                statics[i].Make(r, kinds[r.Below(9)], range);
            // The copy goes first even when Junk replaces the brush, because it fills the whole of
            // the arrays that Junk may use only in part.
            staticEnds[i] = statics[i];
            staticEnds[i].Attach();
            if (r.Below(6)) {
                RandomTransform(r, &moved);
                Collision_Brush_CopyTransformed(&staticEnds[i].brush, &statics[i].brush, &moved);
            } else {
                /* an end brush of its own: as many points and normals, but others */
                staticEnds[i].Junk(r, range);
                // Start and end of a brush are matched entry by entry, so the counts must agree.
                // Entries beyond what Junk wrote still hold the values copied from the start
                // brush.
                staticEnds[i].brush.numpoints = statics[i].brush.numpoints;
                staticEnds[i].brush.numplanes = statics[i].brush.numplanes;
                staticEnds[i].brush.numedgedirs = statics[i].brush.numedgedirs;
                // About half of the edge directions are taken over unchanged, so directions that
                // stay and directions that turn are mixed in one brush.
                for (int j = 0; j < 16; j++)
                    if (r.Below(2))
                        staticEnds[i].edgedirs[j] = statics[i].edgedirs[j];
            }
        }
        /* The moving brush starts near the statics in entity space... */
        if (alongAxes)
            local.Box(r, range, 0.5);
        else
            local.Make(r, movingKind, range);
        start = local;
        start.Attach();
        // local is in entity space, next to the statics; the entity matrix carries it to world
        // space, where the trace expects the moving brush.
        Collision_Brush_CopyTransformed(&start.brush, &local.brush, &entity);
        /* ...and ends moved (mostly towards the first static, in eighths), turned, or as a brush of its own. */
        end = start;
        end.Attach();
        if (r.Below(5) == 0 && movingKind == 0) {
            end.Box(r, range);
        } else if (r.Below(3) == 0 && movingKind == 4) {
            /* as many points and normals, but others */
            end.Junk(r, range);
            end.brush.numpoints = start.brush.numpoints;
            end.brush.numplanes = start.brush.numplanes;
            end.brush.numedgedirs = start.brush.numedgedirs;
            for (int i = 0; i < 16; i++)
                if (r.Below(2))
                    end.edgedirs[i] = start.edgedirs[i];
        } else if (alongAxes || r.Below(3)) {
            Vec3d d;
            for (int k = 0; k < 3; k++) {
                // Between one and two times the way to the first static's centre, so the path goes
                // through it. A distance of 1.5 times 1.3 is 1.95, which the next line rounds down
                // to 1.875, the eighth below, to get exact touches.
                double toward = (statics[0].brush.center[k] - local.brush.center[k]) * (1 + r.Unit());
                d[k] = r.Below(4) ? floor(toward * 8) / 8 : r.Value(range);
                // Written as a negation so that NaN is caught along with large and infinite
                // values; a plain test for 100 or more would let NaN pass.
                if (!(fabs(d[k]) < 100))
                    d[k] = 0;
            }
            Mat4_SetTranslate(&moved, d[0], d[1], d[2]);
            Collision_Brush_CopyTransformed(&end.brush, &start.brush, &moved);
        } else {
            RandomTransform(r, &moved);
            Collision_Brush_CopyTransformed(&end.brush, &start.brush, &moved);
        }
        // A trace takes its brushes as one array of Collision_Brush. These are copies of the
        // headers; the points and planes stay in statics and staticEnds, which must outlive the
        // traces.
        Collision_Brush list[4], endList[4];
        for (int i = 0; i < count; i++) {
            list[i] = statics[i].brush;
            endList[i] = staticEnds[i].brush;
        }
        // In three cases of four the statics stand still, and the same list is passed for both
        // ends; otherwise they move towards endList while the moving brush sweeps.
        int staticList = r.Below(4) != 0;
        double nudge = r.Below(2) ? 0.03125 : 0;

        Collision_Trace got, want;
        Collision_Trace_begin(&got, &entity, &inverse, &start.brush, &end.brush, nudge);
        Ref_Trace_begin(&want, &entity, &inverse, &start.brush, &end.brush, nudge);
        Collision_Trace_Brushes(&got, count, list, staticList ? list : endList);
        Ref_Trace_Brushes(&want, count, list, staticList ? list : endList);
        Collision_Trace_end(&got);
        Ref_Trace_end(&want);

        bool same = SameBits(got.fraction, want.fraction) && SameBits(got.nudgedfraction, want.nudgedfraction) &&
                    got.startsolid == want.startsolid;
        // The bounds, centre and radius of the trace are compared too, not just the contact, so a
        // different setup shows even where it happens not to change the outcome.
        for (int k = 0; k < 3; k++)
            same = same && SameBits(got.normal[k], want.normal[k]) && SameBits(got.mins[k], want.mins[k]) &&
                   SameBits(got.maxs[k], want.maxs[k]) && SameBits(got.center[k], want.center[k]);
        same = same && SameBits(got.radius, want.radius);
        ASSERT_TRUE(same) << "case " << n << ": fraction " << got.fraction << " / " << want.fraction << ", nudged "
                          << got.nudgedfraction << " / " << want.nudgedfraction << ", normal " << got.normal[0]
                          << " " << got.normal[1] << " " << got.normal[2] << " / " << want.normal[0] << " "
                          << want.normal[1] << " " << want.normal[2] << ", startsolid " << got.startsolid << " / "
                          << want.startsolid << ", moving kind " << movingKind;
        // Counted from the reference, so a fault in the code under test cannot make the cases look
        // more varied than they are.
        contacts += want.fraction < 1;
        solids += want.startsolid;
    }
    /* The cases must exercise both outcomes plentifully. */
    EXPECT_GT(contacts, 5000);
    EXPECT_GT(solids, 5000);
}

/* A brush's bounds under a transform, whatever the shortcut taken, are the plain loop's, to the bit. */
TEST_F(CollisionTest, TransformedBoundsMatchThePlainEvaluation)
{
    RandomSource r = {777};
    RandomBrush b;
    for (int n = 0; n < 20000; n++) {
        // Corners at -0.25 shifted by 0.25 sum to 0.0, and -0.0 shifted by -0.0 stays -0.0,
        // whereas 0.0 shifted by -0.0 gives 0.0. A shortcut that picks the corner differently can
        // be right in value and still wrong in sign.
        int kind = r.Below(4);
        if (kind == 0) { /* corners that sum to exact zeros, of either sign, under the translation */
            Vec3d mins = {-0.25, -0.0, -1}, maxs = {0.25, 0.5, 0.0};
            if (r.Below(2))
                Vec3d_Set(mins, r.Value(1), r.Value(1), r.Value(1));
            b.brush = Collision_Brush();
            Collision_Brush_BuildBox(&b.brush, b.points, b.planes, b.edgedirs, mins, maxs);
        } else {
            b.Make(r, kind == 1 ? 0 : kinds(r), 4);
        }
        Mat4 m;
        static const double shifts[] = {0.25, -0.25, 0.0, -0.0, 1, -0.5};
        if (r.Below(2))
            Mat4_SetTranslate(&m, shifts[r.Below(6)], shifts[r.Below(6)], shifts[r.Below(6)]);
        else
            RandomTransform(r, &m);
        Vec3d gotMins, gotMaxs, gotCenter, wantMins, wantMaxs, wantCenter;
        double gotRadius, wantRadius;
        Collision_Brush_TransformedBounds(&b.brush, &m, gotMins, gotMaxs, gotCenter, &gotRadius);
        Ref_Brush_TransformedBounds(&b.brush, &m, wantMins, wantMaxs, wantCenter, &wantRadius);
        // memcmp over a whole Vec3d is the comparison of SameBits for three doubles at once.
        ASSERT_TRUE(!memcmp(gotMins, wantMins, sizeof(Vec3d)) && !memcmp(gotMaxs, wantMaxs, sizeof(Vec3d)) &&
                    !memcmp(gotCenter, wantCenter, sizeof(Vec3d)) && SameBits(gotRadius, wantRadius))
            << "case " << n;
    }
}

/*
 * An axis box moved by two translations, traced from its corners, must give
 * what its copies give: the same boxes and radius for the world's sweep, and
 * the same trace against any brush (or decline, for a turned entity).
 */
TEST_F(CollisionTest, BoxMoveMatchesItsCopies)
{
    RandomSource r = {4242};
    RandomBrush shape, startCopy, endCopy, statics[2];
    int traced = 0, contacts = 0;
    for (int n = 0; n < 20000; n++) {
        shape.Box(r, r.Below(8) ? 0.5 : 3, 0.5);
        Mat4 start, end, entity, inverse;
        RandomTransform(r, &entity);
        Mat4_InvertSimple(&inverse, &entity);
        /* From somewhere near the entity, mostly through its origin (where its brushes are), in eighths. */
        Mat4_SetTranslate(&start, MAT4(&entity, 0, 3) + r.Value(3), MAT4(&entity, 1, 3) + r.Value(3),
                          MAT4(&entity, 2, 3) + r.Value(3));
        Mat4_SetTranslate(&end, 0, 0, 0);
        for (int k = 0; k < 3; k++) {
            // The mirror image of the start through the entity's origin: with the entity at 1 and
            // the start at 3 the end is -1, so the box passes the origin halfway.
            double through = 2 * MAT4(&entity, k, 3) - MAT4(&start, k, 3);
            MAT4(&end, k, 3) = r.Below(4) ? floor(through * 8) / 8 : r.Value(3);
            if (!(fabs(MAT4(&end, k, 3)) < 100))
                MAT4(&end, k, 3) = 0;
        }
        if (r.Below(20) == 0)
            RandomTransform(r, &end); /* not a translation: no box move */
        Collision_BoxMove move;
        int isbox = Collision_BoxMove_Set(&move, &shape.brush, &start, &end);
        // Three cells are enough to tell the translations of RandomTransform from the rest. Scale
        // 2 with yaw 60 also puts 1 in cell (0, 0), but then cell (0, 1) is not 0.
        int translations = MAT4(&end, 0, 0) == 1 && MAT4(&end, 0, 1) == 0 && MAT4(&end, 1, 0) == 0;
        // Checked both ways: a translation must be accepted and anything else refused, so the
        // short path can neither drop out unnoticed nor take a turned box.
        ASSERT_EQ(isbox, translations) << "case " << n;
        if (!isbox)
            continue;
        startCopy.Attach();
        endCopy.Attach();
        Collision_Brush_CopyForTrace(&startCopy.brush, &shape.brush, &start);
        Collision_Brush_CopyForTrace(&endCopy.brush, &shape.brush, &end);
        // Index 0 is the box at the start of the move, index 1 the box at its end.
        ASSERT_TRUE(!memcmp(move.mins[0], startCopy.brush.mins, sizeof(Vec3d)) &&
                    !memcmp(move.maxs[0], startCopy.brush.maxs, sizeof(Vec3d)) &&
                    !memcmp(move.mins[1], endCopy.brush.mins, sizeof(Vec3d)) &&
                    !memcmp(move.maxs[1], endCopy.brush.maxs, sizeof(Vec3d)))
            << "case " << n;
        Vec3d center = {r.Value(3), r.Value(3), r.Value(3)};
        // The result for the start goes into the call for the end, so want covers both copies; the
        // box move has to reach the same bits in a single call.
        double want = Collision_Brush_RadiusSquared(&startCopy.brush, center, 0);
        want = Collision_Brush_RadiusSquared(&endCopy.brush, center, want);
        ASSERT_TRUE(SameBits(Collision_BoxMove_RadiusSquared(&move, center, 0), want)) << "case " << n;

        int count = 1 + r.Below(2);
        Collision_Brush list[2];
        for (int i = 0; i < count; i++) {
            if (r.Below(3))
                statics[i].Box(r, 2, 1);
            else
                statics[i].Make(r, kinds(r), 2);
            list[i] = statics[i].brush;
        }
        Collision_Trace got, ref;
        // An entity this path cannot trace is declined, and the case is skipped. The count of
        // traced cases at the end keeps that from hiding a path that declines too often.
        if (!Collision_Trace_beginBoxMove(&got, &entity, &inverse, &move, 0.03125))
            continue;
        // The reference knows nothing of box moves and gets the two copies, so any difference
        // comes from working with corners instead of full brushes.
        Ref_Trace_begin(&ref, &entity, &inverse, &startCopy.brush, &endCopy.brush, 0.03125);
        Collision_Trace_Brushes(&got, count, list, list);
        Ref_Trace_Brushes(&ref, count, list, list);
        Collision_Trace_end(&got);
        Ref_Trace_end(&ref);
        bool same = SameBits(got.fraction, ref.fraction) && SameBits(got.nudgedfraction, ref.nudgedfraction) &&
                    got.startsolid == ref.startsolid && SameBits(got.radius, ref.radius);
        for (int k = 0; k < 3; k++)
            same = same && SameBits(got.normal[k], ref.normal[k]) && SameBits(got.mins[k], ref.mins[k]) &&
                   SameBits(got.maxs[k], ref.maxs[k]) && SameBits(got.center[k], ref.center[k]);
        ASSERT_TRUE(same) << "case " << n << ": fraction " << got.fraction << " / " << ref.fraction;
        traced++;
        contacts += ref.fraction < 1;
    }
    EXPECT_GT(traced, 5000);
    EXPECT_GT(contacts, 500);
}

/*
 * A box move against one box filed apart from its brush and entity
 * (Collision_StaticBox) must end as the trace of the move's copies does, to
 * the bit: boxes that touch, close, graze, overlap and part, entities moved
 * by any amount, zero of either sign, flat boxes. Boxes or entities the
 * short path cannot take are refused.
 */
TEST_F(CollisionTest, StaticBoxMatchesTheTraceOfTheCopies)
{
    RandomSource r = {5150};
    RandomBrush shape, startCopy, endCopy, target;
    int traced = 0, contacts = 0, solids = 0;
    for (int n = 0; n < 40000; n++) {
        shape.Box(r, r.Below(8) ? 0.5 : 3, 0.5);
        Mat4 start, end, entity, inverse;
        // Five in six entities are pure shifts, as a turned one has to be refused and would leave
        // little to compare.
        if (r.Below(6))
            Mat4_SetTranslate(&entity, r.Value(2), r.Value(2), r.Value(2));
        else
            RandomTransform(r, &entity);
        Mat4_InvertSimple(&inverse, &entity);
        if (r.Below(3))
            target.Box(r, 2, 1);
        else
            target.Make(r, kinds(r), 2);
        /* From near the target, mostly towards and through it, in eighths. */
        Mat4_SetTranslate(&start, 0, 0, 0);
        Mat4_SetTranslate(&end, 0, 0, 0);
        for (int k = 0; k < 3; k++) {
            // The target's centre in world space as long as the entity is only shifted. For the
            // other entities it is a rough aim, which is enough, and values that are not finite or
            // too large fall back to 0.
            double at = MAT4(&entity, k, 3) + target.brush.center[k];
            if (!(fabs(at) < 100))
                at = 0;
            // Mostly within half a unit of the centre, from -4/8 to 4/8, so many moves begin in
            // contact with the target or inside it.
            MAT4(&start, k, 3) = r.Below(4) ? at + (r.Below(9) - 4) / 8.0 : r.Value(3);
            // Two thirds go through the centre: with the centre at 1 and the start at 1.5 the end
            // is 0.5. The others keep this axis still or go anywhere, which yields slides along a
            // face and boxes that part.
            MAT4(&end, k, 3) = r.Below(3) ? floor((2 * at - MAT4(&start, k, 3)) * 8) / 8
                                          : (r.Below(2) ? MAT4(&start, k, 3) : r.Value(3));
        }
        Collision_BoxMove move;
        Collision_StaticBox box;
        ASSERT_TRUE(Collision_BoxMove_Set(&move, &shape.brush, &start, &end));
        int takes = Collision_StaticBox_Set(&box, &inverse, &target.brush);
        // All nine cells are checked here because the result decides what has to be refused. It
        // looks at the inverse, the matrix that Collision_StaticBox_Set is given.
        bool translation = MAT4(&inverse, 0, 0) == 1 && MAT4(&inverse, 1, 1) == 1 && MAT4(&inverse, 2, 2) == 1 &&
                           MAT4(&inverse, 0, 1) == 0 && MAT4(&inverse, 0, 2) == 0 && MAT4(&inverse, 1, 0) == 0 &&
                           MAT4(&inverse, 1, 2) == 0 && MAT4(&inverse, 2, 0) == 0 && MAT4(&inverse, 2, 1) == 0;
        // Checked in one direction only: a turned entity or a brush without 8 points must be
        // refused, but an odd box with 8 points may be refused as well.
        if (!translation || target.brush.numpoints != 8) {
            ASSERT_FALSE(takes) << "case " << n;
        }
        // Random values include infinities and NaN, so a move may have no usable bounds;
        // Collision_BoxMove_Bounded sorts those out before the short path is tried.
        if (!takes || !Collision_BoxMove_Bounded(&move))
            continue;
        startCopy.Attach();
        endCopy.Attach();
        Collision_Brush_CopyForTrace(&startCopy.brush, &shape.brush, &start);
        Collision_Brush_CopyForTrace(&endCopy.brush, &shape.brush, &end);
        double nudge = r.Below(2) ? 0.03125 : 0;
        Collision_Trace ref;
        Ref_Trace_begin(&ref, &entity, &inverse, &startCopy.brush, &endCopy.brush, nudge);
        Ref_Trace_Brushes(&ref, 1, &target.brush, &target.brush);
        Ref_Trace_end(&ref);
        Collision_Contact got;
        Collision_BoxMove_TraceStaticBox(&move, &box, &entity, nudge, &got);
        bool same = SameBits(got.fraction, ref.fraction) && SameBits(got.nudgedfraction, ref.nudgedfraction) &&
                    got.startsolid == ref.startsolid;
        // The normals are compared only after a contact, so for a free path the short form need
        // not match what the reference holds.
        for (int k = 0; k < 3 && ref.fraction < 1; k++)
            same = same && SameBits(got.normal[k], ref.normal[k]);
        ASSERT_TRUE(same) << "case " << n << ": fraction " << got.fraction << " / " << ref.fraction << ", nudged "
                          << got.nudgedfraction << " / " << ref.nudgedfraction << ", startsolid " << got.startsolid
                          << " / " << ref.startsolid;
        traced++;
        contacts += ref.fraction < 1;
        solids += ref.startsolid;
    }
    /* Both outcomes, plentifully. */
    EXPECT_GT(traced, 15000);
    EXPECT_GT(contacts, 3000);
    EXPECT_GT(solids, 1500);
}

/*
 * A brush index must give what the plain scan of its list gives, to the bit:
 * terrain grids and triangle soups, mixed brushes, brushes whose box is not
 * a number, and traces that reach more brushes than the index gathers.
 */
TEST_F(CollisionTest, BrushIndexMatchesThePlainScan)
{
    RandomSource r = {9001};
    std::vector<Collision_Brush> headers;
    // Sized once for the largest mixed batch. The headers point into these elements, so the vector
    // must not grow while a list is in use.
    std::vector<RandomBrush> storage(64);
    int contacts = 0;
    for (int round = 0; round < 20; round++) {
        // The rounds take turns: 0 is a regular terrain, 1 a soup of triangles, 2 and 3 a batch of
        // mixed brushes, which gives five rounds each.
        int kind = round % 4;
        uint32_t count;
        Collision_Brush *block = NULL, *list;
        if (kind < 2) {
            /* a terrain of nx x ny quads, or a soup of random triangles */
            int nx = 1 + r.Below(kind ? 8 : 60), ny = 1 + r.Below(kind ? 8 : 40);
            std::vector<float> positions;
            std::vector<uint32_t> elements;
            for (int y = 0; y <= ny; y++)
                for (int x = 0; x <= nx; x++) {
                    // The soup keeps the grid's numbering but scatters the vertices, so neighbours
                    // in the list can lie far apart and their boxes overlap widely.
                    positions.push_back(kind ? (float)r.Value(6) : (float)x * 0.5f);
                    positions.push_back(kind ? (float)r.Value(6) : (float)y * 0.5f);
                    positions.push_back((float)(r.Below(3) ? r.Value(1) : 0));
                }
            for (int y = 0; y < ny; y++)
                for (int x = 0; x < nx; x++) {
                    // Each cell becomes the triangles a, b, d and a, d, c. With nx = 3 a row holds
                    // 4 vertices, so the cell at (1, 1) has a = 5, b = 6, c = 9 and d = 10.
                    uint32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                    uint32_t quad[6] = {a, b, d, a, d, c};
                    elements.insert(elements.end(), quad, quad + 6);
                }
            count = (uint32_t)elements.size() / 3;
            block = Collision_AllocTriangleBrushes(Mem_GlobalZone, count);
            Collision_BuildTriangleBrushes(block, count, elements.data(), positions.data(), NULL);
            if (r.Below(2)) /* a few whose box is not a number */
                for (int i = 0; i < 3; i++)
                    Vec3d_Set(block[r.Below((int)count)].points[0], NAN, 0, 0);
            for (uint32_t i = 0; i < count; i++)
                if (block[i].points[0][0] != block[i].points[0][0] && r.Below(2))
                    Collision_Brush_CalcBounds(&block[i]); /* bounds of the NaN point, or the stale ones */
            list = block;
        } else {
            count = 1 + r.Below(64);
            headers.resize(count);
            for (uint32_t i = 0; i < count; i++) {
                storage[i].Make(r, kinds(r), 4);
                headers[i] = storage[i].brush;
            }
            list = headers.data();
        }
        Collision_BrushIndex *index = Collision_BrushIndex_Build(Mem_GlobalZone, list, count);
        ASSERT_NE(index, nullptr);
        /* Traces go over the batch: from above some point of it to below another. */
        Vec3d lo = {0, 0, 0}, hi = {0, 0, 0};
        for (uint32_t i = 0; i < count; i++)
            for (int k = 0; k < 3; k++)
                if (list[i].mins[k] == list[i].mins[k] && list[i].maxs[k] == list[i].maxs[k]) {
                    lo[k] = fmin(lo[k], list[i].mins[k]);
                    hi[k] = fmax(hi[k], list[i].maxs[k]);
                }
        for (int n = 0; n < 150; n++) {
            RandomBrush start, end;
            Mat4 entity, inverse, moved;
            if (r.Below(2))
                Mat4_SetTranslate(&entity, r.Value(1), r.Value(1), r.Value(1));
            else
                RandomTransform(r, &entity);
            Mat4_InvertSimple(&inverse, &entity);
            RandomBrush local;
            if (r.Below(2))
                local.Box(r, 0.25, 0.5);
            else
                local.Point(r, 0.25);
            Vec3d from, to;
            for (int k = 0; k < 3; k++) {
                from[k] = lo[k] + (hi[k] - lo[k]) * r.Unit();
                to[k] = r.Below(6) ? from[k] + r.Value(0.5) : lo[k] + (hi[k] - lo[k]) * r.Unit();
            }
            // Height is set apart from x and y: the trace starts above the batch and ends below
            // it, so it passes through the full depth instead of ending among the brushes.
            from[2] = hi[2] + r.Unit();
            to[2] = lo[2] - r.Unit() * (r.Below(2) ? 0.1 : 2);
            if (r.Below(4) == 0) { /* straight down just inside a brush's corner: where node boxes must hold it */
                const Collision_Brush *b = &list[r.Below((int)count)];
                // The bounds lie outside the brush by the epsilon, so adding it leads back to the
                // true corner, and the small extra puts the path just inside. A node box that is
                // slightly too tight would lose the brush here.
                from[0] = to[0] = b->mins[0] + COLLISION_BOUNDS_EPSILON + 0.0004;
                from[1] = to[1] = b->mins[1] + COLLISION_BOUNDS_EPSILON + 0.0002;
            }
            Mat4 place;
            start = local;
            start.Attach();
            Mat4_SetTranslate(&place, from[0], from[1], from[2]);
            // The placement is applied first and the entity second, so from and to are positions
            // in the batch's own space, whatever the entity's turn or scale.
            Mat4_Concat(&moved, &entity, &place);
            Collision_Brush_CopyTransformed(&start.brush, &local.brush, &moved);
            end = local;
            end.Attach();
            Mat4_SetTranslate(&place, to[0], to[1], to[2]);
            Mat4_Concat(&moved, &entity, &place);
            Collision_Brush_CopyTransformed(&end.brush, &local.brush, &moved);
            double nudge = r.Below(2) ? 0.03125 : 0;
            Collision_Trace got, want;
            Collision_Trace_begin(&got, &entity, &inverse, &start.brush, &end.brush, nudge);
            Ref_Trace_begin(&want, &entity, &inverse, &start.brush, &end.brush, nudge);
            // The index may visit the brushes in another order and skip many, while the reference
            // goes through the whole list; the nearest contact and its normal must still agree.
            Collision_Trace_BrushIndex(&got, index);
            Ref_Trace_Brushes(&want, count, list, list);
            Collision_Trace_end(&got);
            Ref_Trace_end(&want);
            bool same = SameBits(got.fraction, want.fraction) && SameBits(got.nudgedfraction, want.nudgedfraction) &&
                        got.startsolid == want.startsolid;
            for (int k = 0; k < 3; k++)
                same = same && SameBits(got.normal[k], want.normal[k]);
            ASSERT_TRUE(same) << "round " << round << " trace " << n << ": fraction " << got.fraction << " / "
                              << want.fraction;
            contacts += want.fraction < 1;
        }
        Collision_BrushIndex_Free(index);
        Collision_FreeTriangleBrushes(block, count);
    }
    EXPECT_GT(contacts, 800);
    // An empty list yields null instead of an index, as a triangle block for no triangles does.
    EXPECT_EQ(Collision_BrushIndex_Build(Mem_GlobalZone, NULL, 0), nullptr);

    /* A terrain of 16800 triangles swept along its columns: candidates spread over all its rows. */
    const int nx = 120, ny = 70;
    std::vector<float> positions;
    std::vector<uint32_t> elements;
    for (int y = 0; y <= ny; y++)
        for (int x = 0; x <= nx; x++) {
            positions.push_back((float)x * 0.5f);
            positions.push_back((float)y * 0.5f);
            // Heights repeat in steps of a quarter from 0 to 1: the vertex (1, 0) gives 7 % 5 = 2
            // and so 0.5, (1, 1) gives 10 % 5 = 0. Fixed heights need no random draws.
            positions.push_back((float)(0.25 * ((x * 7 + y * 3) % 5)));
        }
    for (int y = 0; y < ny; y++)
        for (int x = 0; x < nx; x++) {
            uint32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
            uint32_t quad[6] = {a, b, d, a, d, c};
            elements.insert(elements.end(), quad, quad + 6);
        }
    uint32_t count = (uint32_t)elements.size() / 3;
    Collision_Brush *block = Collision_AllocTriangleBrushes(Mem_GlobalZone, count);
    Collision_BuildTriangleBrushes(block, count, elements.data(), positions.data(), NULL);
    Collision_BrushIndex *index = Collision_BrushIndex_Build(Mem_GlobalZone, block, count);
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    for (int n = 0; n < 12; n++) {
        RandomBrush start, end;
        // x is the middle of a column of cells. The sweep starts between 0.625 and 1.5 high and
        // sinks by 1.25 on its way from y = -1 to 36, past the last row at 35, so it meets the
        // surface sooner or later depending on z.
        double x = 0.25 + 0.5 * r.Below(nx), z = 1.5 - 0.125 * r.Below(8);
        if (n % 2) {
            // Makes a valid brush that the calls below replace with the real corners. It still
            // draws from the generator, so removing it would change the sweeps that follow.
            start.Box(r, 0, 0.25);
            end.Box(r, 0, 0.25);
            Vec3d mins = {x - 0.1, -1, z}, maxs = {x + 0.1, -0.8, z + 0.2};
            Collision_Brush_BuildBox(&start.brush, start.points, start.planes, start.edgedirs, mins, maxs);
            mins[1] = maxs[1] = 36;
            mins[2] -= 1.25;
            maxs[2] -= 1.25;
            Collision_Brush_BuildBox(&end.brush, end.points, end.planes, end.edgedirs, mins, maxs);
        } else {
            start.Point(r, 0);
            end.Point(r, 0);
            Vec3d_Set(start.points[0], x, -1, z);
            Vec3d_Set(end.points[0], x, 36, z - 1.25);
            // The coordinates were replaced after Point had worked out the bounds, so they are
            // worked out again before the trace reads them.
            Collision_Brush_CalcBounds(&start.brush);
            Collision_Brush_CalcBounds(&end.brush);
        }
        Collision_Trace got, want;
        Collision_Trace_begin(&got, &identity, &identity, &start.brush, &end.brush, 0.03125);
        Ref_Trace_begin(&want, &identity, &identity, &start.brush, &end.brush, 0.03125);
        Collision_Trace_BrushIndex(&got, index);
        Ref_Trace_Brushes(&want, count, block, block);
        ASSERT_TRUE(SameBits(got.fraction, want.fraction) && SameBits(got.nudgedfraction, want.nudgedfraction) &&
                    !memcmp(got.normal, want.normal, sizeof(Vec3d)))
            << "long sweep " << n;
    }
    Collision_BrushIndex_Free(index);
    Collision_FreeTriangleBrushes(block, count);
}
