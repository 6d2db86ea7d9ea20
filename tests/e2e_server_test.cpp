/*
 * A dedicated server and a client as two real processes on 127.0.0.1, and a
 * UDP prober that speaks the protocol by hand: server queries, the
 * handshake (accepted, wrong protocol, full), chat, drops and the client's
 * input and entity updates.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "test_support.h"

namespace {

/* A UDP socket of the test itself, talking to the server at 127.0.0.1:port. */
struct Probe {
    int fd = -1;
    sockaddr_in server = {};
    uint32_t number = 1000; /* of the next sequenced packet */
    uint32_t newest = 0;    /* the newest of the server's packets seen, echoed back */

    explicit Probe(int port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any = {};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&any, sizeof(any));
        server.sin_family = AF_INET;
        server.sin_port = htons((uint16_t)port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Probe() { close(fd); }

    void SendRaw(const std::string &bytes)
    {
        sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr *)&server, sizeof(server));
    }
    /* The next datagram within the time, "" when none. */
    std::string Receive(int milliseconds)
    {
        pollfd p = {fd, POLLIN, 0};
        char data[2048];
        if (poll(&p, 1, milliseconds) <= 0)
            return "";
        ssize_t n = recv(fd, data, sizeof(data), 0);
        if (n >= 5 && memcmp(data, "\xff\xff\xff\xff", 4)) {
            uint32_t seen = (uint32_t)(unsigned char)data[0] << 24 | (uint32_t)(unsigned char)data[1] << 16 |
                            (uint32_t)(unsigned char)data[2] << 8 | (unsigned char)data[3];
            if (!newest || (int32_t)(seen - newest) > 0)
                newest = seen;
        }
        return n > 0 ? std::string(data, (size_t)n) : "";
    }
    /* The next connectionless reply (sequenced packets of the connection are skipped). */
    std::string Ask(const std::string &text)
    {
        SendRaw("\xff\xff\xff\xff" + text);
        for (int i = 0; i < 100; i++) {
            std::string d = Receive(100);
            if (d.empty())
                return "";
            if (d.compare(0, 4, "\xff\xff\xff\xff") == 0)
                return d.substr(4);
        }
        return "";
    }
    std::string Connect(const char *protocol = "Brasmok1")
    {
        std::string reply = Ask("getclientchallenge");
        const std::string head = "clientchallenge\\challenge\\";
        EXPECT_EQ(reply.compare(0, head.size(), head), 0) << reply;
        return Ask(std::string("clientconnect\\name\\Probe\\rate\\5000\\protocol\\") + protocol + "\\challenge\\" +
                   reply.substr(head.size()));
    }
    /*
     * A sequenced packet carrying one message in a reliable frame, or bare,
     * or none; it echoes the newest of the server's packets, so that the
     * server's packets in flight never fill up and its messages keep coming.
     */
    void SendPacket(const std::string &message, bool reliable, uint32_t sequence = 0)
    {
        std::string p;
        for (int i = 3; i >= 0; i--)
            p += (char)(number >> (8 * i));
        number++;
        p += newest ? '\1' : '\0';
        for (int i = 3; newest && i >= 0; i--)
            p += (char)(newest >> (8 * i));
        if (reliable) {
            p += '\x01';
            for (int i = 3; i >= 0; i--)
                p += (char)(sequence >> (8 * i));
            p += (char)(message.size() >> 8);
            p += (char)message.size();
        }
        SendRaw(p + message);
    }
    /* True when a datagram within the time holds the bytes. */
    bool Sees(const std::string &bytes, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 50) {
            std::string d = Receive(50);
            if (d.find(bytes) != std::string::npos)
                return true;
            SendPacket("", false);
        }
        return false;
    }
};

std::string Command(const std::string &text)
{
    return std::string("\x02", 1) + text + std::string("\0", 1);
}

double Seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int ListeningPort(const std::string &output)
{
    const std::string head = "Server listening on 0.0.0.0:";
    size_t at = output.find(head);
    return at == std::string::npos ? 0 : atoi(output.c_str() + at + head.size());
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
    TestRunOptions serverOptions;
    serverOptions.home = serverHome;
    serverOptions.timeLimit = 120;
    ASSERT_TRUE(Test_Start(server, {"-dedicated"}, serverOptions));
    ASSERT_TRUE(Test_WaitForOutput(server, "Server listening on 0.0.0.0:", 30)) << server.output;
    int port = ListeningPort(server.output);
    ASSERT_GT(port, 0) << server.output;
    /* The dedicated server's own client joins its level over the loopback and takes slot 0. */
    ASSERT_TRUE(Test_WaitForOutput(server, "Message of the Day:\nhello e2e\n", 30)) << server.output;

    Probe probe(port);
    const std::string info = "serverinfo\\gamename\\Brasmok\\modname\\base\\sv_maxclients\\3\\clients\\1\\mapname\\test"
                             "\\hostname\\Brasmok Test Server\\protocol\\Brasmok1";
    EXPECT_EQ(probe.Ask("getserverinfo"), info);
    EXPECT_EQ(probe.Ask("getserverinfo\\challenge\\e2e"), info + "\\challenge\\e2e");
    EXPECT_EQ(probe.Connect("Brasmok2"), "clientreject\\reason\\Incompatible network protocol");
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

    Probe late(port);
    EXPECT_EQ(late.Connect(), "clientreject\\reason\\Server is full");
    EXPECT_EQ(late.Ask("getserverinfo").find("\\clients\\3\\"), info.find("\\clients\\1\\"));

    /* Chat from the prober: every player's console shows it, the prober gets it as printed text. */
    probe.SendPacket(Command("chatglobal hi from the probe"), true);
    EXPECT_TRUE(Test_WaitForOutput(server, "<Probe> hi from the probe\n", 30)) << server.output;
    EXPECT_TRUE(Test_WaitForOutput(client, "<Probe> hi from the probe\n", 30)) << client.output;
    EXPECT_TRUE(probe.Sees("print <Probe> hi from the probe\n", 5000));
    /* Peer text is printed, never run: the client would quit if it ran this. */
    probe.SendPacket(Command("chatglobal ; quit;"), true, 1);
    EXPECT_TRUE(Test_WaitForOutput(client, "<Probe> ; quit;\n", 30)) << client.output;

    /* The prober leaves: everyone is told. */
    probe.SendPacket(std::string("\x00probe leaving\x00", 15), false);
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
    TestRunOptions serverOptions;
    serverOptions.home = serverHome;
    serverOptions.timeLimit = 120;
    ASSERT_TRUE(Test_Start(server, {"-dedicated"}, serverOptions));
    ASSERT_TRUE(Test_WaitForOutput(server, "Server listening on 0.0.0.0:", 30)) << server.output;
    int port = ListeningPort(server.output);
    ASSERT_GT(port, 0) << server.output;
    ASSERT_TRUE(Test_WaitForOutput(server, "Message of the Day:\nhello e2e\n", 30)) << server.output;

    TestProcess client;
    TestRunOptions clientOptions;
    clientOptions.home = clientHome;
    clientOptions.timeLimit = 120;
    ASSERT_TRUE(Test_Start(client, {"+name", "Visitor", "+connect", "127.0.0.1:" + std::to_string(port)},
                           clientOptions));
    ASSERT_TRUE(Test_WaitForOutput(client, "Message of the Day:\nhello e2e\n", 30)) << client.output;
    ASSERT_TRUE(Test_WaitForOutput(server, "network message from player #1\n", 30)) << server.output;

    Probe flood(port);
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
    Probe browser(port);
    EXPECT_EQ(browser.Ask("getserverinfo").compare(0, 10, "serverinfo"), 0);

    EXPECT_EQ(Test_Stop(client, SIGKILL, 10), 128 + SIGKILL);
    EXPECT_TRUE(Test_WaitForOutput(server, "player Visitor dropped (timed out)\n", 45)) << server.output;
    EXPECT_EQ(browser.Ask("getserverinfo").find("\\clients\\1\\") != std::string::npos, true);
    EXPECT_EQ(Test_Stop(server, SIGTERM, 30), 0) << server.output;
}

} // namespace
