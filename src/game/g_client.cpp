/*
 * g_client.cpp -- the client.
 *
 * Handshake (connectionless texts, the four bytes 0xFF first):
 *   client: getclientchallenge
 *   server: clientchallenge\challenge\C
 *   client: clientconnect\name\N\rate\R\protocol\P\challenge\C
 *   server: clientaccept\sv_maxclients\M\playerindex\I\reason\MOTD
 *        or clientreject\reason\TEXT
 * The replies count only while connecting and only from the address the
 * connect went to; there is no retry. After the accept the one connection
 * carries sequenced packets both ways, until either side ends it or 30
 * seconds pass without a packet from the server ("timed out").
 *
 * Input message (a reliable message, once per pass with simulation steps):
 *   u8 kind 4, u8 milliseconds (1..255), u32 button mask, 3 x i16 angle
 *   changes (pitch, yaw, roll as 16-bit turns)
 */
#include "g_client.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_editor.h"
#include "g_entity.h"
#include "g_input.h"
#include "g_network.h"
#include "g_server.h"
#include "g_util.h"
#include "g_world.h"
#include "system.h"

#define G_CLIENT_PORTTRIES 100
#define G_CLIENT_MAXVALUE 1400       /* info-string values of the accept and reject */
#define G_CLIENT_MAXCHALLENGE 1024
#define G_CLIENT_MAXNAME 1024 /* the server reads at most 1023 characters of it */
#define G_CLIENT_MAXMILLISECONDS 255
#define G_CLIENT_NETINDEXGROWTH 16
#define G_CLIENT_MAXCLIENTS 256

G_ClientGlobalsBlock G_ClientGlobals;

static int G_Client_CvarInt(const char *name)
{
    return Cvar_GetValue(name)->intvalue;
}

static void G_Client_FreeNetIndexes(void)
{
    int type;

    for (type = 0; type < G_CLIENT_RESOURCETYPES; type++) {
        if (G_ClientGlobals.netindex[type].local)
            Mem_Free(G_ClientGlobals.netindex[type].local, __FILE__, __LINE__);
        G_ClientGlobals.netindex[type].local = NULL;
        G_ClientGlobals.netindex[type].size = 0;
    }
}

/* ---------------------------------------------------------------------- */
/* Sockets. */

void G_Client_OpenSockets(int open)
{
    VXNET_Address address;
    int i;

    open = open != 0;
    if (open == G_ClientGlobals.open)
        return;
    if (open) {
        int port = G_Client_CvarInt("cl_port");
        int tries = port ? G_CLIENT_PORTTRIES : 1;

        System_snprintf(G_ClientGlobals.protocol, sizeof(G_ClientGlobals.protocol), "%s", G_SERVER_PROTOCOL);
        VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, G_CLIENT_LOOPBACKPORT);
        G_ClientGlobals.sockets[0] = VXNET_OpenSocket_Connectionless(&address);
        for (i = 0; i < tries && !G_ClientGlobals.sockets[1]; i++)
            if (VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_IPV4, port + i))
                G_ClientGlobals.sockets[1] = VXNET_OpenSocket_Connectionless(&address);
        G_ClientGlobals.open = 1;
        return;
    }
    G_Client_Disconnect("Quitting");
    for (i = 0; i < G_CLIENT_SOCKETS; i++) {
        if (G_ClientGlobals.sockets[i])
            VXNET_CloseSocket(G_ClientGlobals.sockets[i]);
        G_ClientGlobals.sockets[i] = NULL;
    }
    G_Client_FreeNetIndexes();
    G_ClientGlobals.connecting = 0;
    G_ClientGlobals.open = 0;
}

int G_Client_SendConnectionless(const void *data, int length, const VXNET_Address *address)
{
    return G_Net_WriteByType(G_ClientGlobals.sockets, G_CLIENT_SOCKETS, data, length, address);
}

/* ---------------------------------------------------------------------- */
/* Connection. */

void G_Client_Connect(const VXNET_Address *address)
{
    static const char request[] = "\xff\xff\xff\xffgetclientchallenge";

    G_Client_OpenSockets(1);
    G_ClientGlobals.connectaddress = *address;
    G_ClientGlobals.connecting = 1;
    G_Client_SendConnectionless(request, (int)sizeof(request) - 1, address);
}

void G_Client_Disconnect(const char *reason)
{
    /* A connect still waiting for its reply is given up too. */
    G_ClientGlobals.connecting = 0;
    if (!G_ClientGlobals.connection)
        return;
    G_NetConnection_SendEndOfConnection(G_ClientGlobals.connection, reason);
    G_NetConnection_Free(G_ClientGlobals.connection);
    G_ClientGlobals.connection = NULL;
    Con_Printf("Disconnected (%s)\n", reason ? reason : "");
    G_Server_SetActive(0);
    G_Client_ClearWorld();
}

void G_Client_ClearWorld(void)
{
    /* With a local server the world is the server's. */
    if (!G_ServerState.active) {
        G_World_Clear();
        G_World_Init();
    }
    memset(&G_ClientGlobals.world, 0, sizeof(G_ClientGlobals.world));
    G_Editor_ClearWorld();
    memset(G_NetEntityMap, 0xff, sizeof(G_NetEntityMap));
    Mat4_SetIdentity(&G_ClientGlobals.world.viewtransform);
}

static void G_Client_Challenge(VXNET_Socket *socket, const VXNET_Address *from, const char *text)
{
    char challenge[G_CLIENT_MAXCHALLENGE];
    char name[G_CLIENT_MAXNAME];

    if (G_InfoString_Get(text, "challenge", sizeof(challenge), challenge) <= 0)
        return;
    /* A backslash in the name would start pairs of its own and hide the challenge: the server would stay silent. */
    G_InfoString_CopyValue(Cvar_GetValue("name")->string, sizeof(name), name);
    G_Net_WriteText(socket, from, 0, "clientconnect\\name\\%s\\rate\\%i\\protocol\\%s\\challenge\\%s", name,
                    G_Client_CvarInt("rate"), G_ClientGlobals.protocol, challenge);
}

/* A decimal info-string value as an int; 0 when absent, -1 when it is no number that fits. */
static int G_Client_InfoInt(const char *text, const char *key)
{
    char value[G_CLIENT_MAXVALUE];
    char *end = NULL;
    long number;

    if (G_InfoString_Get(text, key, sizeof(value), value) <= 0)
        return 0;
    number = strtol(value, &end, 10);
    if (end == value || number < 0 || number > 0x7fffffffL)
        return -1;
    return (int)number;
}

static void G_Client_Accept(VXNET_Socket *socket, const VXNET_Address *from, const char *text)
{
    char reason[G_CLIENT_MAXVALUE];
    int maxclients = G_Client_InfoInt(text, "sv_maxclients");
    int playerindex = G_Client_InfoInt(text, "playerindex");

    /* The slot number is an index into per-player tables: one outside them is refused. */
    if (maxclients < 1 || maxclients > G_CLIENT_MAXCLIENTS || playerindex < 0 || playerindex >= maxclients) {
        VXNET_PeerPrintf("G_Client_ReadPackets: clientaccept with player index %i of %i refused\n", playerindex,
                         maxclients);
        return;
    }
    G_Client_Disconnect("Going to another server");
    G_Client_ClearWorld();
    G_ClientGlobals.maxclients = maxclients;
    G_ClientGlobals.playerindex = playerindex;
    G_ClientGlobals.connecting = 0;
    G_ClientGlobals.connection = G_NetConnection_New(socket, from);
    G_InfoString_Get(text, "reason", sizeof(reason), reason);
    Con_Printf("Message of the Day:\n%s\n", reason);
    G_ClientGlobals.world.inputclock = G_World.time * 1000.0;
}

static void G_Client_Reject(const char *text)
{
    char reason[G_CLIENT_MAXVALUE];

    G_ClientGlobals.connecting = 0;
    G_InfoString_Get(text, "reason", sizeof(reason), reason);
    Con_Printf("Connection refused: %s\n", reason);
}

static int G_Client_Begins(const char *text, const char *word)
{
    return !strncmp(text, word, strlen(word));
}

static void G_Client_Connectionless(VXNET_Socket *socket, const VXNET_Address *from, const char *text, int debug)
{
    if (debug >= 1)
        Con_Printf("%s\n", text);
    if (G_Client_Begins(text, "loginchallenge") || G_Client_Begins(text, "loginaccept") ||
        G_Client_Begins(text, "loginreject") || G_Client_Begins(text, "serverinfo"))
        return;
    if (!G_ClientGlobals.connecting || VXNET_CompareAddresses(&G_ClientGlobals.connectaddress, from))
        return;
    if (G_Client_Begins(text, "clientchallenge"))
        G_Client_Challenge(socket, from, text);
    else if (G_Client_Begins(text, "clientaccept"))
        G_Client_Accept(socket, from, text);
    else if (G_Client_Begins(text, "clientreject"))
        G_Client_Reject(text);
}

/* The connection, when the packet came from its peer (same host and port). */
static G_NetConnection *G_Client_PeerConnection(const VXNET_Address *from, int *player)
{
    G_NetConnection *connection = G_ClientGlobals.connection;

    *player = -1;
    return connection && !VXNET_CompareAddresses(&connection->address, from) ? connection : NULL;
}

void G_Client_ReadPackets(void)
{
    G_Net_ReadAll(G_ClientGlobals.sockets, G_CLIENT_SOCKETS, "cl_networkdebug_read", G_Client_Connectionless,
                  G_Client_PeerConnection);
    /* Everything that waited is read: a server that sent none of it for so long is gone. */
    if (G_ClientGlobals.connection && G_NetConnection_TimedOut(G_ClientGlobals.connection, System_GetTime()))
        G_Client_Disconnect("timed out");
}

/* ---------------------------------------------------------------------- */
/* Input. */

/*
 * The button bits, in the order the axes are read. Each axis is read once:
 * a read consumes its latched presses, so a tap of the key that drives an
 * axis negative must be seen by the same read as the positive test.
 */
static const struct {
    const char *axis;
    uint32_t positive; /* >= 0.5 */
    uint32_t negative; /* <= -0.5 */
} G_Client_ButtonAxes[] = {
    {"run", 0x1, 0},      {"forward", 0x2, 0x4},   {"side", 0x10, 0x8},  {"up", 0x20, 0x40},
    {"jet", 0x400, 0},    {"attack1", 0x80, 0},    {"attack2", 0x100, 0}, {"grenade", 0x1000, 0},
    {"reload", 0x200, 0}, {"showscores", 0x2000, 0},
};

uint32_t G_Client_InputButtons(void)
{
    uint32_t buttons = 0;
    size_t i;

    for (i = 0; i < sizeof(G_Client_ButtonAxes) / sizeof(G_Client_ButtonAxes[0]); i++) {
        double value = G_Input_GetAxis(G_Client_ButtonAxes[i].axis);
        if (value >= 0.5)
            buttons |= G_Client_ButtonAxes[i].positive;
        if (value <= -0.5)
            buttons |= G_Client_ButtonAxes[i].negative;
    }
    return buttons;
}

void G_Client_SendInput(void)
{
    unsigned char data[G_NET_MAXRELIABLE];
    G_PacketBuffer message;
    G_NetConnection *connection = G_ClientGlobals.connection;
    double angles[3];
    double milliseconds;
    uint32_t buttons;
    int debug;

    if (!connection)
        return;
    debug = G_Client_CvarInt("cl_networkdebug_send");
    milliseconds = floor(G_World.time * 1000.0) - G_ClientGlobals.world.inputclock;
    if (!(milliseconds > 0)) {
        /* A world that stands still (time scale 0) sends no input: the server still hears from the client. */
        if (System_GetTime() - connection->lastsent >= G_NET_KEEPALIVE)
            G_NetConnection_SendPackets(connection, 0, 0, G_Client_CvarInt("rate"), 1000, debug);
        return;
    }
    /*
     * Time lost beyond one message's 255 ms is skipped, never caught up: the
     * clock moves to the world time, or every later message after a stall
     * would carry 255 ms until the lost time was paid back.
     */
    G_ClientGlobals.world.inputclock += milliseconds;
    if (milliseconds > G_CLIENT_MAXMILLISECONDS)
        milliseconds = G_CLIENT_MAXMILLISECONDS;
    memcpy(angles, G_ClientGlobals.anglechanges, sizeof(angles));
    memset(G_ClientGlobals.anglechanges, 0, sizeof(G_ClientGlobals.anglechanges));
    buttons = G_Client_InputButtons();

    if (debug >= 10)
        Con_Printf("Sending input: timedelta:%3ims buttons:%08x anglechange:%6.3f %6.3f %6.3f\n", (int)milliseconds,
                   (unsigned int)buttons, angles[0], angles[1], angles[2]);
    G_PacketBuffer_Init(&message, 0, sizeof(data), data);
    G_PacketBuffer_WriteByte(&message, G_NETPROC_INPUT);
    G_PacketBuffer_WriteByte(&message, (int)milliseconds);
    G_PacketBuffer_WriteLong(&message, buttons);
    G_PacketBuffer_WriteAngles(&message, angles);
    G_NetConnection_AddReliableMessage(connection, &message);
    G_NetConnection_SendPackets(connection, 0, milliseconds / 1000.0, G_Client_CvarInt("rate"), 1000, debug);
}

/* ---------------------------------------------------------------------- */
/* The server's resource indexes. */

int G_Client_ResourceIndexForNetIndex(int type, uint32_t index)
{
    const G_ClientNetIndex *table;

    if (type < 1 || type >= G_CLIENT_RESOURCETYPES || !index)
        return 0;
    table = &G_ClientGlobals.netindex[type];
    return index < table->size ? table->local[index] : 0;
}

static int G_Client_NetResourceIndex(G_NetConnection *connection, int type, uint32_t index, uint32_t size,
                                     uint32_t crc32, const char *name)
{
    G_ClientNetIndex *table;

    (void)connection;
    if (type < 1 || type >= G_CLIENT_RESOURCETYPES) {
        VXNET_PeerPrintf("G_NetConnection_ClientReceivedPacket: invalid resource description (type %i, index %i, size "
                         "%i, crc32 %i, filename \"%s\")\n",
                         type, (int)index, (int)size, (int)crc32, name);
        return 0;
    }
    /* A server's index sizes a table here: one past any sane count of resources is refused. */
    if (index >= G_CLIENT_MAXNETINDEX) {
        VXNET_PeerPrintf("G_NetConnection_ClientReceivedPacket: resource index %u of type %i is out of range\n",
                         (unsigned int)index, type);
        return 0;
    }
    table = &G_ClientGlobals.netindex[type];
    if (index >= table->size) {
        uint32_t grown = index + G_CLIENT_NETINDEXGROWTH;
        Mem_Realloc(G_ClientGlobals.zone, (void **)&table->local, sizeof(int32_t) * grown, __FILE__, __LINE__);
        table->size = grown;
    }
    table->local[index] = 0;
    table->local[index] = G_PacketBuffer_RegisterResource(type, name);
    return 0;
}

/* ---------------------------------------------------------------------- */
/* What the connection layer hands the client. */

static void G_Client_NetEndOfConnection(G_NetConnection *connection, int player, const char *reason)
{
    (void)player;
    if (connection == G_ClientGlobals.connection)
        G_Client_Disconnect(reason);
}

static int G_Client_LocalServerActive(void)
{
    return G_ServerState.active;
}

static const G_NetHandlers G_Client_Handlers = {
    G_Client_NetEndOfConnection, NULL, NULL, G_Client_NetResourceIndex, G_Client_LocalServerActive,
    G_Entity_ReadPacket, NULL,
    G_Client_ResourceIndexForNetIndex,
};

const G_NetHandlers *G_Client_NetHandlers(void)
{
    return &G_Client_Handlers;
}
