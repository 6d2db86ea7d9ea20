/*
 * test_udpclient.h -- a UDP peer of the test itself that speaks the game
 * protocol by hand, for end-to-end tests of a server on 127.0.0.1:
 * connectionless queries and the handshake, then sequenced packets that
 * carry reliable messages (commands, input) and echo every packet the
 * server sent, so that the server keeps sending.
 *
 * Received sequenced packets are parsed into the commands their reliable
 * frames carry ("print ..." texts among them) and into their entity
 * messages. The fields of an entity update depend on its class, so the
 * test measures them: fieldLength gets the class index and the bytes after
 * the entity number and gives how many of them the update uses, or -1 when
 * it cannot tell (the rest of that packet is then skipped).
 */
#ifndef TEST_UDPCLIENT_H
#define TEST_UDPCLIENT_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/* Message kinds the server sends and the client writes. */
#define TEST_NET_ENDOFCONNECTION 0
#define TEST_NET_RELIABLE 1
#define TEST_NET_COMMAND 2
#define TEST_NET_INPUT 4
#define TEST_NET_ENTITYREMOVE 127
#define TEST_NET_ENTITYUPDATE 128

/* One entity message: an update of a class, or a removal (class index 0). */
struct TestUdpEntity {
    uint32_t classIndex;
    uint16_t number;
    std::string fields;
};

struct TestUdpClient {
    std::function<int(uint32_t classIndex, const unsigned char *fields, size_t left)> fieldLength;
    std::vector<std::string> commands;   /* command texts of reliable frames, in delivery order */
    std::vector<TestUdpEntity> entities; /* entity messages in arrival order */

    explicit TestUdpClient(int port);
    ~TestUdpClient();
    TestUdpClient(const TestUdpClient &) = delete;
    TestUdpClient &operator=(const TestUdpClient &) = delete;

    void SendRaw(const std::string &bytes);
    /* The next datagram within the time ("" when none); sequenced packets are parsed on the way. */
    std::string Receive(int milliseconds);
    /* A connectionless text and the next connectionless reply, without the 0xFF bytes ("" after 2 s of silence). */
    std::string Ask(const std::string &text);
    /* The handshake: a challenge, then the connect text; gives the server's answer. */
    std::string Connect(const std::string &name = "Probe", int rate = 5000, const std::string &protocol = "Brasmok1");

    /* A sequenced packet with the echoes owed and one message, in a reliable frame or bare. */
    void SendMessage(const std::string &message, bool reliable);
    /* A player command line, as the game's client sends it. */
    void SendCommand(const std::string &text);
    /* One input message: elapsed milliseconds (at most 255), the button mask, angle changes in degrees. */
    void SendInput(int milliseconds, uint32_t buttons, double pitch = 0, double yaw = 0, double roll = 0);
    /* Ends the connection with a reason, as a quitting client does. */
    void SendEndOfConnection(const std::string &reason);

    /* True when a datagram within the time holds the bytes. */
    bool Sees(const std::string &bytes, int milliseconds);
    /*
     * Reads for up to the time, sending an input message of the buttons every
     * 50 ms (a player holding them), until done() holds; gives whether it did.
     */
    bool Play(int milliseconds, uint32_t buttons, const std::function<bool()> &done);

private:
    int fd = -1;
    sockaddr_in server = {};
    uint32_t nextPacket = 1;
    uint32_t nextReliable = 0;
    std::vector<uint32_t> echoes;
    uint32_t expectedReliable = 0;
    std::map<uint32_t, std::string> early; /* reliable frames ahead of their turn */

    void Parse(const std::string &datagram);
    void ParseMessages(const unsigned char *data, size_t length, bool inFrame);
};

/* The UDP port a server's output says it listens on, 0 when it says none. */
int TestUdp_ListeningPort(const std::string &output);

struct TestProcess;
/*
 * Starts the dedicated server ("-dedicated") with the home folder home for
 * at most timeLimit seconds and waits up to 30 s until it listens: its
 * port, or 0 with a test failure that shows its output.
 */
int TestUdp_StartDedicated(TestProcess &server, const std::string &home, double timeLimit);

/* Two bytes of a big-endian u16, four of a u32, and a float's four. */
uint16_t TestUdp_U16(const unsigned char *at);
uint32_t TestUdp_U32(const unsigned char *at);
float TestUdp_Float(const unsigned char *at);

#endif
