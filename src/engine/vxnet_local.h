/*
 * vxnet_local.h -- what vxnet needs from the platform's socket layer
 * (vxnet_posix): socket addresses, UDP calls, name lookup, the wait and
 * the names of the system's error codes.
 */
#ifndef VXNET_LOCAL_H
#define VXNET_LOCAL_H

#include "vxnet.h"

/* Stages at which opening a system socket can fail. */
#define VXNET_SYS_OPEN_OK 0
#define VXNET_SYS_OPEN_SOCKET 1
#define VXNET_SYS_OPEN_NONBLOCK 2
#define VXNET_SYS_OPEN_BIND 3

/* Results of a receive besides a length (0 is an empty datagram). */
#define VXNET_SYS_RECV_NONE -1
#define VXNET_SYS_RECV_ERROR -2
#define VXNET_SYS_RECV_REFUSED -3

int VXNET_Sys_Startup(void);
void VXNET_Sys_Cleanup(void);

/* Socket addresses: 4 bytes for IPv4, 16 for IPv6. */
void VXNET_Sys_SetHost(VXNET_Address *address, int type, const unsigned char *bytes);
void VXNET_Sys_SetPort(VXNET_Address *address, int port);
/* Copies the address bytes out; the number copied (4, 16) or 0. */
int VXNET_Sys_GetHost(const VXNET_Address *address, unsigned char *bytes);
/* 1 when both socket addresses have the same family and address bytes. */
int VXNET_Sys_SameHost(const VXNET_Address *a, const VXNET_Address *b);
/* Looks a host name up: sets type and address bytes, 1 / 0. Blocks. */
int VXNET_Sys_Resolve(const char *host, VXNET_Address *address);

/* Opens, makes non-blocking and binds; on success fills the bound address. */
int VXNET_Sys_Open(VXNET_Address *address, int *handle);
void VXNET_Sys_AllowBroadcast(int handle);
void VXNET_Sys_Close(int handle);
/*
 * One datagram into buffer: its full length (which may exceed size: the
 * datagram was cut and must be dropped), or a VXNET_SYS_RECV_ value.
 */
int VXNET_Sys_Recv(int handle, void *buffer, int size, VXNET_Address *from);
/* Bytes sent, 0 would block, -1 error. */
int VXNET_Sys_Send(int handle, const void *data, int length, const VXNET_Address *to);
int VXNET_Sys_Poll(const int *handles, int count, int microseconds);

/* The error of the last failed call, kept until the next failure. */
int VXNET_Sys_LastError(void);
const char *VXNET_Sys_ErrorName(int error);
int64_t VXNET_Sys_WallClock(void);
/* Fills buffer from the system's unpredictable source: 1, or 0 when it failed. */
int VXNET_Sys_Random(void *buffer, int size);

#endif
