/*
 * One server step's G_Server_SendPackets for 32 players and a full pool of
 * 4096 networked entities that all change every step, against the budget
 * of a step at 60 Hz (1/60 s). The players are real connections on the
 * loopback; between steps (outside the timing) their clients read what
 * came and echo, as real ones do, so the server never stalls on packets in
 * flight. state.range(0) is every player's rate in bytes per second.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include "bench_support.h"
#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_network.h"
#include "g_server.h"
#include "g_world.h"
#include "nmemory.h"
#include "nstring.h"
#include "shell.h"
#include "vxnet.h"

namespace {

const int kPlayers = 32;
const double kStep = 1.0 / 60;

struct Player {
    VXNET_Socket *socket;
    G_NetConnection *connection; /* the client's end */
};

void GameUp(void)
{
    Bench_ConsoleUp();
    memset(&G_Globals, 0, sizeof(G_Globals));
    memset(&G_ServerState, 0, sizeof(G_ServerState));
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.serverZone = Mem_CreateZone("Server", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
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
    G_Net_SetHandlers(G_Server_NetHandlers(), NULL);
    G_Commands_Init();
    Cvar_Set("sv_port", "0");
    Cvar_Set("sv_maxplayers", "32");
    Cvar_Set("sv_networkdebug_send", "0");
    Cvar_Set("sv_networkdebug_read", "0");
}

void GameDown(void)
{
    G_Server_SetActive(0);
    G_Net_SetHandlers(NULL, NULL);
    VXNET_Shutdown();
    G_World_Clear();
    memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
    Mem_FreeZone(G_ClientGlobals.zone);
    Mem_FreeZone(G_Globals.serverZone);
    Mem_FreeZone(G_Globals.worldZone);
    memset(&G_Globals, 0, sizeof(G_Globals));
    memset(&G_ServerState, 0, sizeof(G_ServerState));
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
}

/* The client reads the server's packets and answers with one of its own, which carries the echoes. */
int64_t ClientStep(Player *p)
{
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;
    int64_t bytes = 0;
    int n;

    while ((n = G_Net_Read(p->socket, data, sizeof(data), &from)) > 0) {
        G_PacketBuffer packet;
        G_PacketBuffer_Init(&packet, (uint32_t)n, sizeof(data), data);
        /* The entity messages themselves are the client's business, not the server's cost. */
        G_NetConnection_ProcessPacket(p->connection, &packet, -1, 0);
        bytes += n;
    }
    G_NetConnection_SendPackets(p->connection, 0, kStep, 10000, 1000, 0);
    return bytes;
}

void SendPackets32Players4096Entities(benchmark::State &state)
{
    char userinfo[64];
    Player players[kPlayers];

    GameUp();
    G_Server_SetActive(1);
    G_EntityClass *apc = &G_EntityClasses.classes[1];
    Vec3d mins = {-16, -16, 0}, maxs = {16, 16, 32};
    for (int i = 0; i < G_MAX_ENTITIES; i++) {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, (i % 64) * 40.0, (i / 64) * 40.0, 0);
        G_Entity *e = G_Entity_New(NULL, apc, &motion);
        if (!e)
            break;
        G_Entity_SetCollisionBox(e, mins, maxs);
        G_Entity_Spawn(e);
    }
    snprintf(userinfo, sizeof(userinfo), "\\name\\bench\\rate\\%d", (int)state.range(0));
    for (int i = 0; i < kPlayers; i++) {
        VXNET_Address address;
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 100 + i);
        players[i].socket = VXNET_OpenSocket_Connectionless(&address);
        G_Server_ConnectPlayer(i, G_ServerState.sockets[0], &address, userinfo);
        G_NetConnection *c = G_ServerState.players[i].connection;
        /* Each viewer somewhere over the field, seeing all of it. */
        c->viewerorigin[0] = (i % 8) * 320.0;
        c->viewerorigin[1] = (i / 8) * 640.0;
        c->viewradius = 1e6;
        players[i].connection = G_NetConnection_New(players[i].socket, VXNET_GetSocketAddress(G_ServerState.sockets[0]));
    }

    int64_t bytes = 0, steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t e = 0; e < G_World.numentities; e++)
            G_Server_MarkEntityChanged(&G_World.entities[e]);
        state.ResumeTiming();

        G_Server_SendPackets(kStep);

        state.PauseTiming();
        for (int i = 0; i < kPlayers; i++)
            bytes += ClientStep(&players[i]);
        G_Server_ReadPackets();
        steps++;
        state.ResumeTiming();
    }
    state.counters["step_budget_ms"] = kStep * 1000;
    state.counters["bytes_per_step"] = (double)bytes / (double)steps;

    for (int i = 0; i < kPlayers; i++) {
        G_NetConnection_Free(players[i].connection);
        VXNET_CloseSocket(players[i].socket);
    }
    GameDown();
}
BENCHMARK(SendPackets32Players4096Entities)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
