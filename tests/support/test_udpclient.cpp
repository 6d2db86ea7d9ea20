/*
 * Plays a game client over a loopback UDP socket, so that tests can drive a dedicated server and
 * look at what it sends. Datagrams that open with four 0xff bytes are plain questions and answers,
 * used for the challenge and the connect; the others carry a packet number, echoes of received
 * packet numbers and messages. Receiving parses those packets into commands and entities and notes
 * the echoes owed, which the next send pays. Nothing runs in the background, so a test has to keep
 * receiving and sending for the connection to advance. Reliable frames may come early or twice and
 * are put in order before their messages are read.
 */
#include "test_udpclient.h"

#include <arpa/inet.h>
#include <math.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

void PutU32(std::string &out, uint32_t value)
{
    // Highest byte first, the order in which TestUdp_U32 reads.
    for (int i = 3; i >= 0; i--)
        out += (char)(value >> (8 * i));
}

void PutU16(std::string &out, uint32_t value)
{
    out += (char)(value >> 8);
    out += (char)value;
}

/* Degrees to a 16-bit turn. */
uint16_t AngleToShort(double degrees)
{
    // Rounds to the nearest step and wraps: 90 degrees give 16384, and -90 give -16384, which
    // becomes 49152.
    double turns = fmod(floor(degrees * 65536.0 / 360.0 + 0.5), 65536.0);
    return (uint16_t)(turns < 0 ? turns + 65536.0 : turns);
}

double Now()
{
    // The steady clock does not jump when the system time is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* A NUL-terminated string at data within length: its size with the NUL, 0 when it does not end. */
size_t StringSize(const unsigned char *data, size_t length)
{
    const void *end = memchr(data, 0, length);
    return end ? (size_t)((const unsigned char *)end - data) + 1 : 0;
}

} // namespace

int TestUdp_ListeningPort(const std::string &output)
{
    const std::string head = "Server listening on 0.0.0.0:";
    size_t at = output.find(head);
    return at == std::string::npos ? 0 : atoi(output.c_str() + at + head.size());
}

// Returns the port, or 0 after recording a test failure. Waiting for the listening line ensures
// that the caller sends nothing before the server can receive it.
int TestUdp_StartDedicated(TestProcess &server, const std::string &home, double timeLimit)
{
    TestRunOptions options;
    options.home = home;
    options.timeLimit = timeLimit;
    if (!Test_Start(server, {"-dedicated"}, options)) {
        ADD_FAILURE() << "the dedicated server did not start";
        return 0;
    }
    if (!Test_WaitForOutput(server, "Server listening on 0.0.0.0:", 30)) {
        ADD_FAILURE() << "the dedicated server does not listen: " << server.output;
        return 0;
    }
    int port = TestUdp_ListeningPort(server.output);
    if (port <= 0)
        ADD_FAILURE() << "no port in: " << server.output;
    return port;
}

uint16_t TestUdp_U16(const unsigned char *at)
{
    return (uint16_t)(at[0] << 8 | at[1]);
}

uint32_t TestUdp_U32(const unsigned char *at)
{
    // The casts come before the shifts, since a byte above 127 shifted by 24 would not fit an int.
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

float TestUdp_Float(const unsigned char *at)
{
    uint32_t bits = TestUdp_U32(at);
    float value;
    // Copies the bit pattern; a cast would convert the number instead.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

TestUdpClient::TestUdpClient(int port)
{
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one and several clients can run side by
    // side.
    bind(fd, (sockaddr *)&any, sizeof(any));
    server.sin_family = AF_INET;
    server.sin_port = htons((uint16_t)port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

TestUdpClient::~TestUdpClient()
{
    close(fd);
}

void TestUdpClient::SendRaw(const std::string &bytes)
{
    sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr *)&server, sizeof(server));
}

// Waits for one datagram and returns it whole, after parsing it if it is a numbered packet. An
// empty string stands for a timeout, an error or an empty datagram.
std::string TestUdpClient::Receive(int milliseconds)
{
    pollfd p = {fd, POLLIN, 0};
    char data[2048];
    if (poll(&p, 1, milliseconds) <= 0)
        return "";
    ssize_t n = recv(fd, data, sizeof(data), 0);
    if (n <= 0)
        return "";
    std::string datagram(data, (size_t)n);
    if (datagram.compare(0, 4, "\xff\xff\xff\xff") != 0)
        Parse(datagram);
    return datagram;
}

std::string TestUdpClient::Ask(const std::string &text)
{
    SendRaw("\xff\xff\xff\xff" + text);
    /* A server drawing its frames on a loaded machine may take a while to read. */
    for (int i = 0; i < 100; i++) {
        std::string d = Receive(2000);
        if (d.empty())
            return "";
        if (d.compare(0, 4, "\xff\xff\xff\xff") == 0)
            return d.substr(4);
    }
    return "";
}

std::string TestUdpClient::Connect(const std::string &name, int rate, const std::string &protocol)
{
    const std::string head = "clientchallenge\\challenge\\";
    std::string reply = Ask("getclientchallenge");
    // Any other answer, or none, goes back to the caller as it is, and no connect is sent.
    if (reply.compare(0, head.size(), head) != 0)
        return reply;
    return Ask("clientconnect\\name\\" + name + "\\rate\\" + std::to_string(rate) + "\\protocol\\" + protocol +
               "\\challenge\\" + reply.substr(head.size()));
}

// Builds a packet: its number, the count of echoes, the echoes, then the message, which gets a
// frame header with its own number and length if reliable. Nothing is kept for sending again.
void TestUdpClient::SendMessage(const std::string &message, bool reliable)
{
    std::string p;
    // The count has to fit one byte. With 300 echoes owed the newest 255 are sent and the oldest
    // 45 are dropped by the clear.
    size_t count = echoes.size() < 255 ? echoes.size() : 255;
    PutU32(p, nextPacket++);
    p += (char)count;
    for (size_t i = echoes.size() - count; i < echoes.size(); i++)
        PutU32(p, echoes[i]);
    echoes.clear();
    if (reliable) {
        p += (char)TEST_NET_RELIABLE;
        PutU32(p, nextReliable++);
        PutU16(p, (uint32_t)message.size());
    }
    SendRaw(p + message);
}

void TestUdpClient::SendCommand(const std::string &text)
{
    SendMessage(std::string(1, (char)TEST_NET_COMMAND) + text + std::string(1, '\0'), true);
}

void TestUdpClient::SendInput(int milliseconds, uint32_t buttons, double pitch, double yaw, double roll)
{
    std::string m(1, (char)TEST_NET_INPUT);
    // The duration travels in one byte, so it must stay within 255.
    m += (char)milliseconds;
    PutU32(m, buttons);
    PutU16(m, AngleToShort(pitch));
    PutU16(m, AngleToShort(yaw));
    PutU16(m, AngleToShort(roll));
    SendMessage(m, true);
}

void TestUdpClient::SendEndOfConnection(const std::string &reason)
{
    SendMessage(std::string(1, (char)TEST_NET_ENDOFCONNECTION) + reason + std::string(1, '\0'), false);
}

// Searches only datagrams that arrive during the call, in their raw bytes. Each pass counts as 50
// ms even if a datagram comes sooner, so the real wait may be shorter.
bool TestUdpClient::Sees(const std::string &bytes, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 50) {
        std::string d = Receive(50);
        if (d.find(bytes) != std::string::npos)
            return true;
        /* The echoes owed: with 64 of its packets unanswered the server sends nothing new. */
        if (!echoes.empty())
            SendMessage("", false);
    }
    return false;
}

bool TestUdpClient::Play(int milliseconds, uint32_t buttons, const std::function<bool()> &done)
{
    // nextInput at 0 makes the first input go out at once. Later ones follow about every 50 ms,
    // matching the duration each one states.
    double end = Now() + milliseconds / 1000.0, nextInput = 0;
    while (Now() < end) {
        if (Now() >= nextInput) {
            SendInput(50, buttons);
            nextInput = Now() + 0.05;
        }
        Receive(10);
        if (done())
            return true;
    }
    // A last look, for a condition met just as the time ran out.
    return done();
}

void TestUdpClient::Parse(const std::string &datagram)
{
    const unsigned char *data = (const unsigned char *)datagram.data();
    // Four bytes of number and one of echo count come first; with 3 echoes the messages begin at 5
    // + 12 = 17.
    size_t length = datagram.size(), at = 5;

    if (length < 5)
        return;
    echoes.push_back(TestUdp_U32(data));
    at += 4 * (size_t)data[4];
    if (at > length)
        return;
    ParseMessages(data + at, length - at, false);

    /* Frames are delivered in sequence order, each once. */
    for (auto it = early.find(expectedReliable); it != early.end(); it = early.find(expectedReliable)) {
        // Copied out first, because erasing the entry destroys its string.
        std::string frame = it->second;
        early.erase(it);
        expectedReliable++;
        ParseMessages((const unsigned char *)frame.data(), frame.size(), true);
    }
}

// Messages carry no common length, so a cut or unknown one ends the reading: where the next begins
// cannot be told. Those before it are kept. inFrame refuses a frame within a frame.
void TestUdpClient::ParseMessages(const unsigned char *data, size_t length, bool inFrame)
{
    size_t at = 0;

    while (at < length) {
        unsigned kind = data[at++];
        size_t left = length - at, size;
        const unsigned char *p = data + at;
        switch (kind) {
        case TEST_NET_ENDOFCONNECTION:
        case TEST_NET_COMMAND:
            size = StringSize(p, left);
            if (!size)
                return;
            commands.push_back(kind == TEST_NET_COMMAND ? std::string((const char *)p)
                                                        : "endofconnection " + std::string((const char *)p));
            at += size;
            break;
        case TEST_NET_RELIABLE: {
            if (left < 6 || inFrame)
                return;
            uint32_t sequence = TestUdp_U32(p);
            size = TestUdp_U16(p + 4);
            if (left < 6 + size)
                return;
            // The signed difference survives wrapping: 0 after 0xffffffff counts as one ahead.
            // Frames already read are ignored, and a repeat of a waiting one just replaces it.
            if ((int32_t)(sequence - expectedReliable) >= 0)
                early[sequence] = std::string((const char *)p + 6, size);
            at += 6 + size;
            break;
        }
        case 3: /* player command: u16 and a string */
            // Not recorded, only measured so that the messages after it can be read.
            size = left >= 2 ? StringSize(p + 2, left - 2) : 0;
            if (!size)
                return;
            at += 2 + size;
            break;
        case 5: /* resource index: type, index, size, crc and the name */
            size = left >= 13 ? StringSize(p + 13, left - 13) : 0;
            if (!size)
                return;
            at += 13 + size;
            break;
        case TEST_NET_ENTITYREMOVE:
            if (left < 2)
                return;
            // Class 0 with no fields stands for a removal.
            entities.push_back({0, TestUdp_U16(p), ""});
            at += 2;
            break;
        default: {
            if (kind < TEST_NET_ENTITYUPDATE || left < 3)
                return;
            // The kind carries the high bits of the class: one above TEST_NET_ENTITYUPDATE with a
            // p[0] of 5 is class 261.
            uint32_t classIndex = (kind - TEST_NET_ENTITYUPDATE) << 8 | p[0];
            uint16_t number = TestUdp_U16(p + 1);
            // The length of the fields depends on the class, so the test supplies a function for
            // it. Without one, reading stops at the first update.
            int fields = fieldLength ? fieldLength(classIndex, p + 3, left - 3) : -1;
            if (fields < 0 || (size_t)fields > left - 3)
                return;
            entities.push_back({classIndex, number, std::string((const char *)p + 3, (size_t)fields)});
            at += 3 + (size_t)fields;
            break;
        }
        }
    }
}
