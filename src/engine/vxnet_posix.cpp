/*
 * vxnet_posix.cpp -- the socket layer under vxnet on BSD sockets: socket
 * addresses, UDP socket calls, name lookup, poll, and the names by which
 * system errors are reported (the protocol's traditional socket-error
 * names, so messages read the same on every platform).
 * Depends on: the C library's socket interface.
 */
#include "vxnet_local.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Translates between VXNET_Address and the kernel's sockaddr forms and makes the UDP calls on
// them. Outgoing addresses pass through VXNET_Sys_Load just before a system call, and received or
// bound ones come back through VXNET_Sys_FromSystem. The socket calls that report a failure copy
// errno into this one shared struct, where it stays until the next such failure overwrites it.
// Successful calls do not clear it, so it has meaning only after a call has reported failure.
static struct {
    int lastError;
} vxnet_sys;

// Must run straight after the failing call, because any later library call may change errno.
static void VXNET_Sys_Fail(void)
{
    vxnet_sys.lastError = errno;
}

int VXNET_Sys_Startup(void)
{
    memset(&vxnet_sys, 0, sizeof(vxnet_sys));
    return 1;
}

void VXNET_Sys_Cleanup(void)
{
    memset(&vxnet_sys, 0, sizeof(vxnet_sys));
}

/* ---------------------------------------------------------------------- */
/* socket addresses */

static socklen_t VXNET_Sys_Load(const VXNET_Address *address, struct sockaddr_storage *storage)
{
    memset(storage, 0, sizeof(*storage));
    // Copying through a local sockaddr_storage avoids reading the byte array through a sockaddr
    // pointer. The copy happens for every type; the returned length is what tells a usable socket
    // address from one without a system form, such as loopback, which gives 0.
    memcpy(storage, address->socketaddress, sizeof(*storage));
    if (address->type == VXNET_ADDRESSTYPE_IPV4)
        return sizeof(struct sockaddr_in);
    if (address->type == VXNET_ADDRESSTYPE_IPV6)
        return sizeof(struct sockaddr_in6);
    return 0;
}

static void VXNET_Sys_Store(VXNET_Address *address, const struct sockaddr_storage *storage)
{
    memcpy(address->socketaddress, storage, sizeof(*storage));
}

// Rebuilds the socket address from zero, so the port inside it becomes 0 while address->port keeps
// its old value. VXNET_Sys_SetPort has to follow for the two to agree again.
void VXNET_Sys_SetHost(VXNET_Address *address, int type, const unsigned char *bytes)
{
    struct sockaddr_storage storage;

    memset(&storage, 0, sizeof(storage));
    if (type == VXNET_ADDRESSTYPE_IPV4) {
        struct sockaddr_in *in = (struct sockaddr_in *)&storage;
        in->sin_family = AF_INET;
        memcpy(&in->sin_addr, bytes, 4);
    } else if (type == VXNET_ADDRESSTYPE_IPV6) {
        struct sockaddr_in6 *in6 = (struct sockaddr_in6 *)&storage;
        in6->sin6_family = AF_INET6;
        memcpy(&in6->sin6_addr, bytes, 16);
    }
    VXNET_Sys_Store(address, &storage);
    address->type = type;
}

// Keeps the port in two places: network order inside the socket address and host order in
// address->port. Port 1024 (0x0400) is stored as bytes 04 00. The type must be set first, since it
// selects the field to write; for loopback only address->port changes.
void VXNET_Sys_SetPort(VXNET_Address *address, int port)
{
    struct sockaddr_storage storage;

    VXNET_Sys_Load(address, &storage);
    if (address->type == VXNET_ADDRESSTYPE_IPV4)
        ((struct sockaddr_in *)&storage)->sin_port = htons((uint16_t)port);
    else if (address->type == VXNET_ADDRESSTYPE_IPV6)
        ((struct sockaddr_in6 *)&storage)->sin6_port = htons((uint16_t)port);
    VXNET_Sys_Store(address, &storage);
    address->port = port;
}

// Type and stored family must agree before any bytes are copied, so a loopback or cleared address
// yields 0 and leaves bytes unwritten.
int VXNET_Sys_GetHost(const VXNET_Address *address, unsigned char *bytes)
{
    struct sockaddr_storage storage;

    VXNET_Sys_Load(address, &storage);
    if (address->type == VXNET_ADDRESSTYPE_IPV4 && storage.ss_family == AF_INET) {
        memcpy(bytes, &((struct sockaddr_in *)&storage)->sin_addr, 4);
        return 4;
    }
    if (address->type == VXNET_ADDRESSTYPE_IPV6 && storage.ss_family == AF_INET6) {
        memcpy(bytes, &((struct sockaddr_in6 *)&storage)->sin6_addr, 16);
        return 16;
    }
    return 0;
}

int VXNET_Sys_SameHost(const VXNET_Address *a, const VXNET_Address *b)
{
    unsigned char ba[16];
    unsigned char bb[16];
    int na = VXNET_Sys_GetHost(a, ba);
    int nb = VXNET_Sys_GetHost(b, bb);

    // The test of na makes two addresses without host bytes compare as different rather than
    // equal. An IPv4 host never matches an IPv6 one, as 4 and 16 differ.
    return na && na == nb && !memcmp(ba, bb, (size_t)na);
}

/* The system's form of a received sender, into our address. */
static void VXNET_Sys_FromSystem(VXNET_Address *address, const struct sockaddr_storage *storage)
{
    // Clearing first means an unknown family leaves type 0, VXNET_ADDRESSTYPE_NONE, with no stale
    // host or port.
    memset(address, 0, sizeof(*address));
    if (storage->ss_family == AF_INET) {
        address->type = VXNET_ADDRESSTYPE_IPV4;
        address->port = ntohs(((const struct sockaddr_in *)storage)->sin_port);
    } else if (storage->ss_family == AF_INET6) {
        address->type = VXNET_ADDRESSTYPE_IPV6;
        address->port = ntohs(((const struct sockaddr_in6 *)storage)->sin6_port);
    } else {
        return;
    }
    VXNET_Sys_Store(address, storage);
}

int VXNET_Sys_Resolve(const char *host, VXNET_Address *address)
{
    struct addrinfo hints;
    struct addrinfo *list = NULL;
    const struct addrinfo *chosen = NULL;
    const struct addrinfo *info;

    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    // A failed lookup leaves address as it was and records no last error, since getaddrinfo
    // reports through its own codes.
    if (getaddrinfo(host, NULL, &hints, &list) || !list)
        return 0;
    /* Names resolve to IPv4 where they have it, as the sockets bind IPv4. */
    for (info = list; info && !chosen; info = info->ai_next)
        if (info->ai_family == AF_INET)
            chosen = info;
    // Runs only when the first pass found no IPv4 entry, as chosen stops the loop at once.
    for (info = list; info && !chosen; info = info->ai_next)
        if (info->ai_family == AF_INET6)
            chosen = info;
    if (chosen && chosen->ai_family == AF_INET)
        VXNET_Sys_SetHost(address, VXNET_ADDRESSTYPE_IPV4,
                          (const unsigned char *)&((const struct sockaddr_in *)chosen->ai_addr)->sin_addr);
    else if (chosen)
        VXNET_Sys_SetHost(address, VXNET_ADDRESSTYPE_IPV6,
                          (const unsigned char *)&((const struct sockaddr_in6 *)chosen->ai_addr)->sin6_addr);
    // The address bytes were copied by VXNET_Sys_SetHost, so nothing in address points into the
    // list.
    freeaddrinfo(list);
    return chosen != NULL;
}

/* ---------------------------------------------------------------------- */
/* sockets */

int VXNET_Sys_Open(VXNET_Address *address, int *handle)
{
    struct sockaddr_storage storage;
    socklen_t length = VXNET_Sys_Load(address, &storage);
    int family = address->type == VXNET_ADDRESSTYPE_IPV6 ? AF_INET6 : AF_INET;
    int fd;
    int flags;

    *handle = -1;
    /* Close-on-exec: programs this process starts get no copy of the port. */
    fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        // Saved before close, here and below, because close can overwrite errno.
        VXNET_Sys_Fail();
        return VXNET_SYS_OPEN_SOCKET;
    }
    flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        VXNET_Sys_Fail();
        close(fd);
        return VXNET_SYS_OPEN_NONBLOCK;
    }
    if (bind(fd, (struct sockaddr *)&storage, length) < 0) {
        VXNET_Sys_Fail();
        close(fd);
        return VXNET_SYS_OPEN_BIND;
    }
    // getsockname reads this as the buffer's capacity, so the shorter length used for bind must be
    // replaced. A bind to port 0 lets the system choose, and this call is how the caller learns
    // the chosen port.
    length = sizeof(storage);
    if (getsockname(fd, (struct sockaddr *)&storage, &length) == 0)
        VXNET_Sys_FromSystem(address, &storage);
    *handle = fd;
    return VXNET_SYS_OPEN_OK;
}

void VXNET_Sys_AllowBroadcast(int handle)
{
    int on = 1;

    // Without this option the system refuses sends to a broadcast address with EACCES.
    setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
}

void VXNET_Sys_Close(int handle)
{
    if (handle >= 0)
        close(handle);
}

int VXNET_Sys_Recv(int handle, void *buffer, int size, VXNET_Address *from)
{
    struct sockaddr_storage storage;
    socklen_t length = sizeof(storage);
    ssize_t count;

    memset(&storage, 0, sizeof(storage));
    /* MSG_TRUNC makes the result the datagram's full length, so a cut one shows. */
    count = recvfrom(handle, buffer, (size_t)size, MSG_TRUNC, (struct sockaddr *)&storage, &length);
    if (count < 0) {
        // An interrupted call counts as nothing waiting, so no error is recorded and a later read
        // can pick the datagram up.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return VXNET_SYS_RECV_NONE;
        VXNET_Sys_Fail();
        // A refusal stems from an earlier send that found no listener, so it is kept apart from
        // other receive errors.
        return errno == ECONNREFUSED ? VXNET_SYS_RECV_REFUSED : VXNET_SYS_RECV_ERROR;
    }
    VXNET_Sys_FromSystem(from, &storage);
    // The cap keeps the cast from turning negative, where it could be taken for a VXNET_SYS_RECV_
    // value.
    return count > 0x7fffffff ? 0x7fffffff : (int)count;
}

int VXNET_Sys_Send(int handle, const void *data, int length, const VXNET_Address *to)
{
    struct sockaddr_storage storage;
    socklen_t size = VXNET_Sys_Load(to, &storage);
    ssize_t count = sendto(handle, data, (size_t)length, 0, (struct sockaddr *)&storage, size);

    if (count < 0) {
        // A full send buffer is not recorded as an error; the datagram is simply not sent.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        VXNET_Sys_Fail();
        return -1;
    }
    return (int)count;
}

int VXNET_Sys_Poll(const int *handles, int count, int microseconds)
{
    struct pollfd fds[VXNET_SLEEP_MAXSOCKETS];
    struct timespec timeout;
    int i;
    int result;

    // Handles past the array's 64 entries are not watched.
    if (count > VXNET_SLEEP_MAXSOCKETS)
        count = VXNET_SLEEP_MAXSOCKETS;
    for (i = 0; i < count; i++) {
        fds[i].fd = handles[i];
        fds[i].events = POLLIN;
        fds[i].revents = 0;
    }
    // ppoll rejects a negative timeout, so one becomes an immediate check.
    if (microseconds < 0)
        microseconds = 0;
    // For example, 1500000 microseconds become 1 second and 500000 * 1000 = 500000000 nanoseconds,
    // keeping tv_nsec below one billion.
    timeout.tv_sec = microseconds / 1000000;
    timeout.tv_nsec = (long)(microseconds % 1000000) * 1000;
    /* ppoll keeps the microsecond resolution that the loop's pacing asks for. */
    result = ppoll(fds, (nfds_t)count, &timeout, NULL);
    if (result < 0)
        VXNET_Sys_Fail();
    // Number of handles with something to report, 0 when the time ran out, or -1 on failure, which
    // includes a wait cut short by a signal.
    return result;
}

/* ---------------------------------------------------------------------- */
/* errors and the clock */

int VXNET_Sys_LastError(void)
{
    return vxnet_sys.lastError;
}

const char *VXNET_Sys_ErrorName(int error)
{
    // Searched from the top, so where EWOULDBLOCK and EAGAIN share a value the first row answers;
    // both carry the same name, so the result is equal on systems where they differ.
    static const struct {
        int code;
        const char *name;
    } names[] = {
        {EINTR, "WSAEINTR"},
        {EBADF, "WSAEBADF"},
        {EACCES, "WSAEACCES"},
        {EFAULT, "WSAEFAULT"},
        {EINVAL, "WSAEINVAL"},
        {EMFILE, "WSAEMFILE"},
        {EWOULDBLOCK, "WSAEWOULDBLOCK"},
        {EAGAIN, "WSAEWOULDBLOCK"},
        {EINPROGRESS, "WSAEINPROGRESS"},
        {EALREADY, "WSAEALREADY"},
        {ENOTSOCK, "WSAENOTSOCK"},
        {EDESTADDRREQ, "WSAEDESTADDRREQ"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {EPROTOTYPE, "WSAEPROTOTYPE"},
        {ENOPROTOOPT, "WSAENOPROTOOPT"},
        {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
        {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
        {EOPNOTSUPP, "WSAEOPNOTSUPP"},
        {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
        {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
        {EADDRINUSE, "WSAEADDRINUSE"},
        {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
        {ENETDOWN, "WSAENETDOWN"},
        {ENETUNREACH, "WSAENETUNREACH"},
        {ENETRESET, "WSAENETRESET"},
        {ECONNABORTED, "WSAECONNABORTED"},
        {ECONNRESET, "WSAECONNRESET"},
        {ENOBUFS, "WSAENOBUFS"},
        {EISCONN, "WSAEISCONN"},
        {ENOTCONN, "WSAENOTCONN"},
        {ESHUTDOWN, "WSAESHUTDOWN"},
        {ETOOMANYREFS, "WSAETOOMANYREFS"},
        {ETIMEDOUT, "WSAETIMEDOUT"},
        {ECONNREFUSED, "WSAECONNREFUSED"},
        {ELOOP, "WSAELOOP"},
        {ENAMETOOLONG, "WSAENAMETOOLONG"},
        {EHOSTDOWN, "WSAEHOSTDOWN"},
        {EHOSTUNREACH, "WSAEHOSTUNREACH"},
        {ENOTEMPTY, "WSAENOTEMPTY"},
        {EUSERS, "WSAEUSERS"},
        {EDQUOT, "WSAEDQUOT"},
        {ESTALE, "WSAESTALE"},
        {EREMOTE, "WSAEREMOTE"},
    };
    size_t i;

    // Zero is the state after startup, before any call has failed.
    if (error == 0)
        return "no error";
    for (i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        if (names[i].code == error)
            return names[i].name;
    return "unknown WSAE error";
}

int64_t VXNET_Sys_WallClock(void)
{
    // Whole seconds that can jump when the system clock is set, so differences may be negative.
    return (int64_t)time(NULL);
}

int VXNET_Sys_Random(void *buffer, int size)
{
    unsigned char *out = (unsigned char *)buffer;

    /* getentropy gives at most 256 bytes a call. */
    while (size > 0) {
        // A request for 600 bytes is filled as 256, 256 and 88.
        int part = size < 256 ? size : 256;
        if (getentropy(out, (size_t)part))
            return 0;
        out += part;
        size -= part;
    }
    return 1;
}
