/*
 * Connections: two endpoints in one process, over the loopback and over UDP
 * on 127.0.0.1, directly or through a proxy that drops, repeats and swaps
 * datagrams.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <random>
#include <set>
#include <string.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "cvar.h"
#include "g_main.h"
#include "g_network.h"
#include "test_support.h"
#include "test_world.h"
#include "vxnet.h"

/* The system's unpredictable source, which a test can make fail. */
static bool g_entropyFails = false;

// Having C linkage and the C library's name, this definition is the one the linker binds the
// program's getentropy calls to, so FirstPacketNumbersAreUnpredictable can make the source fail
// through g_entropyFails. Otherwise the bytes still come from the kernel.
extern "C" int getentropy(void *buffer, size_t length)
{
    // The real getentropy also refuses requests above 256 bytes with EIO, so a caller sees the
    // same limit here.
    if (g_entropyFails || length > 256) {
        errno = EIO;
        return -1;
    }
    // getrandom returns the number of bytes written or -1. A short count is reported as failure
    // too, so a caller never takes a partly filled buffer for a full one.
    return getrandom(buffer, length, 0) == (ssize_t)length ? 0 : -1;
}

namespace {

// The reason is copied into a string because the text passed to the handler belongs to the caller,
// and OnEnd frees the connection right after recording it.
struct Drop {
    int player;
    std::string reason;
};

struct Input {
    int ms;
    uint32_t buttons;
    double angles[3];
};

struct Resource {
    int type;
    uint32_t index;
    std::string name;
};

/* One side of a connection: its socket and, while it lives, its connection. */
struct Endpoint {
    // OnEnd sets conn back to null when the connection is dropped, while the socket stays open;
    // Pump and the fixture's Step both test conn before using it.
    VXNET_Socket *socket = nullptr;
    G_NetConnection *conn = nullptr;
    // Passed to G_NetConnection_ProcessPacket, where it also selects the side: 0 or above parses
    // as the server hearing that player, -1 as the client.
    int player = -1;
};

/* What the two sides' handlers saw. */
struct Recorder {
    std::vector<std::string> commands;
    std::vector<Input> inputs;
    std::vector<Resource> resources;
    std::vector<Drop> drops;
    std::vector<Endpoint *> endpoints; /* a dropped connection is freed at once, as the sides do */
    int entityMessages = 0;
    std::vector<std::pair<uint32_t, int>> entities; /* class index (0 removal), entity number */
};

// The handlers are plain functions with no context argument, so they find the running test's
// recorder through this pointer. InstallHandlers sets it, and it refers to a member of the
// fixture.
Recorder *g_rec;

// Records the drop, then frees the connection in the middle of packet processing, as a real side
// would. This makes every test that drops a peer also check that the network code does not go back
// to the connection once the handler returns. Clearing conn keeps TearDown from freeing it a
// second time.
void OnEnd(G_NetConnection *c, int player, const char *reason)
{
    g_rec->drops.push_back({player, reason});
    for (Endpoint *e : g_rec->endpoints) {
        if (e->conn == c) {
            G_NetConnection_Free(c);
            e->conn = nullptr;
        }
    }
}

int OnCommand(G_NetConnection *, int, const char *text)
{
    g_rec->commands.push_back(text);
    return 0;
}

// The three angles are copied out at once, since the array belongs to the code that parsed the
// message.
int OnInput(G_NetConnection *, int, int ms, uint32_t buttons, const double *angles)
{
    Input in = {ms, buttons, {angles[0], angles[1], angles[2]}};
    g_rec->inputs.push_back(in);
    return 0;
}

int OnResource(G_NetConnection *, int type, uint32_t index, uint32_t, uint32_t, const char *name)
{
    g_rec->resources.push_back({type, index, name});
    return 0;
}

// The reader has to take the entity number off the packet itself, because parsing continues from
// wherever it leaves the cursor. The test classes write no fields after the number, so these two
// bytes are the whole body of a removal or an update.
int OnEntity(G_PacketBuffer *packet, uint32_t classIndex, int)
{
    g_rec->entityMessages++;
    g_rec->entities.push_back({classIndex, G_PacketBuffer_ReadShort(packet)});
    return 0;
}

/* Both sides' handlers record into rec; a dropped connection of one of the endpoints is freed. */
void InstallHandlers(Recorder &rec, std::vector<Endpoint *> endpoints)
{
    // The global is set before the handlers go in, so a handler can't run with a stale or null
    // recorder. Both rec and the endpoints must outlive the handlers; TearDown removes these
    // before the fixture's members are destroyed.
    g_rec = &rec;
    rec.endpoints = endpoints;
    // The empty initialiser leaves the slots not named here null. The two sides get different
    // sets: commands and inputs are recorded only as the server hears them, resources and entities
    // only as the client does.
    G_NetHandlers s = {};
    s.endOfConnection = OnEnd;
    s.command = OnCommand;
    s.input = OnInput;
    G_NetHandlers c = {};
    c.endOfConnection = OnEnd;
    c.resourceIndex = OnResource;
    c.readEntity = OnEntity;
    G_Net_SetHandlers(&s, &c);
}

/* Reads every waiting datagram of e and hands the sequenced ones from its peer to its connection. */
int Pump(Endpoint &e, int debug = 0)
{
    // The return value counts all datagrams taken from the socket, including failed reads and
    // those skipped for a wrong sender or a missing connection. EndOfConnectionDropsThePeerOnce
    // relies on this to see three datagrams although the first one already ends the connection.
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;
    int count = 0;
    int n;

    int errors = 0;

    /* A loopback datagram too long for the buffer reads as -1 and is gone: read on. */
    while ((n = G_Net_Read(e.socket, data, sizeof(data), &from)) != 0 && errors < 1000) {
        count++;
        // A failed read is not the end of the queue, so reading goes on; the cap of 1000 errors
        // keeps a socket that fails on each call from looping forever.
        if (n < 0) {
            errors++;
            continue;
        }
        // Five bytes are the shortest header: a 32-bit packet number and an echo count. The
        // connection is tested again for each datagram because the one before may have dropped and
        // freed it.
        if (n < 5 || !e.conn || VXNET_CompareAddresses(&from, &e.conn->address) != 0)
            continue;
        G_PacketBuffer packet;
        // The length is what arrived and the capacity is the whole array, so reads stop at the end
        // of the datagram and not at the end of the buffer.
        G_PacketBuffer_Init(&packet, (uint32_t)n, sizeof(data), data);
        G_NetConnection_ProcessPacket(e.conn, &packet, e.player, debug);
    }
    return count;
}

VXNET_Socket *OpenSocket(bool udp)
{
    VXNET_Address a;
    VXNET_ParseAddress(&a, udp ? "127.0.0.1" : "local", 0);
    // Port 0 leaves the choice of a free port to the system, so the sockets of one test don't
    // collide; AddressOf reads back the port that was given.
    a.port = 0;
    VXNET_SetAddressPort(&a, 0);
    return VXNET_OpenSocket_Connectionless(&a);
}

/* Where to send to reach s. */
VXNET_Address AddressOf(VXNET_Socket *s)
{
    VXNET_Address a = *VXNET_GetSocketAddress(s);
    if (a.type == VXNET_ADDRESSTYPE_IPV4)
        VXNET_ParseAddress(&a, "127.0.0.1", a.port);
    return a;
}

/* Datagram forwarding between a client and a server with seeded faults. */
struct Proxy {
    // Each side believes one of these sockets is its peer: the client sends to facingClient and
    // the server to facingServer. What comes in on one leaves through the other, so the sender's
    // address matches the one the receiving connection expects.
    VXNET_Socket *facingClient = nullptr;
    VXNET_Socket *facingServer = nullptr;
    VXNET_Address client, server;
    // The fixed seed gives the same random draws in each run. All faults in both directions draw
    // from this one generator, so an extra call to Chance shifts every later decision.
    std::mt19937 rng{12345};
    double drop = 0, repeat = 0, swap = 0;
    // One datagram per direction can be held back for a swap; index 0 is client to server and
    // index 1 is server to client, the same numbers as the way argument of Forward.
    std::vector<unsigned char> held[2];
    bool holding[2] = {false, false};
    int dropped = 0, repeated = 0, swapped = 0;

    // The distribution covers 0 up to but not including 1, so a chance of 0 never happens and a
    // chance of 1 always does. BothSidesStalledReleaseEachOther uses 1 as a full outage.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Empties one direction's socket and decides for each datagram whether it is lost, doubled or
    // held back. Loss is decided first, so a lost datagram is neither repeated nor swapped.
    void Forward(int way, VXNET_Socket *in, VXNET_Socket *out, const VXNET_Address &to)
    {
        unsigned char data[2048];
        VXNET_Address from;
        int n;
        while ((n = VXNET_Read(in, data, sizeof(data), &from)) > 0) {
            if (Chance(drop)) {
                dropped++;
                continue;
            }
            int copies = Chance(repeat) ? 2 : 1;
            repeated += copies - 1;
            for (int i = 0; i < copies; i++) {
                // A swap keeps the datagram until the next one has been written. If A is held and
                // B follows, the receiver gets B and then A. While one is held no second can be,
                // so the single slot is enough.
                if (!holding[way] && Chance(swap)) {
                    held[way].assign(data, data + n);
                    holding[way] = true;
                    swapped++;
                    continue;
                }
                VXNET_Write(out, data, n, &to);
                // The held datagram goes out right behind the one that overtook it. If nothing
                // follows in this step it stays in the slot, and is released by the first datagram
                // that gets through in a later step.
                if (holding[way]) {
                    VXNET_Write(out, held[way].data(), (int)held[way].size(), &to);
                    holding[way] = false;
                }
            }
        }
    }
    void Step()
    {
        Forward(0, facingClient, facingServer, server);
        Forward(1, facingServer, facingClient, client);
    }
};

} // namespace

class NetworkTest : public ::testing::TestWithParam<bool> {
protected:
    Recorder rec;
    Endpoint server, client;
    Proxy proxy;

    void SetUp() override
    {
        Test_WorldUp();
        VXNET_Init();
        // The handlers get the addresses of this fixture's members, so a dropped connection is
        // cleared in server or client directly.
        InstallHandlers(rec, {&server, &client});
        server.player = 0;
        client.player = -1;
        srand(1);
    }
    void TearDown() override
    {
        // Connections go first, while their sockets and the world they were made in still exist. A
        // pointer is null here when OnEnd or the test has already freed that connection.
        G_NetConnection_Free(server.conn);
        G_NetConnection_Free(client.conn);
        G_Net_SetHandlers(NULL, NULL);
        VXNET_Shutdown();
        Test_WorldDown();
    }

    bool Udp() const { return GetParam(); }

    /* A connected pair, straight or through the proxy. */
    void Connect(bool viaProxy)
    {
        server.socket = OpenSocket(Udp());
        client.socket = OpenSocket(Udp());
        ASSERT_TRUE(server.socket && client.socket);
        VXNET_Address toServer = AddressOf(server.socket);
        VXNET_Address toClient = AddressOf(client.socket);
        if (viaProxy) {
            proxy.facingClient = OpenSocket(Udp());
            proxy.facingServer = OpenSocket(Udp());
            ASSERT_TRUE(proxy.facingClient && proxy.facingServer);
            proxy.client = toClient;
            proxy.server = toServer;
            // With the proxy between them, each side's peer becomes the proxy socket that faces
            // it. Both the real addresses have been copied into the proxy before they are replaced
            // here; the other order would make the proxy send to itself.
            toServer = AddressOf(proxy.facingClient);
            toClient = AddressOf(proxy.facingServer);
        }
        server.conn = G_NetConnection_New(server.socket, &toClient);
        client.conn = G_NetConnection_New(client.socket, &toServer);
    }

    /* One simulation step at 60 Hz: both sides send, the link carries, both read. */
    void Step(double rate = 10000)
    {
        // A side whose connection was dropped has nothing to send, hence the null tests. The
        // second argument is 1 only for the server, whose packets also carry entities. At the
        // default rate one step allows 10000 / 60, or 166 whole bytes.
        if (client.conn)
            G_NetConnection_SendPackets(client.conn, 0, 1.0 / 60, rate, 1000, 0);
        if (server.conn)
            G_NetConnection_SendPackets(server.conn, 1, 1.0 / 60, rate, 1000, 0);
        if (proxy.facingClient)
            proxy.Step();
        // Both sides have sent before either reads, so what a side answers to this step's packets
        // leaves in the next step.
        Pump(server);
        Pump(client);
    }
};

INSTANTIATE_TEST_SUITE_P(Links, NetworkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "UDP" : "Loopback"; });

// Writes an input message in the order the server parses it: kind, milliseconds in one byte, 32
// button bits, then three 16-bit angles. That is 1 + 1 + 4 + 6 = 12 bytes, within the 16 of the
// buffer. Callers keep ms within 0 to 255, since one byte holds no more.
static void QueueInput(G_NetConnection *c, int ms, uint32_t buttons, const double *angles)
{
    unsigned char data[16];
    G_PacketBuffer m;
    G_PacketBuffer_Init(&m, 0, sizeof(data), data);
    G_PacketBuffer_WriteByte(&m, G_NETPROC_INPUT);
    G_PacketBuffer_WriteByte(&m, ms);
    G_PacketBuffer_WriteLong(&m, buttons);
    G_PacketBuffer_WriteAngles(&m, angles);
    ASSERT_TRUE(G_NetConnection_AddReliableMessage(c, &m));
}

// The two zero longs between index and name are the values OnResource ignores; they must still be
// written, or the client would take the name's first eight bytes for them.
static void QueueResource(G_NetConnection *c, int type, uint32_t index, const char *name)
{
    unsigned char data[G_NET_MAXRELIABLE];
    G_PacketBuffer m;
    G_PacketBuffer_Init(&m, 0, sizeof(data), data);
    G_PacketBuffer_WriteByte(&m, G_NETPROC_RESOURCEINDEX);
    G_PacketBuffer_WriteByte(&m, type);
    G_PacketBuffer_WriteLong(&m, index);
    G_PacketBuffer_WriteLong(&m, 0);
    G_PacketBuffer_WriteLong(&m, 0);
    G_PacketBuffer_WriteString(&m, name);
    ASSERT_TRUE(G_NetConnection_AddReliableMessage(c, &m));
}

TEST_P(NetworkTest, ReliableMessagesArriveOnceInOrderThroughAFaultyLink)
{
    Connect(true);
    // With a quarter of the datagrams lost each way, messages and the echoes that acknowledge them
    // both go missing, so resending and the rejection of duplicates are both put to work.
    proxy.drop = 0.25;
    proxy.repeat = 0.15;
    proxy.swap = 0.25;
    const int total = 600;
    int queued = 0;
    int steps = 0;
    /* Messages keep coming while earlier ones are still being resent. */
    while ((rec.commands.size() < (size_t)total || rec.resources.size() < (size_t)total ||
            rec.inputs.size() < (size_t)total) &&
           steps < 20000) {
        // Three messages of each kind are added per step until all 600 are queued, after 200
        // steps. The step limit in the loop condition turns a message that never arrives into a
        // failed assertion instead of an endless loop.
        for (int k = 0; k < 3 && queued < total; k++, queued++) {
            ASSERT_TRUE(G_NetConnection_ClientCommand(client.conn, "say %d", queued));
            double angles[3] = {queued * 0.5, -queued * 0.25, 0};
            // The top bit is set in the buttons so that all 32 bits are shown to survive the trip;
            // the low bits carry the message number, which proves the order.
            QueueInput(client.conn, queued % 256, 0x80000000u | (uint32_t)queued, angles);
            char name[32];
            snprintf(name, sizeof(name), "models/m%d.obj", queued);
            QueueResource(server.conn, 1 + queued % 7, (uint32_t)queued, name);
        }
        Step();
        steps++;
    }
    ASSERT_EQ(rec.commands.size(), (size_t)total) << "after " << steps << " steps";
    ASSERT_EQ(rec.inputs.size(), (size_t)total);
    ASSERT_EQ(rec.resources.size(), (size_t)total);
    for (int i = 0; i < total; i++) {
        EXPECT_EQ(rec.commands[i], "say " + std::to_string(i));
        EXPECT_EQ(rec.inputs[i].ms, i % 256);
        EXPECT_EQ(rec.inputs[i].buttons, 0x80000000u | (uint32_t)i);
        // Angles travel as 16-bit fractions of a turn and come back signed, so the expected value
        // goes through the same rounding. For i = 1, 0.5 degrees is 91.02 units, sent as 91 and
        // read as about 0.49988. For i = 400, 200 degrees is 36408.9 units, rounded to 36409,
        // which as a signed value is -29127, or about -159.9994 degrees.
        double expectAngle = (int16_t)(uint16_t)(int)floor(i * 0.5 * 65536 / 360 + 0.5) * (360.0 / 65536);
        EXPECT_DOUBLE_EQ(rec.inputs[i].angles[0], expectAngle);
        EXPECT_EQ(rec.resources[i].index, (uint32_t)i);
        EXPECT_EQ(rec.resources[i].type, 1 + i % 7);
    }
    EXPECT_TRUE(rec.drops.empty());
    // These lower bounds prove that the link really was faulty; without them the test would also
    // pass on a proxy that forwards everything untouched.
    EXPECT_GT(proxy.dropped, 50);
    EXPECT_GT(proxy.repeated, 20);
    EXPECT_GT(proxy.swapped, 30);
    /* Nothing is left waiting on either side once everything is acknowledged. */
    for (int i = 0; i < 200; i++)
        Step();
    EXPECT_EQ(client.conn->pendingused, 0u);
    EXPECT_EQ(server.conn->pendingused, 0u);
    // A length of 0 marks a receive slot as empty, so no frame is left waiting for a predecessor.
    for (uint32_t r = 0; r < server.conn->numreceived; r++)
        EXPECT_EQ(server.conn->received[r].length, 0u);
}

TEST_P(NetworkTest, EntityUpdatesReachTheClientThroughAFaultyLink)
{
    Connect(true);
    proxy.drop = 0.3;
    proxy.swap = 0.2;
    G_EntityClass *apc = Test_DefineClass("apc", "vehicle_apc");
    Vec3d mins = {-16, -16, 0}, maxs = {16, 16, 32};
    std::vector<int> numbers;
    for (int i = 0; i < 40; i++)
        numbers.push_back((int)G_Entity_GetIndex(Test_SpawnBox(apc, i * 100.0, 0, 0, mins, maxs)));
    // The farthest entity stands at 3900, so this radius keeps all of them in view and no removal
    // mixes with the updates.
    server.conn->viewradius = 1e6;
    /* Each entity changes now and then; the last change of each must reach the client. */
    for (int step = 0; step < 300; step++) {
        // A priority above 0 queues an entity. The 40 entities take turns, so each is marked five
        // times in the first 200 steps; the last 100 steps add no changes and leave time for lost
        // updates to be sent again.
        if (step < 200)
            server.conn->priority[numbers[(size_t)step % numbers.size()]] = 1;
        Step();
    }
    uint32_t classIndex = G_EntityClass_GetIndex(apc);
    for (size_t i = 0; i < numbers.size(); i++) {
        bool seen = false;
        // The class has to match as well as the number, because a removal is recorded with the
        // same number and class index 0.
        for (const auto &m : rec.entities)
            seen |= m.second == numbers[i] && m.first == classIndex;
        EXPECT_TRUE(seen) << numbers[i];
        // Priority 0 means that the last update has gone out and has not been queued again as
        // lost.
        EXPECT_EQ(server.conn->priority[numbers[i]], 0);
    }
    /* Every update is acknowledged or queued again: none is left in flight, none waits. */
    for (int i = 0; i < G_NET_MAXSENTPACKETS; i++)
        EXPECT_TRUE(!server.conn->sentpackets[i].inuse || !server.conn->sentpackets[i].numentities);
    EXPECT_GT(proxy.dropped, 30);
    EXPECT_TRUE(rec.drops.empty());
}

TEST_P(NetworkTest, SixtyFourPacketsInFlightStallUntilEchoed)
{
    Connect(false);
    /* The server reads nothing: every client packet stays in flight. */
    for (int i = 0; i < G_NET_MAXSENTPACKETS; i++) {
        // One message and one packet per turn fill the sent records exactly, since a record stays
        // in use until an echo settles the fate of its packet.
        G_NetConnection_ClientCommand(client.conn, "early %d", i);
        EXPECT_EQ(G_NetConnection_SendPackets(client.conn, 0, 1.0 / 60, 10000, 1000, 0), 1);
    }
    for (int i = 0; i < G_NET_MAXSENTPACKETS; i++)
        EXPECT_TRUE(client.conn->sentpackets[i].inuse);
    G_NetConnection_ClientCommand(client.conn, "stalled");
    /* Stalled: the header alone goes out, the message waits. */
    EXPECT_EQ(G_NetConnection_SendPackets(client.conn, 0, 1.0 / 60, 10000, 1000, 0), 1);
    // Only the stalled message is still pending: the earlier ones moved into the sent records when
    // their packets went out. With no free record, a message sent now could not be recovered after
    // a loss, so it stays in the queue.
    EXPECT_EQ(client.conn->pendingused, 1u);

    Pump(server);
    EXPECT_EQ(rec.commands.size(), (size_t)G_NET_MAXSENTPACKETS);
    /* The server's echoes release the client. */
    G_NetConnection_SendPackets(server.conn, 0, 1.0 / 60, 10000, 1000, 0);
    // One server packet is enough, as it carries the echoes of all the packets that Pump just
    // read.
    Pump(client);
    int inflight = 0;
    for (int i = 0; i < G_NET_MAXSENTPACKETS; i++)
        inflight += client.conn->sentpackets[i].inuse;
    EXPECT_EQ(inflight, 0);
    // With free records again, the waiting message leaves with an ordinary step. It must arrive
    // last, after the early ones, and once.
    for (int i = 0; i < 5; i++)
        Step();
    ASSERT_EQ(rec.commands.size(), (size_t)G_NET_MAXSENTPACKETS + 1);
    EXPECT_EQ(rec.commands.back(), "stalled");
}

TEST_P(NetworkTest, BothSidesStalledReleaseEachOther)
{
    Connect(true);
    // A hundred steps are more than the sent records can hold, so both sides run full. Neither can
    // put a message into a packet then, and the way out is the bare header, which still carries
    // echoes.
    proxy.drop = 1.0; /* an outage: everything is lost both ways */
    for (int i = 0; i < 100; i++) {
        G_NetConnection_ClientCommand(client.conn, "c%d", i);
        // The client side has no command handler, so these prints aren't recorded; the server's
        // empty queue at the end is what shows that they were delivered.
        G_NetConnection_ServerCommand(server.conn, "print s%d", i);
        Step();
    }
    proxy.drop = 0;
    for (int i = 0; i < 50; i++)
        Step();
    ASSERT_EQ(rec.commands.size(), 100u);
    EXPECT_EQ(rec.commands[99], "c99");
    EXPECT_EQ(server.conn->pendingused, 0u);
}

TEST_P(NetworkTest, EndOfConnectionDropsThePeerOnce)
{
    Connect(false);
    G_NetConnection_SendEndOfConnection(client.conn, "Quitting");
    // The notice goes out as bare datagrams outside the reliable queue, so the connection can be
    // freed at once without waiting for an acknowledgement.
    G_NetConnection_Free(client.conn);
    client.conn = nullptr;
    // The first of the three repeats drops the connection through OnEnd; Pump still reads and
    // counts the other two but finds no connection to give them to. That is why just one drop is
    // recorded.
    EXPECT_EQ(Pump(server), 3);
    ASSERT_EQ(rec.drops.size(), 1u);
    EXPECT_EQ(rec.drops[0].player, 0);
    EXPECT_EQ(rec.drops[0].reason, "Quitting");
    EXPECT_EQ(server.conn, nullptr);
}

TEST_P(NetworkTest, FloodOfGarbageLeavesTheReceiverWorkingAndBounded)
{
    Connect(false);
    // One exchange gives the server an expected packet number, from which the crafted numbers
    // below are derived.
    Step();
    std::mt19937 rng(7);
    VXNET_Address toServer = AddressOf(server.socket);
    // The zone's size before the flood is the base for the memory limits that follow.
    uint64_t base = Mem_ZoneSize(G_Globals.worldZone, 1);
    testing::internal::CaptureStdout();

    /* Well-formed frames that are never delivered (the one they wait for never comes): held, but only so many. */
    for (int round = 0; round < 150; round++) {
        for (int k = 0; k < 20; k++) {
            std::vector<unsigned char> d;
            // All 20 numbers are derived before the server reads any of them, from the same
            // expected value plus 0 to 49. One that is not above the last accepted number counts
            // as late and is ignored, so only part of each round gets as far as its frames.
            uint32_t number = server.conn->expectedpacketnumber + (uint32_t)(rng() % 50);
            for (int b = 0; b < 4; b++)
                d.push_back((unsigned char)(number >> (24 - 8 * b)));
            d.push_back(0);
            for (int f = 0; f < 10; f++) {
                // The sequence lies 1 to G_NET_RECEIVEWINDOW - 1 beyond the expected one: never
                // the awaited frame, which would start delivery of random bytes, and never past
                // the window, which would drop the peer.
                uint32_t seq = server.conn->expectedreliablesequence + 1 + (uint32_t)(rng() % (G_NET_RECEIVEWINDOW - 1));
                int length = 1 + (int)(rng() % 100);
                d.push_back(G_NETPROC_RELIABLEMESSAGE);
                for (int b = 0; b < 4; b++)
                    d.push_back((unsigned char)(seq >> (24 - 8 * b)));
                d.push_back(0);
                d.push_back((unsigned char)length);
                for (int i = 0; i < length; i++)
                    d.push_back((unsigned char)rng());
            }
            VXNET_Write(client.socket, d.data(), (int)d.size(), &toServer);
        }
        Pump(server);
        ASSERT_NE(server.conn, nullptr);
    }
    EXPECT_TRUE(rec.drops.empty());
    // However many frames arrive, stored data can't exceed one slot for each sequence number of
    // the window. The 4096 bytes leave room for the zone's own bookkeeping and small allocations.
    EXPECT_LE(Mem_ZoneSize(G_Globals.worldZone, 1), base + sizeof(G_NetReliableSlot) * G_NET_RECEIVEWINDOW + 4096);

    /* Random bytes of any length, oversized ones included. */
    for (int round = 0; round < 200 && server.conn; round++) {
        for (int k = 0; k < 40; k++) {
            unsigned char data[2000];
            // Lengths run from 1 to 2000 bytes. Short ones end inside the header, and the longest
            // don't fit the receiver's read buffer.
            int n = (int)(rng() % sizeof(data)) + 1;
            for (int i = 0; i < n; i++)
                data[i] = (unsigned char)rng();
            if (k % 2) {
                /* A plausible header, so the messages behind it are parsed. */
                uint32_t number = server.conn->expectedpacketnumber + (uint32_t)(rng() % 100);
                for (int b = 0; b < 4; b++)
                    data[b] = (unsigned char)(number >> (24 - 8 * b));
                // At most two echoes are claimed, so in most of these packets the random bytes
                // behind the header are reached and parsed as messages.
                data[4] = (unsigned char)(rng() % 3);
            }
            VXNET_Write(client.socket, data, n, &toServer);
        }
        Pump(server);
        // Random bytes may contain an unknown kind or an end of connection, and dropping the peer
        // is a valid answer to that. The outer loop stops then as well.
        if (server.conn) {
            EXPECT_LE(Mem_ZoneSize(G_Globals.worldZone, 1),
                      base + sizeof(G_NetReliableSlot) * G_NET_RECEIVEWINDOW + 4096);
        }
    }
    testing::internal::GetCapturedStdout();

    /* A fresh connection on the same sockets works. */
    G_NetConnection_Free(server.conn);
    G_NetConnection_Free(client.conn);
    VXNET_Address toClient = AddressOf(client.socket);
    server.conn = G_NetConnection_New(server.socket, &toClient);
    client.conn = G_NetConnection_New(client.socket, &toServer);
    G_NetConnection_ClientCommand(client.conn, "still here");
    // Commands that happened to form in the garbage are discarded, so the count below concerns the
    // new connection alone.
    rec.commands.clear();
    for (int i = 0; i < 5; i++)
        Step();
    ASSERT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(rec.commands[0], "still here");
}

/* ---------------------------------------------------------------------- */
/* single-connection cases with crafted packets */

class ConnectionTest : public ::testing::Test {
protected:
    Recorder rec;
    Endpoint server;
    VXNET_Address peer;

    void SetUp() override
    {
        Test_WorldUp();
        VXNET_Init();
        InstallHandlers(rec, {&server});
        // Fixed loopback ports let a test open the peer's socket itself and let PacketDump compare
        // the printed addresses word for word.
        VXNET_ParseAddress(&peer, "local:2", 0);
        VXNET_Address a;
        VXNET_ParseAddress(&a, "local:1", 0);
        server.socket = VXNET_OpenSocket_Connectionless(&a);
        server.conn = G_NetConnection_New(server.socket, &peer);
        server.player = 0;
    }
    void TearDown() override
    {
        G_NetConnection_Free(server.conn);
        G_Net_SetHandlers(NULL, NULL);
        VXNET_Shutdown();
        Test_WorldDown();
    }

    /* Processes a crafted packet as player p (server) or -1 (client). */
    int Process(const std::vector<unsigned char> &bytes, int player = 0, int debug = 0)
    {
        // The caller's bytes stay untouched because the packet works on a copy. The spare byte
        // makes the capacity one larger than the length, as with a datagram in a read buffer, so
        // running past the length is seen by the packet's own check.
        std::vector<unsigned char> copy(bytes);
        copy.resize(bytes.size() + 1);
        G_PacketBuffer p;
        G_PacketBuffer_Init(&p, (uint32_t)bytes.size(), (uint32_t)copy.size(), copy.data());
        // The result is 1 when processing dropped the connection. By then OnEnd has set
        // server.conn to null, so a further call needs a new connection first.
        return G_NetConnection_ProcessPacket(server.conn, &p, player, debug);
    }
};

// Builds packets byte by byte, independently of the G_PacketBuffer writers, so an error in those
// can't hide in the expected data. Each method returns the object itself, which allows calls to be
// chained in wire order.
struct Bytes {
    std::vector<unsigned char> v;
    Bytes &u8(int x)
    {
        v.push_back((unsigned char)x);
        return *this;
    }
    // Multi-byte values go high byte first. The conversion in u8 keeps the low eight bits, so
    // 0x0102 gives 0x01 from the shift and 0x02 from the value itself.
    Bytes &u16(int x) { return u8(x >> 8).u8(x); }
    Bytes &u32(uint32_t x) { return u8((int)(x >> 24)).u8((int)(x >> 16)).u8((int)(x >> 8)).u8((int)x); }
    Bytes &str(const char *s)
    {
        v.insert(v.end(), s, s + strlen(s) + 1);
        return *this;
    }
    // A reliable frame is its kind, a 32-bit sequence number, a 16-bit length and then the
    // message: 7 bytes more than the message it carries.
    Bytes &frame(uint32_t seq, const Bytes &m) { return u8(G_NETPROC_RELIABLEMESSAGE).u32(seq).u16((int)m.v.size()).raw(m); }
    Bytes &raw(const Bytes &m)
    {
        v.insert(v.end(), m.v.begin(), m.v.end());
        return *this;
    }
};

static Bytes Header(uint32_t number, std::vector<uint32_t> echoes = {})
{
    // The echo count is one byte, so a list longer than 255 can't be expressed.
    Bytes b;
    b.u32(number).u8((int)echoes.size());
    for (uint32_t e : echoes)
        b.u32(e);
    return b;
}

static Bytes Command(const char *text)
{
    return Bytes().u8(G_NETPROC_COMMAND).str(text);
}

TEST_F(ConnectionTest, PacketNumbersAcceptGapsAndDropRepeats)
{
    G_NetConnection *c = server.conn;
    // The rows build on each other. After 4000000005 the next expected number is 4000000006, and a
    // packet may lie up to 65535 beyond that; one further and it is refused. The refused row
    // leaves the expected number alone, which is why the last row can still be accepted.
    struct Step {
        uint32_t number;
        bool accepted;
    } steps[] = {
        {4000000000u, true},  /* the first packet, whatever its number */
        {4000000000u, false}, /* a repeat */
        {3999999999u, false}, /* late */
        {4000000005u, true},  /* a gap */
        {4000000006u + 65536u, false},
        {4000000006u + 65535u, true},
    };
    for (const Step &s : steps) {
        // An accepted packet adds one echo to be sent back and a refused one adds none, so a
        // growing count is the sign of acceptance.
        uint32_t before = c->numechoes;
        Process(Header(s.number).v);
        EXPECT_EQ(c->numechoes > before, s.accepted) << s.number;
    }
    EXPECT_EQ(c->echoes[c->numechoes - 1], 4000000006u + 65535u);
    /* Echoes stop at 255; a header that ends early is ignored. */
    c->numechoes = G_NET_MAXECHOES;
    Process(Header(c->expectedpacketnumber).v);
    EXPECT_EQ(c->numechoes, (uint32_t)G_NET_MAXECHOES);
    uint32_t expected = c->expectedpacketnumber;
    // Three bytes can't hold a packet number. The packet must leave the expected number as it was,
    // or a stray datagram could make the connection refuse real ones.
    Process({0, 0, 0});
    EXPECT_EQ(c->expectedpacketnumber, expected);
}

TEST_F(ConnectionTest, EchoesAcknowledgeAndRequeueTheLost)
{
    G_NetConnection *c = server.conn;
    // Packets 5 to 8 are set up as in flight, each with one message whose sequence is 100 above
    // the packet number. The echoes name 5 and 7: since 7 arrived and 6 was not named, 6 counts as
    // lost, while 8 is newer than the last echo and its fate is still open.
    for (uint32_t n = 5; n <= 8; n++) {
        G_NetSentPacket *r = &c->sentpackets[n - 5];
        r->inuse = 1;
        r->number = n;
        r->numreliable = 1;
        r->reliable[0].sequence = 100 + n;
        r->reliable[0].length = 3;
        memcpy(r->reliable[0].data, "abc", 3);
    }
    Process(Header(1, {5, 7}).v);
    EXPECT_FALSE(c->sentpackets[0].inuse);
    EXPECT_FALSE(c->sentpackets[1].inuse);
    EXPECT_FALSE(c->sentpackets[2].inuse);
    EXPECT_TRUE(c->sentpackets[3].inuse); /* 8 is still in flight */
    /* Only 6 was lost: its message waits again under its own sequence number. */
    ASSERT_EQ(c->pendingused, 1u);
    bool found = false;
    // Slots can be empty anywhere in the array, so the search skips those with length 0. The
    // sequence must still be 106, because the receiver waits for that number and would hold back
    // everything after it.
    for (uint32_t i = 0; i < c->numpending; i++)
        if (c->pending[i].length)
            found = c->pending[i].sequence == 106 && !memcmp(c->pending[i].data, "abc", 3);
    EXPECT_TRUE(found);
}

TEST_F(ConnectionTest, ReliableFramesOutOfOrderOldRepeatedAndMalformed)
{
    G_NetConnection *c = server.conn;
    /* 2 and 1 before 0: delivered 0, 1, 2 once 0 arrives. */
    Process(Header(10).frame(2, Command("two")).frame(1, Command("one")).v);
    EXPECT_TRUE(rec.commands.empty());
    // Sequence 1 is already held, so its second text must be ignored: the first copy received is
    // the one delivered. Frame 0 then releases all three in order.
    Process(Header(11).frame(1, Command("one again")).frame(0, Command("zero")).v);
    ASSERT_EQ(rec.commands.size(), 3u);
    EXPECT_EQ(rec.commands[0], "zero");
    EXPECT_EQ(rec.commands[1], "one");
    EXPECT_EQ(rec.commands[2], "two");
    /* A resend of what was delivered is not stored. */
    Process(Header(12).frame(0, Command("zero")).frame(2, Command("two")).v);
    EXPECT_EQ(rec.commands.size(), 3u);
    for (uint32_t r = 0; r < c->numreceived; r++)
        EXPECT_EQ(c->received[r].length, 0u);

    /* A frame longer than a slot is dropped whole and what follows it still counts. */
    testing::internal::CaptureStdout();
    Bytes big = Header(13);
    // The declared length is one byte more than a slot holds. The filler consists of command
    // kinds, so a receiver that skipped too little would parse some of them as messages. The frame
    // with the same sequence behind it must then fill the gap the dropped one left.
    big.u8(G_NETPROC_RELIABLEMESSAGE).u32(3).u16(G_NET_MAXRELIABLE + 1);
    for (int i = 0; i < G_NET_MAXRELIABLE + 1; i++)
        big.u8(G_NETPROC_COMMAND);
    big.frame(3, Command("three"));
    Process(big.v);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("frame of 1025 bytes dropped"), std::string::npos) << printed;
    ASSERT_EQ(rec.commands.size(), 4u);
    EXPECT_EQ(rec.commands[3], "three");

    /* A frame that claims more than the packet holds: the underrun, nothing stored. */
    testing::internal::CaptureStdout();
    Bytes cut = Header(14);
    // The frame claims 50 bytes but only 3 follow: the kind, the letter and its NUL. The first
    // printed line comes from reading the frame and the second from the packet's loop, which stops
    // there.
    cut.u8(G_NETPROC_RELIABLEMESSAGE).u32(4).u16(50).u8(G_NETPROC_COMMAND).str("x");
    Process(cut.v);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("G_NetConnection_ReceiveReliableMessage: input underrun\n"), std::string::npos);
    EXPECT_NE(printed.find("G_NetConnection_ReceivedPacket: buffer read overrun\n"), std::string::npos);
    for (uint32_t r = 0; r < c->numreceived; r++)
        EXPECT_EQ(c->received[r].length, 0u);

    /* A frame whose header is cut short is an underrun too. */
    testing::internal::CaptureStdout();
    // The length field needs two bytes and only one is present. Sequence 4 is still the awaited
    // one after this, as neither broken frame was stored.
    Process(Header(15).u8(G_NETPROC_RELIABLEMESSAGE).u32(4).u8(0).v);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "G_NetConnection_ReceiveReliableMessage: input underrun\n"
                       "G_NetConnection_ReceivedPacket: buffer read overrun\n");
    EXPECT_TRUE(rec.drops.empty());
}

TEST_F(ConnectionTest, PeerBeyondTheReceiveWindowIsDroppedAndNotTouchedAgain)
{
    /* Fill the window with frames waiting for sequence 0, then one past it. */
    uint32_t number = 100;
    // Each packet carries up to 100 frames, covering sequences 1 to G_NET_RECEIVEWINDOW - 1. None
    // can be delivered while 0 is missing, so all of them have to be held.
    for (uint32_t seq = 1; seq < G_NET_RECEIVEWINDOW; seq += 100) {
        Bytes b = Header(number++);
        for (uint32_t k = seq; k < seq + 100 && k < G_NET_RECEIVEWINDOW; k++)
            b.frame(k, Command("w"));
        Process(b.v);
    }
    // This counts slots, empty ones included, and shows that the array has grown to the size of
    // the window.
    EXPECT_EQ(server.conn->numreceived, (uint32_t)G_NET_RECEIVEWINDOW);
    testing::internal::CaptureStdout();
    /* The handler frees the connection; the commands after the frame must not reach it. */
    EXPECT_EQ(Process(Header(number++).frame(G_NET_RECEIVEWINDOW, Command("far")).raw(Command("after")).v), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.conn, nullptr);
    ASSERT_EQ(rec.drops.size(), 1u);
    EXPECT_EQ(rec.drops[0].reason, "reliable message beyond the receive window");
    // The held frames never ran because sequence 0 never came, and the command behind the
    // offending frame was skipped because its connection was gone.
    EXPECT_TRUE(rec.commands.empty());
}

TEST_F(ConnectionTest, DropInsideADeliveredMessageStopsEverything)
{
    /* The end of connection arrives inside reliable frame 0; frame 1 behind it must not run. */
    Bytes end = Bytes().u8(G_NETPROC_ENDOFCONNECTION).str("bye");
    // Frame 1 is stored first and becomes deliverable the moment frame 0 is done. But frame 0
    // frees the connection along with its stored frames, so the delivery loop has to stop there
    // and report 1.
    EXPECT_EQ(Process(Header(1).frame(1, Command("later")).frame(0, end).v), 1);
    EXPECT_EQ(server.conn, nullptr);
    ASSERT_EQ(rec.drops.size(), 1u);
    EXPECT_EQ(rec.drops[0].reason, "bye");
    EXPECT_TRUE(rec.commands.empty());
}

TEST_F(ConnectionTest, MessageKindsPerSide)
{
    // Each kind is tried on a side: player -1 parses as the client and 0 as the server. A kind
    // that belongs to the other side counts as unknown and drops the peer, whereas a message cut
    // short only ends the parsing of that packet.
    struct Case {
        Bytes message;
        int player;
        const char *printed; /* a line the parse prints, or "" */
        bool drops;
    } cases[] = {
        {Bytes().u8(G_NETPROC_INPUT).u8(1).u32(2).u16(3).u16(4).u16(5), -1,
         "G_NetConnection_ClientReceivedPacket: unknown G_NETPROC_ value 4\n", true},
        {Bytes().u8(G_NETPROC_RESOURCEINDEX).u8(1).u32(1).u32(0).u32(0).str("a"), 0,
         "G_NetConnection_ServerReceivedPacket: unknown G_NETPROC_ value 5\n", true},
        {Bytes().u8(G_NETPROC_ENTITYREMOVE).u16(3), 0, "unknown G_NETPROC_ value 127", true},
        {Bytes().u8(200).u8(1).u16(3), 0, "unknown G_NETPROC_ value 200", true},
        {Bytes().u8(6), -1, "G_NetConnection_ClientReceivedPacket: unknown G_NETPROC_ value 6\n", true},
        {Bytes().u8(G_NETPROC_PLAYERCOMMAND).u16(7).str("ignored"), 0, "", false},
        {Command("print hello there"), -1, "hello there\n", false},
        {Command("quit"), -1, "", false},
        {Bytes().u8(G_NETPROC_COMMAND).u8('a'), 0, "G_NetConnection_ReceivedPacket: buffer read overrun\n", false},
        {Bytes().u8(G_NETPROC_ENTITYREMOVE).u16(3).u8(0x80).u8(1).u16(9), -1, "", false},
    };
    // The number keeps rising across the cases. A connection that survived a case needs a higher
    // one, and a new connection accepts whatever comes first.
    uint32_t number = 1;
    for (const Case &c : cases) {
        // The case before may have dropped the connection, which OnEnd then freed.
        if (!server.conn)
            server.conn = G_NetConnection_New(server.socket, &peer);
        rec.drops.clear();
        rec.entityMessages = 0;
        testing::internal::CaptureStdout();
        Process(Header(number++).raw(c.message).v, c.player);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        // Searching for an empty string always succeeds, so the silent cases need this exact
        // comparison to check anything.
        if (!*c.printed) {
            EXPECT_EQ(printed, "");
        }
        EXPECT_EQ(rec.drops.size(), c.drops ? 1u : 0u) << printed;
        if (c.drops) {
            EXPECT_EQ(rec.drops[0].reason, "unknown G_NETPROC_ value");
        }
    }
    /* The last case: a removal then an update of class 1, both to the entity reader. */
    EXPECT_EQ(rec.entityMessages, 2);
}

TEST_F(ConnectionTest, ResourceNamesFromThePeerAreChecked)
{
    const char *names[] = {"models/ok.obj", "/etc/passwd", "../secret", "a/../../b", "c:\\x", "bad\nname",
                           "\\\\share\\x", "sounds/fine.wav"};
    uint32_t index = 1;
    testing::internal::CaptureStdout();
    for (const char *name : names) {
        // The index is raised here and used again as the packet number below, so the first name
        // has index 1 in packet 2. The numbers rise with each name, and no packet is refused as a
        // repeat.
        Bytes m = Bytes().u8(G_NETPROC_RESOURCEINDEX).u8(1).u32(index++).u32(0).u32(0).str(name);
        Process(Header(index).raw(m).v, -1);
    }
    std::string printed = testing::internal::GetCapturedStdout();
    // Only the first and the last name reach the handler. The last one arriving also shows that a
    // refused name costs that resource alone and not the connection.
    ASSERT_EQ(rec.resources.size(), 2u) << printed;
    EXPECT_EQ(rec.resources[0].name, "models/ok.obj");
    EXPECT_EQ(rec.resources[1].name, "sounds/fine.wav");
    EXPECT_NE(printed.find("refused resource name \"../secret\""), std::string::npos);
}

TEST_F(ConnectionTest, BudgetCarriesSmallDebtsOnly)
{
    G_NetConnection *c = server.conn;
    // The allowance is 500 bytes for one second. Left-over credit is not saved: 1400 becomes 500 -
    // 41 = 459. A small debt is paid first: -100 + 500 - 41 = 359, and -499 ends at -40. A debt
    // the allowance can't cover, such as -1000, is forgotten, so a connection is not silenced for
    // many steps.
    struct Case {
        int32_t before;
        int32_t after; /* one empty packet: allowance of 500 less 36 + 5 */
    } cases[] = {{1400, 459}, {0, 459}, {-100, 359}, {-499, -40}, {-1000, 459}, {INT32_MIN + 10, 459}};
    for (const Case &k : cases) {
        c->budget = k.before;
        EXPECT_EQ(G_NetConnection_SendPackets(c, 0, 1.0, 500, 1000, 0), 1);
        EXPECT_EQ(c->budget, k.after) << k.before;
    }
    /* Rates that are no number of bytes do not upset the budget. */
    c->budget = 0;
    G_NetConnection_SendPackets(c, 0, 1.0, NAN, 1000, 0);
    // A rate that is not a number gives no allowance, so only the packet's own cost of 41 is
    // booked.
    EXPECT_EQ(c->budget, -41);
    c->budget = 0;
    G_NetConnection_SendPackets(c, 0, 1e300, 1e300, 1000, 0);
    // The product is far beyond a 32-bit integer and is held at INT32_MAX before the cost is taken
    // off, as converting it directly would be undefined.
    EXPECT_EQ(c->budget, INT32_MAX - 41);
}

TEST_F(ConnectionTest, QueueLimits)
{
    G_NetConnection *c = server.conn;
    unsigned char data[G_NET_MAXRELIABLE + 1] = {G_NETPROC_COMMAND};
    G_PacketBuffer m;
    G_PacketBuffer_Init(&m, 0, sizeof(data), data);
    EXPECT_EQ(G_NetConnection_AddReliableMessage(c, &m), 0); /* empty: ignored */
    // The length is set by hand to get a message of exact size without writing its bytes; the
    // array is one byte larger than the limit, so even this length stays inside it.
    m.length = G_NET_MAXRELIABLE + 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_NetConnection_AddReliableMessage(c, &m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "G_NetConnection_AddReliableMessage: message is too big!  (1025 bytes, max is 1024 bytes)\n");
    m.length = G_NET_MAXRELIABLE;
    for (int i = 0; i < G_NET_MAXPENDING; i++)
        ASSERT_EQ(G_NetConnection_AddReliableMessage(c, &m), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_NetConnection_AddReliableMessage(c, &m), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c->numpending, (uint32_t)G_NET_MAXPENDING);
    // The refused message took no sequence number. Had it taken one, the receiver would wait for
    // that number forever and deliver nothing after it.
    EXPECT_EQ(c->nextreliablesequence, (uint32_t)G_NET_MAXPENDING);

    /* A command longer than a message is cut to fit, never refused. */
    std::string longText(3000, 'x');
    EXPECT_EQ(G_NetConnection_ClientCommand(c, "%s", longText.c_str()), 0); /* the queue is full */
    // One slot is emptied by hand: a length of 0 marks it free, and pendingused has to drop with
    // it because it counts the filled slots. The next message then reuses slot 0.
    c->pending[0].length = 0;
    c->pendingused--;
    EXPECT_EQ(G_NetConnection_ServerCommand(c, "%s", longText.c_str()), 1);
    EXPECT_EQ(c->pending[0].length, (uint32_t)G_NET_MAXRELIABLE);
}

TEST_F(ConnectionTest, PacketLayoutOnTheWire)
{
    G_NetConnection *c = server.conn;
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:2", 0);
    VXNET_Socket *peerSocket = VXNET_OpenSocket_Connectionless(&a);
    srand(3);
    // The echo list is filled by hand, so the bytes expected below are known except for the random
    // first packet number.
    c->numechoes = 2;
    c->echoes[0] = 0x01020304u;
    c->echoes[1] = 0x0A0B0C0Du;
    G_NetConnection_ServerCommand(c, "print hi");
    EXPECT_EQ(G_NetConnection_SendPackets(c, 0, 1.0 / 60, 10000, 1000, 0), 1);
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;
    int n = G_Net_Read(peerSocket, data, sizeof(data), &from);
    // The 0 only holds the place of the packet number. The comparison starts behind those four
    // bytes, and the number is read from the packet for the later checks.
    Bytes expect = Header(0, {0x01020304u, 0x0A0B0C0Du}).frame(0, Command("print hi"));
    ASSERT_EQ(n, (int)expect.v.size());
    uint32_t number = (uint32_t)data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3];
    EXPECT_GE(number, 1u);
    EXPECT_LE(number, 2147483647u);
    EXPECT_EQ(memcmp(data + 4, expect.v.data() + 4, expect.v.size() - 4), 0);
    EXPECT_EQ(data[n], 0); /* G_Net_Read leaves a NUL after the bytes */
    /* The last echo is repeated in the next packet; the numbers count up. */
    G_NetConnection_SendPackets(c, 0, 1.0 / 60, 10000, 1000, 0);
    n = G_Net_Read(peerSocket, data, sizeof(data), &from);
    // Sending removed the echoes except the last one. Repeating it means that a single lost packet
    // does not lose the news of the newest arrival.
    Bytes next = Header(number + 1, {0x0A0B0C0Du});
    ASSERT_EQ(n, (int)next.v.size());
    EXPECT_EQ(memcmp(data, next.v.data(), next.v.size()), 0);

    /* End of connection: three bare datagrams. */
    G_NetConnection_SendEndOfConnection(c, "Server quit");
    for (int i = 0; i < 3; i++) {
        n = G_Net_Read(peerSocket, data, sizeof(data), &from);
        // Each repeat has its own packet number and no echoes, so the receiver sees three new
        // packets and not one packet with two duplicates.
        Bytes end = Header(number + 2 + i).u8(G_NETPROC_ENDOFCONNECTION).str("Server quit");
        ASSERT_EQ(n, (int)end.v.size());
        EXPECT_EQ(memcmp(data, end.v.data(), end.v.size()), 0);
    }
    EXPECT_EQ(G_Net_Read(peerSocket, data, sizeof(data), &from), 0);
}

TEST_F(ConnectionTest, FirstPacketNumbersAreUnpredictable)
{
    /* rand() started alike would give every connection the same first number; the system's source does not. */
    std::set<uint32_t> firsts;
    for (int i = 0; i < 50; i++) {
        // The same seed before each connection makes rand() useless as a source of difference, so
        // numbers that differ must come from getentropy.
        srand(7);
        G_NetConnection *c = G_NetConnection_New(server.socket, &peer);
        G_NetConnection_SendPackets(c, 0, 1.0 / 60, 10000, 1000, 0);
        // The counter has already moved past the packet just sent.
        uint32_t first = c->nextpacketnumber - 1;
        EXPECT_GE(first, 1u);
        EXPECT_LE(first, 2147483647u);
        firsts.insert(first);
        G_NetConnection_Free(c);
    }
    // Fifty draws from about two thousand million numbers could repeat once by chance, so one
    // collision is tolerated.
    EXPECT_GE(firsts.size(), 49u);

    /* Without that source, rand() over its whole range: still 1..2147483647. */
    g_entropyFails = true;
    srand(3);
    // Scales rand() onto the full range: 0 gives 1, and RAND_MAX gives 2147483646 + 1 =
    // 2147483647. Seeding again afterwards lets the connection draw the same value that was used
    // here.
    uint32_t expected = (uint32_t)((double)rand() / (double)RAND_MAX * 2147483646.0 + 1.0);
    srand(3);
    G_NetConnection *c = G_NetConnection_New(server.socket, &peer);
    G_NetConnection_SendPackets(c, 0, 1.0 / 60, 10000, 1000, 0);
    // Reset before the expectations, so the failing source doesn't reach the tests that run
    // afterwards.
    g_entropyFails = false;
    EXPECT_EQ(c->nextpacketnumber - 1, expected);
    EXPECT_LE(expected, 2147483647u);
    G_NetConnection_Free(c);
}

TEST_F(ConnectionTest, DebugLines)
{
    G_NetConnection *c = server.conn;
    // Packet 3 is set up as in flight and the peer echoes 4, so the debug line has a loss to
    // report.
    c->sentpackets[0].inuse = 1;
    c->sentpackets[0].number = 3;
    testing::internal::CaptureStdout();
    Process(Header(77, {4}).frame(0, Command("go")).v, 0, 10);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Packet #77: 1 echoes: #4 (lost 3)\n"), std::string::npos) << printed;
    // The 20 bytes are a header of 4 + 1 + 4 with one echo, 7 bytes in front of the frame's
    // message, and 4 for the command kind and "go" with its NUL. The frame therefore starts at
    // offset 9, while the command inside it is counted from 0 again.
    EXPECT_NE(printed.find("Parsing 20 byte network message from player #0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("9:1 (reliablemessage)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("0:2 (command)\n"), std::string::npos) << printed;
    EXPECT_STREQ(G_NetProc_Name(3), "playercommand");
    EXPECT_STREQ(G_NetProc_Name(126), "UNKNOWN!");
    EXPECT_STREQ(G_NetProc_Name(127), "entityremove");
    EXPECT_STREQ(G_NetProc_Name(255), "entityupdate");
}

TEST_F(ConnectionTest, PacketDump)
{
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:2", 0);
    VXNET_Socket *peerSocket = VXNET_OpenSocket_Connectionless(&a);
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;

    /* Off, and silent, while the cvar does not exist. */
    testing::internal::CaptureStdout();
    G_Net_Write(server.socket, "abc", 3, &peer);
    EXPECT_EQ(G_Net_Read(peerSocket, data, sizeof(data), &from), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    Cvar_Register("g_network_dumppackets", "0", "", CVAR_ENGINE | CVAR_KEEPDEFAULT);
    Cvar_Set("g_network_dumppackets", "1");
    testing::internal::CaptureStdout();
    G_Net_Write(server.socket, "abc", 3, &peer);
    G_Net_Read(peerSocket, data, sizeof(data), &from);
    // A written datagram is listed with the address it goes to, a read one with the address it
    // came from.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--> local:2 3 bytes\n<-- local:1 3 bytes\n");
    Cvar_Set("g_network_dumppackets", "2");
    testing::internal::CaptureStdout();
    G_Net_Write(server.socket, "AB", 2, &peer);
    std::string printed = testing::internal::GetCapturedStdout();
    // The summary line is 20 characters long with its newline; the bytes follow it in hexadecimal,
    // 41 and 42 for the two letters.
    EXPECT_EQ(printed.substr(0, 20), "--> local:2 2 bytes\n");
    EXPECT_NE(printed.find("0000: 41 42"), std::string::npos) << printed;
    Cvar_Set("g_network_dumppackets", "0");
}

/* ---------------------------------------------------------------------- */
/* entity selection on the server */

struct SentEntity {
    int classIndex; /* 0 for a removal */
    int number;
};

class EntitySendTest : public ConnectionTest {
protected:
    VXNET_Socket *peerSocket = nullptr;
    int64_t bytesSent = 0; /* as the budget counts them: length + 36 per packet */
    G_EntityClass *apc = nullptr, *scenery = nullptr;
    G_CodeClass unsent;
    Vec3d mins = {-16, -16, 0}, maxs = {16, 16, 32};

    void SetUp() override
    {
        ConnectionTest::SetUp();
        VXNET_Address a;
        VXNET_ParseAddress(&a, "local:2", 0);
        peerSocket = VXNET_OpenSocket_Connectionless(&a);
        apc = Test_DefineClass("apc", "vehicle_apc"); /* networked, with a write slot that adds no fields */
        /* Networked, without a write slot: every shipped networked class has one, so this row is the test's. */
        scenery = Test_DefineClass("scenery", "model");
        // The class row is copied before its write slot is cleared, so the row other classes may
        // share keeps its own. The copy is a member because the entity class points to it until
        // the world is taken down.
        unsent = *scenery->codeclass;
        unsent.writePacket = NULL;
        scenery->codeclass = &unsent;
        server.conn->viewradius = 100000;
    }

    G_Entity *Spawn(G_EntityClass *eclass, double x)
    {
        G_Entity *e = Test_SpawnBox(eclass, x, 0, 0, mins, maxs);
        EXPECT_NE(e, nullptr);
        return e;
    }

    int Number(const G_Entity *e) { return (int)G_Entity_GetIndex(e); }

    /* Sends one step and reads back the entity messages of every packet. */
    std::vector<SentEntity> Send(double rate = 100000, int *packets = nullptr, int debug = 0)
    {
        int n = G_NetConnection_SendPackets(server.conn, 1, 1.0 / 60, rate, 1000, debug);
        if (packets)
            *packets = n;
        std::vector<SentEntity> sent;
        unsigned char data[G_NET_READBUFFER];
        VXNET_Address from;
        int length;
        while ((length = G_Net_Read(peerSocket, data, sizeof(data), &from)) > 0) {
            // The cost per packet is added as the budget counts it, so bytesSent can be compared
            // with the rate directly.
            bytesSent += length + G_NET_PACKETCOST;
            G_PacketBuffer p;
            G_PacketBuffer_Init(&p, (uint32_t)length, sizeof(data), data);
            G_PacketBuffer_ReadLong(&p);
            int echoes = G_PacketBuffer_ReadByte(&p);
            // Passing NULL only moves the cursor past the echoes, four bytes each.
            G_PacketBuffer_ReadBytes(&p, NULL, 4u * (uint32_t)echoes);
            while (p.cursor < p.length) {
                int kind = G_PacketBuffer_ReadByte(&p);
                if (kind == G_NETPROC_ENTITYREMOVE) {
                    sent.push_back({0, G_PacketBuffer_ReadShort(&p)});
                } else {
                    EXPECT_GE(kind, G_NETPROC_ENTITYUPDATE);
                    // The class index is split over two bytes: a kind one above
                    // G_NETPROC_ENTITYUPDATE followed by 2 means 256 + 2 = 258. The walk can step
                    // from message to message only because the test classes write no fields after
                    // the entity number.
                    int classIndex = (kind - G_NETPROC_ENTITYUPDATE) << 8 | G_PacketBuffer_ReadByte(&p);
                    sent.push_back({classIndex, G_PacketBuffer_ReadShort(&p)});
                }
            }
            EXPECT_EQ(p.overflow, 0);
        }
        return sent;
    }
};

TEST_F(EntitySendTest, NearerAndOlderChangesGoFirst)
{
    /* Priorities grow by 4 at the viewer, 3 within 256, 2 within 512, 1 beyond. */
    G_Entity *far = Spawn(apc, 100000);
    G_Entity *mid = Spawn(apc, 1000);
    G_Entity *near200 = Spawn(apc, 200);
    G_Entity *at = Spawn(apc, 0);
    G_Entity *at300 = Spawn(apc, 300);
    for (G_Entity *e : {far, mid, near200, at, at300})
        server.conn->priority[Number(e)] = 1;
    // Waiting counts for more than nearness: 40 + 1 = 41 puts the farthest entity ahead of the one
    // at the viewer, which reaches 1 + 4 = 5.
    server.conn->priority[Number(far)] = 40; /* waited long */
    std::vector<SentEntity> sent = Send();
    uint32_t classIndex = G_EntityClass_GetIndex(apc);
    ASSERT_EQ(sent.size(), 5u);
    int order[] = {Number(far), Number(at), Number(near200), Number(at300), Number(mid)};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(sent[i].number, order[i]) << i;
        EXPECT_EQ(sent[i].classIndex, (int)classIndex);
    }
    const G_NetSentPacket *record = &server.conn->sentpackets[0];
    // The record keeps the priority each entity was sent with, already raised for this step, so
    // that a lost update can go back into the queue with the same urgency.
    ASSERT_EQ(record->numentities, 5u);
    int priorities[] = {41, 5, 4, 3, 2};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(record->entities[i].priority, priorities[i]) << i;
    for (int i = 0; i < G_MAX_ENTITIES; i++)
        EXPECT_EQ(server.conn->priority[i], 0) << i;
    EXPECT_EQ(server.conn->known[Number(at)], 1);
    /* Nothing changed: nothing more goes. */
    EXPECT_TRUE(Send().empty());
}

TEST_F(EntitySendTest, UnseenEntitiesAreRemovedAndUnknownOnesWait)
{
    G_Entity *kept = Spawn(apc, 10);
    G_Entity *left = Spawn(apc, 5000);
    G_Entity *never = Spawn(apc, 6000);
    G_Entity *plain = Spawn(scenery, 20);
    // The radius shrinks after spawning, which leaves two entities outside it. Only one of them is
    // known to the peer, and that one needs a removal; the other would be news to a peer that
    // never had it.
    server.conn->viewradius = 1000;
    server.conn->priority[Number(kept)] = 1;
    server.conn->priority[Number(left)] = 1;
    server.conn->known[Number(left)] = 1; /* the peer holds it, but it is out of view now */
    server.conn->priority[Number(never)] = 1;
    server.conn->priority[Number(plain)] = 1;
    std::vector<SentEntity> sent = Send();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].number, Number(kept));
    EXPECT_NE(sent[0].classIndex, 0);
    /* A class without a write slot goes as a removal too. */
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(sent[i].classIndex, 0);
        EXPECT_TRUE(sent[i].number == Number(left) || sent[i].number == Number(plain));
    }
    EXPECT_EQ(server.conn->known[Number(left)], 0);
    /* Out of view and not held by the peer: it waits, still queued. */
    EXPECT_EQ(server.conn->priority[Number(never)], 1);
    EXPECT_EQ(server.conn->known[Number(never)], 0);
}

TEST_F(EntitySendTest, LostUpdatesAreQueuedAgainUnlessSentSince)
{
    G_Entity *a = Spawn(apc, 0);
    G_Entity *b = Spawn(apc, 1000);
    server.conn->priority[Number(a)] = 1;
    server.conn->priority[Number(b)] = 1;
    ASSERT_EQ(Send().size(), 2u);
    uint32_t first = server.conn->sentpackets[0].number;
    /* b changes again and goes in a second packet. */
    server.conn->priority[Number(b)] = 1;
    // Both b's updates are now in flight, in packets first and second, while a is only in the
    // first.
    ASSERT_EQ(Send().size(), 1u);
    uint32_t second = server.conn->sentpackets[1].number;
    ASSERT_EQ(second, first + 1);
    /* The peer echoes only a later packet: the first was lost. */
    Send();
    uint32_t third = server.conn->sentpackets[2].number;
    // Echoing only the third packet declares the first two lost. The first brings a back with 1 +
    // 4 = 5 but leaves b alone, since a later packet carried it; the second then brings b back
    // with 1 + 1 = 2.
    Process(Header(1, {third}).v);
    /* a comes back with the priority it was sent with; b was sent since, by a packet also lost: */
    EXPECT_EQ(server.conn->priority[Number(a)], 5);
    EXPECT_EQ(server.conn->known[Number(a)], 1);
    EXPECT_EQ(server.conn->priority[Number(b)], 2);
    /* Once sent again, an echo of that packet clears it. */
    std::vector<SentEntity> again = Send();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].number, Number(a));
}

TEST_F(EntitySendTest, PacketAndBucketLimits)
{
    std::vector<G_Entity *> all;
    for (int i = 0; i < 300; i++) {
        all.push_back(Spawn(apc, i < 200 ? 0 : 1000));
        server.conn->priority[Number(all.back())] = 1;
    }
    int packets = 0;
    /* Buckets: 200 at priority 5 and 100 at priority 2; 256 fill the first packet. */
    testing::internal::CaptureStdout();
    // 1e6 bytes a second allow 16666 for the step, far more than 300 messages of 4 bytes need, so
    // the limit reached is the number of entities in one packet and not the budget.
    std::vector<SentEntity> sent = Send(1e6, &packets, 10);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sent.size(), 300u);
    EXPECT_EQ(packets, 2);
    EXPECT_NE(printed.find(" (256 entities, PACKET ENTITY LIMIT)\n"), std::string::npos);
    EXPECT_NE(printed.find(" (44 entities)\n"), std::string::npos);
    EXPECT_NE(printed.find("Entities: " + std::to_string(Number(all[0])) + ":apc"), std::string::npos);
    // Entities of equal priority keep their order, so the last at the viewer comes just before the
    // first of the distant ones.
    EXPECT_EQ(sent[199].number, Number(all[199]));
    EXPECT_EQ(sent[200].number, Number(all[200]));

    /* One bucket holds 256: of 300 at the same distance, 44 wait for the next step. */
    for (int i = 200; i < 300; i++)
        Mat4_SetTranslate(&all[i]->motion.transform, 0, 0, 0);
    for (G_Entity *e : all)
        server.conn->priority[Number(e)] = 1;
    // All 300 now stand at the viewer and land in the same bucket. What doesn't fit stays queued,
    // and the next step sends the rest without any new change.
    EXPECT_EQ(Send(1e6, &packets).size(), 256u);
    EXPECT_EQ(Send(1e6, &packets).size(), 44u);

    /* A small budget fills the packet early; the rest wait, their priorities still growing. */
    for (G_Entity *e : all)
        server.conn->priority[Number(e)] = 1;
    testing::internal::CaptureStdout();
    sent = Send(10000, &packets, 10);
    printed = testing::internal::GetCapturedStdout();
    /* 166 bytes a step: the header's cost, then entity messages of 4 bytes up to the budget. */
    EXPECT_EQ(sent.size(), (size_t)((166 - 36 - 5) / 4));
    EXPECT_EQ(packets, 2); /* the budget was not yet negative: one more, empty, packet */
    EXPECT_NE(printed.find(" FILLED PACKET)\n"), std::string::npos);
    // This entity was not sent, yet it rose from 1 to 5. The growth is what brings waiting
    // entities ahead of newer changes in later steps.
    EXPECT_EQ(server.conn->priority[Number(all[299])], 5);
}

TEST_F(EntitySendTest, EntitiesStayWithinTheRate)
{
    for (int i = 0; i < 600; i++)
        Spawn(apc, (i % 30) * 50.0);
    uint32_t number = 1;
    for (int second = 0; second < 3; second++) {
        bytesSent = 0;
        size_t updates = 0;
        for (int step = 0; step < 60; step++) {
            // Only entities with nothing queued are marked. Setting the others back to 1 would
            // wipe out the priority they gained by waiting.
            for (int i = 0; i < 600; i++)
                if (!server.conn->priority[i])
                    server.conn->priority[i] = 1;
            updates += Send(10000).size();
            /* The peer acknowledges everything. */
            Process(Header(number++, {server.conn->nextpacketnumber - 1}).v);
        }
        /* 166 bytes a step, and at most one header's debt carried past the second. */
        EXPECT_LE(bytesSent, 166 * 60 + G_NET_PACKETCOST + 9) << second;
        // The lower bound shows that the rate is actually used, as sending nothing would also stay
        // below the limit.
        EXPECT_GT(updates, 1000u);
    }
}

TEST_F(EntitySendTest, ADebtBuysNoEntities)
{
    /* At a rate whose allowance is below a packet's cost the budget goes negative; nothing fills the packet. */
    for (int i = 0; i < 50; i++)
        server.conn->priority[Number(Spawn(apc, 0))] = 1;
    int packets = 0;
    for (int step = 0; step < 60; step++)
        EXPECT_TRUE(Send(1000, &packets).empty()) << step;
    // The header still goes out in the last step, so echoes keep flowing even at a rate too low
    // for entities.
    EXPECT_EQ(packets, 1);
}
