/*
 * Checks the WAVE parser on files built byte by byte in memory, and then the sounds that the
 * resource cache loads from disk into mixer sources. The builders nest: sample bytes go into a
 * chunk, chunks into a RIFF file, and the result goes to Parse or is written into a temporary game
 * folder. Parser tests share one info struct and a zone of their own, so a successful parse has to
 * be followed by freeing its samples. The cache tests need files, mixer and resources started in
 * that order and stopped in reverse. The last two tests look sounds up from a second thread and
 * depend on System_State.mainThread naming the thread that may load.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mixer.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "sound.h"
#include "system.h"
#include "test_support.h"

namespace {

std::string U16(unsigned v)
{
    // Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12. The braced list keeps zero
    // bytes, which a C string would end at.
    return std::string{(char)(v & 0xff), (char)((v >> 8) & 0xff)};
}

std::string U32(uint64_t v)
{
    // Takes 64 bits so that callers can pass products and sizes without a cast, but only the low
    // 32 bits are written. 0x00010002 becomes U16(2) followed by U16(1).
    return U16((unsigned)(v & 0xffff)) + U16((unsigned)((v >> 16) & 0xffff));
}

/* A chunk with its pad byte when the body is odd (unless told to leave it out). */
std::string Chunk(const char *id, const std::string &body, bool pad = true)
{
    // Exactly four id bytes are copied, so an id like "dat\0" keeps its zero. The size field
    // counts the body without the pad byte.
    std::string c = std::string(id, 4) + U32(body.size()) + body;
    // A body of 3 bytes gives 8 + 3 + 1 = 12 bytes with a size field of 3. Leaving the pad out
    // lets a test shift whatever follows by one byte.
    if (pad && body.size() % 2)
        c += '\0';
    return c;
}

std::string FmtBody(unsigned tag, unsigned channels, uint64_t rate, uint64_t average, unsigned align, unsigned bits)
{
    // Writes the 16 bytes as given without checking that they agree, which lets the tests build a
    // wrong average rate or block size.
    return U16(tag) + U16(channels) + U32(rate) + U32(average) + U16(align) + U16(bits);
}

/* A consistent PCM "fmt " chunk. */
std::string Fmt(unsigned channels, unsigned rate, unsigned bits, const std::string &extra = "")
{
    // Bits are rounded up to whole bytes per sample: 12-bit mono gives an align of (12 + 7) / 8 =
    // 2, and 24-bit stereo gives 6.
    unsigned align = channels * ((bits + 7) / 8);
    // The product is taken in 64 bits so that a high rate cannot overflow before it is written.
    // The extra bytes count as part of the chunk and make it longer than 16.
    return Chunk("fmt ", FmtBody(1, channels, rate, (uint64_t)rate * align, align, bits) + extra);
}

std::string Bytes(std::initializer_list<int> values)
{
    // Each int is narrowed to one byte, so both 0xff and 255 work although char may be signed.
    std::string s;
    for (int v : values)
        s += (char)v;
    return s;
}

// The two identifiers differ just in the first byte, 1 for PCM and 3 for float, the same numbers
// the plain format tag uses.
const std::string PcmGuid = Bytes({1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71});
const std::string FloatGuid = Bytes({3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71});

/* An extensible "fmt " chunk (tag 0xFFFE): its extension size, valid bits, speaker mask and subformat. */
std::string ExtensibleFmt(unsigned channels, unsigned rate, unsigned bits, unsigned validBits,
                          const std::string &guid = PcmGuid, unsigned extensionSize = 22)
{
    unsigned align = channels * ((bits + 7) / 8);
    // extensionSize is only the number written. The 2 + 4 + 16 = 22 bytes behind it stay the same,
    // so passing 21 makes the field disagree with the contents.
    return Chunk("fmt ", FmtBody(0xfffe, channels, rate, (uint64_t)rate * align, align, bits) + U16(extensionSize) +
                             U16(validBits) + U32(0x3f) + guid);
}

/* "RIFF", the size of what follows (adjusted to make it wrong), "WAVE", the chunks. */
std::string Riff(const std::string &chunks, int64_t sizeAdjust = 0)
{
    // The size counts "WAVE" and the chunks but not the first 8 bytes. An adjustment of 1 claims
    // one byte more than the file has.
    return "RIFF" + U32((uint64_t)(4 + (int64_t)chunks.size() + sizeAdjust)) + "WAVE" + chunks;
}

class SoundTest : public ::testing::Test {
protected:
    // Separate from the engine's own zones, so its size shows exactly what a parse left allocated.
    Mem_Zone *zone = nullptr;
    // Overwritten by each Parse. After a success its samples pointer is the one reference to the
    // allocation, so free it or copy the struct before parsing again.
    Sound_WaveInfo info;

    void SetUp() override
    {
        Test_EngineUp();
        // Created after the engine is up and freed before it goes down, because the zone depends
        // on the engine's memory system.
        zone = Mem_CreateZone("sound test", NULL, 0, 0, __FILE__, __LINE__);
    }
    void TearDown() override
    {
        Mem_FreeZone(zone);
        Test_EngineDown();
    }
    int Parse(const std::string &file)
    {
        // Returns 1 or 0. On success info holds samples allocated in the zone, which the test
        // frees; on failure info.error carries the message, if there is one.
        return Sound_ParseWave((const unsigned char *)file.data(), file.size(), &info, zone);
    }
};

} // namespace

TEST_F(SoundTest, RefusedFilesCarryTheirMessage)
{
    const std::string mono16 = Fmt(1, 22050, 16);
    const std::string data = Chunk("data", std::string(64, '\x10'));
    // The valid file that the damaged ones are cut from: 12 bytes of header, 24 of format chunk
    // and 72 of data, 108 in all. Dropping the last 10 bytes leaves the size field claiming more
    // than is there.
    const std::string good = Riff(mono16 + data);
    // Each file breaks one rule. Trailing rests of 4 and 7 bytes are both shorter than the 8-byte
    // header of a chunk. The size 0xfffffff8 plus such a header is 2^32, which is 0 in 32 bits, so
    // a wrapped position would seem to fit. Five data bytes do not fill one 6-byte frame of 24-bit
    // stereo and count as empty.
    struct Case {
        std::string file;
        const char *error;
    } cases[] = {
        {good.substr(0, 44), "Not a RIFF WAVE file (too small)"},
        {"RIFX" + good.substr(4), "not a RIFF WAVE file (wrong magic)"},
        {good.substr(0, 8) + "WAVF" + good.substr(12), "not a RIFF WAVE file (wrong magic)"},
        {Riff(mono16 + data, 1), "not a RIFF WAVE file (RIFF chunk larger than entire file)"},
        /* 0xFFFFFFFF + 8 wraps to 7 in 32 bits. */
        {"RIFF" + U32(0xffffffffu) + "WAVE" + mono16 + data, "not a RIFF WAVE file (RIFF chunk larger than entire file)"},
        {good.substr(0, good.size() - 10), "not a RIFF WAVE file (RIFF chunk larger than entire file)"}, /* cut short */
        {Riff(mono16 + data + "junk"), "corrupt RIFF WAVE file (trailing junk or corrupt chunk)"},
        {Riff(mono16 + data + std::string(7, 'x')), "corrupt RIFF WAVE file (trailing junk or corrupt chunk)"},
        /* Oversized chunks: a plain one, and one whose size wraps a 32-bit position. */
        {Riff(mono16 + "data" + U32(1000) + std::string(64, 'x')),
         "corrupt RIFF WAVE file (chunk runs past the end of the file)"},
        {Riff(mono16 + "LIST" + U32(0xfffffff8u) + std::string(64, 'x')),
         "corrupt RIFF WAVE file (chunk runs past the end of the file)"},
        {Riff(mono16 + data + mono16), "corrupt RIFF WAVE format (more than one \"fmt \" chunk found)"},
        {Riff(Chunk("fmt ", std::string(14, '\0')) + data),
         "corrupt RIFF WAVE file (\"fmt \" chunk size wrong, must be at least 16 bytes)"},
        {Riff(Chunk("fmt ", FmtBody(3, 1, 22050, 88200, 4, 32)) + data),
         "unsupported RIFF WAVE format (only PCM supported)"},
        {Riff(Chunk("fmt ", FmtBody(1, 0, 22050, 0, 0, 16)) + data),
         "unsupported RIFF WAVE format (only 1-8 channels supported)"},
        {Riff(Fmt(9, 22050, 16) + data), "unsupported RIFF WAVE format (only 1-8 channels supported)"},
        {Riff(Fmt(1, 256001, 16) + data), "unsupported RIFF WAVE format (only up to 256000 hertz supported)"},
        {Riff(Fmt(1, 0, 16) + data), "unsupported RIFF WAVE format (only up to 256000 hertz supported)"},
        {Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 0, 0, 0)) + data),
         "unsupported RIFF WAVE format (only up to 32 bits per sample supported)"},
        {Riff(Fmt(1, 22050, 33) + data), "unsupported RIFF WAVE format (only up to 32 bits per sample supported)"},
        {Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 88200, 2, 16)) + data),
         "corrupt RIFF WAVE format (wBlockAlign != wChannels * (wBitsPerSample + 7) / 8)"},
        {Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 88201, 4, 16)) + data),
         "corrupt RIFF WAVE format (dwAvgBytesPerSec != dwSamplesPerSec * wBlockAlign)"},
        {Riff(data + mono16), "corrupt RIFF WAVE format (no \"fmt \" before \"data\" chunk)"},
        {Riff(mono16 + data + data), "corrupt RIFF WAVE format (more than one \"data\" chunk found)"},
        {Riff(Fmt(2, 22050, 24) + Chunk("data", std::string(5, 'x')) + Chunk("LIST", std::string(40, 'x'))),
         "corrupt RIFF WAVE format (empty \"data\" chunk)"},
        /* No data chunk at all: refused without a message. */
        {Riff(mono16 + Chunk("LIST", std::string(40, 'x'))), nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Parse(c.file), 0) << (c.error ? c.error : "(none)");
        // A null message is a valid expectation here: without a data chunk the parser refuses the
        // file but gives no reason.
        if (c.error)
            EXPECT_STREQ(info.error, c.error);
        else
            EXPECT_EQ(info.error, nullptr);
        EXPECT_EQ(info.samples, nullptr);
        // Matters most for faults found after the data chunk, such as a second one, when samples
        // may have been converted already.
        EXPECT_EQ(Mem_ZoneSize(zone, 1), 0u) << "samples of a refused file are freed: " << c.error;
    }
}

TEST_F(SoundTest, SampleFormats)
{
    // Samples of 8 bits or less are unsigned in the file and are stored signed by taking off 128:
    // 0, 128 and 255 become -128, 0 and 127. The 4-bit row does the same with whole bytes, so 200
    // becomes 72. For 12 bits the bytes 10 f0 are read as the 16-bit 0xf010, which is -4080.
    struct Case {
        unsigned channels, bits;
        std::string samples;
        int type, bytesPerSample;
        // Expected samples in file order with the channels interleaved, so its length is frames
        // times channels.
        std::vector<int64_t> stored;
    } cases[] = {
        {1, 8, Bytes({0, 128, 255}), MIXER_BYTE, 1, {-128, 0, 127}},
        {1, 4, Bytes({7, 200}), MIXER_BYTE, 1, {-121, 72}}, /* narrow samples round up to whole bytes */
        {2, 16, Bytes({0x01, 0x00, 0xff, 0xff, 0x00, 0x80, 0xff, 0x7f}), MIXER_SHORT, 2, {1, -1, -32768, 32767}},
        {1, 12, Bytes({0x10, 0xf0}), MIXER_SHORT, 2, {-4080}},
        /* 24-bit: file bytes 1, 2, 3 become 0x03020100; a set top bit makes it negative. */
        {1, 24, Bytes({1, 2, 3, 0xff, 0xff, 0xff, 0, 0, 0x80}), MIXER_INT, 4, {0x03020100, -256, INT32_MIN}},
        {1, 32, Bytes({0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80}), MIXER_INT, 4, {0x12345678, INT32_MIN}},
        /* Partial frames at the end are dropped. */
        {2, 16, Bytes({1, 0, 2, 0, 3, 0}), MIXER_SHORT, 2, {1, 2}},
    };
    for (const Case &c : cases) {
        std::string file = Riff(Fmt(c.channels, 8000, c.bits) + Chunk("data", c.samples));
        ASSERT_EQ(Parse(file), 1) << c.bits << " bits " << (info.error ? info.error : "");
        EXPECT_EQ(info.error, nullptr);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.bytesPerSample, c.bytesPerSample);
        EXPECT_EQ(info.channels, (int)c.channels);
        EXPECT_EQ(info.rate, 8000);
        // For the stereo row with a partial frame, 6 bytes at 4 per frame leave 1 frame, and the
        // third sample is not counted.
        EXPECT_EQ(info.frames, c.stored.size() / c.channels);
        for (size_t i = 0; i < c.stored.size(); i++) {
            // The stored width follows bytesPerSample, not the bits in the file: 24-bit samples
            // are kept in 4 bytes and must be read as int32_t.
            int64_t v = c.bytesPerSample == 1   ? ((int8_t *)info.samples)[i]
                        : c.bytesPerSample == 2 ? ((int16_t *)info.samples)[i]
                                                : ((int32_t *)info.samples)[i];
            EXPECT_EQ(v, c.stored[i]) << c.bits << " bits, sample " << i;
        }
        Mem_Free(info.samples, __FILE__, __LINE__);
    }
}

TEST_F(SoundTest, ChunkLayout)
{
    // Three bytes make the data chunk odd, so the pad rules apply. The first and last values
    // differ, which shows a start that is off as well as a wrong frame count.
    const std::string samples = Bytes({10, 20, 30});
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"fmt of 18 bytes", Riff(Fmt(1, 11025, 8, Bytes({9, 9})) + Chunk("data", samples))},
        {"odd unknown chunk with its pad", Riff(Fmt(1, 11025, 8) + Chunk("junk", "abc") + Chunk("data", samples))},
        {"odd last chunk with its pad", Riff(Fmt(1, 11025, 8) + Chunk("data", samples))},
        {"odd last chunk without its pad", Riff(Fmt(1, 11025, 8) + Chunk("data", samples, false))},
        {"bytes after the RIFF chunk", Riff(Fmt(1, 11025, 8) + Chunk("data", samples)) + "trailing"},
        {"ids compared as four bytes", Riff(Fmt(1, 11025, 8) + Chunk("dat\0", "zz") + Chunk("data", samples))},
        {"eight channels", Riff(Fmt(8, 11025, 8) + Chunk("data", std::string(8, (char)10) + std::string(16, (char)30)))},
    };
    // All layouts hold 10 first and 30 last, stored as -118 and -98. The eight-channel file has 24
    // bytes, so its last sample is at index 3 * 8 - 1.
    for (const Case &c : cases) {
        ASSERT_EQ(Parse(c.file), 1) << c.what << ": " << (info.error ? info.error : "");
        EXPECT_EQ(((int8_t *)info.samples)[0], 10 - 128) << c.what;
        EXPECT_EQ(((int8_t *)info.samples)[info.frames * info.channels - 1], 30 - 128) << c.what;
        Mem_Free(info.samples, __FILE__, __LINE__);
    }
    /* A missing pad byte that is not at the end is still corrupt. */
    EXPECT_EQ(Parse(Riff(Fmt(1, 11025, 8) + Chunk("data", samples, false) + Chunk("LIST", "zz"))), 0);
    // Without its pad the next chunk starts one byte early, so a reader that skips a pad would
    // find "IST" and a byte of the size where the id should be.
    EXPECT_NE(info.error, nullptr);
}

TEST_F(SoundTest, ExtensibleFormatIsReadAsPcmWhenItIsPlainPcm)
{
    /* Read exactly as the same samples under tag 1. */
    const struct {
        unsigned channels, rate, bits;
        std::string samples;
    } accepted[] = {
        {2, 48000, 24, Bytes({1, 2, 3, 0xff, 0xff, 0xff, 0, 0, 0x80, 4, 5, 6})},
        {6, 44100, 16, std::string(24, '\x11')},
        {1, 8000, 32, Bytes({0x78, 0x56, 0x34, 0x12})},
    };
    for (const auto &c : accepted) {
        ASSERT_EQ(Parse(Riff(Fmt(c.channels, c.rate, c.bits) + Chunk("data", c.samples))), 1);
        // Copies the struct but not the samples, which are freed two lines on. After that just the
        // number fields of this copy may be used.
        Sound_WaveInfo plain = info;
        // The bytes are copied before the free and compared raw, so both ways of reading must
        // agree in each stored sample and not merely in format.
        std::string plainSamples((const char *)info.samples, info.frames * info.channels * info.bytesPerSample);
        Mem_Free(info.samples, __FILE__, __LINE__);
        // The same samples under the extensible tag, with as many valid bits as stored bits and
        // the PCM identifier, which together make the file plain PCM.
        ASSERT_EQ(Parse(Riff(ExtensibleFmt(c.channels, c.rate, c.bits, c.bits) + Chunk("data", c.samples))), 1)
            << c.bits << " bits: " << (info.error ? info.error : "");
        EXPECT_EQ(info.type, plain.type);
        EXPECT_EQ(info.bytesPerSample, plain.bytesPerSample);
        EXPECT_EQ(info.channels, plain.channels);
        EXPECT_EQ(info.rate, plain.rate);
        EXPECT_EQ(info.frames, plain.frames);
        EXPECT_EQ(std::string((const char *)info.samples, plainSamples.size()), plainSamples) << c.bits << " bits";
        Mem_Free(info.samples, __FILE__, __LINE__);
    }

    /* Anything but whole PCM samples keeps the tag's refusal; the other checks still apply. */
    const std::string data = Chunk("data", std::string(12, 'x'));
    const std::string pcmOnly = "unsupported RIFF WAVE format (only PCM supported)";
    // Each row spoils one condition: the subformat, the valid bits matching the stored bits, or an
    // extension of at least 22 bytes that is really there. The cut one announces 22 bytes, but its
    // chunk ends after 2 of them. Nine channels pass as PCM and so reach the channel check.
    const struct {
        const char *what;
        std::string fmt;
        std::string error;
    } refused[] = {
        {"float subformat", ExtensibleFmt(2, 48000, 32, 32, FloatGuid), pcmOnly},
        {"20 valid bits of 24", ExtensibleFmt(2, 48000, 24, 20), pcmOnly},
        {"extension of 21 bytes", ExtensibleFmt(2, 48000, 24, 24, PcmGuid, 21), pcmOnly},
        {"no extension", Chunk("fmt ", FmtBody(0xfffe, 2, 48000, 288000, 6, 24) + U16(0)), pcmOnly},
        {"extension cut short", Chunk("fmt ", FmtBody(0xfffe, 2, 48000, 288000, 6, 24) + U16(22) + U16(24)), pcmOnly},
        {"nine channels", ExtensibleFmt(9, 48000, 16, 16), "unsupported RIFF WAVE format (only 1-8 channels supported)"},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(Parse(Riff(c.fmt + data)), 0) << c.what;
        // A null error is turned into an empty string first, as building a std::string from null
        // is undefined.
        EXPECT_EQ(std::string(info.error ? info.error : ""), c.error) << c.what;
        EXPECT_EQ(info.samples, nullptr) << c.what;
    }
}

/* Files as a common editor writes them: 24-bit stereo, 5.1 and 32-bit, each compared with its raw samples. */
TEST_F(SoundTest, FilesWrittenBySox)
{
    // A missing tool fails the test instead of skipping it, so this coverage cannot vanish
    // unnoticed.
    ASSERT_EQ(system("command -v sox >/dev/null 2>&1"), 0) << "sox is missing (tools/setup.sh installs it)";
    std::string dir = Test_MakeTempDir("brasmok-sox-");
    const struct {
        const char *options;
        int channels, rate, bits;
    } cases[] = {{"-b 24 -c 2 -r 48000", 2, 48000, 24}, {"-b 16 -c 6 -r 44100", 6, 44100, 16},
                 {"-b 32 -c 1 -r 8000", 1, 8000, 32}};
    for (const auto &c : cases) {
        std::string wav = dir + "/sound.wav", raw = dir + "/sound.raw";
        // The raw file is converted from the finished wav, not generated a second time, so both
        // hold the same samples and may be compared exactly.
        std::string make = std::string("sox -n ") + c.options + " " + wav + " synth 0.05 sine 440 gain -3 && sox " +
                           wav + " -t raw " + raw;
        ASSERT_EQ(system(make.c_str()), 0) << make;
        std::string file = Test_ReadFile(wav), samples = Test_ReadFile(raw);
        // Needed for the next line, where substr would throw on a file shorter than 20 bytes.
        ASSERT_GE(file.size(), 22u);
        // The tag is at offset 20, after the 12-byte file header and the 8-byte chunk header. If
        // the tool wrote the plain tag, the test would pass without touching the extensible path.
        EXPECT_EQ(file.substr(20, 2), U16(0xfffe)) << c.options; /* what this test is about */

        ASSERT_EQ(Parse(file), 1) << c.options << ": " << (info.error ? info.error : "");
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.rate, c.rate);
        size_t width = (size_t)c.bits / 8;
        // Fatal on a mismatch, since the loop below walks the raw bytes using the parsed frame
        // count and would run past their end.
        ASSERT_EQ(info.frames * c.channels * width, samples.size()) << c.options;
        const unsigned char *b = (const unsigned char *)samples.data();
        size_t wrong = 0;
        for (size_t i = 0; i < info.frames * c.channels; i++) {
            const unsigned char *p = b + i * width;
            // Rebuilds each sample without the parser's help. Wider samples sit at the top of 32
            // bits: 3 bytes p0 p1 p2 give p2p1p000, while 4 bytes fill the low byte with p0. The
            // shifts are unsigned so that a set top bit does not overflow a signed int.
            int64_t want = width == 2 ? (int16_t)(p[0] | p[1] << 8)
                                      : (int32_t)((uint32_t)p[width - 1] << 24 | (uint32_t)p[width - 2] << 16 |
                                                  (uint32_t)p[width - 3] << 8 | (width == 4 ? p[0] : 0u));
            int64_t got = width == 2 ? ((int16_t *)info.samples)[i] : ((int32_t *)info.samples)[i];
            // Differences are counted and checked once, so a wrong conversion gives one failure
            // instead of thousands.
            wrong += got != want;
        }
        EXPECT_EQ(wrong, 0u) << c.options;
        Mem_Free(info.samples, __FILE__, __LINE__);
    }
    Test_RemoveTree(dir);
}

namespace {

/* Sounds through the resource cache, read from a game folder of test files. */
class SoundResourceTest : public ::testing::Test {
protected:
    std::string work, home;
    std::string savedHome;
    // Tells an unset HOME from an empty one, as savedHome is empty in both cases.
    bool hadHome = false;

    void SetUp() override
    {
        Test_EngineUp();
        work = Test_MakeTempDir("brasmok-work-");
        home = Test_MakeTempDir("brasmok-home-");
        mkdir((work + "/base").c_str(), 0777);
        mkdir((work + "/base/sounds").c_str(), 0777);
        const char *h = getenv("HOME");
        hadHome = h != nullptr;
        savedHome = h ? h : "";
        // "~/.brasmok/" is looked up through the environment, so HOME has to point to the
        // temporary folder before the base directories are set. The tests then stay out of the
        // user's own files.
        setenv("HOME", home.c_str(), 1);
        unsetenv("APPDATA");
        File_Init();
        File_SetBaseDirs(work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        // Started before the resources, because loading a sound takes mixer sources.
        Mixer_Init();
        Resource_Init();
    }
    void TearDown() override
    {
        // The resources go first: unloading sounds gives their sources back, so the mixer must
        // still be running. The folders are removed once the file system has let go of them.
        Resource_Shutdown();
        Mixer_Shutdown();
        File_Shutdown();
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        Test_RemoveTree(work);
        Test_RemoveTree(home);
        Test_EngineDown();
    }
    void Put(const char *name, const std::string &contents)
    {
        // A failed ASSERT leaves just this helper and not the calling test, which goes on and
        // fails at its first use of the file.
        ASSERT_EQ(Test_WriteFile(work + "/base/" + name, contents), 1);
    }
};

/* What a source plays at each of its samples (read as drawn at gain 1). */
std::vector<float> Play(unsigned int source, int samples)
{
    std::vector<float> out(samples);
    Mixer_BindSource(source);
    // Draws one segment across the buffer while the source position runs from 0 to 1. With as many
    // output samples as the source has, each output value is exactly one source sample and nothing
    // is interpolated.
    Mixer_BeginBuffer(samples);
    Mixer_Begin(MIXER_SEGMENTS);
    Mixer_Vertex(0, 0, 1);
    Mixer_Vertex(samples, 1, 1);
    Mixer_End();
    Mixer_ReadBuffer(samples, MIXER_FLOAT, sizeof(float), out.data());
    // Unbinds the source so that later mixer calls in the test do not act on it.
    Mixer_BindSource(0);
    return out;
}

std::string Stereo16()
{
    std::string samples;
    // Four frames with opposite signs. Divided by 32768 the first channel gives 0.125 * i and the
    // second -0.25 * i, so swapped or mixed channels show at once. The last value, -4 * 8192 =
    // -32768, is the lowest a 16-bit sample can hold and plays as -1.0.
    for (int i = 1; i <= 4; i++)
        samples += U16((unsigned)(int16_t)(i * 4096)) + U16((unsigned)(int16_t)(-i * 8192));
    return Riff(Fmt(2, 22050, 16) + Chunk("data", samples));
}

} // namespace

TEST_F(SoundResourceTest, StereoFileGivesASourcePerChannel)
{
    Put("sounds/stereo.wav", Stereo16());
    // The 1 asks for loading right away; with 0 the name is just entered and the file is read on
    // first use.
    int handle = Sound_Register("sounds/stereo.wav", 1);
    ASSERT_NE(handle, 0);
    // Names are matched without regard to case, so this must find the entry above and not add
    // another.
    EXPECT_EQ(Sound_Register("SOUNDS/Stereo.wav", 0), handle);
    Sound_Data *sound = Sound_Get(handle);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->rate, 22050u);
    EXPECT_EQ(sound->channels, 2u);
    EXPECT_NE(sound->sources[0], 0u);
    EXPECT_NE(sound->sources[1], 0u);
    EXPECT_NE(sound->sources[0], sound->sources[1]);
    // Slots beyond the file's channels stay 0, which means no source.
    for (int c = 2; c < SOUND_MAX_CHANNELS; c++)
        EXPECT_EQ(sound->sources[c], 0u);

    /* Each source holds every second sample of the data. */
    EXPECT_EQ(Play(sound->sources[0], 4), (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
    EXPECT_EQ(Play(sound->sources[1], 4), (std::vector<float>{-0.25f, -0.5f, -0.75f, -1.0f}));

    // Channels out of range, handle 0 and a handle not given out yet are answered with 0 or null,
    // and none of these lookups may leave a mixer error behind.
    EXPECT_EQ(Sound_GetChannelSource(handle, 1), sound->sources[1]);
    EXPECT_EQ(Sound_GetChannelSource(handle, 2), 0u);
    EXPECT_EQ(Sound_GetChannelSource(handle, -1), 0u);
    EXPECT_EQ(Sound_GetChannelSource(0, 0), 0u);
    EXPECT_EQ(Sound_Get(0), nullptr);
    EXPECT_EQ(Sound_Get(handle + 1), nullptr);
    EXPECT_EQ(Sound_Register("", 1), 0);
    EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);
}

TEST_F(SoundResourceTest, FlushReleasesSourcesAndReloads)
{
    Put("sounds/stereo.wav", Stereo16());
    int handle = Sound_Register("sounds/stereo.wav", 1);
    unsigned int first = Sound_GetChannelSource(handle, 0);
    ASSERT_NE(first, 0u);

    // Drops the loaded data but keeps the entry, so the handle stays valid and the next Sound_Get
    // loads the file again.
    Resource_Flush();
    // A null zone marks an entry that is not loaded. The last argument 0 looks at it without
    // loading it, which Sound_Get would do.
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_SOUND, handle, 0)->zone, nullptr);
    unsigned int id = 0;
    // Getting the old number again proves the release. The test keeps this source, so the reload
    // below has to take another one.
    ASSERT_EQ(Mixer_GenSources(1, &id), 1);
    EXPECT_EQ(id, first); /* the unloaded sound gave its sources back */

    /* The next use reads the file again, changes included. */
    std::string mono = Riff(Fmt(1, 8000, 8) + Chunk("data", Bytes({192, 192, 192, 192})));
    Put("sounds/stereo.wav", mono);
    Sound_Data *sound = Sound_Get(handle);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->channels, 1u);
    EXPECT_EQ(sound->rate, 8000u);
    // The 8-bit value 192 becomes 192 - 128 = 64, and 64 / 128 is 0.5. All samples are equal, so
    // reading 2 of the 4 gives the same value.
    EXPECT_EQ(Play(sound->sources[0], 2), (std::vector<float>{0.5f, 0.5f}));
}

TEST_F(SoundResourceTest, FailedLoadsAreReportedOnce)
{
    // 36 bytes are two whole frames of nine 16-bit samples, so nothing but the channel count is
    // wrong.
    Put("sounds/nine.wav", Riff(Fmt(9, 22050, 16) + Chunk("data", std::string(36, 'x'))));
    struct Case {
        const char *name;
        const char *message;
    } cases[] = {
        {"sounds/nine.wav",
         "^6Failed to load sound ^7sounds/nine.wav^6 - error: ^7unsupported RIFF WAVE format (only 1-8 channels "
         "supported)\n"},
        {"sounds/missing.wav", "^6Failed to load sound ^7sounds/missing.wav^6 - error: ^7\n"},
    };
    for (const Case &c : cases) {
        // The capture covers the registration and both lookups, so a second attempt to load would
        // print a second message and be caught below.
        testing::internal::CaptureStdout();
        int handle = Sound_Register(c.name, 1);
        EXPECT_EQ(Sound_Get(handle), nullptr); /* loaded without a payload: not tried again */
        EXPECT_EQ(Sound_GetChannelSource(handle, 0), 0u);
        std::string out = testing::internal::GetCapturedStdout();
        // A failed load still gives a valid handle. The failure shows as a null Sound_Get, not as
        // handle 0.
        EXPECT_NE(handle, 0);
        size_t at = out.find(c.message);
        EXPECT_NE(at, std::string::npos) << out;
        // Searches on from behind the first match. If there was none, npos + 1 wraps to 0 and the
        // search just runs over the whole text again.
        EXPECT_EQ(out.find(c.message, at + 1), std::string::npos) << out;
    }
}

TEST_F(SoundResourceTest, NoFreeSourcesLeavesSourceZeroAlone)
{
    Put("sounds/stereo.wav", Stereo16());
    // One less than the maximum, because source 0 stands for "none" and is not handed out. Taking
    // all the others leaves the loader with nothing.
    std::vector<unsigned int> all(MIXER_MAX_SOURCES - 1);
    ASSERT_EQ(Mixer_GenSources((int)all.size(), all.data()), 1);
    testing::internal::CaptureStdout();
    int handle = Sound_Register("sounds/stereo.wav", 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("^6Failed to load sound ^7sounds/stereo.wav^6 - error: ^7no free mixer sources\n"), std::string::npos)
        << out;
    EXPECT_EQ(Sound_Get(handle), nullptr);
    // Zero is also what a failed request leaves in a source number, so uploading without a check
    // would put the samples into source 0.
    EXPECT_EQ(Play(0, 4), std::vector<float>(4, 0.0f)); /* source 0 got no samples */
    Mixer_GetError();
}

TEST_F(SoundResourceTest, AudioThreadNeverLoads)
{
    Put("sounds/stereo.wav", Stereo16());
    Put("sounds/other.wav", Stereo16());
    int loaded = Sound_Register("sounds/stereo.wav", 1);
    int notLoaded = Sound_Register("sounds/other.wav", 0);
    // Names this thread as the one that may load. Sound_Get called from a different thread then
    // returns only what is loaded already.
    System_State.mainThread = SDL_ThreadID();
    Sound_Data *seen[2] = {nullptr, nullptr};
    std::thread audio([&] {
        seen[0] = Sound_Get(loaded);
        seen[1] = Sound_Get(notLoaded);
    });
    // The join comes before seen is read, so the plain pointers need no lock.
    audio.join();
    // With 0 no thread is singled out, which lets the lookups below load again.
    System_State.mainThread = 0;
    EXPECT_EQ(seen[0], Sound_Get(loaded));
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[1], nullptr);
    // Checked before the next line loads it: the lookup from the other thread must not have
    // started a load or marked the sound as failed.
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_SOUND, notLoaded, 0)->zone, nullptr);
    EXPECT_NE(Sound_Get(notLoaded), nullptr); /* the main thread loads it */
}

TEST_F(SoundResourceTest, AudioThreadSeesWholeSoundsWhileTheMainThreadChangesThem)
{
    /* A thread in the callback's place: under SDL's audio lock it looks sounds up as the
     * entity mixing does, while the main thread registers (growing the cache's table),
     * loads and flushes them. Every sound it sees must be whole. */
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The dummy driver chosen above needs no sound hardware, yet opening it gives SDL_LockAudio a
    // real device lock to take.
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(System_OpenAudio(22050, 2), 1);
    Put("sounds/stereo.wav", Stereo16());
    int handle = Sound_Register("sounds/stereo.wav", 1);
    System_State.mainThread = SDL_ThreadID();

    // Only the stop flag is shared while both threads run. The two counters are written by the
    // audio thread alone and read after the join, so they can be plain ints.
    std::atomic<bool> stop(false);
    int seen = 0, broken = 0;
    std::thread audio([&] {
        while (!stop) {
            // Held for a whole pass, because the pointers from Sound_Get are valid just as long as
            // the main thread cannot flush. It is released between passes so that the main thread
            // gets its turn.
            SDL_LockAudio();
            // Goes a little past the first handle to touch entries that the main thread is adding
            // at the same moment. Those have no file and give null.
            for (int h = 1; h <= handle + 8; h++) {
                Sound_Data *sound = Sound_Get(h);
                if (!sound)
                    continue;
                seen++;
                // The one loaded file is stereo at 22050 hertz, so another value or a missing
                // source means the sound was seen half loaded or half freed.
                if (sound->channels != 2 || sound->rate != 22050 || !sound->sources[0] || !sound->sources[1])
                    broken++;
            }
            SDL_UnlockAudio();
        }
    });
    char name[64];
    for (int i = 0; i < 1500; i++) {
        snprintf(name, sizeof(name), "sounds/never%d.wav", i);
        // Registered without loading, so the table grows by 1500 entries while the other thread
        // reads it, and no file is opened for them.
        Sound_Register(name, 0);
        if (i % 5 == 0) {
            // Each fifth round, 300 times in all, the sound is unloaded and at once loaded again,
            // so the other thread meets it before, between and after.
            Resource_Flush();
            Sound_Get(handle);
        }
    }
    // The thread has to end before mainThread is reset and the audio closed, as it uses both until
    // its last pass.
    stop = true;
    audio.join();
    System_State.mainThread = 0;
    System_OpenAudio(0, 0);
    SDL_Quit();
    // Without this the test would also pass if the thread had never met a loaded sound.
    EXPECT_GT(seen, 0);
    EXPECT_EQ(broken, 0);
}
