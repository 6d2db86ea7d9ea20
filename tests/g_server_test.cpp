/*
 * The server and the client in one process: the connectionless handshake
 * over real UDP on 127.0.0.1 and over the loopback, player slots, chat and
 * drops, spawning, levels from entity files and saving them, the client's
 * accept checks, resource net indexes and input messages.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_main.h"
#include "g_network.h"
#include "g_server.h"
#include "g_world.h"
#include "nfile.h"
#include "nstring.h"
#include "shell.h"
#include "system.h"
#include "test_support.h"
#include "test_world.h"
#include "vxnet.h"

namespace {

// Every test gets two fresh directories: work stands for the installed game, home for the user's
// HOME, so nothing is read from or written to the real ones. Test_GameUp comes first, then the
// file system is pointed at the directories, and last the world is set up again from the class
// table written there.
class ServerTest : public ::testing::Test {
protected:
    std::string work, home;
    // A copy of the HOME that was there before the test; null when it was not set, and then
    // TearDown leaves the variable alone.
    char *savedHome = nullptr;
    G_EntityClass *light = nullptr;
    G_EntityClass *spawn = nullptr;

    void SetUp() override
    {
        Test_GameUp();
        work = Test_MakeTempDir("brasmok-server-work-");
        home = Test_MakeTempDir("brasmok-server-home-");
        mkdir((work + "/base").c_str(), 0777);
        mkdir((work + "/base/maps").c_str(), 0777);
        // The text getenv returns may be overwritten by the setenv below, so it is copied first.
        const char *h = getenv("HOME");
        savedHome = h ? strdup(h) : nullptr;
        // HOME has to be changed before the base directories are set: "~/.brasmok/" stands for a
        // folder inside it, and SavedLevelsReadBackTheSame looks for the saved map there.
        setenv("HOME", home.c_str(), 1);
        unsetenv("APPDATA");
        File_Init();
        File_SetBaseDirs(work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");

        /* The game folder's classes: every world reset loads them again, as a level start does. */
        mkdir((work + "/base/gamedefs").c_str(), 0777);
        // Columns are separated by tabs. The tests find "light" and "spawninfantry" by these code
        // names, and the spectator and information classes are what connected players and the
        // scoreboard use.
        Test_WriteFile(work + "/base/gamedefs/entities.csv", "CodeName\tClass\n"
                                                             "spectator\tspectator\n"
                                                             "playerinformation\tplayerinformation\n"
                                                             "teaminformation\tteaminformation\n"
                                                             "light\tlight\n"
                                                             "spawninfantry\tmodel\n");
        // The table did not exist when Test_GameUp ran, so the world is cleared and set up once
        // more. The two class pointers must be looked up after this, not before.
        G_World_Clear();
        G_World_Init();
        light = G_EntityClass_FindByCodeName("light");
        spawn = G_EntityClass_FindByCodeName("spawninfantry");
        // Port 0 lets the system choose a free UDP port, so test runs side by side do not collide.
        // Whoever needs the number reads it from the open socket, as Prober does.
        Cvar_Set("sv_port", "0");
        // With network debugging at 0 the texts read are not echoed, which matters to the tests
        // comparing console output exactly. The rationing test raises the server's level to 5
        // itself.
        Cvar_Set("sv_networkdebug_read", "0");
        Cvar_Set("cl_networkdebug_read", "0");
    }
    void TearDown() override
    {
        File_Shutdown();
        Test_GameDown();
        if (savedHome)
            setenv("HOME", savedHome, 1);
        free(savedHome);
        Test_RemoveTree(work);
        Test_RemoveTree(home);
    }
    // The map lands where the game finds it as "maps/<name>.ent". A failed ASSERT here leaves just
    // this helper; the calling test carries on and fails later for want of the map.
    void WriteMap(const char *name, const std::string &text)
    {
        ASSERT_TRUE(Test_WriteFile(work + "/base/maps/" + name + ".ent", text));
    }
};

/* The i-th live light of the world. */
const StringPairs *LightKeys(int i)
{
    // Gives null when there are fewer than i + 1 lights, so a test can prove that two exist by
    // asking for number 1. The result points into the world's entity table: fetch it again after a
    // world reset.
    uint32_t list[8];
    uint32_t n = G_World_FindEntitiesByClass("light", list, 8);
    return (uint32_t)i < n ? &G_World.entities[list[i]].keyvalues : nullptr;
}

/* A peer on UDP 127.0.0.1 speaking to the in-process server. */
struct Prober {
    VXNET_Socket *socket = nullptr;
    // Where the server listens, with the port it really got rather than the value of sv_port.
    VXNET_Address server;

    // The server must be active before a Prober is made, since the port comes from its UDP socket,
    // sockets[1]. The other one, sockets[0], serves the loopback.
    Prober()
    {
        VXNET_Address any;
        VXNET_MakeAnyAddress(&any, VXNET_ADDRESSTYPE_IPV4, 0);
        socket = VXNET_OpenSocket_Connectionless(&any);
        VXNET_ParseAddress(&server, "127.0.0.1", VXNET_GetAddressPort(VXNET_GetSocketAddress(G_ServerState.sockets[1])));
    }
    ~Prober() { VXNET_CloseSocket(socket); }

    // Four 0xFF bytes in front mark a datagram as connectionless; a sequenced packet has its
    // number in that place. The server does not see the text until G_Server_ReadPackets runs, so
    // several can be queued first, as the flood tests do.
    void Send(const std::string &text)
    {
        std::string datagram = "\xff\xff\xff\xff" + text;
        VXNET_Write(socket, datagram.data(), (int)datagram.size(), &server);
    }
    /* The server's next connectionless datagram after it read what was sent; "" when none comes. */
    std::string Reply()
    {
        char data[2048];
        VXNET_Address from;
        // The server runs in this same thread, so each round lets it read once before looking for
        // the answer. A test expecting silence goes through all 200 rounds.
        for (int i = 0; i < 200; i++) {
            G_Server_ReadPackets();
            int n = VXNET_Read(socket, data, sizeof(data), &from);
            if (n >= 4 && !memcmp(data, "\xff\xff\xff\xff", 4))
                return std::string(data + 4, (size_t)n - 4);
            // Sleeps when nothing was waiting. After a datagram of another kind the next one is
            // tried at once.
            if (n <= 0)
                VXNET_Sleep(1000);
        }
        return "";
    }
    std::string Ask(const std::string &text)
    {
        Send(text);
        return Reply();
    }
    // The bare challenge without its key, or "" for a different answer or none. Callers check for
    // a size of 15 where they depend on having one.
    std::string Challenge()
    {
        std::string reply = Ask("getclientchallenge");
        const std::string head = "clientchallenge\\challenge\\";
        return reply.compare(0, head.size(), head) == 0 ? reply.substr(head.size()) : "";
    }
    // The challenge goes last, so an empty argument sends the key with an empty value. The rate of
    // 2500 is what the handshake test later finds in the player's slot.
    std::string Connect(const std::string &challenge, const char *protocol = "Brasmok1")
    {
        return Ask(std::string("clientconnect\\name\\Probe\\rate\\2500\\protocol\\") + protocol + "\\challenge\\" +
                   challenge);
    }
};

int PlayersInUse()
{
    int n = 0;
    for (int i = 0; i < G_ServerState.maxplayers; i++)
        n += G_ServerState.players[i].inuse != 0;
    return n;
}

/* The rationing of connectionless texts as if two seconds had passed since every bucket filled. */
void LetQueriesRest()
{
    // Moving the stored times back has the effect of waiting without the wait: two seconds refill
    // both a sender's bucket of ten and the common one of a hundred. The summary time moves too,
    // so a report of dropped texts falls due at the next read if there were some.
    G_ServerQueryLimit &q = G_ServerState.queries;
    q.total.time -= 2.0;
    q.summarytime -= 2.0;
    for (G_ServerQuerySender &sender : q.senders)
        sender.bucket.time -= 2.0;
}

// One long conversation in which the order counts: later steps rely on which challenges were used,
// which slots are taken and how many texts a has sent since its bucket was last full.
TEST_F(ServerTest, HandshakeOverUdp)
{
    Cvar_Set("sv_maxplayers", "2");
    /* A backslash of the message would start pairs of its own in the accept: it is left out. */
    Cvar_Set("motd", "welcome\\ aboard");
    G_Server_SetActive(1);
    ASSERT_NE(G_ServerState.sockets[1], nullptr);
    Prober a, b, c;

    // The whole text is compared, so the order of the keys is part of what is checked.
    const std::string info = "serverinfo\\gamename\\Brasmok\\modname\\base\\sv_maxclients\\2\\clients\\0\\mapname\\test"
                             "\\hostname\\Brasmok Test Server\\protocol\\Brasmok1";
    EXPECT_EQ(a.Ask("getserverinfo"), info);
    // A challenge in the question is repeated at the end of the answer; an empty one adds no pair.
    EXPECT_EQ(a.Ask("getserverinfo\\challenge\\xyz"), info + "\\challenge\\xyz");
    EXPECT_EQ(a.Ask("getserverinfo\\challenge\\"), info);

    std::string challenge = a.Challenge();
    ASSERT_EQ(challenge.size(), 15u);
    for (char ch : challenge)
        EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << challenge;
    // Asking again issues a new challenge but does not cancel the first, which still admits a
    // further down.
    EXPECT_NE(a.Challenge(), challenge);

    // A wrong protocol is told so, whereas an unknown or empty challenge meets silence. None of
    // these refusals uses up the good challenge.
    EXPECT_EQ(a.Connect(challenge, "Brasmok0"), "clientreject\\reason\\Incompatible network protocol");
    EXPECT_EQ(a.Connect("NOTISSUEDATALLX"), "");
    EXPECT_EQ(a.Connect(""), "");
    /* Bound to the address that asked: another peer's copy of it admits nobody. */
    EXPECT_EQ(b.Connect(challenge), "");
    EXPECT_EQ(PlayersInUse(), 0);

    const std::string accept0 = "clientaccept\\sv_maxclients\\2\\playerindex\\0\\reason\\welcome aboard";
    EXPECT_EQ(a.Connect(challenge), accept0);
    EXPECT_EQ(PlayersInUse(), 1);
    LetQueriesRest(); /* a has sent nine texts, one short of its burst */
    /* The same address again, even with its used challenge: the same slot, the accept repeated. */
    EXPECT_EQ(a.Connect(challenge), accept0);
    EXPECT_EQ(a.Connect(a.Challenge()), accept0);
    EXPECT_EQ(PlayersInUse(), 1);
    // Compares positions: "\clients\1\" must stand in the new answer exactly where "\clients\0\"
    // stood in the first. If it were missing, find would give npos and the check would fail.
    EXPECT_EQ(a.Ask("getserverinfo").find("\\clients\\1\\"), info.find("\\clients\\0\\"));

    EXPECT_EQ(b.Connect(b.Challenge()), "clientaccept\\sv_maxclients\\2\\playerindex\\1\\reason\\welcome aboard");
    // Slots 0 and 1 are taken by a and b, so the third peer is refused even with a good challenge.
    EXPECT_EQ(c.Connect(c.Challenge()), "clientreject\\reason\\Server is full");

    /* A used challenge does not admit its address again once the player left. */
    G_Server_DropPlayer(0, "gone");
    EXPECT_EQ(PlayersInUse(), 1);
    // The same challenge was answered with an accept while a still held its slot. With the slot
    // gone it would have to admit a player anew, and for that it is spent.
    EXPECT_EQ(a.Connect(challenge), "");
    EXPECT_EQ(PlayersInUse(), 1);

    const G_PlayerSlot &probe = G_ServerState.players[1];
    EXPECT_EQ(probe.rate, 2500);
    // The challenge is blanked in the stored text, and the server adds the peer's address without
    // the port under "@ip".
    EXPECT_STREQ(probe.userinfo, "\\name\\Probe\\rate\\2500\\protocol\\Brasmok1\\challenge\\\\@ip\\127.0.0.1");

    /* Unknown texts and sequenced packets from strangers get no answer. */
    EXPECT_EQ(c.Ask("sessionheartbeat"), "");
    EXPECT_EQ(c.Ask("servercookieinfo\\x\\y"), "");
    /* A login cookie is the account service's to answer; without one set, nobody answers. */
    EXPECT_EQ(c.Ask("getclientchallenge\\servercookie\\COOKIE"), "");
    // The length is given because the bytes contain zeros. The first four are packet number 5,
    // high byte first, which makes this a sequenced packet and not a connectionless text.
    std::string stranger("\x00\x00\x00\x05\x00\x02\x00", 7);
    VXNET_Write(c.socket, stranger.data(), (int)stranger.size(), &c.server);
    G_Server_ReadPackets();
    char data[64];
    VXNET_Address from;
    // Gives a reply time to arrive, as an immediate read could find nothing merely because it came
    // too early.
    VXNET_Sleep(20000);
    EXPECT_LE(VXNET_Read(c.socket, data, sizeof(data), &from), 0);
}

TEST_F(ServerTest, SlotsBoundTheServerAtBothEndsOfTheRange)
{
    // One peer more than there are slots is made, so that the last one finds the server full.
    for (int slots : {1, 256}) {
        Cvar_Set("sv_maxplayers", std::to_string(slots).c_str());
        G_Server_SetActive(1);
        ASSERT_EQ(G_ServerState.maxplayers, slots);
        // Held by pointer because a Prober closes its socket when destroyed: copies made while the
        // vector grows would close sockets still in use.
        std::vector<std::unique_ptr<Prober>> peers;
        for (int i = 0; i <= slots; i++)
            peers.emplace_back(new Prober());
        for (int i = 0; i < slots; i++) {
            Prober &peer = *peers[i];
            // Each peer sends two texts, one for the challenge and one to connect. Before peer 39
            // that makes 78, and between later rests 80, both below the common limit of 100.
            if (i % 40 == 39)
                LetQueriesRest(); /* 100 texts a second from all senders */
            // Slots are handed out from 0 upwards in the order the peers connect. The reason is
            // empty as no message of the day is set here.
            ASSERT_EQ(peer.Connect(peer.Challenge()), "clientaccept\\sv_maxclients\\" + std::to_string(slots) +
                                                          "\\playerindex\\" + std::to_string(i) + "\\reason\\")
                << slots << " slots, peer " << i;
        }
        Prober &late = *peers[slots];
        EXPECT_EQ(late.Connect(late.Challenge()), "clientreject\\reason\\Server is full") << slots;
        EXPECT_EQ(PlayersInUse(), slots);
        std::string clients = "\\clients\\" + std::to_string(slots) + "\\";
        EXPECT_NE(late.Ask("getserverinfo").find(clients), std::string::npos) << slots;
        // The server has to stop before the next round can start it with another number of slots.
        G_Server_SetActive(0);
    }
}

TEST_F(ServerTest, ATakenPortMakesTheServerTryTheNextOnes)
{
    VXNET_Address any;
    VXNET_MakeAnyAddress(&any, VXNET_ADDRESSTYPE_IPV4, 0);
    // This socket holds a port the system picked and stays open to the end, so the server cannot
    // have that port.
    VXNET_Socket *squatter = VXNET_OpenSocket_Connectionless(&any);
    ASSERT_NE(squatter, nullptr);
    int taken = VXNET_GetAddressPort(VXNET_GetSocketAddress(squatter));
    Cvar_Set("sv_port", std::to_string(taken).c_str());
    std::string out = Test_Captured([] { G_Server_SetActive(1); });
    ASSERT_NE(G_ServerState.sockets[1], nullptr) << out;
    int port = VXNET_GetAddressPort(VXNET_GetSocketAddress(G_ServerState.sockets[1]));
    EXPECT_GT(port, taken);
    EXPECT_LE(port, taken + 99);
    // The console names the port the server got, not the one it was asked to use.
    EXPECT_NE(out.find("Server listening on 0.0.0.0:" + std::to_string(port) + "\n"), std::string::npos) << out;
    VXNET_CloseSocket(squatter);
}

TEST_F(ServerTest, ChallengeLivesUntil128NewerOnes)
{
    G_Server_SetActive(1);
    Prober a;
    /* Ten texts a second from one sender: the test lets a second pass before each tenth. */
    int asked = 0;
    // Counts the challenges asked for and rests before the 10th, 20th and so on, so at most ten
    // texts go out between two rests. Without this a dropped request would look like a missing
    // challenge.
    auto challenge = [&] {
        if (++asked % 10 == 0)
            LetQueriesRest();
        return a.Challenge();
    };
    std::string oldest = challenge();
    // With the oldest one included that makes 128 challenges, the number still remembered.
    for (int i = 0; i < 127; i++)
        ASSERT_EQ(challenge().size(), 15u);
    LetQueriesRest();
    EXPECT_EQ(a.Connect(oldest).compare(0, 12, "clientaccept"), 0);

    // Frees the slot; otherwise the next connect from this address would merely get its accept
    // repeated and prove nothing about the challenge.
    G_Server_DropPlayer(0, "again");
    std::string second = challenge();
    // One more than in the first half: the 128th newer challenge pushes the second one out, and
    // connecting with it gets no answer.
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(challenge().size(), 15u);
    LetQueriesRest();
    EXPECT_EQ(a.Connect(second), "");
}

/* Replies to every connectionless datagram waiting on the prober's socket. */
int Replies(Prober &p)
{
    // Empties the socket and counts whatever was there, without looking at the contents.
    char data[2048];
    VXNET_Address from;
    int n = 0;
    while (VXNET_Read(p.socket, data, sizeof(data), &from) > 0)
        n++;
    return n;
}

/*
 * Reads until count texts sent to the server were answered or dropped (the
 * system may hand them over late when it is busy); what the console showed
 * meanwhile goes to out. The replies the probers got.
 */
int ReadUntilHandled(std::vector<Prober> &probers, int count, std::string *out, double *took)
{
    const std::string summary = " connectionless texts over the rate limit dropped\n";
    double start = System_GetTime();
    int mark = Test_ConsoleMark();
    // Starts at minus the server's counter, so that adding the counter later gives the drops since
    // this call. With the counter at 0 at first, 10 replies, 25 drops already printed in a summary
    // and 15 still counted make 50 texts handled.
    int dropped = -G_ServerState.queries.dropped;
    int replies = 0;

    // Starts the second between summaries now, so one is not printed straight away because of an
    // older time.
    G_ServerState.queries.summarytime = start;
    for (;;) {
        G_Server_ReadPackets();
        for (Prober &p : probers)
            replies += Replies(p);
        *out = Test_ConsoleSince(mark);
        /* A summary, when a second passed, has counted some of the dropped ones. */
        int printed = 0;
        // A match begins at the space after the number. Searching back from there for the previous
        // space finds where the number starts: in "G_Server_ReadPackets: 40 connectionless" that
        // gives 40. The whole output is searched again each round, which is why printed starts
        // from 0.
        for (size_t at = out->find(summary); at != std::string::npos; at = out->find(summary, at + 1))
            printed += atoi(out->c_str() + out->rfind(' ', at - 1) + 1);
        // The ten seconds keep the test from hanging when the system lost some of the datagrams;
        // the caller's checks then decide.
        if (replies + dropped + printed + G_ServerState.queries.dropped >= count || System_GetTime() - start > 10)
            break;
        VXNET_Sleep(1000);
    }
    *took = System_GetTime() - start;
    return replies;
}

TEST_F(ServerTest, ConnectionlessTextsAreRationedPerSenderAndInAll)
{
    Cvar_Set("sv_networkdebug_read", "5");
    G_Server_SetActive(1);
    double took = 0;
    std::string out;
    /* One sender: its burst of ten is answered and echoed, the rest dropped unseen. */
    std::vector<Prober> flood(1);
    for (int i = 0; i < 50; i++)
        flood[0].Send("getserverinfo");
    int replies = ReadUntilHandled(flood, 50, &out, &took);
    EXPECT_GE(replies, 10);
    // Besides the burst of ten, the sender may earn new texts while the reading goes on, so the
    // upper bound grows with the time taken.
    EXPECT_LE(replies, 10 + (int)(took * G_SERVER_QUERYRATE)) << took;
    size_t echoes = 0;
    for (size_t at = out.find("getserverinfo\n"); at != std::string::npos; at = out.find("getserverinfo\n", at + 1))
        echoes++;
    // A text is echoed when it is answered, so equal counts show that the dropped ones did not
    // reach the console.
    EXPECT_EQ(echoes, (size_t)replies) << out;

    /* Many senders: a hundred a second in all, a few more for the time the reading takes. */
    LetQueriesRest();
    // Made at full size at once and not grown, so no Prober is copied. Ten texts from each stay
    // within a sender's burst, which leaves the common limit as the one that drops them.
    std::vector<Prober> many(20); /* 200 texts: what a socket holds before the system drops any */
    for (Prober &p : many)
        for (int i = 0; i < 10; i++)
            p.Send("getclientchallenge");
    int total = ReadUntilHandled(many, 200, &out, &took);
    EXPECT_GE(total, 100);
    // At a hundred a second, a reading that took 0.05 s may answer up to 100 + 1 + 5 = 106.
    EXPECT_LE(total, 100 + 1 + (int)(took * G_SERVER_QUERYTOTAL)) << took;

    /* At level 5 a line a second tells how many were dropped since the last one, and only then. */
    int dropped = G_ServerState.queries.dropped;
    ASSERT_GT(dropped, 0);
    // Two seconds ago makes the summary due at the next read.
    G_ServerState.queries.summarytime = System_GetTime() - 2;
    EXPECT_EQ(Test_Captured([] { G_Server_ReadPackets(); }),
              "G_Server_ReadPackets: " + std::to_string(dropped) + " connectionless texts over the rate limit dropped\n");
    // Silent since a summary was just printed. After the rest below the time is due again, but
    // nothing was dropped, so that read is silent too.
    EXPECT_EQ(Test_Captured([] { G_Server_ReadPackets(); }), "");
    LetQueriesRest();
    EXPECT_EQ(Test_Captured([] { G_Server_ReadPackets(); }), "");

    /* Once the flood is over everyone is answered again. */
    LetQueriesRest();
    EXPECT_EQ(flood[0].Challenge().size(), 15u);
    EXPECT_EQ(many[0].Ask("getserverinfo").compare(0, 10, "serverinfo"), 0);
}

/* A player on a loopback address whose datagrams the test reads. */
struct LoopPeer {
    // Plays the far end of a connection on the loopback. It must live as long as the test wants
    // its datagrams, for the destructor closes the socket.
    VXNET_Socket *socket = nullptr;
    LoopPeer(int port)
    {
        VXNET_Address address;
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, port);
        socket = VXNET_OpenSocket_Connectionless(&address);
    }
    ~LoopPeer() { VXNET_CloseSocket(socket); }
    // Takes everything out of the queue, so a second call returns what arrived since the first.
    // Tests also call it just to throw old datagrams away. The packet header is left on.
    std::vector<std::string> Datagrams()
    {
        std::vector<std::string> all;
        char data[2048];
        VXNET_Address from;
        int n;
        while ((n = VXNET_Read(socket, data, sizeof(data), &from)) > 0)
            all.push_back(std::string(data, (size_t)n));
        return all;
    }
};

/* The texts of the reliable command messages waiting on a connection. */
std::vector<std::string> PendingTexts(const G_NetConnection *c)
{
    // The first byte of a message is its kind and the rest a zero-ended text; other kinds are
    // skipped. The newest text comes last, so back() is the latest one sent.
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < c->numpending; i++)
        if (c->pending[i].length && c->pending[i].data[0] == G_NETPROC_COMMAND)
            texts.push_back((const char *)c->pending[i].data + 1);
    return texts;
}

TEST_F(ServerTest, PlayersConnectChatAndDrop)
{
    Cvar_Set("sv_maxplayers", "4");
    G_Server_SetActive(1);
    // Players 0 and 1 get a listening socket. Players 2 and 3 are given ports 42 and 43, where
    // nobody reads; the test looks at their slots and pending messages instead.
    LoopPeer one(40), two(41);
    // No rate gives 2000. Values below 1000, such as 500 or -5, are raised to 1000, and the huge
    // one, too big for an int, is held at 1000000.
    struct {
        const char *userinfo;
        int rate;
    } rates[] = {
        {"\\name\\Ann\\challenge\\ABC", 2000},     {"\\name\\Bob\\rate\\500\\challenge\\ABC", 1000},
        {"\\name\\Cy\\rate\\-5", 1000},            {"\\name\\Di\\rate\\99999999999999", 1000000},
    };
    for (int i = 0; i < 4; i++) {
        VXNET_Address address;
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 40 + i);
        // Puts the player into its slot directly, without the handshake of challenge and accept.
        G_Server_ConnectPlayer(i, G_ServerState.sockets[0], &address, rates[i].userinfo);
        EXPECT_EQ(G_ServerState.players[i].rate, rates[i].rate) << rates[i].userinfo;
    }
    // A loopback player has the word "local" where a UDP player has its address.
    EXPECT_STREQ(G_ServerState.players[0].userinfo, "\\name\\Ann\\challenge\\\\@ip\\local");

    /* Peer text is printed, never run. */
    G_Server_PlayerCommand(1, "chatglobal hello; quit");
    G_Server_PlayerCommand(2, "chatglobal");
    G_Server_PlayerCommand(2, "nosuchword at all");
    EXPECT_FALSE(G_Globals.quit);
    // Read from player 3, who said nothing, to show that chat reaches the others. The unknown word
    // of player 2 leaves no text behind, so the empty chat line is still the last.
    std::vector<std::string> texts = PendingTexts(G_ServerState.players[3].connection);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "print <Bob> hello; quit\n");
    EXPECT_EQ(texts.back(), "print <Cy> \n");

    // Discards what player 0 has received so far, so the datagrams counted after the drop are
    // those of the drop.
    one.Datagrams();
    G_Server_DropPlayer(0, "kicked by test");
    EXPECT_FALSE(G_ServerState.players[0].inuse);
    EXPECT_EQ(G_ServerState.players[0].connection, nullptr);
    EXPECT_EQ(PendingTexts(G_ServerState.players[1].connection).back(), "print player Ann dropped (kicked by test)\n");
    std::vector<std::string> ended = one.Datagrams();
    // The end of a connection is sent three times, since no one stays to repeat a lost one. After
    // the four bytes of packet number come two zeros, the reason and a closing zero: 2 + 14 + 1 =
    // 17 bytes.
    ASSERT_EQ(ended.size(), 3u);
    for (const std::string &d : ended)
        EXPECT_EQ(d.substr(4), std::string("\x00\x00kicked by test\x00", 17));

    G_Server_SendPackets(1.0 / 60);
    EXPECT_FALSE(two.Datagrams().empty());
    G_Server_DropAllPlayers("Leaving");
    EXPECT_EQ(PlayersInUse(), 0);
}

TEST_F(ServerTest, PlayersSpawnAtSpawnPointsRaisedAlongTheirUpAxis)
{
    G_Server_SetActive(1);
    VXNET_Address address;
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 60);

    std::string out = Test_Captured([&] { G_Server_ConnectPlayer(0, G_ServerState.sockets[0], &address, "\\name\\A"); });
    EXPECT_NE(out.find("Map has no \"spawnplayer\" entities!\n"), std::string::npos) << out;
    G_Entity *player = G_World.players[0].entity;
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->eclass->codename, "spectator");
    EXPECT_EQ(player->playerindex, 0);
    // With no spawn point on the map the player starts at the world's origin, raised by 2.
    EXPECT_DOUBLE_EQ(MAT4(&player->motion.transform, 2, 3), 2.0);

    /* A pad rolled onto its side: "up" is -Y there. Its spawn class names nothing. */
    G_EntityMotion pad = G_IdentityMotion;
    // Rolled by 90 degrees, so a raise of 2 along the pad's own up axis takes the player from (10,
    // 0, 0) to (10, -2, 0). A raise along the world's Z would give (10, 0, 2) and fail below.
    Mat4_SetFromOriginAnglesScale(&pad.transform, 10, 0, 0, 0, 0, 90, 1);
    G_Entity *point = G_Entity_New(NULL, spawn, &pad);
    ASSERT_NE(point, nullptr);
    String_Set(&point->spawnclass, G_Globals.worldZone, "nosuch", __FILE__, __LINE__);
    out = Test_Captured([] { G_Server_SpawnPlayer(0, 1, NULL); });
    // The unknown class is reported and the player still spawns, as a spectator. The origin
    // printed is the pad's, before the raise.
    EXPECT_NE(out.find("has no valid spawnclass \"nosuch\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("spawning player entityclass \"spectator\" at origin 10.000000 0.000000 0.000000\n"),
              std::string::npos)
        << out;
    G_Entity *respawned = G_World.players[0].entity;
    ASSERT_NE(respawned, nullptr);
    Vec3d origin;
    Mat4_GetOrigin(&respawned->motion.transform, origin);
    EXPECT_NEAR(origin[0], 10, 1e-9);
    EXPECT_NEAR(origin[1], -2, 1e-9);
    EXPECT_NEAR(origin[2], 0, 1e-9);
    EXPECT_EQ(player->playerindex, -1); /* the old body is let go */

    /* A dropped player's spectator does not stay behind. */
    uint32_t index = G_Entity_GetIndex(respawned);
    G_Server_DropPlayer(0, "bye");
    EXPECT_EQ(G_World.entities[index].eclass, nullptr);
}

TEST_F(ServerTest, ADroppedPlayerLeavesTheScoreboard)
{
    // The scoreboard's playerinformation entities come with a level started properly, so this test
    // loads a map rather than switching the server on by itself.
    WriteMap("records", "{ \"classname\" \"light\" }\n");
    G_World_SpawnLevel("maps/records.ent", 0);
    ASSERT_TRUE(G_ServerState.active);
    LoopPeer one(50), two(51);
    VXNET_Address address;
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 50);
    G_Server_ConnectPlayer(0, G_ServerState.sockets[0], &address, "\\name\\Ann");
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 51);
    G_Server_ConnectPlayer(1, G_ServerState.sockets[0], &address, "\\name\\Bob");
    G_Entity *info = &G_World.entities[G_World.playerinformation[0]];
    ASSERT_STREQ(info->eclass->codename, "playerinformation");
    EXPECT_STREQ(info->name, "Ann");

    G_NetConnection *other = G_ServerState.players[1].connection;
    // Cleared so that a value other than 0 after the drop shows that the emptied entry is due to
    // be sent to the other player.
    other->priority[G_Entity_GetIndex(info)] = 0;
    G_Server_DropPlayer(0, "bye");
    /* An empty name is what tells the players that the slot is free. */
    EXPECT_TRUE(info->name == nullptr || info->name[0] == 0);
    EXPECT_NE(other->priority[G_Entity_GetIndex(info)], 0);
    EXPECT_EQ(PendingTexts(other).back(), "print player Ann dropped (bye)\n");
}

TEST_F(ServerTest, EntityFilesReportTheirFaults)
{
    // Each row has a file's text, the exact console output and the number of lights left. Faults
    // inside an entity still leave a light made from the pairs read before them. In the row with
    // the bare x the reader then gives up on the rest of the file, so the second light is not
    // made.
    struct {
        const char *text;
        const char *messages;
        int created;
    } cases[] = {
        {"{ \"classname\" \"light\" \"origin\" \"1 2 3\" }", "", 1},
        {"{ \"origin\" \"1 2 3\" }", "G_SpawnFromEntityFile: entity with no classname\n", 0},
        {"{ \"classname\" \"nosuch\" }",
         "^1No entityclass found for codename ^7nosuch\nG_SpawnFromEntityFile: unknown classname nosuch\n", 0},
        {"{ \"classname\" \"\" }", "G_SpawnFromEntityFile: unknown classname \n", 0},
        {"{ \"classname\" \"light\" \"classname\" \"LIGHT\" }",
         "G_SpawnFromEntityFile: entity with multiple classnames\n", 1},
        {"{ \"classname\" \"light\" \"origin\" }", "G_SpawnFromEntityFile: incomplete key/value pair\n", 1},
        {"{ \"classname\" \"light\"", "G_SpawnFromEntityFile: unexpected EOF during entity fields\n", 1},
        {"{ \"classname\" \"light\" x \"y\" } { \"classname\" \"light\" }",
         "G_SpawnFromEntityFile: expected UTIL_PARSEC_TOKENTYPE_STRING for both key and value during entity "
         "fields\nG_SpawnFromEntityFile: expected {\n",
         1},
        {"\"classname\" \"light\"", "G_SpawnFromEntityFile: expected {\n", 0},
        {"// nothing but a comment\n", "", 0},
        {"{ \"classname\" \"light\" } { \"classname\" \"light\" }", "", 2},
    };
    for (const auto &c : cases) {
        // Clears away the lights of the previous row, which would otherwise be counted again.
        G_Server_ResetWorld();
        std::string out = Test_Captured([&] { G_SpawnFromEntityFile(c.text, "maps/case.ent"); });
        EXPECT_EQ(out, c.messages) << c.text;
        uint32_t list[8];
        EXPECT_EQ((int)G_World_FindEntitiesByClass("light", list, 8), c.created) << c.text;
    }
    G_Server_ResetWorld();
    G_SpawnFromEntityFile("{ \"classname\" \"light\" \"origin\" \"1 2 3\" }", "maps/case.ent");
    uint32_t found;
    ASSERT_EQ(G_World_FindEntitiesByClass("light", &found, 1), 1u);
    Vec3d origin;
    Mat4_GetOrigin(&G_World.entities[found].motion.transform, origin);
    EXPECT_EQ(origin[0], 1);
    EXPECT_EQ(origin[2], 3);
}

TEST_F(ServerTest, SavedLevelsReadBackTheSame)
{
    G_Server_ResetWorld();
    // Two layers of escapes: \\\" here is \" in the file and a plain quote in the value. The path
    // ends in a backslash, which must be doubled in the file, or it would join with the closing
    // quote and run on into the text after it.
    G_SpawnFromEntityFile("{ \"classname\" \"light\" \"origin\" \"4 5 6\" \"note\" \"say \\\"hi\\\" \\\\ there\" }\n"
                          "{ \"classname\" \"light\" \"path\" \"C:\\\\maps\\\\x\\\\\" }\n",
                          "maps/in.ent");
    ASSERT_NE(LightKeys(1), nullptr);
    ASSERT_STREQ(StringPairs_Get(LightKeys(0), "note"), "say \"hi\" \\ there");
    /* Run-time records hold no level keys and are not written. */
    G_Entity_Spawn(G_Entity_New(NULL, G_EntityClass_FindByCodeName("teaminformation"), &G_IdentityMotion));
    ASSERT_TRUE(G_Server_SaveMap("maps/out.ent"));
    // Saving writes below the user's folder and not into work, where the game's own maps are.
    std::string saved = Test_ReadFile(home + "/.brasmok/base/maps/out.ent");
    EXPECT_EQ(saved, "{\n\t\"classname\" \"light\"\n\t\"origin\" \"4 5 6\"\n\t\"note\" \"say \\\"hi\\\" \\\\ there\"\n}\n"
                     "{\n\t\"classname\" \"light\"\n\t\"path\" \"C:\\\\maps\\\\x\\\\\"\n}\n");

    // Without the reset the lights of the first load would still be there, and LightKeys would
    // find those instead of the ones read back.
    G_Server_ResetWorld();
    G_SpawnFromEntityFile(saved.c_str(), "maps/out.ent");
    ASSERT_NE(LightKeys(1), nullptr);
    EXPECT_STREQ(StringPairs_Get(LightKeys(0), "note"), "say \"hi\" \\ there");
    EXPECT_STREQ(StringPairs_Get(LightKeys(1), "path"), "C:\\maps\\x\\");

    // A path leading out of the game folder is refused with a message.
    std::string out = Test_Captured([] { G_Server_SaveMap("../outside.ent"); });
    EXPECT_EQ(out.find("Saving map to file \"../outside.ent\" failed\n") != std::string::npos, true) << out;
}

TEST_F(ServerTest, MapStartsTheServerAndTheLocalClientJoinsOverTheLoopback)
{
    WriteMap("small", "{ \"classname\" \"light\" }\n{ \"classname\" \"spawninfantry\" \"origin\" \"0 0 1\" "
                      "\"spawnclass\" \"spectator\" }\n");
    // The map command makes the local client connect at once, so its sockets must be open before.
    G_Client_OpenSockets(1);
    std::string out = Test_Captured([] { Shell_ExecuteText("console", "map small\n"); });
    EXPECT_TRUE(G_ServerState.active);
    EXPECT_NE(out.find("number of teaminformation entities is 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("maxplayers is 16\n"), std::string::npos) << out;
    // The client has asked but is not yet in: both sides run in this thread, and nothing moves
    // until the loop below reads packets.
    EXPECT_TRUE(G_ClientGlobals.connecting);

    out = Test_Captured([] {
        // The server answers the request for a challenge in the first round, the connect in the
        // second, and the client reads its accept in the third. Two rounds are to spare.
        for (int i = 0; i < 5; i++) {
            G_Client_ReadPackets();
            G_Server_ReadPackets();
        }
    });
    ASSERT_NE(G_ClientGlobals.connection, nullptr) << out;
    EXPECT_FALSE(G_ClientGlobals.connecting);
    EXPECT_EQ(G_ClientGlobals.playerindex, 0);
    EXPECT_EQ(G_ClientGlobals.maxclients, 16);
    EXPECT_NE(out.find("Message of the Day:\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("spawning player entityclass \"spectator\" at origin 0.000000 0.000000 1.000000\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(G_ServerState.players[0].inuse);

    /* Chat goes to the server as a command and comes back as printed text. */
    Shell_ExecuteText("console", "say \"good game\"\n");
    out = Test_Captured([] {
        // The order follows the chat line: the world moves on so that there is input to send, the
        // client sends, the server reads and replies, the client prints.
        for (int i = 0; i < 4; i++) {
            G_World_Frame(1.0 / 60);
            G_Client_SendInput();
            G_Server_ReadPackets();
            G_Server_SendPackets(1.0 / 60);
            G_Client_ReadPackets();
        }
    });
    EXPECT_NE(out.find("<Player> good game\n"), std::string::npos) << out;
    EXPECT_GT(G_ServerState.players[0].inputclock, 0);

    /* Disconnecting stops the local server: its players are dropped. */
    out = Test_Captured([] { Shell_ExecuteText("console", "disconnect\n"); });
    EXPECT_NE(out.find("Disconnected (Leaving)\n"), std::string::npos) << out;
    EXPECT_FALSE(G_ServerState.active);
    EXPECT_EQ(G_ClientGlobals.connection, nullptr);
}

/* A fake server on loopback port 1 answering the client's handshake by hand. */
struct FakeServer : LoopPeer {
    // The client's own loopback address, port 2, to which the answers are sent.
    VXNET_Address client;
    FakeServer() : LoopPeer(G_SERVER_LOOPBACKPORT) { VXNET_MakeAnyAddress(&client, VXNET_ADDRESSTYPE_LOOPBACK, 2); }
    // Sends a connectionless text and lets the client read it at once. What the client answers
    // waits in Datagrams().
    void Say(const std::string &text)
    {
        std::string datagram = "\xff\xff\xff\xff" + text;
        VXNET_Write(socket, datagram.data(), (int)datagram.size(), &client);
        G_Client_ReadPackets();
    }
};

TEST_F(ServerTest, ClientChecksWhatTheServerSends)
{
    G_Client_OpenSockets(1);
    FakeServer server;
    VXNET_Address local;
    VXNET_MakeAnyAddress(&local, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    // Must come after the fake server has taken its port, as the first request goes out within
    // this call.
    G_Client_Connect(&local);
    std::vector<std::string> asked = server.Datagrams();
    ASSERT_EQ(asked.size(), 1u);
    // The g can follow the last \xff directly since it is no hexadecimal digit; a text starting
    // with a to f would be read as part of the escape.
    EXPECT_EQ(asked[0], "\xff\xff\xff\xffgetclientchallenge");

    server.Say("clientchallenge\\challenge\\QWERTY");
    asked = server.Datagrams();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].substr(4), "clientconnect\\name\\Player\\rate\\10000\\protocol\\Brasmok1\\challenge\\QWERTY");
    /* A name with backslashes would add pairs of its own and hide the challenge: they are left out. */
    Cvar_Set("name", "Odd\\rate\\1\\");
    // While still connecting, the client answers a repeated challenge with a new connect, which
    // picks up the changed name.
    server.Say("clientchallenge\\challenge\\QWERTY");
    asked = server.Datagrams();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].substr(4), "clientconnect\\name\\Oddrate1\\rate\\10000\\protocol\\Brasmok1\\challenge\\QWERTY");

    // The index must lie between 0 and sv_maxclients - 1, so 16 of 16 and -1 are refused, as are
    // limits of 0 and 9999. A refusal leaves the client connecting, and the good accept further
    // down still works.
    const char *refused[] = {"clientaccept\\sv_maxclients\\16\\playerindex\\16\\reason\\x",
                             "clientaccept\\sv_maxclients\\0\\playerindex\\0\\reason\\x",
                             "clientaccept\\sv_maxclients\\9999\\playerindex\\3\\reason\\x",
                             "clientaccept\\sv_maxclients\\16\\playerindex\\-1\\reason\\x"};
    for (const char *text : refused) {
        server.Say(text);
        EXPECT_EQ(G_ClientGlobals.connection, nullptr) << text;
        EXPECT_TRUE(G_ClientGlobals.connecting) << text;
    }
    std::string out = Test_Captured([&] { server.Say("clientaccept\\sv_maxclients\\16\\playerindex\\3\\reason\\hello"); });
    ASSERT_NE(G_ClientGlobals.connection, nullptr);
    EXPECT_EQ(out, "Message of the Day:\nhello\n");
    EXPECT_EQ(G_ClientGlobals.playerindex, 3);
    /* After the accept the handshake texts are ignored. */
    out = Test_Captured([&] { server.Say("clientreject\\reason\\late"); });
    EXPECT_EQ(out, "");

    /* A two-second stall: the next input message carries 255 ms and the clock does not catch up. */
    double clock = G_ClientGlobals.world.inputclock;
    G_World.time += 2.0;
    G_Client_SendInput();
    // The clock jumps to the present in whole milliseconds, although the message could report just
    // 255 of the roughly 2000 that passed.
    EXPECT_EQ(G_ClientGlobals.world.inputclock, floor(G_World.time * 1000.0));
    EXPECT_GT(G_ClientGlobals.world.inputclock, clock + 255);
    std::vector<std::string> sent = server.Datagrams();
    ASSERT_EQ(sent.size(), 1u);
    const std::string &p = sent[0];
    // The header is a four-byte packet number and a count byte, followed by four bytes for each
    // one counted. With a count of 0 the first message starts at 5, the input message at 12 and
    // its milliseconds at 13.
    size_t at = 5 + 4 * (unsigned char)p[4];
    ASSERT_GT(p.size(), at + 9);
    EXPECT_EQ(p[at], G_NETPROC_RELIABLEMESSAGE);
    EXPECT_EQ(p[at + 7], G_NETPROC_INPUT);
    EXPECT_EQ((unsigned char)p[at + 8], 255);

    /* Resource net indexes: the table grows to the index + 16, and no further than the cap. */
    const G_NetHandlers *h = G_Client_NetHandlers();
    h->resourceIndex(G_ClientGlobals.connection, 1, 5, 0, 0, "models/a");
    // 5 + 16 = 21 entries, numbered 0 to 20. Index 21 is the first one outside, so it makes the
    // table grow again, to 21 + 16 = 37.
    EXPECT_EQ(G_ClientGlobals.netindex[1].size, 21u);
    h->resourceIndex(G_ClientGlobals.connection, 1, 21, 0, 0, "models/b");
    EXPECT_EQ(G_ClientGlobals.netindex[1].size, 37u);
    h->resourceIndex(G_ClientGlobals.connection, 1, G_CLIENT_MAXNETINDEX, 0, 0, "models/c");
    EXPECT_EQ(G_ClientGlobals.netindex[1].size, 37u);
    // Looking up an index beyond the table, index 0 or an unknown type gives 0 instead of reading
    // outside.
    EXPECT_EQ(G_Client_ResourceIndexForNetIndex(1, 100), 0);
    EXPECT_EQ(G_Client_ResourceIndexForNetIndex(1, 0), 0);
    EXPECT_EQ(G_Client_ResourceIndexForNetIndex(9, 5), 0);
    out = Test_Captured([&] { h->resourceIndex(G_ClientGlobals.connection, 9, 5, 6, 7, "x"); });
    EXPECT_NE(out.find("G_NetConnection_ClientReceivedPacket: invalid resource description (type 9, index 5, size 6, "
                       "crc32 7, filename \"x\")\n"),
              std::string::npos)
        << out;

    /* A world that stands still sends no input, but the server hears from the client once a second. */
    G_ClientGlobals.world.inputclock = floor(G_World.time * 1000.0);
    G_Client_SendInput();
    EXPECT_TRUE(server.Datagrams().empty());
    G_ClientGlobals.connection->lastsent -= G_NET_KEEPALIVE;
    G_Client_SendInput();
    sent = server.Datagrams();
    ASSERT_EQ(sent.size(), 1u);
    // The sign of life is an ordinary sequenced packet. Sending it restarts the wait, so the call
    // after it stays quiet.
    EXPECT_NE(sent[0].compare(0, 4, "\xff\xff\xff\xff"), 0);
    G_Client_SendInput();
    EXPECT_TRUE(server.Datagrams().empty());

    /* A server silent for the time enough is gone: the client ends the connection. */
    G_ClientGlobals.connection->lastreceived -= G_NET_TIMEOUT - 1;
    G_Client_ReadPackets();
    ASSERT_NE(G_ClientGlobals.connection, nullptr);
    G_ClientGlobals.connection->lastreceived -= 1;
    out = Test_Captured([] { G_Client_ReadPackets(); });
    EXPECT_EQ(out, "Disconnected (timed out)\n");
    EXPECT_EQ(G_ClientGlobals.connection, nullptr);
    // The client too announces its end three times.
    EXPECT_EQ(server.Datagrams().size(), 3u);

    /* The server's end of connection disconnects with its reason. */
    G_Client_Connect(&local);
    // Throws away the new request for a challenge. The accept that follows is taken because the
    // client is connecting again.
    server.Datagrams();
    server.Say("clientaccept\\sv_maxclients\\16\\playerindex\\3\\reason\\again");
    out = Test_Captured([&] {
        // Packet number 7, two zero bytes, the reason and its closing zero: 4 + 2 + 14 + 1 = 21
        // bytes.
        std::string bye("\x00\x00\x00\x07\x00\x00server restart\x00", 21);
        VXNET_Write(server.socket, bye.data(), (int)bye.size(), &server.client);
        G_Client_ReadPackets();
    });
    EXPECT_NE(out.find("Disconnected (server restart)\n"), std::string::npos) << out;
    EXPECT_EQ(G_ClientGlobals.connection, nullptr);
}

TEST_F(ServerTest, ASilentPlayerTimesOut)
{
    G_Server_SetActive(1);
    LoopPeer peer(70);
    VXNET_Address address;
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 70);
    G_Server_ConnectPlayer(0, G_ServerState.sockets[0], &address, "\\name\\Quiet");
    G_NetConnection *c = G_ServerState.players[0].connection;
    ASSERT_NE(c, nullptr);
    VXNET_Address server;
    VXNET_MakeAnyAddress(&server, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    // Builds the smallest packet the server takes: the number, high byte first, and a zero byte
    // for the count. The server reads it before the lambda returns.
    auto send = [&](uint32_t number) {
        std::string p;
        for (int i = 3; i >= 0; i--)
            p += (char)(number >> (8 * i));
        p += '\0';
        VXNET_Write(peer.socket, p.data(), (int)p.size(), &server);
        G_Server_ReadPackets();
    };

    /* Each packet accepted counts as a sign of life, one just short of the time enough. */
    send(100);
    // Setting the time back stands in for the silence. The packet sent next renews it, or the
    // second step back would add up to nearly twice the limit and drop the player.
    c->lastreceived -= G_NET_TIMEOUT - 1;
    G_Server_SendPackets(1.0 / 60);
    EXPECT_TRUE(G_ServerState.players[0].inuse);
    send(101);
    c->lastreceived -= G_NET_TIMEOUT - 1;
    G_Server_SendPackets(1.0 / 60);
    EXPECT_TRUE(G_ServerState.players[0].inuse);

    /* Packets numbered far ahead are dropped as damaged: they do not keep the slot. */
    send(101 + 70000);
    // Still waiting for 102, the one after 101, so the packet numbered 70101 was not accepted.
    EXPECT_EQ(c->expectedpacketnumber, 102u);
    // The silence is now G_NET_TIMEOUT - 1 + 2, one second over the limit. Had the damaged packet
    // renewed the time, the player would stay.
    c->lastreceived -= 2;
    peer.Datagrams();
    std::string out = Test_Captured([] { G_Server_SendPackets(1.0 / 60); });
    EXPECT_NE(out.find("player Quiet dropped (timed out)\n"), std::string::npos) << out;
    EXPECT_FALSE(G_ServerState.players[0].inuse);
    EXPECT_EQ(G_ServerState.players[0].connection, nullptr);
    std::vector<std::string> ended = peer.Datagrams();
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].substr(4), std::string("\x00\x00timed out\x00", 12));
}

TEST_F(ServerTest, AnAccountServiceGetsTheCookieInsteadOfTheClient)
{
    VXNET_Address any;
    VXNET_MakeAnyAddress(&any, VXNET_ADDRESSTYPE_IPV4, 0);
    VXNET_Socket *service = VXNET_OpenSocket_Connectionless(&any);
    // An ordinary UDP socket takes the part of the account service; its address is set before the
    // server starts.
    std::string where = "127.0.0.1:" + std::to_string(VXNET_GetAddressPort(VXNET_GetSocketAddress(service)));
    Cvar_Set("sv_accountservice", where.c_str());
    G_Server_SetActive(1);
    Prober a;
    // The client hears nothing. Waiting for that silence also gives the forwarded text time to
    // reach the service, which is why a single read is enough below.
    EXPECT_EQ(a.Ask("getclientchallenge\\servercookie\\COOKIE"), "");
    char data[2048];
    VXNET_Address from;
    int n = VXNET_Read(service, data, sizeof(data), &from);
    ASSERT_GT(n, 4);
    std::string forwarded(data + 4, (size_t)n - 4);
    const std::string head = "getservercookieinfo\\servercookie\\COOKIE\\challenge\\";
    EXPECT_EQ(forwarded.compare(0, head.size(), head), 0) << forwarded;
    // The server adds a fresh challenge of 15 letters to the cookie it passes on.
    EXPECT_EQ(forwarded.size(), head.size() + 15);
    /* Without the cookie the client gets its challenge as usual. */
    EXPECT_EQ(a.Challenge().size(), 15u);
    VXNET_CloseSocket(service);
}

} // namespace
