#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "cvar.h"
#include "g_main.h"
#include "test_support.h"
#include "test_world.h"
#include "test_world_reference.h"

namespace {

const Vec3d kUnitMins = {-0.5, -0.5, -0.5}, kUnitMaxs = {0.5, 0.5, 0.5};

} // namespace

class WorldTest : public ::testing::Test {
protected:
    G_EntityClass *box = nullptr, *apc = nullptr, *light = nullptr;
    void SetUp() override
    {
        Test_WorldUp();
        box = Test_DefineClass("box", "model");
        apc = Test_DefineClass("apc", "vehicle_apc");
        light = Test_DefineClass("lamp", "light");
        // Set before a test spawns anything, because Mover copies this vector into the entity.
        Vec3d_Set(G_World.gravity, 0, 0, -9.82);
    }
    void TearDown() override { Test_WorldDown(); }

    /* A static slab: a box entity of the given extents. */
    G_Entity *Slab(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        Vec3d mins = {x0, y0, z0}, maxs = {x1, y1, z1};
        // Spawned at the origin, so the extents given are also world coordinates.
        return Test_SpawnBox(box, 0, 0, 0, mins, maxs);
    }

    // A cube centred on its origin with sides of 2 * half: half 0.5 at x = 0 has its front face at
    // 0.5, which is where the trace numbers below start from.
    G_Entity *Mover(double x, double y, double z, double half)
    {
        Vec3d mins = {-half, -half, -half}, maxs = {half, half, half};
        G_Entity *e = Test_SpawnBox(apc, x, y, z, mins, maxs);
        // ApplyGravity works from the vector in the motion, not from G_World.gravity, so a test
        // can change or clear it for one entity.
        Vec3d_Copy(e->motion.gravity, G_World.gravity);
        return e;
    }

    // The position is the last column of the transform: rows 0, 1 and 2 hold x, y and z.
    static double Z(const G_Entity *e) { return MAT4(&e->motion.transform, 2, 3); }
    static double X(const G_Entity *e) { return MAT4(&e->motion.transform, 0, 3); }
    static double Y(const G_Entity *e) { return MAT4(&e->motion.transform, 1, 3); }
};

TEST_F(WorldTest, SphereQueriesMeetWithinTheSumOfTheRadii)
{
    Vec3d mins = {-4, -4, -4}, maxs = {4, 4, 4};
    G_Entity *e = Test_SpawnBox(box, 0, 0, 0, mins, maxs); /* a sphere of radius sqrt(48) */
    ASSERT_NEAR(e->radius, sqrt(48.0), 1e-12);
    uint32_t list[4];
    struct {
        double distance, radius;
        uint32_t found;
    } cases[] = {
        {6.5, 3, 1},
        {4.4, 0.5, 1},
        {6.0, 0.5, 0}, /* the spheres meet, the boxes do not */
    };
    for (auto &c : cases) {
        Vec3d center = {c.distance, 0, 0};
        EXPECT_EQ(G_World_FindEntitiesInSphere(list, 4, center, c.radius, 0), c.found) << c.distance;
    }

    /* Radii 3 and 4: spheres whose centres are nearer than 7 overlap and find each other; touching ones do not. */
    Test_WorldReset();
    G_Entity *lamp = G_Entity_New(NULL, light, NULL);
    Mat4_SetScale(&lamp->motion.transform, 4);
    G_Entity_Spawn(lamp);
    EXPECT_EQ(lamp->radius, 4.0);
    EXPECT_EQ(lamp->maxs[2], 4.0);
    struct {
        double distance;
        uint32_t found;
    } apart[] = {{6, 1}, {6.99, 1}, {7, 0}, {7.5, 0}};
    for (auto &c : apart) {
        Vec3d center = {c.distance, 0, 0};
        EXPECT_EQ(G_World_FindEntitiesInSphere(list, 4, center, 3, 0), c.found) << c.distance;
        EXPECT_EQ(G_World_FindEntitiesInView(G_ENTITYFLAG_LIGHT, center, 3, 4, list, NULL, NULL), c.found)
            << c.distance;
    }
    Vec3d center = {6, 0, 0};
    EXPECT_EQ(G_World_FindEntitiesInSphere(list, 4, center, 3, G_ENTITYFLAG_NETWORKED_RECORD), 0u);
    Vec3d boxMins = {3, -1, -1}, boxMaxs = {5, 1, 1};
    EXPECT_EQ(G_World_FindEntitiesInBox(list, 4, boxMins, boxMaxs, 0), 1u);

    /*
     * A line trace culls with the same test: the line crosses a corner of a
     * cube whose centre lies further from the swept sphere's than the root
     * of the radii's squares, and hits it.
     */
    Test_WorldReset();
    G_Entity *slab = Slab(0.95, -0.05, -0.05, 4.76, 3.76, 3.76);
    Vec3d start = {0, 0, 0}, end = {1, 0, 0};
    G_TraceResult trace;
    G_World_TraceLine(&trace, start, end, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, slab);
}

TEST_F(WorldTest, ViewQueryListsAndMarks)
{
    uint32_t list[G_MAX_ENTITIES];
    unsigned char seen[G_MAX_ENTITIES];
    G_Entity *near_ = Slab(1, 1, 1, 2, 2, 2);
    G_Entity *far_ = Slab(100, 0, 0, 101, 1, 1);
    G_Entity *hidden = G_Entity_New(NULL, box, NULL); /* never linked */
    Vec3d origin = {0, 0, 0};
    // Neither 0 nor 1, so the checks below prove that the query wrote the marks of entities it did
    // not list too.
    memset(seen, 7, sizeof(seen));
    uint32_t count = G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, 10, G_MAX_ENTITIES, list, NULL, seen);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0], G_Entity_GetIndex(near_));
    EXPECT_EQ(seen[G_Entity_GetIndex(near_)], 1);
    EXPECT_EQ(seen[G_Entity_GetIndex(far_)], 0);
    EXPECT_EQ(seen[G_Entity_GetIndex(hidden)], 0);
    // Both slabs are in range, but the list has room for one, and the returned count stops at that
    // capacity.
    EXPECT_EQ(G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, 1000, 1, list, NULL, seen), 1u);
    G_World_UnlinkEntity(near_);
    G_World_UnlinkEntity(near_); /* twice is harmless */
    // The view query reports linked entities only, so the slab just unlinked is gone.
    // FindEntitiesInSphere differs: it still counts unlinked ones.
    EXPECT_EQ(G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, 1000, 4, list, NULL, NULL), 1u);
    EXPECT_EQ(list[0], G_Entity_GetIndex(far_));
}

TEST_F(WorldTest, TracesSkipMoverFamilyAndListTouches)
{
    G_Entity *mover = Mover(0, 0, 0, 0.5);
    G_Entity *wall = Slab(5, -5, -5, 6, 5, 5);
    Vec3d start = {0, 0, 0}, end = {10, 0, 0};
    G_TraceResult trace;
    G_World_TraceLine(&trace, start, end, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, wall);
    EXPECT_NEAR(trace.rawfraction, 0.5, 1e-12);
    // The wall is hit after 5 of 10 units, a raw fraction of 0.5. The usable fraction is pulled
    // back by the nudge: 0.03125 / 10 = 0.003125, giving 0.496875.
    EXPECT_NEAR(trace.fraction, 0.5 - 0.03125 / 10, 1e-12);
    EXPECT_EQ(trace.hitnormal[0], -1.0);

    /* Mover, its child and its parent are never hit. */
    Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
    G_Entity *child = G_Entity_New(mover, box, NULL);
    G_Entity_SetCollisionBox(child, mins, maxs);
    // Puts the child's box at x 2 to 4, across the line and in front of the wall, so it would be
    // hit first if the family were not skipped.
    Mat4_SetTranslate(&child->motion.transform, 3, 0, 0);
    G_Entity_Spawn(child);
    G_World_TraceLine(&trace, start, end, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, wall);
    G_World_TraceLine(&trace, start, end, child, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, wall);
    // With the wall as the moving entity, the child is fair game. The line starts inside the
    // mover's box, which is not reported as a hit.
    G_World_TraceLine(&trace, start, end, wall, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, child);

    /* Candidates that do not block are touched up to the blocking hit, with their fractions. */
    G_Entity *before = Slab(2, -1, -1, 2.5, 1, 1);
    G_Entity *beyond = Slab(8, -1, -1, 8.5, 1, 1);
    Mat4 from, to;
    Mat4_SetTranslate(&from, 0, 0, 0);
    Mat4_SetTranslate(&to, 10, 0, 0);
    before->flags = beyond->flags = 0x2; /* candidates for mask 3, blockers only for 1 */
    wall->flags = 0x1;
    // Taken out because it would stop the shape before the wall.
    G_Entity_Remove(child);
    G_World_TraceShape(&trace, &mover->shape, &from, &to, mover, 0x3, 0x1);
    EXPECT_EQ(trace.hitentity, wall);
    // The front face starts at 0.5, so it meets the wall after 4.5 of 10 units. It meets the first
    // slab after 1.5, hence the touch at 0.15 less the nudge; the slab at 8 lies past the hit and
    // is not listed.
    EXPECT_NEAR(trace.rawfraction, 0.45, 1e-12);
    ASSERT_EQ(trace.touchcount, 1u);
    EXPECT_EQ(trace.touchentities[0], before);
    EXPECT_NEAR(trace.touchfractions[0], 0.15 - 0.003125, 1e-12);
    // The transform belongs to the pulled-back fraction, not the raw one: x is 4.46875, not 4.5.
    EXPECT_NEAR(MAT4(&trace.fractiontransform, 0, 3), 10 * trace.fraction, 1e-12);
    /* A touch found before a nearer blocker in index order: dropped by the shape trace, kept by the line trace. */
    wall->flags = 0x2;
    before->flags = 0x1;
    // The case depends on this order: the wall at 5 must be examined as a touch before the blocker
    // at 2 shortens the trace.
    ASSERT_LT(G_Entity_GetIndex(wall), G_Entity_GetIndex(before));
    G_World_TraceShape(&trace, &mover->shape, &from, &to, mover, 0x3, 0x1);
    EXPECT_EQ(trace.hitentity, before);
    EXPECT_EQ(trace.touchcount, 0u);
    G_World_TraceLine(&trace, start, end, mover, 0x3, 0x1);
    EXPECT_EQ(trace.hitentity, before);
    ASSERT_EQ(trace.touchcount, 1u);
    EXPECT_EQ(trace.touchentities[0], wall);

    /* Nothing in the way: fraction 1, no entity, zero normal. */
    Vec3d up = {0, 0, 50};
    G_World_TraceLine(&trace, start, up, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.fraction, 1.0);
    EXPECT_EQ(trace.hitentity, nullptr);
    EXPECT_EQ(trace.hitnormal[2], 0.0);
}

TEST_F(WorldTest, MotionSpinsAboutTheEntitysOwnOrigin)
{
    /* Away from the world origin, turning and moving: the axes turn, the origin only moves. */
    G_EntityMotion m = G_IdentityMotion;
    Mat4_SetTranslate(&m.transform, 10, 0, 0);
    Vec3d_Set(m.spinaxis, 0, 0, 1);
    Vec3d_Set(m.velocity, 0, 0, 3);
    m.spinrate = 90;
    G_Motion_Advance(&m, 1);
    EXPECT_EQ(MAT4(&m.transform, 0, 3), 10);
    EXPECT_EQ(MAT4(&m.transform, 1, 3), 0);
    EXPECT_EQ(MAT4(&m.transform, 2, 3), 3);
    EXPECT_NEAR(MAT4(&m.transform, 1, 0), 1, 1e-12); /* forward now points along +Y */
    EXPECT_NEAR(MAT4(&m.transform, 0, 1), -1, 1e-12);
    G_Motion_Advance(&m, 3); /* a whole turn brings the axes back */
    EXPECT_NEAR(MAT4(&m.transform, 0, 0), 1, 1e-12);
    EXPECT_EQ(MAT4(&m.transform, 0, 3), 10);
    Vec3d_Set(m.velocity, 0, 0, 0);
    m.spinrate = 0;
    Mat4_SetIdentity(&m.transform);

    Vec3d_Set(m.gravity, 0, 0, -2);
    Vec3d_Set(m.velocity, 1, 0, 0);
    m.spinrate = 0;
    G_Motion_ApplyGravity(&m, 0.5);
    EXPECT_EQ(m.velocity[2], -1.0);
    G_Motion_Advance(&m, 2);
    EXPECT_NEAR(MAT4(&m.transform, 0, 3), 2, 1e-12);
    EXPECT_NEAR(MAT4(&m.transform, 2, 3), -2, 1e-12);
}

TEST_F(WorldTest, TraceMoveStopsAtTheObstacle)
{
    G_Entity *mover = Mover(0, 0, 0, 0.5);
    Slab(5, -5, -5, 6, 5, 5);
    // A copy: the traces advance m while the entity itself stays at the origin.
    G_EntityMotion m = mover->motion;
    Vec3d_Set(m.velocity, 10, 0, 0);
    G_TraceResult trace;
    G_World_TraceMove(&trace, &mover->shape, &m, 1, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_NEAR(trace.rawfraction, 0.45, 1e-9);
    EXPECT_NEAR(MAT4(&m.transform, 0, 3), 4.5 - 0.03125, 1e-9); /* backed off by the nudge */

    /* Already within the nudge of the wall: blocked at 0, the motion stays. */
    G_World_TraceMove(&trace, &mover->shape, &m, 1, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.fraction, 0.0);
    EXPECT_NEAR(MAT4(&m.transform, 0, 3), 4.5 - 0.03125, 1e-9);

    // Moving away from the wall must not be blocked, even though the box is still within the nudge
    // of it. A tenth of a second at 10 units per second takes x from 4.46875 to 3.46875.
    Vec3d_Set(m.velocity, -10, 0, 0);
    G_World_TraceMove(&trace, &mover->shape, &m, 0.1, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.fraction, 1.0);
    EXPECT_NEAR(MAT4(&m.transform, 0, 3), 3.5 - 0.03125, 1e-9);
}

TEST_F(WorldTest, SlideAgainstOneTwoAndThreePlanes)
{
    // The velocity into a plane is removed and returned times bounce: -1 becomes 0 with bounce 0
    // and +1 with bounce 1. Two planes leave only the direction that lies in both, here y, and
    // three leave none.
    struct {
        const char *name;
        double bounce;
        double velocity[3];
        int walls; /* 1: wall at x < -0.5; 2: and floor below; 3: and wall at y < -0.5 */
        double endVelocity[3];
        double moved[3];
    } cases[] = {
        {"one plane, bounce 0", 0, {-1, 1, 0}, 1, {0, 1, 0}, {0, 1, 0}},
        {"one plane, bounce 1", 1, {-1, 1, 0}, 1, {1, 1, 0}, {1, 1, 0}},
        {"two planes: the crease", 0, {-1, 1, -1}, 2, {0, 1, 0}, {0, 1, 0}},
        {"three planes: stuck", 0, {-1, -1, -1}, 3, {0, 0, 0}, {0, 0, 0}},
    };
    for (auto &c : cases) {
        // Clears the walls and mover of the previous case, which would otherwise add planes to
        // this one.
        Test_WorldReset();
        /* The mover sits 0.01 from each wall, well inside the nudge distance. */
        Slab(-10, -10, -10, -0.51, 10, 10);
        if (c.walls >= 2)
            Slab(-10, -10, -10, 10, 10, -0.51);
        if (c.walls >= 3)
            Slab(-10, -10, -10, 10, -0.51, 10);
        G_Entity *e = Mover(0, 0, 0, 0.5);
        Vec3d_Set(e->motion.gravity, 0, 0, 0);
        Vec3d_Set(e->motion.velocity, c.velocity[0], c.velocity[1], c.velocity[2]);
        G_Entity_SlideMove(e, 1, 0, G_TRACEMASK_ALL, 0, c.bounce, 0);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(e->motion.velocity[k], c.endVelocity[k], 1e-9) << c.name << " velocity " << k;
        // The 0.05 allowed here and in the upper x limit is more than one nudge of 0.03125, so a
        // pull-back still passes. The velocity gets no such slack.
        EXPECT_NEAR(Y(e), c.moved[1], 0.05) << c.name;
        EXPECT_GT(X(e), -0.02) << c.name;
        EXPECT_LT(X(e), c.moved[0] + 0.05) << c.name;
    }
}

TEST_F(WorldTest, WallHitKeepsTheAlongComponent)
{
    Slab(2, -10, -10, 3, 10, 10);
    G_Entity *e = Mover(0, 0, 0, 0.5);
    Vec3d_Set(e->motion.gravity, 0, 0, 0);
    Vec3d_Set(e->motion.velocity, 3, 1, 0);
    G_Entity_SlideMove(e, 1, 0, G_TRACEMASK_ALL, 0, 0, 0);
    EXPECT_NEAR(e->motion.velocity[0], 0, 1e-12);
    EXPECT_NEAR(e->motion.velocity[1], 1, 1e-12);
    // The nudge is measured along the wall normal, not along the slanted path. Backing off 0.03125
    // along the path of (3, 1) would leave x only about 0.0296 short of contact.
    EXPECT_NEAR(X(e), 1.5 - 0.03125, 1e-9);
    /* 0.5 s to reach the wall (less the nudge), then the rest along it at 1 unit per second. */
    EXPECT_NEAR(Y(e), 1.0, 0.02);
}

TEST_F(WorldTest, StepsClimbLowLedgesOnly)
{
    // The step height passed below is 0.5, so 0.3 can be climbed and 0.6 cannot.
    struct {
        double ledge;
        int climbs;
    } cases[] = {{0.3, 1}, {0.6, 0}};
    for (auto &c : cases) {
        Test_WorldReset();
        // Set again after the reset, because Mover copies it into the new entity.
        Vec3d_Set(G_World.gravity, 0, 0, -9.82);
        G_Entity *floor = Slab(-10, -10, -1, 10, 10, 0);
        Slab(1, -10, 0, 10, 10, c.ledge);
        /* A box 1 wide and tall, standing 0.01 above the floor, walking into the ledge. */
        G_Entity *e = Mover(0, 0, 0.51, 0.5);
        // Half a second at 2 is one unit of travel. The front face starts at 0.5 and the ledge at
        // 1, so half of the move is left when they meet.
        Vec3d_Set(e->motion.velocity, 2, 0, 0);
        G_Entity_SlideMove(e, 0.5, G_TRACEMASK_STEP, G_TRACEMASK_ALL, 0.5, 0, 0);
        if (c.climbs) {
            // On top, the centre is half a box above the ledge, 0.8 here; the 0.04 leaves room for
            // a nudge of 0.03125.
            EXPECT_NEAR(Z(e), 0.5 + c.ledge, 0.04) << c.ledge;
            // A box stopped by the ledge cannot get past x = 0.5, so more than that means it went
            // up and on.
            EXPECT_GT(X(e), 0.5) << c.ledge;
            EXPECT_NE(e->groundentity, nullptr);
            EXPECT_NE(e->groundentity, floor);
            EXPECT_NEAR(e->groundnormal[2], 1, 1e-12);
        } else {
            // A failed climb must leave no trace: the height is the starting one, and x is where
            // the plain hit stops it, 0.46875.
            EXPECT_NEAR(Z(e), 0.51, 1e-9) << c.ledge;
            EXPECT_NEAR(X(e), 0.5 - 0.03125, 1e-6) << c.ledge;
        }
    }
}

TEST_F(WorldTest, FreeFallOverSixtySteps)
{
    G_Entity *e = Mover(0, 0, 100, 0.5);
    const double dt = 1.0 / 60;
    for (int step = 1; step <= 60; step++) {
        G_World_Frame(dt);
        G_Entity_SlideMove(e, dt, 0, G_TRACEMASK_ALL, 0, 0, 1);
        double t = step * dt;
        /* Half-step gravity integrates constant acceleration exactly. */
        ASSERT_NEAR(Z(e), 100 - 0.5 * 9.82 * t * t, 1e-9) << step;
        ASSERT_NEAR(e->motion.velocity[2], -9.82 * t, 1e-9) << step;
    }
    EXPECT_NEAR(Z(e), 100 - 4.91, 1e-9);
    // The clock and frame count come from G_World_Frame alone; SlideMove takes its own dt. The
    // later drop onto the floor therefore runs without frames.
    EXPECT_EQ(G_World.framecount, 60);
    EXPECT_NEAR(G_World.time, 1.0, 1e-12);
    EXPECT_EQ(e->groundentity, nullptr);

    /* Dropped onto a floor it comes to rest on it. */
    G_Entity *floor = Slab(-10, -10, 80, 10, 10, 90);
    for (int step = 0; step < 240; step++)
        G_Entity_SlideMove(e, dt, 0, G_TRACEMASK_ALL, 0, 0, 1);
    // The floor's top is at 90 and the box reaches 0.5 below its centre; 0.04 allows for the nudge
    // gap.
    EXPECT_NEAR(Z(e), 90.5, 0.04);
    EXPECT_EQ(e->groundentity, floor);
    // The probe distance of 0.1 must exceed the nudge gap, or a resting box would not find its
    // floor.
    G_Entity_ProbeGround(e, 0.1, G_TRACEMASK_ALL);
    EXPECT_EQ(e->groundentity, floor);
    EXPECT_NEAR(e->groundnormal[2], 1, 1e-12);
    // Five units up, the floor is out of reach, and the probe has to clear the ground entity left
    // from before.
    Mat4_AdjustOrigin(&e->motion.transform, 0, 0, 5);
    G_Entity_ProbeGround(e, 0.1, G_TRACEMASK_ALL);
    EXPECT_EQ(e->groundentity, nullptr);
}

TEST_F(WorldTest, RadiusDamageFallsOffAndRespectsWalls)
{
    G_EntityClass *blast = Test_DefineClass("blast", "vehicle_apc");
    blast->damageradius = 10;
    blast->shakeradius = 0;
    blast->force = 1;
    // One damage value per armor type. Type 3 takes half, so the plated target shows that the
    // value is picked by the target's class.
    for (int i = 0; i < G_ENTITYCLASS_ARMORTYPES; i++)
        blast->damage[i] = 100;
    blast->damage[3] = 50;
    G_EntityClass *armored = Test_DefineClass("armored", "vehicle_apc");
    armored->armortype = 3;

    G_Entity *source = Mover(0, 0, 0, 0.25);
    G_Entity *sourceChild = G_Entity_New(source, apc, NULL);
    Vec3d small = {-0.5, -0.5, -0.5}, big = {0.5, 0.5, 0.5};
    G_Entity_SetCollisionBox(sourceChild, small, big);
    G_Entity_Spawn(sourceChild);
    G_Entity *open = Test_SpawnBox(apc, 5, 0, 0, small, big);
    G_Entity *plated = Test_SpawnBox(armored, 0, 5, 0, small, big);
    G_Entity *hidden = Test_SpawnBox(apc, -5, 0, 0, small, big);
    Slab(-3, -5, -5, -2, 5, 5); /* hides the last one completely */
    source->health = sourceChild->health = open->health = plated->health = hidden->health = 100;

    Vec3d center = {0, 0, 0};
    // A fixed seed makes rand() give the same sequence in each run.
    srand(1);
    G_Entity_RadiusDamage(center, source, blast, source, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    // The entity that sets off the blast and its child are spared, though the centre lies inside
    // both.
    EXPECT_EQ(source->health, 100.0f);
    EXPECT_EQ(sourceChild->health, 100.0f);
    // The distance runs to the nearest face of the box, 4.5 and not 5. The strength is 1.001 -
    // 0.45 = 0.551, so 55.1 is lost here and 27.55 by the plated target.
    EXPECT_NEAR(open->health, 100 - 100 * (1.001 - 4.5 / 10), 1e-4);
    EXPECT_NEAR(plated->health, 100 - 50 * (1.001 - 4.5 / 10), 1e-4);
    EXPECT_EQ(hidden->health, 100.0f);

    /* A target whose box holds the centre gets full strength before sampling. */
    double out[4];
    G_Entity_RadiusFalloff(sourceChild, out, center, 0.1, 0, 0, 0, NULL, G_TRACEMASK_ALL);
    // Exactly 1, not the 1.001 the falloff formula would give at distance 0.
    EXPECT_EQ(out[3], 1.0);

    /* Partly hidden: the share of visible samples scales the strength. */
    G_Entity *half = Test_SpawnBox(apc, 0, -5, 0, small, big);
    Slab(-1, -4, 0, 1, -3, 5); /* covers the upper half of the view */
    double visible = G_Entity_SampleVisibility(half, center, G_TRACEMASK_ALL, 10, source);
    EXPECT_GT(visible, 0.0);
    EXPECT_LT(visible, 1.0);
    // Ten samples are taken, so the visible share must be a multiple of a tenth.
    EXPECT_NEAR(visible * 10, round(visible * 10), 1e-12);
}

TEST_F(WorldTest, ManyEntitiesManyFrames)
{
    srand(7);
    /* An arena: floor and four walls. */
    Slab(-40, -40, -2, 40, 40, 0);
    Slab(-42, -42, -2, -40, 42, 30);
    Slab(40, -42, -2, 42, 42, 30);
    Slab(-42, -42, -2, 42, -40, 30);
    Slab(-42, 40, -2, 42, 42, 30);
    const double dt = 1.0 / 60;
    G_Entity *movers[300];
    int count = 0;
    for (int i = 0; i < 300; i++) {
        // Positions run from -30 to 29.9 and heights from 1 to 20.9. The largest half size is
        // 0.74, so even the lowest box starts 0.26 above the floor.
        movers[count] = Mover((rand() % 600) / 10.0 - 30, (rand() % 600) / 10.0 - 30, 1 + (rand() % 200) / 10.0,
                              0.25 + (rand() % 50) / 100.0);
        Vec3d_Set(movers[count]->motion.velocity, (rand() % 21) - 10, (rand() % 21) - 10, 0);
        count++;
    }
    G_Entity *lamp = G_Entity_New(NULL, light, NULL);
    G_Entity_Spawn(lamp);
    for (int frame = 0; frame < 600; frame++) {
        G_World_Frame(dt);
        for (int i = 0; i < count; i++)
            G_Entity_SlideMove(movers[i], dt, G_TRACEMASK_STEP, G_TRACEMASK_ALL, 0.3, 0, 1);
        // Twelve times in the 600 frames, five movers are swapped for new ones, so pool slots are
        // given back and taken while the others keep moving.
        if (frame % 50 == 49) {
            /* Churn the pool: replace a few movers. */
            for (int k = 0; k < 5; k++) {
                int i = rand() % count;
                G_Entity_Remove(movers[i]);
                // Overwrites the pointer just removed, so the array holds live entities only.
                movers[i] = Mover((rand() % 600) / 10.0 - 30, (rand() % 600) / 10.0 - 30, 20, 0.4);
                ASSERT_NE(movers[i], nullptr);
            }
        }
    }
    uint32_t linked = 0;
    // The links form a ring with the node's own link as its head, so the walk ends when it comes
    // back there.
    for (G_WorldLink *l = G_World.nodes[0].entities.next; l != &G_World.nodes[0].entities; l = l->next)
        linked++;
    // A removed mover that stayed linked, or a new one left out, would change this count.
    EXPECT_EQ(linked, (uint32_t)count + 6); /* the movers, the arena and the light */
    for (int i = 0; i < count; i++) {
        ASSERT_FALSE(isnan(Z(movers[i])));
        // The smallest half size is 0.25, so a box resting on the floor has its centre above that;
        // 0.2 or less means it sank in.
        EXPECT_GT(Z(movers[i]), 0.2) << i; /* nobody fell through the floor */
        EXPECT_LT(fabs(X(movers[i])), 40.0) << i;
        EXPECT_LT(fabs(Y(movers[i])), 40.0) << i;
    }
}

TEST_F(WorldTest, FrameAdvancesClockAndReadsGravity)
{
    G_World_Frame(0.25);
    EXPECT_EQ(G_World.framecount, 1);
    EXPECT_EQ(G_World.time, 0.25);
    // The time before the latest frame, so it trails the clock by one frame and becomes 0.25 after
    // the second.
    EXPECT_EQ(G_World.previoustime, 0.0);
    EXPECT_EQ(G_World.frametime, 0.25);
    EXPECT_EQ(G_World.gravity[2], -9.82); /* the default while the cvar is not registered */
    Cvar_Register("sv_gravityvector", "0 0 -9.82", "Direction and speed of gravity", CVAR_ENGINE | CVAR_KEEPDEFAULT);
    Cvar_Set("sv_gravityvector", "1 2 -3");
    // The new vector is read when the next frame begins its work, so the checks come after this
    // call and not straight after Cvar_Set.
    G_World_Frame(0.25);
    EXPECT_EQ(G_World.gravity[0], 1.0);
    EXPECT_EQ(G_World.gravity[1], 2.0);
    EXPECT_EQ(G_World.gravity[2], -3.0);
    EXPECT_EQ(G_World.previoustime, 0.25);
}

/* The queries must find exactly what a scan of the pool finds, however entities move, come and go. */
TEST_F(WorldTest, QueriesMatchAScanOfThePool)
{
    srand(11);
    auto random = [](double lo, double hi) { return lo + (hi - lo) * rand() / (double)RAND_MAX; };
    std::vector<G_Entity *> live;
    auto spawn = [&]() {
        double size = rand() % 10 == 0 ? random(5, 40) : random(0.1, 3); /* some span many columns */
        Vec3d mins = {-size, -size * 0.5, -1}, maxs = {size * 0.5, size, 1};
        double far_ = rand() % 50 == 0 ? 5e9 : 1; /* a few beyond the grid */
        G_Entity *e = Test_SpawnBox(rand() % 2 ? box : apc, random(-60, 60) * far_, random(-60, 60), random(-5, 5),
                                    mins, maxs);
        if (rand() % 20 == 0)
            G_World_UnlinkEntity(e); /* unlinked entities still count */
        live.push_back(e);
    };
    for (int i = 0; i < 400; i++)
        spawn();
    G_Entity_New(NULL, box, NULL); /* created, never spawned: a point at the origin */
    for (int round = 0; round < 60; round++) {
        for (int k = 0; k < 40; k++) {
            G_Entity *e = live[rand() % live.size()];
            Mat4_AdjustOrigin(&e->motion.transform, random(-6, 6), random(-6, 6), random(-1, 1));
            G_World_LinkEntity(e);
        }
        for (int k = 0; k < 5; k++) {
            size_t i = rand() % live.size();
            G_Entity_Remove(live[i]);
            live.erase(live.begin() + i);
            spawn();
        }
        for (int q = 0; q < 20; q++) {
            double r = rand() % 8 == 0 ? random(100, 400) : random(0.5, 12); /* wide ones scan the pool */
            Vec3d center = {random(-70, 70), random(-70, 70), random(-5, 5)};
            uint32_t mask = rand() % 3 == 0 ? 0x4000000u : 0;
            uint32_t list[G_MAX_ENTITIES];
            uint32_t count = G_World_FindEntitiesInSphere(list, G_MAX_ENTITIES, center, r, mask);
            std::vector<uint32_t> expected;
            for (uint32_t i = 0; i < G_World.numentities; i++) {
                const G_Entity *e = &G_World.entities[i];
                if (!e->eclass || (mask && !(e->flags & mask)))
                    continue;
                if ((r + e->radius) * (r + e->radius) <= Vec3d_DistanceSquared(center, e->center))
                    continue;
                bool overlap = true;
                for (int a = 0; a < 3; a++)
                    overlap = overlap && center[a] - r <= e->maxs[a] && center[a] + r >= e->mins[a];
                if (overlap)
                    expected.push_back(i);
            }
            ASSERT_EQ(std::vector<uint32_t>(list, list + count), expected) << "round " << round << " query " << q;
        }
    }
}

namespace {

bool SameBytes(const void *a, const void *b, size_t size)
{
    // Stricter than ==: 0.0 and -0.0 differ, while a NaN equals another with the same bits.
    return memcmp(a, b, size) == 0;
}

/* Everything a caller can read from a trace result. */
void ExpectSameResult(const G_TraceResult &got, const G_TraceResult &want, bool fractions, const char *what, int n)
{
    // A failed ASSERT leaves only this helper, not the test that called it. The touch counts must
    // agree before the loop below indexes both lists.
    ASSERT_TRUE(SameBytes(&got.fraction, &want.fraction, sizeof(double)) &&
                SameBytes(&got.rawfraction, &want.rawfraction, sizeof(double)) && got.hitentity == want.hitentity &&
                SameBytes(got.hitnormal, want.hitnormal, sizeof(Vec3d)) &&
                SameBytes(&got.fractiontransform, &want.fractiontransform, sizeof(Mat4)) &&
                SameBytes(&got.start, &want.start, sizeof(Mat4)) && SameBytes(&got.end, &want.end, sizeof(Mat4)) &&
                got.startsolid == want.startsolid && got.touchcount == want.touchcount)
        << what << " " << n << ": fraction " << got.fraction << " / " << want.fraction;
    for (uint32_t i = 0; i < got.touchcount; i++) {
        ASSERT_EQ(got.touchentities[i], want.touchentities[i]) << what << " " << n << " touch " << i;
        // Touch fractions are compared only when the caller asks, which it does for shape traces
        // and not for line traces.
        if (fractions) {
            ASSERT_TRUE(SameBytes(&got.touchfractions[i], &want.touchfractions[i], sizeof(double)))
                << what << " " << n << " touch " << i;
        }
    }
}

} // namespace

/*
 * Traces and sliding moves in a crowded arena must give, to the bit, what the
 * plain evaluation (every slot scanned, every axis swept) gives: boxes that
 * fall, slide, climb, spin and push, points, turned obstacles and a ramp,
 * masks that make some candidates touch instead of block.
 */
TEST_F(WorldTest, MovesMatchThePlainEvaluation)
{
    srand(21);
    auto random = [](double lo, double hi) { return lo + (hi - lo) * rand() / (double)RAND_MAX; };
    Slab(-12, -12, -2, 12, 12, 0);
    Slab(-14, -12, -2, -12, 12, 6);
    Slab(12, -12, -2, 14, 12, 6);
    Slab(-12, -14, -2, 12, -12, 6);
    Slab(-12, 12, -2, 12, 14, 6);
    Slab(-3, -3, 0, 3, 3, 0.2); /* a ledge low enough to climb */
    Vec3d mins = {-2, -0.5, -0.5}, maxs = {2, 0.5, 0.5};
    G_EntityMotion turned = G_IdentityMotion;
    Mat4_SetFromOriginAnglesScale(&turned.transform, 6, 6, 0.3, 0, 30, 0, 1);
    G_Entity *e = G_Entity_New(NULL, box, &turned);
    G_Entity_SetCollisionBox(e, mins, maxs);
    G_Entity_Spawn(e);
    Mat4_SetFromOriginAnglesScale(&turned.transform, -6, 6, 0.5, -20, 0, 0, 1); /* a ramp */
    e = G_Entity_New(NULL, box, &turned);
    G_Entity_SetCollisionBox(e, mins, maxs);
    G_Entity_Spawn(e);

    std::vector<G_Entity *> movers;
    for (int i = 0; i < 240; i++) {
        // A grid of 16 by 15 at a spacing of 1.4. The boxes are 0.5 wide, so neighbours start 0.9
        // apart and none overlap.
        G_Entity *m = Mover(-10.5 + (i % 16) * 1.4, -10.5 + (i / 16) * 1.4, random(0.3, 3), 0.25);
        Vec3d_Set(m->motion.velocity, random(-5, 5), random(-5, 5), 0);
        if (i % 7 == 0) { /* spinning */
            m->motion.spinrate = random(-90, 90);
            Vec3d_Set(m->motion.spinaxis, 0, 0, 1);
        }
        if (i % 11 == 0) {
            Vec3d origin = {0, 0, 0};
            G_Entity_SetCollisionPoint(m, origin);
        }
        if (i % 5 == 0)
            m->flags = (m->flags & ~G_ENTITYFLAG_TRACEGROUPS) | 0x2;
        // Linked again because the shape and flags may have changed since the spawn.
        G_World_LinkEntity(m);
        movers.push_back(m);
    }
    /* A family: a child never blocks its parent, nor the parent its child. */
    G_Entity *child = G_Entity_New(movers[3], apc, &movers[3]->motion);
    Vec3d childMins = {-0.2, -0.2, -0.2}, childMaxs = {0.2, 0.2, 0.2};
    G_Entity_SetCollisionBox(child, childMins, childMaxs);
    G_Entity_Spawn(child);
    Vec3d_Copy(child->motion.gravity, G_World.gravity);
    movers.push_back(child);

    const double dt = 1.0 / 60;
    // Static, so the two results and their touch lists take no stack space.
    static G_TraceResult got, want;
    int hits = 0, touches = 0;
    for (int frame = 0; frame < 90; frame++) {
        G_World_Frame(dt);
        for (G_Entity *m : movers) {
            // The reference move runs first on the real entity, so all it changes has to be saved
            // and put back before the second move.
            G_EntityMotion before = m->motion;
            G_Entity *groundBefore = m->groundentity;
            Vec3d normalBefore;
            Vec3d_Copy(normalBefore, m->groundnormal);
            Ref_Entity_SlideMoveUnlinked(m, dt, G_TRACEMASK_STEP, G_TRACEMASK_ALL, 0.3, frame % 3 == 0 ? 0.5 : 0,
                                         1);
            G_EntityMotion wantMotion = m->motion;
            // The motions are compared byte by byte, including the inverse. The reference leaves
            // the entity unlinked, so its inverse has to be worked out here or the comparison
            // would fail.
            Mat4_InvertSimple(&wantMotion.inversetransform, &wantMotion.transform); /* what linking does */
            G_Entity *wantGround = m->groundentity;
            Vec3d wantNormal;
            Vec3d_Copy(wantNormal, m->groundnormal);
            // Rewinds motion, ground entity and ground normal, so that both moves start from the
            // same state.
            m->motion = before;
            m->groundentity = groundBefore;
            Vec3d_Copy(m->groundnormal, normalBefore);

            // Takes the same arguments as the reference, with a bounce of 0.5 in one frame of
            // three. This result is the one that stays, and the following movers meet it.
            G_Entity_SlideMove(m, dt, G_TRACEMASK_STEP, G_TRACEMASK_ALL, 0.3, frame % 3 == 0 ? 0.5 : 0, 1);
            ASSERT_TRUE(SameBytes(&m->motion, &wantMotion, sizeof(G_EntityMotion)))
                << "frame " << frame << " entity " << G_Entity_GetIndex(m);
            ASSERT_EQ(m->groundentity, wantGround);
            ASSERT_TRUE(SameBytes(m->groundnormal, wantNormal, sizeof(Vec3d)));
            Vec3d center, boundsMins, boundsMaxs;
            double radius;
            // The stored bounds must equal ones worked out afresh from the shape, which shows that
            // the move left the entity linked at its final place.
            Ref_World_ShapeBounds(m, center, &radius, boundsMins, boundsMaxs);
            ASSERT_TRUE(SameBytes(m->center, center, sizeof(Vec3d)) && SameBytes(&m->radius, &radius, sizeof(double)) &&
                        SameBytes(m->mins, boundsMins, sizeof(Vec3d)) && SameBytes(m->maxs, boundsMaxs, sizeof(Vec3d)));
        }
        /* Shape and line traces of every kind, with masks under which some candidates only touch. */
        for (int n = 0; n < 40; n++) {
            G_Entity *m = movers[rand() % movers.size()];
            // Odd n uses candidates 0x3, and n % 4 == 1 narrows the blockers to 0x1. So 10 of the
            // 40 rounds have candidates that can only be touched, for example n = 1, 5 and 9.
            uint32_t candidates = n % 2 ? 0x3u : G_TRACEMASK_ALL, blockers = n % 4 == 1 ? 0x1u : candidates;
            Mat4 to = m->motion.transform;
            Mat4_AdjustOrigin(&to, random(-3, 3), random(-3, 3), random(-1.5, 0.5));
            // One trace in five also turns the shape on the way, so its start and end orientations
            // differ.
            if (n % 5 == 0)
                Mat4_ConcatRotate(&to, random(0, 90), 0, 0, 1);
            G_World_TraceShape(&got, &m->shape, &m->motion.transform, &to, m, candidates, blockers);
            Ref_World_TraceShape(&want, &m->shape, &m->motion.transform, &to, m, candidates, blockers);
            ExpectSameResult(got, want, true, "shape", n);
            hits += want.hitentity != NULL;
            touches += want.touchcount;
            // The walls' inner faces are at 12, so a range of 13 lets some lines start or end
            // inside a wall.
            Vec3d from = {random(-13, 13), random(-13, 13), random(0, 4)};
            Vec3d end = {random(-13, 13), random(-13, 13), random(-1, 4)};
            G_World_TraceLine(&got, from, end, m, candidates, blockers);
            Ref_World_TraceLine(&want, from, end, m, candidates, blockers);
            ExpectSameResult(got, want, false, "line", n);
            touches += want.touchcount;
        }
    }
    // Guards against an empty success: if the scene hardly produced hits or touches, matching
    // results would prove little. At least 1001 of the 3600 shape traces must hit.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(touches, 200);
}

/*
 * 10 units/s in steps of 0.5 s brings a mover to rest exactly on a slab's
 * top; the next move must stop it there rather than pass it through. The
 * plain evaluation agrees at every step.
 */
TEST_F(WorldTest, RestingExactlyOnAFaceBlocksTheNextMove)
{
    G_Entity *slab = Slab(-5, -5, -1, 5, 5, 1);
    struct {
        const char *name;
        int point;
        double x, z; /* start; the mover's lowest point is 10 above the slab */
    } cases[] = {{"box", 0, -2, 11.5}, {"point", 1, 2, 11}};
    for (const auto &c : cases) {
        G_Entity *mover = Mover(c.x, 0, c.z, 0.5);
        if (c.point) {
            Vec3d origin = {0, 0, 0};
            G_Entity_SetCollisionPoint(mover, origin);
            G_World_LinkEntity(mover);
        }
        G_EntityMotion m = mover->motion, ref = mover->motion;
        Vec3d_Set(m.velocity, 0, 0, -10);
        Vec3d_Set(ref.velocity, 0, 0, -10);
        static G_TraceResult got, want;
        for (int i = 0; i < 3; i++) {
            G_World_TraceMove(&got, &mover->shape, &m, 0.5, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
            Ref_World_TraceMove(&want, &mover->shape, &ref, 0.5, mover, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
            ExpectSameResult(got, want, true, c.name, i);
            EXPECT_TRUE(SameBytes(&m.transform, &ref.transform, sizeof(Mat4))) << c.name << ", move " << i;
            if (i < 2) {
                EXPECT_EQ(got.fraction, 1.0) << c.name << ", move " << i;
                EXPECT_EQ(MAT4(&m.transform, 2, 3), c.z - 5 * (i + 1)) << c.name << ", move " << i;
            }
        }
        /* Resting on the top (z = 1): blocked at once, along the slab's normal, and still there. */
        EXPECT_EQ(got.fraction, 0.0) << c.name;
        EXPECT_EQ(got.hitentity, slab) << c.name;
        EXPECT_EQ(got.hitnormal[2], 1.0) << c.name;
        EXPECT_EQ(got.startsolid, 0) << c.name;
        EXPECT_EQ(MAT4(&m.transform, 2, 3), c.z - 10) << c.name;
    }
}

/*
 * Linking files an entity's bounds, its shape for the traces and its place
 * in the grid. Whatever changed since the last link (its shape, set before
 * or after the move; its bounds written over; its transform; its flags) must
 * come out as a first link gives it, and traces must agree with the plain
 * evaluation before and after.
 */
TEST_F(WorldTest, RelinkingFilesWhatChangedSinceTheLastLink)
{
    Slab(-20, -20, -2, 20, 20, 0);
    static G_TraceResult got, want;
    enum { kNothing, kBiggerBox, kPoint, kBoundsWritten, kMoved, kMovedAndBox, kLight };
    struct {
        const char *name;
        int change;
        bool relink; /* else traced with the change not yet linked */
    } cases[] = {
        {"nothing", kNothing, true},          {"bigger box", kBiggerBox, true},
        {"bigger box, not linked", kBiggerBox, false}, {"point", kPoint, true},
        {"bounds written over", kBoundsWritten, true}, {"moved", kMoved, true},
        {"moved, then a box", kMovedAndBox, true},     {"light", kLight, true},
    };
    for (const auto &c : cases) {
        G_Entity *e = Mover(3, 1, 0.5, 0.5);
        G_World_LinkEntity(e); /* linked as before: nothing changes */
        switch (c.change) {
        case kBiggerBox: {
            Vec3d mins = {-1.5, -0.5, -0.5}, maxs = {1.5, 0.5, 0.5};
            G_Entity_SetCollisionBox(e, mins, maxs);
            break;
        }
        case kPoint: {
            Vec3d origin = {0, 0, 0};
            G_Entity_SetCollisionPoint(e, origin);
            break;
        }
        case kBoundsWritten:
            Vec3d_Set(e->mins, 50, 50, 50);
            Vec3d_Set(e->maxs, 51, 51, 51);
            e->radius = 0;
            break;
        case kMoved:
            Mat4_AdjustOrigin(&e->motion.transform, 0.75, 0, 0);
            break;
        case kMovedAndBox: {
            Vec3d mins = {-0.5, -1.5, -0.5}, maxs = {0.5, 1.5, 0.5};
            Mat4_AdjustOrigin(&e->motion.transform, 0, -0.75, 0);
            G_World_LinkEntity(e);
            G_Entity_SetCollisionBox(e, mins, maxs);
            break;
        }
        case kLight:
            e->flags |= G_ENTITYFLAG_LIGHT;
            break;
        }
        if (c.relink)
            G_World_LinkEntity(e);
        if (c.change == kLight) {
            EXPECT_EQ(e->radius, 1.0) << c.name;
            EXPECT_EQ(e->mins[0], 2.0) << c.name;
            EXPECT_EQ(e->maxs[2], 1.5) << c.name;
        } else if (c.relink) {
            Vec3d center, mins, maxs;
            double radius;
            Ref_World_ShapeBounds(e, center, &radius, mins, maxs);
            EXPECT_TRUE(SameBytes(e->center, center, sizeof(Vec3d)) && SameBytes(&e->radius, &radius, sizeof(double)) &&
                        SameBytes(e->mins, mins, sizeof(Vec3d)) && SameBytes(e->maxs, maxs, sizeof(Vec3d)))
                << c.name;
        }
        /* Boxes swept at it from four sides and from above, and lines through it. */
        Vec3d boxMins = {-0.2, -0.2, -0.2}, boxMaxs = {0.2, 0.2, 0.2};
        Collision_Brush shape;
        Vec3d points[8];
        Collision_Plane planes[6], edgedirs[6];
        Collision_Brush_BuildBox(&shape, points, planes, edgedirs, boxMins, boxMaxs);
        /* Through the entity's origin, a little off its axes. */
        const double x = X(e), y = Y(e), z = Z(e);
        const double from[][3] = {{x - 3, y + 0.1, z}, {x + 3, y - 0.1, z}, {x + 0.1, y - 3, z}, {x - 0.1, y + 3, z},
                                  {x + 0.1, y + 0.1, z + 2.5}};
        const double to[][3] = {{x + 3, y + 0.1, z}, {x - 3, y - 0.1, z}, {x + 0.1, y + 3, z}, {x - 0.1, y - 3, z},
                                {x + 0.1, y + 0.1, z - 0.3}};
        for (int n = 0; n < 5; n++) {
            Mat4 start, end;
            Mat4_SetTranslate(&start, from[n][0], from[n][1], from[n][2]);
            Mat4_SetTranslate(&end, to[n][0], to[n][1], to[n][2]);
            G_World_TraceShape(&got, &shape, &start, &end, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
            Ref_World_TraceShape(&want, &shape, &start, &end, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
            ExpectSameResult(got, want, true, c.name, n);
            EXPECT_EQ(want.hitentity, e) << c.name << " " << n;
            G_World_TraceLine(&got, from[n], to[n], NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
            Ref_World_TraceLine(&want, from[n], to[n], NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
            ExpectSameResult(got, want, false, c.name, n);
        }
        G_Entity_Remove(e);
    }
}

/*
 * A resting entity asks the grid the same thing every step, and the world
 * may answer from what it kept: whatever changes around it (an entity
 * spawned, moved within its column and into it from the next, moved away,
 * grown large from afar, shrunk back, removed; the floor moved) must show
 * in its next trace as in the plain evaluation.
 */
TEST_F(WorldTest, RepeatedTracesSeeWhatChangedAround)
{
    G_Entity *floor = Slab(-20, -20, -2, 20, 20, 0);
    G_Entity *rest = Mover(0.5, 0.5, 0.25 + 0.01, 0.25);
    G_Entity *other = NULL;
    static G_TraceResult got, want;
    Mat4 below = rest->motion.transform;
    Mat4_AdjustOrigin(&below, 0, 0, -0.05);
    const Vec3d small[2] = {{-0.25, -0.25, -0.25}, {0.25, 0.25, 0.25}};
    const Vec3d wide[2] = {{-30, -0.25, -0.25}, {30, 0.25, 0.25}};
    enum { kNothing, kSpawn, kSpawnThird, kMove, kMoveAcross, kGrow, kShrink, kRemove, kRaiseFloor, kRemoveFloor };
    struct {
        const char *name;
        int step;
        double x; /* where other goes, across for kMoveAcross */
    } steps[] = {
        {"as before", kNothing, 0},
        {"spawned apart in its column", kSpawn, 1.6},
        {"as before", kNothing, 0},
        {"moved within the column, into it", kMove, 0.9},
        {"moved to the next column", kMove, 2.5},
        {"as before", kNothing, 0},
        {"moved into its column, into it", kMove, 0.9},
        {"moved away", kMove, 6.5},
        {"grown large from afar", kGrow, 0},
        {"large, moved away", kMoveAcross, 5},
        {"another spawned apart in its column", kSpawnThird, 1.6},
        {"as before", kNothing, 0},
        {"large, moved back into it", kMoveAcross, 0.5},
        {"shrunk back", kShrink, 0},
        {"removed", kRemove, 0},
        {"floor raised", kRaiseFloor, 0},
        {"as before", kNothing, 0},
        {"floor removed", kRemoveFloor, 0},
    };
    int hits = 0, solids = 0;
    for (const auto &s : steps) {
        switch (s.step) {
        case kSpawn:
            other = Test_SpawnBox(apc, s.x, 0.5, 0.25, small[0], small[1]);
            break;
        case kMove:
            MAT4(&other->motion.transform, 0, 3) = s.x;
            G_World_LinkEntity(other);
            break;
        case kSpawnThird:
            Test_SpawnBox(apc, s.x, 1.5, 0.25, small[0], small[1]);
            break;
        case kMoveAcross:
            MAT4(&other->motion.transform, 1, 3) = s.x;
            G_World_LinkEntity(other);
            break;
        case kGrow:
        case kShrink:
            G_Entity_SetCollisionBox(other, s.step == kGrow ? wide[0] : small[0], s.step == kGrow ? wide[1] : small[1]);
            G_World_LinkEntity(other);
            break;
        case kRemove:
            G_Entity_Remove(other);
            break;
        case kRaiseFloor:
            Mat4_AdjustOrigin(&floor->motion.transform, 0, 0, 0.03);
            G_World_LinkEntity(floor);
            break;
        case kRemoveFloor:
            G_Entity_Remove(floor);
            break;
        }
        for (int again = 0; again < 2; again++) {
            G_World_TraceShape(&got, &rest->shape, &rest->motion.transform, &below, rest, G_TRACEMASK_ALL,
                               G_TRACEMASK_ALL);
            Ref_World_TraceShape(&want, &rest->shape, &rest->motion.transform, &below, rest, G_TRACEMASK_ALL,
                                 G_TRACEMASK_ALL);
            ExpectSameResult(got, want, true, s.name, again);
            hits += want.hitentity != NULL;
            solids += want.startsolid;
        }
    }
    EXPECT_GT(hits, 10);
    EXPECT_GT(solids, 4);
}

/*
 * Movers that stand still ask the grid the same thing round after round
 * while the crowd around them changes one entity at a time (moved within
 * its column or across, resized, grown large and shrunk back, made a point,
 * relinked unchanged, unlinked, removed with its slot taken again), the
 * movers themselves move, and halfway the world is reset and built anew
 * with the movers in the same slots: every trace, asked twice, must give
 * what the plain evaluation gives.
 */
TEST_F(WorldTest, RepeatedQueriesMatchThePlainEvaluationThroughChanges)
{
    srand(31);
    auto random = [](double lo, double hi) { return lo + (hi - lo) * rand() / (double)RAND_MAX; };
    const int kObservers = 10, kCrowd = 70;
    std::vector<G_Entity *> observers, crowd;
    G_Entity *floor = nullptr;
    auto spawnCrowd = [&](double x, double y) {
        double h = random(0.1, 0.6);
        Vec3d mins = {-h, -h * 0.7, -h}, maxs = {h * 0.8, h, h};
        G_Entity *c = Test_SpawnBox(rand() % 2 ? box : apc, x, y, random(0.2, 1.5), mins, maxs);
        if (c && rand() % 4 == 0)
            c->flags = (c->flags & ~G_ENTITYFLAG_TRACEGROUPS) | 0x2; /* blocks only traces of that group */
        return c;
    };
    auto build = [&]() {
        observers.clear();
        crowd.clear();
        /* The movers first, so a rebuilt world gives them the same slots. */
        for (int i = 0; i < kObservers; i++)
            observers.push_back(Mover(-5 + (i % 5) * 2.3, -2 + (i / 5) * 3.1, 0.26, 0.25));
        floor = Slab(-8, -8, -2, 8, 8, 0);
        for (int i = 0; i < kCrowd; i++)
            crowd.push_back(spawnCrowd(random(-7, 7), random(-7, 7)));
    };
    const double moves[][3] = {{0, 0, -0.05}, {1.2, 0.1, -0.02}, {-0.6, -1.5, 0}, {0.05, 1.8, 0.3}};
    build();
    const Vec3d wideMins = {-20, -0.3, -0.3}, wideMaxs = {20, 0.3, 0.3}; /* more columns than the grid files */
    enum { kMoveNear, kMoveFar, kResize, kGrow, kPoint, kRelink, kUnlink, kReplace, kMoveObserver, kOps };
    const char *names[kOps] = {"moved near", "moved far", "resized", "grown large", "made a point",
                               "relinked unchanged", "unlinked", "removed and replaced", "mover moved"};
    static G_TraceResult got, want;
    int hits = 0, touches = 0, resets = 0;
    for (int round = 0; round < 240; round++) {
        int op = rand() % kOps;
        if (round == 120) {
            Test_WorldReset();
            resets++;
            box = &G_EntityClasses.classes[G_EntityClasses.count - 3];
            apc = &G_EntityClasses.classes[G_EntityClasses.count - 2];
            build();
            /* The rebuilt world puts something in every mover's way: what a mover kept before is wrong now. */
            for (size_t i = 0; i < observers.size(); i++) {
                const double *m = moves[i % 4];
                const Vec3d h = {0.2, 0.2, 0.2}, nh = {-0.2, -0.2, -0.2};
                crowd.push_back(Test_SpawnBox(apc, X(observers[i]) + m[0] * 0.7, Y(observers[i]) + m[1] * 0.7,
                                              Z(observers[i]) + m[2] * 0.7 + 0.05, nh, h));
            }
            op = kRelink;
        }
        size_t pick = rand() % crowd.size();
        G_Entity *e = crowd[pick];
        switch (op) {
        case kMoveNear:
        case kMoveFar: {
            double d = op == kMoveNear ? 0.3 : 3;
            Mat4_AdjustOrigin(&e->motion.transform, random(-d, d), random(-d, d), random(-0.2, 0.2));
            G_World_LinkEntity(e);
            break;
        }
        case kResize: {
            double h = random(0.05, 1.2);
            Vec3d mins = {-h, -h, -h * 0.5}, maxs = {h, h * 0.6, h};
            G_Entity_SetCollisionBox(e, mins, maxs);
            G_World_LinkEntity(e);
            break;
        }
        case kGrow:
            G_Entity_SetCollisionBox(e, wideMins, wideMaxs);
            G_World_LinkEntity(e);
            break;
        case kPoint: {
            Vec3d origin = {0, 0, 0};
            G_Entity_SetCollisionPoint(e, origin);
            G_World_LinkEntity(e);
            break;
        }
        case kRelink:
            G_World_LinkEntity(e);
            break;
        case kUnlink:
            G_World_UnlinkEntity(e);
            break;
        case kReplace: {
            double x = MAT4(&e->motion.transform, 0, 3), y = MAT4(&e->motion.transform, 1, 3);
            G_Entity_Remove(e);
            crowd[pick] = spawnCrowd(x + random(-0.5, 0.5), y + random(-0.5, 0.5));
            ASSERT_NE(crowd[pick], nullptr);
            break;
        }
        case kMoveObserver: {
            G_Entity *o = observers[rand() % observers.size()];
            Mat4_AdjustOrigin(&o->motion.transform, random(-1, 1), random(-1, 1), 0);
            G_World_LinkEntity(o);
            break;
        }
        }
        /* Each mover asks one thing only, so that what it asked last round is what it asks now. */
        for (size_t i = 0; i < observers.size(); i++) {
            G_Entity *o = observers[i];
            {
                const double *m = moves[i % 4];
                Mat4 to = o->motion.transform;
                Mat4_AdjustOrigin(&to, m[0], m[1], m[2]);
                /* Some traces only touch what the others block. */
                uint32_t blockers = rand() % 3 ? G_TRACEMASK_ALL : 0x1u;
                for (int again = 0; again < 2; again++) {
                    G_World_TraceShape(&got, &o->shape, &o->motion.transform, &to, o, G_TRACEMASK_ALL, blockers);
                    Ref_World_TraceShape(&want, &o->shape, &o->motion.transform, &to, o, G_TRACEMASK_ALL, blockers);
                    ExpectSameResult(got, want, true, names[op], round);
                    hits += want.hitentity != NULL && want.hitentity != floor;
                    touches += want.touchcount;
                }
            }
        }
    }
    EXPECT_EQ(resets, 1);
    EXPECT_GT(hits, 500);   /* crowd members, not the floor */
    EXPECT_GT(touches, 100);
}
