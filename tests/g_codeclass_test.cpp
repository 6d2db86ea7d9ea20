/*
 * Pins down the behaviour of code classes, the rows of callbacks that entity classes name, by
 * taking entities through spawn, think, damage, commands and network updates. The tests define
 * their own entity classes, run world frames by hand, then look at the entity and at G_World,
 * which holds the shared entities, players and team and player maps. One fixture works on a world
 * without a server, one adds updates written and read back within the same world, and one flies a
 * joined player on a local server. Fields that a spawn callback reads must be set between
 * G_Entity_New and G_Entity_Spawn. After a change of class the body has to be fetched again from
 * the player's entry, as the former entity is gone.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>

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

// The tests write to G_World and to class fields directly and restore nothing themselves; they
// rely on the world going up before and down after each one.
class CodeClassTest : public ::testing::Test {
protected:
    void SetUp() override { Test_WorldUp(); }
    void TearDown() override { Test_WorldDown(); }

    /* A spawned entity of a new class of codeclass at origin (x, y, z). */
    G_Entity *Spawn(const char *codeclass, double x = 0, double y = 0, double z = 0)
    {
        // One string serves as both the entity class's name and its code class's name. A test that
        // needs two entity classes on the same code class calls Test_DefineClass itself and passes
        // the result to SpawnOf.
        return SpawnOf(Test_DefineClass(codeclass, codeclass), x, y, z);
    }
    G_Entity *SpawnOf(G_EntityClass *eclass, double x = 0, double y = 0, double z = 0)
    {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, x, y, z);
        // The position goes in at creation, so the spawn callback already sees it; a spectator's
        // bounds, for instance, come out around this origin.
        G_Entity *e = G_Entity_New(NULL, eclass, &motion);
        // G_Entity_New gives null when it refuses a class, for example one whose code class does
        // not exist. The null is handed on for the caller to check.
        if (e)
            G_Entity_Spawn(e);
        return e;
    }
    // Runs n frames of equal length, a sixtieth of a second unless told otherwise. Tests that
    // count seconds pass their own step so the sums are easy to follow.
    void Frames(int n, double step = 1.0 / 60)
    {
        for (int i = 0; i < n; i++)
            G_World_Frame(step);
    }
};

TEST_F(CodeClassTest, TableRowsInOrder)
{
// Descriptions shared by several rows are spelled once here. The macros are undefined straight
// after the table so the later tests do not see them.
#define MODELTEXT "Provides a place to rest one's head when tired of shooting things\nTODO: explain fields\n"
#define VEHICLETEXT "Provides protection from the hail of gunfire\nTODO: explain fields\n"
#define WEAPONTEXT "Provides a means of self defense, but you die anyway\nTODO: explain fields\n"
    /*
     * Slots in table order: classInit, spawn, remove, think, readPacket,
     * writePacket, damage, command. 'x' set (a callback or one that does
     * nothing), '-' null.
     */
    struct {
        const char *name;
        uint32_t flags;
        const char *slots;
        const char *description;
    } rows[] = {
        {"null", 0, "--------", "Nothing\n"},
        {"light", 0xc00000, "-xxxxx--", "Provides illumination in the otherwise total darkness\nTODO: explain fields\n"},
        {"model", 0xb200ff, "-xx-xx--", MODELTEXT},
        {"model_noshadow", 0xa200ff, "-xx-xx--", MODELTEXT},
        {"model_sky", 0x8800ff, "-xx-xx--", "Provides the scenery to keep you going\nTODO: explain fields\n"},
        {"room", 0xb200ff, "-xx-xx--", "Provides shelter from the void\nTODO: explain fields\n"},
        {"teaminformation", 0x1000000, "-xx-xx--", "Contains information about a team\nNOT PLACABLE\n"},
        {"playerinformation", 0x1000000, "-xx-xx--", "Contains information about a player\nNOT PLACABLE\n"},
        {"spectator", 0x1000000, "-xxxxx-x", "A flying spirit observing the carnage\nNOT PLACABLE\n"},
        {"infantry", 0x5b200ff, "xxxxxxxx", "A player\nNOT PLACABLE\n"},
        {"vehicle_apc", 0x5b200ff, "-xxxxxx-", VEHICLETEXT},
        {"vehicle_tank", 0x5b200ff, "-xxxxxx-", VEHICLETEXT},
        {"vehicle_dropship", 0x5b200ff, "-xxxxxx-", VEHICLETEXT},
        {"vehicle_turret", 0x5b200ff, "-xxxxxx-", "Provides a hail of gunfire\nTODO: explain fields\n"},
        {"spawnpad", 0xb20000, "-xxxxx--", "Provides a place for newbies to stand\nTODO: explain fields\n"},
        {"item", 0xb200ff, "-xxxxx--", WEAPONTEXT},
        {"pickup", 0xb200ff, "-xxxxx--", WEAPONTEXT},
        {"projectile", 0x4b200ff, "-xxxxx--", WEAPONTEXT},
        {"explosion", 0x4b200ff, "-xxxxx--", WEAPONTEXT},
        {"gravitysphere", 0x1000000, "-xxxxx--", "A spherical region affected by gravity emenating from the center\n"},
        {"light_attached", 0x400000, "-xxx----", "A headlight or similar light on a vehicle\nNOT PLACABLE\n"},
    };
#undef MODELTEXT
#undef VEHICLETEXT
#undef WEAPONTEXT
    const size_t n = sizeof(rows) / sizeof(rows[0]);
    for (size_t i = 0; i < n; i++) {
        // Rows are matched by position as well as content, so a row inserted or moved in
        // G_CodeClasses fails here from that point on.
        const G_CodeClass *row = &G_CodeClasses[i];
        // A null name marks the end of the table. Stopping on it keeps the loop from running past
        // the end if the table has fewer rows than expected.
        ASSERT_NE(row->name, nullptr) << i;
        EXPECT_STREQ(row->name, rows[i].name);
        EXPECT_EQ(row->flags, rows[i].flags) << rows[i].name;
        EXPECT_STREQ(row->description, rows[i].description) << rows[i].name;
        // The lookup has to return this very row, not just an equal one, so two rows cannot share
        // a name.
        EXPECT_EQ(G_CodeClass_FindByName(rows[i].name), row);
        const bool set[8] = {row->classInit != NULL, row->spawn != NULL,       row->remove != NULL,
                             row->think != NULL,     row->readPacket != NULL,  row->writePacket != NULL,
                             row->damage != NULL,    row->command != NULL};
        // For light, "-xxxxx--" reads as no classInit, then spawn, remove, think, readPacket and
        // writePacket set, then no damage and no command.
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(set[k], rows[i].slots[k] == 'x') << rows[i].name << " slot " << k;
    }
    // The row after the last named one ends the table. It still carries flags and a description of
    // its own, so it is a full row rather than a bare null.
    EXPECT_EQ(G_CodeClasses[n].name, nullptr);
    EXPECT_EQ(G_CodeClasses[n].flags, 0u);
    EXPECT_STREQ(G_CodeClasses[n].description, "Unclassified\n");
    // The lookup ignores case. Counting from null as 0, vehicle_tank is row 11, so this index has
    // to follow when rows are added before it.
    EXPECT_EQ(G_CodeClass_FindByName("VEHICLE_Tank"), &G_CodeClasses[11]);
    // Part of a name does not match, and a null name finds nothing rather than the row called
    // "null" or the end row.
    EXPECT_EQ(G_CodeClass_FindByName("tank"), nullptr);
    EXPECT_EQ(G_CodeClass_FindByName(NULL), nullptr);
}

TEST_F(CodeClassTest, LightsWithoutColoursGetWhiteDiffuseAndSpecular)
{
    G_EntityClass *light = Test_DefineClass("lamp", "light");
    // Made by hand instead of through SpawnOf, because the colours must be in place before the
    // spawn callback decides on defaults.
    G_Entity *dark = G_Entity_New(NULL, light, NULL);
    dark->lightcolor[0] = 0.5f;
    G_Entity_Spawn(dark);
    // Only diffuse and specular are defaulted. Ambient stays black, and a light colour that is
    // already set does not count as one of the two.
    EXPECT_EQ(dark->ambientcolor[0], 0.0f);
    EXPECT_EQ(dark->diffusecolor[1], 1.0f);
    EXPECT_EQ(dark->specularcolor[2], 1.0f);
    EXPECT_EQ(dark->lightcolor[0], 0.5f); /* left alone */

    G_Entity *tinted = G_Entity_New(NULL, light, NULL);
    // A single nonzero component in one of the two colours is enough to stop the defaults: diffuse
    // stays 0 here although it was never set.
    tinted->specularcolor[2] = 0.25f;
    G_Entity_Spawn(tinted);
    EXPECT_EQ(tinted->diffusecolor[0], 0.0f);
    EXPECT_EQ(tinted->specularcolor[2], 0.25f);

    int32_t version = dark->version;
    Frames(3);
    EXPECT_EQ(dark->version, version); /* its think does nothing */
    // The time of the last think has followed the world clock, which shows that the frames did
    // call the think and that the unchanged version is not due to the entity being skipped.
    EXPECT_EQ(dark->lastthinktime, G_World.time);
}

TEST_F(CodeClassTest, StaticModelsNeitherThinkNorChange)
{
    const char *names[] = {"model", "model_noshadow", "model_sky", "room", "spawnpad"};
    for (const char *name : names) {
        G_Entity *e = Spawn(name, 1, 2, 3);
        ASSERT_NE(e, nullptr) << name;
        int32_t version = e->version;
        double last = e->lastthinktime;
        Frames(2);
        EXPECT_EQ(e->version, version) << name;
        // MAT4 takes row, then column, and the translation is in column 3. Row 2 is therefore z,
        // which was 3 at the spawn.
        EXPECT_EQ(MAT4(&e->motion.transform, 2, 3), 3.0) << name;
        // The spawn pad is the one class in this list with a think callback, so its last think
        // time may move and only its trace flags are checked.
        if (!strcmp(name, "spawnpad")) {
            EXPECT_EQ(e->flags & G_ENTITYFLAG_TRACEGROUPS, 0u); /* drawn and sent, never traced */
        } else {
            // With a null think slot the frame leaves even the time of the last think alone.
            EXPECT_EQ(e->lastthinktime, last) << name;
        }
    }
}

TEST_F(CodeClassTest, InformationRecordsFillTheWorldMaps)
{
    G_EntityClass *team = Test_DefineClass("teaminformation", "teaminformation");
    G_EntityClass *player = Test_DefineClass("playerinformation", "playerinformation");
    G_Entity *red = G_Entity_New(NULL, team, NULL);
    red->team = 1;
    G_Entity_Spawn(red);
    // The map holds entity indexes, and the spawn callback fills the entry for the entity's team.
    EXPECT_EQ(G_World.teaminformation[1], G_Entity_GetIndex(red));
    G_Entity *stray = G_Entity_New(NULL, team, NULL);
    // The first index past the map, so a check that is off by one would show here.
    stray->team = G_WORLD_MAXTEAMS;
    G_Entity_Spawn(stray); /* beyond the map: not stored, nothing written past it */

    G_Entity *seven = G_Entity_New(NULL, player, NULL);
    seven->playerindex = 7;
    G_Entity_Spawn(seven);
    EXPECT_EQ(G_World.playerinformation[7], G_Entity_GetIndex(seven));
    G_Entity *nobody = G_Entity_New(NULL, player, NULL);
    G_Entity_Spawn(nobody); /* player index -1 */
    // An entry of 0 means that no record was stored. The index -1 must neither reach the array nor
    // be clamped to player 0.
    EXPECT_EQ(G_World.playerinformation[0], 0u);
    Frames(1);
}

TEST_F(CodeClassTest, ViewTurnsClampPitchAndWrapYaw)
{
    // Angles are pitch, yaw and roll in degrees. Pitch is clamped, so 80 + 20 gives 90; yaw wraps,
    // so 350 + 20 gives 10 and 10 - 20 gives 350; roll ends at 0 whatever goes in, as 30 + 3 does
    // in the last row.
    struct {
        double start[3];
        double changes[3];
        double expected[3];
    } cases[] = {
        {{80, 0, 5}, {20, 0, 0}, {90, 0, 0}},
        {{-80, 0, 0}, {-30, 0, 0}, {-90, 0, 0}},
        {{0, 350, 0}, {0, 20, 0}, {0, 10, 0}},
        {{0, 370, 0}, {0, 0, 0}, {0, 10, 0}},
        {{0, 10, 0}, {0, -20, 0}, {0, 350, 0}},
        {{0, 0, 0}, {0, -720, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, -1e-300, 0}, {0, 0, 0}}, /* rounds to 360 itself: stays inside [0, 360) */
        {{10, 20, 30}, {1, 2, 3}, {11, 22, 0}},
    };
    for (auto &c : cases) {
        // A copy, since TurnView changes the angles in place and the start values are still wanted
        // for the failure message.
        double angles[3] = {c.start[0], c.start[1], c.start[2]};
        G_CodeClass_TurnView(angles, c.changes);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(angles[k], c.expected[k], 1e-9) << c.start[0] << " " << c.start[1] << " " << k;
        // The range is tested exactly as well, because the tolerance above would accept a tiny
        // negative yaw as 0.
        EXPECT_LT(angles[1], 360.0);
        EXPECT_GE(angles[1], 0.0);
    }
}

TEST_F(CodeClassTest, SpectatorWaitsAndLooksWhereItFaces)
{
    G_EntityClass *spectator = Test_DefineClass("spectator", "spectator");
    spectator->speed = 10;
    G_Entity *e = SpawnOf(spectator, 1, 2, 3);
    // Spawning sets torsotime to 0.2, the seconds a spectator has to wait before its attack button
    // can respawn it.
    EXPECT_EQ(e->torsotime, 0.2);
    EXPECT_EQ(e->shape.numpoints, 8u);
    // The bounds reach 0.25 from the origin on each side: 1 - 0.25 = 0.75 in x and 3 + 0.25 = 3.25
    // in z. The eight points are the corners of that box.
    EXPECT_EQ(e->mins[0], 0.75);
    EXPECT_EQ(e->maxs[2], 3.25);

    e->viewangles[0] = 30;
    // Out of range on purpose. The think normalises the view even without input, so 400 becomes 40
    // and the roll of 9 becomes 0.
    e->viewangles[1] = 400;
    e->viewangles[2] = 9;
    int32_t version = e->version;
    Frames(2, 0.05);
    // Two frames of 0.05 taken from 0.2 leave 0.1.
    EXPECT_NEAR(e->torsotime, 0.1, 1e-12);
    // Two more frames should use up the rest, but rounding may leave a sliver that costs a third.
    // Four are enough either way, so only the sign is checked and then that the value stays put.
    Frames(4, 0.05);
    double waited = e->torsotime; /* counted down past zero, then it rests */
    EXPECT_LE(waited, 0.0);
    Frames(2, 0.05);
    EXPECT_EQ(e->torsotime, waited);
    EXPECT_NE(e->version, version);
    EXPECT_NEAR(e->viewangles[1], 40, 1e-12);
    EXPECT_EQ(e->viewangles[2], 0.0);
    Mat4 eye;
    Mat4_SetFromOriginAnglesScale(&eye, 1, 2, 3, 30, 40, 0, 1);
    // Three rows by four columns cover the axes and the position. The eye sits at the entity's
    // origin, turned by the normalised angles, with no offset.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(MAT4(&e->eyetransform, r, c), MAT4(&eye, r, c), 1e-12) << r << c;
    /* Without a server no input arrives: no wish, no velocity, no move. */
    EXPECT_EQ(e->motion.velocity[0], 0.0);
    EXPECT_EQ(MAT4(&e->motion.transform, 0, 3), 1.0);
}

TEST_F(CodeClassTest, SpectatorChangesClassOnlyIntoPlayerClasses)
{
    G_EntityClass *spectator = Test_DefineClass("spectator", "spectator");
    G_EntityClass *body = Test_DefineClass("grunt", "vehicle_tank");
    G_EntityClass *armed = Test_DefineClass("grunt_armed", "vehicle_tank");
    String_Set(&body->playerclassname, G_Globals.worldZone, "grunt", __FILE__, __LINE__);
    String_Set(&armed->playerclassname, G_Globals.worldZone, "grunt", __FILE__, __LINE__);
    // Both tank classes belong to the player class "grunt", and the item class is the only
    // difference between them. It marks the armed variant, which a player may not choose directly.
    String_Set(&armed->itemclassname, G_Globals.worldZone, "gun", __FILE__, __LINE__);
    String_Set(&spectator->playerclassname, G_Globals.worldZone, "grunt", __FILE__, __LINE__);

    G_Entity *e = SpawnOf(spectator, 4, 5, 6);
    e->playerindex = 3;
    e->viewangles[1] = 90;
    G_World.players[3].entity = e;
    const G_CodeClass *code = spectator->codeclass;

    // An armed variant, a class that does not exist, and a name that merely begins like an
    // existing one.
    const char *refused[] = {"grunt_armed", "nosuch", "spectator_but_not"};
    for (const char *name : refused) {
        // Whatever a refusal prints is swallowed to keep the test output readable; only the
        // unchanged entity matters here.
        testing::internal::CaptureStdout();
        code->command(e, &G_World.players[3], "changeclass", name);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e->eclass, spectator) << name;
        EXPECT_EQ(G_World.players[3].entity, e) << name;
    }
    code->command(e, &G_World.players[3], "dance", NULL); /* ignored */
    EXPECT_EQ(e->eclass, spectator);

    // Noted beforehand, because e no longer points to a live entity once the class change
    // succeeds.
    uint32_t index = G_Entity_GetIndex(e);
    // The class is found whatever the case of the name given, as with code class names.
    code->command(e, &G_World.players[3], "changeclass", "GRUNT");
    G_Entity *now = G_World.players[3].entity;
    ASSERT_NE(now, nullptr);
    EXPECT_NE(G_Entity_GetIndex(now), index); /* the new body existed before the old one went */
    // An entity slot whose class is null is free, so the spectator has been removed.
    EXPECT_EQ(G_World.entities[index].eclass, nullptr);
    EXPECT_EQ(now->eclass, body);
    // Player index, view and position pass from the old body to the new one; 5 is the y the
    // spectator was spawned at.
    EXPECT_EQ(now->playerindex, 3);
    EXPECT_EQ(now->viewangles[1], 90.0);
    EXPECT_EQ(MAT4(&now->motion.transform, 1, 3), 5.0);
    EXPECT_NE(now->worldlink.prevnext, nullptr); /* spawned */
}

TEST_F(CodeClassTest, VehiclesLoseHealthToEveryDamageKind)
{
    const char *names[] = {"vehicle_apc", "vehicle_tank", "vehicle_dropship", "vehicle_turret"};
    for (const char *name : names) {
        G_Entity *e = Spawn(name);
        e->health = 100;
        G_Entity_Damage(e, G_DAMAGE_HURT, 10, NULL, NULL);
        G_Entity_Damage(e, G_DAMAGE_SHAKE, 5, NULL, NULL);
        // A kill is counted like the other kinds and only takes its amount: 100 - 10 - 5 - 20 =
        // 65. Pain adds up the same three amounts to 35.
        G_Entity_Damage(e, G_DAMAGE_KILL, 20, NULL, e);
        EXPECT_EQ(e->health, 65.0f) << name;
        EXPECT_EQ(e->pain, 35.0f) << name;
        Frames(1);
        EXPECT_EQ(e->health, 65.0f) << name; /* they do nothing else */
    }
}

TEST_F(CodeClassTest, ItemsRegenerateOncePerFrameWithinTheirCap)
{
    G_EntityClass *owner = Test_DefineClass("owner", "vehicle_apc");
    G_EntityClass *gun = Test_DefineClass("gun", "item");
    // Weapon 0 gains 1 a frame up to 30, while weapon 1 has a negative rate and loses 2 a frame
    // from its 5.
    gun->weapons[0].max = 30;
    gun->weapons[0].regen = 1;
    gun->weapons[1].max = 5;
    gun->weapons[1].regen = -2;
    G_Entity *tank = SpawnOf(owner);
    G_Entity *item = G_Entity_Inventory_AddItem(tank, "hand", gun);
    ASSERT_NE(item, nullptr);
    // A newly added item starts with its ammunition at the maximum, so it has to be lowered before
    // any gain can be seen.
    EXPECT_EQ(item->ammo[0], 30.0f);
    item->ammo[0] = 25;
    Frames(3, 1.0);  /* long frames gain no more than short ones */
    // 25 + 1 + 1 + 1: the gain goes by frames and not by seconds, although each of these frames
    // lasts a whole second.
    EXPECT_EQ(item->ammo[0], 28.0f);
    EXPECT_EQ(item->ammo[1], 0.0f); /* 5 - 2 - 2 - 2, held at 0 */
    Frames(10, 0.001);
    // Ten more gains from 28 would make 38, so this is the cap at work.
    EXPECT_EQ(item->ammo[0], 30.0f);
}

TEST_F(CodeClassTest, PickupsSetTheirModelOnTheFirstThinkThenIdle)
{
    G_Entity *e = Spawn("pickup");
    // Set after the spawn, so that the first think has something to replace.
    e->model = 7;
    int32_t version = e->version;
    Frames(1);
    EXPECT_LT(e->respawntime, 0.0);
    EXPECT_EQ(e->model, 0u); /* the class's model */
    EXPECT_NE(e->version, version);
    version = e->version;
    // The version stands still from here on, so the model is set once and not on every think.
    Frames(5);
    EXPECT_EQ(e->version, version);
}

/*
 * Entity updates: the server's entity written by its class, then read back by
 * the client's reader as a new entity under a server number of its own.
 */
class CodeClassPacketTest : public CodeClassTest, protected TestEntityPackets {
protected:
    void SetUp() override
    {
        // The world has to exist before the packet helpers start, and TearDown takes the two down
        // in the reverse order.
        CodeClassTest::SetUp();
        TestEntityPackets::Up();
    }
    void TearDown() override
    {
        TestEntityPackets::Down();
        CodeClassTest::TearDown();
    }
    // Without axes only column 3, the position, is compared, for classes whose updates leave the
    // orientation out. The comparison is exact, so the entities must be placed at values that a
    // float can hold.
    static void ExpectSameTransform(const G_Entity *a, const G_Entity *b, bool axes)
    {
        for (int r = 0; r < 3; r++)
            for (int c = axes ? 0 : 3; c < 4; c++)
                EXPECT_EQ(MAT4(&a->motion.transform, r, c), MAT4(&b->motion.transform, r, c)) << r << c;
    }
    /* A transform whose entries floats hold exactly: turned, scaled and moved. */
    static void Place(G_Entity *e, double yaw, double scale)
    {
        // The cosine of 90 degrees does not come out as exactly 0 in floating point, so the four
        // entries of the turn are overwritten below. With scale 12 they become 0, -12, 12 and 0.
        // Those values suit a yaw of 90 only, whatever yaw is passed.
        Mat4_SetFromOriginAnglesScale(&e->motion.transform, 1.5, -2.25, 3, 0, yaw, 0, scale);
        MAT4(&e->motion.transform, 0, 1) = -scale; /* exact -sin(90) x scale, whatever the rounding */
        MAT4(&e->motion.transform, 1, 0) = scale;
        MAT4(&e->motion.transform, 0, 0) = MAT4(&e->motion.transform, 1, 1) = 0;
    }
};

TEST_F(CodeClassPacketTest, LightsCarryPlacementColoursAndShadow)
{
    G_EntityClass *lamp = Test_DefineClass("lamp", "light");
    G_Entity *e = G_Entity_New(NULL, lamp, NULL);
    Place(e, 90, 12);
    const float light[3] = {0.5f, 0.25f, 1}, ambient[3] = {0.125f, 0, 0}, diffuse[3] = {1, 0.75f, 0.5f},
                specular[3] = {2, 3, 255};
    memcpy(e->lightcolor, light, sizeof(light));
    memcpy(e->ambientcolor, ambient, sizeof(ambient));
    memcpy(e->diffusecolor, diffuse, sizeof(diffuse));
    memcpy(e->specularcolor, specular, sizeof(specular));
    e->shadow = 1;
    G_Entity_Spawn(e);
    // 48 + 6 + 1 + 1 + 18 = 74 bytes: twelve four-byte transform entries, twelve two-byte colour
    // components and two single bytes.
    EXPECT_EQ(Write(e), 12 * 4 + 3 * 2 + 1 + 1 + 9 * 2u);
    G_Entity *copy = Read(lamp);
    ASSERT_NE(copy, nullptr);
    // The reader has to have made a second entity; otherwise the checks below would compare e with
    // itself.
    ASSERT_NE(copy, e);
    ExpectSameTransform(e, copy, true);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(copy->lightcolor[k], light[k]);
        EXPECT_EQ(copy->ambientcolor[k], ambient[k]);
        EXPECT_EQ(copy->diffusecolor[k], diffuse[k]);
        EXPECT_EQ(copy->specularcolor[k], specular[k]);
    }
    EXPECT_EQ(copy->shadow, 1);
    EXPECT_EQ(copy->cubemap, 0u);
    EXPECT_EQ(copy->radius, 12.0); /* a light's radius is its scale, once linked */
}

TEST_F(CodeClassPacketTest, ModelsCarryPlacementAndEveryUpdateSetsTheModel)
{
    const char *names[] = {"model", "model_noshadow", "model_sky", "room"};
    for (const char *name : names) {
        G_Entity *e = Spawn(name);
        Place(e, 90, 3);
        G_Entity *copy = RoundTrip(e);
        ASSERT_NE(copy, nullptr) << name;
        ExpectSameTransform(e, copy, true);
        EXPECT_EQ(copy->flags, e->flags) << name;
        int32_t version = copy->version;
        Read(e->eclass); /* the same update again: the model is set again */
        EXPECT_NE(copy->version, version) << name;
        // The next class needs a new server number, or its update would be taken for one about the
        // copy that was just read.
        number++;
    }
}

TEST_F(CodeClassPacketTest, TeamRecordsCarryNameFlagsAndScore)
{
    G_EntityClass *team = Test_DefineClass("teaminformation", "teaminformation");
    G_Entity *e = G_Entity_New(NULL, team, NULL);
    e->team = 2;
    e->teamflags = 3;
    e->score = 12.9;
    String_Set(&e->name, G_Globals.worldZone, "Blue", __FILE__, __LINE__);
    G_Entity_Spawn(e);
    G_Entity *copy = RoundTrip(e);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->team, 2u);
    EXPECT_STREQ(copy->name, "Blue");
    EXPECT_EQ(copy->teamflags, 3u);
    EXPECT_EQ(copy->score, 12.0); /* sent whole */
    // Spawning e had stored its own index here. Reading the update stores the copy's, so the map
    // follows the entity that came last.
    EXPECT_EQ(G_World.teaminformation[2], G_Entity_GetIndex(copy));

    /* Long names are cut to what a record keeps; a negative score is sent as 0. */
    std::string longName(100, 'x');
    String_Set(&e->name, G_Globals.worldZone, longName.c_str(), __FILE__, __LINE__);
    e->score = -5;
    // The server number is unchanged, so this updates the existing copy instead of making another,
    // and the pointer stays good.
    RoundTrip(e);
    EXPECT_EQ(std::string(copy->name), longName.substr(0, 63));
    EXPECT_EQ(copy->score, 0.0);
}

TEST_F(CodeClassPacketTest, PlayerRecordsCarryThePlayersStateAndAnEmptyNameClearsIt)
{
    G_EntityClass *info = Test_DefineClass("playerinformation", "playerinformation");
    G_EntityClass *pad = Test_DefineClass("pad", "spawnpad");
    G_Entity *body = SpawnOf(pad);
    // Updates name entities by the server's number, and the reader turns that into a local one
    // through this map. The pad was never sent, so it is mapped to itself by hand for the player's
    // body to be found.
    G_NetEntityMap[G_Entity_GetIndex(body)] = (int16_t)G_Entity_GetIndex(body);
    G_Entity *e = G_Entity_New(NULL, info, NULL);
    e->playerindex = 5;
    e->team = 1;
    e->score = 7;
    String_Set(&e->name, G_Globals.worldZone, "Alice", __FILE__, __LINE__);
    G_Entity_Spawn(e);
    // In use, ping, packet loss and body, in that order. The writer takes these from the player's
    // entry and not from the record entity.
    G_World.players[5] = {1, 50, 3, body};

    G_Entity *copy = RoundTrip(e);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->playerindex, 5);
    EXPECT_STREQ(copy->name, "Alice");
    EXPECT_EQ(copy->team, 1u);
    EXPECT_EQ(copy->score, 7.0);
    EXPECT_EQ(G_World.playerinformation[5], G_Entity_GetIndex(copy));

    /* What the client knows of the player comes from the update alone. */
    G_World.players[5] = {0, 0, 0, NULL};
    // Reads the same bytes again, so the cleared entry can only be refilled from the packet.
    Read(info);
    EXPECT_EQ(G_World.players[5].inuse, 1);
    EXPECT_EQ(G_World.players[5].ping, 50);
    EXPECT_EQ(G_World.players[5].packetloss, 3);
    EXPECT_EQ(G_World.players[5].entity, body);

    String_Free(&e->name);
    // Put back in use so that the reader has something to clear when the empty name arrives.
    G_World.players[5] = {1, 50, 3, body};
    // Two bytes for the slot and one for the end of the empty string. Team, score, ping and the
    // rest are left out, and the reader must not look for them.
    EXPECT_EQ(Write(e), 2 + 1u); /* slot and an empty name only */
    Read(info);
    EXPECT_STREQ(copy->name, "");
    EXPECT_EQ(copy->team, 0u);
    EXPECT_EQ(copy->score, 0.0);
    EXPECT_EQ(G_World.players[5].inuse, 0);
    EXPECT_EQ(G_World.players[5].entity, nullptr);
}

TEST_F(CodeClassPacketTest, SlotsAndTeamsBeyondTheTablesAreNotStored)
{
    G_EntityClass *info = Test_DefineClass("playerinformation", "playerinformation");
    G_EntityClass *team = Test_DefineClass("teaminformation", "teaminformation");
    G_EntityClass *spectator = Test_DefineClass("spectator", "spectator");
    struct {
        G_EntityClass *eclass;
        // The largest values a two-byte slot and a one-byte team can carry, 65535 and 255, are
        // among the cases. 65535 is also what -1 becomes in two bytes.
        int slotOrTeam;
    } cases[] = {{info, 256}, {info, 65535}, {spectator, 300}, {team, 16}, {team, 255}};
    for (auto &c : cases) {
        struct {
            G_PlayerState players[G_WORLD_MAXPLAYERS];
            uint32_t playerinformation[G_WORLD_MAXPLAYERS];
            uint32_t teaminformation[G_WORLD_MAXTEAMS];
        } before;
        // The update is built by hand in the order the reader takes it, beginning with the entity
        // number. A change to a class's packet layout has to be repeated here.
        G_PacketBuffer_Init(&packet, 0, sizeof(data), data);
        G_PacketBuffer_WriteShort(&packet, number);
        if (c.eclass == team) {
            G_PacketBuffer_WriteByte(&packet, c.slotOrTeam);
            G_PacketBuffer_WriteString(&packet, "Far");
            G_PacketBuffer_WriteShort(&packet, 0);
            G_PacketBuffer_WriteShort(&packet, 0);
        } else if (c.eclass == info) {
            G_PacketBuffer_WriteShort(&packet, c.slotOrTeam);
            G_PacketBuffer_WriteString(&packet, "Mallory");
            // These fields are nonzero so that a wrongly stored record would differ from an empty
            // table entry.
            G_PacketBuffer_WriteShort(&packet, 1);
            G_PacketBuffer_WriteByte(&packet, 1);
            G_PacketBuffer_WriteShort(&packet, 1);
            G_PacketBuffer_WriteByte(&packet, 1);
            G_PacketBuffer_WriteShort(&packet, 1);
        } else {
            G_EntityMotion none = G_IdentityMotion;
            double angles[3] = {0, 0, 0};
            G_PacketBuffer_WriteShort(&packet, c.slotOrTeam);
            G_PacketBuffer_WriteMotion(&packet, &none, 1, 0, 0, 1, 0);
            G_PacketBuffer_WriteAngles(&packet, angles);
        }
        // The copies are taken just before the read, and the whole tables are compared afterwards,
        // so a store under a wrong but valid index is caught too.
        memcpy(&before.players, &G_World.players, sizeof(before.players));
        memcpy(&before.playerinformation, &G_World.playerinformation, sizeof(before.playerinformation));
        memcpy(&before.teaminformation, &G_World.teaminformation, sizeof(before.teaminformation));
        G_Entity *copy = Read(c.eclass);
        // A bad slot or team does not cost the entity: it is still made, just not entered in the
        // tables.
        ASSERT_NE(copy, nullptr) << c.slotOrTeam;
        EXPECT_EQ(memcmp(&before.players, &G_World.players, sizeof(before.players)), 0);
        EXPECT_EQ(memcmp(&before.playerinformation, &G_World.playerinformation, sizeof(before.playerinformation)), 0);
        EXPECT_EQ(memcmp(&before.teaminformation, &G_World.teaminformation, sizeof(before.teaminformation)), 0);
        if (c.eclass != team) {
            // A slot that does not fit is read as belonging to no player, so later uses of the
            // index do not meet the raw value.
            EXPECT_EQ(copy->playerindex, -1) << c.slotOrTeam;
        }
        number++;
    }
}

TEST_F(CodeClassPacketTest, SpectatorsCarrySlotPositionVelocityAndView)
{
    G_EntityClass *spectator = Test_DefineClass("spectator", "spectator");
    G_Entity *e = G_Entity_New(NULL, spectator, NULL);
    Mat4_SetTranslate(&e->motion.transform, 4, -5, 6.5);
    Vec3d_Set(e->motion.velocity, 1, 0.5, -2);
    e->viewangles[0] = -45;
    e->viewangles[1] = 90;
    e->playerindex = 4;
    G_Entity_Spawn(e);
    G_Entity *copy = RoundTrip(e);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->playerindex, 4);
    EXPECT_EQ(G_World.players[4].entity, copy);
    // Only the position is compared, as a spectator's orientation travels in its view angles.
    ExpectSameTransform(e, copy, false);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(copy->motion.velocity[k], e->motion.velocity[k]) << k;
    EXPECT_EQ(copy->viewangles[0], -45.0);
    EXPECT_EQ(copy->viewangles[1], 90.0);
    EXPECT_EQ(copy->viewangles[2], 0.0);
    EXPECT_EQ(copy->shape.numpoints, 8u); /* the box comes with the first update */

    /* A spectator that belongs to no player stays so. */
    e->playerindex = -1;
    // The slot is sent unsigned in two bytes, and -1 has to come back as -1 rather than as a large
    // slot.
    RoundTrip(e);
    EXPECT_EQ(copy->playerindex, -1);
}

TEST_F(CodeClassPacketTest, ClassesWithoutFieldsSendOnlyTheirNumber)
{
    const char *names[] = {"vehicle_apc", "vehicle_tank", "vehicle_dropship", "vehicle_turret", "spawnpad",
                           "item", "pickup", "gravitysphere"};
    for (const char *name : names) {
        G_Entity *e = Spawn(name);
        e->health = 50;
        // The count leaves out the entity number that precedes the fields, so 0 means the class
        // wrote nothing of its own, not even the health set above.
        EXPECT_EQ(Write(e), 0u) << name;
        G_Entity *copy = Read(e->eclass);
        ASSERT_NE(copy, nullptr) << name;
        EXPECT_EQ(copy->eclass, e->eclass) << name;
        number++;
    }
}

/*
 * Spectators with a local server: player 0 joins over the loopback and flies
 * by its slot's input; a spawn pad 20 units out gives "grunt" bodies.
 */
class SpectatorServerTest : public ::testing::Test {
protected:
    G_EntityClass *spectator = nullptr, *editor = nullptr, *grunt = nullptr, *pad = nullptr;
    G_Entity *padEntity = nullptr;

    void SetUp() override
    {
        Test_GameUp();
        Cvar_Set("sv_port", "0");
        Cvar_Set("sv_maxplayers", "2");
        Cvar_Set("sv_networkdebug_read", "0");
        Test_DefineClass("playerinformation", "playerinformation");
        Test_DefineClass("teaminformation", "teaminformation");
        spectator = Test_DefineClass("spectator", "spectator");
        spectator->speed = 4;
        editor = Test_DefineClass("editor", "spectator");
        // The editor runs the same code class as the spectator, and this flag alone keeps its
        // attack button from respawning it.
        editor->editor = 1;
        grunt = Test_DefineClass("grunt", "vehicle_tank");
        pad = Test_DefineClass("spawnplayer", "spawnpad");
        // The player class makes these three acceptable to the changeclass command and names what
        // a respawn turns into. The spawn pad's class gets none and is therefore refused.
        for (G_EntityClass *c : {spectator, editor, grunt})
            String_Set(&c->playerclassname, G_Globals.worldZone, "grunt", __FILE__, __LINE__);
        G_Server_SetActive(1);
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, 20, 0, 0);
        padEntity = G_Entity_New(NULL, pad, &motion);
        String_Set(&padEntity->spawnclass, G_Globals.worldZone, "grunt", __FILE__, __LINE__);
        // The pad has to be in the world before the player connects, because the first body is
        // placed at it.
        G_Entity_Spawn(padEntity);
        VXNET_Address address;
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 70);
        Test_Captured([&] { G_Server_ConnectPlayer(0, G_ServerState.sockets[0], &address, "\\name\\Ann"); });
    }
    void TearDown() override { Test_GameDown(); }

    G_PlayerSlot *Slot() { return &G_ServerState.players[0]; }
    G_Entity *Body() { return G_World.players[0].entity; }
    // Column 3 of the transform is the position, and k picks x, y or z.
    static double Origin(const G_Entity *e, int k) { return MAT4(&e->motion.transform, k, 3); }
    // Collects the command texts queued for the player, oldest first. The first byte of a message
    // is its kind and the text follows it; the length is tested first so that an empty message is
    // never looked into.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        const G_NetConnection *c = Slot()->connection;
        for (uint32_t i = 0; i < c->numpending; i++)
            if (c->pending[i].length && c->pending[i].data[0] == G_NETPROC_COMMAND)
                texts.push_back((const char *)c->pending[i].data + 1);
        return texts;
    }
};

TEST_F(SpectatorServerTest, FliesByTheSlotsInputAndTellsTheConnectionWhereItLooks)
{
    G_Entity *e = Body();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->eclass, spectator);
    EXPECT_EQ(Origin(e, 0), 20.0);
    EXPECT_EQ(Origin(e, 2), 2.0); /* raised off the pad */

    // Left and right are held together to show that they cancel, while forward and up add to each
    // other.
    Slot()->buttons = G_BUTTON_FORWARD | G_BUTTON_UP | G_BUTTON_LEFT | G_BUTTON_RIGHT;
    Slot()->yawchange = 90;
    G_World_Frame(0.25);
    // The turn is used up by the frame that applies it; if it stayed in the slot, the view would
    // keep turning every frame.
    EXPECT_EQ(Slot()->yawchange, 0.0); /* taken */
    EXPECT_EQ(e->viewangles[1], 90.0);
    /* Forward is +Y at yaw 90; left and right cancel; the wish is not normalised. */
    EXPECT_NEAR(e->motion.velocity[0], 0, 1e-12);
    EXPECT_NEAR(e->motion.velocity[1], 4, 1e-12);
    EXPECT_NEAR(e->motion.velocity[2], 4, 1e-12);
    // A speed of 4 for 0.25 seconds moves the body by 1, so y goes from 0 to 1 and z from 2 to 3.
    EXPECT_NEAR(Origin(e, 1), 1, 1e-9);
    EXPECT_NEAR(Origin(e, 2), 3, 1e-9);
    EXPECT_NEAR(MAT4(&e->eyetransform, 1, 3), 1, 1e-9);
    EXPECT_NEAR(Slot()->connection->viewerorigin[1], 1, 1e-9);
    EXPECT_EQ(Slot()->connection->viewradius, 1000000.0);
    EXPECT_EQ(Slot()->connection->priority[G_Entity_GetIndex(e)] != 0, true);

    // Each turn starts from where the one before it ended. Pitch goes 0 + 200 to 90, 90 - 500 to
    // -90, stays, then -90 + 45 to -45; yaw goes 90 + 280 to 10, then 10 - 20 to 350.
    struct {
        double pitch, yaw;
        double expectedPitch, expectedYaw;
    } turns[] = {{200, 0, 90, 90}, {-500, 0, -90, 90}, {0, 280, -90, 10}, {45, -20, -45, 350}};
    Slot()->buttons = 0;
    for (auto &t : turns) {
        Slot()->pitchchange = t.pitch;
        Slot()->yawchange = t.yaw;
        G_World_Frame(1.0 / 60);
        EXPECT_NEAR(e->viewangles[0], t.expectedPitch, 1e-9) << t.pitch;
        EXPECT_NEAR(e->viewangles[1], t.expectedYaw, 1e-9) << t.yaw;
    }
    // With no button held the velocity drops to zero at once; there is no gliding.
    EXPECT_EQ(e->motion.velocity[1], 0.0);
}

TEST_F(SpectatorServerTest, AttackRespawnsOnlyAfterTheWaitAndNeverAnEditor)
{
    G_Entity *e = Body();
    uint32_t index = G_Entity_GetIndex(e);
    // The button stays down through all the frames, so the respawn comes as soon as the wait
    // allows and needs no new press.
    Slot()->buttons = G_BUTTON_ATTACK1;
    Test_Captured([] {
        G_World_Frame(0.1);
        G_World_Frame(0.1);
    });
    EXPECT_EQ(Body(), e); /* still waiting at 0.2 s */
    std::string out = Test_Captured([] {
        G_World_Frame(0.1);
        G_World_Frame(0.1);
    });
    ASSERT_NE(Body(), e) << out;
    EXPECT_EQ(Body()->eclass, grunt); /* the spawn pad's class */
    EXPECT_EQ(Body()->playerindex, 0);
    EXPECT_EQ(G_World.entities[index].eclass, nullptr); /* the spectator went, after the body came */

    /* Into the editor's body by command; its attack never respawns. */
    G_Server_PlayerCommand(0, "changeclass spectator");
    ASSERT_EQ(Body()->eclass, grunt); /* the grunt has no command slot: nothing happens */
    // A grunt cannot leave its body by command, so the server is asked directly for a spectator
    // before the editor can be chosen.
    Test_Captured([] { G_Server_SpawnPlayer(0, 0, "spectator"); });
    G_Server_PlayerCommand(0, "changeclass editor");
    ASSERT_EQ(Body()->eclass, editor);
    G_Entity *flying = Body();
    Slot()->buttons = G_BUTTON_ATTACK1;
    Test_Captured([] {
        // Two seconds, ten times the wait, so a respawn that was merely late would be seen.
        for (int i = 0; i < 20; i++)
            G_World_Frame(0.1);
    });
    EXPECT_EQ(Body(), flying);
}

TEST_F(SpectatorServerTest, CommandsRespawnAndRefuseClasses)
{
    G_Entity *e = Body();
    G_Server_PlayerCommand(0, "changeclass nosuch");
    G_Server_PlayerCommand(0, "changeclass spawnplayer"); /* no player class */
    std::vector<std::string> texts = Texts();
    // Joining may already have queued other commands, so the two refusals are looked for at the
    // end of the list.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "print No such player class.\n");
    EXPECT_EQ(texts.back(), "print No such player class.\n");
    EXPECT_EQ(Body(), e);

    // Giving grunt an item class turns it into an armed variant, so the same name that would have
    // been accepted is now refused.
    String_Set(&grunt->itemclassname, G_Globals.worldZone, "gun", __FILE__, __LINE__);
    G_Server_PlayerCommand(0, "changeclass grunt"); /* an armed variant is not chosen directly */
    EXPECT_EQ(Body(), e);
    EXPECT_EQ(Texts().back(), "print No such player class.\n");

    // Respawning is not bound by that rule and still gives a grunt at the pad. The test has run no
    // frame, so unlike the attack button the command does not wait either.
    std::string out = Test_Captured([] { G_Server_PlayerCommand(0, "respawn"); });
    ASSERT_NE(Body(), e) << out;
    EXPECT_EQ(Body()->eclass, grunt);
    EXPECT_NEAR(Origin(Body(), 0), 20, 1e-9);
}

TEST_F(SpectatorServerTest, NoNewBodyKeepsTheSpectator)
{
    G_Entity *e = Body();
    // No row of the table has this code class name, so the entity class can be looked up but no
    // entity can be made from it.
    G_EntityClass *broken = Test_DefineClass("broken", "nosuchcode");
    String_Set(&broken->playerclassname, G_Globals.worldZone, "broken", __FILE__, __LINE__);
    String_Set(&spectator->playerclassname, G_Globals.worldZone, "broken", __FILE__, __LINE__);

    std::string out = Test_Captured([] { G_Server_PlayerCommand(0, "respawn"); });
    // Searched for within the output here, while the class change below has to print exactly this
    // line and nothing else.
    EXPECT_NE(out.find("^1G_Entity_New: entityclass ^7broken^1 has no code class\n"), std::string::npos) << out;
    EXPECT_EQ(Body(), e); /* the player keeps flying rather than losing its body */
    // The old body may only be removed once the new one exists. In the other order a failed
    // creation would leave the player without an entity.
    EXPECT_EQ(e->eclass, spectator);
    EXPECT_EQ(e->playerindex, 0);

    out = Test_Captured([] { G_Server_PlayerCommand(0, "changeclass broken"); });
    EXPECT_EQ(out, "^1G_Entity_New: entityclass ^7broken^1 has no code class\n");
    EXPECT_EQ(Body(), e);
    EXPECT_EQ(e->eclass, spectator);
}

} // namespace
