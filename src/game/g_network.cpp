/*
 * g_network.cpp -- connections and the packet protocol.
 *
 * Sequenced packet (every multi-byte value big-endian):
 *   u32     packet number (never 0; 0xFFFFFFFF marks a connectionless datagram)
 *   u8      echo count n
 *   u32 x n packet numbers received from the peer, echoed back
 *   ...     messages: the unreliable bytes, reliable frames, then (server to
 *           client) entity messages
 *
 * Messages, each led by its kind byte:
 *   0   end of connection   string reason (sent bare, three times)
 *   1   reliable frame      u32 sequence, u16 length, length bytes of messages
 *   2   command             string ("print " texts on the client)
 *   3   player command      u16, string (read and ignored)
 *   4   input               u8 milliseconds, u32 buttons, 3 x i16 angle changes
 *   5   resource index      u8 type, u32 server index, u32 size, u32 crc32, string name
 *   127 entity removal      u16 entity number
 *   128..255 entity update  kind and next byte: u16 0x8000 + class index;
 *                           u16 entity number, then the class's fields
 * Commands, input and resource indexes travel inside reliable frames.
 *
 * A side echoes every packet number it accepts; the peer learns from an echo
 * that the packet arrived and that every older one still in flight was lost,
 * and queues what the lost one carried again: its reliable frames with their
 * own sequence numbers, and the priorities of its entities. Reliable
 * messages are delivered in sequence order. At most 64 packets are in
 * flight; the budget, fed by rate x seconds each step, bounds what goes out.
 * A side that accepts nothing from its peer for 30 seconds ends the
 * connection with the reason "timed out".
 *
 * The server sends an entity when the peer must learn of it (its priority
 * is set, 1..63) and the peer holds it or sees it (known). Priorities grow
 * each packet, faster near the viewer, and the highest go first; an entity
 * out of view goes as a removal.
 * Depends on: vxnet, g_packetbuffer, nmemory, console, cvar, nfile (path
 * check), g_main (zone), g_world and g_entityclass (entity selection).
 */
#include "g_network.h"

#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_world.h"
#include "matrix.h"
#include "nfile.h"
#include "nmemory.h"
#include "system.h"

static struct {
    G_NetHandlers server;
    G_NetHandlers client;
    /* Scratch of one call, kept here for its size. */
    uint16_t buckets[G_NET_MAXPRIORITY + 1][G_NET_MAXENTITIESPERPACKET];
    uint32_t visible[G_MAX_ENTITIES];
    unsigned char seen[G_MAX_ENTITIES];
    uint32_t newest[G_MAX_ENTITIES];
} g_net;

void G_Net_SetHandlers(const G_NetHandlers *server, const G_NetHandlers *client)
{
    memset(&g_net, 0, sizeof(g_net));
    if (server)
        g_net.server = *server;
    if (client)
        g_net.client = *client;
}

const char *G_NetProc_Name(int kind)
{
    static const char *names[] = {"endofconnection", "reliablemessage", "command", "playercommand",
                                  "input",           "resourceindex"};

    if (kind >= 0 && kind < (int)(sizeof(names) / sizeof(names[0])))
        return names[kind];
    if (kind == G_NETPROC_ENTITYREMOVE)
        return "entityremove";
    if (kind >= G_NETPROC_ENTITYUPDATE)
        return "entityupdate";
    return "UNKNOWN!";
}

int G_Net_AnnounceResource(int type, int index)
{
    return g_net.server.announceResource ? g_net.server.announceResource(type, index) : 0;
}

int G_Net_ResourceIndexForNetIndex(int type, uint32_t index)
{
    return g_net.client.resourceIndexForNetIndex ? g_net.client.resourceIndexForNetIndex(type, index) : 0;
}

int G_Net_ResourceNameIsSafe(const char *name)
{
    const char *p;

    if (!File_IsSafePath(name))
        return 0;
    for (p = name; *p; p++)
        if ((unsigned char)*p < 32 || *p == 127)
            return 0;
    return 1;
}

/* ---------------------------------------------------------------------- */
/* datagrams */

static void G_Net_Dump(const char *arrow, const VXNET_Address *address, const void *data, int length)
{
    /* Quietly off until the game's cvar table registers it. */
    const Cvar *dump = Cvar_Find("g_network_dumppackets");
    char text[128];

    if (!dump || dump->current.intvalue < 1 || length <= 0)
        return;
    VXNET_FormatAddress(address, text, sizeof(text), 1);
    Con_Printf("%s %s %i bytes\n", arrow, text, length);
    if (dump->current.intvalue >= 2)
        Con_HexDump(data, (size_t)length);
}

int G_Net_Read(VXNET_Socket *socket, void *buffer, int size, VXNET_Address *from)
{
    int count;

    if (!buffer || size < 2)
        return -1;
    count = VXNET_Read(socket, buffer, size - 1, from);
    if (count >= 0)
        ((char *)buffer)[count] = 0;
    if (count > 0)
        G_Net_Dump("<--", from, buffer, count);
    return count;
}

int G_Net_Write(VXNET_Socket *socket, const void *data, int length, const VXNET_Address *to)
{
    G_Net_Dump("-->", to, data, length);
    return VXNET_Write(socket, data, length, to);
}

/* One datagram from the first socket that has one: its length (0 when none has), that socket's place in *which. */
static int G_Net_ReadAny(VXNET_Socket *const *sockets, int count, void *buffer, int size, VXNET_Address *from,
                         int *which)
{
    int i;

    for (i = 0; i < count; i++) {
        int length = sockets[i] ? G_Net_Read(sockets[i], buffer, size, from) : 0;
        if (length > 0) {
            *which = i;
            return length;
        }
    }
    return 0;
}

void G_Net_ReadAll(VXNET_Socket *const *sockets, int count, const char *debugName,
                   void (*text)(VXNET_Socket *socket, const VXNET_Address *from, const char *text, int debug),
                   G_NetConnection *(*peer)(const VXNET_Address *from, int *player))
{
    unsigned char data[G_NET_READBUFFER];
    VXNET_Address from;
    G_PacketBuffer packet;
    G_NetConnection *c;
    int length, which, player;

    while ((length = G_Net_ReadAny(sockets, count, data, sizeof(data), &from, &which)) > 0) {
        int debug = Cvar_GetValue(debugName)->intvalue;

        if (length < 5)
            continue;
        G_PacketBuffer_Init(&packet, (uint32_t)length, sizeof(data), data);
        if (G_PacketBuffer_ReadLong(&packet) == 0xFFFFFFFFu) {
            text(sockets[which], &from, (const char *)data + 4, debug);
            continue;
        }
        player = -1;
        c = peer(&from, &player);
        if (!c)
            continue;
        G_PacketBuffer_Clear(&packet);
        packet.length = (uint32_t)length;
        G_NetConnection_ProcessPacket(c, &packet, player, debug);
    }
}

int G_Net_WriteByType(VXNET_Socket *const *sockets, int count, const void *data, int length, const VXNET_Address *to)
{
    int i;

    for (i = 0; i < count; i++)
        if (sockets[i] && VXNET_GetAddressType(VXNET_GetSocketAddress(sockets[i])) == VXNET_GetAddressType(to))
            return G_Net_Write(sockets[i], data, length, to);
    return -1;
}

int G_Net_WriteText(VXNET_Socket *socket, const VXNET_Address *to, int cut, const char *format, ...)
{
    char data[G_NET_MAXPACKET + 1];
    va_list args;
    int length;

    memset(data, 0xFF, 4);
    va_start(args, format);
    length = System_vsnprintf(data + 4, sizeof(data) - 4, format, args);
    va_end(args);
    if (length < 0)
        return 0;
    if (length > G_NET_MAXPACKET - 4) {
        if (!cut)
            return 0;
        length = G_NET_MAXPACKET - 4;
    }
    return G_Net_Write(socket, data, length + 4, to) > 0;
}

/* ---------------------------------------------------------------------- */
/* connections */

G_NetConnection *G_NetConnection_New(VXNET_Socket *socket, const VXNET_Address *address)
{
    Mem_Zone *zone = G_Globals.worldZone;
    G_NetConnection *c = (G_NetConnection *)Mem_Alloc(zone, sizeof(G_NetConnection), __FILE__, __LINE__);

    c->zone = zone;
    c->socket = socket;
    if (address)
        c->address = *address;
    c->budget = G_NET_STARTBUDGET;
    c->lastreceived = c->lastsent = System_GetTime();
    c->sentpackets = (G_NetSentPacket *)Mem_Alloc(zone, sizeof(G_NetSentPacket) * G_NET_MAXSENTPACKETS, __FILE__,
                                                  __LINE__);
    G_PacketBuffer_Init(&c->unreliable, 0, sizeof(c->unreliabledata), c->unreliabledata);
    return c;
}

void G_NetConnection_Free(G_NetConnection *c)
{
    if (!c)
        return;
    if (c->received)
        Mem_Free(c->received, __FILE__, __LINE__);
    if (c->pending)
        Mem_Free(c->pending, __FILE__, __LINE__);
    Mem_Free(c->sentpackets, __FILE__, __LINE__);
    Mem_Free(c, __FILE__, __LINE__);
}

/*
 * A connection's first packet number, 1..2147483647: from the system's
 * unpredictable source, so that numbers differ from run to run and a third
 * party cannot guess them to slip packets into a connection; rand() (over
 * its whole range) only when that source fails.
 */
static uint32_t G_NetConnection_FirstPacketNumber(void)
{
    uint32_t random;

    if (VXNET_RandomBytes(&random, (int)sizeof(random)))
        return random % 2147483647u + 1u;
    return (uint32_t)((double)rand() / (double)RAND_MAX * 2147483646.0 + 1.0);
}

static uint32_t G_NetConnection_NextPacketNumber(G_NetConnection *c)
{
    uint32_t number;

    if (!c->nextpacketnumber)
        c->nextpacketnumber = G_NetConnection_FirstPacketNumber();
    number = c->nextpacketnumber++;
    if (c->nextpacketnumber == 0 || c->nextpacketnumber == 0xFFFFFFFFu)
        c->nextpacketnumber = 1;
    return number;
}

/* A free pending slot, scanning from start; the array grows by 16 (new slots zeroed) when full. */
static G_NetReliableSlot *G_NetConnection_FreePendingSlot(G_NetConnection *c, uint32_t start)
{
    uint32_t i;

    for (i = 0; i < c->numpending; i++) {
        uint32_t at = (start + i) % c->numpending;
        if (!c->pending[at].length)
            return &c->pending[at];
    }
    Mem_Realloc(c->zone, (void **)&c->pending, sizeof(G_NetReliableSlot) * (c->numpending + G_NET_SLOTGROWTH),
                __FILE__, __LINE__);
    c->numpending += G_NET_SLOTGROWTH;
    return &c->pending[c->numpending - G_NET_SLOTGROWTH];
}

static void G_NetConnection_Queue(G_NetConnection *c, G_NetReliableSlot *slot, uint32_t sequence,
                                  const void *data, uint32_t length)
{
    slot->sequence = sequence;
    slot->length = length;
    memcpy(slot->data, data, length);
    c->pendingused++;
    c->pendinglast = (uint32_t)(slot - c->pending);
}

int G_NetConnection_AddReliableMessage(G_NetConnection *c, const G_PacketBuffer *message)
{
    G_NetReliableSlot *slot;

    if (!c || !message || !message->length)
        return 0;
    if (message->length > G_NET_MAXRELIABLE) {
        Con_Printf("G_NetConnection_AddReliableMessage: message is too big!  (%i bytes, max is %i bytes)\n",
                   (int)message->length, G_NET_MAXRELIABLE);
        return 0;
    }
    if (c->pendingused >= G_NET_MAXPENDING) {
        VXNET_PeerPrintf("G_NetConnection_AddReliableMessage: %i messages wait unsent, message dropped\n",
                         (int)c->pendingused);
        return 0;
    }
    slot = G_NetConnection_FreePendingSlot(c, 0);
    G_NetConnection_Queue(c, slot, c->nextreliablesequence++, message->data, message->length);
    return 1;
}

static int G_NetConnection_Command(G_NetConnection *c, const char *format, va_list args)
{
    char text[G_NET_MAXRELIABLE - 1]; /* kind byte, 1022 characters, NUL */
    unsigned char data[G_NET_MAXRELIABLE];
    G_PacketBuffer message;

    System_vsnprintf(text, sizeof(text), format, args);
    G_PacketBuffer_Init(&message, 0, sizeof(data), data);
    G_PacketBuffer_WriteByte(&message, G_NETPROC_COMMAND);
    G_PacketBuffer_WriteString(&message, text);
    return G_NetConnection_AddReliableMessage(c, &message);
}

int G_NetConnection_ClientCommand(G_NetConnection *c, const char *format, ...)
{
    va_list args;
    int result;

    va_start(args, format);
    result = G_NetConnection_Command(c, format, args);
    va_end(args);
    return result;
}

int G_NetConnection_ServerCommand(G_NetConnection *c, const char *format, ...)
{
    va_list args;
    int result;

    va_start(args, format);
    result = G_NetConnection_Command(c, format, args);
    va_end(args);
    return result;
}

void G_NetConnection_SendEndOfConnection(G_NetConnection *c, const char *reason)
{
    char text[G_NET_MAXRELIABLE];
    unsigned char data[G_NET_MAXPACKET];
    G_PacketBuffer packet;
    int i;

    if (!c)
        return;
    System_snprintf(text, sizeof(text), "%s", reason ? reason : "");
    for (i = 0; i < 3; i++) {
        G_PacketBuffer_Init(&packet, 0, sizeof(data), data);
        G_PacketBuffer_WriteLong(&packet, G_NetConnection_NextPacketNumber(c));
        G_PacketBuffer_WriteByte(&packet, 0);
        G_PacketBuffer_WriteByte(&packet, G_NETPROC_ENDOFCONNECTION);
        G_PacketBuffer_WriteString(&packet, text);
        G_Net_Write(c->socket, packet.data, (int)packet.length, &c->address);
    }
}

/* ---------------------------------------------------------------------- */
/* sending */

/* rate x seconds as the budget's int32, whatever the operands. */
static int32_t G_NetConnection_Allowance(double seconds, double rate)
{
    double allowance = seconds * rate;

    if (!(allowance > -2147483648.0))
        return allowance < 0 ? INT32_MIN : 0;
    if (allowance >= 2147483647.0)
        return INT32_MAX;
    return (int32_t)allowance;
}

static G_NetSentPacket *G_NetConnection_FreeRecord(G_NetConnection *c)
{
    int i;

    for (i = 0; i < G_NET_MAXSENTPACKETS; i++)
        if (!c->sentpackets[i].inuse)
            return &c->sentpackets[i];
    return NULL;
}

/* Reliable frames from the pending queue into the packet; 1 when some had to wait. */
static int G_NetConnection_WriteReliable(G_NetConnection *c, G_PacketBuffer *p, G_NetSentPacket *record, int debug)
{
    int more = 0;
    uint32_t i;

    for (i = 0; i < c->numpending && c->pendingused; i++) {
        G_NetReliableSlot *slot = &c->pending[i];
        uint32_t before = p->length;

        if (!slot->length)
            continue;
        if (record->numreliable >= G_NET_MAXRELIABLEPERPACKET) {
            more = 1;
            break;
        }
        G_PacketBuffer_WriteByte(p, G_NETPROC_RELIABLEMESSAGE);
        G_PacketBuffer_WriteLong(p, slot->sequence);
        G_PacketBuffer_WriteShort(p, (int)slot->length);
        G_PacketBuffer_WriteBytes(p, slot->data, slot->length);
        if (p->overflow) {
            p->cursor = p->length = before;
            p->overflow = 0;
            more = 1;
            continue;
        }
        if (debug >= 10)
            Con_Printf("Reliable #%i : %i bytes (%i bytes with header)\n", (int)slot->sequence, (int)slot->length,
                       (int)(p->length - before));
        record->reliable[record->numreliable++] = *slot;
        slot->length = 0;
        c->pendingused--;
    }
    return more;
}

/* Priority gained per packet: 4 at the viewer, 3 within 256 units, 2 within 512, 1 beyond. */
static int G_NetConnection_PriorityStep(const G_NetConnection *c, const G_Entity *e)
{
    Vec3d origin;
    double step;

    Mat4_GetOrigin(&e->motion.transform, origin);
    step = 4.0 - sqrt(Vec3d_DistanceSquared(origin, c->viewerorigin)) / 256.0;
    if (!(step >= 2.0))
        return 1;
    if (step >= 4.0)
        return 4;
    return (int)step;
}

/* Entity messages by priority into the packet, within limit bytes; 1 when some had to wait. */
static int G_NetConnection_WriteEntities(G_NetConnection *c, G_PacketBuffer *p, G_NetSentPacket *record,
                                         uint32_t limit, int debug)
{
    uint16_t(*buckets)[G_NET_MAXENTITIESPERPACKET] = g_net.buckets;
    uint32_t *visible = g_net.visible;
    unsigned char *seen = g_net.seen;
    uint32_t bucketcount[G_NET_MAXPRIORITY + 1];
    uint32_t count;
    uint32_t i;
    int priority;
    int written = 0;
    const char *stopped = NULL;

    count = G_World_FindEntitiesInView(G_ENTITYFLAG_NETWORKMASK, c->viewerorigin, c->viewradius, G_MAX_ENTITIES,
                                       visible, NULL, seen);
    if (count > G_MAX_ENTITIES)
        count = G_MAX_ENTITIES;
    for (i = 0; i < count; i++)
        if (c->priority[visible[i]])
            c->known[visible[i]] = 1;

    memset(bucketcount, 0, sizeof(bucketcount));
    for (i = 0; i < G_World.numentities && i < G_MAX_ENTITIES; i++) {
        if (!c->known[i] || !c->priority[i])
            continue;
        if (c->priority[i] < G_NET_MAXPRIORITY) {
            int raised = c->priority[i] + G_NetConnection_PriorityStep(c, &G_World.entities[i]);
            c->priority[i] = (uint8_t)(raised < G_NET_MAXPRIORITY ? raised : G_NET_MAXPRIORITY);
        }
        /* A full bucket leaves the entity for a later packet. */
        if (bucketcount[c->priority[i]] < G_NET_MAXENTITIESPERPACKET)
            buckets[c->priority[i]][bucketcount[c->priority[i]]++] = (uint16_t)i;
    }

    if (debug >= 10)
        Con_Printf("Entities:");
    for (priority = G_NET_MAXPRIORITY; priority >= 1 && !stopped; priority--) {
        for (i = 0; i < bucketcount[priority]; i++) {
            uint32_t number = buckets[priority][i];
            G_Entity *e = &G_World.entities[number];
            uint32_t before = p->length;
            int removal;

            if (record->numentities >= G_NET_MAXENTITIESPERPACKET) {
                stopped = "PACKET ENTITY LIMIT";
                break;
            }
            removal = !(seen[number] && e->eclass && e->eclass->codeclass && e->eclass->codeclass->writePacket);
            if (removal) {
                G_PacketBuffer_WriteByte(p, G_NETPROC_ENTITYREMOVE);
                G_PacketBuffer_WriteShort(p, (int)number);
            } else {
                uint32_t classIndex = G_EntityClass_GetIndex(e->eclass);
                G_PacketBuffer_WriteByte(p, (int)(((classIndex >> 8) + 0x80) & 0xFF));
                G_PacketBuffer_WriteByte(p, (int)(classIndex & 0xFF));
                G_PacketBuffer_WriteShort(p, (int)number);
                e->eclass->codeclass->writePacket(e, p);
            }
            if (p->overflow || p->length > limit) {
                p->cursor = p->length = before;
                p->overflow = 0;
                stopped = "FILLED PACKET";
                break;
            }
            if (debug >= 10) {
                if (removal)
                    Con_Printf(" %i:remove", (int)number);
                else
                    Con_Printf(" %i:%s", (int)number, e->eclass->codename ? e->eclass->codename : "");
            }
            if (removal)
                c->known[number] = 0;
            c->priority[number] = 0;
            record->entities[record->numentities].entity = (uint16_t)number;
            record->entities[record->numentities].priority = (uint8_t)priority;
            record->numentities++;
            written++;
        }
    }
    if (debug >= 10) {
        if (stopped)
            Con_Printf(" (%i entities, %s)\n", written, stopped);
        else
            Con_Printf(" (%i entities)\n", written);
    }
    return stopped != NULL;
}

int G_NetConnection_SendPackets(G_NetConnection *c, int withEntities, double seconds, double rate, int maxPackets,
                                int debug)
{
    unsigned char data[G_NET_MAXPACKET];
    G_PacketBuffer p;
    int32_t allowance = G_NetConnection_Allowance(seconds, rate);
    uint32_t budget = (uint32_t)c->budget + (uint32_t)allowance;
    int count = 0;
    uint32_t i;

    /* Left-over budget never exceeds one allowance; a small debt carries over, a large one is dropped. */
    c->budget = (int32_t)(budget < (uint32_t)allowance ? budget : (uint32_t)allowance);
    c->lastsent = System_GetTime();

    while (count < maxPackets) {
        G_NetSentPacket *record;
        uint32_t number;
        int more = 0;

        c->budget -= G_NET_PACKETCOST;
        number = G_NetConnection_NextPacketNumber(c);
        G_PacketBuffer_Init(&p, 0, sizeof(data), data);
        G_PacketBuffer_WriteLong(&p, number);
        G_PacketBuffer_WriteByte(&p, (int)(c->numechoes & 0xFF));
        if (debug >= 5)
            Con_Printf("Packet #%i: %i echoes:", (int)number, (int)c->numechoes);
        for (i = 0; i < c->numechoes; i++) {
            G_PacketBuffer_WriteLong(&p, c->echoes[i]);
            if (debug >= 5)
                Con_Printf(" #%i", (int)c->echoes[i]);
        }
        if (debug >= 5)
            Con_Printf("\n");
        /* The newest echo is repeated until newer numbers arrive, in case this packet is lost. */
        if (c->numechoes > 1) {
            c->echoes[0] = c->echoes[c->numechoes - 1];
            c->numechoes = 1;
        }

        record = G_NetConnection_FreeRecord(c);
        if (!record) {
            /*
             * All 64 in flight: nothing more goes out until the peer
             * echoes, but the header still does, so that the peer's
             * packets are acknowledged and two stalled sides release
             * each other.
             */
            G_Net_Write(c->socket, p.data, (int)p.length, &c->address);
            c->budget -= (int32_t)p.length;
            count++;
            break;
        }
        record->inuse = 1;
        record->number = number;
        record->numreliable = 0;
        record->numentities = 0;

        if (c->unreliable.length) {
            if (p.length + c->unreliable.length <= p.capacity) {
                G_PacketBuffer_WriteBytes(&p, c->unreliable.data, c->unreliable.length);
                if (debug)
                    Con_Printf("Unreliable %i bytes\n", (int)c->unreliable.length);
                G_PacketBuffer_Clear(&c->unreliable);
            } else {
                more = 1;
            }
        }
        more |= G_NetConnection_WriteReliable(c, &p, record, debug);
        /*
         * Entities only from a budget that is there: compared as unsigned, a
         * debt would read as a huge allowance and fill the packet at any rate.
         */
        if (withEntities && c->budget > (int32_t)(p.length + G_NET_ENTITYSLACK))
            more |= G_NetConnection_WriteEntities(c, &p, record, (uint32_t)c->budget, debug);

        G_Net_Write(c->socket, p.data, (int)p.length, &c->address);
        c->budget -= (int32_t)p.length;
        count++;
        if (!more || c->budget < 0)
            break;
    }
    return count;
}

/* ---------------------------------------------------------------------- */
/* receiving */

/*
 * Lost packet: its reliable frames wait to be sent again, with their own
 * sequence numbers, and its entities get back the priority they were sent
 * with, unless a newer packet (in flight, or arriving with this echo) has
 * sent them again. newest holds, per entity, the newest packet that carried
 * it, built once per received packet.
 */
static void G_NetConnection_Requeue(G_NetConnection *c, G_NetSentPacket *record, const uint32_t *newest)
{
    uint32_t i;

    for (i = 0; i < record->numentities; i++) {
        const G_NetSentEntity *sent = &record->entities[i];
        if (newest[sent->entity] > record->number)
            continue;
        c->priority[sent->entity] = sent->priority;
        c->known[sent->entity] = 1;
    }
    record->numentities = 0;

    for (i = 0; i < record->numreliable; i++) {
        const G_NetReliableSlot *copy = &record->reliable[i];
        /* Lost messages always find room: the cap on waiting messages is for new ones. */
        G_NetReliableSlot *slot = G_NetConnection_FreePendingSlot(c, c->pendinglast);
        G_NetConnection_Queue(c, slot, copy->sequence, copy->data, copy->length);
    }
    record->numreliable = 0;
}

static int G_NetConnection_Drop(G_NetConnection *c, int player, const char *reason)
{
    const G_NetHandlers *h = player >= 0 ? &g_net.server : &g_net.client;

    if (h->endOfConnection)
        h->endOfConnection(c, player, reason);
    return 1;
}

static void G_NetConnection_NewestSent(const G_NetConnection *c, uint32_t *newest)
{
    int i;
    uint32_t k;

    memset(newest, 0, sizeof(uint32_t) * G_MAX_ENTITIES);
    for (i = 0; i < G_NET_MAXSENTPACKETS; i++) {
        const G_NetSentPacket *r = &c->sentpackets[i];
        if (!r->inuse)
            continue;
        for (k = 0; k < r->numentities; k++)
            if (newest[r->entities[k].entity] < r->number)
                newest[r->entities[k].entity] = r->number;
    }
}

/* The stored frame of a sequence within the window, or null. */
static G_NetReliableSlot *G_NetConnection_StoredFrame(G_NetConnection *c, uint32_t sequence)
{
    uint32_t at = c->receivedslot[sequence % G_NET_RECEIVEWINDOW];
    G_NetReliableSlot *slot = at ? &c->received[at - 1] : NULL;

    return slot && slot->length && slot->sequence == sequence ? slot : NULL;
}

static void G_NetConnection_FreeFrame(G_NetConnection *c, G_NetReliableSlot *slot)
{
    slot->length = 0;
    c->receivedslot[slot->sequence % G_NET_RECEIVEWINDOW] = 0;
    c->receivedfree[c->numreceivedfree++] = (uint16_t)(slot - c->received);
}

/* A slot for a new frame of sequence; the window bounds them, so there always is one. */
static G_NetReliableSlot *G_NetConnection_NewFrame(G_NetConnection *c, uint32_t sequence)
{
    G_NetReliableSlot *slot;
    uint32_t i;

    if (!c->numreceivedfree) {
        if (c->numreceived + G_NET_SLOTGROWTH > G_NET_RECEIVEWINDOW)
            return NULL;
        Mem_Realloc(c->zone, (void **)&c->received, sizeof(G_NetReliableSlot) * (c->numreceived + G_NET_SLOTGROWTH),
                    __FILE__, __LINE__);
        for (i = G_NET_SLOTGROWTH; i > 0; i--)
            c->receivedfree[c->numreceivedfree++] = (uint16_t)(c->numreceived + i - 1);
        c->numreceived += G_NET_SLOTGROWTH;
    }
    slot = &c->received[c->receivedfree[--c->numreceivedfree]];
    slot->sequence = sequence;
    c->receivedslot[sequence % G_NET_RECEIVEWINDOW] = (uint16_t)(slot - c->received + 1);
    return slot;
}

int G_NetConnection_TimedOut(const G_NetConnection *c, double now)
{
    return c && now - c->lastreceived >= G_NET_TIMEOUT;
}

int G_NetConnection_ProcessPacket(G_NetConnection *c, G_PacketBuffer *packet, int player, int debug)
{
    int haveNewest = 0;
    unsigned char data[G_NET_MAXRELIABLE];
    G_PacketBuffer message;
    uint32_t number;
    uint32_t numechoes;
    uint32_t e;
    int i;

    number = G_PacketBuffer_ReadLong(packet);
    numechoes = (uint32_t)G_PacketBuffer_ReadByte(packet);
    if (packet->overflow)
        return 0;
    if (c->expectedpacketnumber) {
        int32_t ahead = (int32_t)(number - c->expectedpacketnumber);
        /*
         * Repeats and late packets are dropped; gaps are accepted. A number
         * far ahead reads as damaged: one spoofed packet must not move the
         * window past the real peer's. Dropped packets keep the peer silent.
         */
        if (ahead < 0 || ahead > 65535)
            return 0;
    }
    c->expectedpacketnumber = number + 1;
    c->lastreceived = System_GetTime();
    if (debug >= 5)
        Con_Printf("Packet #%i: %i echoes:", (int)number, (int)numechoes);

    for (e = 0; e < numechoes; e++) {
        uint32_t echo = G_PacketBuffer_ReadLong(packet);
        if (packet->overflow) {
            if (debug >= 5)
                Con_Printf("\n");
            return 0;
        }
        if (debug >= 5)
            Con_Printf(" #%i", (int)echo);
        /* Who carried an entity last is read before this echo takes records out of use. */
        for (i = 0; i < G_NET_MAXSENTPACKETS && !haveNewest; i++) {
            if (c->sentpackets[i].inuse && c->sentpackets[i].number < echo) {
                G_NetConnection_NewestSent(c, g_net.newest);
                haveNewest = 1;
            }
        }
        for (i = 0; i < G_NET_MAXSENTPACKETS; i++) {
            G_NetSentPacket *record = &c->sentpackets[i];
            if (!record->inuse || record->number > echo)
                continue;
            record->inuse = 0;
            if (record->number < echo) {
                if (debug >= 5)
                    Con_Printf(" (lost %i)\n", (int)record->number);
                G_NetConnection_Requeue(c, record, g_net.newest);
            }
        }
    }
    if (debug >= 5)
        Con_Printf("\n");
    if (c->numechoes < G_NET_MAXECHOES)
        c->echoes[c->numechoes++] = number;

    if (G_NetConnection_ReceivedPacket(c, packet, player, debug))
        return 1;

    /* Reliable messages in sequence order, however they arrived. */
    for (;;) {
        G_NetReliableSlot *slot = G_NetConnection_StoredFrame(c, c->expectedreliablesequence);
        uint32_t length;

        if (!slot)
            break;
        length = slot->length;
        memcpy(data, slot->data, length);
        G_NetConnection_FreeFrame(c, slot);
        c->expectedreliablesequence++;
        G_PacketBuffer_Init(&message, length, sizeof(data), data);
        if (G_NetConnection_ReceivedPacket(c, &message, player, debug))
            return 1;
    }
    return 0;
}

/* A reliable frame: stored for in-order delivery unless it is old, repeated or malformed. 1 = dropped. */
static int G_NetConnection_ReceiveReliableMessage(G_NetConnection *c, G_PacketBuffer *packet, int player)
{
    G_NetReliableSlot *slot;
    uint32_t sequence = G_PacketBuffer_ReadLong(packet);
    uint32_t length = (uint32_t)G_PacketBuffer_ReadShort(packet);
    int32_t ahead = (int32_t)(sequence - c->expectedreliablesequence);

    if (packet->overflow) {
        VXNET_PeerPrintf("G_NetConnection_ReceiveReliableMessage: input underrun\n");
        return 0;
    }
    if (ahead >= G_NET_RECEIVEWINDOW) {
        VXNET_PeerPrintf("G_NetConnection_ReceiveReliableMessage: sequence %u is beyond the receive window\n",
                         (unsigned int)sequence);
        return G_NetConnection_Drop(c, player, "reliable message beyond the receive window");
    }
    if (!length || length > G_NET_MAXRELIABLE) {
        VXNET_PeerPrintf("G_NetConnection_ReceiveReliableMessage: frame of %i bytes dropped (max is %i bytes)\n",
                         (int)length, G_NET_MAXRELIABLE);
        G_PacketBuffer_ReadBytes(packet, NULL, length);
        return 0;
    }
    /* Delivered already or stored already: a resend whose acknowledgement was lost. */
    slot = ahead >= 0 && !G_NetConnection_StoredFrame(c, sequence) ? G_NetConnection_NewFrame(c, sequence) : NULL;
    if (!slot) {
        G_PacketBuffer_ReadBytes(packet, NULL, length);
        return 0;
    }
    G_PacketBuffer_ReadBytes(packet, slot->data, length);
    slot->length = length;
    if (packet->overflow) {
        VXNET_PeerPrintf("G_NetConnection_ReceiveReliableMessage: input underrun\n");
        G_NetConnection_FreeFrame(c, slot);
    }
    return 0;
}

static int G_NetConnection_ReceiveCommand(G_NetConnection *c, G_PacketBuffer *packet, int player)
{
    char text[G_NET_MAXSTRING];

    G_PacketBuffer_ReadString(packet, text, sizeof(text));
    if (packet->overflow)
        return 0;
    if (player >= 0)
        return g_net.server.command ? g_net.server.command(c, player, text) : 0;
    /* A server's text reaches the console only as printed text. */
    if (!strncmp(text, "print ", 6))
        Con_Printf("%s\n", text + 6);
    return 0;
}

static int G_NetConnection_ReceiveInput(G_NetConnection *c, G_PacketBuffer *packet, int player)
{
    int milliseconds = G_PacketBuffer_ReadByte(packet);
    uint32_t buttons = G_PacketBuffer_ReadLong(packet);
    double angles[3];

    G_PacketBuffer_ReadAngles(packet, angles);
    if (packet->overflow || !g_net.server.input)
        return 0;
    return g_net.server.input(c, player, milliseconds, buttons, angles);
}

static int G_NetConnection_ReceiveResourceIndex(G_NetConnection *c, G_PacketBuffer *packet)
{
    char name[G_NET_MAXSTRING];
    int type = G_PacketBuffer_ReadByte(packet);
    uint32_t index = G_PacketBuffer_ReadLong(packet);
    uint32_t size = G_PacketBuffer_ReadLong(packet);
    uint32_t crc32 = G_PacketBuffer_ReadLong(packet);

    G_PacketBuffer_ReadString(packet, name, sizeof(name));
    if (packet->overflow)
        return 0;
    if (!G_Net_ResourceNameIsSafe(name)) {
        VXNET_PeerPrintf("G_NetConnection_ClientReceivedPacket: refused resource name \"%s\"\n", name);
        return 0;
    }
    return g_net.client.resourceIndex ? g_net.client.resourceIndex(c, type, index, size, crc32, name) : 0;
}

int G_NetConnection_ReceivedPacket(G_NetConnection *c, G_PacketBuffer *packet, int player, int debug)
{
    const int server = player >= 0;
    char text[G_NET_MAXSTRING];

    if (debug >= 10) {
        if (server)
            Con_Printf("Parsing %i byte network message from player #%i\n", (int)packet->length, player);
        else
            Con_Printf("Parsing %i byte network message from server\n", (int)packet->length);
    }
    while (!packet->overflow) {
        uint32_t offset = packet->cursor;
        int kind = G_PacketBuffer_ReadByte(packet);
        int stop = 0;

        if (packet->overflow)
            return 0;
        if (debug >= 10 && (server || kind < G_NETPROC_ENTITYREMOVE))
            Con_Printf("%i:%i (%s)\n", (int)offset, kind, G_NetProc_Name(kind));
        switch (kind) {
        case G_NETPROC_ENDOFCONNECTION:
            G_PacketBuffer_ReadString(packet, text, sizeof(text));
            return G_NetConnection_Drop(c, player, text);
        case G_NETPROC_RELIABLEMESSAGE:
            stop = G_NetConnection_ReceiveReliableMessage(c, packet, player);
            break;
        case G_NETPROC_COMMAND:
            stop = G_NetConnection_ReceiveCommand(c, packet, player);
            break;
        case G_NETPROC_PLAYERCOMMAND:
            G_PacketBuffer_ReadShort(packet);
            G_PacketBuffer_ReadString(packet, text, sizeof(text));
            break;
        case G_NETPROC_INPUT:
            if (!server)
                goto unknown;
            stop = G_NetConnection_ReceiveInput(c, packet, player);
            break;
        case G_NETPROC_RESOURCEINDEX:
            if (server)
                goto unknown;
            stop = G_NetConnection_ReceiveResourceIndex(c, packet);
            break;
        default:
            if (kind < G_NETPROC_ENTITYREMOVE || server)
                goto unknown;
            /* A local server shares its world with this client: the updates are not needed. */
            if (g_net.client.localServerActive && g_net.client.localServerActive())
                return 0;
            {
                uint32_t classIndex = 0;
                if (kind >= G_NETPROC_ENTITYUPDATE)
                    classIndex = (uint32_t)(kind - G_NETPROC_ENTITYUPDATE) << 8 |
                                 (uint32_t)G_PacketBuffer_ReadByte(packet);
                if (packet->overflow)
                    break;
                if (!g_net.client.readEntity)
                    return 0;
                stop = g_net.client.readEntity(packet, classIndex, debug);
            }
            break;
        unknown:
            if (server)
                VXNET_PeerPrintf("G_NetConnection_ServerReceivedPacket: unknown G_NETPROC_ value %i\n", kind);
            else
                VXNET_PeerPrintf("G_NetConnection_ClientReceivedPacket: unknown G_NETPROC_ value %i\n", kind);
            return G_NetConnection_Drop(c, player, "unknown G_NETPROC_ value");
        }
        if (stop)
            return 1;
    }
    VXNET_PeerPrintf("G_NetConnection_ReceivedPacket: buffer read overrun\n");
    return 0;
}
