/*
 * The client's handshake replies: the client asks the loopback server
 * address for a challenge, and the input is a series of lines, each a
 * datagram that reaches the client. The first character says from where
 * and how: its value mod 3 is 0 for the server's address, 1 for another
 * peer, 2 for the server's address with the rest as the bytes of a
 * sequenced packet (otherwise the rest is a connectionless text, the four
 * bytes 0xFF first). After each datagram the client reads, and once
 * accepted sends its input as the main loop does. Every input starts with
 * a fresh connect and ends disconnected.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_support.h"

static VXNET_Socket *fuzz_server;
static VXNET_Socket *fuzz_stranger;
static VXNET_Address fuzz_client;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VXNET_Address address;

    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_GameUp(Fuzz_GameClasses());
    Cvar_Set("cl_port", "0");
    Cvar_Set("cl_networkdebug_read", "10");
    Cvar_Set("cl_networkdebug_send", "10");
    G_Client_OpenSockets(1);
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    fuzz_server = VXNET_OpenSocket_Connectionless(&address);
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 30);
    fuzz_stranger = VXNET_OpenSocket_Connectionless(&address);
    VXNET_MakeAnyAddress(&fuzz_client, VXNET_ADDRESSTYPE_LOOPBACK, G_CLIENT_LOOPBACKPORT);
    return 0;
}

static void Fuzz_Drain(VXNET_Socket *socket)
{
    char data[G_NET_READBUFFER];
    VXNET_Address from;

    while (VXNET_Read(socket, data, sizeof(data), &from) > 0)
        ;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    VXNET_Address server;
    size_t at = 0;

    VXNET_MakeAnyAddress(&server, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    G_Client_Connect(&server);
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        int how = (unsigned char)line[0] % 3;
        std::string datagram = how == 2 ? line.substr(1) : "\xff\xff\xff\xff" + line.substr(1);
        if (datagram.size() > G_NET_READBUFFER - 1)
            datagram.resize(G_NET_READBUFFER - 1);
        VXNET_Write(how == 1 ? fuzz_stranger : fuzz_server, datagram.data(), (int)datagram.size(), &fuzz_client);
        G_Client_ReadPackets();
        G_World.time += 0.02;
        G_Client_SendInput();
        Fuzz_Drain(fuzz_server);
    }
    G_Client_Disconnect("fuzz");
    Fuzz_Drain(fuzz_server);
    return 0;
}
