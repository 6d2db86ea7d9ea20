/*
 * A dedicated server and a client as two real processes on 127.0.0.1, and a
 * UDP prober that speaks the protocol by hand: server queries, the
 * handshake (accepted, wrong protocol, full), chat, drops, the client's
 * input and entity updates, a flood of queries and a client killed without
 * a word.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>

#include "test_support.h"
#include "test_udpclient.h"

namespace {

double Seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

class DedicatedServer : public ::testing::Test {
protected:
    std::string serverHome, clientHome;
    void SetUp() override
    {
        serverHome = Test_MakeTempDir("brasmok-e2e-server-");
        clientHome = Test_MakeTempDir("brasmok-e2e-client-");
        /* The operator's own server.cfg in the user copy: a free port, three slots, a message of the day. */
        ASSERT_TRUE(Test_WriteFile(serverHome + "/.brasmok/base/server.cfg",
                                   "{ sv_port 0; sv_maxplayers 3; motd \"hello e2e\"; sv_networkdebug_read 10; };\n"
                                   "map demo;\n"));
    }
    void TearDown() override
    {
        Test_RemoveTree(serverHome);
        Test_RemoveTree(clientHome);
    }
};

TEST_F(DedicatedServer, PlaysWithAClientAndAProberOverUdp)
{
    TestProcess server;
    int port = TestUdp_StartDedicated(server, serverHome, 120);
    ASSERT_GT(port, 0);
    /* The dedicated server's own client joins its level over the loopback and takes slot 0. */
    ASSERT_TRUE(Test_WaitForOutput(server, "Message of the Day:\nhello e2e\n", 30)) << server.output;

    TestUdpClient probe(port);
    const std::string info = "serverinfo\\gamename\\Brasmok\\modname\\base\\sv_maxclients\\3\\clients\\1\\mapname\\test"
                             "\\hostname\\Brasmok Test Server\\protocol\\Brasmok1";
    EXPECT_EQ(probe.Ask("getserverinfo"), info);
    EXPECT_EQ(probe.Ask("getserverinfo\\challenge\\e2e"), info + "\\challenge\\e2e");
    EXPECT_EQ(probe.Connect("Probe", 5000, "Brasmok2"), "clientreject\\reason\\Incompatible network protocol");
    EXPECT_EQ(probe.Connect(), "clientaccept\\sv_maxclients\\3\\playerindex\\1\\reason\\hello e2e");

    TestProcess client;
    TestRunOptions clientOptions;
    clientOptions.home = clientHome;
    clientOptions.timeLimit = 120;
    ASSERT_TRUE(Test_Start(client,
                           {"+name", "Visitor", "+cl_networkdebug_read", "10", "+connect",
                            "127.0.0.1:" + std::to_string(port)},
                           clientOptions));
    ASSERT_TRUE(Test_WaitForOutput(client, "Message of the Day:\nhello e2e\n", 30)) << client.output;
    /* Its input messages reach the server in the sequenced packets of slot 2. */
    ASSERT_TRUE(Test_WaitForOutput(server, "network message from player #2\n", 30)) << server.output;
    EXPECT_TRUE(Test_WaitForOutput(server, ":4 (input)\n", 30)) << server.output;
    /* The demo level's entities and the players' spectators come to it as entity updates. */
    EXPECT_TRUE(Test_WaitForOutput(client, ":entity spectator ", 30)) << client.output;
    EXPECT_TRUE(Test_WaitForOutput(client, ":entity room ", 30)) << client.output;
    EXPECT_TRUE(Test_WaitForOutput(client, ":entity playerinformation ", 30)) << client.output;

    TestUdpClient late(port);
    EXPECT_EQ(late.Connect(), "clientreject\\reason\\Server is full");
    EXPECT_EQ(late.Ask("getserverinfo").find("\\clients\\3\\"), info.find("\\clients\\1\\"));

    /* Chat from the prober: every player's console shows it, the prober gets it as printed text. */
    probe.SendCommand("chatglobal hi from the probe");
    EXPECT_TRUE(Test_WaitForOutput(server, "<Probe> hi from the probe\n", 30)) << server.output;
    EXPECT_TRUE(Test_WaitForOutput(client, "<Probe> hi from the probe\n", 30)) << client.output;
    EXPECT_TRUE(probe.Sees("print <Probe> hi from the probe\n", 5000));
    /* Peer text is printed, never run: the client would quit if it ran this. */
    probe.SendCommand("chatglobal ; quit;");
    EXPECT_TRUE(Test_WaitForOutput(client, "<Probe> ; quit;\n", 30)) << client.output;

    /* The prober leaves: everyone is told. */
    probe.SendEndOfConnection("probe leaving");
    EXPECT_TRUE(Test_WaitForOutput(server, "player Probe dropped (probe leaving)\n", 30)) << server.output;
    EXPECT_TRUE(Test_WaitForOutput(client, "player Probe dropped (probe leaving)\n", 30)) << client.output;

    /* A client that quits ends its connection, so the server frees its slot. */
    EXPECT_EQ(Test_Stop(client, SIGTERM, 30), 0) << client.output;
    EXPECT_TRUE(Test_WaitForOutput(server, "player Visitor dropped (Quitting)\n", 30)) << server.output;
    EXPECT_EQ(Test_Stop(server, SIGTERM, 30), 0) << server.output;
}

/*
 * A flood of server queries is answered with a trickle and leaves the
 * players' game alone; a client killed without a word loses its slot once
 * the server has heard nothing from it for the time out.
 */
TEST_F(DedicatedServer, AFloodOfQueriesIsRationedAndAKilledClientTimesOut)
{
    TestProcess server;
    int port = TestUdp_StartDedicated(server, serverHome, 120);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Test_WaitForOutput(server, "Message of the Day:\nhello e2e\n", 30)) << server.output;

    TestProcess client;
    TestRunOptions clientOptions;
    clientOptions.home = clientHome;
    clientOptions.timeLimit = 120;
    ASSERT_TRUE(Test_Start(client, {"+name", "Visitor", "+connect", "127.0.0.1:" + std::to_string(port)},
                           clientOptions));
    ASSERT_TRUE(Test_WaitForOutput(client, "Message of the Day:\nhello e2e\n", 30)) << client.output;
    ASSERT_TRUE(Test_WaitForOutput(server, "network message from player #1\n", 30)) << server.output;

    TestUdpClient flood(port);
    size_t before = server.output.size();
    double start = Seconds();
    int replies = 0;
    for (int i = 0; i < 20000; i++) {
        flood.SendRaw("\xff\xff\xff\xffgetserverinfo");
        if (!flood.Receive(0).empty())
            replies++;
    }
    while (!flood.Receive(500).empty())
        replies++;
    double took = Seconds() - start;
    EXPECT_GE(replies, 10);
    EXPECT_LE(replies, 10 + 1 + (int)(took * 10)) << took;
    ASSERT_TRUE(Test_WaitForOutputAfter(server, " connectionless texts over the rate limit dropped\n", before, 10))
        << server.output.substr(before);
    /* The player's input still arrives, and a browser elsewhere is answered. */
    size_t after = server.output.size();
    EXPECT_TRUE(Test_WaitForOutputAfter(server, "network message from player #1\n", after, 10));
    TestUdpClient browser(port);
    EXPECT_EQ(browser.Ask("getserverinfo").compare(0, 10, "serverinfo"), 0);

    EXPECT_EQ(Test_Stop(client, SIGKILL, 10), 128 + SIGKILL);
    EXPECT_TRUE(Test_WaitForOutput(server, "player Visitor dropped (timed out)\n", 45)) << server.output;
    EXPECT_EQ(browser.Ask("getserverinfo").find("\\clients\\1\\") != std::string::npos, true);
    EXPECT_EQ(Test_Stop(server, SIGTERM, 30), 0) << server.output;
}

} // namespace
