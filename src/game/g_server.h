/*
 * g_server.h -- the server: player slots, the connectionless handshake and
 * server queries, each player's packets after every simulation step,
 * spawning, players' command lines and chat, levels from entity files.
 *
 * The server runs inside the game process next to the client whenever a
 * level is loaded; remote players reach it over UDP, the local client over
 * the in-process loopback ("local" port 1).
 * Depends on: vxnet, g_network, g_util (info strings), g_world, g_entity,
 * g_entityclass, nfile, util (tokenizer), cvar, console.
 */
#ifndef G_SERVER_H
#define G_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "vxnet.h"

#define G_SERVER_MAXPLAYERS 256
#define G_SERVER_SOCKETS 3 /* [0] loopback, [1] UDP, [2] never opened */
#define G_SERVER_CHALLENGES 128
#define G_SERVER_CHALLENGELENGTH 15
#define G_SERVER_LOOPBACKPORT 1
#define G_SERVER_ACCOUNTPORT 27950
#define G_SERVER_PROTOCOL "Brasmok1"
#define G_SERVER_RESOURCETYPES 8 /* types 1..7 are used */

struct G_Entity;
struct G_NetConnection;
struct G_NetHandlers;

typedef struct G_PlayerSlot {
    int32_t inuse;
    struct G_NetConnection *connection;
    int32_t rate;     /* bytes per second, 1000..1000000 */
    char *userinfo;   /* Server zone: the connect text, "challenge" emptied, "@ip" added */
    char *authcookie; /* Server zone */
    uint32_t buttons; /* of the last input message */
    /* Sums of the input messages' angle changes (degrees); the controlled entity takes and zeroes them. */
    double pitchchange;
    double yawchange;
    double rollchange;
    double inputclock; /* milliseconds */
} G_PlayerSlot;

/* One issued challenge: good for one connect from the address that asked for it. */
typedef struct G_ServerChallenge {
    char text[G_SERVER_CHALLENGELENGTH + 1];
    VXNET_Address address;
    int32_t used;
} G_ServerChallenge;

/*
 * Replies to connectionless texts are rationed, so that a query (a few
 * bytes, perhaps with a forged sender) never draws more than a trickle:
 * each sender (host and port) and all senders together have a bucket of
 * tokens that fills at its rate up to its burst; a text takes one token
 * of both or is dropped unanswered. Senders are kept in a small table by
 * the hash of their address; one pushed out starts with a full bucket.
 */
#define G_SERVER_QUERYRATE 10.0    /* texts a second from one sender */
#define G_SERVER_QUERYBURST 10.0
#define G_SERVER_QUERYTOTAL 100.0  /* texts a second from all senders, also the burst */
#define G_SERVER_QUERYSENDERS 256
#define G_SERVER_QUERYPROBES 8

typedef struct G_ServerQueryBucket {
    double tokens;
    double time; /* System_GetTime of the last refill */
} G_ServerQueryBucket;

typedef struct G_ServerQuerySender {
    int32_t inuse;
    VXNET_Address address;
    G_ServerQueryBucket bucket;
} G_ServerQuerySender;

typedef struct G_ServerQueryLimit {
    G_ServerQueryBucket total;
    G_ServerQuerySender senders[G_SERVER_QUERYSENDERS];
    int32_t dropped;     /* since the last summary */
    double summarytime;  /* of the last summary */
} G_ServerQueryLimit;

typedef struct G_ServerAnnounced {
    unsigned char *flags; /* one byte per resource index, 1 = announced (Server zone) */
    uint32_t capacity;
} G_ServerAnnounced;

typedef struct G_ServerStateBlock {
    int32_t active;
    int32_t maxplayers; /* sv_maxplayers when the server started */
    G_PlayerSlot players[G_SERVER_MAXPLAYERS];
    VXNET_Socket *sockets[G_SERVER_SOCKETS];
    char protocol[16];
    int32_t challengeposition;
    G_ServerChallenge challenges[G_SERVER_CHALLENGES];
    G_ServerAnnounced announced[G_SERVER_RESOURCETYPES];
    int32_t hasaccountservice;
    VXNET_Address accountservice;
    G_ServerQueryLimit queries;
} G_ServerStateBlock;

extern G_ServerStateBlock G_ServerState;

/* The connection layer's callbacks for the server side. */
const struct G_NetHandlers *G_Server_NetHandlers(void);

/* Starts or stops the server; nothing when unchanged. Stopping drops every player with "Quitting". */
void G_Server_SetActive(int on);
void G_Server_ReadPackets(void);
void G_Server_SendPackets(double seconds);

void G_Server_ConnectPlayer(int slot, VXNET_Socket *socket, const VXNET_Address *address, const char *userinfo);
void G_Server_DropPlayer(int slot, const char *reason);
void G_Server_DropAllPlayers(const char *reason);
/* (Re)creates the player's controlled entity; pick chooses a spawn point; className null: the spawn point's. */
void G_Server_SpawnPlayer(int slot, int pick, const char *className);
void G_Server_BroadcastPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void G_Server_PlayerCommand(int slot, const char *line);
void G_Server_MarkEntityChanged(struct G_Entity *entity);
int G_Server_AnnounceResource(int type, int index);
/* Sends on the server socket of the address's type; -1 when there is none. */
int G_Server_SendTo(const void *data, int length, const VXNET_Address *address);

void G_Server_ResetWorld(void);
void G_World_SpawnLevel(const char *path, int developer);
void G_SpawnFromEntityFile(const char *text, const char *name);
/* Writes every entity that holds level keys as an entity file; 1 on success. */
int G_Server_SaveMap(const char *path);
void G_Server_RandomChallenge(char *buffer, size_t size);

/* The player's name as the players see it: its playerinformation record's, else "unnamed". */
const char *G_Server_PlayerName(int slot);

#endif
