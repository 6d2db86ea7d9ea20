/*
 * Projectiles, explosions, gravity spheres and attached lights on a small
 * headless world, with the server's side of the thinks on (no sockets).
 * Tanks serve as targets: they lose health to every kind of damage and keep
 * whatever gravity a sphere gives them, since they never move.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "g_client.h"
#include "g_codeclass_local.h"
#include "g_main.h"
#include "g_packetbuffer.h"
#include "g_server.h"
#include "nstring.h"
#include "test_support.h"
#include "test_world.h"

namespace {

const double kGravity = 9.82;

class ProjectileTest : public ::testing::Test {
protected:
    G_EntityClass *solid = nullptr, *tank = nullptr, *shot = nullptr, *blast = nullptr;
    G_Entity *shooter = nullptr;

    void SetUp() override
    {
        Test_WorldUp();
        memset(&G_ServerState, 0, sizeof(G_ServerState));
        G_ServerState.active = 1;
        Vec3d_Set(G_World.gravity, 0, 0, -kGravity);
        solid = Test_DefineClass("solid", "model");
        tank = Test_DefineClass("tank", "vehicle_tank");
        tank->armortype = 2;
        shot = Test_DefineClass("shot", "projectile");
        shot->lifetime = 5;
        shot->damage[0] = 1;
        shot->damage[2] = 30;
        shot->shake = 5;
        blast = Test_DefineClass("blast", "explosion");
        blast->lifetime = 0.5;
        String_Set(&shot->explosioncodename, G_Globals.worldZone, "blast", __FILE__, __LINE__);
        shot->explosionclass = blast;
        shooter = Target(-20, 0, 0);
    }
    void TearDown() override
    {
        Test_WorldDown();
        memset(&G_ServerState, 0, sizeof(G_ServerState));
    }

    G_Entity *Target(double x, double y, double z)
    {
        const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
        G_Entity *e = Test_SpawnBox(tank, x, y, z, mins, maxs);
        e->health = 100;
        return e;
    }
    /* A spawned projectile of eclass at (x, 0, 0) flying along +X at speed, fired by the shooter. */
    G_Entity *Shoot(G_EntityClass *eclass, double x, double speed)
    {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, x, 0, 0);
        Vec3d_Set(motion.velocity, speed, 0, 0);
        Vec3d_Copy(motion.gravity, G_World.gravity); /* as a shooter's motion has it */
        G_Entity *e = G_Entity_New(NULL, eclass, &motion);
        e->parent = shooter;
        G_Entity_Spawn(e);
        return e;
    }
    void Frames(int n, double step = 0.05)
    {
        for (int i = 0; i < n; i++)
            G_World_Frame(step);
    }
    std::vector<G_Entity *> Live(const G_EntityClass *eclass)
    {
        std::vector<G_Entity *> found;
        for (uint32_t i = 0; i < G_World.numentities; i++)
            if (G_World.entities[i].eclass == eclass)
                found.push_back(&G_World.entities[i]);
        return found;
    }
    static double Origin(const G_Entity *e, int k) { return MAT4(&e->motion.transform, k, 3); }
};

TEST_F(ProjectileTest, FrictionOnTheGroundAndInTheAir)
{
    G_Entity *ground = Target(0, 0, -5);
    Vec3d_Set(ground->motion.velocity, 1, 0, 0);
    G_Entity *e = Shoot(shot, 0, 0);
    struct {
        bool onGround;
        double stop, friction, airStop, airFriction, dt;
        Vec3d velocity, expected;
    } cases[] = {
        /* Ground: StopSpeed x dt off the sliding speed, then a pull towards the ground's velocity (1, 0, 0). */
        {true, 2, 0, 0, 0, 0.5, {3, 0, -1}, {2, 0, -1}},
        {true, 2, 1, 0, 0, 0.5, {3, 0, -1}, {1.5, 0, -0.5}},
        {true, 2, 0, 0, 0, 1, {0.5, 0, 0}, {0, 0, 0}},  /* the stop never turns the slide around */
        {true, 0, 4, 0, 0, 0.5, {3, 0, 2}, {1, 0, 0}},  /* dt x Friction held at 1 */
        /* Air: the stop below AirStopSpeed halts the shot, above it takes AirStopSpeed x dt off. */
        {false, 0, 0, 2, 0, 0.5, {10, 0, 0}, {9, 0, 0}},
        {false, 0, 0, 2, 0, 0.5, {1, 1, 0}, {0, 0, 0}},
        {false, 0, 0, 2, 0, 2, {3, 0, 0}, {0, 0, 0}}, /* 1 - 2 x 2 / 3 held at 0: never backwards */
        {false, 0, 0, 0, 0.5, 0.5, {4, 0, 0}, {3, 0, 0}},
        {false, 0, 0, 0, 4, 0.5, {4, 0, 0}, {0, 0, 0}},
    };
    for (auto &c : cases) {
        shot->stopspeed = c.stop;
        shot->friction = c.friction;
        shot->airstopspeed = c.airStop;
        shot->airfriction = c.airFriction;
        e->groundentity = c.onGround ? ground : NULL;
        Vec3d_Set(e->groundnormal, 0, 0, 1);
        Vec3d_Copy(e->motion.velocity, c.velocity);
        Projectile_ApplyFriction(e, c.dt);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(e->motion.velocity[k], c.expected[k], 1e-12)
                << c.onGround << " " << c.velocity[0] << " dt " << c.dt << " k " << k;
    }
}

TEST_F(ProjectileTest, FliesWithGravityInHalfStepsAroundTheMove)
{
    shot->gravity = 1;
    G_Entity *e = Shoot(shot, 0, 10);
    EXPECT_EQ(e->shape.numpoints, 1u); /* no model: a point */
    e->motion.velocity[2] = 5;
    int32_t version = e->version;
    G_World_Frame(0.1);
    EXPECT_NEAR(Origin(e, 0), 1, 1e-12);
    EXPECT_NEAR(Origin(e, 2), 0.5 - 0.5 * kGravity * 0.01, 1e-12);
    EXPECT_NEAR(e->motion.velocity[2], 5 - kGravity * 0.1, 1e-12);
    EXPECT_EQ(e->motion.gravity[2], -kGravity);
    EXPECT_NE(e->version, version);
    EXPECT_NEAR(e->lifetime, 4.9, 1e-12);

    /* A client moves its copy the same way but never ends it. */
    G_ServerState.active = 0;
    e->lifetime = 0.01;
    Frames(4);
    EXPECT_EQ(e->eclass, shot);
    EXPECT_EQ(e->lifetime, 0.01);
}

TEST_F(ProjectileTest, ImpactDamagesWhatItHitsAndLeavesAnExplosion)
{
    G_Entity *target = Target(5.02, 0, 0);
    G_Entity *e = Shoot(shot, 0, 10);
    uint32_t index = G_Entity_GetIndex(e);
    Frames(9);
    EXPECT_EQ(G_World.entities[index].eclass, nullptr);
    /* The shake (5) and the damage for the target's armour type (30): tanks lose health to both. */
    EXPECT_EQ(target->health, 65.0f);
    EXPECT_EQ(target->pain, 35.0f);
    std::vector<G_Entity *> blasts = Live(blast);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0]->parent, shooter);
    EXPECT_NEAR(Origin(blasts[0], 0), 4, 0.05); /* where the shot touched */

    /* Radius damage is dealt once, at spawn; the explosion then counts down its LifeTime. */
    Frames(9);
    EXPECT_EQ(Live(blast).size(), 1u);
    EXPECT_EQ(target->health, 65.0f);
    Frames(2);
    EXPECT_TRUE(Live(blast).empty());
}

/* 10 units/s in frames of 0.5 s ends the first frame exactly on the target's face: the next one hits it. */
TEST_F(ProjectileTest, AShotRestingOnAFaceHitsItNextFrame)
{
    G_Entity *target = Target(6, 0, 0);
    G_Entity *e = Shoot(shot, 0, 10);
    uint32_t index = G_Entity_GetIndex(e);
    Frames(1, 0.5);
    ASSERT_EQ(e->eclass, shot);
    EXPECT_EQ(Origin(e, 0), 5.0);
    Frames(1, 0.5);
    EXPECT_EQ(G_World.entities[index].eclass, nullptr);
    EXPECT_EQ(target->health, 65.0f);
    std::vector<G_Entity *> blasts = Live(blast);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(Origin(blasts[0], 0), 5.0); /* on the face, not beyond it */
}

TEST_F(ProjectileTest, ImpactDelayHoldsTheShotWhereItTouched)
{
    shot->impactdelay = 0.5;
    const Vec3d mins = {2.02, -5, -5}, maxs = {3, 5, 5};
    Test_SpawnBox(solid, 0, 0, 0, mins, maxs);
    G_Entity *e = Shoot(shot, 0, 10);
    uint32_t index = G_Entity_GetIndex(e);
    Frames(6); /* it reached the wall after 0.2 s */
    ASSERT_EQ(e->eclass, shot);
    EXPECT_NEAR(Origin(e, 0), 2, 0.05);
    EXPECT_LE(Origin(e, 0), 2.02);
    EXPECT_EQ(e->motion.velocity[0], 10.0);
    Frames(3);
    EXPECT_EQ(e->eclass, shot);
    Frames(2); /* the delay ran out: the next touch ends it */
    EXPECT_EQ(G_World.entities[index].eclass, nullptr);
    EXPECT_EQ(Live(blast).size(), 1u);
}

TEST_F(ProjectileTest, LifetimeEndsAShotWithItsExplosionOrWithout)
{
    shot->lifetime = 0.29;
    G_Entity *e = Shoot(shot, 0, 10);
    Frames(5);
    EXPECT_EQ(e->eclass, shot);
    Frames(1);
    EXPECT_NE(e->eclass, shot);
    std::vector<G_Entity *> blasts = Live(blast);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0]->parent, shooter);
    EXPECT_NEAR(Origin(blasts[0], 0), 3, 1e-9);

    G_EntityClass *dud = Test_DefineClass("dud", "projectile");
    dud->lifetime = 0.1;
    G_Entity *d = Shoot(dud, 0, 10);
    std::string out = Test_Captured([&] { Frames(3); });
    EXPECT_EQ(out, "");
    EXPECT_NE(d->eclass, dud);
    EXPECT_EQ(Live(blast).size(), 1u); /* only the first shot's */
}

TEST_F(ProjectileTest, ExplosionsDamageTheirSurroundingsOnceOnSpawn)
{
    blast->damageradius = 4;
    blast->damage[2] = 40;
    G_Entity *target = Target(2, 0, 0);
    G_Entity *far = Target(10, 0, 0);
    G_EntityMotion motion = G_IdentityMotion;
    G_Entity *e = G_Entity_New(NULL, blast, &motion);
    e->parent = shooter;
    G_Entity_Spawn(e);
    /* The box's nearest point is 1 away: strength 1.001 - 1 / 4, all ten samples visible. */
    EXPECT_NEAR(target->health, 100 - 0.751 * 40, 1e-4);
    EXPECT_EQ(far->health, 100.0f);
    EXPECT_EQ(shooter->health, 100.0f);
    float health = target->health;
    Frames(5);
    EXPECT_EQ(target->health, health);

    /* A client's copy counts down too. */
    G_ServerState.active = 0;
    Frames(6);
    EXPECT_TRUE(Live(blast).empty());
}

TEST_F(ProjectileTest, GravitySpheresPullWithinTheirRadius)
{
    G_EntityClass *sphereClass = Test_DefineClass("gravitysphere", "gravitysphere");
    G_EntityMotion motion = G_IdentityMotion;
    Mat4_SetScale(&motion.transform, 5);
    G_Entity *sphere = G_Entity_New(NULL, sphereClass, &motion);
    sphere->gravitystrength = 10;
    G_Entity_Spawn(sphere);
    struct {
        Vec3d at;
        Vec3d pull;
    } cases[] = {
        {{2, 0, 0}, {-2.5, 0, 0}},  /* 10 x 2 / 2^3 */
        {{0, -2, 0}, {0, 2.5, 0}},
        {{0, 0.5, 0}, {0, -5, 0}}, /* within 1 unit: strength x distance */
        {{0, 0, 0}, {0, 0, 0}},
        {{4.9, 0, 0}, {-10 / (4.9 * 4.9), 0, 0}},
        {{8, 0, 0}, {0, 0, 0}}, /* outside, box and all */
    };
    std::vector<G_Entity *> targets;
    for (auto &c : cases) {
        targets.push_back(Target(c.at[0], c.at[1], c.at[2]));
        Vec3d_Set(targets.back()->motion.gravity, 0, 0, 0);
    }
    const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
    /* Not pulled: not gravity-affected. Clear of the shot below, which would hit a face it rests on. */
    G_Entity *fixed = Test_SpawnBox(solid, 0.5, 0, 0, mins, maxs);
    G_Entity_Think(sphere, sphere->lastthinktime + 0.1);
    for (size_t i = 0; i < targets.size(); i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(targets[i]->motion.gravity[k], cases[i].pull[k], 1e-12) << i << " " << k;
    EXPECT_EQ(fixed->motion.gravity[0], 0.0);

    /* A mover uses the pull in its next move, then falls back to the world's gravity. */
    shot->gravity = 1;
    G_Entity *e = Shoot(shot, 2, 0);
    G_World_Frame(0.1);
    EXPECT_NEAR(e->motion.velocity[0], -0.25, 1e-12);
    EXPECT_NEAR(e->motion.velocity[2], -kGravity * 0.1, 1e-12);
    EXPECT_EQ(e->motion.gravity[0], 0.0);
    EXPECT_EQ(e->motion.gravity[2], -kGravity);
}

TEST_F(ProjectileTest, AttachedLightsFollowTheirParentAndGoWithIt)
{
    G_EntityClass *lamp = Test_DefineClass("headlight", "light_attached");
    G_Entity *car = Target(3, 4, 5);
    G_Entity *light = G_Entity_New(NULL, lamp, NULL);
    light->parent = car;
    Mat4_SetFromOriginAnglesScale(&light->attachlightoffset, 0, 0, 2, 0, 0, 0, 10);
    G_Entity_Spawn(light);
    G_Entity *orphan = G_Entity_New(NULL, lamp, NULL);
    G_Entity_Spawn(orphan);
    uint32_t lightIndex = G_Entity_GetIndex(light), orphanIndex = G_Entity_GetIndex(orphan);

    Frames(1);
    EXPECT_EQ(G_World.entities[orphanIndex].eclass, nullptr);
    ASSERT_EQ(light->eclass, lamp);
    EXPECT_EQ(Origin(light, 0), 3.0);
    EXPECT_EQ(Origin(light, 2), 7.0);
    EXPECT_EQ(light->radius, 10.0); /* a light's radius is its scale */
    MAT4(&car->motion.transform, 1, 3) = -4;
    int32_t version = light->version;
    Frames(1);
    EXPECT_EQ(Origin(light, 1), -4.0);
    EXPECT_NE(light->version, version);

    G_Entity_Remove(car);
    Frames(1);
    EXPECT_EQ(G_World.entities[lightIndex].eclass, nullptr);
}

/* Updates written by the server's entity and read back as a client's new entity. */
class ProjectilePacketTest : public ProjectileTest, protected TestEntityPackets {
protected:
    void SetUp() override
    {
        ProjectileTest::SetUp();
        TestEntityPackets::Up();
    }
    void TearDown() override
    {
        TestEntityPackets::Down();
        ProjectileTest::TearDown();
    }
    G_Entity *RoundTrip(G_Entity *source, uint32_t fieldBytes)
    {
        EXPECT_EQ(Write(source), fieldBytes);
        return Read(source->eclass);
    }
};

TEST_F(ProjectilePacketTest, ProjectilesCarryTheirWholeMotionAndExplosionsTheirTimeLeft)
{
    G_Entity *e = Shoot(shot, 1.5, -4);
    Mat4_SetFromOriginAnglesScale(&e->motion.transform, 1.5, -2.25, 3, 0, 90, 0, 1);
    Vec3d_Set(e->motion.spinaxis, 0, 0, 1);
    e->motion.spinrate = 45;
    G_Entity *copy = RoundTrip(e, 19 * 4);
    ASSERT_NE(copy, nullptr);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(MAT4(&copy->motion.transform, r, c), (double)(float)MAT4(&e->motion.transform, r, c));
    EXPECT_EQ(copy->motion.velocity[0], -4.0);
    EXPECT_EQ(copy->motion.spinaxis[2], 1.0);
    EXPECT_EQ(copy->motion.spinrate, 45.0);
    EXPECT_EQ(copy->shape.numpoints, 1u); /* the reader gives the shape as the spawn does */

    G_Entity *b = G_Entity_New(NULL, blast, &e->motion);
    G_Entity_Spawn(b);
    struct {
        double lifetime, read;
    } times[] = {{0.5, 0.5}, {0.3, 76 / 256.0}, {-1, 0}, {1000, 65535 / 256.0}};
    for (auto &t : times) {
        b->lifetime = t.lifetime;
        number = 4001;
        G_Entity *bcopy = RoundTrip(b, 3 * 4 + 2);
        ASSERT_NE(bcopy, nullptr);
        EXPECT_EQ(bcopy->lifetime, t.read) << t.lifetime;
        EXPECT_EQ(MAT4(&bcopy->motion.transform, 1, 3), -2.25);
        EXPECT_EQ(MAT4(&bcopy->motion.transform, 0, 0), 1.0); /* origin only */
    }
}

} // namespace
