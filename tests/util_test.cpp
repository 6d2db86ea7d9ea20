/* The text tokenizer: token kinds, numbers, strings, comments, lines and the buffer's end. */
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "nmemory.h"
#include "util.h"

namespace {

/* Each token as "N:text", "S:text" or "#:number", with "@line" appended. */
std::vector<std::string> Tokens(const std::string &text, int escapes)
{
    std::vector<std::string> out;
    /* An exact-size heap copy without a terminator: reading past the end would be caught. */
    std::vector<unsigned char> data(text.begin(), text.end());
    Util_ParseC p;
    char number[64];

    // An empty vector may give any pointer from data(), so the empty text is passed as NULL with
    // size 0. The table's "" case thereby also checks that a null buffer of no length gives no
    // tokens.
    Util_ParseC_Begin(&p, data.empty() ? NULL : data.data(), data.size(), escapes);
    // Util_ParseC_Begin has already read the first token, so p is examined before the first
    // Util_ParseC_Next. The limit of 1000 tokens keeps a tokenizer that never reaches the end from
    // hanging the test.
    while (p.tokenType != UTIL_PARSEC_TOKENTYPE_EOF && out.size() < 1000) {
        std::string t;
        switch (p.tokenType) {
        case UTIL_PARSEC_TOKENTYPE_NAME: t = "N:" + std::string(p.token); break;
        case UTIL_PARSEC_TOKENTYPE_STRING: t = "S:" + std::string(p.token); break;
        case UTIL_PARSEC_TOKENTYPE_NUMBER:
            // A number has its value in p.number and no text, so p.token must be null here.
            EXPECT_EQ(p.token, nullptr);
            // %g drops trailing zeros and keeps the sign of zero: 3e2 becomes "#:300", and a lone
            // minus sign becomes "#:-0", distinct from "#:0".
            snprintf(number, sizeof(number), "#:%g", p.number);
            t = number;
            break;
        }
        out.push_back(t + "@" + std::to_string(p.tokenLine));
        Util_ParseC_Next(&p);
    }
    EXPECT_EQ(p.token, nullptr);
    Util_ParseC_Next(&p); /* past the end it stays at the end */
    EXPECT_EQ(p.tokenType, UTIL_PARSEC_TOKENTYPE_EOF);
    Util_ParseC_End(&p);
    return out;
}

typedef std::vector<std::string> V;

class ParseCTest : public ::testing::Test {
protected:
    uint32_t clumpBlocks = 0;
    void SetUp() override
    {
        Test_EngineUp();
        // Counted after Test_EngineUp, so that blocks the engine itself holds belong to the
        // baseline.
        clumpBlocks = Mem_GlobalClump->clumps->count;
    }
    void TearDown() override
    {
        // This must come before Test_EngineDown, while the count can still be compared with the
        // one taken in SetUp.
        EXPECT_EQ(Mem_GlobalClump->clumps->count, clumpBlocks) << "a token text leaked";
        Test_EngineDown();
    }
};

} // namespace

TEST_F(ParseCTest, TableOfCases)
{
    static const struct {
        const char *text;
        int escapes;
        V tokens;
    } cases[] = {
        {"joint \"name\" ( 1 -2.5 3e2 )", 0,
         {"N:joint@1", "S:name@1", "N:(@1", "#:1@1", "#:-2.5@1", "#:300@1", "N:)@1"}},
        {"a /* x /* y */ b */", 0, {"N:a@1", "N:b@1", "N:*/@1"}},
        {"a\r\nb\n\rc", 0, {"N:a@1", "N:b@2", "N:c@4"}},
        {"\"\\q\"", 1, {"S:\\q@1"}}, /* an unknown escape keeps both bytes */
        {"\"\\q\"", 0, {"S:\\q@1"}},
        {"\"a\\\"b\" \"\\n\\t\\\\\\'\"", 1, {"S:a\"b@1", "S:\n\t\\'@1"}},
        {"\"a\\\"b\"", 0, {"S:a\\@1", "N:b\"@1"}},
        {"name{", 0, {"N:name@1", "N:{@1"}},
        {"a / b", 0, {"N:a@1", "N:/@1", "N:b@1"}},
        {"12abc - + -x", 0, {"#:12@1", "N:abc@1", "#:-0@1", "#:0@1", "#:-0@1", "N:x@1"}},
        {"1.25e-2 7E+1 2d1 .5", 0, {"#:0.0125@1", "#:70@1", "#:20@1", "N:.5@1"}},
        {"x // comment\ny", 0, {"N:x@1", "N:y@2"}},
        {"// only a comment", 0, {}},
        {"a;b)c", 0, {"N:a@1", "N:;@1", "N:b@1", "N:)@1", "N:c@1"}},
        {"\"two\nlines\" after", 0, {"S:two\nlines@1", "N:after@2"}},
        {"\"crlf\r\nkept\"", 0, {"S:crlf\r\nkept@1"}},
        {"\x01\xFF\x80 \xFF", 0, {"N:\x01\xFF\x80@1", "N:\xFF@1"}}, /* 0xFF is a byte, not the end */
        {"   \t\v\f ", 0, {}},
        {"", 0, {}},
        /* Data ending inside a token or comment ends it there. */
        {"abc", 0, {"N:abc@1"}},
        {"\"open string", 1, {"S:open string@1"}},
        {"x /* open comment", 0, {"N:x@1"}},
        {"\"end\\", 1, {"S:end\\@1"}},
        {"/* a\nb */ c", 0, {"N:c@2"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tokens(c.text, c.escapes), c.tokens) << c.text;
}

TEST_F(ParseCTest, HugeExponentsSaturate)
{
    // The first two exponents do not fit a 32-bit int. The third must stay zero: zero times an
    // infinite scale would be NaN, which fails the comparison with 0.0.
    std::string text = "1e999999999999999999 1e-999999999999999999 0e99999 -5D400";
    std::vector<unsigned char> data(text.begin(), text.end());
    Util_ParseC p;
    Util_ParseC_Begin(&p, data.data(), data.size(), 0);
    EXPECT_TRUE(isinf(p.number) && p.number > 0);
    Util_ParseC_Next(&p);
    EXPECT_EQ(p.number, 0.0);
    Util_ParseC_Next(&p);
    EXPECT_EQ(p.number, 0.0);
    Util_ParseC_Next(&p);
    EXPECT_TRUE(isinf(p.number) && p.number < 0);
    Util_ParseC_Next(&p);
    EXPECT_EQ(p.tokenType, UTIL_PARSEC_TOKENTYPE_EOF);
    Util_ParseC_End(&p);

    /* Below saturation every step of the exponent counts: 1e308 scaled by 1e-450 is 1e-142. */
    text = "1" + std::string(308, '0') + "e-450";
    data.assign(text.begin(), text.end());
    Util_ParseC_Begin(&p, data.data(), data.size(), 0);
    EXPECT_EQ(p.tokenType, UTIL_PARSEC_TOKENTYPE_NUMBER);
    // 1e-450 is itself too small for a double, so scaling by it in one step would give 0. The
    // bounds leave a factor of ten on either side for rounding.
    EXPECT_GT(p.number, 1e-143);
    EXPECT_LT(p.number, 1e-141);
    Util_ParseC_End(&p);
}

TEST_F(ParseCTest, LongTokensHaveNoLimit)
{
    // The same 3 MB text is read as a name and as a string; the x after them shows that reading
    // resumes at the right place.
    std::string name(3 * 1024 * 1024, 'n');
    std::string text = name + " \"" + name + "\" x";
    std::vector<std::string> tokens = Tokens(text, 1);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], "N:" + name + "@1");
    EXPECT_EQ(tokens[1], "S:" + name + "@1");
    EXPECT_EQ(tokens[2], "N:x@1");
}

TEST_F(ParseCTest, EndFreesTheCurrentText)
{
    const char text[] = "first second";
    Util_ParseC p;
    Util_ParseC_Begin(&p, text, sizeof(text) - 1, 0);
    EXPECT_STREQ(p.token, "first");
    // Ends while "first" is still current and "second" is unread. The block count in TearDown then
    // shows whether the text was really freed.
    Util_ParseC_End(&p);
    EXPECT_EQ(p.token, nullptr);
}
