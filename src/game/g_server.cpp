/*
 * g_server.cpp -- the server.
 *
 * Connectionless datagrams are the four bytes 0xFF and a text: a command
 * word, then info-string pairs ("\key\value"). Replies go from the socket
 * that received the request to its sender:
 *   getserverinfo[\challenge\C]      -> serverinfo\gamename\..\protocol\P[\challenge\C]
 *   getclientchallenge               -> clientchallenge\challenge\C
 *   getclientchallenge\servercookie\K   no answer; with an account service set, forwarded
 *                                     as getservercookieinfo\servercookie\K\challenge\C
 *   clientconnect\name\N\rate\R\protocol\P\challenge\C
 *                                    -> clientaccept\sv_maxclients\M\playerindex\I\reason\MOTD
 *                                    or clientreject\reason\TEXT
 * Each sender gets at most 10 texts a second read (a burst of 10), all
 * senders together 100; the rest are dropped unanswered. A challenge is
 * 15 capital letters kept in a ring of 128; it admits one connect, from
 * the address that asked for it. A bad or unknown challenge,
 * an unknown text and a sequenced packet from an unknown sender get no
 * answer. Every other datagram is a sequenced packet of a player's
 * connection, matched by the sender's host and port.
 *
 * Entity files ("maps/NAME.ent"): any number of blocks
 *   {
 *       "key" "value"
 *       ...
 *   }
 * with C-style escapes in the quoted strings (\" and \\ among them) and
 * // or block comments between tokens. "classname" names the entity class;
 * "origin", "angles", "scale", "velocity", "spin", "spawnclass" and the light
 * and gravity keys shape the entity, "sound" (a WAVE file played once from
 * the level's start) and "soundvolume" (its gain, default 1) make it a sound
 * emitter, and every pair is kept with it.
 */
#include "g_server.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_network.h"
#include "g_util.h"
#include "g_view.h"
#include "g_world.h"
#include "matrix.h"
#include "nfile.h"
#include "nstring.h"
#include "resource.h"
#include "system.h"
#include "util.h"

// With a non-zero "sv_port" the server tries this many consecutive ports, so with the value 100 a
// setting of 5000 covers 5000 to 5099 and the first socket that opens is kept.
#define G_SERVER_PORTTRIES 100
#define G_SERVER_MAXVALUE 1024              /* info-string values read from a request */
#define G_SERVER_MAXPRINT 1023              /* broadcast texts: 1022 characters */
#define G_SERVER_MAXWORD 32                 /* a player command's word: 31 characters */
#define G_SERVER_MAXSPAWNPOINTS 1024
#define G_SERVER_MINRATE 1000
#define G_SERVER_MAXRATE 1000000
#define G_SERVER_DEFAULTRATE 2000

// The server's whole state between calls. While the server is stopped it is all zeros, so
// maxplayers is 0, the slot loops run no turns and G_Server_Slot refuses every index.
G_ServerStateBlock G_ServerState;

/* ---------------------------------------------------------------------- */
/* Small helpers. */

static Mem_Zone *G_Server_Zone(void)
{
    return G_Globals.serverZone;
}

static int G_Server_CvarInt(const char *name)
{
    return Cvar_GetValue(name)->intvalue;
}

// Turns a slot number into its record, or null when it is out of range. Callers still have to test
// inuse, because a free slot within range gives a valid pointer.
static G_PlayerSlot *G_Server_Slot(int slot)
{
    if (slot < 0 || slot >= G_ServerState.maxplayers || slot >= G_SERVER_MAXPLAYERS)
        return NULL;
    return &G_ServerState.players[slot];
}

/* The live entity at a pool index whose class has this code name, else null. */
static G_Entity *G_Server_EntityOfClass(uint32_t index, const char *codename)
{
    G_Entity *entity;

    // An index past the pool's used part means no record. A slot whose eclass is null holds no
    // live entity, so class and code name are both tested before the string comparison.
    if (index >= G_World.numentities)
        return NULL;
    entity = &G_World.entities[index];
    if (!entity->eclass || !entity->eclass->codename || strcmp(entity->eclass->codename, codename))
        return NULL;
    return entity;
}

static G_Entity *G_Server_PlayerInformation(int slot)
{
    G_Entity *entity;

    if (slot < 0 || slot >= G_WORLD_MAXPLAYERS)
        return NULL;
    entity = G_Server_EntityOfClass(G_World.playerinformation[slot], "playerinformation");
    // The index stored in the world may point at a pool slot that has since been given to
    // something else. The class test and this check of the record's own player number together
    // make sure it is this slot's record.
    return entity && entity->playerindex == slot ? entity : NULL;
}

static G_Entity *G_Server_TeamInformation(uint32_t team)
{
    G_Entity *entity;

    if (team >= G_WORLD_MAXTEAMS || team >= G_World.teamcount)
        return NULL;
    entity = G_Server_EntityOfClass(G_World.teaminformation[team], "teaminformation");
    return entity && entity->team == team ? entity : NULL;
}

/* The entity the player controls, when it still is the player's. */
static G_Entity *G_Server_Controlled(int slot)
{
    G_Entity *entity = G_World.players[slot].entity;

    // The pointer is compared with the bounds of the pool before anything is read through it. The
    // owner test then rejects an entity that was released or handed to another player while the
    // pointer stayed behind.
    if (!entity || entity < G_World.entities || entity >= G_World.entities + G_MAX_ENTITIES)
        return NULL;
    return entity->eclass && entity->playerindex == slot ? entity : NULL;
}

// Looks first at the player's record in the world, then at the connect text, then falls back to a
// fixed word, so the result is never null. The connect-text case returns a static buffer that the
// next such call overwrites: use or copy the name before asking for another.
const char *G_Server_PlayerName(int slot)
{
    static char name[G_SERVER_MAXVALUE];
    G_Entity *info = G_Server_PlayerInformation(slot);
    G_PlayerSlot *p = G_Server_Slot(slot);

    if (info && info->name && info->name[0])
        return info->name;
    /* Without its record (a game data set that lacks the class) the connect text still names the player. */
    if (p && p->inuse && G_InfoString_Get(p->userinfo, "name", sizeof(name), name) > 0)
        return name;
    return "unnamed";
}

/* ---------------------------------------------------------------------- */
/* Resources the players are told about by index. */

static void G_Server_QueueResourceIndex(G_NetConnection *connection, int type, int index)
{
    // The message is built in storage as large as a reliable message may be. Its order is the
    // message number, type byte, index, size, checksum and name, and the receiver has to read the
    // fields in the same order.
    unsigned char data[G_NET_MAXRELIABLE];
    const char *name = Resource_GetName(type, index);
    G_PacketBuffer message;

    G_PacketBuffer_Init(&message, 0, sizeof(data), data);
    G_PacketBuffer_WriteByte(&message, G_NETPROC_RESOURCEINDEX);
    G_PacketBuffer_WriteByte(&message, type);
    G_PacketBuffer_WriteLong(&message, (uint32_t)index);
    G_PacketBuffer_WriteLong(&message, Resource_GetSize(type, index));
    G_PacketBuffer_WriteLong(&message, Resource_GetCRC32(type, index));
    G_PacketBuffer_WriteString(&message, name ? name : "");
    // A message that did not fit is dropped as a whole, so a cut-off name is never queued.
    if (!message.overflow)
        G_NetConnection_AddReliableMessage(connection, &message);
}

// Frees the flag array of each resource type. Must run before the state block is cleared, because
// the only pointers to these arrays are in it.
static void G_Server_ForgetResources(void)
{
    int type;

    for (type = 0; type < G_SERVER_RESOURCETYPES; type++) {
        if (G_ServerState.announced[type].flags)
            Mem_Free(G_ServerState.announced[type].flags, __FILE__, __LINE__);
        G_ServerState.announced[type].flags = NULL;
        G_ServerState.announced[type].capacity = 0;
    }
}

// Makes sure the connected players know what a resource index stands for. The first call for an
// index queues the message to each of them and sets a flag; later calls find the flag and send
// nothing. Returns 1 when the index can be used, 0 for index 0, a negative index or a type outside
// the table.
int G_Server_AnnounceResource(int type, int index)
{
    G_ServerAnnounced *announced;
    int slot;

    if (index <= 0 || type < 1 || type >= G_SERVER_RESOURCETYPES)
        return 0;
    announced = &G_ServerState.announced[type];
    if ((uint32_t)index >= announced->capacity) {
        uint32_t capacity = announced->capacity * 2;
        // Growth doubles the array but leaves at least 256 entries from the wanted index on. From
        // empty, index 5 gives 261; from 261, index 300 gives 556, since the doubled 522 is still
        // below 300 + 256.
        if (capacity < (uint32_t)index + 256)
            capacity = (uint32_t)index + 256;
        Mem_Realloc(G_Server_Zone(), (void **)&announced->flags, capacity, __FILE__, __LINE__);
        announced->capacity = capacity;
    }
    if (!announced->flags[index]) {
        // Set before the messages are queued. Players who connect later are served from these
        // flags in G_Server_ConnectPlayer.
        announced->flags[index] = 1;
        for (slot = 0; slot < G_ServerState.maxplayers; slot++)
            if (G_ServerState.players[slot].connection)
                G_Server_QueueResourceIndex(G_ServerState.players[slot].connection, type, index);
    }
    return 1;
}

/* ---------------------------------------------------------------------- */
/* Start and stop. */

static void G_Server_OpenSockets(void)
{
    VXNET_Address address;
    int port = G_Server_CvarInt("sv_port");
    // Port 0 asks the system to choose a port, and asking again with 1, 2 and so on would mean
    // something else, so that case gets a single try.
    int tries = port ? G_SERVER_PORTTRIES : 1;
    int i;

    // Socket 0 is the loopback one, used by a client in the same process, and socket 1 is the IPv4
    // one. Either may stay null when it cannot be opened, and the server starts all the same.
    VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
    G_ServerState.sockets[0] = VXNET_OpenSocket_Connectionless(&address);
    for (i = 0; i < tries && !G_ServerState.sockets[1]; i++)
        if (VXNET_MakeAnyAddress(&address, VXNET_ADDRESSTYPE_IPV4, port + i))
            G_ServerState.sockets[1] = VXNET_OpenSocket_Connectionless(&address);
    /* The operator learns which port of the range (or which the system chose) players must use. */
    if (G_ServerState.sockets[1]) {
        char text[64];
        VXNET_FormatAddress(VXNET_GetSocketAddress(G_ServerState.sockets[1]), text, sizeof(text), 1);
        Con_Printf("Server listening on %s\n", text);
    }
}

static void G_Server_CloseSockets(void)
{
    int i;

    for (i = 0; i < G_SERVER_SOCKETS; i++) {
        if (G_ServerState.sockets[i])
            VXNET_CloseSocket(G_ServerState.sockets[i]);
        G_ServerState.sockets[i] = NULL;
    }
}

static void G_Server_SetAccountService(void)
{
    const char *host = Cvar_Find("sv_accountservice") ? Cvar_GetValue("sv_accountservice")->string : NULL;

    G_ServerState.hasaccountservice = 0;
    VXNET_ClearAddress(&G_ServerState.accountservice);
    if (!host || !host[0])
        return;
    if (VXNET_ParseAddress(&G_ServerState.accountservice, host, G_SERVER_ACCOUNTPORT))
        G_ServerState.hasaccountservice = 1;
    else
        Con_Printf("G_Server_SetAccountService: could not decode account service address \"%s\"\n", host);
}

void G_Server_SetActive(int on)
{
    int maxplayers;

    on = on != 0;
    if (on == G_ServerState.active)
        return;
    if (!on) {
        G_Server_DropAllPlayers("Quitting");
        G_Server_ResetWorld();
        G_Server_CloseSockets();
        G_Server_ForgetResources();
        memset(&G_ServerState, 0, sizeof(G_ServerState));
        return;
    }
    memset(&G_ServerState, 0, sizeof(G_ServerState));
    maxplayers = G_Server_CvarInt("sv_maxplayers");
    if (maxplayers < 1)
        maxplayers = 1;
    if (maxplayers > G_SERVER_MAXPLAYERS)
        maxplayers = G_SERVER_MAXPLAYERS;
    G_ServerState.maxplayers = maxplayers;
    System_snprintf(G_ServerState.protocol, sizeof(G_ServerState.protocol), "%s", G_SERVER_PROTOCOL);
    G_ServerState.queries.total.tokens = G_SERVER_QUERYTOTAL;
    G_ServerState.queries.total.time = G_ServerState.queries.summarytime = System_GetTime();
    G_Server_SetAccountService();
    G_Server_OpenSockets();
    G_ServerState.active = 1;
}

int G_Server_SendTo(const void *data, int length, const VXNET_Address *address)
{
    return G_Net_WriteByType(G_ServerState.sockets, G_SERVER_SOCKETS, data, length, address);
}

/* ---------------------------------------------------------------------- */
/* The connectionless handshake. */

/*
 * The letters come from the system's unpredictable source where it works:
 * a challenge that can be foretold lets a peer that never sees the reply
 * (one sending with another's address) connect in that address's name.
 */
void G_Server_RandomChallenge(char *buffer, size_t size)
{
    unsigned char bytes[G_SERVER_CHALLENGELENGTH];
    size_t i;

    if (!size)
        return;
    // Writes size - 1 letters and a NUL, drawing fresh random bytes whenever the previous block is
    // used up. A byte becomes a letter by its remainder: 200 % 26 is 18, which gives 'S'. With
    // size 1 the result is an empty string.
    for (i = 0; i + 1 < size; i++) {
        // When the system source fails, the block is filled from rand() instead, so a challenge is
        // still produced.
        if (i % sizeof(bytes) == 0 && !VXNET_RandomBytes(bytes, (int)sizeof(bytes)))
            for (size_t k = 0; k < sizeof(bytes); k++)
                bytes[k] = (unsigned char)rand();
        buffer[i] = (char)('A' + bytes[i % sizeof(bytes)] % 26);
    }
    buffer[size - 1] = 0;
}

static int G_Server_SlotOfAddress(const VXNET_Address *address)
{
    int slot;

    for (slot = 0; slot < G_ServerState.maxplayers; slot++) {
        const G_PlayerSlot *p = &G_ServerState.players[slot];
        // VXNET_CompareAddresses gives 0 for equal addresses, in the manner of strcmp. A slot
        // without a connection has no address to compare and is passed over.
        if (p->inuse && p->connection && !VXNET_CompareAddresses(&p->connection->address, address))
            return slot;
    }
    return -1;
}

static void G_Server_GetServerInfo(VXNET_Socket *socket, const VXNET_Address *from, const char *text)
{
    char challenge[G_SERVER_MAXVALUE];
    int withChallenge = G_InfoString_Get(text, "challenge", sizeof(challenge), challenge) > 0;
    int clients = 0;
    int slot;

    for (slot = 0; slot < G_ServerState.maxplayers; slot++)
        clients += G_ServerState.players[slot].inuse != 0;
    // The challenge is sent back so that the asker can match the reply to its request. Without
    // one, the last two arguments are empty strings and the text ends after the protocol. The
    // format is split inside a "%s"; the compiler joins adjacent literals, so keep the pieces
    // together when editing.
    if (!G_Net_WriteText(socket, from, 0,
                        "serverinfo\\gamename\\%s\\modname\\%s\\sv_maxclients\\%d\\clients\\%d\\mapname\\%s\\hostname\\%"
                        "s\\protocol\\%s%s%s",
                        "Brasmok", "base", G_ServerState.maxplayers, clients, "test", "Brasmok Test Server",
                        G_ServerState.protocol, withChallenge ? "\\challenge\\" : "", withChallenge ? challenge : ""))
        Con_Printf("WARNING: serverinfo did not fit in output buffer, could not reply!\n");
}

static void G_Server_GetClientChallenge(VXNET_Socket *socket, const VXNET_Address *from, const char *text)
{
    char cookie[G_SERVER_CHALLENGELENGTH + 1];
    char challenge[G_SERVER_CHALLENGELENGTH + 1];
    G_ServerChallenge *entry;

    /* A cookie is the account service's to answer (without one configured nobody does): no challenge here. */
    if (G_InfoString_Get(text, "servercookie", sizeof(cookie), cookie) > 0) {
        char data[G_NET_MAXPACKET];
        int length;

        if (!G_ServerState.hasaccountservice)
            return;
        G_Server_RandomChallenge(challenge, sizeof(challenge));
        // Four 0xFF bytes mark a connectionless datagram. The text follows them, which is why the
        // length passed on is the text's length plus 4.
        memset(data, 0xFF, 4);
        length = System_snprintf(data + 4, sizeof(data) - 4, "getservercookieinfo\\servercookie\\%s\\challenge\\%s",
                                 cookie, challenge);
        G_Server_SendTo(data, length + 4, &G_ServerState.accountservice);
        return;
    }
    // Takes the next ring entry and overwrites whatever it held. After position 127 comes 0, so a
    // challenge stays valid until 128 newer ones have been issued, and a client that answers later
    // than that has to ask again.
    entry = &G_ServerState.challenges[G_ServerState.challengeposition];
    G_ServerState.challengeposition = (G_ServerState.challengeposition + 1) % G_SERVER_CHALLENGES;
    G_Server_RandomChallenge(entry->text, sizeof(entry->text));
    entry->address = *from;
    // The entry may have admitted a player in its former life, so the mark has to be cleared with
    // the new text.
    entry->used = 0;
    G_Net_WriteText(socket, from, 0, "clientchallenge\\challenge\\%s", entry->text);
}

static G_ServerChallenge *G_Server_FindChallenge(const char *text, const VXNET_Address *from)
{
    int i;

    for (i = 0; i < G_SERVER_CHALLENGES; i++) {
        G_ServerChallenge *entry = &G_ServerState.challenges[i];
        // Both the text and the address must match. Entries not yet issued are empty strings and
        // are skipped.
        if (entry->text[0] && !strcmp(entry->text, text) && !VXNET_CompareAddresses(&entry->address, from))
            return entry;
    }
    return NULL;
}

// Admits a player, or repeats the answer to one already admitted. The challenge is checked before
// anything else, so the rejections too go only to an address that asked for a challenge and got it
// back.
static void G_Server_ClientConnect(VXNET_Socket *socket, const VXNET_Address *from, const char *text)
{
    char challenge[G_SERVER_CHALLENGELENGTH + 1];
    char protocol[G_SERVER_MAXVALUE];
    char motd[G_NET_MAXPACKET];
    G_ServerChallenge *entry;
    G_NetConnection *connection;
    int slot;

    if (G_InfoString_Get(text, "challenge", sizeof(challenge), challenge) <= 0)
        return;
    entry = G_Server_FindChallenge(challenge, from);
    if (!entry)
        return;
    G_InfoString_Get(text, "protocol", sizeof(protocol), protocol);
    if (strcmp(protocol, G_ServerState.protocol)) {
        G_Net_WriteText(socket, from, 0, "clientreject\\reason\\Incompatible network protocol");
        return;
    }
    // An address that already has a slot keeps it. A repeated connect request, sent because the
    // accept was lost, thus skips the admission and goes on to the accept below.
    slot = G_Server_SlotOfAddress(from);
    if (slot < 0) {
        /* A challenge that already admitted a player admits nobody else. */
        if (entry->used)
            return;
        // Finds the first free slot. The loop has no body: it ends on a free slot or on
        // maxplayers, which means that all are taken.
        for (slot = 0; slot < G_ServerState.maxplayers && G_ServerState.players[slot].inuse; slot++)
            ;
        if (slot == G_ServerState.maxplayers) {
            G_Net_WriteText(socket, from, 0, "clientreject\\reason\\Server is full");
            return;
        }
        // The player's info string starts at the first backslash, after the command word. There is
        // one, since a challenge pair was read from this text above.
        G_Server_ConnectPlayer(slot, socket, from, strchr(text, '\\'));
        entry->used = 1;
    }
    /* The accept is repeated until the player's first packet shows it arrived. */
    connection = G_ServerState.players[slot].connection;
    // A non-zero expected packet number shows that a sequenced packet has come from this player,
    // and so that the client knows it is in. From then on connect requests get no answer.
    if (!connection || connection->expectedpacketnumber)
        return;
    /* A backslash in the message would end it early and start pairs of its own. */
    G_InfoString_CopyValue(Cvar_GetValue("motd")->string, sizeof(motd), motd);
    G_Net_WriteText(socket, from, 1, "clientaccept\\sv_maxclients\\%i\\playerindex\\%i\\reason\\%s",
                    G_ServerState.maxplayers, slot, motd);
}

/* Refills a bucket for the time since its last refill; 1 when it holds a whole token. */
static int G_Server_FillBucket(G_ServerQueryBucket *bucket, double rate, double burst, double now)
{
    if (now > bucket->time)
        bucket->tokens += (now - bucket->time) * rate;
    if (bucket->tokens > burst)
        bucket->tokens = burst;
    bucket->time = now;
    return bucket->tokens >= 1.0;
}

/* The sender's record, found by its hash within a few probes; else the stalest of them, made new. */
static G_ServerQuerySender *G_Server_QuerySender(const VXNET_Address *from, double now)
{
    G_ServerQueryLimit *limit = &G_ServerState.queries;
    uint32_t hash = VXNET_HashAddress(from);
    G_ServerQuerySender *stalest = NULL;
    int i;

    for (i = 0; i < G_SERVER_QUERYPROBES; i++) {
        G_ServerQuerySender *sender = &limit->senders[(hash + (uint32_t)i) % G_SERVER_QUERYSENDERS];
        if (sender->inuse && !VXNET_CompareAddresses(&sender->address, from))
            return sender;
        if (!stalest || !sender->inuse || (stalest->inuse && sender->bucket.time < stalest->bucket.time))
            stalest = sender;
    }
    stalest->inuse = 1;
    stalest->address = *from;
    stalest->bucket.tokens = G_SERVER_QUERYBURST;
    stalest->bucket.time = now;
    return stalest;
}

/* 1 when a text from the sender may be answered now; it then takes its tokens. */
static int G_Server_AllowQuery(const VXNET_Address *from, double now)
{
    G_ServerQueryLimit *limit = &G_ServerState.queries;
    G_ServerQuerySender *sender = G_Server_QuerySender(from, now);
    int own = G_Server_FillBucket(&sender->bucket, G_SERVER_QUERYRATE, G_SERVER_QUERYBURST, now);
    int all = G_Server_FillBucket(&limit->total, G_SERVER_QUERYTOTAL, G_SERVER_QUERYTOTAL, now);

    if (!own || !all) {
        limit->dropped++;
        return 0;
    }
    sender->bucket.tokens -= 1.0;
    limit->total.tokens -= 1.0;
    return 1;
}

/* Once a second at most, and only at debug level 5 or more: how many texts the limit dropped. */
static void G_Server_QuerySummary(double now)
{
    G_ServerQueryLimit *limit = &G_ServerState.queries;

    if (now < limit->summarytime + 1.0 && now >= limit->summarytime)
        return;
    if (limit->dropped && Cvar_GetValue("sv_networkdebug_read")->intvalue >= 5)
        Con_Printf("G_Server_ReadPackets: %i connectionless texts over the rate limit dropped\n", (int)limit->dropped);
    limit->dropped = 0;
    limit->summarytime = now;
}

static void G_Server_Connectionless(VXNET_Socket *socket, const VXNET_Address *from, const char *text, int debug)
{
    /* Over the limit a text is dropped unseen: a flood neither draws replies nor fills the console. */
    if (!G_Server_AllowQuery(from, System_GetTime()))
        return;
    if (debug >= 1)
        Con_Printf("%s\n", text);
    if (!strncmp(text, "getserverinfo", 13))
        G_Server_GetServerInfo(socket, from, text);
    else if (!strncmp(text, "getclientchallenge", 18))
        G_Server_GetClientChallenge(socket, from, text);
    else if (!strncmp(text, "clientconnect", 13))
        G_Server_ClientConnect(socket, from, text);
    /* "servercookieinfo", "sessionheartbeat" and anything else: no answer. */
}

/* The connection of the player whose peer sent a packet, and the player's slot. */
static G_NetConnection *G_Server_PeerConnection(const VXNET_Address *from, int *player)
{
    *player = G_Server_SlotOfAddress(from);
    return *player >= 0 ? G_ServerState.players[*player].connection : NULL;
}

void G_Server_ReadPackets(void)
{
    if (G_ServerState.active)
        G_Server_QuerySummary(System_GetTime());
    /* A stopped server has no sockets: reading ends with them. */
    G_Net_ReadAll(G_ServerState.sockets, G_SERVER_SOCKETS, "sv_networkdebug_read", G_Server_Connectionless,
                  G_Server_PeerConnection);
}

void G_Server_SendPackets(double seconds)
{
    int debug = G_Server_CvarInt("sv_networkdebug_send");
    double now = System_GetTime();
    int slot;

    for (slot = 0; slot < G_ServerState.maxplayers; slot++) {
        G_PlayerSlot *p = &G_ServerState.players[slot];
        if (!p->connection)
            continue;
        /* The packets waiting for the server were read before this: silence is the peer's. */
        if (G_NetConnection_TimedOut(p->connection, now)) {
            G_Server_DropPlayer(slot, "timed out");
            continue;
        }
        if (debug > 4)
            Con_Printf("Sending to player #%i:\n", slot);
        G_NetConnection_SendPackets(p->connection, 1, seconds, p->rate, 1000, debug);
    }
}

/* ---------------------------------------------------------------------- */
/* Players. */

static void G_Server_MarkChanged(G_Entity *entity)
{
    if (entity)
        G_Server_MarkEntityChanged(entity);
}

// Fills a free slot: resets it, stores the player's text, opens the connection, queues what the
// player missed and puts a spectator into the world. A slot that is out of range or in use is left
// alone.
void G_Server_ConnectPlayer(int slot, VXNET_Socket *socket, const VXNET_Address *address, const char *userinfo)
{
    G_PlayerSlot *p = G_Server_Slot(slot);
    char value[G_SERVER_MAXVALUE];
    G_Entity *info;
    long rate = G_SERVER_DEFAULTRATE;
    uint32_t i;
    int type;

    if (!p || p->inuse)
        return;
    // A player has two records under the same number, one in the server state and one in the
    // world. They are cleared and marked in use together here, and cleared together again in
    // G_Server_DropPlayer.
    memset(p, 0, sizeof(*p));
    memset(&G_World.players[slot], 0, sizeof(G_World.players[slot]));
    p->inuse = 1;
    G_World.players[slot].inuse = 1;
    info = G_Server_PlayerInformation(slot);
    if (info)
        info->team = 0;

    String_Set(&p->userinfo, G_Server_Zone(), userinfo ? userinfo : "", __FILE__, __LINE__);
    // The challenge was for the connect alone, so its value is blanked in the text that is kept.
    G_InfoString_Set(&p->userinfo, G_Server_Zone(), "challenge", "");
    if (G_InfoString_Get(p->userinfo, "rate", sizeof(value), value) > 0)
        rate = strtol(value, NULL, 10);
    // Without a rate pair the default of 2000 holds. A given rate is held between 1000 and
    // 1000000, so "500" becomes 1000, and so does a text that is no number, which strtol reads as
    // 0.
    p->rate = (int32_t)(rate < G_SERVER_MINRATE ? G_SERVER_MINRATE : rate > G_SERVER_MAXRATE ? G_SERVER_MAXRATE : rate);
    // The buffer still holds the rate's text from above. When the pair is missing it has to be
    // emptied, or the rate would be stored as the cookie.
    if (G_InfoString_Get(p->userinfo, "authcookie", sizeof(value), value) < 0)
        value[0] = 0;
    String_Set(&p->authcookie, G_Server_Zone(), value, __FILE__, __LINE__);
    VXNET_FormatAddress(address, value, sizeof(value), 0);
    // Written after the player's own text is in place, so that the address comes from the socket
    // and not from a pair the client sent under this key.
    G_InfoString_Set(&p->userinfo, G_Server_Zone(), "@ip", value);

    // The connection has to exist before the player is spawned and the records are marked, because
    // G_Server_MarkEntityChanged passes over slots without one. A non-zero priority makes an
    // entity due for sending, so the newcomer starts with every live entity that has a network
    // flag.
    p->connection = G_NetConnection_New(socket, address);
    for (i = 0; i < G_World.numentities && i < G_MAX_ENTITIES; i++)
        if (G_World.entities[i].eclass && (G_World.entities[i].flags & G_ENTITYFLAG_NETWORKMASK))
            p->connection->priority[i] = 1;
    // Earlier announcements went to the players connected at the time. The newcomer gets them all
    // now, starting at 1 because index 0 is never announced.
    for (type = 1; type < G_SERVER_RESOURCETYPES; type++)
        for (i = 1; i < G_ServerState.announced[type].capacity; i++)
            if (G_ServerState.announced[type].flags[i])
                G_Server_QueueResourceIndex(p->connection, type, (int)i);

    G_Server_SpawnPlayer(slot, 1, "spectator");
    G_Server_MarkChanged(G_Server_Controlled(slot));
    G_Server_MarkChanged(G_Server_TeamInformation(0));
    G_Server_MarkChanged(G_Server_PlayerInformation(slot));
}

/* The controlled entity dies and is let go: it no longer belongs to the player. */
static void G_Server_ReleaseControlled(int slot)
{
    G_Entity *entity = G_Server_Controlled(slot);
    Vec3d origin;

    // Cleared after the entity has been fetched, since G_Server_Controlled reads this pointer, and
    // before the damage, so that code run by the death finds the slot already without an entity.
    G_World.players[slot].entity = NULL;
    if (!entity)
        return;
    Mat4_GetOrigin(&entity->motion.transform, origin);
    G_Entity_Damage(entity, G_DAMAGE_KILL, 0, origin, entity);
    // The death may have removed the entity, which leaves its class null. There is then nothing
    // left to disown or to send.
    if (!entity->eclass)
        return;
    entity->playerindex = -1;
    G_Server_MarkEntityChanged(entity);
}

// Undoes G_Server_ConnectPlayer: tells everybody, closes the connection, lets go of the entity,
// frees the name in the player's record and clears both slots. On a free slot it does nothing, so
// G_Server_DropAllPlayers can call it for all of them.
void G_Server_DropPlayer(int slot, const char *reason)
{
    G_PlayerSlot *p = G_Server_Slot(slot);
    G_Entity *entity;
    G_Entity *info;

    if (!p || !p->inuse)
        return;
    // Printed first, while the name can still be found and the leaving player still has a
    // connection to receive it.
    G_Server_BroadcastPrint("player %s dropped (%s)\n", G_Server_PlayerName(slot), reason ? reason : "");
    if (p->connection) {
        G_NetConnection_SendEndOfConnection(p->connection, reason);
        G_NetConnection_Free(p->connection);
        p->connection = NULL;
    }
    // Remembered before the release, which clears the slot's pointer. A class without a damage
    // function has no code to handle its death, so such an entity is removed here; the tests come
    // after the release because the entity may be gone by then.
    entity = G_Server_Controlled(slot);
    G_Server_ReleaseControlled(slot);
    /* Nothing else would ever remove an unowned spectator: it would stay in the world for good. */
    if (entity && entity->eclass && entity->eclass->codeclass && !entity->eclass->codeclass->damage)
        G_Entity_Remove(entity);
    info = G_Server_PlayerInformation(slot);
    if (info) {
        /* An empty name tells the players that the slot is free. */
        String_Free(&info->name);
        G_Server_MarkEntityChanged(info);
    }
    // The strings belong to the slot and have to be freed before the memset wipes the pointers to
    // them.
    String_Free(&p->userinfo);
    String_Free(&p->authcookie);
    memset(p, 0, sizeof(*p));
    memset(&G_World.players[slot], 0, sizeof(G_World.players[slot]));
}

void G_Server_DropAllPlayers(const char *reason)
{
    int slot;

    for (slot = 0; slot < G_ServerState.maxplayers; slot++)
        G_Server_DropPlayer(slot, reason);
}

/* A spawn point's state and class, or the spectator's when the level has none. */
static G_EntityClass *G_Server_PickSpawnPoint(G_EntityMotion *spawn)
{
    uint32_t points[G_SERVER_MAXSPAWNPOINTS];
    uint32_t count = 0;
    uint32_t i;
    G_EntityClass *eclass;
    G_Entity *point;

    // Gathers the pool indices of both kinds of spawn point, up to 1024 of them; any beyond that
    // are not considered.
    for (i = 0; i < G_World.numentities && count < G_SERVER_MAXSPAWNPOINTS; i++) {
        const G_EntityClass *c = G_World.entities[i].eclass;
        if (c && c->codename && (!strcmp(c->codename, "spawnplayer") || !strcmp(c->codename, "spawninfantry")))
            points[count++] = i;
    }
    if (!count) {
        Con_Printf("Map has no \"spawnplayer\" entities!\n");
        // The motion is left as the caller set it, so without spawn points the spectator appears
        // where the player's former entity was, or at the identity motion.
        return G_EntityClass_FindByCodeName("spectator");
    }
    // One of the gathered points is drawn at random. Nothing checks whether somebody already
    // stands there.
    i = points[(uint32_t)rand() % count];
    point = &G_World.entities[i];
    *spawn = point->motion;
    eclass = G_EntityClass_FindByCodeName(point->spawnclass);
    // Class index 0 stands for no usable class. The choice then falls to "player", and to
    // "spectator" when the game data has no such class either.
    if (!G_EntityClass_GetIndex(eclass)) {
        Con_Printf("entity %i has no valid spawnclass \"%s\"\n", (int)i, point->spawnclass ? point->spawnclass : "");
        eclass = G_EntityClass_FindByCodeName("player");
        if (!G_EntityClass_GetIndex(eclass))
            eclass = G_EntityClass_FindByCodeName("spectator");
    }
    return eclass;
}

// Gives a player a new entity in place of the present one. With pick set, a spawn point supplies
// the position and a class; a className overrides that class but not the position. Without pick
// the new entity takes over the motion of the old one.
void G_Server_SpawnPlayer(int slot, int pick, const char *className)
{
    G_PlayerSlot *p = G_Server_Slot(slot);
    G_EntityMotion spawn = G_IdentityMotion;
    G_EntityClass *eclass = NULL;
    G_Entity *controlled;
    G_Entity *info;
    G_Entity *entity;
    char name[G_SERVER_MAXVALUE];
    Vec3d origin;
    int k;

    if (!p || !p->inuse)
        return;
    info = G_Server_PlayerInformation(slot);
    if (info) {
        if (G_InfoString_Get(p->userinfo, "name", sizeof(name), name) <= 0)
            System_snprintf(name, sizeof(name), "unnamed");
        String_Set(&info->name, G_Globals.worldZone, name, __FILE__, __LINE__);
    }
    // World time is in seconds and the input clock in milliseconds: at 12.5 seconds it starts from
    // 12500. G_Server_NetInput then adds the duration of each input to it.
    p->inputclock = G_World.time * 1000.0;
    // Needed after a level change too, when the world's player records have been reset while the
    // server's slots are still in use.
    G_World.players[slot].inuse = 1;

    controlled = G_Server_Controlled(slot);
    // The motion is copied before the release, which may remove the entity it belongs to.
    if (controlled)
        spawn = controlled->motion;
    G_Server_ReleaseControlled(slot);

    if (pick) {
        eclass = G_Server_PickSpawnPoint(&spawn);
        Mat4_GetOrigin(&spawn.transform, origin);
        Con_Printf("spawning player entityclass \"%s\" at origin %f %f %f\n",
                   eclass && eclass->codename ? eclass->codename : "", origin[0], origin[1], origin[2]);
        /* Two units along the spawn point's up axis, clear of the floor it stands on. */
        for (k = 0; k < 3; k++)
            MAT4(&spawn.transform, k, 3) += 2.0 * MAT4(&spawn.transform, k, 2);
        // The transform and its inverse are stored side by side, so a change to one has to be
        // followed by computing the other again. With the up axis at (0, 0, 1), an origin height
        // of 24 has just become 26.
        Mat4_InvertSimple(&spawn.inversetransform, &spawn.transform);
    }
    if (className)
        eclass = G_EntityClass_FindByCodeName(className);
    if (!eclass)
        eclass = G_EntityClass_FindByCodeName("spectator");
    entity = G_Entity_New(NULL, eclass, &spawn);
    if (!entity)
        return;
    // Owner and pointer are set before the spawn call, so that the class's spawn code can find its
    // player and G_Server_Controlled already accepts the entity.
    entity->playerindex = slot;
    G_World.players[slot].entity = entity;
    G_Entity_Spawn(entity);
}

void G_Server_BroadcastPrint(const char *format, ...)
{
    char text[G_SERVER_MAXPRINT];
    va_list args;
    int slot;

    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // With a client open in this process the text is not printed here, because that client
    // receives it as a "print" command like the other players.
    if (!G_ClientGlobals.open)
        Con_Printf("%s", text);
    for (slot = 0; slot < G_ServerState.maxplayers; slot++)
        if (G_ServerState.players[slot].connection)
            G_NetConnection_ServerCommand(G_ServerState.players[slot].connection, "print %s", text);
}

void G_Server_PlayerCommand(int slot, const char *line)
{
    char word[G_SERVER_MAXWORD];
    const char *blank;
    const char *rest = NULL;
    size_t length;
    G_Entity *entity;

    if (!G_Server_Slot(slot) || !line)
        return;
    blank = strchr(line, ' ');
    // The word runs to the first blank and the rest starts after it: "chatglobal hi all" gives
    // "chatglobal" and "hi all". A longer word is cut to 31 characters, but the rest is still
    // taken from behind the blank. Without a blank, rest stays null.
    length = blank ? (size_t)(blank - line) : strlen(line);
    if (length > sizeof(word) - 1)
        length = sizeof(word) - 1;
    memcpy(word, line, length);
    word[length] = 0;
    if (blank)
        rest = blank + 1;
    if (!strcmp(word, "chatglobal")) {
        G_Server_BroadcastPrint("<%s> %s\n", G_Server_PlayerName(slot), rest ? rest : "");
        return;
    }
    // Other commands go to the class of the controlled entity, if it has a command function.
    // Without an entity or such a function the command is dropped silently.
    entity = G_Server_Controlled(slot);
    if (entity && entity->eclass->codeclass && entity->eclass->codeclass->command)
        entity->eclass->codeclass->command(entity, &G_World.players[slot], word, rest);
}

void G_Server_MarkEntityChanged(G_Entity *entity)
{
    uint32_t index;
    int slot;

    if (!entity || !G_ServerState.active)
        return;
    index = G_Entity_GetIndex(entity);
    if (index >= G_MAX_ENTITIES)
        return;
    for (slot = 0; slot < G_ServerState.maxplayers; slot++) {
        G_NetConnection *connection = G_ServerState.players[slot].connection;
        // Only a priority of zero is raised. An entity already waiting may have a higher value,
        // and writing 1 over it would set it back.
        if (connection && !connection->priority[index])
            connection->priority[index] = 1;
    }
}

/* ---------------------------------------------------------------------- */
/* What the connection layer hands the server. */

/* 1 when the player's connection is gone (the handler dropped it). */
static int G_Server_Gone(const G_NetConnection *connection, int player)
{
    G_PlayerSlot *p = G_Server_Slot(player);

    // Compares the connection the caller holds with the one now in the slot. They differ once the
    // player has been dropped, and also when the slot has since been given to somebody else.
    return !p || p->connection != connection;
}

static void G_Server_NetEndOfConnection(G_NetConnection *connection, int player, const char *reason)
{
    if (!G_Server_Gone(connection, player))
        G_Server_DropPlayer(player, reason);
}

// Runs one command and reports whether the connection survived it. On 1 the caller must not touch
// the connection again, because dropping a player frees it.
static int G_Server_NetCommand(G_NetConnection *connection, int player, const char *text)
{
    if (G_Server_Gone(connection, player))
        return 1;
    G_Server_PlayerCommand(player, text);
    return G_Server_Gone(connection, player);
}

/*
 * Input is stored for the controlled entity, whose think in the next world
 * frame takes it: the server reads its datagrams right before each step.
 */
static int G_Server_NetInput(G_NetConnection *connection, int player, int milliseconds, uint32_t buttons,
                             const double *angles)
{
    G_PlayerSlot *p;

    if (G_Server_Gone(connection, player))
        return 1;
    p = &G_ServerState.players[player];
    // Several inputs can arrive before the next world frame. The buttons of the latest replace the
    // earlier ones, while the angle changes add up: yaw changes of 3 and 4 degrees give 7, so no
    // turn is lost.
    p->buttons = buttons;
    p->pitchchange += angles[0];
    p->yawchange += angles[1];
    p->rollchange += angles[2];
    p->inputclock += milliseconds;
    return 0;
}

// The entries are matched by position, so they have to stay in the order in which G_NetHandlers
// declares its members. The server leaves four of them null.
static const G_NetHandlers G_Server_Handlers = {
    G_Server_NetEndOfConnection, G_Server_NetCommand, G_Server_NetInput, NULL, NULL, NULL, G_Server_AnnounceResource,
    NULL,
};

const G_NetHandlers *G_Server_NetHandlers(void)
{
    return &G_Server_Handlers;
}

/* ---------------------------------------------------------------------- */
/* Levels. */

void G_Server_ResetWorld(void)
{
    const Cvar_Value *gravity = Cvar_GetValue("sv_gravityvector");

    G_World_Clear();
    G_World_Init();
    // Set after the world has been cleared and initialised, so that those steps cannot overwrite
    // it. The variable is read at each reset, and a changed gravity therefore holds from the next
    // level.
    Vec3d_Set(G_World.gravity, gravity->values[0], gravity->values[1], gravity->values[2]);
}

/* One block after its "{": reads the pairs and creates the entity. */
static void G_Server_ReadEntityBlock(Util_ParseC *parser)
{
    StringPairs store = {0, 0, NULL};
    G_EntityClass *eclass = NULL;
    int named = 0;
    char *key = NULL;

    for (;;) {
        Util_ParseC_Next(parser);
        if (parser->tokenType == UTIL_PARSEC_TOKENTYPE_EOF) {
            Con_Printf("G_SpawnFromEntityFile: unexpected EOF during entity fields\n");
            break;
        }
        if (parser->tokenType == UTIL_PARSEC_TOKENTYPE_NAME && !strcmp(parser->token, "}"))
            break;
        if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_STRING) {
            Con_Printf("G_SpawnFromEntityFile: expected UTIL_PARSEC_TOKENTYPE_STRING for both key and value during "
                       "entity fields\n");
            break;
        }
        String_Set(&key, Mem_GlobalClump, parser->token, __FILE__, __LINE__);
        Util_ParseC_Next(parser);
        if (parser->tokenType == UTIL_PARSEC_TOKENTYPE_EOF) {
            Con_Printf("G_SpawnFromEntityFile: unexpected EOF during entity fields\n");
            break;
        }
        if (parser->tokenType == UTIL_PARSEC_TOKENTYPE_NAME && !strcmp(parser->token, "}")) {
            Con_Printf("G_SpawnFromEntityFile: incomplete key/value pair\n");
            break;
        }
        if (parser->tokenType != UTIL_PARSEC_TOKENTYPE_STRING) {
            Con_Printf("G_SpawnFromEntityFile: expected UTIL_PARSEC_TOKENTYPE_STRING for both key and value during "
                       "entity fields\n");
            break;
        }
        StringPairs_Set(&store, G_Server_Zone(), key, parser->token);
        if (!strcmp(key, "classname")) {
            if (named)
                Con_Printf("G_SpawnFromEntityFile: entity with multiple classnames\n");
            named = 1;
            /* The lookup reports a miss itself and gives the null class, whose name differs. */
            eclass = G_EntityClass_FindByCodeName(parser->token);
            if (!eclass->codename || strcasecmp(eclass->codename, parser->token)) {
                Con_Printf("G_SpawnFromEntityFile: unknown classname %s\n", parser->token);
                eclass = NULL;
            }
        }
    }
    String_Free(&key);
    if (eclass)
        G_Entity_NewFromKeys(eclass, &store);
    else if (!named)
        Con_Printf("G_SpawnFromEntityFile: entity with no classname\n");
    StringPairs_Free(&store);
}

void G_SpawnFromEntityFile(const char *text, const char *name)
{
    Util_ParseC parser;

    (void)name;
    if (!text)
        return;
    /* Begin reads the first token; each block leaves the parser on its last one. */
    for (Util_ParseC_Begin(&parser, text, strlen(text), 1); parser.tokenType != UTIL_PARSEC_TOKENTYPE_EOF;
         Util_ParseC_Next(&parser)) {
        // A stray token between blocks ends the reading, but the entities made before it stay.
        // This is also what happens after a block that broke off in the middle, unless the next
        // token is an opening brace.
        if (parser.tokenType != UTIL_PARSEC_TOKENTYPE_NAME || strcasecmp(parser.token, "{")) {
            Con_Printf("G_SpawnFromEntityFile: expected {\n");
            break;
        }
        G_Server_ReadEntityBlock(&parser);
    }
    Util_ParseC_End(&parser);
}

static G_Entity *G_Server_NewRecord(const char *codename)
{
    return G_Entity_New(NULL, G_EntityClass_FindByCodeName(codename), &G_IdentityMotion);
}

static void G_Server_AddTeam(const char *name, uint32_t flags)
{
    G_Entity *entity = G_Server_NewRecord("teaminformation");

    if (!entity)
        return;
    // The number is taken only once the entity exists, so a failed creation leaves no gap. On a
    // level without teams of its own, Neutral becomes 0, Red 1 and Blue 2.
    entity->team = G_World.teamcount++;
    String_Set(&entity->name, G_Server_Zone(), name, __FILE__, __LINE__);
    entity->teamflags = flags;
    G_Entity_Spawn(entity);
}

static void G_Server_AddPlayerInformation(int slot)
{
    G_Entity *entity = G_Server_NewRecord("playerinformation");

    if (!entity)
        return;
    entity->playerindex = slot;
    G_Entity_Spawn(entity);
}

void G_World_SpawnLevel(const char *path, int developer)
{
    uint32_t found;
    uint32_t count;
    uint32_t i;
    size_t size = 0;
    char *text = (char *)File_LoadFile(path, &size);
    int slot;

    (void)developer;
    if (!text) {
        Con_Printf("G_World_SpawnLevel: no such entity file \"%s\"\n", path);
        return;
    }
    G_Server_SetActive(1);
    /* One frame while the level loads, in the window there is: opening one here would keep G_Main's sound shut. */
    if (System_State.windowOpen)
        G_View_DrawFrame();
    G_Server_ResetWorld();
    G_SpawnFromEntityFile(text, path);
    Mem_Free(text, __FILE__, __LINE__);

    /* Entities that spawn others spawn them themselves: only the file's own are spawned here. */
    count = G_World.numentities;
    for (i = 0; i < count; i++)
        if (G_World.entities[i].eclass)
            G_Entity_Spawn(&G_World.entities[i]);

    found = G_World_FindEntitiesByClass("teaminformation", &i, 1);
    Con_Printf("number of teaminformation entities is %i\n", (int)found);
    if (!G_World.teamcount) {
        G_Server_AddTeam("Neutral", 0);
        G_Server_AddTeam("Red", 3);
        G_Server_AddTeam("Blue", 3);
    }
    Con_Printf("number of teaminformation entities is %i\n", (int)G_World.teamcount);
    for (slot = 0; slot < G_ServerState.maxplayers; slot++)
        G_Server_AddPlayerInformation(slot);
    Con_Printf("maxplayers is %i\n", G_ServerState.maxplayers);

    G_World_Frame(0.1);
    G_World_Frame(0.1);

    for (slot = 0; slot < G_ServerState.maxplayers; slot++)
        if (G_ServerState.players[slot].inuse)
            G_Server_SpawnPlayer(slot, 1, "spectator");
    if (G_ClientGlobals.open) {
        VXNET_Address local;
        VXNET_MakeAnyAddress(&local, VXNET_ADDRESSTYPE_LOOPBACK, G_SERVER_LOOPBACKPORT);
        G_Client_Connect(&local);
    }
}

/* ---------------------------------------------------------------------- */
/* Saving a level. */

typedef struct G_ServerText {
    char *data; /* Server zone */
    size_t length;
    size_t capacity;
} G_ServerText;

static void G_ServerText_Append(G_ServerText *text, const char *bytes, size_t count)
{
    // The extra byte is for the closing NUL, which is kept after each append but not counted in
    // length. The buffer starts at 4096 and doubles: at length 4090, adding 10 bytes needs 4101
    // and gives 8192.
    if (text->length + count + 1 > text->capacity) {
        size_t capacity = text->capacity ? text->capacity : 4096;
        while (capacity < text->length + count + 1)
            capacity *= 2;
        Mem_Realloc(G_Server_Zone(), (void **)&text->data, capacity, __FILE__, __LINE__);
        text->capacity = capacity;
    }
    memcpy(text->data + text->length, bytes, count);
    text->length += count;
    text->data[text->length] = 0;
}

/* A quoted string the entity-file reader gives back unchanged: '"' and '\' escaped. */
static void G_ServerText_AppendQuoted(G_ServerText *text, const char *value)
{
    const char *p;

    G_ServerText_Append(text, "\"", 1);
    // The opening and closing quotes are added around the value and a backslash goes before each
    // special character, so a"b is written as "a\"b".
    for (p = value; *p; p++) {
        if (*p == '"' || *p == '\\')
            G_ServerText_Append(text, "\\", 1);
        G_ServerText_Append(text, p, 1);
    }
    G_ServerText_Append(text, "\"", 1);
}

// Writes the level back as entity-file text, made from the pairs each entity was created with.
// Movement or damage since the start shows up only if it was stored in those pairs. Returns the
// result of the file write.
int G_Server_SaveMap(const char *path)
{
    G_ServerText text = {NULL, 0, 0};
    const char *key;
    const char *value;
    uint32_t i;
    size_t n;
    int ok;

    for (i = 0; i < G_World.numentities; i++) {
        const G_Entity *entity = &G_World.entities[i];
        /* Entities the game makes at run time (players, records) hold no level keys and are not level content. */
        if (!entity->eclass || !entity->keyvalues.used)
            continue;
        G_ServerText_Append(&text, "{\n", 2);
        // Stops when the index runs past the last pair. Key and value point into the entity's own
        // store and are copied into the text at once.
        for (n = 0; StringPairs_GetIndex(&entity->keyvalues, n, &key, &value); n++) {
            G_ServerText_Append(&text, "\t", 1);
            G_ServerText_AppendQuoted(&text, key);
            G_ServerText_Append(&text, " ", 1);
            G_ServerText_AppendQuoted(&text, value);
            G_ServerText_Append(&text, "\n", 1);
        }
        G_ServerText_Append(&text, "}\n", 2);
    }
    // With nothing to save the buffer was never allocated, and an empty string of length 0 is
    // written in its place.
    ok = File_WriteFile(path, text.data ? text.data : "", text.length);
    if (!ok)
        Con_Printf("Saving map to file \"%s\" failed\n", path);
    if (text.data)
        Mem_Free(text.data, __FILE__, __LINE__);
    return ok;
}
