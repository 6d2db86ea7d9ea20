/*
 * g_client.h -- the client: its sockets, the handshake with a server (also
 * the local one, over the loopback), the one connection to it, the server's
 * resource indexes mapped to local ones, and the player's input message
 * once per simulation pass. The same block holds the main loop's mouse-grab
 * wish and frame-rate figures.
 * Depends on: vxnet, g_network, g_util (info strings), g_world, resource, cvar.
 */
#ifndef G_CLIENT_H
#define G_CLIENT_H

#include <stdint.h>

#include "matrix.h"
#include "nmemory.h"
#include "vxnet.h"

#define G_CLIENT_SOCKETS 3 /* [0] loopback, [1] UDP, [2] never opened */
#define G_CLIENT_LOOPBACKPORT 2
#define G_CLIENT_RESOURCETYPES 8   /* types 1..7 are used */
#define G_CLIENT_MAXNETINDEX 65536 /* server resource indexes beyond this are refused */

struct G_NetConnection;
struct G_NetHandlers;

/* Per resource type: the server's index -> the local handle (Client zone). */
typedef struct G_ClientNetIndex {
    uint32_t size;
    int32_t *local;
} G_ClientNetIndex;

/* What G_Client_ClearWorld zeroes. */
typedef struct G_ClientWorldView {
    Mat4 viewtransform;
    double inputclock; /* milliseconds of world time already sent as input */
} G_ClientWorldView;

typedef struct G_ClientGlobalsBlock {
    Mem_Zone *zone; /* "Client" */
    int open;       /* sockets open */
    int grabWish;
    int framesThisSecond;
    double framesPerSecond;
    double secondStart;

    struct G_NetConnection *connection; /* null: not connected */
    int connecting;
    VXNET_Address connectaddress;
    VXNET_Socket *sockets[G_CLIENT_SOCKETS];
    char protocol[16];
    G_ClientNetIndex netindex[G_CLIENT_RESOURCETYPES];
    int playerindex;
    int maxclients;
    double anglechanges[3]; /* pitch, yaw, roll in degrees since the last input message */
    G_ClientWorldView world;
} G_ClientGlobalsBlock;

extern G_ClientGlobalsBlock G_ClientGlobals;

/* The connection layer's callbacks for the client side. */
const struct G_NetHandlers *G_Client_NetHandlers(void);

/* Opens or closes the client sockets; nothing when unchanged. Closing ends a connection with "Quitting". */
void G_Client_OpenSockets(int open);
/* On the first client socket of the destination's address type; -1 when there is none. */
int G_Client_SendConnectionless(const void *data, int length, const VXNET_Address *address);
void G_Client_Connect(const VXNET_Address *address);
void G_Client_Disconnect(const char *reason);
void G_Client_ClearWorld(void);
void G_Client_ReadPackets(void);
void G_Client_SendInput(void);
int G_Client_ResourceIndexForNetIndex(int type, uint32_t index);
/* The input message's button mask from the input axes. */
uint32_t G_Client_InputButtons(void);

#endif
