/*
 * Infantry on a small headless world: a floor, a wall and a high ledge,
 * with the server's side of the thinks on (no sockets; player slots in
 * use without connections give the input). Animations last 0.25 s each.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "cvar.h"
#include "g_client.h"
#include "g_main.h"
#include "g_network.h"
#include "g_packetbuffer.h"
#include "g_server.h"
#include "nstring.h"
#include "test_support.h"
#include "test_world.h"
#include "vxnet.h"

namespace {

// Fifteen frames of 1/60 s. Tests that wait for an animation to end count their frames from this.
const double kAnimation = 0.25;
const double kGravity = 9.82;

/* The numbers of a walking, jumping, jetting body. */
void SetTrooper(G_EntityClass *c, G_EntityClass *playerclass)
{
    c->health = 100;
    c->speed = 6;
    c->stepheight = 0.4;
    c->jumpvelocity = 4.5;
    c->gravity = 1;
    c->fuelmax = 100;
    c->fuelregen = 15;
    c->jetpackfuel = 100;
    c->painrecover = 25;
    c->jetup = 14;
    c->jetmove = 3;
    String_Set(&c->playerclassname, G_Globals.worldZone, playerclass->codename, __FILE__, __LINE__);
    c->playerclass = playerclass;
    for (auto &a : c->animations) {
        a.length = kAnimation;
        // Length and inverse must agree, here 0.25 and 4.
        a.invlength = 1 / kAnimation;
    }
}

// Fixture for bodies on a server without connections. Body ties an entity to a player slot, tests
// write buttons and turns into that slot, and Frames or a direct G_Entity_Think makes the body act
// on them. Nothing clears the buttons between frames, so they count as held until the test changes
// them.
class InfantryTest : public ::testing::Test {
protected:
    G_EntityClass *trooper = nullptr, *armed = nullptr, *rifle = nullptr, *bolt = nullptr, *info = nullptr;
    G_Entity *floor = nullptr;

    void SetUp() override
    {
        Test_WorldUp();
        memset(&G_ServerState, 0, sizeof(G_ServerState));
        G_ServerState.active = 1;
        G_ServerState.maxplayers = 4;
        Vec3d_Set(G_World.gravity, 0, 0, -kGravity); /* as the world frames set it */
        G_EntityClass *solid = Test_DefineClass("solid", "model");
        trooper = Test_DefineClass("trooper", "infantry");
        armed = Test_DefineClass("trooper_rifle", "infantry");
        rifle = Test_DefineClass("rifle", "item");
        bolt = Test_DefineClass("bolt", "projectile");
        info = Test_DefineClass("playerinformation", "playerinformation");
        SetTrooper(trooper, trooper);
        // The armed class shares trooper as its player class. Through the rifle's carriers entry a
        // spawned trooper turns into this class at once, so tests that change weapon numbers or
        // regeneration must change them on armed.
        SetTrooper(armed, trooper);
        String_Set(&armed->itemclassname, G_Globals.worldZone, "rifle", __FILE__, __LINE__);
        String_Set(&armed->weapons[0].projectile, G_Globals.worldZone, "bolt", __FILE__, __LINE__);
        armed->weapons[0].projectileclass = bolt;
        armed->weapons[0].shots = 1;
        String_Set(&trooper->items[0].classname, G_Globals.worldZone, "rifle", __FILE__, __LINE__);
        // A body spawned a second time is already of the armed class, whose own list names the
        // rifle too.
        String_Set(&armed->items[0].classname, G_Globals.worldZone, "rifle", __FILE__, __LINE__);
        rifle->holdable = 1;
        rifle->carriers[0] = armed;
        // A fresh rifle starts with this many rounds, which the ammunition checks count down from.
        rifle->weapons[0].max = 20;
        bolt->speed = 20;
        bolt->lifetime = 5;

        /* A floor at z = 0, a wall at x = 5, and a ledge 20 high ending at x = -10. */
        const Vec3d floorMins = {-50, -50, -1}, floorMaxs = {50, 50, 0};
        // The body's box reaches 0.25 from its origin, so this wall stops the origin at x = 4.75.
        const Vec3d wallMins = {5, -50, 0}, wallMaxs = {6, 50, 3};
        const Vec3d ledgeMins = {-30, 20, 0}, ledgeMaxs = {-10, 40, 20};
        floor = Test_SpawnBox(solid, 0, 0, 0, floorMins, floorMaxs);
        Test_SpawnBox(solid, 0, 0, 0, wallMins, wallMaxs);
        Test_SpawnBox(solid, 0, 0, 0, ledgeMins, ledgeMaxs);
    }
    void TearDown() override
    {
        Test_WorldDown();
        memset(&G_ServerState, 0, sizeof(G_ServerState));
    }

    /* A spawned body of eclass standing at (x, y, z), controlled by slot (-1 none). */
    G_Entity *Body(G_EntityClass *eclass, double x, double y, double z, int slot = -1)
    {
        // The start position and gravity are in the motion before the entity is made, and the slot
        // is tied to it before G_Entity_Spawn. The result is NULL when no entity is to be had.
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, x, y, z);
        Vec3d_Copy(motion.gravity, G_World.gravity);
        G_Entity *e = G_Entity_New(NULL, eclass, &motion);
        if (!e)
            return NULL;
        e->playerindex = slot;
        if (slot >= 0) {
            G_ServerState.players[slot].inuse = 1;
            G_World.players[slot].entity = e;
        }
        G_Entity_Spawn(e);
        return e;
    }
    static G_PlayerSlot *Slot(int slot) { return &G_ServerState.players[slot]; }
    static double Origin(const G_Entity *e, int k) { return MAT4(&e->motion.transform, k, 3); }
    // Runs the whole world, so every entity in it thinks. Tests that need one body to act alone,
    // or no time to pass, call G_Entity_Think instead.
    void Frames(int n, double step = 1.0 / 60)
    {
        for (int i = 0; i < n; i++)
            G_World_Frame(step);
    }
    /* A named player: its record and, for kill messages, its team. */
    void Name(int slot, const char *name)
    {
        G_Entity *record = G_Entity_New(NULL, info, NULL);
        record->playerindex = slot;
        String_Set(&record->name, G_Globals.worldZone, name, __FILE__, __LINE__);
        G_Entity_Spawn(record);
    }
    // The variable is registered first if it does not exist yet, since no server has been started
    // in this fixture.
    static void SetGravity(const char *text)
    {
        if (!Cvar_Find("sv_gravityvector"))
            Cvar_Register("sv_gravityvector", "0 0 -9.82", "", 0);
        Cvar_Set("sv_gravityvector", text);
    }
};

TEST_F(InfantryTest, AnimationsLoadPerClassWithTheWeaponsTimes)
{
    G_EntityClass *c = Test_DefineClass("grunt", "infantry");
    EXPECT_EQ(Test_Captured([&] { c->codeclass->classInit(c); }), "infantry class grunt with no AnimationPrefix\n");
    for (auto &a : c->animations)
        EXPECT_EQ(a.length, 0.0); /* no records: they add no time */

    String_Set(&c->animationprefix, G_Globals.worldZone, "anims/grunt_", __FILE__, __LINE__);
    c->weapons[0].refire = 0.8;
    c->weapons[1].refire = 1.2;
    c->weapons[0].reload = 1.5;
    c->weapons[1].reload = 2;
    // The output is swallowed here, as only the resulting times matter.
    Test_Captured([&] { c->codeclass->classInit(c); });
    /* Records in load order: pitchangle, die, ..., torso_idle (16), fire 1 and 2, reload 1 and 2, pains. */
    struct {
        // The fire and reload records, 17 to 20, take their lengths from the weapons' refire and
        // reload times, and the others listed here last 0.125 s. Of the records checked, only 7,
        // 10 and 16 loop.
        int record;
        double length;
        int loop;
    } cases[] = {{0, 0.125, 0},  {1, 0.125, 0},  {3, 0.125, 0}, {5, 0.125, 0},  {7, 0.125, 1},
                 {10, 0.125, 1}, {16, 0.125, 1}, {17, 0.8, 0},  {18, 1.2, 0},   {19, 1.5, 0},
                 {20, 2, 0},     {21, 0.125, 0}, {22, 0.125, 0}};
    for (auto &k : cases) {
        const G_EntityClassAnimation *a = &c->animations[k.record];
        EXPECT_EQ(a->length, k.length) << k.record;
        EXPECT_EQ(a->invlength, 1 / k.length) << k.record;
        EXPECT_EQ(a->loop, k.loop) << k.record;
    }
}

TEST_F(InfantryTest, SpawnRebuildsTheInventoryAndTakesTheFittingWeapon)
{
    G_Entity *e = Body(trooper, 0, 0, 0.005);
    EXPECT_EQ(e->health, 100.0f);
    EXPECT_EQ(e->fuel, 100.0f);
    EXPECT_EQ(e->shape.numpoints, 8u);
    // The bounds are in world space: the feet stand at 0.005, and a box 1.8 high ends at 1.805.
    EXPECT_EQ(e->mins[2], 0.005);
    EXPECT_NEAR(e->maxs[2], 1.805, 1e-12);
    EXPECT_EQ(e->maxs[0], 0.25);
    ASSERT_NE(e->nextitem, nullptr);
    EXPECT_EQ(e->nextitem->eclass, rifle);
    EXPECT_EQ(e->nextitem->ammo[0], 20.0f);
    EXPECT_EQ(e->eclass, armed); /* the rifle's carrier variant, at once */
    EXPECT_EQ(e->torsostate, 0u);
    EXPECT_EQ(e->legsstate, 0);
    EXPECT_EQ(e->flags, 0x5b200ffu);

    /* Spawning again replaces the items rather than adding to them. */
    G_Entity_Inventory_AddItem(e, NULL, rifle)->ammo[0] = 3;
    G_Entity_Spawn(e);
    ASSERT_NE(e->nextitem, nullptr);
    EXPECT_EQ(e->nextitem->nextitem, nullptr);
    EXPECT_EQ(e->nextitem->ammo[0], 20.0f);

    /* An item whose carriers belong to another player class is carried but not taken. */
    G_EntityClass *other = Test_DefineClass("other", "infantry");
    // The rifle's only carrier belongs to trooper, so this player class finds no variant to turn
    // into and keeps its own class.
    SetTrooper(other, other);
    String_Set(&other->items[0].classname, G_Globals.worldZone, "rifle", __FILE__, __LINE__);
    G_Entity *stranger = Body(other, 10, 10, 0.005);
    ASSERT_NE(stranger->nextitem, nullptr);
    EXPECT_EQ(stranger->eclass, other);
}

TEST_F(InfantryTest, SubstepsPerThinkAndATurnAppliedOnce)
{
    G_Entity *e = Body(trooper, 0, 0, 0.005, 0);
    struct {
        double dt;
        // The time is cut into steps of 1/64 s, rounded up, with at least 1 and at most 16. So
        // 0.05 s is 3.2 steps and gives 4, 1/60 s is just over one and gives 2, and a time of 0
        // still runs one.
        uint32_t substeps;
    } cases[] = {{0.05, 4}, {1, 16}, {0, 1}, {1.0 / 60, 2}, {1.0 / 64, 1}, {100, 16}};
    for (auto &c : cases) {
        Slot(0)->yawchange = 10;
        Slot(0)->pitchchange = -5;
        double yaw = e->viewangles[1], pitch = e->viewangles[0];
        uint32_t before = G_Globals.entityversion;
        // Thinking directly keeps other entities out of the version count.
        G_Entity_Think(e, e->lastthinktime + c.dt);
        /* Each substep gives the body one new version. */
        EXPECT_EQ(G_Globals.entityversion - before, c.substeps) << c.dt;
        // The turn must not be repeated for each substep: with 16 of them, 10 degrees would become
        // 160. It is cleared once used, unlike the buttons.
        EXPECT_NEAR(e->viewangles[1], yaw + 10, 1e-9) << c.dt;
        EXPECT_NEAR(e->viewangles[0], pitch - 5, 1e-9) << c.dt;
        EXPECT_EQ(Slot(0)->yawchange, 0.0);
    }
}

TEST_F(InfantryTest, RunsWithHeldButtonsAndStopsAtWalls)
{
    G_Entity *e = Body(trooper, 0, 0, 0.005, 0);
    Slot(0)->buttons = G_BUTTON_FORWARD | G_BUTTON_LEFT;
    Frames(1);
    ASSERT_NE(e->groundentity, nullptr);
    /* Diagonal wishes are normalised: Speed, not Speed x sqrt(2). */
    EXPECT_NEAR(e->motion.velocity[0], 6 / sqrt(2.0), 1e-9);
    EXPECT_NEAR(e->motion.velocity[1], 6 / sqrt(2.0), 1e-9);
    EXPECT_EQ(e->legsstate, 1);

    /* Buttons stay held between input messages; the wall at x = 5 stops the body. */
    Slot(0)->buttons = G_BUTTON_FORWARD;
    // Two seconds at speed 6 would cover 12 units, far more than the way to the wall.
    Frames(120);
    EXPECT_NEAR(Origin(e, 0), 4.75, 0.05);
    EXPECT_NEAR(Origin(e, 2), 0.005, 1e-9);

    /* Forward and back cancel: no wish, yet the legs run forward. */
    Slot(0)->buttons = G_BUTTON_FORWARD | G_BUTTON_BACK;
    double x = Origin(e, 0);
    Frames(10);
    EXPECT_EQ(e->legsstate, 1);
    EXPECT_NEAR(Origin(e, 0), x, 1e-9);
    EXPECT_EQ(e->motion.velocity[0], 0.0);
}

TEST_F(InfantryTest, LegsJumpLandAndFallOffALedge)
{
    G_Entity *e = Body(trooper, 0, 0, 0.005, 0);
    Frames(2);
    EXPECT_EQ(e->legsstate, 0);

    Slot(0)->buttons = G_BUTTON_UP;
    Frames(1);
    EXPECT_EQ(e->legsstate, 10);
    EXPECT_EQ(e->groundentity, nullptr);
    // The jump starts at 4.5, and one frame of gravity takes about 0.16 off it.
    EXPECT_GT(e->motion.velocity[2], 4.0);
    Slot(0)->buttons = 0;
    std::vector<int> states;
    for (int i = 0; i < 120; i++) {
        Frames(1);
        if (states.empty() || states.back() != e->legsstate)
            states.push_back(e->legsstate);
    }
    // The flight lasts about 2 x 4.5 / 9.82 = 0.92 s. That is under the second after which a body
    // in the air goes over to falling, so state 11 does not turn up between the jump (10) and the
    // landing (12).
    EXPECT_EQ(states, (std::vector<int>{10, 12, 0}));
    EXPECT_GE(Origin(e, 2), 0.0); /* back on the floor, within the ground probe */
    EXPECT_LT(Origin(e, 2), 0.01);

    /* Off the ledge's edge: walking in the air turns into falling after one second. */
    G_Entity *runner = Body(trooper, -10.5, 30, 20.005, 1);
    Slot(1)->buttons = G_BUTTON_FORWARD;
    double left = -1, fell = -1;
    for (int i = 0; i < 120 && fell < 0; i++) {
        Frames(1);
        if (left < 0 && !runner->groundentity)
            left = G_World.time;
        if (runner->legsstate == 11)
            fell = G_World.time;
    }
    ASSERT_GT(left, 0.0);
    ASSERT_GT(fell, 0.0);
    // Both times are read after whole frames, hence the tolerance of one frame.
    EXPECT_NEAR(fell - left, 1.0, 1.0 / 60 + 1e-9);
    // By then it must be lower than 0.9 s of free fall would bring it, about 4 units below the
    // ledge.
    EXPECT_LT(Origin(runner, 2), 20 - 0.5 * kGravity * 0.9 * 0.9);
}

TEST_F(InfantryTest, JetBurnsFuelEvenWithLessThanOneSubstepLeft)
{
    G_Entity *e = Body(trooper, 0, 0, 10, 0);
    // Regeneration is switched off so that the burning can be measured alone. The body's own class
    // is changed, because spawning has already turned it into the armed one.
    e->eclass->fuelregen = 0;
    e->fuel = 0.1f; /* a substep of 1/64 s burns 0.3125 */
    Slot(0)->buttons = G_BUTTON_JET;
    G_Entity_Think(e, e->lastthinktime + 1.0 / 64);
    /* Minus half a step of gravity before the move and half after it. */
    EXPECT_NEAR(e->motion.velocity[2], (14 - kGravity) / 64, 1e-9);
    // The jet burns 20 a second and takes the full amount for the substep, so the tank goes below
    // zero for a moment, to about -0.21.
    EXPECT_NEAR(e->fuel, 0.1 - 20.0 / 64, 1e-6);
    double vz = e->motion.velocity[2];
    G_Entity_Think(e, e->lastthinktime + 1.0 / 64);
    EXPECT_EQ(e->fuel, 0.0f); /* back to 0 by the next regeneration step, and nothing left to burn */
    // With no jet, a whole step of gravity comes off the speed.
    EXPECT_NEAR(e->motion.velocity[2], vz - kGravity / 64, 1e-9);

    /* Full tanks regenerate up to FuelMax only. */
    e->eclass->fuelregen = 15;
    Slot(0)->buttons = 0;
    e->fuel = 99;
    // A second at 15 would bring 99 up to 114, so the limit is what stops it at 100.
    Frames(60);
    EXPECT_EQ(e->fuel, 100.0f);
}

TEST_F(InfantryTest, ZeroGravityMakesJumpsAndJetsPushNowhere)
{
    SetGravity("0 0 0");
    // Both places are needed: Body copies the world's gravity when it makes the entity, and the
    // frames set the world's gravity again from the variable.
    Vec3d_Set(G_World.gravity, 0, 0, 0);
    G_Entity *e = Body(trooper, 0, 0, 10, 0);
    Slot(0)->buttons = G_BUTTON_JET | G_BUTTON_UP;
    std::string out = Test_Captured([&] { Frames(30); });
    EXPECT_EQ(out.find("NaN velocity detected"), std::string::npos) << out;
    // Jumps and jets push against gravity, and a zero vector has no direction to push against. The
    // speed must stay exactly zero and not turn into NaN.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(e->motion.velocity[k], 0.0) << k;
    EXPECT_EQ(Origin(e, 2), 10.0);
    EXPECT_LT(e->fuel, 100.0f); /* the jet still burns */
}

TEST_F(InfantryTest, PainThresholdsAndDamageKinds)
{
    struct {
        int kind;
        double amount;
        // The torso state expected after the hit. A pain of 5 leaves it at 0, 10 to 39 give 6, and
        // 40 gives 5. Shaking does not touch the health, and a kill sets health to 0 whatever the
        // amount.
        uint32_t torso;
        float health, pain, shake;
    } cases[] = {
        {G_DAMAGE_HURT, 5, 0, 95, 5, 0},    {G_DAMAGE_HURT, 10, 6, 90, 10, 0}, {G_DAMAGE_HURT, 39, 6, 61, 39, 0},
        {G_DAMAGE_HURT, 40, 5, 60, 40, 0},  {G_DAMAGE_SHAKE, 50, 0, 100, 0, 50}, {G_DAMAGE_KILL, 7, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        // A new body for each case, since pain left over from the last one would add to the next.
        G_Entity *e = Body(trooper, 0, 0, 0.005);
        std::string out = Test_Captured([&] { G_Entity_Damage(e, c.kind, c.amount, NULL, NULL); });
        EXPECT_EQ(e->torsostate, c.torso) << c.amount;
        EXPECT_EQ(e->health, c.health) << c.amount;
        EXPECT_EQ(e->pain, c.pain) << c.amount;
        EXPECT_EQ(e->shake, c.shake) << c.amount;
        if (c.kind == G_DAMAGE_HURT) {
            char expected[200];
            snprintf(expected, sizeof(expected),
                     "Infantry_Damage: entity %i (trooper_rifle) health reduced from 100.000000 to %f\n",
                     (int)G_Entity_GetIndex(e), 100 - c.amount);
            EXPECT_EQ(out, expected);
        } else {
            EXPECT_EQ(out, "");
        }
        if (c.kind == G_DAMAGE_KILL) {
            EXPECT_EQ(e->legsstate, 13);
        }
        if (c.torso) {
            EXPECT_EQ(e->torsotime, kAnimation);
        }
        // The next case's body stands on the same spot.
        G_Entity_Remove(e);
    }

    /* Pain adds up and wears off at PainRecover per second. */
    G_Entity *e = Body(trooper, 0, 0, 0.005);
    Test_Captured([&] {
        G_Entity_Damage(e, G_DAMAGE_HURT, 6, NULL, NULL);
        G_Entity_Damage(e, G_DAMAGE_HURT, 6, NULL, NULL);
    });
    // Together the two hits make 12, which is enough for the state that a single hit of 10 gives.
    EXPECT_EQ(e->torsostate, 6u);
    Frames(12, 1.0 / 60);
    // Twelve frames are 0.2 s, and at 25 a second that takes 5 off the 12.
    EXPECT_NEAR(e->pain, 7, 1e-4);
}

TEST_F(InfantryTest, KillMessagesNameTheKiller)
{
    G_EntityClass *turret = Test_DefineClass("turret", "vehicle_turret");
    Name(0, "Ann");
    Name(1, "Bob");
    Name(2, "Cid");
    G_Entity *bob = Body(trooper, 10, 0, 0.005, 1);
    G_Entity *cid = Body(trooper, 20, 0, 0.005, 2);
    G_Entity *gun = Body(turret, 30, 0, 0.005);
    // The turret has no player slot, so the message can only name it by the entity's own name. The
    // one without a name gets the same words as no attacker at all.
    String_Set(&gun->name, G_Globals.worldZone, "sentry gun", __FILE__, __LINE__);
    G_Entity *nameless = Body(turret, 40, 0, 0.005);
    bob->team = 1;
    cid->team = 2;
    struct {
        const char *attacker;
        const char *message;
    } cases[] = {
        {"self", "^7Ann^1 died\n"},
        {"bob", "^7Ann^1 was killed by teammate Bob\n"},
        {"cid", "^7Ann^1 was killed by Cid\n"},
        {"gun", "^7Ann^1 was killed by a sentry gun\n"},
        {"nameless", "^7Ann^1 died of unknown causes\n"},
        {"none", "^7Ann^1 died of unknown causes\n"},
    };
    for (auto &c : cases) {
        G_Entity *ann = Body(trooper, 0, 0, 0.005, 0);
        // The same team as Bob and not Cid's, which is what separates the teammate message from
        // the plain one.
        ann->team = 1;
        std::string name = c.attacker;
        G_Entity *attacker = name == "self" ? ann : name == "bob" ? bob : name == "cid" ? cid : name == "gun" ? gun
                             : name == "nameless" ? nameless : NULL;
        // 150 from a health of 100 leaves -50: the health is not held at zero when damage kills.
        std::string out = Test_Captured([&] { G_Entity_Damage(ann, G_DAMAGE_HURT, 150, NULL, attacker); });
        std::string expected = "Infantry_Damage: entity " + std::to_string(G_Entity_GetIndex(ann)) +
                               " (trooper_rifle) health reduced from 100.000000 to -50.000000\n" + c.message;
        EXPECT_EQ(out, expected) << c.attacker;
        EXPECT_EQ(ann->legsstate, 13);
        /* A body that is dead already is not announced again. */
        out = Test_Captured([&] { G_Entity_Damage(ann, G_DAMAGE_HURT, 10, NULL, attacker); });
        EXPECT_EQ(out.find("^7Ann"), std::string::npos) << out;
        G_Entity_Remove(ann);
    }
    /* A kill is announced too; a body that belongs to no player dies quietly. */
    G_Entity *ann = Body(trooper, 0, 0, 0.005, 0);
    // The whole output is compared, so this also shows that a kill prints no line about reduced
    // health.
    EXPECT_EQ(Test_Captured([&] { G_Entity_Damage(ann, G_DAMAGE_KILL, 0, NULL, ann); }), "^7Ann^1 died\n");
    G_Entity *stray = Body(trooper, 0, 5, 0.005);
    EXPECT_EQ(Test_Captured([&] { G_Entity_Damage(stray, G_DAMAGE_KILL, 0, NULL, bob); }), "");
}

TEST_F(InfantryTest, DeadBodiesSlideToRestAndStopChanging)
{
    G_Entity *e = Body(trooper, 0, 0, 3, 0);
    Vec3d_Set(e->motion.velocity, 4, 0, 0);
    Test_Captured([&] { G_Entity_Damage(e, G_DAMAGE_KILL, 0, NULL, NULL); });
    // Every kind of input is held down, to show that a dead body takes none of it.
    Slot(0)->buttons = G_BUTTON_FORWARD | G_BUTTON_UP | G_BUTTON_JET | G_BUTTON_ATTACK1;
    // Falling 3 units takes about 0.78 s, so one second covers the fall and the slide to rest.
    Frames(60);
    /* It fell to the floor and lost its way there; the dead neither turn, jet nor fire. */
    EXPECT_NEAR(Origin(e, 2), 0, 0.05);
    EXPECT_EQ(e->motion.velocity[0], 0.0);
    EXPECT_EQ(e->nextitem->ammo[0], 20.0f);
    EXPECT_EQ(e->legsstate, 13);
    // Once the body is at rest its version must stay the same, or it would count as changed in
    // every frame.
    int32_t version = e->version;
    Frames(10);
    EXPECT_EQ(e->version, version);
}

TEST_F(InfantryTest, FiringSpreadsShotsAroundTheAim)
{
    // Set on the armed class before the spawn, as that is the class the body will fire with.
    armed->weapons[0].shots = 3;
    armed->weapons[0].spread = 0.1;
    G_Entity *e = Body(trooper, 0, 0, 0.005, 0);
    e->viewangles[1] = 90;
    Vec3d_Set(e->motion.velocity, 1, 0, 0);
    Frames(1); /* the eye follows the view */
    Slot(0)->buttons = G_BUTTON_ATTACK1;
    // New entities are taken to land behind this count, and the search below starts from it.
    uint32_t before = G_World.numentities;
    /* The shots leave from the eye: the body has no model, so no muzzle. */
    std::string out = Test_Captured([&] { G_Entity_Think(e, e->lastthinktime); });
    EXPECT_EQ(out, "No TAG_MUZZLE joint in player model, spawning projectile at camera instead\n");
    // One round pays for the whole volley of three.
    EXPECT_EQ(e->nextitem->ammo[0], 19.0f);
    EXPECT_EQ(e->torsostate, 1u);
    std::vector<G_Entity *> shots;
    for (uint32_t i = before; i < G_World.numentities; i++)
        if (G_World.entities[i].eclass == bolt)
            shots.push_back(&G_World.entities[i]);
    ASSERT_EQ(shots.size(), 3u);
    const Vec3d aimed = {0, 20, 0}; /* forward is +Y at yaw 90; the body stands */
    for (G_Entity *s : shots) {
        // The link goes one way: a shot knows who fired it but is not among the body's children,
        // so it does not belong to the body's own tree.
        EXPECT_EQ(s->parent, e);
        for (G_Entity *child : e->children)
            EXPECT_NE(child, s);
        // A shot may stray from the aimed velocity by its speed times the spread, here 20 x 0.1 =
        // 2.
        EXPECT_LE(sqrt(Vec3d_DistanceSquared(s->motion.velocity, aimed)), 20 * 0.1 + 1e-9);
        EXPECT_NEAR(Origin(s, 0), MAT4(&e->eyetransform, 0, 3), 1e-9);
        EXPECT_NEAR(Origin(s, 2), MAT4(&e->eyetransform, 2, 3), 1e-9);
    }
    EXPECT_NE(shots[0]->motion.velocity[0], shots[1]->motion.velocity[0]);

    /* The torso is busy for the fire animation: the next shot waits for it. */
    Frames(int(kAnimation * 60) - 2);
    EXPECT_EQ(e->nextitem->ammo[0], 19.0f);
    Frames(4);
    EXPECT_EQ(e->nextitem->ammo[0], 18.0f);
}

TEST_F(InfantryTest, FiringFailuresAreReported)
{
    G_Entity *e = Body(trooper, 0, 0, 0.005, 0);
    Slot(0)->buttons = G_BUTTON_ATTACK1;
    // Entry 0 of the class table counts as no class here. The message takes the name from the
    // weapon's text field, which still says bolt.
    armed->weapons[0].projectileclass = &G_EntityClasses.classes[0];
    std::string out = Test_Captured([&] { Frames(1); });
    EXPECT_EQ(out, "No such projectile class bolt\n");

    /* A full pool: the first shot that finds no slot ends the volley. */
    armed->weapons[0].projectileclass = bolt;
    armed->weapons[0].shots = 3;
    Slot(0)->buttons = 0;
    // Half a second with the button up lets the torso finish before the next attempt.
    Frames(30);
    G_EntityClass *filler = Test_DefineClass("filler", "spawnpad");
    Test_Captured([&] {
        // Entities are made until none can be had. They are never spawned, and the message of the
        // last, failing call is swallowed.
        while (G_Entity_New(NULL, filler, NULL))
            ;
    });
    Slot(0)->buttons = G_BUTTON_ATTACK1;
    out = Test_Captured([&] { G_Entity_Think(e, e->lastthinktime); });
    // Three shots were asked for, but the failure is reported once, since the volley ends with the
    // first shot that fails.
    EXPECT_EQ(out, "No TAG_MUZZLE joint in player model, spawning projectile at camera instead\n"
                   "Ran out of entities (4096)\n"
                   "Failed to create projectile\n");
}

/*
 * The player commands through a local server: slot 0 joins over the
 * loopback so that replies reach its connection.
 */
class InfantryServerTest : public ::testing::Test {
protected:
    G_EntityClass *trooper = nullptr, *armed = nullptr, *rifle = nullptr, *pistol = nullptr, *spectator = nullptr;

    void SetUp() override
    {
        Test_GameUp();
        // The settings and the classes are in place before the server is made active, and the pad
        // is added after that.
        Cvar_Set("sv_port", "0");
        Cvar_Set("sv_maxplayers", "2");
        Test_DefineClass("playerinformation", "playerinformation");
        Test_DefineClass("teaminformation", "teaminformation");
        spectator = Test_DefineClass("spectator", "spectator");
        trooper = Test_DefineClass("trooper", "infantry");
        armed = Test_DefineClass("trooper_rifle", "infantry");
        rifle = Test_DefineClass("rifle", "item");
        pistol = Test_DefineClass("pistol", "item");
        G_EntityClass *pad = Test_DefineClass("spawnplayer", "spawnpad");
        SetTrooper(trooper, trooper);
        SetTrooper(armed, trooper);
        String_Set(&armed->itemclassname, G_Globals.worldZone, "rifle", __FILE__, __LINE__);
        // The pistol comes first on purpose: it has no carrier, so choosing a weapon must go past
        // it to the rifle.
        String_Set(&trooper->items[0].classname, G_Globals.worldZone, "pistol", __FILE__, __LINE__);
        String_Set(&trooper->items[1].classname, G_Globals.worldZone, "rifle", __FILE__, __LINE__);
        rifle->holdable = 1;
        rifle->carriers[0] = armed;
        pistol->holdable = 1; /* no carrier of this player class */
        G_Server_SetActive(1);
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, 20, 0, 0);
        G_Entity *padEntity = G_Entity_New(NULL, pad, &motion);
        // The pad names the plain class, and the body that comes out is again the armed one.
        String_Set(&padEntity->spawnclass, G_Globals.worldZone, "trooper", __FILE__, __LINE__);
        G_Entity_Spawn(padEntity);
        VXNET_Address address;
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 70);
        Test_Captured([&] {
            // The name in this text is the one the death message uses later.
            G_Server_ConnectPlayer(0, G_ServerState.sockets[0], &address, "\\name\\Ann");
            G_Server_SpawnPlayer(0, 1, NULL);
        });
    }
    void TearDown() override { Test_GameDown(); }

    G_Entity *Body() { return G_World.players[0].entity; }
    // Goes through the connection's waiting messages from first to last and keeps the latest text
    // command, or an empty string when there is none. The length is tested before the first byte
    // is read, and that byte, the message kind, is left out of the text. The queue is not emptied
    // here.
    std::string LastText()
    {
        const G_NetConnection *c = G_ServerState.players[0].connection;
        std::string last;
        for (uint32_t i = 0; i < c->numpending; i++)
            if (c->pending[i].length && c->pending[i].data[0] == G_NETPROC_COMMAND)
                last = (const char *)c->pending[i].data + 1;
        return last;
    }
};

TEST_F(InfantryServerTest, ChangeWeaponPutsAwayThenRaises)
{
    G_Entity *e = Body();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->eclass, armed); /* the pistol fits no carrier: the rifle behind it is taken */
    ASSERT_EQ(e->nextitem->eclass, rifle);

    struct {
        const char *line;
        const char *reply;
    } refused[] = {
        {"changeweapon cannon", "print You don't have that weapon.\n"},
        {"changeweapon", "print You don't have that weapon.\n"},
        {"changeweapon PISTOL", "print Your player class can not use that weapon.\n"},
        {"changeclass nosuch", "print No such player class.\n"},
        {"changeclass trooper_rifle", "print No such player class.\n"},
    };
    for (auto &r : refused) {
        Test_Captured([&] { G_Server_PlayerCommand(0, r.line); });
        EXPECT_EQ(LastText(), r.reply) << r.line;
        // A refusal must leave the body and its pending weapon as they were.
        EXPECT_EQ(Body(), e);
        EXPECT_EQ(e->pendingweapon, nullptr);
    }
    G_Server_PlayerCommand(0, "nextweapon"); /* reaches no taker */
    EXPECT_EQ(e->pendingweapon, nullptr);

    /* The rifle again: torso 8 (putting away), then 7 (raising), then 0. */
    G_Server_PlayerCommand(0, "changeweapon rifle");
    EXPECT_EQ(e->pendingweapon, e->nextitem);
    std::vector<uint32_t> torso;
    // Two animations of 0.25 s fit well within these 60 frames. Repeated states are dropped, so
    // the list holds only the changes.
    for (int i = 0; i < 60; i++) {
        G_World_Frame(1.0 / 60);
        if (torso.empty() || torso.back() != e->torsostate)
            torso.push_back(e->torsostate);
    }
    EXPECT_EQ(torso, (std::vector<uint32_t>{8, 7, 0}));
    EXPECT_EQ(e->pendingweapon, nullptr);
    EXPECT_EQ(e->eclass, armed);

    /* A body of a class without a player class holds no weapons. */
    String_Free(&armed->playerclassname);
    Test_Captured([&] { G_Server_PlayerCommand(0, "changeweapon rifle"); });
    EXPECT_EQ(LastText(), "print You can not use a weapon as a spectator.\n");
}

TEST_F(InfantryServerTest, RespawnAndChangeClassMakeNewBodies)
{
    G_Entity *e = Body();
    String_Set(&spectator->playerclassname, G_Globals.worldZone, "trooper", __FILE__, __LINE__);
    std::string out = Test_Captured([&] { G_Server_PlayerCommand(0, "changeclass spectator"); });
    ASSERT_NE(Body(), e) << out;
    EXPECT_EQ(Body()->eclass, spectator);
    // Changing to the spectator removes the old body altogether. The pointer can still be read
    // because entities live in the world's array.
    EXPECT_EQ(e->eclass, nullptr);

    Test_Captured([&] { G_Server_SpawnPlayer(0, 1, NULL); });
    e = Body();
    ASSERT_EQ(e->eclass, armed);
    out = Test_Captured([&] { G_Server_PlayerCommand(0, "respawn"); });
    /* The old body is let go as a corpse: the player's death is announced. */
    EXPECT_NE(out.find("spawning player entityclass \"trooper\""), std::string::npos) << out;
    ASSERT_NE(Body(), e);
    EXPECT_EQ(Body()->eclass, armed);
    // Unlike the change to a spectator, a respawn leaves the old body in the world with its class,
    // but with no player and no health.
    EXPECT_EQ(e->eclass, armed);
    EXPECT_EQ(e->playerindex, -1);
    EXPECT_EQ(e->health, 0.0f);
    EXPECT_EQ(LastText(), "print ^7Ann^1 died\n");
}

/* Updates written by the server's body and read back as a client's new entity. */
class InfantryPacketTest : public InfantryTest, protected TestEntityPackets {
protected:
    void SetUp() override
    {
        // The world must be up before the packet helper, and TearDown takes them down in the
        // opposite order.
        InfantryTest::SetUp();
        TestEntityPackets::Up();
    }
    void TearDown() override
    {
        TestEntityPackets::Down();
        InfantryTest::TearDown();
    }
    G_Entity *RoundTrip(G_Entity *source)
    {
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
        // The copy is a new entity next to the source, not the source updated.
        EXPECT_EQ(Write(source), 41u);
        return Read(source->eclass);
    }
};

TEST_F(InfantryPacketTest, UpdatesCarryTheBodysState)
{
    G_Entity *e = Body(trooper, 1.5, -2.25, 3, 2);
    Vec3d_Set(e->motion.velocity, 0.5, 0, -4);
    e->viewangles[0] = -45;
    e->viewangles[1] = 90;
    e->team = 2;
    e->legsstate = 12;
    e->torsostate = 6;
    e->legstime = 0.5;
    e->torsotime = 100000; /* held at the field's 255.99 */
    struct {
        // Health travels as a whole number of 16 bits with a sign: 75.5 loses its fraction, and
        // values out of range stop at -32768 and 32767 where they would otherwise wrap round.
        float health, read;
    } healths[] = {{75.5f, 75}, {-40000, -32768}, {40000, 32767}, {-3, -3}};
    // Reading an update hands slot 2 to the copy, so the slot is put back after each round.
    G_PlayerState before = G_World.players[2];
    for (auto &h : healths) {
        e->health = h.health;
        G_Entity *copy = RoundTrip(e);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, e);
        EXPECT_EQ(copy->health, h.read) << h.health;
        EXPECT_EQ(copy->playerindex, 2);
        EXPECT_EQ(G_World.players[2].entity, copy);
        EXPECT_EQ(copy->team, 2u);
        EXPECT_EQ(MAT4(&copy->motion.transform, 1, 3), -2.25);
        EXPECT_EQ(copy->motion.velocity[2], -4.0);
        EXPECT_EQ(copy->viewangles[0], -45.0);
        EXPECT_EQ(copy->viewangles[1], 90.0);
        EXPECT_EQ(copy->legsstate, 12);
        EXPECT_EQ(copy->torsostate, 6u);
        EXPECT_EQ(copy->legstime, 0.5);
        // Times travel in steps of 1/256 s in 16 bits. 0.5 is exactly 128 steps, while 100000
        // stops at the largest value, 65535.
        EXPECT_EQ(copy->torsotime, 65535 / 256.0);
        EXPECT_EQ(copy->shape.numpoints, 8u); /* the box comes with the first update */
        G_World.players[2] = before;
    }

    /* A body whose player left goes out as slot 65535: no player state is touched. */
    e->playerindex = -1;
    G_World.players[2].entity = NULL;
    G_PlayerState players[G_WORLD_MAXPLAYERS];
    // The whole table is kept, so that a write to any slot would show, not just one to slot 2.
    memcpy(players, G_World.players, sizeof(players));
    G_Entity *copy = RoundTrip(e);
    ASSERT_NE(copy, nullptr);
    // These two bytes are the player slot in the update, and 65535 must be read back as -1.
    EXPECT_EQ(data[2], 0xff);
    EXPECT_EQ(data[3], 0xff);
    EXPECT_EQ(copy->playerindex, -1);
    EXPECT_EQ(memcmp(players, G_World.players, sizeof(players)), 0);

    /* On a client the body only poses: it does not move by itself. */
    G_ServerState.active = 0;
    // At this speed a body that moved by itself would get 0.5 further in the frame below.
    Vec3d_Set(copy->motion.velocity, 5, 0, 0);
    double x = MAT4(&copy->motion.transform, 0, 3);
    G_World_Frame(0.1);
    EXPECT_EQ(MAT4(&copy->motion.transform, 0, 3), x);
}

} // namespace
