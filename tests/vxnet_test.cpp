/* Addresses, loopback and UDP sockets on 127.0.0.1 (ports chosen by the system). */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "test_support.h"
#include "vxnet.h"

namespace {

std::string Format(const VXNET_Address &a, int withPort, int size = 128)
{
    char buffer[128];
    // Callers pass a smaller size to probe the limits; a larger one would let the formatter write
    // past the array.
    EXPECT_LE(size, (int)sizeof(buffer));
    int ok = VXNET_FormatAddress(&a, buffer, size, withPort);
    // The buffer is read on failure too, so the formatter must leave it terminated. Expecting
    // exactly "FAIL:" therefore also checks that a failed call leaves an empty string.
    return ok ? std::string(buffer) : std::string("FAIL:") + buffer;
}

VXNET_Socket *OpenUDP(void)
{
    VXNET_Address any;
    // Port 0 asks the system for a free port. The caller learns which one from
    // VXNET_GetSocketAddress.
    VXNET_ParseAddress(&any, "127.0.0.1:0", 0);
    return VXNET_OpenSocket_Connectionless(&any);
}

/* Where to send to reach s: 127.0.0.1 and its bound port. */
VXNET_Address Target(VXNET_Socket *s)
{
    VXNET_Address a;
    // The text names no port, so the default port argument supplies the bound one.
    VXNET_ParseAddress(&a, "127.0.0.1", VXNET_GetSocketAddress(s)->port);
    return a;
}

/* Sends with the system's calls, which, unlike VXNET_Write, can send an empty datagram. */
void RawSend(int port, const void *data, size_t length)
{
    // This socket is never bound, so the system gives it a source port of its own when it sends.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sendto(fd, data, length, 0, (struct sockaddr *)&to, sizeof(to)), (ssize_t)length);
    close(fd);
}

/* Reads until a datagram arrives or about a second passes. */
int ReadWait(VXNET_Socket *s, void *buffer, int size, VXNET_Address *from)
{
    // 100 rounds of 10000 microseconds make up the second.
    for (int i = 0; i < 100; i++) {
        int n = VXNET_Read(s, buffer, size, from);
        // An error (-1) also ends the wait at once, so 0 is returned only when nothing came.
        if (n != 0)
            return n;
        VXNET_Sleep(10000);
    }
    return 0;
}

} // namespace

class VXNETTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Test_EngineUp();
        VXNET_Init();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. Several tests end with sockets still open, so the
        // shutdown has to cope with them.
        VXNET_Shutdown();
        Test_EngineDown();
    }
};

TEST_F(VXNETTest, ParseAndFormat)
{
    struct Case {
        // Parsed with 27300 as the default port. A missing, empty or zero port takes the default,
        // so "local:0" prints as local:27300; a real port 0 needs a default of 0, as in OpenUDP.
        const char *text;
        int ok;
        // IPv6 is printed as eight groups without "::", in brackets when a port follows: "[::1]:5"
        // becomes [0:0:0:0:0:0:0:1]:5.
        const char *printed; /* with port */
    } cases[] = {
        {"local", 1, "local:27300"},
        {"local:7", 1, "local:7"},
        {"local:", 1, "local:27300"},
        {"local:0", 1, "local:27300"},
        {"local:65535", 1, "local:65535"},
        {"local:65536", 0, ""},
        {"local:99999999999", 0, ""},
        {"local:7x", 0, ""},
        {"local:-1", 0, ""},
        {"127.0.0.1", 1, "127.0.0.1:27300"},
        {"10.1.2.3:5", 1, "10.1.2.3:5"},
        {"255.255.255.255:1", 1, "255.255.255.255:1"},
        {"0.0.0.0", 1, "0.0.0.0:27300"},
        {"[127.0.0.1]:9", 1, "127.0.0.1:9"},
        {"[local]", 1, "local:27300"},
        {"[::1]", 1, "[0:0:0:0:0:0:0:1]:27300"},
        {"[::1]:5", 1, "[0:0:0:0:0:0:0:1]:5"},
        {"[fe80::1:2]:65535", 1, "[fe80:0:0:0:0:0:1:2]:65535"},
        {"localhost:99", 1, "127.0.0.1:99"},
        /* Numbers that are not four parts of 0..255 are not addresses, nor host names. */
        {"10", 0, ""},
        {"10:5", 0, ""},
        {"1.2.3", 0, ""},
        {"1.2.3.4.5", 0, ""},
        {"256.1.1.1", 0, ""},
        {"1.2.3.0400", 0, ""},
        {"1..2.3", 0, ""},
        {"[::1", 0, ""},
        {"[::1]x", 0, ""},
        {"[]:5", 0, ""},
        {":5", 0, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        VXNET_Address a;
        // Filled with junk so that a failed parse must itself set the type to NONE; a parse that
        // left the address untouched would be noticed.
        memset(&a, 0x55, sizeof(a));
        EXPECT_EQ(VXNET_ParseAddress(&a, c.text, 27300), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(Format(a, 1), c.printed) << c.text;
        else
            EXPECT_EQ(VXNET_GetAddressType(&a), VXNET_ADDRESSTYPE_NONE) << c.text;
    }
    VXNET_Address a;
    EXPECT_EQ(VXNET_ParseAddress(&a, NULL, 1), 0);
    EXPECT_EQ(VXNET_ParseAddress(NULL, "local", 1), 0);
    // The default port is range-checked as well, even where the address text is valid.
    EXPECT_EQ(VXNET_ParseAddress(&a, "local", 65536), 0);
    std::string longHost(VXNET_MAXHOSTNAME + 1, 'a');
    EXPECT_EQ(VXNET_ParseAddress(&a, longHost.c_str(), 1), 0);

    /* Buffer sizes: each form needs room for its longest text. */
    VXNET_ParseAddress(&a, "local:7", 0);
    // 12 is "local:65535" (11 characters) plus the terminator. The limit goes by the longest port,
    // so 11 bytes are refused although "local:7" would fit in 8.
    EXPECT_EQ(Format(a, 1, 12), "local:7");
    EXPECT_EQ(Format(a, 1, 11), "FAIL:");
    EXPECT_EQ(Format(a, 0, 6), "local");
    EXPECT_EQ(Format(a, 0, 5), "FAIL:");
    VXNET_ParseAddress(&a, "1.2.3.4:5", 0);
    EXPECT_EQ(Format(a, 1, 22), "1.2.3.4:5");
    EXPECT_EQ(Format(a, 1, 21), "FAIL:");
    EXPECT_EQ(Format(a, 0, 16), "1.2.3.4");
    EXPECT_EQ(Format(a, 0, 15), "FAIL:");
    VXNET_ParseAddress(&a, "[::1]:5", 0);
    // The port form needs 8 bytes more than the 80 of the plain one: two brackets, a colon and
    // five digits.
    EXPECT_EQ(Format(a, 1, 88), "[0:0:0:0:0:0:0:1]:5");
    EXPECT_EQ(Format(a, 1, 87), "FAIL:");
    EXPECT_EQ(Format(a, 0, 80), "0:0:0:0:0:0:0:1");
    EXPECT_EQ(Format(a, 0, 79), "FAIL:");
    VXNET_ClearAddress(&a);
    EXPECT_EQ(Format(a, 1), "FAIL:");
    EXPECT_EQ(VXNET_FormatAddress(NULL, NULL, 0, 1), 0);
}

TEST_F(VXNETTest, PortsTypesAndComparison)
{
    VXNET_Address a, b, c, d;
    EXPECT_EQ(VXNET_GetAddressType(NULL), 0);
    // The failure value is -1 because 0 is a valid port.
    EXPECT_EQ(VXNET_GetAddressPort(NULL), -1);
    EXPECT_EQ(VXNET_SetAddressPort(NULL, 1), 0);
    VXNET_ClearAddress(&a);
    // A cleared address has no type, and a port cannot be set on it.
    EXPECT_EQ(VXNET_SetAddressPort(&a, 1), 0);

    ASSERT_EQ(VXNET_MakeAnyAddress(&a, VXNET_ADDRESSTYPE_IPV4, 0), 1);
    // Port 0 is kept as given here; no default replaces it as in parsing.
    EXPECT_EQ(Format(a, 1), "0.0.0.0:0");
    ASSERT_EQ(VXNET_MakeAnyAddress(&a, VXNET_ADDRESSTYPE_IPV6, 65535), 1);
    EXPECT_EQ(Format(a, 1), "[0:0:0:0:0:0:0:0]:65535");
    EXPECT_EQ(VXNET_MakeAnyAddress(&a, VXNET_ADDRESSTYPE_IPV4, 65536), 0);
    EXPECT_EQ(VXNET_MakeAnyAddress(&a, VXNET_ADDRESSTYPE_IPV4, -1), 0);
    EXPECT_EQ(VXNET_MakeAnyAddress(&a, 9, 1), 0);
    ASSERT_EQ(VXNET_MakeAnyAddress(&a, VXNET_ADDRESSTYPE_LOOPBACK, 3), 1);
    EXPECT_EQ(VXNET_GetAddressPort(&a), 3);

    VXNET_ParseAddress(&a, "1.2.3.4:5", 0);
    EXPECT_EQ(VXNET_SetAddressPort(&a, 65536), 0);
    EXPECT_EQ(VXNET_SetAddressPort(&a, 65535), 1);
    EXPECT_EQ(Format(a, 1), "1.2.3.4:65535");

    VXNET_ParseAddress(&a, "local:1", 0);
    VXNET_ParseAddress(&b, "local:2", 0);
    VXNET_ParseAddress(&c, "127.0.0.1:1", 0);
    VXNET_ParseAddress(&d, "127.0.0.1:2", 0);
    // The result is 0 for equal addresses, -1 when only the port differs and 1 when the type or
    // host differs or one side is null. It is not an ordering: -1 does not mean "less".
    EXPECT_EQ(VXNET_CompareAddresses(&a, &a), 0);
    EXPECT_EQ(VXNET_CompareAddresses(&a, &b), -1);
    EXPECT_EQ(VXNET_CompareAddresses(&c, &a), 1);
    EXPECT_EQ(VXNET_CompareAddresses(&c, &d), -1);
    EXPECT_EQ(VXNET_CompareAddresses(&c, NULL), 1);
    VXNET_ParseAddress(&d, "127.0.0.2:1", 0);
    EXPECT_EQ(VXNET_CompareAddresses(&c, &d), 1);
    VXNET_ParseAddress(&d, "[::1]:1", 0);
    EXPECT_EQ(VXNET_CompareAddresses(&c, &d), 1);
    VXNET_ParseAddress(&c, "[::1]:1", 0);
    EXPECT_EQ(VXNET_CompareAddresses(&c, &d), 0);
    VXNET_ClearAddress(&a);
    VXNET_ClearAddress(&b);
    // Two cleared addresses do not count as equal, so 0 means that two real addresses match.
    EXPECT_EQ(VXNET_CompareAddresses(&a, &b), 1);
}

TEST_F(VXNETTest, Loopback)
{
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:0", 0);
    a.port = 0;
    VXNET_Socket *s1 = VXNET_OpenSocket_Connectionless(&a);
    VXNET_Socket *s2 = VXNET_OpenSocket_Connectionless(&a);
    ASSERT_TRUE(s1 && s2);
    // Loopback sockets opened with port 0 are numbered from 1024 upwards.
    EXPECT_EQ(VXNET_GetSocketAddress(s1)->port, 1024);
    EXPECT_EQ(VXNET_GetSocketAddress(s2)->port, 1025);
    a.port = 1;
    VXNET_Socket *server = VXNET_OpenSocket_Connectionless(&a);
    ASSERT_TRUE(server);
    EXPECT_EQ(VXNET_OpenSocket_Connectionless(&a), nullptr);
    a.port = 65536;
    // Writing the field directly goes round the parser's range check, so opening the socket has to
    // check the port itself.
    EXPECT_EQ(VXNET_OpenSocket_Connectionless(&a), nullptr);

    /* Datagrams go to the port named, in order; the sender shows as its own port. */
    VXNET_Address to = *VXNET_GetSocketAddress(server);
    EXPECT_EQ(VXNET_Write(s1, "one", 3, &to), 3);
    EXPECT_EQ(VXNET_Write(s2, "two!", 4, &to), 4);
    // Neither this write nor the UDP one below may queue anything: the server later finds only
    // "one" and "two!" before its read returns 0.
    EXPECT_EQ(VXNET_Write(s1, "x", 0, &to), -1);
    VXNET_Address udp;
    VXNET_ParseAddress(&udp, "127.0.0.1:1", 0);
    EXPECT_EQ(VXNET_Write(s1, "x", 1, &udp), -1);

    char buffer[8];
    VXNET_Address from;
    EXPECT_EQ(VXNET_Read(s1, buffer, sizeof(buffer), &from), 0);
    EXPECT_EQ(VXNET_Read(server, buffer, sizeof(buffer), &from), 3);
    EXPECT_EQ(memcmp(buffer, "one", 3), 0);
    EXPECT_EQ(Format(from, 1), "local:1024");
    /* Too long for the reader: dropped, and the read says so. */
    EXPECT_EQ(VXNET_Read(server, buffer, 3, &from), -1);
    // The four bytes of "two!" did not fit in 3, and the failed read removed them, so the queue is
    // now empty.
    EXPECT_EQ(VXNET_Read(server, buffer, sizeof(buffer), &from), 0);
    // A missing or zero-sized buffer is an error even with an empty queue, distinct from the 0
    // that means nothing is waiting.
    EXPECT_EQ(VXNET_Read(server, NULL, 8, &from), -1);
    EXPECT_EQ(VXNET_Read(server, buffer, 0, &from), -1);

    /* A closed port is free again; shutdown frees what is still queued. */
    VXNET_CloseSocket(s1);
    VXNET_CloseSocket(NULL);
    a.port = 0;
    VXNET_Socket *s3 = VXNET_OpenSocket_Connectionless(&a);
    ASSERT_TRUE(s3);
    // The lowest free port is taken: 1024 has just been released, while s2 still holds 1025.
    EXPECT_EQ(VXNET_GetSocketAddress(s3)->port, 1024);
    EXPECT_EQ(VXNET_Write(s3, "left", 4, &to), 4);
}

TEST_F(VXNETTest, UDPPortZeroDatagramsAndWait)
{
    VXNET_Socket *a = OpenUDP();
    VXNET_Socket *b = OpenUDP();
    ASSERT_TRUE(a && b);
    int portA = VXNET_GetSocketAddress(a)->port;
    // The stored address must show the port the system chose, not the 0 that was asked for; Target
    // depends on this.
    EXPECT_GT(portA, 0);
    EXPECT_NE(portA, VXNET_GetSocketAddress(b)->port);
    /* Non-blocking, and programs the game starts get no copy of its ports. */
    EXPECT_TRUE(fcntl(a->handle, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(a->handle, F_GETFD) & FD_CLOEXEC);

    /* Nothing waiting: the wait times out and reading finds nothing. */
    char buffer[1536];
    VXNET_Address from;
    // 0 means the time ran out; 1, as further down, means that a datagram is waiting.
    EXPECT_EQ(VXNET_Sleep(1000), 0);
    EXPECT_EQ(VXNET_Read(a, buffer, sizeof(buffer), &from), 0);

    /* An empty and an oversized datagram ahead of a good one: both are passed over. */
    VXNET_Address to = Target(a);
    static char big[4000];
    memset(big, 'B', sizeof(big));
    // One byte more than the 1535 the read below allows, so this datagram tests the exact limit.
    ASSERT_EQ(VXNET_Write(b, big, 1536, &to), 1536);
    RawSend(portA, "", 0);
    ASSERT_EQ(VXNET_Write(b, big, 3000, &to), 3000);
    ASSERT_EQ(VXNET_Write(b, "hello", 5, &to), 5);
    EXPECT_EQ(VXNET_Sleep(1000000), 1);
    // Dropped datagrams are reported on standard output, which is captured to check the messages.
    testing::internal::CaptureStdout();
    // Unlike loopback, where a datagram that is too long makes the read return -1, a UDP read goes
    // on to the next one, so 5 is returned at once.
    int n = VXNET_Read(a, buffer, 1535, &from); /* one call passes over all three */
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(n, 5) << printed;
    EXPECT_EQ(memcmp(buffer, "hello", 5), 0);
    // The text stops before the port number, since the system chose it.
    EXPECT_NE(printed.find("VXNET_Read: dropped a datagram of 1536 bytes from 127.0.0.1:"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("3000 bytes"), std::string::npos) << printed;
    EXPECT_EQ(from.port, VXNET_GetSocketAddress(b)->port);
    // The sender has the same host as a but another port, hence -1.
    EXPECT_EQ(VXNET_CompareAddresses(&from, &to), -1);
    EXPECT_EQ(VXNET_Read(a, buffer, sizeof(buffer), &from), 0);

    /* A bound port cannot be bound again; the error has its traditional name. */
    VXNET_Address same = to;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VXNET_OpenSocket_Connectionless(&same), nullptr);
    printed = testing::internal::GetCapturedStdout();
    // Compared whole, so any further output would fail the test. The name is the Winsock one,
    // although the sockets here are POSIX.
    EXPECT_EQ(printed, "VXNET_OpenSocket_Connectionless: bind returned error: WSAEADDRINUSE\n");
    EXPECT_STREQ(VXNET_ErrorName(), "WSAEADDRINUSE");

    /* A UDP socket cannot send to a loopback address. */
    VXNET_Address local;
    VXNET_ParseAddress(&local, "local:1", 0);
    EXPECT_EQ(VXNET_Write(a, "x", 1, &local), -1);
}

TEST_F(VXNETTest, UDPOverIPv6)
{
    VXNET_Address any;
    ASSERT_EQ(VXNET_ParseAddress(&any, "[::1]:0", 0), 1);
    VXNET_Socket *a = VXNET_OpenSocket_Connectionless(&any);
    VXNET_Socket *b = VXNET_OpenSocket_Connectionless(&any);
    // A machine without IPv6 cannot open these sockets, so a failure to open skips the test
    // instead of failing it.
    if (!a || !b)
        GTEST_SKIP() << "no IPv6 loopback here";
    VXNET_Address to;
    VXNET_ParseAddress(&to, "[::1]", VXNET_GetSocketAddress(a)->port);
    ASSERT_EQ(VXNET_Write(b, "six", 3, &to), 3);
    char buffer[16];
    VXNET_Address from;
    // The read does not block, so it is repeated until the datagram has arrived.
    ASSERT_EQ(ReadWait(a, buffer, sizeof(buffer), &from), 3);
    EXPECT_EQ(VXNET_GetAddressType(&from), VXNET_ADDRESSTYPE_IPV6);
    EXPECT_EQ(from.port, VXNET_GetSocketAddress(b)->port);
}

TEST_F(VXNETTest, ErrorNamesAndPeerPrintLimit)
{
    // This has to come first, while no socket call of this test has failed yet.
    EXPECT_STREQ(VXNET_ErrorName(), "no error");
    testing::internal::CaptureStdout();
    // A quick burst of 100 messages must be cut to at most 10 lines. A range is checked because
    // the exact number is not part of the contract, but the first message has to get through.
    for (int i = 0; i < 100; i++)
        VXNET_PeerPrintf("noise %i\n", i);
    std::string printed = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = Test_Lines(printed);
    EXPECT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "noise 0");
}

TEST_F(VXNETTest, InitAndShutdownAreIdempotent)
{
    // SetUp has already initialised the module, so this is the second call in a row.
    VXNET_Init();
    VXNET_Shutdown();
    VXNET_Shutdown();
    VXNET_Address a;
    VXNET_ParseAddress(&a, "local:5", 0);
    // Between shutdown and the next VXNET_Init even a loopback socket is refused, while parsing an
    // address still works.
    EXPECT_EQ(VXNET_OpenSocket_Connectionless(&a), nullptr);
    EXPECT_EQ(VXNET_Sleep(0), 0);
    VXNET_Init();
    // The same address opens now, so the refusal above was due to the shutdown and not to the
    // address.
    EXPECT_NE(VXNET_OpenSocket_Connectionless(&a), nullptr);
}
