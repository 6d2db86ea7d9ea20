/*
 * Textures: the Targa reader and the image operations on their own, then
 * loading, upload and cube maps on the real GL of the tests' X server. What
 * GL holds is read back through driver functions the program itself never
 * calls, looked up here by name.
 */
#include <SDL.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "material.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_view.h"
#include "resource.h"
#include "system.h"
#include "test_support.h"
#include "test_video.h"
#include "texture.h"

namespace {

/* A Targa file: the header's fields, then ID, colour map and pixel bytes as given. */
struct Tga {
    // The defaults describe an uncompressed 24-bit image stored bottom row first, so a test sets
    // just what it needs. The length fields are independent of the strings below: a file may claim
    // an ID of 200 bytes and carry 5, which is how the cut files are built.
    int idLength = 0, type = 2, cmapIndex = 0, cmapLength = 0, cmapSize = 0;
    int width = 0, height = 0, bits = 24, attributes = 0;
    std::string id, cmap, data;
    // The tests leave this at 0 even for colour-mapped files, so decoding those must go by the
    // image type and not by this field.
    int cmapType = 0, x = 0, y = 0;

    // The header comes to 18 bytes, whatever the field values. Tests that cut a file with
    // substr(0, 18) rely on that to keep exactly the header.
    std::string Bytes() const
    {
        std::string h;
        auto u8 = [&](int v) { h += (char)(v & 0xFF); };
        // Low byte first: a width of 4097 (0x1001) is written as 0x01, 0x10.
        auto u16 = [&](int v) {
            u8(v);
            u8(v >> 8);
        };
        u8(idLength);
        u8(cmapType);
        u8(type);
        u16(cmapIndex);
        u16(cmapLength);
        u8(cmapSize);
        u16(x);
        u16(y);
        u16(width);
        u16(height);
        u8(bits);
        u8(attributes);
        return h + id + cmap + data;
    }
};

// Takes ints so that values above 127 and computed ones can stand in a braced list without
// narrowing errors. Each is cut to its low byte, and zero bytes are kept because the string
// carries its length.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += (char)v;
    return s;
}

/* Pixels as 0xRRGGBBAA, top row first. */
typedef std::vector<uint32_t> Pixels;

// Builds each value by shifts, so the result is the same on any byte order. The casts come before
// the shifts because a byte of 128 or more, promoted to int and shifted by 24, would not fit a
// signed int.
Pixels Unpack(const unsigned char *rgba, int count)
{
    Pixels p;
    for (int i = 0; i < count; i++)
        p.push_back((uint32_t)rgba[i * 4] << 24 | (uint32_t)rgba[i * 4 + 1] << 16 | (uint32_t)rgba[i * 4 + 2] << 8 |
                    rgba[i * 4 + 3]);
    return p;
}

// The inverse of Unpack: 0x01020304 becomes the bytes 1, 2, 3, 4, that is R, G, B, A.
std::vector<unsigned char> Pack(const Pixels &pixels)
{
    std::vector<unsigned char> bytes;
    for (uint32_t p : pixels)
        for (int shift : {24, 16, 8, 0})
            bytes.push_back((unsigned char)(p >> shift));
    return bytes;
}

struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    Pixels pixels;
    std::string error;
};

// Runs the reader and copies what it returns into values the test can keep. Pixels and error text
// are both blocks the caller must free, and they are checked separately, so a result with either
// one is handled. The pixels are unpacked before their block is freed.
Decoded Decode(const std::string &file)
{
    Decoded d;
    char *error = NULL;
    unsigned char *pixels = LoadTarga((const unsigned char *)file.data(), file.size(), &d.width, &d.height, &error);
    if (pixels) {
        d.ok = true;
        d.pixels = Unpack(pixels, d.width * d.height);
        Mem_Free(pixels, __FILE__, __LINE__);
    }
    if (error) {
        d.error = error;
        Mem_Free(error, __FILE__, __LINE__);
    }
    return d;
}

/* A 256-entry colour map whose entry i is (i, 255 - i, i / 2) in B, G, R order, alpha i ^ 0x55 at 32 bits. */
std::string ColorMap(int entrySize, int entries = 256)
{
    // Entry 5 is the bytes 5, 250, 2 and, at 32 bits, 0x50. No two entries are equal, so a wrong
    // index shows in the decoded pixel. A count below 256 gives a map that ends early.
    std::string map;
    for (int i = 0; i < entries; i++) {
        map += (char)i;
        map += (char)(255 - i);
        map += (char)(i / 2);
        if (entrySize == 32)
            map += (char)(i ^ 0x55);
    }
    return map;
}

// The pixel that entry i must decode to, with red and blue swapped from the file's order. Entry 5
// gives 0x02FA05FF from a 24-bit map and 0x02FA0550 from a 32-bit one.
uint32_t MapEntry(int i, int entrySize)
{
    return (uint32_t)(i / 2) << 24 | (uint32_t)(255 - i) << 16 | (uint32_t)i << 8 |
           (entrySize == 32 ? (uint32_t)(i ^ 0x55) : 255u);
}

const uint32_t W = 0xFFFFFFFF; /* opaque white: what missing bytes read as */

// Needs no window and no GL: the functions tested here work on plain byte arrays.
class TargaTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

} // namespace

// In the bottom-up 2 x 2 case the first six bytes are the lower row, so the result starts with the
// pixel stored as 7, 8, 9, which reads 0x090807 once B, G, R is turned round. In the run-length
// cases a header's top bit marks a run and its low seven bits hold the count less one: 0x83 is a
// run of 4, 0x01 two raw pixels, and 0x89 a run of 10 of which a 2 x 2 image keeps 4.
TEST_F(TargaTest, DecodesEveryTypeAndOrientationToTopDownRGBA)
{
    struct Case {
        const char *what;
        Tga file;
        int width, height;
        Pixels expected;
    };
    auto tga = [](int type, int bits, int w, int h, int attributes, std::string data) {
        Tga t;
        t.type = type;
        t.bits = bits;
        t.width = w;
        t.height = h;
        t.attributes = attributes;
        t.data = data;
        return t;
    };
    // A colour-mapped file, stored top row first, whose data bytes are indices into the full
    // 256-entry map, or run-length packets of such indices for type 9.
    auto mapped = [](int type, int entrySize, int w, int h, std::string data) {
        Tga t;
        t.type = type;
        t.bits = 8;
        t.cmapLength = 256;
        t.cmapSize = entrySize;
        t.cmap = ColorMap(entrySize);
        t.width = w;
        t.height = h;
        t.attributes = 0x20;
        t.data = data;
        return t;
    };
    // Were the ID not skipped, the pixel would be read from "abc" and come out as 0x636261FF
    // instead of 0x030201FF.
    Tga withId = tga(2, 24, 1, 1, 0x20, Bytes({1, 2, 3}));
    withId.idLength = 4;
    withId.id = "abcd";
    /* Bits other than 0x10 and 0x20 (alpha depth, interleaving) change nothing. */
    const Case cases[] = {
        {"24-bit bottom-up", tga(2, 24, 2, 2, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})), 2, 2,
         {0x090807FF, 0x0C0B0AFF, 0x030201FF, 0x060504FF}},
        {"32-bit top-down", tga(2, 32, 2, 1, 0x28, Bytes({1, 2, 3, 4, 5, 6, 7, 8})), 2, 1, {0x03020104, 0x07060508}},
        {"grey bottom-up", tga(3, 8, 1, 2, 0xC0, Bytes({10, 20})), 1, 2, {0x141414FF, 0x0A0A0AFF}},
        {"colour map of 24 bits", mapped(1, 24, 3, 1, Bytes({0, 5, 255})), 3, 1,
         {MapEntry(0, 24), MapEntry(5, 24), MapEntry(255, 24)}},
        {"colour map of 32 bits", mapped(1, 32, 2, 1, Bytes({0, 200})), 2, 1, {MapEntry(0, 32), MapEntry(200, 32)}},
        {"image ID skipped", withId, 1, 1, {0x030201FF}},
        /* Run-length: a run of 4 across the end of a 3-wide row, then 2 raw pixels. */
        {"type 10 run across a row", tga(10, 24, 3, 2, 0x20, Bytes({0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9})), 3, 2,
         {0x030201FF, 0x030201FF, 0x030201FF, 0x030201FF, 0x060504FF, 0x090807FF}},
        {"type 10 bottom-up, 32 bits", tga(10, 32, 2, 2, 0, Bytes({0x81, 1, 2, 3, 4, 0x81, 5, 6, 7, 8})), 2, 2,
         {0x07060508, 0x07060508, 0x03020104, 0x03020104}},
        {"type 10 packet past the image end", tga(10, 24, 2, 2, 0x20, Bytes({0x89, 9, 8, 7})), 2, 2,
         {0x070809FF, 0x070809FF, 0x070809FF, 0x070809FF}},
        {"type 9", mapped(9, 24, 4, 1, Bytes({0x82, 7, 0x00, 9})), 4, 1,
         {MapEntry(7, 24), MapEntry(7, 24), MapEntry(7, 24), MapEntry(9, 24)}},
        {"type 11", tga(11, 8, 3, 1, 0x20, Bytes({0x01, 1, 2, 0x80, 3})), 3, 1, {0x010101FF, 0x020202FF, 0x030303FF}},
    };
    for (const Case &c : cases) {
        Decoded d = Decode(c.file.Bytes());
        ASSERT_TRUE(d.ok) << c.what << ": " << d.error;
        EXPECT_EQ(d.width, c.width) << c.what;
        EXPECT_EQ(d.height, c.height) << c.what;
        EXPECT_EQ(d.pixels, c.expected) << c.what;
    }
}

// A file cut short still decodes to its full size. Filling works by channel and not by pixel:
// after the bytes 4, 5 the second pixel keeps B = 4 and G = 5 and gets only its red from the
// filler, giving 0xFF0504FF.
TEST_F(TargaTest, MissingBytesReadAsOpaqueWhite)
{
    struct Case {
        const char *what;
        std::string file;
        Pixels expected;
    };
    Tga raw;
    raw.width = 2;
    raw.height = 2;
    raw.attributes = 0x20;
    raw.data = Bytes({1, 2, 3, 4, 5}); /* one pixel, then B and G of the next */
    Tga raw32 = raw;
    raw32.bits = 32;
    raw32.data = Bytes({1, 2, 3}); /* B, G, R of the first pixel */
    Tga rle = raw;
    rle.type = 10;
    rle.data = Bytes({0x00, 1, 2, 3}); /* one raw pixel; no header after it */
    Tga rleCut = rle;
    // The run header still counts for all four pixels, so the partly filled pixel 0xFFFF01FF is
    // repeated instead of giving way to white.
    rleCut.data = Bytes({0x83, 1}); /* a run whose pixel has only its B */
    Tga inId = raw;
    // The claimed ID reaches far past the end of the file, so the pixel data would start where
    // there are no bytes at all.
    inId.idLength = 200;
    inId.id = "short";
    inId.data = "";
    Tga inMap;
    inMap.type = 1;
    inMap.bits = 8;
    inMap.cmapLength = 256;
    inMap.cmapSize = 24;
    // Only 10 of the 256 entries are present, so the map runs out before the pixel data could
    // begin.
    inMap.cmap = ColorMap(24, 10);
    inMap.width = 2;
    inMap.height = 1;
    // The last case is the shortest file accepted: 19 bytes, the header and one pixel byte. That
    // byte, 'x' (0x78), becomes the first pixel's blue. With 18 bytes the file is refused, as the
    // next test shows.
    const Case cases[] = {
        {"type 2 cut in a pixel", raw.Bytes(), {0x030201FF, 0xFF0504FF, W, W}},
        {"32-bit pixel without alpha", raw32.Bytes(), {0x030201FF, W, W, W}},
        {"type 10 cut after a packet", rle.Bytes(), {0x030201FF, W, W, W}},
        {"type 10 run cut in its pixel", rleCut.Bytes(), {0xFFFF01FF, 0xFFFF01FF, 0xFFFF01FF, 0xFFFF01FF}},
        {"ending in its ID", inId.Bytes(), {W, W, W, W}},
        {"ending in its colour map", inMap.Bytes(), {W, W}},
        {"a header and nothing more", raw.Bytes().substr(0, 18) + "x", {0xFFFF78FF, W, W, W}},
    };
    for (const Case &c : cases) {
        Decoded d = Decode(c.file);
        ASSERT_TRUE(d.ok) << c.what << ": " << d.error;
        EXPECT_EQ(d.pixels, c.expected) << c.what;
    }
}

TEST_F(TargaTest, RefusedFilesExplainWithTheHeader)
{
    // A 1 x 1 file of 21 bytes that decodes. Each case below changes a copy of it, so a refusal
    // comes from the change alone.
    Tga valid;
    valid.width = 1;
    valid.height = 1;
    valid.data = Bytes({1, 2, 3});

    /* The shortest files have no header to show. */
    EXPECT_EQ(Decode(valid.Bytes().substr(0, 18)).error, "LoadTarga error: file too small to be a targa image\n");
    EXPECT_EQ(Decode("").error, "LoadTarga error: file too small to be a targa image\n");

    Tga wide = valid;
    // One past the largest width accepted: another test loads an image 4096 wide. The x origin and
    // ID length are set so that the printed header shows more than defaults.
    wide.width = 4097;
    wide.x = 3;
    wide.idLength = 1;
    wide.id = "i";
    EXPECT_EQ(Decode(wide.Bytes()).error, "LoadTarga error: invalid image size\nTargaHeader:\nuint8 id_length = 1;\n"
                                          "uint8 colormap_type = 0;\nuint8 image_type = 2;\nuint16 colormap_index = "
                                          "0;\nuint16 colormap_length = 0;\nuint8 colormap_size = 0;\nuint16 "
                                          "x_origin = 3;\nuint16 y_origin = 0;\nuint16 width = 4097;\nuint16 height "
                                          "= 1;\nuint8 pixel_size = 24;\nuint8 attributes = 0;\n");

    // The change is a plain function pointer, which a lambda without captures converts to, so the
    // table can hold one edit per row.
    struct Case {
        const char *message;
        void (*change)(Tga &);
    };
    // Most rows set the other fields to accepted values, so just one rule is broken. The row with
    // type 1 and 16 bits also leaves the colour map length at 0, so the pixel size has to be
    // checked before the map.
    const Case cases[] = {
        {"invalid image size", [](Tga &t) { t.height = 0; }},
        {"invalid image size", [](Tga &t) { t.width = 0; }},
        {"only 24bit and 32bit pixel sizes supported for type 2 and type 10 images", [](Tga &t) { t.bits = 16; }},
        {"only 24bit and 32bit pixel sizes supported for type 2 and type 10 images",
         [](Tga &t) {
             t.type = 10;
             t.bits = 8;
         }},
        {"only 8bit pixel size for type 1, 3, 9, and 11 images supported",
         [](Tga &t) {
             t.type = 1;
             t.bits = 16;
         }},
        {"only 8bit pixel size for type 1, 3, 9, and 11 images supported",
         [](Tga &t) {
             t.type = 11;
             t.bits = 24;
         }},
        {"only 256 colormap_length supported",
         [](Tga &t) {
             t.type = 9;
             t.bits = 8;
             t.cmapLength = 255;
             t.cmapSize = 24;
         }},
        {"colormap_index not supported",
         [](Tga &t) {
             t.type = 1;
             t.bits = 8;
             t.cmapLength = 256;
             t.cmapIndex = 1;
             t.cmapSize = 24;
         }},
        {"only 32 and 24 bit colormap_size supported",
         [](Tga &t) {
             t.type = 1;
             t.bits = 8;
             t.cmapLength = 256;
             t.cmapSize = 16;
         }},
        {"only type 1, 2, 3, 9, 10, and 11 targa RGB images supported", [](Tga &t) { t.type = 4; }},
        {"only type 1, 2, 3, 9, 10, and 11 targa RGB images supported", [](Tga &t) { t.type = 0; }},
        {"origin must be in top left or bottom left, top right and bottom right are not supported",
         [](Tga &t) { t.attributes = 0x30; }},
        {"origin must be in top left or bottom left, top right and bottom right are not supported",
         [](Tga &t) { t.attributes = 0x10; }},
    };
    for (const Case &c : cases) {
        Tga t = valid;
        c.change(t);
        Decoded d = Decode(t.Bytes());
        EXPECT_FALSE(d.ok) << c.message;
        // Only the start of the message, the image type and the last header line are compared
        // here. The whole header text is compared once, for the 4097-wide file above.
        std::string head = std::string("LoadTarga error: ") + c.message + "\nTargaHeader:\nuint8 id_length = ";
        EXPECT_EQ(d.error.substr(0, head.size()), head);
        EXPECT_NE(d.error.find("uint8 image_type = " + std::to_string(t.type) + ";\n"), std::string::npos) << d.error;
        std::string tail = "uint8 attributes = " + std::to_string(t.attributes) + ";\n";
        EXPECT_EQ(d.error.substr(d.error.size() - tail.size()), tail);
    }
}

TEST_F(TargaTest, ResamplingTakesTheNearestPixelBelowAndLeft)
{
    /* Source pixel i holds i; a 3 x 5 image to 4 x 8. */
    Pixels source;
    // The number sits in the alpha byte, with the other three channels 0. A pixel's value is its
    // row * 3 + its column, so each output pixel tells which source pixel it came from.
    for (uint32_t i = 0; i < 15; i++)
        source.push_back(i);
    std::vector<unsigned char> in = Pack(source), out(4 * 8 * 4);
    Texture_ResampleNearest(in.data(), 3, 5, out.data(), 4, 8);
    /* Columns: 0, 0, 1, 2 (step 49152 in 16.16); rows: y * 5 / 8. */
    const int rows[8] = {0, 0, 1, 1, 2, 3, 3, 4};
    // At x = 3 the position is 3 * 49152 = 147456, which is 2.25 in 16.16 and is cut to column 2.
    // With row 3 for y = 5, that output pixel holds 3 * 3 + 2 = 11.
    const int columns[4] = {0, 0, 1, 2};
    Pixels expected;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++)
            expected.push_back((uint32_t)(rows[y] * 3 + columns[x]));
    EXPECT_EQ(Unpack(out.data(), 32), expected);

    /* The same size copies. */
    std::vector<unsigned char> same(15 * 4);
    Texture_ResampleNearest(in.data(), 3, 5, same.data(), 3, 5);
    EXPECT_EQ(Unpack(same.data(), 15), source);
}

TEST_F(TargaTest, HalvingAveragesPairsInPlace)
{
    // Two rows of four pixels. Averages are cut, not rounded: in the first pair 0xFF and 0xFE give
    // 0xFE, and 0x10 and 0x11 give 0x10.
    Pixels image = {0x00FF1001, 0x02FE1103, 0x10000000, 0x20000000, 0x04040404, 0x06060606, 0xFFFFFFFF, 0xFDFDFDFD};
    std::vector<unsigned char> bytes = Pack(image);
    // Source and destination are the same array, so the halving must not overwrite a pixel it has
    // yet to read. The same holds for the height below.
    Texture_HalveWidth(bytes.data(), bytes.data(), 4, 2);
    EXPECT_EQ(Unpack(bytes.data(), 4), (Pixels{0x01FE1002, 0x18000000, 0x05050505, 0xFEFEFEFE}));
    // Works on the 2 x 2 result of the call above. In the first column 0xFE and 0x05 sum to 259
    // and give 129 (0x81).
    Texture_HalveHeight(bytes.data(), bytes.data(), 2, 2);
    EXPECT_EQ(Unpack(bytes.data(), 2), (Pixels{0x03810A03, 0x8B7F7F7F}));
}

TEST_F(TargaTest, HeightMapsBecomeNormalMapsWithTheEdgeRule)
{
    /* Heights 0 and 765 side by side: a slope to the right, wrapping back to 0 unless clamped. */
    Pixels heights = {0x000000FF, 0xFFFFFFFF};
    std::vector<unsigned char> in = Pack(heights), out(8);
    struct Case {
        int clamp;
        float bump;
        Pixels expected;
    };
    // Height is the sum of R, G and B, and a step of 765 at bump 1 is a slope of 45 degrees. The
    // normal (-0.707, 0, 0.707) is stored as 128 + 127 * n, cut: 0x26, 0x80, 0xD9. The second
    // pixel wraps to height 0 and leans the other way, 0xD9. The bump 1e-40f is so small that its
    // reciprocal exceeds the largest float, yet it must give the same flat result as 0. A negative
    // bump flips the blue channel, not the red.
    const Case cases[] = {
        {0, 1, {0x2680D900, 0xD980D9FF}},
        {1, 1, {0x2680D900, 0x8080FFFF}}, /* the last column is its own right neighbour */
        {0, 0, {0x8080FF00, 0x8080FFFF}}, /* bump 0: flat, height kept in alpha */
        {0, 1e-40f, {0x8080FF00, 0x8080FFFF}},
        {0, -1, {0x26802600, 0xD98026FF}},
    };
    for (const Case &c : cases) {
        Texture_HeightmapToNormalmap(in.data(), out.data(), 2, 1, c.clamp, c.bump);
        EXPECT_EQ(Unpack(out.data(), 2), c.expected) << c.clamp << " " << c.bump;
    }

    /* The lower neighbour: the next row, past the last row row 0 (or itself when clamped). */
    Pixels column = {0x000000FF, 0x555555FF};
    in = Pack(column);
    // The step is 3 * 0x55 = 255, a third of 765, so the normal is about (0, 0.316, 0.949), stored
    // as 0x80, 0xA8, 0xF8. Green rises above 0x80 when the lower neighbour is higher, while red
    // falls below it when the right neighbour is higher.
    Texture_HeightmapToNormalmap(in.data(), out.data(), 1, 2, 0, 1);
    EXPECT_EQ(Unpack(out.data(), 2), (Pixels{0x80A8F800, 0x8057F855}));
    Texture_HeightmapToNormalmap(in.data(), out.data(), 1, 2, 1, 1);
    EXPECT_EQ(Unpack(out.data(), 2), (Pixels{0x80A8F800, 0x8080FF55}));
}

/* ---------------------------------------------------------------------- */
/* loading and upload on real GL */

namespace {

#define TEST_GL_QUADS 0x0007
#define TEST_GL_TEXTURE_WIDTH 0x1000
#define TEST_GL_TEXTURE_HEIGHT 0x1001
#define TEST_GL_TEXTURE_INTERNAL_FORMAT 0x1003
#define TEST_GL_PROJECTION 0x1701
#define TEST_GL_DEPTH_COMPONENT24 0x81A6

typedef void(DYNGL_APIENTRY *GetTexLevelParameteriv)(GLenum, GLint, GLenum, GLint *);
typedef void(DYNGL_APIENTRY *GetTexParameteriv)(GLenum, GLenum, GLint *);
typedef void(DYNGL_APIENTRY *GetTexImage)(GLenum, GLint, GLenum, GLenum, GLvoid *);
typedef GLboolean(DYNGL_APIENTRY *IsTexture)(GLuint);

// A GL entry point has no user argument, so the driver's function and the pretended limit are
// globals. A test must save the driver's function here before it puts LimitedGetIntegerv into the
// slot, since the replacement calls it for every query.
DynGL_PFN_glGetIntegerv g_driverGetIntegerv;
GLint g_maxTextureSize;
void DYNGL_APIENTRY LimitedGetIntegerv(GLenum name, GLint *value)
{
    g_driverGetIntegerv(name, value);
    // Both limits are overridden, so one replacement serves flat textures and cube maps. Other
    // queries keep the driver's answer.
    if (name == GL_MAX_TEXTURE_SIZE || name == GL_MAX_CUBE_MAP_TEXTURE_SIZE)
        *value = g_maxTextureSize;
}

// Runs each test on a fresh set of game folders and a 64 x 64 OpenGL window, the size
// DrawQuadrants draws and reads at. The helpers bind the texture they inspect and leave it bound.
class TextureTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_GameVideoUp(work.c_str())) << SDL_GetError();
        ASSERT_EQ(System_SetVideoMode(64, 64, 32, 0, 1), 1);
        ASSERT_EQ(R_State.initialised, 1);
        // Looked up only after the video mode is set, when a GL context exists to supply the
        // functions.
        levelParameter = (GetTexLevelParameteriv)SDL_GL_GetProcAddress("glGetTexLevelParameteriv");
        parameter = (GetTexParameteriv)SDL_GL_GetProcAddress("glGetTexParameteriv");
        image = (GetTexImage)SDL_GL_GetProcAddress("glGetTexImage");
        isTexture = (IsTexture)SDL_GL_GetProcAddress("glIsTexture");
    }
    void TearDown() override { Test_GameVideoDown(); }
    void Write(const std::string &name, const std::string &bytes)
    {
        // A failed write ends only this helper, not the calling test. The rescan after each write
        // lets the next lookup by name find the new file.
        ASSERT_TRUE(Test_WriteFile(base + name, bytes));
        File_Rescan();
    }
    /* Binds the texture as GL_TEXTURE_2D (or target) and reads a parameter of a level. */
    GLint Level(uint32_t texnum, int level, GLenum name, GLenum target = GL_TEXTURE_2D)
    {
        // A cube map is bound as a whole, but its levels are asked for by face, so the bind target
        // and the query target differ. The -1 stays in place if GL rejects the query, as no real
        // size or format would be -1.
        GLint value = -1;
        glBindTexture(target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, texnum);
        levelParameter(target, level, name, &value);
        return value;
    }
    GLint Parameter(uint32_t texnum, GLenum name, GLenum target = GL_TEXTURE_2D)
    {
        // Filters and wraps belong to the texture as a whole, so a cube map is passed as
        // GL_TEXTURE_CUBE_MAP here, not as one of its faces.
        GLint value = -1;
        glBindTexture(target, texnum);
        parameter(target, name, &value);
        return value;
    }
    Pixels Image(uint32_t texnum, int level, GLenum target = GL_TEXTURE_2D)
    {
        // The two Level calls also bind the texture, which the read below depends on. Rows come
        // back in the order they were uploaded, and with four bytes per pixel GL's default row
        // alignment adds no padding.
        int w = Level(texnum, level, TEST_GL_TEXTURE_WIDTH, target);
        int h = Level(texnum, level, TEST_GL_TEXTURE_HEIGHT, target);
        std::vector<unsigned char> bytes((size_t)w * h * 4);
        image(target, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return Unpack(bytes.data(), w * h);
    }
    /* Draws the texture over the whole window with fixed-function texturing; the four quadrants' centres. */
    Pixels DrawQuadrants(uint32_t texnum)
    {
        glViewport(0, 0, 64, 64);
        glMatrixMode(TEST_GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -1, 1); /* y down: texture row 0 at the top */
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texnum);
        // White leaves the texel's colour unchanged under GL's default modulating of texture and
        // vertex colour.
        glColor4f(1, 1, 1, 1);
        glBegin(TEST_GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(0, 0, 0);
        glTexCoord2f(1, 0);
        glVertex3f(1, 0, 0);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, 0);
        glTexCoord2f(0, 1);
        glVertex3f(0, 1, 0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        Pixels quadrants;
        // Reads top left, top right, bottom left, bottom right, the order Pixels uses. Window
        // pixel (16, 48) lies at about (0.26, 0.24) of the texture counted from the top, inside
        // texel (0, 0) of a 2 x 2 image. With nearest filtering each quadrant is a single colour.
        for (int y : {48, 16}) /* GL's rows count up from the bottom */
            for (int x : {16, 48}) {
                unsigned char rgba[4];
                glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
                quadrants.push_back(Unpack(rgba, 1)[0]);
            }
        return quadrants;
    }

    GetTexLevelParameteriv levelParameter;
    GetTexParameteriv parameter;
    GetTexImage image;
    IsTexture isTexture;
};

/* Colours within 2 of each other in every channel. */
::testing::AssertionResult Near(const Pixels &a, const Pixels &b)
{
    // Different sizes count as a mismatch and keep the loop from running, so no index passes the
    // end of the shorter list. The channels are compared as ints because an unsigned difference
    // would wrap when a is below b.
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); i++)
        for (int shift : {24, 16, 8, 0})
            same = same && abs((int)((a[i] >> shift) & 255) - (int)((b[i] >> shift) & 255)) <= 2;
    if (same)
        return ::testing::AssertionSuccess();
    std::string text;
    char hex[16];
    for (uint32_t p : a) {
        snprintf(hex, sizeof(hex), "%08X ", p);
        text += hex;
    }
    return ::testing::AssertionFailure() << "got " << text;
}

Tga Image2x2(int type, int bits, int attributes, const std::string &data)
{
    Tga t;
    t.type = type;
    t.bits = bits;
    t.width = 2;
    t.height = 2;
    t.attributes = attributes;
    t.data = data;
    return t;
}

} // namespace

TEST_F(TextureTest, FixturesUploadAndDrawTheirQuadrants)
{
    /* Red, green / blue, white, top row first, in each coding. */
    const Pixels quadrants = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
    // Two packets of two raw indices. The file is bottom-up, so 3, 4 (blue, white) is the lower
    // row and 1, 2 (red, green) the upper one.
    Tga mapped = Image2x2(9, 8, 0, Bytes({0x01, 3, 4, 0x01, 1, 2}));
    mapped.cmapLength = 256;
    mapped.cmapSize = 24;
    mapped.cmap = std::string(256 * 3, '\0');
    // Entries are in B, G, R order: {0, 0, 255} is red.
    const unsigned char entries[5][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (int i = 1; i < 5; i++)
        for (int b = 0; b < 3; b++)
            mapped.cmap[i * 3 + b] = (char)entries[i][b];
    struct Case {
        const char *name;
        Tga file;
        int components; /* as GL reports the internal format it was given */
    };
    const Case cases[] = {
        {"raw24.tga", Image2x2(2, 24, 0, Bytes({255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0})), 3},
        {"raw32.tga", Image2x2(2, 32, 0x28, Bytes({0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 254})),
         4},
        {"runs.tga", Image2x2(10, 24, 0x20, Bytes({0x00, 0, 0, 255, 0x80, 0, 255, 0, 0x01, 255, 0, 0, 255, 255, 255})),
         3},
        {"mapped.tga", mapped, 3},
    };
    for (const Case &c : cases) {
        Write(c.name, c.file.Bytes());
        std::string out;
        uint32_t texnum = 0;
        out = Test_Captured([&] { texnum = Texture_GetTexNum(Texture_Register(c.name, 1, TEXTUREFLAG_NEAREST, 0)); });
        // A load that succeeds prints nothing, so any text captured here is an error message.
        EXPECT_EQ(out, "") << c.name;
        ASSERT_NE(texnum, 0u) << c.name;
        EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_INTERNAL_FORMAT), c.components) << c.name;
        Pixels expected = quadrants;
        if (c.components == 4)
            expected[3] = 0xFFFFFFFE;
        EXPECT_TRUE(Near(Image(texnum, 0), expected)) << c.name;
        expected[3] = 0xFFFFFFFF; /* the window has no alpha to show */
        Pixels drawn = DrawQuadrants(texnum);
        for (uint32_t &p : drawn)
            p |= 0xFF;
        EXPECT_TRUE(Near(drawn, expected)) << c.name;
    }
}

TEST_F(TextureTest, FlagsChooseFiltersWrapsAndMipLevels)
{
    Tga eight;
    eight.width = 8;
    eight.height = 2;
    eight.attributes = 0x20;
    // Blue holds i * 16 and red 255 minus that. The first row is i = 0 to 7 and the second 8 to
    // 15, so both the columns and the rows differ and a filter that skipped either direction would
    // show.
    for (int i = 0; i < 16; i++)
        eight.data += Bytes({i * 16, 0, 255 - i * 16});
    Write("eight.tga", eight.Bytes());
    struct Case {
        int flags;
        GLint minFilter, magFilter, wrap;
        int levels;
    };
    const Case cases[] = {
        {0, GL_LINEAR, GL_LINEAR, GL_REPEAT, 1},
        {TEXTUREFLAG_CLAMP, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 1},
        {TEXTUREFLAG_NEAREST, GL_NEAREST, GL_NEAREST, GL_REPEAT, 1},
        {TEXTUREFLAG_MIPMAP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 4},
        {TEXTUREFLAG_MIPMAP | TEXTUREFLAG_NEAREST | TEXTUREFLAG_CLAMP, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
         GL_CLAMP_TO_EDGE, 4},
    };
    std::vector<int> indices;
    for (const Case &c : cases) {
        int index = Texture_Register("eight.tga", 1, c.flags, 0);
        indices.push_back(index);
        uint32_t texnum = Texture_GetTexNum(index);
        ASSERT_NE(texnum, 0u);
        EXPECT_EQ(Parameter(texnum, GL_TEXTURE_MIN_FILTER), c.minFilter) << c.flags;
        EXPECT_EQ(Parameter(texnum, GL_TEXTURE_MAG_FILTER), c.magFilter) << c.flags;
        EXPECT_EQ(Parameter(texnum, GL_TEXTURE_WRAP_S), c.wrap) << c.flags;
        EXPECT_EQ(Parameter(texnum, GL_TEXTURE_WRAP_T), c.wrap) << c.flags;
        /* Levels 8 x 2, 4 x 1, 2 x 1, 1 x 1 with mipmaps. */
        const int sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
        for (int level = 0; level < c.levels; level++) {
            EXPECT_EQ(Level(texnum, level, TEST_GL_TEXTURE_WIDTH), sizes[level][0]) << c.flags << " " << level;
            EXPECT_EQ(Level(texnum, level, TEST_GL_TEXTURE_HEIGHT), sizes[level][1]) << c.flags << " " << level;
        }
        if (c.levels > 1) {
            /* Each level a 2 x 2 box filter of the one before: red (0, 16, ..., 240) by columns. */
            Pixels level1 = Image(texnum, 1);
            // The first texel averages i = 0, 1, 8 and 9, a mean of 4.5: blue 72 (0x48) and red
            // 255 - 72 = 183 (0xB7).
            EXPECT_EQ(level1, (Pixels{0xB70048FF, 0x970068FF, 0x770088FF, 0x5700A8FF}));
            // The last level is the mean of all sixteen pixels, i = 7.5: blue 120 (0x78), red 135
            // (0x87).
            EXPECT_EQ(Image(texnum, 3), (Pixels{0x870078FF}));
        }
    }
    /* One file with other flags is another texture; the same parameters give the same index. */
    for (size_t i = 1; i < indices.size(); i++)
        EXPECT_NE(indices[i], indices[0]);
    // Filter and wrap settings are stored in the GL texture itself, so each set of flags needs a
    // GL object of its own.
    EXPECT_NE(Texture_GetTexNum(indices[0]), Texture_GetTexNum(indices[1]));
    EXPECT_EQ(Texture_Register("eight.tga", 0, 0, 0), indices[0]);
    // Names are matched without regard to case, and the last argument below counts towards a
    // texture's identity just as the flags do.
    EXPECT_EQ(Texture_Register("EIGHT.TGA", 0, 0, 0), indices[0]);
    EXPECT_NE(Texture_Register("eight.tga", 0, 0, 2.5), indices[0]);
}

TEST_F(TextureTest, SizesRoundUpToPowersOfTwoAndHalveToTheDriversLimit)
{
    Tga odd;
    odd.width = 3;
    odd.height = 5;
    // A bottom-up 3 x 5 image, 45 bytes. Neither side is a power of two, and they round up
    // separately: 3 to 4 and 5 to 8.
    odd.data = std::string(3 * 5 * 3, '\x40');
    Write("odd.tga", odd.Bytes());
    uint32_t texnum = Texture_GetTexNum(Texture_Register("odd.tga", 1, 0, 0));
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_HEIGHT), 8);

    /* A driver limited to 2048: 4096 x 16 uploads as 2048 x 16, its columns averaged in pairs. */
    Tga wide;
    wide.width = 4096;
    wide.height = 16;
    wide.attributes = 0x20;
    // Red alternates between 50 and 100 along each row, so a halved row is 75 (0x4B) throughout,
    // while one that merely dropped every other column would show 50 or 100.
    for (int i = 0; i < 4096 * 16; i++)
        wide.data += Bytes({0, 0, (i & 1) ? 100 : 50});
    Write("wide.tga", wide.Bytes());
    // The driver's function is saved before the slot is changed, and put back straight after the
    // load so that the checks below run on the real driver.
    g_driverGetIntegerv = (DynGL_PFN_glGetIntegerv)DynGL_EntryPoints[DYNGL_SLOT_glGetIntegerv].active;
    DynGL_EntryPoints[DYNGL_SLOT_glGetIntegerv].active = (DynGL_Proc)LimitedGetIntegerv;
    g_maxTextureSize = 2048;
    texnum = Texture_GetTexNum(Texture_Register("wide.tga", 1, 0, 0));
    DynGL_EntryPoints[DYNGL_SLOT_glGetIntegerv].active = (DynGL_Proc)g_driverGetIntegerv;
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_WIDTH), 2048);
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_HEIGHT), 16);
    EXPECT_EQ(Image(texnum, 0)[5], 0x4B0000FFu);
}

TEST_F(TextureTest, FailuresLeaveTheTextureWithoutAGLObject)
{
    // Both origin bits set, the top right corner, which the reader refuses. The value 0x30 appears
    // as 48 in the printed header.
    Tga flipped = Image2x2(2, 24, 0x30, std::string(12, '\0'));
    Write("flipped.tga", flipped.Bytes());
    // A file that isn't there gives only the loader's line. One that is found but refused gives
    // the reader's message first and then the same line.
    std::string out = Test_Captured([] { EXPECT_EQ(Texture_GetTexNum(Texture_Register("missing.tga", 1, 0, 0)), 0u); });
    EXPECT_EQ(out, "^6Failed to load texture ^7missing.tga\n");
    int index = 0;
    // With 1 as the second argument the file is loaded during registration, so the messages fall
    // inside this capture.
    out = Test_Captured([&] { index = Texture_Register("flipped.tga", 1, 0, 0); });
    EXPECT_EQ(out.rfind("^6Texture_LoadTargaFile ^7flipped.tga : LoadTarga error: origin must be in top left or "
                        "bottom left, top right and bottom right are not supported\nTargaHeader:\n",
                        0),
              0u)
        << out;
    // The header text already ends its last line and the print adds a line end of its own, which
    // makes the empty line before the second message.
    EXPECT_NE(out.find("uint8 attributes = 48;\n\n^6Failed to load texture ^7flipped.tga\n"), std::string::npos) << out;
    /* A failed load counts as loaded: no retry on the next use. */
    EXPECT_EQ(Texture_IsLoaded(index), 1);
    EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(Texture_Get(index), nullptr); }), "");

    /* The shortest files print their own line end, so an empty line follows. */
    Write("short.tga", "tiny");
    out = Test_Captured([] { Texture_Register("short.tga", 1, 0, 0); });
    EXPECT_EQ(out, "^6Texture_LoadTargaFile ^7short.tga : LoadTarga error: file too small to be a targa image\n\n"
                   "^6Failed to load texture ^7short.tga\n");
    EXPECT_EQ(Texture_Register("", 1, 0, 0), 0);
}

TEST_F(TextureTest, LoadsWhileTheRendererIsDownHoldNothingUntilItStarts)
{
    Write("late.tga", Image2x2(2, 24, 0, std::string(12, '\x7F')).Bytes());
    R_Shutdown();
    // The load runs without a renderer and is marked done, but there is no GL texture to hand out.
    // Without the flush when the renderer starts, the texture would stay empty.
    int index = Texture_Register("late.tga", 1, 0, 0);
    EXPECT_EQ(Texture_IsLoaded(index), 1);
    EXPECT_EQ(Texture_Get(index), nullptr);
    ASSERT_EQ(System_SetVideoMode(64, 64, 32, 0, 1), 1);
    EXPECT_EQ(Texture_IsLoaded(index), 0); /* the start flushed it */
    Texture *texture = Texture_Get(index);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->target, (uint32_t)GL_TEXTURE_2D);
    EXPECT_TRUE(isTexture(texture->texnum));

    /* Unloading deletes the GL texture; the next use makes a new one. */
    uint32_t old = texture->texnum;
    Resource_Flush();
    EXPECT_FALSE(isTexture(old));
    EXPECT_NE(Texture_GetTexNum(index), 0u);
}

TEST_F(TextureTest, CubeMapsLoadTheirSixSides)
{
    // In the order of GL's face constants, which follow one another from
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X, so an index into this array is also the offset of the face.
    const char *const sides[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    const Pixels colors = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0x00FFFFFF, 0xFF00FFFF};
    // A name without an extension stands for a cube map, whose files add "_px.tga" and so on. The
    // dot in "maps.old" belongs to a folder and must not be taken for an extension.
    for (const char *cube : {"env/sky", "maps.old/stone"}) {
        for (int i = 0; i < 6; i++) {
            Tga side;
            side.width = side.height = 4;
            for (int p = 0; p < 16; p++)
                side.data += Bytes({(int)(colors[i] >> 8) & 255, (int)(colors[i] >> 16) & 255, (int)(colors[i] >> 24)});
            Write(std::string(cube) + "_" + sides[i] + ".tga", side.Bytes());
        }
        int index = 0;
        EXPECT_EQ(Test_Captured([&] { index = Texture_Register(cube, 1, TEXTUREFLAG_MIPMAP, 0); }), "") << cube;
        Texture *texture = Texture_Get(index);
        ASSERT_NE(texture, nullptr) << cube;
        EXPECT_EQ(texture->target, (uint32_t)GL_TEXTURE_CUBE_MAP);
        EXPECT_EQ(Parameter(texture->texnum, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_CUBE_MAP), GL_LINEAR_MIPMAP_LINEAR);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(Image(texture->texnum, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), Pixels(16, colors[i])) << i;
            // Level 2 of a 4 x 4 side is the single texel left after 4, 2, 1. One colour
            // throughout stays exact through the averaging.
            EXPECT_EQ(Image(texture->texnum, 2, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), Pixels(1, colors[i])) << i;
        }
    }

    /* Faulty side sets: the first fault is named and nothing is made. */
    struct Case {
        const char *side;
        int width, height; /* 0: the side is missing */
        std::string message;
    };
    // In the 3 x 3 case the sides after it differ in size as well, but only the fault of the first
    // side may be reported.
    const Case cases[] = {
        {"ny", 0, 0, "^6Texture_Load: failed to load cubemap ^7bad^6 because of missing side ^7bad_ny.tga\n"},
        {"pz", 4, 2, "^6Texture_Load: failed to load cubemap ^7bad^6 because side ^7bad_pz.tga^6 is not square\n"},
        {"nx", 8, 8,
         "^6Texture_Load: failed to load cubemap ^7bad^6 because side ^7bad_nx.tga^6 is a different size than "
         "previous sides\n"},
        {"px", 3, 3,
         "^6Texture_Load: failed to load cubemap ^7bad^6 because side ^7bad_px.tga^6 is not a power of 2 size\n"},
        {"px", 0, 0, ""}, /* without its first side nothing is said */
    };
    for (const Case &c : cases) {
        unlink((base + "bad_px.tga").c_str());
        // Each pass writes all the sound sides again at 4 x 4, so the fault of the case before
        // does not carry over into this one.
        for (int i = 0; i < 6; i++) {
            Tga side;
            bool faulty = !strcmp(sides[i], c.side);
            side.width = faulty ? c.width : 4;
            side.height = faulty ? c.height : 4;
            side.data = std::string((size_t)side.width * side.height * 3, '\x20');
            std::string name = std::string("bad_") + sides[i] + ".tga";
            if (faulty && !c.width)
                unlink((base + name).c_str());
            else
                Write(name, side.Bytes());
        }
        File_Rescan();
        // The name "bad" is the same in each case and a failed load counts as loaded, so without
        // the flush only the first case would try to load it.
        Resource_Flush();
        int index = 0;
        EXPECT_EQ(Test_Captured([&] { index = Texture_Register("bad", 1, 0, 0); }), c.message) << c.side;
        EXPECT_EQ(Texture_Get(index), nullptr);
    }
}

TEST_F(TextureTest, CubeMapsHalveToTheDriversLimit)
{
    const char *const sides[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    for (const char *side : sides) {
        Tga t;
        t.width = t.height = 4;
        t.attributes = 0x20;
        // Columns of red 0, 40, 80 and 120, the same in every row. Halved to 2 x 2 they average to
        // 20 (0x14) and 100 (0x64), and joining rows changes nothing.
        for (int p = 0; p < 16; p++)
            t.data += Bytes({0, 0, (p % 4) * 40});
        Write(std::string("small_") + side + ".tga", t.Bytes());
    }
    g_driverGetIntegerv = (DynGL_PFN_glGetIntegerv)DynGL_EntryPoints[DYNGL_SLOT_glGetIntegerv].active;
    DynGL_EntryPoints[DYNGL_SLOT_glGetIntegerv].active = (DynGL_Proc)LimitedGetIntegerv;
    g_maxTextureSize = 2;
    uint32_t texnum = Texture_GetTexNum(Texture_Register("small", 1, 0, 0));
    DynGL_EntryPoints[DYNGL_SLOT_glGetIntegerv].active = (DynGL_Proc)g_driverGetIntegerv;
    // Offset 3 is the negative Y face, a side other than the first, which shows that the limit
    // applies beyond the side loaded first.
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_WIDTH, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3), 2);
    EXPECT_EQ(Image(texnum, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3), (Pixels{0x140000FF, 0x640000FF, 0x140000FF, 0x640000FF}));
}

TEST_F(TextureTest, TheShadowMapIsADepthTargetOfTheFramebuffer)
{
    int index = R_State.shadowMap.texture;
    ASSERT_NE(index, 0);
    EXPECT_EQ(Texture_IsLoaded(index), 1);
    uint32_t texnum = Texture_GetTexNum(index);
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_WIDTH), 4096);
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_HEIGHT), 8192);
    EXPECT_EQ(Level(texnum, 0, TEST_GL_TEXTURE_INTERNAL_FORMAT), TEST_GL_DEPTH_COMPONENT24);
    EXPECT_EQ(Parameter(texnum, GL_TEXTURE_COMPARE_MODE), GL_NONE);
    EXPECT_EQ(Parameter(texnum, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
    EXPECT_EQ(Parameter(texnum, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(Parameter(texnum, GL_DEPTH_TEXTURE_MODE), GL_LUMINANCE);

    /* The framebuffer is complete; a sun pass of one 2048 cascade leaves the rest of the atlas as it was. */
    GLuint framebuffer = (GLuint)R_State.shadowMap.framebuffer;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
    // glClear obeys the scissor box and the depth mask, so both must let it through for the whole
    // atlas to be filled.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 4096, 8192);
    glDepthMask(GL_TRUE);
    // The value 0.25 marks depth the sun pass has not touched. The clear value is GL state, so it
    // goes back to 1 before the pass runs.
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // The pass leaves the shadow framebuffer bound, and the reads below take their depths from it
    // without binding it again.
    EXPECT_EQ(Test_Captured([] { R_ShadowMap_Begin(2048, 1); }), "");
    float depth[4] = {0, 0, 0, 0};
    // The first and last pixel of the 2048 square, then the first pixel outside it to the right
    // and above.
    const int points[4][2] = {{0, 0}, {2047, 2047}, {2048, 0}, {0, 2048}};
    for (int i = 0; i < 4; i++)
        glReadPixels(points[i][0], points[i][1], 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[i]);
    EXPECT_FLOAT_EQ(depth[0], 1);
    EXPECT_FLOAT_EQ(depth[1], 1);
    // A 24-bit depth buffer cannot hold 0.25 exactly, so this check allows a small error where
    // those for 1 do not.
    EXPECT_NEAR(depth[2], 0.25, 1e-6);
    EXPECT_NEAR(depth[3], 0.25, 1e-6);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    /* A flush takes the depth texture; the next frame loads and attaches it again. */
    Resource_Flush();
    EXPECT_EQ(Texture_IsLoaded(index), 0);
    std::string out = Test_Captured([] { R_BeginFrame(0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(Texture_IsLoaded(index), 1);
    GLint attached = 0;
    // The slot stores a plain function pointer, so it is cast to the real signature before the
    // call.
    auto attachment = (void(DYNGL_APIENTRY *)(GLenum, GLenum, GLenum, GLint *))
        DynGL_EntryPoints[DYNGL_SLOT_glGetFramebufferAttachmentParameterivEXT].active;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    attachment(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, 0x8CD1 /* GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME */,
               &attached);
    // The reloaded texture may have another GL number, so the framebuffer must point at the
    // present one. Attaching it only when the renderer starts would leave a deleted texture there.
    EXPECT_EQ((uint32_t)attached, Texture_GetTexNum(index));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    /* Render targets of colour have no image. */
    int target = Texture_RegisterRenderTarget("scratch", 0, 64, 32);
    uint32_t colour = Texture_GetTexNum(target);
    EXPECT_EQ(Level(colour, 0, TEST_GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(Level(colour, 0, TEST_GL_TEXTURE_HEIGHT), 32);
    EXPECT_EQ(Level(colour, 0, TEST_GL_TEXTURE_INTERNAL_FORMAT), 4);
}

TEST_F(TextureTest, TheShippedDefaultImagesAreTheGeneratorsOutputAndLoad)
{
    // Adjacent string literals join before the + operators apply. The script writes into the
    // test's own work folder, so the images in the source tree stay untouched.
    std::string command = "python3 " BRASMOK_SOURCE_DIR "/tools/make_default_images.py " + work + "/gen >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    const char *const names[] = {"default.tga",    "default_norm.tga", "default_gloss.tga", "default_glow.tga",
                                 "default_px.tga", "default_nx.tga",   "default_py.tga",    "default_ny.tga",
                                 "default_pz.tga", "default_nz.tga",   "fogblend.tga"};
    // Compared byte for byte: a change to the script or to one of these images has to come with
    // the matching change to the other.
    for (const char *name : names)
        EXPECT_EQ(Test_ReadFile(work + "/gen/engine/" + name),
                  Test_ReadFile(std::string(BRASMOK_SOURCE_DIR "/base/engine/") + name))
            << name;

    // Points the file system at the source tree in place of the fixture's temporary folders.
    File_SetBaseDirs(BRASMOK_SOURCE_DIR, "~/.brasmok/");
    File_AddGameDir("base/");
    std::string out = Test_Captured([] {
        EXPECT_EQ(Texture_Get(Texture_Register("engine/default", 1, 0, 0))->target, (uint32_t)GL_TEXTURE_CUBE_MAP);
        for (const char *name : {"engine/default.tga", "engine/default_norm.tga", "engine/default_gloss.tga",
                                 "engine/default_glow.tga", "engine/fogblend.tga"})
            EXPECT_NE(Texture_GetTexNum(Texture_Register(name, 1, TEXTUREFLAG_MIPMAP, 0)), 0u) << name;
    });
    EXPECT_EQ(out, "");
    // The same name and flags as in the loop above, so this is the texture already loaded. Its
    // value is a normal pointing straight out, (0, 0, 1), in the coding of the height map test,
    // with alpha 255.
    uint32_t flat = Texture_GetTexNum(Texture_Register("engine/default_norm.tga", 1, TEXTUREFLAG_MIPMAP, 0));
    EXPECT_EQ(Image(flat, 0)[0], 0x8080FFFFu);
}

namespace {

// nftw passes its callback no user argument, so the result list and the folder to strip go through
// globals. Both must be set before the walk.
std::vector<std::string> g_found;
std::string g_root;

int Collect(const char *path, const struct stat *, int type, struct FTW *)
{
    std::string name = path;
    // The root ends in a slash, so the part kept is a relative name such as "engine/default.tga",
    // the form registration takes.
    if (type == FTW_F && (String_EndsWith(path, ".tga") || String_EndsWith(path, ".bkmaterial")))
        g_found.push_back(name.substr(g_root.size()));
    // Any other value would end the walk early.
    return 0;
}

} // namespace

TEST_F(TextureTest, EveryImageAndMaterialOfTheGameFolderLoads)
{
    File_SetBaseDirs(BRASMOK_SOURCE_DIR, "~/.brasmok/");
    File_AddGameDir("base/");
    g_root = BRASMOK_SOURCE_DIR "/base/";
    g_found.clear();
    nftw(g_root.c_str(), Collect, 16, FTW_PHYS);
    // Without this, a folder that could not be read would leave the list empty and the loop would
    // pass without testing anything.
    ASSERT_FALSE(g_found.empty());
    for (const std::string &name : g_found) {
        std::string out;
        if (String_EndsWith(name.c_str(), ".tga")) {
            out = Test_Captured([&] {
                EXPECT_NE(Texture_GetTexNum(Texture_Register(name.c_str(), 1, TEXTUREFLAG_MIPMAP, 0)), 0u) << name;
            });
        } else {
            // Materials are registered without their extension, while images keep theirs.
            std::string material = name.substr(0, name.size() - strlen(".bkmaterial"));
            out = Test_Captured([&] { EXPECT_NE(Material_Get(Material_Register(material.c_str(), 1)), nullptr); });
        }
        // An asset that loads but prints a message also fails, so a material must come through
        // without complaint as well as be found.
        EXPECT_EQ(out, "") << name;
    }
}
