/*
 * vxnet.h -- datagrams: network addresses ("local", IPv4, IPv6) with their
 * text forms and a host-name cache, non-blocking UDP sockets, the
 * in-process loopback, and the main loop's wait for incoming datagrams.
 * Depends on: nmemory (global zone), console, system (clock); the socket
 * calls themselves live in vxnet_posix.
 */
#ifndef VXNET_H
#define VXNET_H

#include <stdint.h>

#define VXNET_ADDRESSTYPE_NONE 0
#define VXNET_ADDRESSTYPE_LOOPBACK 1
#define VXNET_ADDRESSTYPE_IPV4 2
#define VXNET_ADDRESSTYPE_IPV6 3

#define VXNET_MAXPORT 65535
#define VXNET_MAXHOSTNAME 127     /* longest host text a parse accepts */
#define VXNET_CACHE_SIZE 64
#define VXNET_CACHE_NAMELENGTH 63 /* longer names are resolved every time */
#define VXNET_CACHE_SECONDS 43200.0
#define VXNET_LOOP_LIFETIME 10    /* wall-clock seconds a loopback datagram waits */
#define VXNET_LOOP_FIRSTPORT 1024 /* first port a loopback socket opened at 0 takes */
#define VXNET_SLEEP_MAXSOCKETS 64

typedef struct VXNET_Address {
    int32_t type;
    int32_t port; /* host order */
    /* The system's socket address (family, network-order port, address
     * bytes) for IPv4 and IPv6; unused for loopback. */
    alignas(8) unsigned char socketaddress[256];
} VXNET_Address;

/* Its address comes first, so a socket handle can be read as its address. */
typedef struct VXNET_Socket {
    VXNET_Address address;
    int handle; /* system socket, UDP only; -1 otherwise */
    struct VXNET_Socket *prev;
    struct VXNET_Socket *next;
} VXNET_Socket;

void VXNET_Init(void);
void VXNET_Shutdown(void);

/*
 * Text forms: "local[:port]", "a.b.c.d[:port]" (four decimal parts, each
 * 0..255), "[ipv6 or host][:port]", "hostname[:port]". An absent or zero
 * port takes defaultPort. Ports above 65535 or with other than digits fail.
 */
int VXNET_ParseAddress(VXNET_Address *address, const char *text, int defaultPort);
int VXNET_FormatAddress(const VXNET_Address *address, char *buffer, int size, int withPort);
int VXNET_MakeAnyAddress(VXNET_Address *address, int type, int port);
int VXNET_GetAddressType(const VXNET_Address *address);
int VXNET_GetAddressPort(const VXNET_Address *address);
int VXNET_SetAddressPort(VXNET_Address *address, int port);
/* 0 same host and port, -1 same host and another port, 1 otherwise. */
int VXNET_CompareAddresses(const VXNET_Address *a, const VXNET_Address *b);
void VXNET_ClearAddress(VXNET_Address *address);
/* A hash of type, host and port: addresses that compare equal hash alike. */
uint32_t VXNET_HashAddress(const VXNET_Address *address);

VXNET_Socket *VXNET_OpenSocket_Connectionless(const VXNET_Address *address);
void VXNET_CloseSocket(VXNET_Socket *socket);
const VXNET_Address *VXNET_GetSocketAddress(const VXNET_Socket *socket);

/*
 * One datagram: its length, 0 when none is waiting, -1 on error. A UDP
 * datagram that does not fit the buffer is dropped whole, as is an empty
 * one, and reading goes on with the next.
 */
int VXNET_Read(VXNET_Socket *socket, void *buffer, int size, VXNET_Address *from);
/* Bytes sent, 0 when the socket would block, -1 on error. */
int VXNET_Write(VXNET_Socket *socket, const void *data, int length, const VXNET_Address *to);

/* Waits until a UDP socket is readable or the time passes; the wait's result. */
int VXNET_Sleep(int microseconds);

/*
 * Bytes a peer can not predict (handshake challenges): 1, or 0 when the
 * system's source failed and buffer is untouched.
 */
int VXNET_RandomBytes(void *buffer, int size);

const char *VXNET_ErrorName(void);
int64_t VXNET_WallClock(void);

/*
 * Prints of faults that a peer can cause go through this: at most a few
 * lines a second, then a count of what was held back.
 */
void VXNET_PeerPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
