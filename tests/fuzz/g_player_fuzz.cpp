/*
 * The server's handlers of a player's messages: a level with spawn pads is
 * started, a player joins from a loopback peer, and the input is a series
 * of records that become that player's sequenced packets (numbered in
 * order, echoing the newest packet the server sent, reliable frames with
 * their sequences in order), so that command lines and input reach the
 * game:
 *   0 n text[n]    a command line (chatglobal, respawn, changeclass ...)
 *   1 b[11]        an input message: ms, u32 buttons, three 16-bit angle changes
 *   2 n bytes[n]   bytes after the packet header, bare
 *   3 n            n + 1 simulation steps: the world runs, the server sends
 *   4 n bytes[n]   a whole datagram as it stands
 * The level starts afresh for every input.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"
#include "g_packetbuffer.h"

static VXNET_Socket *fuzz_peer;
static VXNET_Address fuzz_peeraddress;
static VXNET_Address fuzz_server;
static uint32_t fuzz_newest;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    std::string folder = Fuzz_GameUp(Fuzz_GameClasses());
    std::string level = Fuzz_ReadGameFile("maps/demo.ent");
    Fuzz_WriteFile(folder + "base/maps/fuzz.ent", level.data(), level.size());
    Cvar_Set("sv_port", "0");
    Cvar_Set("sv_maxplayers", "2");
    Cvar_Set("sv_networkdebug_read", "10");
    Cvar_Set("sv_networkdebug_send", "10");
    VXNET_MakeAnyAddress(&fuzz_peeraddress, VXNET_ADDRESSTYPE_LOOPBACK, 40);
    fuzz_peer = VXNET_OpenSocket_Connectionless(&fuzz_peeraddress);
    VXNET_MakeAnyAddress(&fuzz_server, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    return 0;
}

/* Reads what the server sent the player, keeping the newest packet number to echo. */
static void Fuzz_Drain(void)
{
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;
    int n;

    while ((n = VXNET_Read(fuzz_peer, data, sizeof(data), &from)) > 0) {
        if (n < 5)
            continue;
        uint32_t number = (uint32_t)data[0] << 24 | (uint32_t)data[1] << 16 | (uint32_t)data[2] << 8 | data[3];
        if (number != 0xFFFFFFFFu && (!fuzz_newest || (int32_t)(number - fuzz_newest) > 0))
            fuzz_newest = number;
    }
}

static void Fuzz_Step(void)
{
    G_Server_ReadPackets();
    G_World_Frame(1.0 / 60);
    G_Server_SendPackets(1.0 / 60);
    Fuzz_Drain();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned char datagram[G_NET_MAXPACKET];
    uint32_t number = 1000;
    uint32_t sequence = 0;
    size_t at = 0;

    G_World_SpawnLevel("maps/fuzz.ent", 0);
    G_Server_ConnectPlayer(0, G_ServerState.sockets[0], &fuzz_peeraddress, "\\name\\Fuzz\\rate\\25000");
    fuzz_newest = 0;
    Fuzz_Step();
    while (at < size && G_ServerState.players[0].inuse) {
        int kind = data[at++] % 5;
        size_t n = at < size ? data[at] : 0;
        G_PacketBuffer p;

        if (kind == 1)
            n = 11;
        else
            at++;
        if (n > size - at)
            n = size - at;
        if (kind == 3) {
            for (size_t i = 0; i <= n % 8; i++)
                Fuzz_Step();
            continue;
        }
        if (kind == 4) {
            VXNET_Write(fuzz_peer, data + at, (int)n, &fuzz_server);
            at += n;
            Fuzz_Step();
            continue;
        }
        G_PacketBuffer_Init(&p, 0, sizeof(datagram), datagram);
        G_PacketBuffer_WriteLong(&p, number++);
        G_PacketBuffer_WriteByte(&p, fuzz_newest ? 1 : 0);
        if (fuzz_newest)
            G_PacketBuffer_WriteLong(&p, fuzz_newest);
        if (kind == 2) {
            G_PacketBuffer_WriteBytes(&p, data + at, (uint32_t)n);
        } else {
            unsigned char message[G_NET_MAXRELIABLE];
            G_PacketBuffer m;
            G_PacketBuffer_Init(&m, 0, sizeof(message), message);
            if (kind == 0) {
                std::string text((const char *)data + at, n);
                G_PacketBuffer_WriteByte(&m, G_NETPROC_COMMAND);
                G_PacketBuffer_WriteString(&m, text.c_str());
            } else {
                G_PacketBuffer_WriteByte(&m, G_NETPROC_INPUT);
                G_PacketBuffer_WriteBytes(&m, data + at, (uint32_t)n);
            }
            G_PacketBuffer_WriteByte(&p, G_NETPROC_RELIABLEMESSAGE);
            G_PacketBuffer_WriteLong(&p, sequence++);
            G_PacketBuffer_WriteShort(&p, (int)m.length);
            G_PacketBuffer_WriteBytes(&p, m.data, m.length);
        }
        at += n;
        VXNET_Write(fuzz_peer, p.data, (int)p.length, &fuzz_server);
        Fuzz_Step();
    }
    G_Server_DropAllPlayers("fuzz");
    Fuzz_Drain();
    return 0;
}
