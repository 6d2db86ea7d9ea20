/*
 * The real program keeps a world: initialised at start, stepped by the loop,
 * freed at the end. A dedicated server steps it, and a client over UDP sees
 * its own spectator fly while it holds a key.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "g_world.h"
#include "test_support.h"
#include "test_udpclient.h"

TEST(World, InitialisedAtStartAndFreedAtTheEnd)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+mem_zone", "\"Global Zone World (shared)\"", "+echo", "stepping"}));
    ASSERT_TRUE(Test_WaitForOutput(p, "stepping\n", 30)) << p.output;
    /* The world's node pool is the zone's one block. */
    std::string pool = std::to_string(sizeof(G_WorldNode) * G_WORLD_MAXNODES) + " bytes";
    EXPECT_NE(p.output.find("g_world.cpp"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find(pool), std::string::npos) << p.output;
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    EXPECT_NE(p.output.find("Left Allocations:"), std::string::npos);
    EXPECT_EQ(p.output.find("g_world.cpp", p.output.find("Left Allocations:")), std::string::npos) << p.output;
}

namespace {

struct SpectatorUpdate {
    int player;
    float origin[3];
};

/*
 * The spectator updates a client read, from its datagram dumps
 * (g_network_dumppackets 2) and the offsets its message details give
 * (cl_networkdebug_read 10). A spectator's fields: u16 player slot, then
 * its origin as three big-endian floats.
 */
std::vector<SpectatorUpdate> SpectatorUpdates(const std::string &output)
{
    std::vector<SpectatorUpdate> updates;
    std::vector<unsigned char> datagram;
    for (const std::string &line : Test_Lines(output)) {
        unsigned row = 0;
        int offset = 0, number = 0;
        char kind[64];
        if (line.compare(0, 4, "<-- ") == 0) {
            datagram.clear();
        } else if (line.size() > 5 && line[4] == ':' && sscanf(line.c_str(), "%4x:", &row) == 1 &&
                   row == datagram.size()) {
            for (size_t at = 5; at + 3 <= line.size() && at < 5 + 48; at += 3) {
                unsigned byte;
                if (line[at] != ' ' || sscanf(line.c_str() + at + 1, "%2x", &byte) != 1)
                    break;
                datagram.push_back((unsigned char)byte);
            }
        } else if (sscanf(line.c_str(), "%d:entity %63s %d", &offset, kind, &number) == 3 &&
                   !strcmp(kind, "spectator") && offset >= 0 && (size_t)offset + 18 <= datagram.size()) {
            SpectatorUpdate u;
            u.player = TestUdp_U16(&datagram[offset + 4]);
            for (int i = 0; i < 3; i++)
                u.origin[i] = TestUdp_Float(&datagram[offset + 6 + 4 * i]);
            updates.push_back(u);
        }
    }
    return updates;
}

} // namespace

TEST(World, SteppedByTheLoopAClientSeesItsSpectatorFly)
{
    ASSERT_EQ(system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is missing (tools/setup.sh installs it)";
    std::string serverHome = Test_MakeTempDir("brasmok-e2e-world-server-");
    ASSERT_TRUE(Test_WriteFile(serverHome + "/.brasmok/base/server.cfg", "{ sv_port 0; sv_maxplayers 2; };\nmap test;\n"));
    TestProcess server, client;
    int port = TestUdp_StartDedicated(server, serverHome, 60);
    ASSERT_GT(port, 0);

    TestRunOptions clientOptions;
    clientOptions.timeLimit = 60;
    ASSERT_TRUE(Test_Start(client,
                           {"+cl_networkdebug_read", "10", "+g_network_dumppackets", "2", "+connect",
                            "127.0.0.1:" + std::to_string(port)},
                           clientOptions));
    const std::string accepted = "clientaccept\\sv_maxclients\\2\\playerindex\\1\\";
    ASSERT_TRUE(Test_WaitForOutput(client, accepted, 30)) << client.output;
    ASSERT_TRUE(Test_WaitForOutput(client, ":entity spectator ", 30)) << client.output;
    /* No window manager: the window under the pointer has the keyboard; default.cfg maps w to forward. */
    std::string xdo = "DISPLAY=" + client.display + " xdotool search --sync --name '^Brasmok$' mousemove --window %1 "
                      "400 300 && DISPLAY=" + client.display + " xdotool keydown w";
    ASSERT_EQ(system(xdo.c_str()), 0);
    size_t from = client.output.size();
    Test_WaitForOutputAfter(client, "no such text", from, 2); /* two seconds of updates */
    EXPECT_EQ(Test_Stop(client, SIGTERM, 20), 0);
    EXPECT_EQ(Test_Stop(server, SIGTERM, 20), 0);
    Test_RemoveTree(serverHome);

    /* Among the updates of the client's own spectator (slot 1), later ones lie elsewhere than earlier ones. */
    std::vector<SpectatorUpdate> own;
    for (const SpectatorUpdate &u : SpectatorUpdates(client.output.substr(from)))
        if (u.player == 1)
            own.push_back(u);
    ASSERT_GE(own.size(), 2u) << client.output.substr(from, 4000);
    const SpectatorUpdate &first = own.front(), &last = own.back();
    double moved = 0;
    for (int i = 0; i < 3; i++)
        moved += (last.origin[i] - first.origin[i]) * (last.origin[i] - first.origin[i]);
    EXPECT_GT(moved, 1.0) << "from " << first.origin[0] << " " << first.origin[1] << " " << first.origin[2] << " to "
                          << last.origin[0] << " " << last.origin[1] << " " << last.origin[2] << " in " << own.size()
                          << " updates";
}

/*
 * sv_serverframerate sets the step: each input message reports the world
 * time of the steps run since the last one, and the server sends its
 * player a packet after every step.
 */
TEST(World, ServerFrameRateSetsHowOftenTheWorldSteps)
{
    const struct {
        const char *rate;
        int milliseconds; /* one step's world time */
    } cases[] = {{"8", 125}, {"25", 40}};
    for (const auto &c : cases) {
        TestProcess p;
        /* One frame a second: drawing the level keeps no pass from its steps, even on a loaded machine. */
        ASSERT_TRUE(Test_Start(p, {"+sv_port", "0", "+sv_serverframerate", c.rate, "+g_maxfps", "1",
                                   "+g_maxfps_whenidle", "1", "+map", "test", "+cl_networkdebug_send", "10",
                                   "+sv_networkdebug_send", "5"}));
        ASSERT_TRUE(Test_WaitForOutput(p, "Sending input: ", 30)) << p.output;
        size_t from = p.output.rfind("Sending input: ");
        Test_WaitForOutputAfter(p, "no such text", from, 1.5);
        EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0);

        int inputs = 0, steps = 0, stepsSinceInput = 0;
        for (const std::string &line : Test_Lines(p.output.substr(from))) {
            int ms = 0;
            if (line == "Sending to player #0:") {
                steps++;
                stepsSinceInput++;
            } else if (sscanf(line.c_str(), "Sending input: timedelta:%dms", &ms) == 1) {
                /* The first one follows the steps before the window; 255 ms is the message's limit. */
                if (inputs++ > 0 && ms < 255) {
                    EXPECT_GE(stepsSinceInput, 1) << c.rate << ": " << line;
                    EXPECT_NEAR(ms, stepsSinceInput * c.milliseconds, 1) << c.rate << ": " << line;
                }
                stepsSinceInput = 0;
            }
        }
        /* About rate steps a second (fewer when the machine is slow, never more). */
        int perSecond = 1000 / c.milliseconds;
        EXPECT_GE(steps, perSecond / 2) << c.rate;
        EXPECT_LE(steps, perSecond * 2 + 3) << c.rate;
        EXPECT_GE(inputs, 3) << c.rate;
    }
}
