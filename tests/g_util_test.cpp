/* Info strings and the command-line splitter. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "g_util.h"
#include "nstring.h"
#include "test_support.h"

namespace {

// Fixture with a memory zone made anew for each test. The zone is created after the engine is up
// and freed before it goes down, and Set allocates from it, so its allocation count can reveal a
// leak.
class InfoStringTest : public ::testing::Test {
protected:
    Mem_Zone *zone = nullptr;
    void SetUp() override
    {
        Test_EngineUp();
        zone = Mem_CreateZone("info", NULL, 0, 0, __FILE__, __LINE__);
    }
    void TearDown() override
    {
        Mem_FreeZone(zone);
        Test_EngineDown();
    }
    /* Runs a Set and returns the text after it, and what was printed. */
    std::string Set(const char *text, const char *key, const char *value, std::string *printed = nullptr)
    {
        char *s = NULL;
        if (text)
            String_Set(&s, zone, text, __FILE__, __LINE__);
        // Starts after String_Set, so the captured text holds only what G_InfoString_Set prints.
        testing::internal::CaptureStdout();
        G_InfoString_Set(&s, zone, key, value);
        std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        // Copied before String_Free gives the text back; a null string becomes "<null>" so that it
        // differs from an empty one.
        std::string r = s ? s : "<null>";
        String_Free(&s);
        EXPECT_EQ(zone->stats.count, 0u);
        return r;
    }
};

} // namespace

TEST_F(InfoStringTest, Get)
{
    // The size includes the terminator: 3 leaves room for "Pl" and 1 for nothing. The result is
    // the length copied, -1 for a key not found, or -2 for a key with no value after it. Case
    // matters here, and the first of two equal keys wins.
    static const struct {
        const char *text;
        const char *key;
        int size;
        int result;
        const char *value;
    } cases[] = {
        {"clientconnect\\name\\Player\\rate\\2500", "rate", 64, 4, "2500"},
        {"clientconnect\\name\\Player\\rate\\2500", "Rate", 64, -1, ""},
        {"clientconnect\\name\\Player\\rate\\2500", "name", 64, 6, "Player"},
        {"\\name\\Player", "name", 3, 2, "Pl"},
        {"\\name\\Player", "name", 1, 0, ""},
        {"\\key", "key", 64, -2, ""},
        {"\\key", "other", 64, -2, ""},
        {"\\a\\1\\challenge\\", "challenge", 64, 0, ""},
        {"\\a\\1\\b", "b", 64, -2, ""},
        {"\\a\\1\\a\\2", "a", 64, 1, "1"},
        {"no pairs at all", "a", 64, -1, ""},
        {"", "a", 64, -1, ""},
        {"\\", "a", 64, -2, ""},
        {"\\\\empty key", "", 64, 9, "empty key"},
    };
    for (const auto &c : cases) {
        char out[64];
        // Filled with 'x' so that an untouched buffer cannot pass as an empty value.
        memset(out, 'x', sizeof(out));
        testing::internal::CaptureStdout();
        EXPECT_EQ(G_InfoString_Get(c.text, c.key, c.size, out), c.result) << c.text << " " << c.key;
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(out, c.value) << c.text << " " << c.key;
        EXPECT_EQ(printed, c.result == -2 ? "G_InfoString_Get: infostring improperly terminated\n" : "");
    }
    EXPECT_EQ(G_InfoString_Get(NULL, "a", 0, NULL), -1);
}

TEST_F(InfoStringTest, Set)
{
    // Rows are text, key, value and expected text. Unlike Get, Set matches "NAME" to "name" and
    // keeps the stored spelling. An empty value keeps its pair, and "na" is not taken for "name".
    static const char *const cases[][4] = {
        {"\\name\\old\\rate\\2500", "NAME", "new", "\\name\\new\\rate\\2500"},
        {"\\name\\old\\rate\\2500", "rate", "", "\\name\\old\\rate\\"},
        {"\\name\\old", "extra", "", "\\name\\old\\extra\\"},
        {NULL, "k", "v", "\\k\\v"},
        {"clientconnect\\challenge\\123\\name\\p", "challenge", "", "clientconnect\\challenge\\\\name\\p"},
        {"clientconnect", "name", "p", "clientconnect\\name\\p"},
        {"\\name\\", "name", "filled", "\\name\\filled"},
        {"\\na\\1\\name\\2", "name", "x", "\\na\\1\\name\\x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Set(c[0], c[1], c[2]), c[3]) << (c[0] ? c[0] : "(null)") << " " << c[1];

    std::string printed;
    EXPECT_EQ(Set("\\a\\1", "b", "2", &printed), "\\a\\1\\b\\2");
    EXPECT_EQ(printed, "G_InfoString_Set \\a\\1 b 2\n");
    // A key without a value stops the Set: the text comes back unchanged and "b" is not appended.
    EXPECT_EQ(Set("\\a\\1\\dangling", "b", "2", &printed), "\\a\\1\\dangling");
    EXPECT_NE(printed.find("G_InfoString_Set: infostring improperly terminated\n"), std::string::npos);
    /* A backslash in a key or value would add pairs of its own: refused. */
    EXPECT_EQ(Set("\\name\\p", "name", "x\\rate\\1", &printed), "\\name\\p");
    EXPECT_NE(printed.find("may not hold a backslash"), std::string::npos);
    EXPECT_EQ(Set(NULL, "a\\b", "v"), "<null>");
}

TEST_F(InfoStringTest, SplitTokens)
{
    char rows[4][8];
    memset(rows, 'x', sizeof(rows));
    // Room for four tokens of seven characters plus terminator: "hello there" is cut to "hello t",
    // backslash-n becomes a newline, and the tokens after "t" are dropped.
    int n = G_Util_SplitTokens("  say \"hello there\" a\\nb \xC3\xA9t\xC3\xA9 toolongtoken more", &rows[0][0], 4, 8);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(rows[0], "say");
    EXPECT_STREQ(rows[1], "hello t");
    EXPECT_STREQ(rows[2], "a\nb");
    EXPECT_STREQ(rows[3], "t"); /* bytes 128..255 separate */
    EXPECT_EQ(G_Util_SplitTokens("", &rows[0][0], 4, 8), 0);
    // A lone backslash at the end adds nothing to the token.
    EXPECT_EQ(G_Util_SplitTokens("end\\", &rows[0][0], 4, 8), 1);
    EXPECT_STREQ(rows[0], "end");
    // An unclosed quote runs to the end of the text, then is cut to seven characters as usual.
    EXPECT_EQ(G_Util_SplitTokens("\"open quote", &rows[0][0], 4, 8), 1);
    EXPECT_STREQ(rows[0], "open qu");
}
