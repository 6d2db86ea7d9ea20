/* Packet primitives at their boundaries. */
#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <string.h>
#include <vector>

#include "effect.h"
#include "g_network.h"
#include "g_packetbuffer.h"
#include "resource.h"
#include "g_entity.h"
#include "material.h"
#include "nfile.h"
#include "test_support.h"
#include "test_world.h"
#include "texture.h"

namespace {

// Couples a packet buffer with its own 64 bytes of storage. The capacity given must not exceed 64,
// as nothing here checks it against the array. The buffer points into the same object, so a copied
// Buf would go on working on the storage of the first one.
struct Buf {
    unsigned char data[64];
    G_PacketBuffer b;
    explicit Buf(uint32_t capacity, uint32_t length = 0)
    {
        // The fill marks untouched bytes: a test can tell that a refused write stored nothing
        // because 0xEE is still there.
        memset(data, 0xEE, sizeof(data));
        G_PacketBuffer_Init(&b, length, capacity, data);
    }
    /* Switch from writing to reading what was written. */
    void Rewind()
    {
        // Reads stop at the length, so it is kept across the clear and put back; with a length of
        // zero the first read would already overflow.
        uint32_t length = b.length;
        G_PacketBuffer_Clear(&b);
        b.length = length;
    }
};

} // namespace

TEST(PacketBuffer, WritesStoreWholeValuesOrOverflow)
{
    // One, two and four bytes fill the capacity of 7 exactly, which is not an overflow. Values too
    // wide for their field keep their low bits, 0x1AB becoming AB and 0x12345 becoming 23 45, with
    // the high byte first.
    Buf w(7);
    G_PacketBuffer_WriteByte(&w.b, 0x1AB);
    G_PacketBuffer_WriteShort(&w.b, 0x12345);
    G_PacketBuffer_WriteLong(&w.b, 0xDEADBEEFu);
    EXPECT_EQ(w.b.overflow, 0);
    EXPECT_EQ(w.b.cursor, 7u);
    const unsigned char expect[] = {0xAB, 0x23, 0x45, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(memcmp(w.data, expect, 7), 0);

    /* A short with one byte of room stores nothing and leaves cursor = length = capacity. */
    Buf s(3);
    G_PacketBuffer_WriteShort(&s.b, 1);
    G_PacketBuffer_WriteShort(&s.b, 0x0203);
    EXPECT_EQ(s.b.overflow, 1);
    EXPECT_EQ(s.b.cursor, 3u);
    EXPECT_EQ(s.b.length, 3u);
    EXPECT_EQ(s.data[2], 0xEE);

    /* Rolling back after an overflow (as a whole-message writer does) gives a usable buffer again. */
    s.b.cursor = s.b.length = 2;
    // Moving the cursor and the length does not touch the flag, so it has to be cleared as well.
    // The next byte then lands at index 2, right behind the short that did fit.
    s.b.overflow = 0;
    G_PacketBuffer_WriteByte(&s.b, 9);
    EXPECT_EQ(s.b.overflow, 0);
    EXPECT_EQ(s.data[2], 9);

    /* Strings and blocks go a byte at a time: the front of what does not fit is kept. */
    Buf t(4);
    // Six letters and a terminator need 7 bytes. The four that fit are all letters, so a string
    // cut this way has no terminator in the buffer.
    G_PacketBuffer_WriteString(&t.b, "abcdef");
    EXPECT_EQ(t.b.overflow, 1);
    EXPECT_EQ(memcmp(t.data, "abcd", 4), 0);
    Buf u(4);
    G_PacketBuffer_WriteBytes(&u.b, "xyz12", 5);
    EXPECT_EQ(u.b.overflow, 1);
    EXPECT_EQ(u.b.cursor, 4u);
    EXPECT_EQ(memcmp(u.data, "xyz1", 4), 0);
    Buf n(2);
    // NULL is written like an empty string, as a lone terminator, so the two calls fill the two
    // bytes exactly.
    G_PacketBuffer_WriteString(&n.b, NULL);
    G_PacketBuffer_WriteString(&n.b, "");
    EXPECT_EQ(n.b.overflow, 0);
    EXPECT_EQ(n.b.length, 2u);
    EXPECT_EQ(n.data[0], 0);
    // A block of no bytes needs no room and does not overflow even a full buffer.
    G_PacketBuffer_WriteBytes(&n.b, "", 0);
    EXPECT_EQ(n.b.overflow, 0);
}

TEST(PacketBuffer, ReadsPastTheEndGiveZeroAndOverflow)
{
    const unsigned char bytes[] = {0xFF, 0xFE, 0x01, 0x02, 0x03};
    unsigned char storage[8];
    memcpy(storage, bytes, sizeof(bytes));
    G_PacketBuffer r;
    // The length of 5 bounds the reads here, not the capacity of 8. After the short three bytes
    // are left; the long takes none of them as a partial value but moves the cursor to the end, so
    // the byte read after it gives 0 too.
    G_PacketBuffer_Init(&r, 5, 8, storage);
    EXPECT_EQ(G_PacketBuffer_ReadShort(&r), 0xFFFE);
    /* A long with three bytes left. */
    EXPECT_EQ(G_PacketBuffer_ReadLong(&r), 0u);
    EXPECT_EQ(r.overflow, 1);
    EXPECT_EQ(r.cursor, 5u);
    EXPECT_EQ(G_PacketBuffer_ReadByte(&r), 0);

    // This puts the cursor back to 0 and keeps the length, so the same five bytes can be read
    // again from the first, 0xFF.
    G_PacketBuffer_ClearFlags(&r);
    EXPECT_EQ(r.length, 5u);
    EXPECT_EQ(G_PacketBuffer_ReadByte(&r), 255);
    EXPECT_EQ(G_PacketBuffer_ReadBool(&r), 0xFE); /* bools read back as sent */
    unsigned char out[4] = {9, 9, 9, 9};
    // Two of the five bytes are consumed, so three are copied and counted, and the rest of the
    // output is zeroed: out[3] goes from 9 to 0.
    EXPECT_EQ(G_PacketBuffer_ReadBytes(&r, out, 4), 3u);
    EXPECT_EQ(r.overflow, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0);
    G_PacketBuffer_ClearFlags(&r);
    // Without an output the bytes are skipped: the cursor still moves and the count is still
    // returned.
    EXPECT_EQ(G_PacketBuffer_ReadBytes(&r, NULL, 2), 2u);
    EXPECT_EQ(r.cursor, 2u);

    /* A length beyond the storage never lets a read leave it. */
    G_PacketBuffer_Init(&r, 1000, 4, storage);
    // The storage really holds a fifth byte, 3, but the capacity of 4 ends the reads before it,
    // whatever the length claims.
    EXPECT_EQ(G_PacketBuffer_ReadLong(&r), 0xFFFE0102u);
    EXPECT_EQ(G_PacketBuffer_ReadByte(&r), 0);
    EXPECT_EQ(r.overflow, 1);
    G_PacketBuffer_Init(&r, 1000, 4, storage);
    EXPECT_EQ(G_PacketBuffer_ReadBytes(&r, out, 4), 4u);
    EXPECT_EQ(G_PacketBuffer_ReadBytes(&r, NULL, 1), 0u);
    EXPECT_EQ(r.overflow, 1);
}

TEST(PacketBuffer, Strings)
{
    Buf w(32);
    G_PacketBuffer_WriteString(&w.b, "abcdef");
    G_PacketBuffer_WriteString(&w.b, "gh");
    G_PacketBuffer_WriteByte(&w.b, 'z'); /* no terminator follows */
    // The data is now 7 + 3 + 1 = 11 bytes, and the last string is a bare z at the very end.
    w.Rewind();
    char out[4];
    /* Six letters into a 4-byte output: the first three, and the count consumed. */
    EXPECT_EQ(G_PacketBuffer_ReadString(&w.b, out, sizeof(out)), 6);
    EXPECT_STREQ(out, "abc");
    // Getting "gh" here shows that the read before it consumed all of "abcdef" and its terminator,
    // though three letters were kept. Otherwise the next field would start in the middle of the
    // string.
    EXPECT_EQ(G_PacketBuffer_ReadString(&w.b, out, sizeof(out)), 2);
    EXPECT_STREQ(out, "gh");
    EXPECT_EQ(w.b.overflow, 0);
    /* Data that ends inside a string is an underrun; the output is still terminated. */
    EXPECT_EQ(G_PacketBuffer_ReadString(&w.b, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "z");
    EXPECT_EQ(w.b.overflow, 1);
    // An output of one byte has room for the terminator alone; an output of no bytes may be NULL,
    // as nothing is stored.
    EXPECT_EQ(G_PacketBuffer_ReadString(&w.b, out, 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(G_PacketBuffer_ReadString(&w.b, NULL, 0), 0);
}

TEST(PacketBuffer, FloatsBitsAndClampedValues)
{
    Buf w(64);
    G_PacketBuffer_WriteFloat(&w.b, -1.5f);
    G_PacketBuffer_WriteFloat(&w.b, INFINITY);
    // A bit keeps the lowest bit of its value, so 6 is sent as 0 and 7 as 1, while a bool sends 1
    // for anything but zero, such as 42.
    G_PacketBuffer_WriteBit(&w.b, 6);
    G_PacketBuffer_WriteBit(&w.b, 7);
    G_PacketBuffer_WriteBool(&w.b, 42);
    G_PacketBuffer_WriteBool(&w.b, 0);
    // Fractions are cut, not rounded, so 254.9 gives 254. Values outside the range go to its
    // nearer end, infinities included, and NaN gives 0.
    const double clamped[] = {-1, NAN, 0.99, 254.9, 255, 1e300, -INFINITY};
    const int asByte[] = {0, 0, 0, 254, 255, 255, 0};
    for (double v : clamped)
        G_PacketBuffer_WriteByteClamped(&w.b, v);
    // The same rules with 65535 as the upper end. The last value is a fraction scaled by 256
    // beforehand: 12.75 * 256 = 3264 passes unchanged.
    const double shortIn[] = {-5, NAN, 65534.99, 70000, 12.75 * 256};
    const int asShort[] = {0, 0, 65534, 65535, 3264};
    for (double v : shortIn)
        G_PacketBuffer_WriteShortClamped(&w.b, v);
    EXPECT_EQ(w.b.overflow, 0);
    EXPECT_EQ(w.data[0], 0xBF); /* -1.5f = 0xBFC00000, high byte first */
    EXPECT_EQ(w.data[1], 0xC0);
    w.Rewind();
    EXPECT_EQ(G_PacketBuffer_ReadFloat(&w.b), -1.5f);
    EXPECT_EQ(G_PacketBuffer_ReadFloat(&w.b), INFINITY);
    EXPECT_EQ(G_PacketBuffer_ReadBit(&w.b), 0);
    EXPECT_EQ(G_PacketBuffer_ReadBit(&w.b), 1);
    EXPECT_EQ(G_PacketBuffer_ReadBool(&w.b), 1);
    EXPECT_EQ(G_PacketBuffer_ReadBool(&w.b), 0);
    for (int expected : asByte)
        EXPECT_EQ(G_PacketBuffer_ReadByteAsDouble(&w.b), expected);
    for (int expected : asShort)
        EXPECT_EQ(G_PacketBuffer_ReadShortAsDouble(&w.b), expected);
    EXPECT_EQ(w.b.overflow, 0);
}

TEST(PacketBuffer, LightColoursInEightPointEight)
{
    // The wire value is the colour times 256, rounded to nearest and held within 0..65535. So
    // 255.99 gives 65533.44 and is sent as 65533, 0.5 / 256 rounds up to 1, and 300 would be 76800
    // and is sent as 65535, which reads back just below 256.
    struct Case {
        float in;
        int wire;
        float out;
    } cases[] = {
        {1.0f, 256, 1.0f},     {-3.0f, 0, 0.0f},       {300.0f, 65535, 65535 / 256.0f},
        {NAN, 0, 0.0f},        {0.001f, 0, 0.0f},      {0.5f / 256, 1, 1 / 256.0f},
        {255.99f, 65533, 65533 / 256.0f},
    };
    for (const Case &c : cases) {
        Buf w(6);
        float v[3] = {c.in, 0, c.in};
        G_PacketBuffer_WriteVector8_8(&w.b, v);
        ASSERT_EQ(w.b.overflow, 0);
        EXPECT_EQ(w.data[0] << 8 | w.data[1], c.wire) << c.in;
        w.Rewind();
        float r[3];
        G_PacketBuffer_ReadVector8_8(&w.b, r);
        EXPECT_EQ(r[0], c.out) << c.in;
        EXPECT_EQ(r[1], 0.0f);
    }
    // Three components of two bytes need 6, so the last one lacks a single byte.
    Buf small(5);
    float v[3] = {1, 1, 1};
    G_PacketBuffer_WriteVector8_8(&small.b, v);
    EXPECT_EQ(small.b.overflow, 1);
}

TEST(PacketBuffer, Angles)
{
    // An angle is sent as degrees * 65536 / 360, rounded, in its low 16 bits, and read back as a
    // signed short, which gives -180 up to but not including 180. So 765 degrees is 139264, less
    // two turns 8192, or 45; 179.999 rounds to 32768 and comes back as -180. NaN, infinities and
    // 1e300 are sent as 0.
    struct Case {
        double in;
        int wire;
        double out;
    } cases[] = {
        {180, 32768, -180},  {-90, 49152, -90},   {360, 0, 0},      {0, 0, 0},
        {90, 16384, 90},     {-180, 32768, -180}, {179.999, 32768, -180},
        {1, 182, 182 * 360.0 / 65536}, {720 + 45, 8192, 45},  {-1e9, 0, 0} /* filled below */,
        {NAN, 0, 0},         {INFINITY, 0, 0},    {1e300, 0, 0},
    };
    /* A huge angle keeps the low 16 bits of its turn count. */
    double turns = floor(-1e9 * 65536.0 / 360.0 + 0.5);
    // The turn count is about -1.8e11, too large for 32 bits. The remainder of a negative number
    // is negative in C++, so 65536 is added and the remainder taken again to land in 0..65535.
    int huge = (int)(((long long)turns % 65536 + 65536) % 65536);
    // Index 9 is the row of -1e9 in the table above; a row added before it means changing this
    // number.
    cases[9].wire = huge;
    cases[9].out = (int16_t)huge * (360.0 / 65536);
    for (const Case &c : cases) {
        Buf w(6);
        double a[3] = {c.in, c.in, 0};
        G_PacketBuffer_WriteAngles(&w.b, a);
        ASSERT_EQ(w.b.overflow, 0);
        EXPECT_EQ(w.data[0] << 8 | w.data[1], c.wire) << c.in;
        w.Rewind();
        double r[3];
        G_PacketBuffer_ReadAngles(&w.b, r);
        EXPECT_EQ(r[0], c.out) << c.in;
        EXPECT_GE(r[1], -180.0);
        EXPECT_LT(r[1], 180.0);
    }
    Buf w(4);
    const unsigned char bytes[] = {0x80, 0x00, 0x7F, 0xFF};
    memcpy(w.data, bytes, 4);
    // The bytes were copied in past the write calls, so the length is set by hand. They hold two
    // of the three angles: 80 00 alone would read as -180, yet the first result is 0, so a cut
    // triple does not hand out its front.
    w.b.length = 4;
    double r[3] = {1, 1, 1};
    G_PacketBuffer_ReadAngles(&w.b, r);
    EXPECT_EQ(w.b.overflow, 1);
    EXPECT_EQ(r[0], 0.0);
}

TEST(PacketBuffer, ResourcesByName)
{
    Test_EngineUp();
    Resource_Init();
    int effect = Effect_Register("effects/spark", 0);
    ASSERT_NE(effect, 0);
    unsigned char data[64];
    G_PacketBuffer w;
    G_PacketBuffer_Init(&w, 0, sizeof(data), data);
    // Index 0 and the unregistered 999 are both written as an empty name, a single zero byte, so
    // the reader gets 0 for either.
    G_PacketBuffer_WriteResourceName(&w, RESOURCE_TYPE_EFFECT, effect);
    G_PacketBuffer_WriteResourceName(&w, RESOURCE_TYPE_EFFECT, 0);
    G_PacketBuffer_WriteResourceName(&w, RESOURCE_TYPE_EFFECT, 999);
    G_PacketBuffer_WriteString(&w, "videos/intro");
    G_PacketBuffer_WriteString(&w, "../../etc/passwd");
    G_PacketBuffer_WriteString(&w, "models/x");
    EXPECT_EQ(w.overflow, 0);
    // 13 letters, their terminator and two empty names make 16 bytes; "videos/intro" with its
    // terminator brings them to 29.
    EXPECT_EQ(memcmp(data, "effects/spark\0\0\0videos/intro", 29), 0);

    G_PacketBuffer r;
    G_PacketBuffer_Init(&r, w.length, sizeof(data), data);
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_EFFECT), effect);
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_EFFECT), 0);
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_EFFECT), 0);
    // This name was not registered by the test beforehand: reading it registers the video and
    // gives its new index.
    int video = G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_VIDEO);
    EXPECT_NE(video, 0);
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_VIDEO, video), "videos/intro");
    EXPECT_NE(Resource_Get(RESOURCE_TYPE_VIDEO, video, 0)->zone, nullptr); /* loaded at once */
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_EFFECT), 0);
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex_NoCache(&r, 9), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("refused resource name \"../../etc/passwd\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("G_PacketBuffer_ReadResourceIndex_NoCache: invalid type 9\n"), std::string::npos);
    // The count would be higher if the refused name had taken a slot.
    EXPECT_EQ(Resource_GetCount(RESOURCE_TYPE_EFFECT), 2);
    Resource_Shutdown();
    Test_EngineDown();
}

TEST(PacketBuffer, MaterialsAndTexturesByName)
{
    Test_EngineUp();
    TestGameFolders folders;
    File_Init();
    File_SetBaseDirs(folders.work.c_str(), "~/.brasmok/");
    File_AddGameDir("base/");
    Resource_Init();
    unsigned char data[64];
    G_PacketBuffer w;
    G_PacketBuffer_Init(&w, 0, sizeof(data), data);
    G_PacketBuffer_WriteString(&w, "models/tank/hull");
    G_PacketBuffer_WriteString(&w, "env/lamp");
    G_PacketBuffer r;
    G_PacketBuffer_Init(&r, w.length, sizeof(data), data);
    int material = 0;
    // The material has no file, so loading it prints a notice. It still gets an index and a zone.
    std::string printed = Test_Captured([&] {
        material = G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_MATERIAL);
    });
    int texture = G_PacketBuffer_ReadResourceIndex_NoCache(&r, RESOURCE_TYPE_TEXTURE);
    // Registering a known name gives back its index, so equality shows that the read registered
    // exactly this name.
    EXPECT_EQ(material, Material_Register("models/tank/hull", 0));
    EXPECT_NE(Resource_Get(RESOURCE_TYPE_MATERIAL, material, 0)->zone, nullptr); /* loaded at once */
    EXPECT_NE(printed.find("^6No .bkmaterial file found for ^7models/tank/hull\n"), std::string::npos) << printed;
    EXPECT_EQ(texture, Texture_Register("env/lamp", 0, 0, 0));
    EXPECT_EQ(Texture_IsLoaded(texture), 1);
    Resource_Shutdown();
    File_Shutdown();
    Test_EngineDown();
}

namespace {

// The handler is a plain function and cannot carry state of its own, so its calls are collected
// here; the test empties the list before it starts.
std::vector<std::pair<int, int>> g_announced;

int RecordAnnounce(int type, int index)
{
    g_announced.push_back({type, index});
    return 1;
}

/* The client knows the server's sound 40 as its own 7. */
int KnownNetIndex(int type, uint32_t index)
{
    return type == RESOURCE_TYPE_SOUND && index == 40 ? 7 : 0;
}

} // namespace

TEST(PacketBuffer, ResourcesByIndex)
{
    G_NetHandlers server = {};
    server.announceResource = RecordAnnounce;
    G_NetHandlers client = {};
    client.resourceIndexForNetIndex = KnownNetIndex;
    G_Net_SetHandlers(&server, &client);
    g_announced.clear();

    /* Announced to the players before the index goes out. */
    Buf w(8);
    // Each index takes four bytes, high byte first, so two of them fill the buffer and the third
    // overflows.
    G_PacketBuffer_WriteResourceIndex(&w.b, RESOURCE_TYPE_SOUND, 40);
    G_PacketBuffer_WriteResourceIndex(&w.b, RESOURCE_TYPE_SOUND, 0x01020304);
    ASSERT_EQ(g_announced.size(), 2u);
    EXPECT_EQ(g_announced[1], std::make_pair((int)RESOURCE_TYPE_SOUND, 0x01020304));
    const unsigned char expect[] = {0, 0, 0, 40, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(w.data, expect, 8), 0);
    G_PacketBuffer_WriteResourceIndex(&w.b, RESOURCE_TYPE_SOUND, 41);
    EXPECT_EQ(w.b.overflow, 1);

    w.Rewind();
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex(&w.b, RESOURCE_TYPE_SOUND), 7);
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex(&w.b, RESOURCE_TYPE_SOUND), 0); /* unknown here */
    // No data is left for this read. Its 0 looks like that of an unknown resource; the overflow
    // flag tells the two apart.
    EXPECT_EQ(G_PacketBuffer_ReadResourceIndex(&w.b, RESOURCE_TYPE_SOUND), 0);
    EXPECT_EQ(w.b.overflow, 1);
    // The handlers outlive the test, so they are taken out again before another test can call into
    // them.
    G_Net_SetHandlers(NULL, NULL);
}

TEST(PacketBuffer, MotionsAndEntities)
{
    Test_WorldUp();
    G_EntityMotion m = G_IdentityMotion;
    Mat4_SetFromOriginAnglesScale(&m.transform, 1.5, -2, 300, 10, 20, 30, 2);
    Vec3d_Set(m.velocity, 4, 5, 6);
    Vec3d_Set(m.spinaxis, 0, 0, 1);
    m.spinrate = 90;
    // The origin and the velocity take 12 bytes each, the spin 16 for its axis and rate, and the
    // axes 36 whether one or both of their flags are set: 12 + 36 + 12 + 16 = 76 for the third
    // set.
    struct Flags {
        int origin, axesA, axesB, velocity, spin;
        uint32_t bytes;
    } sets[] = {{1, 1, 1, 0, 0, 48}, {1, 0, 0, 1, 0, 24}, {1, 1, 0, 1, 1, 76}, {1, 0, 0, 0, 0, 12}, {0, 0, 1, 0, 0, 36}};
    for (const Flags &f : sets) {
        unsigned char data[128];
        G_PacketBuffer b;
        G_PacketBuffer_Init(&b, 0, sizeof(data), data);
        G_PacketBuffer_WriteMotion(&b, &m, f.origin, f.axesA, f.axesB, f.velocity, f.spin);
        ASSERT_EQ(b.length, f.bytes);
        G_PacketBuffer_Init(&b, b.length, sizeof(data), data);
        G_EntityMotion r;
        // The garbage shows up any checked field the read leaves alone: parts that were not sent
        // must come out as the identity motion, not keep old contents.
        memset(&r, 0x7f, sizeof(r));
        // The flags are not part of the data, as the byte counts show, so the reader must be given
        // the same ones as the writer or it takes the wrong bytes for each part.
        G_PacketBuffer_ReadMotion(&b, &r, f.origin, f.axesA, f.axesB, f.velocity, f.spin);
        EXPECT_EQ(b.cursor, f.bytes);
        EXPECT_EQ(b.overflow, 0);
        Vec3d fw, lf, up, org, rf, rl, ru, ro;
        Mat4_ToVectors(&m.transform, fw, lf, up, org);
        Mat4_ToVectors(&r.transform, rf, rl, ru, ro);
        for (int i = 0; i < 3; i++) {
            // Numbers travel as floats, so the expected double is rounded the same way; the
            // velocity and spin values are whole numbers that a float holds exactly.
            EXPECT_EQ(ro[i], f.origin ? (double)(float)org[i] : 0.0);
            EXPECT_EQ(rf[i], f.axesA || f.axesB ? (double)(float)fw[i] : (i == 0 ? 1.0 : 0.0));
            EXPECT_EQ(ru[i], f.axesA || f.axesB ? (double)(float)up[i] : (i == 2 ? 1.0 : 0.0));
            EXPECT_EQ(r.velocity[i], f.velocity ? m.velocity[i] : 0.0);
            EXPECT_EQ(r.spinaxis[i], f.spin ? m.spinaxis[i] : G_IdentityMotion.spinaxis[i]);
        }
        EXPECT_EQ(r.spinrate, f.spin ? 90.0 : 0.0);
        EXPECT_EQ(r.transform.m[15], 1.0);
    }

    /* Entity references go through the client's map. */
    G_EntityClass *box = Test_DefineClass("box", "model");
    G_Entity *e = G_Entity_New(NULL, box, NULL);
    ASSERT_NE(e, nullptr);
    // The map leads from the server's entity number to the client's own index, so 77 on the wire
    // stands for this entity.
    G_NetEntityMap[77] = (int16_t)G_Entity_GetIndex(e);
    unsigned char data[16];
    G_PacketBuffer b;
    G_PacketBuffer_Init(&b, 0, sizeof(data), data);
    G_PacketBuffer_WriteShort(&b, 77);
    G_PacketBuffer_WriteShort(&b, 78);
    G_PacketBuffer_WriteShort(&b, 5000);
    G_PacketBuffer_WriteEntity(&b, e);
    G_PacketBuffer_WriteEntity(&b, NULL);
    // Writing uses the entity's own index without the map, and NULL is sent as 0xFFFF.
    EXPECT_EQ(data[6] << 8 | data[7], (int)G_Entity_GetIndex(e));
    EXPECT_EQ(data[8] << 8 | data[9], 0xFFFF);
    G_PacketBuffer_Init(&b, b.length, sizeof(data), data);
    EXPECT_EQ(G_PacketBuffer_ReadEntity(&b), e);
    EXPECT_EQ(G_PacketBuffer_ReadEntity(&b), nullptr); /* not seen by the client */
    EXPECT_EQ(G_PacketBuffer_ReadEntity(&b), nullptr); /* beyond the pool */
    // This steps over the entity's own index to reach the 0xFFFF behind it. The result is not
    // checked, as the test maps number 77 alone.
    G_PacketBuffer_ReadEntity(&b);
    EXPECT_EQ(G_PacketBuffer_ReadEntity(&b), nullptr);
    EXPECT_EQ(G_PacketBuffer_ReadEntity(&b), nullptr); /* past the end */
    EXPECT_EQ(b.overflow, 1);
    Test_WorldDown();
}
