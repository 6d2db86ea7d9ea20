/*
 * vxnet.cpp -- network addresses, UDP sockets and the in-process loopback.
 *
 * Addresses are "local" (the loopback: ports are plain numbers, datagrams
 * never leave the process), IPv4 or IPv6. Host names resolve through a
 * cache of 64 entries that remembers answers and failures for 12 hours.
 * Loopback datagrams wait in one queue in sending order, each a single
 * allocation of record and data, until their socket reads them or their 10
 * wall-clock seconds pass. Every socket, UDP or loopback, is on one list.
 * Depends on: vxnet_posix (system calls), nmemory, console, system.
 */
#include "vxnet.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "console.h"
#include "nmemory.h"
#include "system.h"
#include "vxnet_local.h"

// Peer messages let through per window; further ones are counted in heldback instead of printed.
#define VXNET_PEERPRINT_PERSECOND 8
#define VXNET_READ_MAXSKIPPED 256 /* dropped datagrams one read passes over */

// A node of a circular list whose head is vxnet_state.loop. Because data points into the same
// block, freeing the record frees the datagram with it, and data must not be freed by itself.
typedef struct VXNET_LoopPacket {
    unsigned char *data; /* follows the record in the same block */
    int length;
    int sourceport;
    int destinationport;
    int64_t expiry;  /* wall-clock seconds */
    double sendtime; /* program seconds */
    struct VXNET_LoopPacket *prev;
    struct VXNET_LoopPacket *next;
} VXNET_LoopPacket;

// One remembered lookup. The address is stored without the caller's port, so one entry serves
// every port on that host. A slot not yet used has an empty name and expiry 0.
typedef struct VXNET_CacheEntry {
    VXNET_Address address; /* type 0: a remembered failure */
    double expiry;         /* program seconds */
    char name[VXNET_CACHE_NAMELENGTH + 1];
} VXNET_CacheEntry;

// All module state. The two list heads are sentinels and carry no payload: an empty list is a head
// linked to itself, so linking and unlinking need no end cases. Before VXNET_Init and after
// VXNET_Shutdown everything is zero, the head links included.
static struct {
    int initialised;
    int started;
    VXNET_Socket sockets; /* list head */
    VXNET_LoopPacket loop; /* queue head */
    VXNET_CacheEntry cache[VXNET_CACHE_SIZE];
    // The slot the next new name overwrites. It goes round the table, so the entry written longest
    // ago gives way first, whether or not it has expired.
    int cachenext;
    double printwindow; /* start of the second the peer prints count in */
    int printed;
    int heldback;
} vxnet_state;

/* ---------------------------------------------------------------------- */
/* lists */

static void VXNET_ResetState(void)
{
    memset(&vxnet_state, 0, sizeof(vxnet_state));
    // Clearing leaves null links, so both heads must be joined to themselves before anything walks
    // or extends the lists.
    vxnet_state.sockets.prev = vxnet_state.sockets.next = &vxnet_state.sockets;
    vxnet_state.loop.prev = vxnet_state.loop.next = &vxnet_state.loop;
}

// Takes the datagram out of the queue and frees it. A caller walking the queue must fetch
// packet->next beforehand.
static void VXNET_UnlinkLoopPacket(VXNET_LoopPacket *packet)
{
    packet->prev->next = packet->next;
    packet->next->prev = packet->prev;
    Mem_Free(packet, __FILE__, __LINE__);
}

// Finds the open loopback socket on a port, or null. UDP sockets share the list but are passed
// over, so a loopback port and a UDP port with the same number do not collide.
static VXNET_Socket *VXNET_FindLoopbackSocket(int port)
{
    VXNET_Socket *s;

    for (s = vxnet_state.sockets.next; s != &vxnet_state.sockets; s = s->next)
        if (s->address.type == VXNET_ADDRESSTYPE_LOOPBACK && s->address.port == port)
            return s;
    return NULL;
}

/* ---------------------------------------------------------------------- */
/* start and stop */

void VXNET_Init(void)
{
    // A repeated call must not reset the state, as that would lose the sockets and datagrams on
    // the lists.
    if (vxnet_state.initialised)
        return;
    VXNET_ResetState();
    vxnet_state.initialised = 1;
    // A failed start still leaves the module initialised: loopback sockets work, and
    // VXNET_OpenSocket_Connectionless turns down just the IP types.
    vxnet_state.started = VXNET_Sys_Startup();
    if (!vxnet_state.started)
        Con_Printf("VXNET_Init: WSAStartup failed, networking disabled\n");
}

void VXNET_Shutdown(void)
{
    if (!vxnet_state.initialised)
        return;
    // VXNET_CloseSocket unlinks what it closes, so the first entry is a new one each time round.
    // The sockets go before VXNET_Sys_Cleanup, while the system layer is still up.
    while (vxnet_state.sockets.next != &vxnet_state.sockets)
        VXNET_CloseSocket(vxnet_state.sockets.next);
    while (vxnet_state.loop.next != &vxnet_state.loop)
        VXNET_UnlinkLoopPacket(vxnet_state.loop.next);
    if (vxnet_state.started)
        VXNET_Sys_Cleanup();
    // Clears initialised as well, so no socket can be opened until VXNET_Init runs again.
    // Remembered host names are lost here.
    memset(&vxnet_state, 0, sizeof(vxnet_state));
}

/* ---------------------------------------------------------------------- */
/* peer-caused prints */

void VXNET_PeerPrintf(const char *format, ...)
{
    char text[1024];
    va_list args;
    double now = System_GetTime();

    // A window starts with a message, not on a fixed beat: after 8 prints from 5.0 on, a ninth at
    // 5.9 is held back, and one at 6.0 opens a new window and first reports the 1 held back. The
    // second test covers a clock that has gone back; without it messages would be held until the
    // clock caught up.
    if (now >= vxnet_state.printwindow + 1.0 || now < vxnet_state.printwindow) {
        if (vxnet_state.heldback)
            Con_Printf("VXNET_PeerPrintf: %i more network messages held back\n", vxnet_state.heldback);
        vxnet_state.printwindow = now;
        vxnet_state.printed = 0;
        vxnet_state.heldback = 0;
    }
    if (vxnet_state.printed >= VXNET_PEERPRINT_PERSECOND) {
        vxnet_state.heldback++;
        return;
    }
    vxnet_state.printed++;
    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" because it may hold percent signs, which must not be
    // read as a format a second time.
    Con_Printf("%s", text);
}

/* ---------------------------------------------------------------------- */
/* addresses */

void VXNET_ClearAddress(VXNET_Address *address)
{
    address->type = VXNET_ADDRESSTYPE_NONE;
    address->port = 0;
    memset(address->socketaddress, 0, 28);
}

static int VXNET_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Digits only, at most 65535; empty text reads as 0. */
static int VXNET_ParsePort(const char *text, size_t length, int *port)
{
    size_t i;
    int value = 0;

    for (i = 0; i < length; i++) {
        if (!VXNET_IsDigit(text[i]))
            return 0;
        value = value * 10 + (text[i] - '0');
        // Testing after each digit keeps value from overflowing however long the text is: it is at
        // most 65535 before a step, so at most 655359 after it. Leading zeros are accepted, so
        // "00080" is 80.
        if (value > VXNET_MAXPORT)
            return 0;
    }
    *port = value;
    return 1;
}

/* Exactly four decimal parts of 1 to 3 digits, each 0..255. */
static int VXNET_ParseIPv4(const char *host, unsigned char *bytes)
{
    int part;

    for (part = 0; part < 4; part++) {
        int value = 0;
        int digits = 0;
        // Up to four digits are taken so that a part such as "1234" is seen to be too long and
        // refused below. Parts are decimal even with leading zeros: "010" is 10.
        while (VXNET_IsDigit(*host) && digits < 4) {
            value = value * 10 + (*host++ - '0');
            digits++;
        }
        if (digits < 1 || digits > 3 || value > 255)
            return 0;
        bytes[part] = (unsigned char)value;
        // Three dots are required between the parts. At the end of the text this reads the
        // terminator, which is no dot, and returns before anything beyond it is read.
        if (part < 3 && *host++ != '.')
            return 0;
    }
    return *host == 0;
}

/* Host names have a letter somewhere; digits and dots alone are a bad address. */
static int VXNET_IsNumericText(const char *host)
{
    for (; *host; host++)
        if (!VXNET_IsDigit(*host) && *host != '.')
            return 0;
    return 1;
}

// Fills in the address from the cache or a fresh lookup and sets the port afterwards. Returns 0
// for a failure, new or remembered, and the address then has type VXNET_ADDRESSTYPE_NONE.
static int VXNET_ResolveCached(VXNET_Address *address, const char *host, int port)
{
    double now = System_GetTime();
    VXNET_CacheEntry *entry = NULL;
    VXNET_Address found;
    int i;
    int ok;

    // Names too long for an entry skip the cache both here and below, and are looked up on each
    // call. The comparison is exact, so two spellings that differ in case take two entries.
    if (strlen(host) <= VXNET_CACHE_NAMELENGTH) {
        for (i = 0; i < VXNET_CACHE_SIZE; i++) {
            if (!strcmp(vxnet_state.cache[i].name, host)) {
                entry = &vxnet_state.cache[i];
                break;
            }
        }
    }
    // An expired match falls through with entry still set, which is how the code below knows to
    // renew it rather than take another slot.
    if (entry && now < entry->expiry) {
        *address = entry->address;
        if (address->type == VXNET_ADDRESSTYPE_NONE)
            return 0;
        VXNET_Sys_SetPort(address, port);
        return 1;
    }

    memset(&found, 0, sizeof(found));
    ok = !VXNET_IsNumericText(host) && VXNET_Sys_Resolve(host, &found);
    if (!ok)
        VXNET_ClearAddress(&found);
    if (strlen(host) <= VXNET_CACHE_NAMELENGTH) {
        /* An expired entry is renewed where it stands, so it is not found again first. */
        if (!entry) {
            entry = &vxnet_state.cache[vxnet_state.cachenext];
            vxnet_state.cachenext = (vxnet_state.cachenext + 1) % VXNET_CACHE_SIZE;
        }
        // Stored before VXNET_Sys_SetPort runs on the caller's copy, so this caller's port does
        // not get into the cache.
        entry->address = found;
        // The time was read before the lookup, so the time the lookup took counts toward the
        // entry's life.
        entry->expiry = now + VXNET_CACHE_SECONDS;
        System_snprintf(entry->name, sizeof(entry->name), "%s", host);
    }
    if (!ok)
        return 0;
    *address = found;
    VXNET_Sys_SetPort(address, port);
    return 1;
}

// Parses "host", "host:port" or "[host]:port" into an address and returns 1. On failure it returns
// 0, and a non-null address is left with type VXNET_ADDRESSTYPE_NONE.
int VXNET_ParseAddress(VXNET_Address *address, const char *text, int defaultPort)
{
    char host[VXNET_MAXHOSTNAME + 1];
    const char *hostStart;
    const char *hostEnd;
    const char *portText = NULL;
    const char *colon;
    unsigned char bytes[4];
    int port = 0;

    if (!address)
        return 0;
    VXNET_ClearAddress(address);
    if (!text || !*text || defaultPort < 0 || defaultPort > VXNET_MAXPORT)
        return 0;

    if (text[0] == '[') {
        /* A bracketed host may hold colons of its own (IPv6). */
        hostStart = text + 1;
        // For "[::1]:26000" the host is "::1" and the port text "26000". After the bracket there
        // may be a colon or the end of the text, nothing else.
        hostEnd = strchr(hostStart, ']');
        if (!hostEnd)
            return 0;
        if (hostEnd[1] == ':')
            portText = hostEnd + 2;
        else if (hostEnd[1])
            return 0;
    } else {
        hostStart = text;
        // Without brackets the last colon splits off the port, so an IPv6 host has to be
        // bracketed.
        colon = strrchr(text, ':');
        hostEnd = colon ? colon : text + strlen(text);
        if (colon)
            portText = colon + 1;
    }
    if (portText && !VXNET_ParsePort(portText, strlen(portText), &port))
        return 0;
    // Port 0 stands for no port given: "host", "host:" and "host:0" all take defaultPort.
    if (!port)
        port = defaultPort;
    // Refuses an empty host, as in ":80", and one that would not fit the buffer with its
    // terminator.
    if (hostEnd <= hostStart || hostEnd - hostStart > VXNET_MAXHOSTNAME)
        return 0;
    memcpy(host, hostStart, (size_t)(hostEnd - hostStart));
    host[hostEnd - hostStart] = 0;

    // Tested before any lookup, so "local" cannot name a network host. The match is
    // case-sensitive.
    if (!strcmp(host, "local")) {
        address->type = VXNET_ADDRESSTYPE_LOOPBACK;
        address->port = port;
        return 1;
    }
    // Dotted addresses need neither resolver nor cache; everything else, bracketed IPv6 included,
    // goes on to VXNET_ResolveCached.
    if (VXNET_ParseIPv4(host, bytes)) {
        VXNET_Sys_SetHost(address, VXNET_ADDRESSTYPE_IPV4, bytes);
        VXNET_Sys_SetPort(address, port);
        return 1;
    }
    return VXNET_ResolveCached(address, host, port);
}

// Writes the address as text, giving 1, or 0 with an empty string. The room demanded depends on
// the type and withPort, not on the address at hand, so a buffer that suits one address suits all
// of its type.
int VXNET_FormatAddress(const VXNET_Address *address, char *buffer, int size, int withPort)
{
    unsigned char b[16];

    if (!buffer || size < 1)
        return 0;
    buffer[0] = 0;
    if (!address)
        return 0;
    switch (address->type) {
    case VXNET_ADDRESSTYPE_LOOPBACK:
        // The longest text, "local:65535", has 11 characters and needs a twelfth byte for the
        // terminator.
        if (withPort && size > 11)
            System_snprintf(buffer, (size_t)size, "local:%d", address->port);
        else if (!withPort && size > 5)
            System_snprintf(buffer, (size_t)size, "local");
        else
            return 0;
        return 1;
    case VXNET_ADDRESSTYPE_IPV4:
        if (VXNET_Sys_GetHost(address, b) != 4)
            return 0;
        if (withPort && size > 21)
            System_snprintf(buffer, (size_t)size, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], address->port);
        else if (!withPort && size > 15)
            System_snprintf(buffer, (size_t)size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        else
            return 0;
        return 1;
    case VXNET_ADDRESSTYPE_IPV6: {
        unsigned int g[8];
        int i;
        if (VXNET_Sys_GetHost(address, b) != 16)
            return 0;
        // Joins byte pairs, high byte first: 0x20 and 0x01 give 0x2001. Groups are printed without
        // leading zeros and runs of zero groups are not shortened, so loopback reads
        // 0:0:0:0:0:0:0:1.
        for (i = 0; i < 8; i++)
            g[i] = (unsigned int)(b[i * 2] << 8 | b[i * 2 + 1]);
        // The longest text is 47 characters, but 88 bytes are demanded here, and 80 without the
        // port. Callers must provide that much even for short addresses.
        if (withPort && size > 87)
            System_snprintf(buffer, (size_t)size, "[%x:%x:%x:%x:%x:%x:%x:%x]:%d", g[0], g[1], g[2], g[3], g[4],
                            g[5], g[6], g[7], address->port);
        else if (!withPort && size >= 80)
            System_snprintf(buffer, (size_t)size, "%x:%x:%x:%x:%x:%x:%x:%x", g[0], g[1], g[2], g[3], g[4], g[5],
                            g[6], g[7]);
        else
            return 0;
        return 1;
    }
    default:
        return 0;
    }
}

int VXNET_MakeAnyAddress(VXNET_Address *address, int type, int port)
{
    // The all-zero host is the wildcard in IPv4 and IPv6 alike; 16 bytes are enough for either.
    static const unsigned char any[16] = {0};

    if (!address || port < 0 || port > VXNET_MAXPORT)
        return 0;
    VXNET_ClearAddress(address);
    switch (type) {
    case VXNET_ADDRESSTYPE_LOOPBACK:
        address->type = type;
        address->port = port;
        return 1;
    case VXNET_ADDRESSTYPE_IPV4:
    case VXNET_ADDRESSTYPE_IPV6:
        VXNET_Sys_SetHost(address, type, any);
        VXNET_Sys_SetPort(address, port);
        return 1;
    default:
        return 0;
    }
}

int VXNET_GetAddressType(const VXNET_Address *address)
{
    return address ? address->type : VXNET_ADDRESSTYPE_NONE;
}

int VXNET_GetAddressPort(const VXNET_Address *address)
{
    // -1 cannot be mistaken for a port, whereas 0 is a possible value.
    return address ? address->port : -1;
}

int VXNET_SetAddressPort(VXNET_Address *address, int port)
{
    if (!address || address->type == VXNET_ADDRESSTYPE_NONE || port < 0 || port > VXNET_MAXPORT)
        return 0;
    // A loopback address is just its type and port field; the IP types also carry a system socket
    // address, so their port is set through the system layer.
    if (address->type == VXNET_ADDRESSTYPE_LOOPBACK)
        address->port = port;
    else
        VXNET_Sys_SetPort(address, port);
    return 1;
}

// Gives 0 for the same host and port, -1 for the same host on another port, and 1 for anything
// else, including null or two addresses of type none. This is not an ordering and cannot be used
// to sort.
int VXNET_CompareAddresses(const VXNET_Address *a, const VXNET_Address *b)
{
    if (!a || !b || a->type != b->type)
        return 1;
    switch (a->type) {
    case VXNET_ADDRESSTYPE_LOOPBACK:
        break;
    case VXNET_ADDRESSTYPE_IPV4:
    case VXNET_ADDRESSTYPE_IPV6:
        if (!VXNET_Sys_SameHost(a, b))
            return 1;
        break;
    default:
        return 1;
    }
    return a->port == b->port ? 0 : -1;
}

// Hashes what VXNET_CompareAddresses looks at, namely host, type and port, so addresses that
// compare equal hash equal. A change to one must be matched in the other.
uint32_t VXNET_HashAddress(const VXNET_Address *address)
{
    unsigned char host[16];
    uint32_t hash = 2166136261u; /* FNV-1a */
    int length = 0;
    int i;

    if (!address)
        return 0;
    if (address->type == VXNET_ADDRESSTYPE_IPV4 || address->type == VXNET_ADDRESSTYPE_IPV6)
        length = VXNET_Sys_GetHost(address, host);
    for (i = 0; i < length; i++)
        hash = (hash ^ host[i]) * 16777619u;
    hash = (hash ^ (uint32_t)address->type) * 16777619u;
    // The port goes in as two bytes, low then high, the same on any machine: 26000 is 0x6590, so
    // 0x90 and then 0x65.
    hash = (hash ^ ((uint32_t)address->port & 0xFF)) * 16777619u;
    return (hash ^ ((uint32_t)address->port >> 8)) * 16777619u;
}

/* ---------------------------------------------------------------------- */
/* sockets */

static VXNET_Socket *VXNET_NewSocket(const VXNET_Address *address, int handle)
{
    VXNET_Socket *s = (VXNET_Socket *)Mem_Alloc(Mem_GlobalZone, sizeof(VXNET_Socket), __FILE__, __LINE__);

    // The address is copied, so the caller's may go away after opening.
    s->address = *address;
    s->handle = handle;
    s->next = &vxnet_state.sockets;
    s->prev = vxnet_state.sockets.prev;
    // The socket's own links must be set by now, since the neighbours are reached through them. It
    // joins at the tail, just before the head.
    s->prev->next = s;
    s->next->prev = s;
    return s;
}

VXNET_Socket *VXNET_OpenSocket_Connectionless(const VXNET_Address *address)
{
    VXNET_Address bound;
    int handle = -1;
    int stage;

    if (!address || !vxnet_state.initialised)
        return NULL;
    switch (address->type) {
    case VXNET_ADDRESSTYPE_LOOPBACK:
        // Work goes on in a copy, so the caller's address keeps its port 0 when one is chosen
        // here. VXNET_GetSocketAddress tells the port actually used.
        bound = *address;
        if (bound.port < 0 || bound.port > VXNET_MAXPORT)
            return NULL;
        if (bound.port == 0) {
            // Takes the lowest free port from VXNET_LOOP_FIRSTPORT up. The loop ends past
            // VXNET_MAXPORT when all are in use.
            for (bound.port = VXNET_LOOP_FIRSTPORT; bound.port <= VXNET_MAXPORT; bound.port++)
                if (!VXNET_FindLoopbackSocket(bound.port))
                    break;
            if (bound.port > VXNET_MAXPORT)
                return NULL;
        } else if (VXNET_FindLoopbackSocket(bound.port)) {
            return NULL;
        }
        // A loopback socket has no system handle; the -1 is what makes VXNET_Sleep pass over it.
        return VXNET_NewSocket(&bound, -1);
    case VXNET_ADDRESSTYPE_IPV4:
    case VXNET_ADDRESSTYPE_IPV6:
        if (!vxnet_state.started) {
            Con_Printf("VXNET_OpenSocket_Connectionless: can't open a socket (WSAStartup failed during VXNET_Init)\n");
            return NULL;
        }
        bound = *address;
        stage = VXNET_Sys_Open(&bound, &handle);
        if (stage == VXNET_SYS_OPEN_SOCKET)
            Con_Printf("VXNET_OpenSocket_Connectionless: socket returned error: %s\n", VXNET_ErrorName());
        else if (stage == VXNET_SYS_OPEN_NONBLOCK)
            Con_Printf("VXNET_OpenSocket_Connectionless: ioctlsocket returned error: %s\n", VXNET_ErrorName());
        else if (stage == VXNET_SYS_OPEN_BIND)
            Con_Printf("VXNET_OpenSocket_Connectionless: bind returned error: %s\n", VXNET_ErrorName());
        // Nothing has been put on the list yet, so a failed stage leaves no socket record behind.
        if (stage != VXNET_SYS_OPEN_OK)
            return NULL;
        VXNET_Sys_AllowBroadcast(handle);
        /* Unconnected UDP sockets here get no reports of unreachable ports to switch off. */
        return VXNET_NewSocket(&bound, handle);
    default:
        return NULL;
    }
}

// Unlinks, closes and frees the socket; null is ignored. Datagrams already queued for a loopback
// port stay in the queue, and a socket opened on that port before they expire will read them.
void VXNET_CloseSocket(VXNET_Socket *socket)
{
    if (!socket)
        return;
    socket->prev->next = socket->next;
    socket->next->prev = socket->prev;
    VXNET_Sys_Close(socket->handle);
    Mem_Free(socket, __FILE__, __LINE__);
}

// The result points into the socket, so it is valid until VXNET_CloseSocket.
const VXNET_Address *VXNET_GetSocketAddress(const VXNET_Socket *socket)
{
    return socket ? &socket->address : NULL;
}

// Hands over the oldest live datagram for this port: its length, 0 when there is none, or -1 when
// it does not fit the buffer.
static int VXNET_ReadLoopback(VXNET_Socket *socket, void *buffer, int size, VXNET_Address *from)
{
    int64_t now = VXNET_WallClock();
    VXNET_LoopPacket *p;
    VXNET_LoopPacket *next;
    int result;

    for (p = vxnet_state.loop.next; p != &vxnet_state.loop; p = next) {
        next = p->next;
        // Expired datagrams for any port are dropped on the way to the match. With a lifetime of
        // 10, one sent at second 100 is still delivered at 110 and dropped at 111.
        if (p->expiry < now) {
            VXNET_UnlinkLoopPacket(p);
            continue;
        }
        if (p->destinationport != socket->address.port)
            continue;
        if (p->length <= size) {
            memcpy(buffer, p->data, (size_t)p->length);
            *from = socket->address;
            // Both ends of the loopback have the same kind of address, so the sender's is the
            // reader's own with the port exchanged.
            from->port = p->sourceport;
            result = p->length;
        } else {
            result = -1;
        }
        // A datagram that was too large is removed as well; left in place, it would be met first
        // by every later read on this port.
        VXNET_UnlinkLoopPacket(p);
        return result;
    }
    return 0;
}

static int VXNET_ReadUDP(VXNET_Socket *socket, void *buffer, int size, VXNET_Address *from)
{
    char text[96];
    int skipped;
    int count;

    // The bound keeps a stream of unusable datagrams from holding the caller here. When it is
    // reached the result is 0 even if more are waiting, and the next read goes on from there.
    for (skipped = 0; skipped < VXNET_READ_MAXSKIPPED; skipped++) {
        count = VXNET_Sys_Recv(socket->handle, buffer, size, from);
        // The two named results are sorted out first, so a negative count further down is a real
        // error. A refused connection counts as nothing to read, not as a failure of the socket.
        if (count == VXNET_SYS_RECV_NONE)
            return 0;
        if (count == VXNET_SYS_RECV_REFUSED) {
            VXNET_PeerPrintf("Connection refused\n");
            return 0;
        }
        if (count < 0) {
            VXNET_PeerPrintf("VXNET_Read: recvfrom returned error: %s\n", VXNET_ErrorName());
            return -1;
        }
        if (count > size) {
            VXNET_FormatAddress(from, text, sizeof(text), 1);
            VXNET_PeerPrintf("VXNET_Read: dropped a datagram of %i bytes from %s (room for %i)\n", count, text, size);
            continue;
        }
        // An empty datagram is passed over, because a result of 0 tells the caller that nothing is
        // waiting.
        if (count > 0)
            return count;
    }
    return 0;
}

int VXNET_Read(VXNET_Socket *socket, void *buffer, int size, VXNET_Address *from)
{
    if (!socket || !buffer || !from || size < 1)
        return -1;
    if (socket->address.type == VXNET_ADDRESSTYPE_LOOPBACK)
        return VXNET_ReadLoopback(socket, buffer, size, from);
    if (socket->address.type == VXNET_ADDRESSTYPE_IPV4 || socket->address.type == VXNET_ADDRESSTYPE_IPV6)
        return VXNET_ReadUDP(socket, buffer, size, from);
    return 0;
}

int VXNET_Write(VXNET_Socket *socket, const void *data, int length, const VXNET_Address *to)
{
    VXNET_LoopPacket *p;
    int result;

    // Empty datagrams are refused, as a reader could not tell one from no data. Both addresses
    // must be of one type: an IPv4 socket cannot send to "local" or to IPv6.
    if (!socket || !data || !to || length < 1 || to->type != socket->address.type)
        return -1;
    switch (socket->address.type) {
    case VXNET_ADDRESSTYPE_LOOPBACK:
        p = (VXNET_LoopPacket *)Mem_Alloc(Mem_GlobalZone, sizeof(VXNET_LoopPacket) + (size_t)length, __FILE__,
                                          __LINE__);
        // The bytes start right behind the record, in the extra length allocated above.
        p->data = (unsigned char *)(p + 1);
        memcpy(p->data, data, (size_t)length);
        p->length = length;
        p->sourceport = socket->address.port;
        // Nobody need be listening: the write succeeds all the same, and the datagram waits for a
        // socket on that port until it expires.
        p->destinationport = to->port;
        p->expiry = VXNET_WallClock() + VXNET_LOOP_LIFETIME;
        p->sendtime = System_GetTime();
        // Joining at the tail keeps sending order, which VXNET_ReadLoopback relies on by searching
        // from the front.
        p->next = &vxnet_state.loop;
        p->prev = vxnet_state.loop.prev;
        p->prev->next = p;
        p->next->prev = p;
        return length;
    case VXNET_ADDRESSTYPE_IPV4:
    case VXNET_ADDRESSTYPE_IPV6:
        result = VXNET_Sys_Send(socket->handle, data, length, to);
        if (result < 0)
            VXNET_PeerPrintf("VXNET_Write: sendto returned error: %s\n", VXNET_ErrorName());
        return result;
    default:
        return -1;
    }
}

int VXNET_Sleep(int microseconds)
{
    int handles[VXNET_SLEEP_MAXSOCKETS];
    int count = 0;
    int i;
    VXNET_Socket *s;

    // The test for null covers a call before VXNET_Init, when the head's links are still zero.
    // Sockets beyond VXNET_SLEEP_MAXSOCKETS handles are not waited on.
    for (s = vxnet_state.sockets.next; s && s != &vxnet_state.sockets && count < VXNET_SLEEP_MAXSOCKETS;
         s = s->next) {
        if (s->handle < 0)
            continue;
        // Looks for the handle among those collected; i reaches count when it is new, so each
        // handle is listed once.
        for (i = 0; i < count && handles[i] != s->handle; i++)
            ;
        if (i == count)
            handles[count++] = s->handle;
    }
    return VXNET_Sys_Poll(handles, count, microseconds);
}

int VXNET_RandomBytes(void *buffer, int size)
{
    if (!buffer || size < 0)
        return 0;
    return VXNET_Sys_Random(buffer, size);
}

// Reads the last system error at the time of the call, so it must be used right after the failing
// operation, before another system call can replace the error.
const char *VXNET_ErrorName(void)
{
    return VXNET_Sys_ErrorName(VXNET_Sys_LastError());
}

// Whole seconds for the expiry of loopback datagrams. They must not be mixed with the program
// seconds of System_GetTime, which time the name cache and the peer prints.
int64_t VXNET_WallClock(void)
{
    return VXNET_Sys_WallClock();
}
