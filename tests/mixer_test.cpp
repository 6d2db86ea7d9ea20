/*
 * Drives an audio mixer through its buffer, vertex and read-back calls and compares the output
 * with worked values and with two models of the drawing rules. A bound source holds the samples,
 * and a pair of vertices stretches a range of it over a range of output while the gain runs from
 * one to the other. The mixer keeps global state, so the fixture starts and stops it around each
 * test. Mix wraps the order the calls need: open a buffer, draw, then read back, which also closes
 * the buffer. The last two tests feed random segments to ReferenceRead and strips to StepSegment.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "mixer.h"

namespace {

// TearDown requires that no error is left latched, so a test that provokes one has to read it with
// Mixer_GetError, and a test that makes only valid calls is checked for silent errors at no extra
// cost.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { Mixer_Init(); }
    void TearDown() override
    {
        EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);
        Mixer_Shutdown();
    }
};

/* A bound float source of the given samples. */
unsigned int FloatSource(const std::vector<float> &samples, int edge = MIXER_EDGE_SILENCE, int linear = 0,
                         int loopStart = 0)
{
    unsigned int id = 0;
    EXPECT_EQ(Mixer_GenSources(1, &id), 1);
    // Data and parameters go to the bound source, so the bind has to come first.
    Mixer_BindSource(id);
    // Callers pass temporaries such as Ramp(100) and draw after they are gone, so these tests rely
    // on the mixer keeping its own copy of the samples.
    Mixer_SourceData((int)samples.size(), MIXER_FLOAT, 1, samples.data());
    Mixer_SourceParam(MIXER_EDGE_MODE, edge);
    Mixer_SourceParam(MIXER_INTERPOLATE, linear);
    // Set after the data, because a loop start is refused while the source has no samples. A value
    // of 0 is left to the default.
    if (loopStart)
        Mixer_SourceParam(MIXER_LOOP_START, loopStart);
    return id;
}

std::vector<float> Ramp(int count)
{
    std::vector<float> v(count);
    for (int i = 0; i < count; i++)
        v[i] = (float)(i + 1); /* sample k holds k + 1, so silence differs from sample 0 */
    return v;
}

// x is a position in output samples, s a position as a fraction of the source's length, and g the
// gain. With 100 samples, s = 0.25 is sample 25.
struct Vertex {
    double x, s, g;
};

/* Opens a buffer of n, draws the vertices in mode, and reads the mix back as floats. */
std::vector<float> Mix(int n, int mode, const std::vector<Vertex> &vertices)
{
    // A value that no test mixes, so an output that the read-back fails to write cannot pass for
    // silence.
    std::vector<float> out(n, -999.0f);
    // Opening is refused while another buffer is open. Mix can be called again and again because
    // its own read-back closes the buffer.
    Mixer_BeginBuffer(n);
    Mixer_Begin(mode);
    for (const Vertex &v : vertices)
        Mixer_Vertex(v.x, v.s, v.g);
    Mixer_End();
    // The third argument is the distance in bytes between successive outputs, here tightly packed.
    Mixer_ReadBuffer(n, MIXER_FLOAT, sizeof(float), out.data());
    return out;
}

// Draws a single segment and returns the whole buffer, so a caller can also check the outputs that
// the segment must leave silent.
std::vector<float> Segment(int n, Vertex a, Vertex b)
{
    return Mix(n, MIXER_SEGMENTS, {a, b});
}

} // namespace

TEST_F(MixerTest, SegmentCoversFlooredOutputRange)
{
    struct Case {
        double x0, x1;
        int first, end; /* written indexes: first .. end - 1 */
    } cases[] = {
        {10.7, 20.2, 10, 20}, {20.2, 10.7, 10, 20}, /* either order */
        {-5.0, 3.0, 0, 3},    {95.5, 130.0, 95, 100}, /* cut to the buffer */
        {5.0, 5.9, 0, 0},     {-10.0, -1.0, 0, 0},   {100.0, 120.0, 0, 0},
        {-1e300, 1e300, 0, 100}, /* far beyond the buffer, still cut */
    };
    // With ones and a repeating edge, each position reads 1, so the output shows only which
    // indexes were written.
    std::vector<float> ones(100, 1.0f);
    FloatSource(ones, MIXER_EDGE_REPEAT);
    for (const Case &c : cases) {
        // 10.7 and 20.2 floor to 10 and 20, which writes outputs 10 to 19. 5.0 and 5.9 both floor
        // to 5, so nothing is written although the segment has a width.
        std::vector<float> out = Segment(100, {c.x0, 0.0, 1.0}, {c.x1, 0.5, 1.0});
        for (int i = 0; i < 100; i++)
            ASSERT_EQ(out[i], (i >= c.first && i < c.end) ? 1.0f : 0.0f) << c.x0 << ".." << c.x1 << " at " << i;
    }
}

TEST_F(MixerTest, InsideSegmentReadsItsSourceRange)
{
    FloatSource(Ramp(100));
    // A quarter of 100 samples over 25 outputs is exactly one sample per output, starting at
    // sample 25. The end position is exclusive, so output 25 stays silent.
    std::vector<float> out = Segment(30, {0, 0.25, 1.0}, {25, 0.5, 1.0});
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(out[i], (float)(25 + i + 1)) << i; /* samples 25..49 */
    EXPECT_EQ(out[25], 0.0f);
}

TEST_F(MixerTest, ReadsPerInterpolationAndEdge)
{
    /* One output sample read at source sample position p; step is the source
     * samples per output sample (a non-zero step past the end takes the edge path). */
    struct Case {
        int linear, edge, loopStart;
        double p, step;
        float expected;
    } cases[] = {
        {0, MIXER_EDGE_SILENCE, 0, 10.9, 0, 11.0f},
        {0, MIXER_EDGE_SILENCE, 0, 120.0, 0, 0.0f},
        {0, MIXER_EDGE_SILENCE, 0, -0.5, 0, 0.0f},
        {0, MIXER_EDGE_REPEAT, 0, -1.0, 0, 100.0f}, /* -0.01 of the source: sample 99 */
        {0, MIXER_EDGE_REPEAT, 0, -101.0, 0, 100.0f},
        {0, MIXER_EDGE_REPEAT, 0, 250.0, 0, 51.0f},
        {0, MIXER_EDGE_LOOP, 20, 100.5, 0, 21.0f}, /* index 100: sample 20 */
        {0, MIXER_EDGE_LOOP, 20, 181.0, 0, 22.0f}, /* index 181: sample 21 */
        {0, MIXER_EDGE_LOOP, 20, -3.0, 0, 0.0f},   /* before the start: silence */
        {1, MIXER_EDGE_SILENCE, 0, 10.25, 0, 11.25f},
        {1, MIXER_EDGE_SILENCE, 0, 99.5, 0, 100.0f},  /* inside: the extra sample repeats the last */
        {1, MIXER_EDGE_SILENCE, 0, 99.5, 1, 50.0f},   /* edge path: index 100 is silence */
        {1, MIXER_EDGE_SILENCE, 0, -0.5, 0, 0.5f},
        {1, MIXER_EDGE_REPEAT, 0, 99.5, 1, 50.5f},    /* 100 then sample 0 */
        {1, MIXER_EDGE_REPEAT, 0, -0.5, 0, 50.5f},    /* sample 99 then sample 0 */
        {1, MIXER_EDGE_LOOP, 20, 99.5, 1, 60.5f},     /* 100 then sample 20 */
        {1, MIXER_EDGE_LOOP, 20, 179.75, 0, 40.75f},  /* index 179 is sample 99, 180 sample 20 */
    };
    // The segment runs from x = 0 to x = 1 and so writes output 0 alone. It counts as inside only
    // if both ends lie within the source: at p = 99.5 a step of 0 keeps it inside and reads the
    // extra sample, while a step of 1 ends at 100.5 and takes the edge path. Linear at 179.75 over
    // a loop from 20 gives 100 + 0.75 * (21 - 100) = 40.75.
    for (const Case &c : cases) {
        Mixer_Init();
        FloatSource(Ramp(100), c.edge, c.linear, c.loopStart);
        std::vector<float> out = Segment(4, {0, c.p / 100.0, 1.0}, {1, (c.p + c.step) / 100.0, 1.0});
        EXPECT_FLOAT_EQ(out[0], c.expected) << "linear " << c.linear << " edge " << c.edge << " at " << c.p;
        EXPECT_EQ(out[1], 0.0f);
    }
}

TEST_F(MixerTest, GainRampsAndStorageScales)
{
    FloatSource(std::vector<float>(10, 1.0f));
    // The gain climbs by 4 / 4 = 1 per output and is taken at the output's own index, so the first
    // output gets 0 and the end value 4 is never reached.
    std::vector<float> out = Segment(6, {0, 0, 0.0}, {4, 0.4, 4.0});
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 0, 0}));

    /* Full-scale stored samples give +-1 at gain 1. */
    struct Case {
        int type;
        int64_t raw;
        float expected;
    } cases[] = {
        {MIXER_BYTE, 127, 127.0f / 128}, {MIXER_BYTE, -128, -1.0f},     {MIXER_SHORT, 16384, 0.5f},
        {MIXER_SHORT, -32768, -1.0f},    {MIXER_INT, 1 << 30, 0.5f},   {MIXER_UNSIGNED_INT, 0, -1.0f},
    };
    for (const Case &c : cases) {
        unsigned char bytes[8] = {0};
        memcpy(bytes, &c.raw, 8); /* little-endian host: the low bytes come first */
        // Replaces the samples of the source that FloatSource bound above; its nearest reads stay
        // in force.
        Mixer_SourceData(1, c.type, 1, bytes);
        out = Segment(2, {0, 0, 1.0}, {1, 0, 1.0});
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.type << " " << c.raw;
    }
}

TEST_F(MixerTest, SourceDataConversions)
{
    struct Case {
        int type;
        std::vector<unsigned char> bytes;
        float expected; /* stored sample at gain 1 */
    } cases[] = {
        {MIXER_UNSIGNED_BYTE, {128}, 0.0f},
        {MIXER_UNSIGNED_BYTE, {0}, -1.0f},
        {MIXER_UNSIGNED_BYTE, {255}, 127.0f / 128},
        {MIXER_UNSIGNED_SHORT, {0, 0}, -1.0f},
        {MIXER_UNSIGNED_SHORT, {0, 0x80}, 0.0f},
        {MIXER_UNSIGNED_INT, {0, 0, 0, 0x80}, 0.0f},
        {MIXER_UNSIGNED_INT, {0xff, 0xff, 0xff, 0xff}, (float)(4294967295.0 / 2147483648.0 - 1.0)},
        {MIXER_INT, {0, 0, 0, 0x80}, -1.0f},
    };
    // Unsigned input is centred on its midpoint: byte 128 becomes 0 and 255 becomes (255 - 128) /
    // 128. For the largest unsigned int the exact result is just below 1, and the cast to float
    // rounds it to 1.
    for (const Case &c : cases) {
        // Source 7 was never generated; binding it is enough to make it usable.
        Mixer_BindSource(7);
        Mixer_SourceData(1, c.type, 1, c.bytes.data());
        EXPECT_FLOAT_EQ(Segment(1, {0, 0, 1.0}, {1, 0, 1.0})[0], c.expected) << c.type;
    }

    // Float input is compared for exact equality, and a double is expected to arrive as the
    // nearest float.
    float f = 0.25f;
    double d = 0.1;
    Mixer_SourceData(1, MIXER_FLOAT, 1, &f);
    EXPECT_EQ(Segment(1, {0, 0, 1.0}, {1, 0, 1.0})[0], 0.25f);
    Mixer_SourceData(1, MIXER_DOUBLE, 1, &d);
    EXPECT_EQ(Segment(1, {0, 0, 1.0}, {1, 0, 1.0})[0], (float)0.1);

    /* The stride counts elements: every third short. */
    int16_t interleaved[9] = {100, 1, 2, 200, 3, 4, 300, 5, 6};
    Mixer_SourceData(3, MIXER_SHORT, 3, interleaved);
    Mixer_SourceParam(MIXER_INTERPOLATE, 0);
    // The gain of 32768 cancels the 1/32768 scale of short storage, so the original integers can
    // be compared directly.
    std::vector<float> out = Segment(3, {0, 0, 32768.0}, {3, 1, 32768.0});
    EXPECT_EQ(out, (std::vector<float>{100, 200, 300}));
}

TEST_F(MixerTest, ReadBackConversions)
{
    struct Case {
        float v;
        int type;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {1.0f, MIXER_SHORT, {0xff, 0x7f}},
        {-1.0f, MIXER_SHORT, {0x00, 0x80}},
        {2.0f, MIXER_SHORT, {0xff, 0x7f}},
        {0.5f, MIXER_SHORT, {0xff, 0x3f}}, /* floor(16383.75) */
        {-0.00001f, MIXER_SHORT, {0xff, 0xff}},
        {1.0f, MIXER_BYTE, {0x7f}},
        {-1.0f, MIXER_BYTE, {0x80}},
        {0.0f, MIXER_UNSIGNED_BYTE, {128}},
        {-3.0f, MIXER_UNSIGNED_BYTE, {0}},
        {1.0f, MIXER_UNSIGNED_BYTE, {255}},
        {0.0f, MIXER_UNSIGNED_SHORT, {0x00, 0x80}},
        {1.0f, MIXER_UNSIGNED_SHORT, {0xff, 0xff}},
        {1.0f, MIXER_INT, {0xff, 0xff, 0xff, 0x7f}},
        {-5.0f, MIXER_INT, {0x00, 0x00, 0x00, 0x80}},
        {0.5f, MIXER_INT, {0xff, 0xff, 0xff, 0x3f}},
        {-1.0f, MIXER_UNSIGNED_INT, {0, 0, 0, 0}},
        {9.0f, MIXER_UNSIGNED_INT, {0xff, 0xff, 0xff, 0xff}},
        {0.0f, MIXER_UNSIGNED_INT, {0, 0, 0, 0x80}},
        {0.25f, MIXER_FLOAT, {0x00, 0x00, 0x80, 0x3e}},
        {1.0f, MIXER_SHORT_SWAPPED, {0x7f, 0xff}},
        {1.0f, MIXER_SHORT_LE, {0xff, 0x7f}},
        {1.0f, MIXER_SHORT_BE, {0x7f, 0xff}},
        {0.0f, MIXER_UNSIGNED_SHORT_BE, {0x80, 0x00}},
        {1.0f, MIXER_INT_BE, {0x7f, 0xff, 0xff, 0xff}},
        {0.0f, MIXER_UNSIGNED_INT_SWAPPED, {0x80, 0, 0, 0}},
        {0.0f, MIXER_UNSIGNED_INT_LE, {0, 0, 0, 0x80}},
        {0.25f, MIXER_FLOAT_BE, {0x3e, 0x80, 0x00, 0x00}},
        {0.25f, MIXER_FLOAT_LE, {0x00, 0x00, 0x80, 0x3e}},
        {NAN, MIXER_SHORT, {0, 0}}, /* a NaN in the mix reads back as silence */
        {INFINITY, MIXER_SHORT, {0xff, 0x7f}},
    };
    // One sample is drawn at gain 1 and converted on read-back. For shorts that is floor(v *
    // 32767.5) held to the 16-bit range: 1.0 gives 32767.5 and so 32767, and -1.0 gives -32767.5
    // and so -32768. Unsigned types shift that result up by half their range, which puts silence
    // at 128 or 0x8000. The types with no byte order in their name are listed as a little-endian
    // host stores them.
    for (const Case &c : cases) {
        Mixer_BindSource(3);
        Mixer_SourceData(1, MIXER_FLOAT, 1, &c.v);
        Mixer_SourceParam(MIXER_INTERPOLATE, 0);
        Mixer_BeginBuffer(1);
        Mixer_Begin(MIXER_SEGMENTS);
        Mixer_Vertex(0, 0, 1);
        Mixer_Vertex(1, 0, 1);
        Mixer_End();
        // The filler shows how many bytes were written: the loop below expects it untouched beyond
        // the size of the type.
        unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        Mixer_ReadBuffer(1, c.type, 4, out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + c.bytes.size()), c.bytes) << c.v << " as " << c.type;
        for (size_t i = c.bytes.size(); i < 4; i++)
            EXPECT_EQ(out[i], 0xAA);
    }
}

TEST_F(MixerTest, ReadBackInterleavesWithStride)
{
    FloatSource({0.5f, -0.5f, 1.0f});
    // The sevens stand for the other channel, which the read-back must step over.
    int16_t frames[6] = {7, 7, 7, 7, 7, 7};
    Mixer_BeginBuffer(3);
    Mixer_Begin(MIXER_SEGMENT_STRIP);
    Mixer_Vertex(0, 0, 1);
    Mixer_Vertex(3, 1, 1);
    Mixer_End();
    // A stride of 4 bytes is two shorts, and starting 2 bytes in selects the second of each pair.
    // The sample -0.5 becomes floor(-16383.75) = -16384, one step further from zero than the 16383
    // for +0.5.
    Mixer_ReadBuffer(3, MIXER_SHORT, 4, (unsigned char *)frames + 2); /* channel 1 of stereo */
    EXPECT_EQ(std::vector<int16_t>(frames, frames + 6), (std::vector<int16_t>{7, 16383, 7, -16384, 7, 32767}));
}

TEST_F(MixerTest, PrimitiveModesPairVertices)
{
    // The source has 8 samples of value 1, so an output shows the gain it was drawn with. In the
    // strip's second segment the gain goes from 1 to 2 over two outputs, giving 1 and 1.5.
    FloatSource(std::vector<float>(8, 1.0f));
    /* A strip draws from every vertex to the next. */
    EXPECT_EQ(Mix(8, MIXER_SEGMENT_STRIP, {{0, 0, 1}, {2, 0.25, 1}, {4, 0.5, 2}}),
              (std::vector<float>{1, 1, 1, 1.5, 0, 0, 0, 0}));
    /* Segments pair 0-1, 2-3; a lone last vertex draws nothing. */
    EXPECT_EQ(Mix(8, MIXER_SEGMENTS, {{0, 0, 1}, {2, 0.25, 1}, {4, 0.5, 1}, {6, 0.75, 1}, {7, 0, 1}}),
              (std::vector<float>{1, 1, 0, 0, 1, 1, 0, 0}));
    /* Overlapping segments add up. */
    EXPECT_EQ(Mix(4, MIXER_SEGMENTS, {{0, 0, 1}, {4, 0.5, 1}, {1, 0, 0.5}, {3, 0.25, 0.5}}),
              (std::vector<float>{1, 1.5, 1.5, 1}));
}

TEST_F(MixerTest, MisuseLatchesErrors)
{
    unsigned int ids[2] = {0, 0};
    int value = -1;
    struct Step {
        void (*call)(void);
        int error;
    } steps[] = {
        {[] { Mixer_GenSources(0, NULL); }, MIXER_INVALID_VALUE},
        {[] { Mixer_BindSource(MIXER_MAX_SOURCES); }, MIXER_OUT_OF_MEMORY},
        {[] { Mixer_SourceData(0, MIXER_FLOAT, 1, "x"); }, MIXER_INVALID_VALUE},
        {[] { Mixer_SourceData(1, MIXER_FLOAT, 0, "xxxx"); }, MIXER_INVALID_VALUE},
        {[] { Mixer_SourceData(1, MIXER_FLOAT, 1, NULL); }, MIXER_INVALID_VALUE},
        {[] { Mixer_SourceData(1, 9, 1, "xxxx"); }, MIXER_INVALID_ENUM},
        {[] { Mixer_SourceParam(MIXER_EDGE_MODE, 4); }, MIXER_INVALID_ENUM},
        {[] { Mixer_SourceParam(MIXER_LOOP_START, 0); }, MIXER_INVALID_VALUE}, /* source 0 has no samples */
        {[] { Mixer_SourceParam(MIXER_PARAM3, 2); }, MIXER_INVALID_VALUE},
        {[] { Mixer_SourceParam(MIXER_INTERPOLATE, -1); }, MIXER_INVALID_VALUE},
        {[] { Mixer_SourceParam(5, 0); }, MIXER_INVALID_ENUM},
        {[] { Mixer_BeginBuffer(0); }, MIXER_INVALID_VALUE},
        {[] { Mixer_BeginBuffer(MIXER_MAX_BUFFER + 1); }, MIXER_INVALID_VALUE},
        {[] { Mixer_Vertex(0, 0, 0); }, MIXER_INVALID_OPERATION},
        {[] { Mixer_End(); }, MIXER_INVALID_OPERATION},
        {[] { Mixer_Begin(3); }, MIXER_INVALID_ENUM},
        {[] { Mixer_ReadBuffer(1, MIXER_SHORT, 2, NULL); }, MIXER_INVALID_OPERATION},
        {[] { int v; Mixer_GetInteger(2, &v); }, MIXER_INVALID_ENUM},
        {[] { int v; Mixer_GetInteger(MIXER_BUFFER_LENGTH, &v); }, MIXER_INVALID_OPERATION},
    };
    // The steps share one mixer and lean on each other's refusals. The bind beyond the limit
    // leaves source 0 bound, which has no samples when the loop start is tried, and the refused
    // buffer lengths leave no buffer open for the read-back and length queries that follow.
    for (const Step &s : steps) {
        s.call();
        // Reading the error also clears it, which lets the next step latch its own. The message
        // gives the index of the step.
        EXPECT_EQ(Mixer_GetError(), s.error) << (&s - steps);
    }

    /* Only the first error is latched; reading clears it. */
    Mixer_Begin(MIXER_SEGMENTS);
    Mixer_Begin(MIXER_SEGMENTS);
    // The bad mode comes too late to replace the operation error that is already latched.
    Mixer_Begin(7);
    EXPECT_EQ(Mixer_GetError(), MIXER_INVALID_OPERATION);
    EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);
    Mixer_End();

    Mixer_BeginBuffer(16);
    Mixer_GetInteger(MIXER_BUFFER_LENGTH, &value);
    EXPECT_EQ(value, 16);
    // A second open is refused and leaves the first buffer as it was.
    Mixer_BeginBuffer(16);
    EXPECT_EQ(Mixer_GetError(), MIXER_INVALID_OPERATION);
    int16_t out[16];
    // The length has to match the open buffer's, and a stride of 0 is refused. Neither refusal
    // closes the buffer: the loop below still gets as far as the check of the type.
    Mixer_ReadBuffer(15, MIXER_SHORT, 2, out);
    EXPECT_EQ(Mixer_GetError(), MIXER_INVALID_VALUE);
    Mixer_ReadBuffer(16, MIXER_SHORT, 0, out);
    EXPECT_EQ(Mixer_GetError(), MIXER_INVALID_VALUE);
    /* An unknown read-back type still closes the buffer. */
    for (int type : {MIXER_DOUBLE, 14, 20, 26, 0}) {
        Mixer_ReadBuffer(16, type, 2, out);
        EXPECT_EQ(Mixer_GetError(), MIXER_INVALID_ENUM) << type;
        // Opening succeeds only if the failed read-back has closed the buffer.
        Mixer_BeginBuffer(16);
        EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);
    }
    // Closes the buffer opened by the loop's last turn, since the Segment calls below open their
    // own.
    Mixer_ReadBuffer(16, MIXER_SHORT, 2, out);

    /* A refused bind keeps the old binding. */
    ASSERT_EQ(Mixer_GenSources(2, ids), 1);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 2u);
    Mixer_BindSource(ids[1]);
    Mixer_BindSource(70000);
    EXPECT_EQ(Mixer_GetError(), MIXER_OUT_OF_MEMORY);
    float one = 1.0f;
    // If the refused bind had changed the binding, these samples would land elsewhere and the last
    // check, which draws from ids[1], would be silent.
    Mixer_SourceData(1, MIXER_FLOAT, 1, &one);
    Mixer_SourceParam(MIXER_EDGE_MODE, MIXER_EDGE_REPEAT);
    Mixer_BindSource(ids[0]);
    EXPECT_EQ(Segment(2, {0, 0, 1}, {2, 0.5, 1}), (std::vector<float>{0, 0})); /* ids[0] has no data */
    Mixer_BindSource(ids[1]);
    EXPECT_EQ(Segment(2, {0, 0, 1}, {2, 0.5, 1}), (std::vector<float>{1, 1}));
}

TEST_F(MixerTest, FreshSourcesTakeDefaultsButNotData)
{
    /* Source 0 with samples and changed settings. */
    Mixer_BindSource(0);
    std::vector<float> zeroData(4, 9.0f);
    Mixer_SourceData(4, MIXER_FLOAT, 1, zeroData.data());
    Mixer_SourceParam(MIXER_EDGE_MODE, MIXER_EDGE_REPEAT);
    Mixer_SourceParam(MIXER_INTERPOLATE, 0);

    /* Never generated: made valid and given the defaults, but no samples. */
    Mixer_BindSource(40);
    EXPECT_EQ(Segment(4, {0, 0, 1}, {4, 1, 1}), (std::vector<float>(4, 0.0f)));
    // Only data is supplied here; the edge and interpolation settings are those the source got
    // when it was bound.
    Mixer_SourceData(2, MIXER_FLOAT, 1, std::vector<float>{1, 3}.data());
    /* Repeat edges and nearest reads came from source 0: 1.5 samples reads sample 1, -1 wraps. */
    EXPECT_EQ(Segment(2, {0, 0.75, 1}, {1, 0.75, 1})[0], 3.0f);
    // The position goes from -0.5 to 1.0 over three outputs, which is one sample each with two
    // samples stored: indexes -1, 0 and 1 read 3, 1 and 3.
    EXPECT_EQ(Segment(3, {0, -0.5, 1}, {3, 1.0, 1}), (std::vector<float>{3, 1, 3}));

    /* A bound id is in use, so generation passes it by. */
    unsigned int ids[40];
    // Ids are handed out from 1 upwards, so 39 of them come before the bound 40 and the last one
    // has to be 41.
    ASSERT_EQ(Mixer_GenSources(40, ids), 1);
    EXPECT_EQ(ids[38], 39u);
    EXPECT_EQ(ids[39], 41u);

    /* Deleting the bound source binds 0; each source frees its own samples once. */
    unsigned int forty = 40;
    // The deleted source is still the bound one, so the draw below shows where the binding went: 9
    // is the sample value stored in source 0.
    Mixer_DeleteSources(1, &forty);
    EXPECT_EQ(Segment(1, {0, 0, 1}, {1, 0, 1})[0], 9.0f); /* source 0 drew */
    Mixer_DeleteSources(40, ids);
    unsigned int bogus[3] = {0, 50000, 65535};
    // These deletions must not latch an error either, which TearDown checks.
    Mixer_DeleteSources(3, bogus); /* never valid: skipped */
}

TEST_F(MixerTest, ExhaustedSourcesAreRefusedWhole)
{
    // Generation does not hand out id 0, which leaves MIXER_MAX_SOURCES - 1 ids to take.
    std::vector<unsigned int> ids(MIXER_MAX_SOURCES - 1);
    ASSERT_EQ(Mixer_GenSources((int)ids.size(), ids.data()), 1);
    EXPECT_EQ(ids.back(), (unsigned int)MIXER_MAX_SOURCES - 1);

    unsigned int more[2] = {12345, 12345};
    EXPECT_EQ(Mixer_GenSources(1, more), 0);
    EXPECT_EQ(Mixer_GetError(), MIXER_OUT_OF_MEMORY);
    EXPECT_EQ(more[0], 12345u); /* nothing handed out, nothing to write through */

    // ids[99] holds id 100, which is now the only free one. The refused request for two must not
    // use it up, or the request for one that follows would fail as well.
    Mixer_DeleteSources(1, &ids[99]);
    EXPECT_EQ(Mixer_GenSources(2, more), 0); /* one free is not two */
    EXPECT_EQ(Mixer_GetError(), MIXER_OUT_OF_MEMORY);
    EXPECT_EQ(Mixer_GenSources(1, more), 1);
    EXPECT_EQ(more[0], 100u);
}

TEST_F(MixerTest, ShrinkingDataResetsLoopStart)
{
    FloatSource(Ramp(100), MIXER_EDGE_LOOP, 0, 80);
    // The loop start of 80 lies beyond the 50 new samples. Kept, it would make the loop length 50
    // - 80, a negative number, in the wrap of an index past the end.
    Mixer_SourceData(50, MIXER_FLOAT, 1, Ramp(50).data());
    /* Index 50 of 50 samples loops from 0 now, not from the stale 80. */
    EXPECT_EQ(Segment(1, {0, 1.01, 1}, {1, 1.01, 1})[0], 1.0f);
    /* Data that still fits keeps the loop start. */
    Mixer_SourceParam(MIXER_LOOP_START, 40);
    Mixer_SourceData(60, MIXER_FLOAT, 1, Ramp(60).data());
    // Position 1.0 is index 60, and the loop from 40 is 20 samples long, so it reads 40 + (60 -
    // 40) % 20 = sample 40, whose value is 41.
    EXPECT_EQ(Segment(1, {0, 1.0, 1}, {1, 1.0, 1})[0], 41.0f);
}

TEST_F(MixerTest, UnusablePositionsDrawNothing)
{
    struct Case {
        Vertex a, b;
    } cases[] = {
        {{NAN, 0, 1}, {4, 0.5, 1}},
        {{0, 0, 1}, {INFINITY, 0.5, 1}},
        {{-INFINITY, 0, 1}, {4, 0.5, 1}},
        {{0, NAN, 1}, {4, 0.5, 1}},
        {{0, 0, 1}, {4, -INFINITY, 1}},
        {{0, 1e300, 1}, {4, -1e300, 1}},        /* beyond any exact sample index */
        {{0.9999999999999999, 0, 1}, {1.0, 1e300, 1}}, /* a step that overflows */
        {{2, 0, 1}, {2, 0.5, 1}},               /* zero width */
    };
    // Run for each edge mode, because repeat and loop wrap the index while silence only compares
    // it, and a NaN or huge position could go wrong in either place. A NaN in the output would
    // fail the comparison with 0.
    for (int edge : {MIXER_EDGE_SILENCE, MIXER_EDGE_REPEAT, MIXER_EDGE_LOOP}) {
        Mixer_Init();
        FloatSource(Ramp(100), edge, 1, 10);
        for (const Case &c : cases)
            EXPECT_EQ(Segment(4, c.a, c.b), std::vector<float>(4, 0.0f)) << edge << " " << c.a.x << " " << c.b.x;
    }
}

TEST_F(MixerTest, ByteAndShortSourcesMixLikeFloat)
{
    /* The same ramp in each storage format, linear over a repeat edge. */
    int8_t bytes[4] = {0, 32, 64, 96};
    int16_t shorts[4] = {0, 8192, 16384, 24576};
    float floats[4] = {0, 0.25f, 0.5f, 0.75f};
    std::vector<float> results[3];
    const void *data[3] = {bytes, shorts, floats};
    int types[3] = {MIXER_BYTE, MIXER_SHORT, MIXER_FLOAT};
    for (int f = 0; f < 3; f++) {
        Mixer_BindSource(f + 1);
        Mixer_SourceData(4, types[f], 1, data[f]);
        Mixer_SourceParam(MIXER_EDGE_MODE, MIXER_EDGE_REPEAT);
        // The position moves by 0.125 * 4 = half a sample per output, starting at -0.5. The first
        // output lies between sample 3 (0.75) and sample 0, giving 0.375. Interpolation is not
        // set, so the test also relies on linear being the default.
        results[f] = Segment(8, {0, -0.125, 1}, {8, 0.875, 1});
    }
    EXPECT_EQ(results[2], (std::vector<float>{0.375f, 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f}));
    // The values are small binary fractions, so the formats have to agree exactly and not just
    // closely.
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[2]);
}

namespace {

/* Random samples of each storage type, drawn in one sequence. */
struct RandomSamples {
    std::vector<int8_t> b;
    std::vector<int16_t> s;
    std::vector<float> f;

    // Draws for the three formats on each turn whichever one is used, so the generator advances
    // equally far for a given count. next() stays below 1, so the casts stay in range: bytes run
    // from -127 to 127 and shorts from -32767 to 32767.
    template <typename Next> RandomSamples(int count, Next &next) : b(count), s(count), f(count)
    {
        for (int i = 0; i < count; i++) {
            b[i] = (int8_t)(next() * 255 - 127);
            s[i] = (int16_t)(next() * 65535 - 32767);
            f[i] = (float)(next() * 2 - 1);
        }
    }
    const void *Data(int type) const
    {
        return type == MIXER_BYTE ? (const void *)b.data() : type == MIXER_SHORT ? (const void *)s.data() : f.data();
    }
    /* Sample i as stored: an integer for byte and short storage. */
    float Stored(int type, int i) const { return type == MIXER_BYTE ? b[i] : type == MIXER_SHORT ? s[i] : f[i]; }
};

/* The drawing rules evaluated directly, per output sample, in double precision. */
double ReferenceRead(const std::vector<double> &samples, int edge, int loopStart, int64_t k, bool inside)
{
    // Signed, because the remainder keeps the sign of k: -101 % 100 is -1, and adding the count
    // and reducing again gives 99. The count has to be at least 1 for the divisions.
    int64_t count = (int64_t)samples.size();
    if (k >= 0 && k < count)
        return samples[k];
    if (inside && k == count)
        return samples[count - 1]; /* the extra sample */
    if (edge == MIXER_EDGE_REPEAT)
        return samples[((k % count) + count) % count];
    if (edge == MIXER_EDGE_LOOP && k >= count)
        return samples[loopStart + (k - loopStart) % (count - loopStart)];
    // Silence covers what is left: both sides of the source in silence mode, and positions before
    // the start in loop mode.
    return 0.0;
}

} // namespace

TEST_F(MixerTest, MatchesDirectEvaluation)
{
    /* Random segments over every storage format, interpolation and edge mode;
     * the stepped loops must agree with the rules evaluated sample by sample. */
    uint64_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits divided by 2^53 give a value from 0 up to but not including 1, and each
        // of them is exact in a double. The fixed seed repeats the same cases on each run.
        return (double)(seed >> 11) / 9007199254740992.0;
    };
    const int n = 100;
    int checked = 0;
    for (int type : {MIXER_BYTE, MIXER_SHORT, MIXER_FLOAT}) {
        for (int linear = 0; linear < 2; linear++) {
            for (int edge : {MIXER_EDGE_SILENCE, MIXER_EDGE_REPEAT, MIXER_EDGE_LOOP}) {
                for (int trial = 0; trial < 600; trial++) {
                    // Every third trial uses only 1 to 4 samples, where wraps are frequent.
                    int count = 1 + (int)(next() * (trial % 3 == 0 ? 4 : 300));
                    // Always less than count, so the loop is at least one sample long, the
                    // parameter is accepted and the reference does not divide by 0.
                    int loopStart = (int)(next() * count);
                    RandomSamples samples(count, next);
                    std::vector<double> scaled(count);
                    // The reference works at unit scale, so the storage scale is divided out here,
                    // not in the gain.
                    for (int i = 0; i < count; i++)
                        scaled[i] = samples.Stored(type, i) /
                                    (type == MIXER_BYTE ? 128.0 : type == MIXER_SHORT ? 32768.0 : 1.0);
                    const void *data = samples.Data(type);
                    Mixer_BindSource(1);
                    Mixer_SourceData(count, type, 1, data);
                    Mixer_SourceParam(MIXER_EDGE_MODE, edge);
                    Mixer_SourceParam(MIXER_INTERPOLATE, linear);
                    Mixer_SourceParam(MIXER_LOOP_START, loopStart);

                    /* Mostly inside the source, sometimes far out; some runs backwards. */
                    double spread = trial % 4 == 0 ? 40.0 : trial % 4 == 1 ? 1.0 : 4.0;
                    // x ranges from -20 to 120 around a buffer of 100, so segments get cut at
                    // either end and may arrive in either order. s is centred on 0.5: a spread of
                    // 1 keeps it inside the source, and 40 reaches about 20 lengths to either
                    // side.
                    Vertex va = {next() * 140 - 20, next() * spread - spread / 2 + 0.5, next() * 2 - 1};
                    Vertex vb = {next() * 140 - 20, next() * spread - spread / 2 + 0.5, next() * 2 - 1};
                    if (trial % 5 == 0)
                        vb.s = va.s; /* a held position */
                    std::vector<float> out = Segment(n, va, vb);

                    Vertex lo = va.x <= vb.x ? va : vb, hi = va.x <= vb.x ? vb : va;
                    int i0 = std::max(0, (int)floor(lo.x)), i1 = std::min(n, (int)floor(hi.x));
                    double ds = (hi.s - lo.s) / (hi.x - lo.x), dg = (hi.g - lo.g) / (hi.x - lo.x);
                    // The inside test uses the positions at the first and the one-past-last output
                    // after cutting, not those at the vertices. A segment that starts outside the
                    // source may therefore still count as inside.
                    double s0 = lo.s + ds * (i0 - lo.x), s1 = s0 + ds * (i1 - i0);
                    bool inside = s0 >= 0 && s0 < 1 && s1 >= 0 && s1 < 1;
                    for (int i = 0; i < n; i++) {
                        double expected = 0.0;
                        if (i >= i0 && i < i1) {
                            // Each position is computed afresh from the start, so the reference
                            // collects no stepping error; the tolerance below allows for what the
                            // mixer gathers.
                            double p = (s0 + ds * (i - i0)) * count;
                            double g = lo.g + dg * (i - lo.x);
                            double k = floor(p);
                            // The mixer and the reference may land on opposite sides of an integer
                            // and read different samples, which would be a difference in rounding
                            // and not in the rules.
                            if (fabs(p - floor(p + 0.5)) < 1e-6)
                                continue; /* at a sample boundary rounding may pick either side */
                            double v = ReferenceRead(scaled, edge, loopStart, (int64_t)k, inside);
                            if (linear)
                                v += (p - k) * (ReferenceRead(scaled, edge, loopStart, (int64_t)k + 1, inside) - v);
                            expected = v * g;
                        }
                        ASSERT_NEAR(out[i], expected, 2e-5)
                            << "type " << type << " linear " << linear << " edge " << edge << " trial " << trial
                            << " count " << count << " loop " << loopStart << " at " << i << " s " << va.s << ".." << vb.s << " x " << va.x << ".." << vb.x;
                        checked++;
                    }
                }
            }
        }
    }
    // Up to 1,080,000 outputs are visited, so this catches a change that would make the boundary
    // check above skip nearly everything.
    EXPECT_GT(checked, 100000);
}

namespace {

/*
 * How one segment is drawn, taken literally, step by step: positions
 * and gains in double precision, stepped by adding their per-output steps,
 * the interpolation fraction in single precision, each product added to the
 * float buffer in double precision. Returns 0 when a read falls outside what
 * the drawing defines (an inside run carried before the first or past the
 * extra sample), so the caller skips the case.
 */
struct SourceModel {
    std::vector<float> stored; /* samples as stored: integers for byte and short storage */
    double scale;              /* 1/128, 1/32768 or 1 */
    int edge, loopStart, linear;
};

// Fetches index k as stored and tells through its result whether the rules define that read. An
// inside run may touch the one extra sample at k == count, which repeats the last; rounding that
// carries it further, or below 0, makes this return false.
bool StepRead(const SourceModel &m, bool inside, int64_t k, float *v)
{
    int64_t count = (int64_t)m.stored.size();
    if (k >= 0 && k < count)
        *v = m.stored[k];
    else if (inside)
        return k == count ? (*v = m.stored[count - 1], true) : false;
    else if (m.edge == MIXER_EDGE_REPEAT)
        *v = m.stored[((k % count) + count) % count];
    else if (m.edge == MIXER_EDGE_LOOP && k >= count)
        *v = m.stored[m.loopStart + (k - m.loopStart) % (count - m.loopStart)];
    else
        *v = 0.0f;
    return true;
}

bool StepSegment(std::vector<float> &buffer, const SourceModel &m, Vertex a, Vertex b)
{
    // Swapping whole vertices keeps position and gain with their x.
    if (a.x > b.x)
        std::swap(a, b);
    // The range is cut while still in doubles, because an x such as 1e300 would not fit the int
    // conversion below.
    double first = std::max(floor(a.x), 0.0), last = std::min(floor(b.x), (double)buffer.size());
    if (first >= last)
        return true;
    int i0 = (int)first, i1 = (int)last;
    double count = (double)m.stored.size();
    double ds = (b.s - a.s) / (b.x - a.x), dg = (b.g - a.g) / (b.x - a.x);
    // Both start values are moved from the vertex to output i0, which may lie up to one output
    // before a.x because of the floor, or well past it when the segment began before the buffer.
    double s = a.s + ds * (i0 - a.x), g = a.g + dg * (i0 - a.x);
    double s1 = s + ds * (i1 - i0);
    bool inside = s >= 0 && s < 1 && s1 >= 0 && s1 < 1;
    // Converted to samples only after the inside test, which works on fractions of the source.
    // Computing the fraction first and multiplying afterwards is part of what must match: another
    // order could round differently.
    s *= count;
    ds *= count;
    // The storage scale goes into the gain, so samples are interpolated as stored and scaled once
    // in the final product.
    g *= m.scale;
    dg *= m.scale;
    for (int i = i0; i < i1; i++) {
        int64_t k = (int64_t)floor(s);
        float v, next;
        if (!StepRead(m, inside, k, &v))
            return false;
        if (m.linear) {
            if (!StepRead(m, inside, k + 1, &next))
                return false;
            // Narrowed to float before use, and the blend below stays in float. A double fraction
            // would change low bits and break the exact comparison.
            float f = (float)(s - (double)k);
            v = v + f * (next - v);
        }
        // The product and the sum are formed in double and rounded to float once per segment, so
        // where segments overlap the result depends on the order in which they are added.
        buffer[i] = (float)((double)buffer[i] + (double)v * g);
        // Stepping by addition builds up rounding error on purpose. Computing i * ds instead would
        // be more accurate but would no longer agree bit for bit.
        s += ds;
        g += dg;
    }
    return true;
}

/* Draws a strip over a source of the model and compares the mix with StepSegment's, bit for bit, as
 * floats and as 16-bit samples. False when StepSegment leaves a read undefined there. */
bool MixesAsStepped(const SourceModel &m, int type, const void *data, const std::vector<Vertex> &strip, int n,
                    const char *what)
{
    std::vector<float> expected(n, 0.0f);
    // The whole strip is modelled before the mixer is touched, so an undefined read costs nothing
    // but the case.
    for (size_t v = 1; v < strip.size(); v++)
        if (!StepSegment(expected, m, strip[v - 1], strip[v]))
            return false;
    Mixer_BindSource(1);
    Mixer_SourceData((int)m.stored.size(), type, 1, data);
    Mixer_SourceParam(MIXER_EDGE_MODE, m.edge);
    Mixer_SourceParam(MIXER_INTERPOLATE, m.linear);
    Mixer_SourceParam(MIXER_LOOP_START, m.loopStart);
    std::vector<float> out(n);
    std::vector<int16_t> shorts(n);
    // The strip is drawn twice because a read-back closes the buffer, so one mix cannot be read in
    // both formats.
    for (int pass = 0; pass < 2; pass++) {
        Mixer_BeginBuffer(n);
        Mixer_Begin(MIXER_SEGMENT_STRIP);
        for (const Vertex &v : strip)
            Mixer_Vertex(v.x, v.s, v.g);
        Mixer_End();
        if (pass == 0)
            Mixer_ReadBuffer(n, MIXER_FLOAT, sizeof(float), out.data());
        else
            Mixer_ReadBuffer(n, MIXER_SHORT, sizeof(int16_t), shorts.data());
    }
    for (int i = 0; i < n; i++) {
        // The 16-bit form is derived from the modelled float, in float arithmetic, with the clamp
        // ahead of the cast because values beyond the range would not fit. 0.5 gives 16383.75 and
        // so 16383.
        float e = expected[i] * 32767.5f;
        int16_t es = e < -32768 ? -32768 : e > 32767 ? 32767 : (int16_t)floor(e);
        EXPECT_EQ(out[i], expected[i]) << what << " at " << i;
        EXPECT_EQ(shorts[i], es) << what << " at " << i;
        // One difference usually carries on through the rest of the buffer, so only the first is
        // reported.
        if (out[i] != expected[i] || shorts[i] != es)
            break;
    }
    // True means that the case could be compared, not that it matched. Mismatches are recorded by
    // the checks above.
    return true;
}

} // namespace

TEST_F(MixerTest, MixesExactlyAsTheSteppedRules)
{
    /* Hand-made strips at the spots where stepping is easy to get wrong. */
    {
        const int count = 8192;
        SourceModel m;
        m.scale = 1.0 / 32768;
        m.stored.resize(count);
        std::vector<int16_t> samples(count);
        for (int i = 0; i < count; i++)
            m.stored[i] = samples[i] = (int16_t)(30000 * sin(i * 0.37));
        /* Steps of 1 + half the spacing of doubles at 4096 samples, from an odd multiple of it:
         * rounding to even takes every second step up. */
        const double odd = ldexp(1.0, -53), tie = 0.125 + ldexp(1.0, -44);
        // Worked numbers: 0.5 of 8192 samples is position 4096, where doubles are 2^-40 apart. The
        // tie strip covers 1024 + 2^-31 samples in 1024 outputs, a step of 1 + 2^-41, so each
        // addition falls halfway between two doubles. The strips that land exactly on an end step
        // by 1: 24484 reaches 24576, three source lengths, after 92 outputs. With the loop from
        // 5000, 3192 samples long, 17676 reaches 8192 + 3 * 3192 = 17768, also after 92.
        struct Case {
            const char *what;
            int edge, loopStart;
            std::vector<Vertex> strip;
        } cases[] = {
            {"tie step", MIXER_EDGE_REPEAT, 0, {{0, 0.5 + odd, 0.7}, {1024, 0.5 + tie + odd, 0.7}}},
            {"tie step backwards", MIXER_EDGE_REPEAT, 0, {{0, 0.625 + odd, 0.7}, {1024, 0.625 - tie + odd, 0.7}}},
            {"far loop", MIXER_EDGE_LOOP, 1000, {{0, 123456.789, 1}, {4096, 123457.3, -0.5}}},
            {"far repeat before the start", MIXER_EDGE_REPEAT, 0, {{0, -98765.4321, 0.25}, {4096, -98765.01, 1}}},
            {"barely moving", MIXER_EDGE_SILENCE, 0, {{0, 0.3, 1}, {4096, 0.3 + 1e-15, 1}}},
            {"held", MIXER_EDGE_SILENCE, 0, {{0, 0.3, 1}, {4096, 0.3, 1}}},
            {"gain from zero", MIXER_EDGE_SILENCE, 0, {{0, 0.1, 0}, {2048, 0.3, 1e-3}, {4096, 0.5, 0}}},
            {"through zero", MIXER_EDGE_SILENCE, 0, {{0, -0.01, 1}, {4096, 0.3, 1}}},
            {"through zero backwards", MIXER_EDGE_REPEAT, 0, {{0, 0.01, 1}, {4096, -0.05, 1}}},
            {"step of whole periods", MIXER_EDGE_REPEAT, 0, {{0, 0.25, 1}, {4096, 4096.25 + 0.1, 1}}},
            /* Whole periods out, so that the period's end is not also a binade's. */
            {"exactly onto the end", MIXER_EDGE_REPEAT, 0, {{0, 24484.0 / count, 1}, {200, 24684.0 / count, 1}}},
            {"exactly onto the loop's end", MIXER_EDGE_LOOP, 5000, {{0, 17676.0 / count, 1}, {200, 17876.0 / count, 1}}},
        };
        for (const Case &c : cases) {
            for (int linear = 0; linear < 2; linear++) {
                m.edge = c.edge;
                m.loopStart = c.loopStart;
                m.linear = linear;
                // These strips have to be comparable as well as matching, so a skipped one counts
                // as a failure here.
                EXPECT_TRUE(MixesAsStepped(m, MIXER_SHORT, samples.data(), c.strip, 4096, c.what)) << c.what;
            }
        }
    }

    /* Random strips in every storage format, interpolation and edge mode, at
     * device-like lengths and rate ratios. */
    uint64_t seed = 987654321;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(seed >> 11) / 9007199254740992.0;
    };
    // Source samples per output sample, mostly written as one sample rate over another.
    const double ratios[] = {44100.0 / 48000.0, 22050.0 / 48000.0, 1.0 / 3.0, 1.0, 11025.0 / 44100.0, 0.7071, 2.5};
    int compared = 0, skipped = 0;
    for (int type : {MIXER_BYTE, MIXER_SHORT, MIXER_FLOAT}) {
        for (int linear = 0; linear < 2; linear++) {
            for (int edge : {MIXER_EDGE_SILENCE, MIXER_EDGE_REPEAT, MIXER_EDGE_LOOP}) {
                for (int trial = 0; trial < 60; trial++) {
                    int count = trial % 7 == 0 ? 1 + (int)(next() * 5) : 50 + (int)(next() * 5000);
                    SourceModel m;
                    m.edge = edge;
                    m.linear = linear;
                    // Stays below count, which StepRead needs because it divides by count -
                    // loopStart.
                    m.loopStart = (int)(next() * count);
                    m.scale = type == MIXER_BYTE ? 1.0 / 128 : type == MIXER_SHORT ? 1.0 / 32768 : 1.0;
                    RandomSamples samples(count, next);
                    m.stored.resize(count);
                    for (int i = 0; i < count; i++)
                        m.stored[i] = samples.Stored(type, i);
                    const void *data = samples.Data(type);
                    // The short buffer is used on every third trial, which varies where the strip
                    // gets cut.
                    const int n = trial % 3 ? 4096 : 300;
                    std::vector<Vertex> strip;
                    // The strip begins up to 10 outputs before the buffer, so its first segment is
                    // often cut. pos counts source samples; every fourth trial it starts up to
                    // three source lengths to either side, otherwise within the source.
                    double x = -next() * 10, pos = (trial % 4 == 0 ? next() * 6 - 3 : next()) * count;
                    double ratio = ratios[trial % 7] * (trial % 5 == 0 ? -1 : 1);
                    // Runs past the end of the buffer, so the last segment is cut too. A width is
                    // at least 1, which guarantees that the loop ends.
                    while (x < n + 10) {
                        double gain = trial % 6 == 0 ? 0.3 : next() * 2 - 1;
                        strip.push_back({x, pos / count, gain});
                        double width = 1 + next() * (trial % 2 ? 4000 : 200);
                        x += width;
                        // pos advances with x at the fixed ratio, so each segment carries on where
                        // the one before it stopped and only the gain changes slope.
                        pos += width * ratio;
                    }
                    if (!MixesAsStepped(m, type, data, strip, n, "random")) {
                        skipped++;
                        continue;
                    }
                    // The checks inside MixesAsStepped do not stop the test, so this ends it after
                    // the first bad strip instead of reporting hundreds.
                    if (HasFailure())
                        return;
                    compared++;
                }
            }
        }
    }
    // There are 3 * 2 * 3 * 60 = 1080 trials. The two limits ensure that skipping undefined reads
    // stays an exception and does not hollow out the test.
    EXPECT_GT(compared, 900);
    EXPECT_LT(skipped, compared / 10);
}
