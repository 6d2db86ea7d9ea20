/*
 * Arbitrary bytes into the packet reader and the connection processing of
 * both sides: the input is a series of datagrams (u16 length, then the
 * bytes, the length's top bit choosing the client side), with a send of
 * both connections between them so that echoes meet packets in flight; the
 * server side sends entity updates of a small world, so that losses the
 * echoes report queue them again.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_network.h"
#include "g_world.h"
#include "nmemory.h"
#include "shell.h"
#include "vxnet.h"
#include "fuzz_support.h"

#define FUZZ_ENTITIES 32

static G_NetConnection *fuzz_server;
static G_NetConnection *fuzz_client;
static VXNET_Socket *fuzz_socket;

static void Fuzz_End(G_NetConnection *c, int, const char *)
{
    if (c == fuzz_server)
        fuzz_server = NULL;
    if (c == fuzz_client)
        fuzz_client = NULL;
    G_NetConnection_Free(c);
}

static int Fuzz_Entity(G_PacketBuffer *packet, uint32_t classIndex, int)
{
    G_PacketBuffer_ReadShort(packet);
    if (classIndex) {
        double angles[3];
        float colour[3];
        char text[16];
        G_PacketBuffer_ReadAngles(packet, angles);
        G_PacketBuffer_ReadVector8_8(packet, colour);
        G_PacketBuffer_ReadString(packet, text, sizeof(text));
        G_PacketBuffer_ReadFloat(packet);
    }
    return packet->overflow;
}

static int Fuzz_Setup(void)
{
    Fuzz_SilenceConsole();
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Con_Init();
    VXNET_Init();
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    G_World_Init();
    G_EntityClasses.classes[0].codeclass = &G_CodeClasses[0];
    G_EntityClasses.classes[1].codeclass = G_CodeClass_FindByName("vehicle_apc");
    G_EntityClasses.classes[1].inuse = 1;
    G_EntityClasses.count = 2;
    for (int i = 0; i < FUZZ_ENTITIES; i++) {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, i * 100.0, 0, 0);
        G_Entity *e = G_Entity_New(NULL, &G_EntityClasses.classes[1], &motion);
        if (e)
            G_Entity_Spawn(e);
    }
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:1", 0);
    fuzz_socket = VXNET_OpenSocket_Connectionless(&a);
    G_NetHandlers s = {};
    s.endOfConnection = Fuzz_End;
    G_NetHandlers c = {};
    c.endOfConnection = Fuzz_End;
    c.readEntity = Fuzz_Entity;
    G_Net_SetHandlers(&s, &c);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = Fuzz_Setup();
    VXNET_Address peer;
    unsigned char datagram[G_NET_READBUFFER];
    unsigned char from[G_NET_READBUFFER];
    size_t at = 0;

    (void)ready;
    VXNET_ParseAddress(&peer, "local:2", 0);
    fuzz_server = G_NetConnection_New(fuzz_socket, &peer);
    fuzz_client = G_NetConnection_New(fuzz_socket, &peer);
    fuzz_server->viewradius = 2000;
    while (at + 2 <= size) {
        unsigned int header = (unsigned int)data[at] << 8 | data[at + 1];
        size_t length = header & 0x7FF;
        int client = (header & 0x8000) != 0;
        int debug = (header & 0x4000) ? 10 : 0;
        G_NetConnection *c = client ? fuzz_client : fuzz_server;
        G_PacketBuffer packet;

        at += 2;
        if (length > size - at)
            length = size - at;
        if (length > sizeof(datagram) - 1)
            length = sizeof(datagram) - 1;
        memcpy(datagram, data + at, length);
        at += length;
        if (c) {
            G_PacketBuffer_Init(&packet, (uint32_t)length, sizeof(datagram), datagram);
            G_NetConnection_ProcessPacket(c, &packet, client ? -1 : 0, debug);
        }
        if (fuzz_server) {
            /* Some entities change: which ones, from the datagram's length. */
            for (int i = 0; i < FUZZ_ENTITIES; i++)
                if ((length >> (i % 8)) & 1)
                    fuzz_server->priority[i] = 1;
            G_NetConnection_SendPackets(fuzz_server, 1, 1.0 / 60, 10000, 1000, 0);
        }
        if (fuzz_client)
            G_NetConnection_SendPackets(fuzz_client, 0, 1.0 / 60, 10000, 1000, 0);
    }
    /* Drain what was sent to the peer port so the loopback queue stays empty. */
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:2", 0);
    VXNET_Socket *drain = VXNET_OpenSocket_Connectionless(&a);
    while (VXNET_Read(drain, from, sizeof(from), &a) != 0)
        ;
    VXNET_CloseSocket(drain);
    G_NetConnection_Free(fuzz_server);
    G_NetConnection_Free(fuzz_client);
    fuzz_server = fuzz_client = NULL;
    return 0;
}
