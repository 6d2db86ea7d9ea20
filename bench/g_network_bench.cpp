/*
 * Packet write+read throughput, and the bytes a server sends one client per
 * second at the default rate (10000) for an idle scene and for 4096
 * entities that all change every step. A client connection on the other end
 * of the loopback echoes, as a real one does. The counters report bytes per
 * second of simulated time: on the wire (UDP payload), with the 28 bytes of
 * IP and UDP headers, and as the budget counts them (payload + 36).
 */
#include <benchmark/benchmark.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_network.h"
#include "g_world.h"
#include "nmemory.h"
#include "nstring.h"
#include "shell.h"
#include "vxnet.h"

namespace {

void PacketWriteRead(benchmark::State &state)
{
    unsigned char data[G_NET_MAXPACKET];
    G_EntityMotion motion;
    double angles[3] = {10, 20, 30};
    float colour[3] = {1, 0.5f, 0.25f};
    char text[64];

    memset(&motion, 0, sizeof(motion));
    for (int i = 0; i < 16; i++)
        motion.transform.m[i] = i * 0.5;
    int64_t bytes = 0;
    for (auto _ : state) {
        G_PacketBuffer p;
        G_PacketBuffer_Init(&p, 0, sizeof(data), data);
        G_PacketBuffer_WriteLong(&p, 12345);
        G_PacketBuffer_WriteByte(&p, 1);
        G_PacketBuffer_WriteLong(&p, 12340);
        G_PacketBuffer_WriteByte(&p, G_NETPROC_RELIABLEMESSAGE);
        G_PacketBuffer_WriteLong(&p, 7);
        G_PacketBuffer_WriteShort(&p, 12);
        G_PacketBuffer_WriteByte(&p, G_NETPROC_COMMAND);
        G_PacketBuffer_WriteString(&p, "print hello");
        /* Entity updates as the moving classes write them: header, motion, angles, small fields. */
        while (p.length + 60 <= p.capacity) {
            // A record starts only when 60 bytes are free, so one that grows beyond that size
            // needs a larger margin in the loop condition.
            G_PacketBuffer_WriteByte(&p, 0x80);
            G_PacketBuffer_WriteByte(&p, 3);
            G_PacketBuffer_WriteShort(&p, 100);
            G_PacketBuffer_WriteMotion(&p, &motion, 1, 0, 0, 1, 0);
            G_PacketBuffer_WriteAngles(&p, angles);
            G_PacketBuffer_WriteVector8_8(&p, colour);
            G_PacketBuffer_WriteShortClamped(&p, 2.5 * 256);
        }
        uint32_t length = p.length;
        // Starting the buffer again over the same bytes, now with the written length, puts it back
        // at the beginning for reading. The reads below must mirror the writes in order and width,
        // or later fields are taken from the wrong place.
        G_PacketBuffer_Init(&p, length, sizeof(data), data);
        G_PacketBuffer_ReadLong(&p);
        // The count byte is read first, then four bytes are skipped for each one counted: here the
        // count is 1, so the long 12340 is passed over.
        G_PacketBuffer_ReadBytes(&p, NULL, 4u * (uint32_t)G_PacketBuffer_ReadByte(&p));
        G_PacketBuffer_ReadByte(&p);
        G_PacketBuffer_ReadLong(&p);
        G_PacketBuffer_ReadShort(&p);
        G_PacketBuffer_ReadByte(&p);
        G_PacketBuffer_ReadString(&p, text, sizeof(text));
        // The overflow test ends the loop if a read runs past the data, where the cursor alone
        // might not reach the length.
        while (p.cursor < p.length && !p.overflow) {
            G_PacketBuffer_ReadByte(&p);
            G_PacketBuffer_ReadByte(&p);
            G_PacketBuffer_ReadShort(&p);
            G_PacketBuffer_ReadMotion(&p, &motion, 1, 0, 0, 1, 0);
            G_PacketBuffer_ReadAngles(&p, angles);
            G_PacketBuffer_ReadVector8_8(&p, colour);
            G_PacketBuffer_ReadShortAsDouble(&p);
        }
        benchmark::DoNotOptimize(motion);
        bytes += length;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(PacketWriteRead);

struct Link {
    VXNET_Socket *serverSocket;
    VXNET_Socket *clientSocket;
    G_NetConnection *server;
    G_NetConnection *client;
};

// G_Globals is cleared before the zone is stored in it, and the class table before its entry is
// filled; clearing later would lose both. Class slot 1 is the one the benchmark spawns, and count
// is 2 because slot 0 is taken too.
void WorldUp(void)
{
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Con_Init();
    memset(&G_Globals, 0, sizeof(G_Globals));
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    G_World_Init();
    memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
    G_EntityClasses.classes[0].codeclass = &G_CodeClasses[0];
    G_EntityClass *apc = &G_EntityClasses.classes[1];
    String_Set(&apc->codename, G_Globals.worldZone, "apc", __FILE__, __LINE__);
    apc->codeclass = G_CodeClass_FindByName("vehicle_apc");
    apc->inuse = 1;
    G_EntityClasses.count = 2;
    VXNET_Init();
}

// Undoes WorldUp roughly in reverse. The class table is cleared before the zone that holds its
// names is freed, and G_Globals only after, because the zone pointer is read from it.
void WorldDown(void)
{
    VXNET_Shutdown();
    G_World_Clear();
    memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
    Mem_FreeZone(G_Globals.worldZone);
    memset(&G_Globals, 0, sizeof(G_Globals));
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
}

// Both sockets are opened before either connection is made, since each connection is given the
// address of the socket at the other end.
Link Connect(void)
{
    Link link;
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:1", 0);
    link.serverSocket = VXNET_OpenSocket_Connectionless(&a);
    VXNET_ParseAddress(&a, "local:2", 0);
    link.clientSocket = VXNET_OpenSocket_Connectionless(&a);
    link.server = G_NetConnection_New(link.serverSocket, VXNET_GetSocketAddress(link.clientSocket));
    link.client = G_NetConnection_New(link.clientSocket, VXNET_GetSocketAddress(link.serverSocket));
    return link;
}

/* Reads what arrived on socket into connection c; the bytes read. */
int64_t Receive(VXNET_Socket *socket, G_NetConnection *c, int player, int64_t *datagrams)
{
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;
    int64_t total = 0;
    int n;
    while ((n = G_Net_Read(socket, data, sizeof(data), &from)) > 0) {
        G_PacketBuffer p;
        G_PacketBuffer_Init(&p, (uint32_t)n, sizeof(data), data);
        G_NetConnection_ProcessPacket(c, &p, player, 0);
        total += n;
        (*datagrams)++;
    }
    return total;
}

/* state.range(0): entities that change every step (0: an idle scene of 4096 unchanging ones). */
void BytesPerClient(benchmark::State &state)
{
    const int changing = (int)state.range(0);
    const double rate = 10000, step = 1.0 / 60;
    // 600 steps of 1/60 s make 10 simulated seconds per iteration, so the 3 iterations cover 30.
    const int steps = 600;

    WorldUp();
    G_EntityClass *apc = &G_EntityClasses.classes[1];
    Vec3d mins = {-16, -16, 0}, maxs = {16, 16, 32};
    for (int i = 0; i < G_MAX_ENTITIES; i++) {
        G_EntityMotion motion = G_IdentityMotion;
        // Entities stand on a grid 64 wide with 40 units between origins, so the 32-unit boxes
        // leave gaps of 8. Entity 65 stands at (40, 40).
        Mat4_SetTranslate(&motion.transform, (i % 64) * 40.0, (i / 64) * 40.0, 0);
        G_Entity *e = G_Entity_New(NULL, apc, &motion);
        if (!e)
            break;
        G_Entity_SetCollisionBox(e, mins, maxs);
        G_Entity_Spawn(e);
    }
    Link link = Connect();
    link.server->viewradius = 1e6;
    /* A newly connected player gets every entity once; measure after that has gone. */
    for (int i = 0; i < G_MAX_ENTITIES; i++)
        link.server->priority[i] = 1;
    int64_t datagrams = 0, bytes = 0, worst = 0, upstream = 0;
    // 6000 steps are 100 simulated seconds, room for about 1,000,000 bytes at the rate of 10000.
    // The client sends before it reads, so what it reads in one step can be answered only in the
    // next.
    for (int s = 0; s < 6000; s++) {
        G_NetConnection_SendPackets(link.server, 1, step, rate, 1000, 0);
        G_NetConnection_SendPackets(link.client, 0, step, rate, 1000, 0);
        Receive(link.clientSocket, link.client, -1, &upstream);
        Receive(link.serverSocket, link.server, 0, &upstream);
    }
    int64_t seconds = 0;
    for (auto _ : state) {
        int64_t second = 0, secondDatagrams = 0;
        for (int s = 0; s < steps; s++) {
            // Only entities at priority 0 are marked. One that is still waiting to be sent keeps
            // the priority it has instead of being set back to 1.
            for (int i = 0; i < changing; i++)
                if (!link.server->priority[i])
                    link.server->priority[i] = 1;
            G_NetConnection_SendPackets(link.server, 1, step, rate, 1000, 0);
            G_NetConnection_SendPackets(link.client, 0, step, rate, 1000, 0);
            second += Receive(link.clientSocket, link.client, -1, &secondDatagrams);
            Receive(link.serverSocket, link.server, 0, &upstream);
            // Step 59 closes the first second. second and secondDatagrams live for one iteration,
            // so steps has to be a multiple of 60 or the last part would be dropped.
            if ((s + 1) % 60 == 0) {
                /* Per simulated second: the worst second counted as the budget does. */
                int64_t counted = second + 36 * secondDatagrams;
                if (counted > worst)
                    worst = counted;
                bytes += second;
                datagrams += secondDatagrams;
                second = secondDatagrams = 0;
                seconds++;
            }
        }
    }
    // These are averages over simulated seconds, not real time. A second with 9000 bytes in 20
    // datagrams gives 9000 of payload, 9560 on the wire and 9720 against the budget.
    state.counters["payload_Bps"] = (double)bytes / (double)seconds;
    state.counters["wire_Bps"] = (double)(bytes + 28 * datagrams) / (double)seconds;
    state.counters["budget_Bps"] = (double)(bytes + 36 * datagrams) / (double)seconds;
    // The highest single second, so it is never below the average in budget_Bps.
    state.counters["worst_budget_Bps"] = (double)worst;
    state.counters["rate_Bps"] = rate;
    state.counters["packets_per_s"] = (double)datagrams / (double)seconds;
    // The connections go first, while the network and memory systems that WorldDown stops are
    // still up.
    G_NetConnection_Free(link.server);
    G_NetConnection_Free(link.client);
    WorldDown();
}
BENCHMARK(BytesPerClient)->Arg(0)->Arg(4096)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
