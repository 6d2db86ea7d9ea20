/*
 * g_network.h -- connections and the packet protocol: one peer's end of a
 * sequenced, acknowledged stream of packets that carry reliable messages,
 * input and (server to client) entity updates within a byte budget.
 * Depends on: vxnet (datagrams), g_packetbuffer, nmemory, console; the
 * world and entity pool for entity selection.
 */
#ifndef G_NETWORK_H
#define G_NETWORK_H

#include <stdint.h>

#include "g_entity.h"
#include "g_packetbuffer.h"
#include "nmemory.h"
#include "vxnet.h"

#define G_NET_MAXPACKET 1400            /* bytes of one sequenced datagram */
#define G_NET_READBUFFER 1536           /* bytes a datagram is read into */
#define G_NET_MAXRELIABLE 1024          /* bytes of one reliable message */
#define G_NET_MAXRELIABLEPERPACKET 16
#define G_NET_MAXENTITIESPERPACKET 256
#define G_NET_MAXSENTPACKETS 64         /* packets in flight */
#define G_NET_MAXECHOES 255
#define G_NET_MAXPRIORITY 63
#define G_NET_PACKETCOST 36             /* budget each packet costs beside its length */
#define G_NET_STARTBUDGET 1400
#define G_NET_SLOTGROWTH 16
#define G_NET_MAXSTRING 1400            /* strings of messages are read into this much */
#define G_NET_ENTITYSLACK 20            /* room an entity message needs beyond the packet */
/*
 * Bounds on what a peer can make a connection hold: reliable messages are
 * stored only up to this many sequence numbers ahead of the next one to
 * deliver (a peer past it is dropped), and at most this many new messages
 * wait to be sent (lost ones coming back always find room).
 */
#define G_NET_RECEIVEWINDOW 1024
#define G_NET_MAXPENDING 1024
/*
 * A side that has accepted no packet of its peer for this many seconds
 * ends the connection ("timed out"): a peer that crashed or lost its
 * network would otherwise hold its slot for good. A side with nothing to
 * say still sends a packet after G_NET_KEEPALIVE seconds of quiet.
 */
#define G_NET_TIMEOUT 30.0
#define G_NET_KEEPALIVE 1.0

/* Message kinds. */
#define G_NETPROC_ENDOFCONNECTION 0
#define G_NETPROC_RELIABLEMESSAGE 1
#define G_NETPROC_COMMAND 2
#define G_NETPROC_PLAYERCOMMAND 3
#define G_NETPROC_INPUT 4
#define G_NETPROC_RESOURCEINDEX 5
#define G_NETPROC_ENTITYREMOVE 127
#define G_NETPROC_ENTITYUPDATE 128

typedef struct G_NetReliableSlot {
    uint32_t sequence;
    uint32_t length; /* 0: a free slot */
    unsigned char data[G_NET_MAXRELIABLE];
} G_NetReliableSlot;

typedef struct G_NetSentEntity {
    uint16_t entity;
    uint8_t priority; /* what the entity had when it was written */
} G_NetSentEntity;

typedef struct G_NetSentPacket {
    int inuse;
    uint32_t number;
    uint32_t numreliable;
    G_NetReliableSlot reliable[G_NET_MAXRELIABLEPERPACKET];
    uint32_t numentities;
    G_NetSentEntity entities[G_NET_MAXENTITIESPERPACKET];
} G_NetSentPacket;

typedef struct G_NetConnection {
    Mem_Zone *zone; /* the connection's arrays grow in it */
    VXNET_Socket *socket;
    VXNET_Address address;
    int32_t budget;
    uint32_t nextpacketnumber;
    uint32_t nextreliablesequence;
    uint32_t expectedpacketnumber;
    uint32_t expectedreliablesequence;
    uint32_t numreceived; /* slots of received */
    G_NetReliableSlot *received;
    /* Stored sequences all lie within the window, so sequence mod window finds a frame's slot. */
    uint16_t receivedslot[G_NET_RECEIVEWINDOW]; /* slot + 1, 0 for none */
    uint16_t receivedfree[G_NET_RECEIVEWINDOW]; /* free slots of received, a stack */
    uint32_t numreceivedfree;
    G_NetSentPacket *sentpackets; /* G_NET_MAXSENTPACKETS */
    uint32_t numechoes;
    uint32_t echoes[G_NET_MAXECHOES];
    uint32_t numpending; /* slots of pending */
    G_NetReliableSlot *pending;
    uint32_t pendingused; /* slots of pending that hold a message */
    uint32_t pendinglast; /* where requeueing goes on scanning for free slots */
    G_PacketBuffer unreliable;
    unsigned char unreliabledata[G_NET_MAXRELIABLE];
    double lastreceived; /* System_GetTime of the last packet accepted, or of the connection's creation */
    double lastsent;     /* of the last call that sent packets */
    double viewerorigin[3];
    double viewradius;
    uint8_t priority[G_MAX_ENTITIES];
    uint8_t known[G_MAX_ENTITIES];
} G_NetConnection;

/*
 * What each side does with the messages that concern it. The server's
 * table gets player slots 0 and up, the client's -1. A callback that
 * returns 1 has dropped the connection: nothing touches it afterwards.
 */
typedef struct G_NetHandlers {
    /* The peer ended the connection or broke the protocol; the side frees it. */
    void (*endOfConnection)(G_NetConnection *connection, int player, const char *reason);
    /* Server: a player's command line. */
    int (*command)(G_NetConnection *connection, int player, const char *text);
    /* Server: one input message (angle changes in degrees). */
    int (*input)(G_NetConnection *connection, int player, int milliseconds, uint32_t buttons, const double *angles);
    /* Client: the server's index of a resource; the name has passed the path check. */
    int (*resourceIndex)(G_NetConnection *connection, int type, uint32_t index, uint32_t size, uint32_t crc32,
                         const char *name);
    /* Client: 1 while a local server shares the world, so entity messages are not needed. */
    int (*localServerActive)(void);
    /* Client: an entity update or removal (class index 0); 1 on error. */
    int (*readEntity)(G_PacketBuffer *packet, uint32_t classIndex, int debug);
    /* Server: tell the players a resource's index before packets refer to it by index. */
    int (*announceResource)(int type, int index);
    /* Client: the local handle of the server's resource index, 0 when unknown. */
    int (*resourceIndexForNetIndex)(int type, uint32_t index);
} G_NetHandlers;

void G_Net_SetHandlers(const G_NetHandlers *server, const G_NetHandlers *client);
/* Through the handlers above; 0 while a side has none. */
int G_Net_AnnounceResource(int type, int index);
int G_Net_ResourceIndexForNetIndex(int type, uint32_t index);

/* Connections live in the "World (shared)" zone. */
G_NetConnection *G_NetConnection_New(VXNET_Socket *socket, const VXNET_Address *address);
void G_NetConnection_Free(G_NetConnection *connection);
void G_NetConnection_SendEndOfConnection(G_NetConnection *connection, const char *reason);
/* 1 queued, 0 refused (too long, or too many waiting). */
int G_NetConnection_AddReliableMessage(G_NetConnection *connection, const G_PacketBuffer *message);
int G_NetConnection_ClientCommand(G_NetConnection *connection, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int G_NetConnection_ServerCommand(G_NetConnection *connection, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* Sends this step's packets; the number sent. */
int G_NetConnection_SendPackets(G_NetConnection *connection, int withEntities, double seconds, double rate,
                                int maxPackets, int debug);
/* 1 when the peer has been silent for G_NET_TIMEOUT seconds at time now (System_GetTime). */
int G_NetConnection_TimedOut(const G_NetConnection *connection, double now);
/* One received sequenced packet; 1 when a message in it dropped the connection. */
int G_NetConnection_ProcessPacket(G_NetConnection *connection, G_PacketBuffer *packet, int player, int debug);
/* Parses messages to the end of the data: 0 go on, 1 stop (the connection may be gone). */
int G_NetConnection_ReceivedPacket(G_NetConnection *connection, G_PacketBuffer *packet, int player, int debug);

/* Datagram I/O with the packet dump; G_Net_Read leaves a NUL after the bytes. */
int G_Net_Read(VXNET_Socket *socket, void *buffer, int size, VXNET_Address *from);
int G_Net_Write(VXNET_Socket *socket, const void *data, int length, const VXNET_Address *to);

/*
 * A side's set of sockets (null entries skipped). WriteByType sends on the
 * first socket whose bound address has the destination's type: G_Net_Write's
 * result, -1 when there is none. ReadAll handles every datagram waiting on
 * them, the first socket that has one first each time, at the debug level of
 * the cvar debugName: datagrams under 5 bytes are dropped, connectionless
 * texts go to text, sequenced packets to the connection that peer finds for
 * the sender (with its player slot, -1 on the client); others are ignored.
 * A handler may close sockets (their entries become null).
 */
void G_Net_ReadAll(VXNET_Socket *const *sockets, int count, const char *debugName,
                   void (*text)(VXNET_Socket *socket, const VXNET_Address *from, const char *text, int debug),
                   G_NetConnection *(*peer)(const VXNET_Address *from, int *player));
int G_Net_WriteByType(VXNET_Socket *const *sockets, int count, const void *data, int length, const VXNET_Address *to);

/*
 * A connectionless datagram: the four bytes 0xFF and the formatted text,
 * at most G_NET_MAXPACKET bytes in all. A longer text is cut when cut is
 * set and otherwise not sent. 1 when it went out.
 */
int G_Net_WriteText(VXNET_Socket *socket, const VXNET_Address *to, int cut, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

const char *G_NetProc_Name(int kind);

/* 1 when a resource name from a peer may be looked up: the file layer's path check, no control bytes. */
int G_Net_ResourceNameIsSafe(const char *name);

#endif
