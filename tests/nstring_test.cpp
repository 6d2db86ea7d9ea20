/*
 * Tests editing, comparing, formatting and number parsing of strings that live in a memory zone,
 * and the key/value store StringPairs. The edit calls take the address of a char pointer, since a
 * change may replace the block or leave the pointer null; a null string reads as an empty one. The
 * StringTest fixture creates a fresh zone for a test and checks afterwards that no block is left
 * in it, so a test has to free what it made.
 */
#include <gtest/gtest.h>

#include "nstring.h"
#include "test_support.h"

class StringTest : public ::testing::Test {
protected:
    Mem_Zone *zone = nullptr;
    void SetUp() override
    {
        Test_EngineUp();
        zone = Mem_CreateZone("strings", NULL, 0, 0, __FILE__, __LINE__);
    }
    void TearDown() override
    {
        // Must come before Mem_FreeZone, which takes leftover blocks away together with the zone
        // and its counter.
        EXPECT_EQ(zone->stats.count, 0u) << "a string leaked";
        Mem_FreeZone(zone);
        Test_EngineDown();
    }
};

TEST_F(StringTest, SetAndNullReadAsEmpty)
{
    char *s = NULL;
    // NULL text still yields a real, empty block. Deleting the whole text, further down, leaves s
    // null instead.
    EXPECT_EQ(String_Set(&s, zone, NULL, __FILE__, __LINE__), 0u);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(String_Set(&s, zone, "hello", __FILE__, __LINE__), 5u);
    EXPECT_EQ(zone->stats.count, 1u); /* the old block is freed */
    EXPECT_EQ(String_Delete(&s, zone, 0, 5), 0u);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(String_Length(s), 0u);
    EXPECT_EQ(String_Compare(s, ""), 0);
    EXPECT_EQ(String_SetChar(&s, zone, 'x', __FILE__, __LINE__), 1);
    EXPECT_STREQ(s, "x");
    // Character 0 stores an empty string of length 0; s does not become null.
    EXPECT_EQ(String_SetChar(&s, zone, 0, __FILE__, __LINE__), 0);
    EXPECT_STREQ(s, "");
    String_Free(&s);
    EXPECT_EQ(s, nullptr);
}

TEST_F(StringTest, EditingTable)
{
    struct Case {
        const char *start;
        int op; /* 0 delete, 1 insertchar, 2 insert, 3 append, 4 setsub, 5 insertsub */
        // Ops 0 to 2 use it as a place in the edited string, ops 4 and 5 as an offset into text.
        // An insert past the end appends: d at 99 in abc gives abcd.
        size_t position;
        // A count that runs past the end is cut: deleting 100 from position 2 of abcde leaves ab,
        // and taking 100 from offset 4 of abcdef gives ef.
        size_t count;
        const char *text;
        const char *expected; /* null: the string is null */
    } cases[] = {
        {"abcde", 0, 2, 100, NULL, "ab"},
        {"abcde", 0, 1, 2, NULL, "ade"},
        {"abcde", 0, 5, 1, NULL, "abcde"},
        {"abcde", 0, 0, 0, NULL, "abcde"},
        {"abc", 1, 99, 0, "d", "abcd"},
        {"abc", 1, 0, 0, "z", "zabc"},
        {NULL, 1, 3, 0, "q", "q"},
        {"abc", 2, 1, 0, "XY", "aXYbc"},
        {"abc", 2, 50, 0, "XY", "abcXY"},
        {"abc", 2, 1, 0, "", "abc"},
        {NULL, 2, 4, 0, "new", "new"},
        {"abc", 3, 0, 0, "def", "abcdef"},
        {"abc", 3, 0, 0, NULL, "abc"},
        {NULL, 3, 0, 0, "def", "def"},
        {"old", 4, 2, 3, "abcdef", "cde"},
        {"old", 4, 4, 100, "abcdef", "ef"},
        {"old", 4, 6, 1, "abcdef", "old"},
        {"old", 4, 0, 1, "", "old"},
        {"abc", 5, 1, 2, "wxyz", "axybc"},
        {NULL, 5, 1, 2, "wxyz", "xy"},
        {"abc", 5, 1, 0, "wxyz", "abc"},
    };
    for (const Case &c : cases) {
        char *s = NULL;
        // Without a start text s stays null, so the operation meets a missing string.
        if (c.start)
            String_Set(&s, zone, c.start, __FILE__, __LINE__);
        size_t length = 0;
        switch (c.op) {
        case 0: length = String_Delete(&s, zone, c.position, c.count); break;
        case 1: length = String_InsertChar(&s, zone, c.position, c.text[0]); break;
        case 2: length = String_Insert(&s, zone, c.position, c.text); break;
        case 3: length = String_Append(&s, zone, c.text); break;
        case 4: length = String_SetSub(&s, zone, c.text, c.position, c.count, __FILE__, __LINE__); break;
        // Inserts at a fixed 1: two characters of wxyz from offset 1 are xy, so abc becomes axybc.
        // In a null string the 1 falls back to 0 and the result is xy.
        case 5: length = String_InsertSub(&s, zone, 1, c.text, c.position, c.count); break;
        }
        SCOPED_TRACE(std::string(c.start ? c.start : "(null)") + " op " + std::to_string(c.op));
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.expected);
        // The returned length is that of the result even if nothing changed: old with offset 6
        // gives 3.
        EXPECT_EQ(length, strlen(c.expected));
        String_Free(&s);
    }
}

TEST_F(StringTest, ComparisonsAndHelpers)
{
    EXPECT_EQ(String_EndsWith("model.obj", ".obj"), 1);
    EXPECT_EQ(String_EndsWith("model.obj", "obj.x"), 0);
    // An empty suffix counts as no match.
    EXPECT_EQ(String_EndsWith("model.obj", ""), 0);
    EXPECT_EQ(String_EndsWith("obj", "model.obj"), 0);
    EXPECT_EQ(String_CompareNoCase("ABC", "abc"), 0);
    EXPECT_NE(String_Compare("ABC", "abc"), 0);
    EXPECT_EQ(String_CompareN(NULL, "", 3), 0);
    EXPECT_EQ(String_CompareNNoCase("HELLOx", "helloy", 5), 0);
    EXPECT_EQ(String_CountChar("a^b^^c", '^'), 3u);
    EXPECT_EQ(String_CountChar(NULL, '^'), 0u);
    // An array, because the call changes the characters in place.
    char text[] = "MiXeD";
    String_ToLower(text);
    EXPECT_STREQ(text, "mixed");
    String_ToLower(NULL);
}

TEST_F(StringTest, Format)
{
    char *s = String_Format(zone, "%s-%d", "a", 5);
    EXPECT_STREQ(s, "a-5");
    String_Free(&s);
    // An empty result comes back as null, so there is nothing to free.
    EXPECT_EQ(String_Format(zone, "%s", ""), nullptr);
    std::string big(200000, 'x');
    s = String_Format(zone, "%s!", big.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 200001u);
    String_Free(&s);
    // 2^20 characters are refused with null. One fewer, 1048575, passes: with its terminator it
    // takes exactly 2^20 bytes.
    std::string huge(1048576, 'y');
    EXPECT_EQ(String_Format(zone, "%s", huge.c_str()), nullptr);
    huge.pop_back();
    s = String_Format(zone, "%s", huge.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 1048575u);
    String_Free(&s);
}

TEST_F(StringTest, Numbers)
{
    double d[4];
    // A word that is no number takes its slot as 0 and still counts, so the 4 lands in d[3].
    EXPECT_EQ(String_ToDoubles("1 2 x 4", d, 4), 4);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 2);
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(d[3], 4);
    // No number is found, yet d[0] changes from 1 to 0: a slot without a number is cleared, as
    // f[1] is below.
    EXPECT_EQ(String_ToDoubles("", d, 4), 0);
    EXPECT_EQ(d[0], 0);
    // Five numbers for three slots: parsing stops at the array's size.
    EXPECT_EQ(String_ToDoubles("  1.5\t-2e3  7 8 9", d, 3), 3);
    EXPECT_EQ(d[1], -2000);
    float f[2];
    EXPECT_EQ(String_ToFloats("0.25", f, 2), 1);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(String_ToInt("\t 42x"), 42);
    EXPECT_EQ(String_ToDouble(NULL), 0);
    EXPECT_EQ(String_ToDouble("\n-0.5"), -0.5);
}

TEST_F(StringTest, PairsSetGetRemove)
{
    StringPairs pairs;
    StringPairs_Init(&pairs, zone, 0);
    StringPairs_Set(&pairs, zone, "classname", "light");
    StringPairs_Set(&pairs, zone, "origin", "1 2 3");
    // Differs from origin in case alone and is a separate key. The empty and the null key after it
    // store nothing.
    StringPairs_Set(&pairs, zone, "Origin", "case");
    StringPairs_Set(&pairs, zone, "", "ignored");
    StringPairs_Set(&pairs, zone, NULL, "ignored");
    EXPECT_STREQ(StringPairs_Get(&pairs, "origin"), "1 2 3");
    EXPECT_STREQ(StringPairs_Get(&pairs, "Origin"), "case");

    // A longer or shorter value must leave the other pairs readable, and classname keeps index 0.
    StringPairs_Set(&pairs, zone, "classname", "a much longer value");
    EXPECT_STREQ(StringPairs_Get(&pairs, "classname"), "a much longer value");
    EXPECT_STREQ(StringPairs_Get(&pairs, "origin"), "1 2 3");
    StringPairs_Set(&pairs, zone, "classname", "x");
    EXPECT_STREQ(StringPairs_Get(&pairs, "classname"), "x");
    EXPECT_STREQ(StringPairs_Get(&pairs, "Origin"), "case");

    // An empty text removes the pair, while NULL stores the key with an empty value.
    StringPairs_Set(&pairs, zone, "origin", "");
    EXPECT_EQ(StringPairs_Get(&pairs, "origin"), nullptr);
    StringPairs_Set(&pairs, zone, "empty", NULL);
    EXPECT_STREQ(StringPairs_Get(&pairs, "empty"), "");

    const char *k = NULL;
    const char *v = NULL;
    ASSERT_EQ(StringPairs_GetIndex(&pairs, 0, &k, &v), 1);
    EXPECT_STREQ(k, "classname");
    EXPECT_STREQ(v, "x");
    // With origin gone, the pairs classname, Origin and empty sit at 0, 1 and 2. NULL may be
    // passed for a part the caller does not need.
    ASSERT_EQ(StringPairs_GetIndex(&pairs, 2, &k, NULL), 1);
    EXPECT_STREQ(k, "empty");
    EXPECT_EQ(StringPairs_GetIndex(&pairs, 3, &k, &v), 0);

    StringPairs copy;
    StringPairs_Copy(&copy, zone, &pairs);
    // The copy is sized to the bytes in use, not to the source's capacity.
    EXPECT_EQ(copy.capacity, pairs.used);
    EXPECT_STREQ(StringPairs_Get(&copy, "Origin"), "case");
    StringPairs_Free(&copy);

    std::string big(1000, 'v');
    StringPairs_Clear(&pairs);
    EXPECT_EQ(StringPairs_Get(&pairs, "Origin"), nullptr);
    StringPairs_Set(&pairs, zone, "big", big.c_str()); /* longer than twice the capacity */
    EXPECT_EQ(StringPairs_Get(&pairs, "big"), std::string(big));
    // big with its terminator takes 4 bytes and the value 1001, together 1005.
    EXPECT_GE(pairs.capacity, 1005u);
    StringPairs_Free(&pairs);
    EXPECT_EQ(pairs.data, nullptr);
}
