/*
 * The server's connectionless texts and handshake: the input is a series of
 * lines, each a datagram to the server's loopback socket from one of three
 * peers. The first character picks the peer (its value mod 3) and how the
 * rest goes: from a digit or letter, as a connectionless text (the four
 * bytes 0xFF first), in which "$C" stands for the last challenge that peer
 * was given, so that connects can pass; from any other character, as the
 * bytes of a sequenced packet. After each datagram the server reads, sends
 * its players' packets, and the peers read their replies. The server has
 * two slots and an account service on the loopback; it starts afresh for
 * every input.
 */
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_support.h"

#define FUZZ_PEERS 3

static VXNET_Socket *fuzz_peers[FUZZ_PEERS];
static VXNET_Socket *fuzz_service;
static VXNET_Address fuzz_server;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VXNET_Address address;

    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_GameUp(Fuzz_GameClasses());
    Cvar_Set("sv_port", "0");
    Cvar_Set("sv_maxplayers", "2");
    Cvar_Set("motd", "fuzz");
    Cvar_Set("sv_accountservice", "local:9");
    Cvar_Set("sv_networkdebug_read", "10");
    Cvar_Set("sv_networkdebug_send", "10");
    for (int i = 0; i < FUZZ_PEERS; i++) {
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 20 + i);
        fuzz_peers[i] = VXNET_OpenSocket_Connectionless(&address);
    }
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, 9);
    fuzz_service = VXNET_OpenSocket_Connectionless(&address);
    VXNET_MakeAnyAddress(&fuzz_server, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    return 0;
}

/* Reads what came to a socket; a challenge given to a peer is kept for its "$C". */
static void Fuzz_Drain(VXNET_Socket *socket, std::string *challenge)
{
    static const char head[] = "\xff\xff\xff\xff" "clientchallenge\\challenge\\";
    char data[G_NET_READBUFFER];
    VXNET_Address from;
    int n;

    while ((n = VXNET_Read(socket, data, sizeof(data), &from)) > 0)
        if (challenge && (size_t)n > sizeof(head) - 1 && !memcmp(data, head, sizeof(head) - 1))
            challenge->assign(data + sizeof(head) - 1, (size_t)n - (sizeof(head) - 1));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    std::string challenges[FUZZ_PEERS];
    size_t at = 0;

    G_Server_SetActive(1);
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        int peer = (unsigned char)line[0] % FUZZ_PEERS;
        int text = isalnum((unsigned char)line[0]);
        std::string datagram = line.substr(1);
        if (text) {
            for (size_t c = datagram.find("$C"); c != std::string::npos; c = datagram.find("$C", c + 1))
                datagram.replace(c, 2, challenges[peer]);
            datagram = "\xff\xff\xff\xff" + datagram;
        }
        if (datagram.size() > G_NET_READBUFFER - 1)
            datagram.resize(G_NET_READBUFFER - 1);
        VXNET_Write(fuzz_peers[peer], datagram.data(), (int)datagram.size(), &fuzz_server);
        G_Server_ReadPackets();
        G_Server_SendPackets(1.0 / 60);
        for (int i = 0; i < FUZZ_PEERS; i++)
            Fuzz_Drain(fuzz_peers[i], &challenges[i]);
        Fuzz_Drain(fuzz_service, NULL);
    }
    G_Server_SetActive(0);
    for (int i = 0; i < FUZZ_PEERS; i++)
        Fuzz_Drain(fuzz_peers[i], NULL);
    return 0;
}
