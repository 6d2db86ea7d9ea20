/*
 * A player's life through the real program and a UDP client of the test:
 * the spectator presses attack and spawns as infantry on the spawn pad,
 * whose first think fires the launcher it was given (from its eye: the body
 * has no model), the rocket flies and ends in an explosion whose radius
 * damage kills the shooter, and the death is announced. Nothing in the level
 * is solid without models, so gravity is off and the body floats on its pad.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "test_udpclient.h"

namespace {

/* Class numbers on the wire: the rows of the spreadsheet below. */
enum { Spectator = 1, Player, PlayerLauncher, Launcher, Rocket, RocketExplosion, TeamInfo, PlayerInfo, Pad };

const char *const Spreadsheet =
    "CodeName\tClass\tPlayerClass\tItemClass\tAnimationPrefix\tHealth\tJetPackFuel\tFuelMax\tSpeed\tArmorType\t"
    "1Max\t1Projectile\t1Shots\t1Spread\t1Refire\tLifeTime\tExplosionCodeName\tDamage1\tDamageRadius\tI0C\t"
    "Holdable\tC00\n"
    "spectator\tspectator\tplayer\t\t\t\t\t\t10\n"
    "player\tinfantry\tplayer\t\tmodels/test/\t100\t100\t100\t6\t1\t\t\t\t\t\t\t\t\t\tlauncher\n"
    "player_launcher\tinfantry\tplayer\tlauncher\tmodels/test/\t100\t100\t100\t6\t1\t\trocket\t1\t0\t0.8\n"
    "launcher\titem\t\t\t\t\t\t\t\t\t20\t\t\t\t\t\t\t\t\t\tTRUE\tplayer_launcher\n"
    "rocket\tprojectile\t\t\t\t\t\t\t2\t\t\t\t\t\t\t0.5\trocket_explosion\n"
    "rocket_explosion\texplosion\t\t\t\t\t\t\t\t\t\t\t\t\t\t0.6\t\t500\t4\n"
    "teaminformation\tteaminformation\n"
    "playerinformation\tplayerinformation\n"
    "spawnplayer\tspawnpad\n";

const char *const Level = "{\n\"classname\" \"spawnplayer\"\n\"origin\" \"3 4 0\"\n\"spawnclass\" \"player\"\n}\n";

/* Bytes of each class's update fields after the entity number. */
int FieldLength(uint32_t classIndex, const unsigned char *fields, size_t left)
{
    size_t name;
    switch (classIndex) {
    case Spectator:
        return 2 + 6 * 4 + 6;
    case Player:
    case PlayerLauncher:
        return 2 + 1 + 6 * 4 + 6 + 2 + 1 + 1 + 2 + 2;
    case Launcher:
    case Pad:
        return 0;
    case Rocket:
        return 19 * 4;
    case RocketExplosion:
        return 3 * 4 + 2;
    case TeamInfo:
        name = left > 1 ? strnlen((const char *)fields + 1, left - 1) : left;
        return (int)(1 + name + 1 + 4);
    case PlayerInfo:
        name = left > 2 ? strnlen((const char *)fields + 2, left - 2) : left;
        return (int)(2 + name + 1 + (name ? 8 : 0));
    default:
        return -1;
    }
}

} // namespace

TEST(E2EInfantry, SpectatorSpawnsFiresAndDiesByItsOwnExplosion)
{
    TestGameFolders g;
    ASSERT_EQ(Test_WriteFile(g.base + "gamedefs/entities.csv", Spreadsheet), 1);
    ASSERT_EQ(Test_WriteFile(g.base + "maps/arena.ent", Level), 1);
    TestRunOptions options;
    options.workDir = g.work;
    options.home = g.home;
    options.timeLimit = 60;
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+sv_port", "0", "+sv_gravityvector", "\"0 0 0\"", "+map", "arena"}, options));
    ASSERT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    int port = TestUdp_ListeningPort(p.output);
    ASSERT_GT(port, 0) << p.output;

    TestUdpClient c(port);
    c.fieldLength = FieldLength;
    ASSERT_EQ(c.Connect("Probe", 100000).find("clientaccept\\sv_maxclients\\"), 0u);
    /* The new player's spectator comes in updates of its own slot. */
    auto mine = [&](uint32_t classIndex) {
        for (const TestUdpEntity &e : c.entities)
            if (e.classIndex == classIndex && e.fields.size() >= 2 &&
                TestUdp_U16((const unsigned char *)e.fields.data()) == 1)
                return true;
        return false;
    };
    ASSERT_TRUE(c.Play(10000, 0, [&] { return mine(Spectator); })) << p.output;
    /* Its spectator was made on the pad; what follows comes of the attack. */
    ASSERT_TRUE(Test_WaitForOutput(
        p, "@ip 127.0.0.1\nspawning player entityclass \"player\" at origin 3.000000 4.000000 0.000000\n", 10))
        << p.output;
    size_t joined = p.output.size();

    auto died = [&] {
        for (const std::string &text : c.commands)
            if (text.find("print ^7Probe^1 died\n") == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(c.Play(15000, 0x80, died)) << p.output;
    ASSERT_TRUE(Test_WaitForOutputAfter(p, "^7Probe^1 died\n", joined, 10)) << p.output;

    /* On the server: the spawn, the shot from the eye, the radius damage, the death. */
    std::string after = p.output.substr(joined);
    size_t spawned = after.find("spawning player entityclass \"player\" at origin 3.000000 4.000000 0.000000\n");
    size_t fired = after.find("No TAG_MUZZLE joint in player model, spawning projectile at camera instead\n");
    size_t hurt = after.find("Infantry_Damage: entity ");
    size_t death = after.find("^7Probe^1 died\n");
    EXPECT_NE(spawned, std::string::npos) << after;
    EXPECT_NE(fired, std::string::npos) << after;
    EXPECT_NE(hurt, std::string::npos) << after;
    EXPECT_LT(spawned, fired);
    EXPECT_LT(fired, hurt);
    EXPECT_LT(hurt, death);
    EXPECT_NE(after.find(" (player_launcher) health reduced from 100.000000 to "), std::string::npos) << after;
    EXPECT_EQ(after.find("NaN velocity"), std::string::npos) << after;

    /* On the wire: the armed body, the rocket, then its explosion; the body's last health is not above 0. */
    size_t firstRocket = c.entities.size(), firstExplosion = c.entities.size();
    bool alive = false, dead = false;
    for (size_t i = 0; i < c.entities.size(); i++) {
        const TestUdpEntity &e = c.entities[i];
        if (e.classIndex == Rocket && firstRocket == c.entities.size())
            firstRocket = i;
        if (e.classIndex == RocketExplosion && firstExplosion == c.entities.size())
            firstExplosion = i;
        if (e.classIndex == PlayerLauncher && TestUdp_U16((const unsigned char *)e.fields.data()) == 1) {
            int16_t health = (int16_t)TestUdp_U16((const unsigned char *)e.fields.data() + 33);
            alive |= health == 100;
            dead |= health <= 0;
        }
    }
    EXPECT_TRUE(alive);
    EXPECT_TRUE(dead);
    EXPECT_LT(firstRocket, c.entities.size());
    EXPECT_LT(firstExplosion, c.entities.size());
    EXPECT_LT(firstRocket, firstExplosion);

    c.SendEndOfConnection("done");
    EXPECT_TRUE(Test_WaitForOutput(p, "player Probe dropped (done)\n", 10)) << p.output;
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
}
