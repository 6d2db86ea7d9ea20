/* The shell's built-in words: arithmetic, angles, comparisons, control flow, signals and strings. */
#include <gtest/gtest.h>

#include <string>

#include "cvar.h"
#include "nstring.h"
#include "shell.h"
#include "test_support.h"

namespace {

// The engine is started and stopped around each test. The tests are tables of a script and the
// exact text it must print, colour codes and blank lines included.
class BuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

/* The console's report of an error raised by the statement dumped as where. */
std::string Failed(const char *where, const char *message)
{
    // Only for errors that nothing catches, since the signal line is missing when try takes the
    // error. Some messages end in a line break of their own, and the report then shows a blank
    // line before the signal.
    return std::string(where) + "\n^1Error: " + message + "\n^3Signal thrown: ^7error\n";
}

TEST_F(BuiltinsTest, Arithmetic)
{
    // Also expected for the script that goes on with echo no: the error stops everything after it.
    std::string divByZero = Failed("console(1): / 1 0", "^3Division by zero!");
    // Divisors are applied from left to right, so 8 / 2 gives 4 before the 0 is met. Each divisor
    // has to be checked, not just the first.
    std::string divLate = Failed("console(1): / 8 2 0 4", "^3Division by zero!");
    // Results are printed with six decimals, whole numbers too. Subtraction and division work from
    // the left: 10 - 1 - 2 is 7 and 100 / 2 / 5 is 10. The sum of 1 to 15 uses the full fifteen
    // parameters allowed, and a single one is refused with the valid range and the usage text.
    Test_ExpectScripts({
        {"+ 1 2", "3.000000\n"},
        {"- 10 1 2", "7.000000\n"},
        {"* 2 3 4", "24.000000\n"},
        {"/ 100 2 5", "10.000000\n"},
        {"/ 1 4", "0.250000\n"},
        {"** 2 10", "1024.000000\n"},
        {"** 2 0.5", "1.414214\n"},
        {"+ 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "120.000000\n"},
        {"+ -1.5 \"2\"", "0.500000\n"},      /* a string that is a number passes as a value */
        {"- 5 (+ 1 1)", "3.000000\n"},
        /* Double sums, narrowed to float: 2^24 + 1 has no float of its own. */
        {"+ 16777216 1", "16777216.000000\n"},
        {"+ 0.1 0.2", "0.300000\n"},
        {"/ 1 3", "0.333333\n"},
        {"/ 1 0", divByZero},
        {"/ 8 2 0 4", divLate},
        {"/ 1 0; echo no", divByZero},
        {"+ 1", "console(1): + 1\n^1Error: ^3invalid parameter count ^71^3 (valid range from ^72^3 to ^715^3)!\n\n"
                "Usage: + <v1> <v2> [...]\n^3Signal thrown: ^7error\n"},
        {"* x 2", "console(1): * x 2\n^1Error: ^3Can not convert ^7x^3 (parameter ^71^3) to ^7value^3!\n\n"
                  "Usage: * <factor> <factor2> ...\n^3Signal thrown: ^7error\n"},
    });
}

TEST_F(BuiltinsTest, Angles)
{
    // Angles are in degrees, both as arguments and as results of the inverse functions. The
    // tangent has no value at 90, -90 and 270, so these are errors and not huge numbers. Output is
    // compared as text, so cos 90 must come out without a minus sign, although rounding could
    // leave a tiny negative number.
    Test_ExpectScripts({
        {"sin 90", "1.000000\n"},
        {"sin -30", "-0.500000\n"},
        {"cos 0", "1.000000\n"},
        {"cos 90", "0.000000\n"},
        {"cos 180", "-1.000000\n"},
        {"tan 45", "1.000000\n"},
        {"tan 0", "0.000000\n"},
        {"tan 90", Failed("console(1): tan 90", "^3Bad angle for tan!\n")},
        {"tan -90", Failed("console(1): tan -90", "^3Bad angle for tan!\n")},
        {"tan 270", Failed("console(1): tan 270", "^3Bad angle for tan!\n")},
        {"asin 1", "90.000000\n"},
        {"asin -0.5", "-30.000000\n"},
        {"asin 2", Failed("console(1): asin 2", "^3Value outside of range [-1, 1]!\n")},
        {"acos -1", "180.000000\n"},
        {"acos 1.5", Failed("console(1): acos 1.5", "^3Value outside of range [-1, 1]!\n")},
        {"atan 1", "45.000000\n"},
        {"atan -1", "-45.000000\n"},
    });
}

TEST_F(BuiltinsTest, Comparisons)
{
    // Comparisons print a bare 1 or 0, unlike the six decimals of arithmetic. The numeric ones
    // first narrow both sides to float, so 16777217 becomes 16777216 and equals it. str== compares
    // the text itself, hence 1 and 1.0 differ there, and so do a and A.
    Test_ExpectScripts({
        {"== 1 1", "1\n"},
        {"== 1 1.0", "1\n"},
        {"== 1 2", "0\n"},
        /* Single precision: these pairs are one float each. */
        {"== 0.1 0.1000000001", "1\n"},
        {"!= 0.1 0.1000000001", "0\n"},
        {"== 16777216 16777217", "1\n"},
        {"!= 1 2", "1\n"},
        {"> 2 1", "1\n"},
        {"> 1 1", "0\n"},
        {"< 1 2", "1\n"},
        {"< -2 -3", "0\n"},
        {">= 1 1", "1\n"},
        {">= 0 1", "0\n"},
        {"<= 2 1", "0\n"},
        {"<= 1 1", "1\n"},
        {"== (+ 1 2) 3", "1\n"},
        {"str== a a", "1\n"},
        {"str== a A", "0\n"},
        {"str== 1 1.0", "0\n"},
        {"str== \"a b\" \"a b\"", "1\n"},
        {"== x 1", "console(1): == x 1\n^1Error: ^3Can not convert ^7x^3 (parameter ^71^3) to ^7value^3!\n\n"
                   "Usage: == <value1> <valiu2>\n^3Signal thrown: ^7error\n"},
    });
}

TEST_F(BuiltinsTest, ControlFlow)
{
    // In the counting loop i becomes 1, 2 and 3, then the condition fails and the last body value,
    // 3, is the result. The loop without a body does its work in the condition: a goes 2, 1, 0 and
    // the 0 ends it. In the nested loops break ends only the inner one, so n still reaches 3. A
    // break or return that nothing takes stops the script, and its value is printed after the
    // signal line.
    Test_ExpectScripts({
        {"if 1 { echo yes } { echo no }", "yes\n"},
        {"if 0 { echo yes } { echo no }", "no\n"},
        {"if 0.5 { echo yes } { echo no }", "no\n"}, /* conditions are read as integers */
        {"if 1.000000 { asstr a }", "a\n"},
        {"if 0 { asstr a }", ""},
        {"if (== 1 1) { + 1 1 }", "2.000000\n"},
        {"if (< 2 1) { echo a } { asblock x }", "{x}\n"},
        {"if 1 (asblock \"echo b\")", "b\n"},
        {"if x {}", "console(1): if x {}\n^1Error: ^3Can not convert ^7x^3 (parameter ^71^3) to ^7value^3!\n\n"
                    "Usage: if <condition> <block> [<elseBlock>]\nExample: if( == 0 1 ) { echo \"Bug!!\"; } { echo "
                    "\"Ok.\" }\n^3Signal thrown: ^7error\n"},
        /* The loop's value is its body's last value. */
        {"var i 0; while { < (i) 3 } { i (+ (i) 1) }", "3.000000\n"},
        {"var i 0; while { < (i) 999 } { i (+ (i) 1) }", "999.000000\n"},
        {"while { asstr 0 } { echo never }", ""},
        {"var a 3; while { != 0 (a (- (a) 1)) }; a", "0.000000\n"}, /* a loop without a body */
        {"while { asstr 1 } { break }; echo after", "after\n"},
        {"while { asstr 1 } { break done }", "done\n"},
        {"while { asstr 1 } { echo once; break; echo no }", "once\n"},
        {"var i 0; var n 0; while { < (i) 3 } { i (+ (i) 1); while { asstr 1 } { n (+ (n) 1); break } }; n",
         "3.000000\n"},
        /* A condition that fails is false; its error still stops the script. */
        {"while { nope } { echo no }; echo no",
         "console(1)->item #2(1): nope\n^1Error: ^7nope^3 not found\n\n^3Signal thrown: ^7error\n"},
        /* Signals other than break leave the loop and travel on. */
        {"while { asstr 1 } { return r }; echo no", "^3Signal thrown: ^7return\nr\n"},
        {"break x; echo no", "^3Signal thrown: ^7loop break\nx\n"},
        {"return; echo no", "^3Signal thrown: ^7return\n"},
    });
}

TEST_F(BuiltinsTest, WhileRunsAtMostAThousandPasses)
{
    // The limit is checked after a pass and before the condition is tested again. In the second
    // script n is 1000 after pass 1000 and the condition would now be false, but the error comes
    // first; a loop to 999 still ends normally. The surrounding try lets the script go on and
    // print n, which proves that 1000 full passes ran. A break in pass 1000 leaves before the
    // check. Passes without a body count as well.
    Test_ExpectScripts({
        {"var n 0; try { while { asstr 1 } { n (+ (n) 1) } }; n",
         ("console(1)->item #2(1): while { asstr 1 } { n (+ (n) 1) }\n^1Error: ^3Runaway counter hit!\n\n"
          "1000.000000\n")},
        /* Also when the condition would have turned false right after the last pass. */
        {"var n 0; try { while { < (n) 1000 } { n (+ (n) 1) } }; n",
         ("console(1)->item #2(1): while { < (n) 1000 } { n (+ (n) 1) }\n^1Error: ^3Runaway counter hit!\n\n"
          "1000.000000\n")},
        /* A break in the last pass is no runaway. */
        {"var n 0; while { asstr 1 } { n (+ (n) 1); if (== (n) 1000) { break (n) } }", "1000.000000\n"},
        {"while { asstr 1 }; echo no",
         "console(1): while { asstr 1 }\n^1Error: ^3Runaway counter hit!\n\n^3Signal thrown: ^7error\n"},
    });
}

TEST_F(BuiltinsTest, TryAndCatch)
{
    // The place in a report is a path: item #2 is the first block after the word try and item #3
    // the handler, so an error in a handler within an outer try is found at item #2, then item #3.
    // The report comes before any output of the handler, and the signal line appears only if no
    // try takes the error. try handles errors alone and catch handles throw alone; other signals
    // pass through both to the loop or the console.
    Test_ExpectScripts({
        /* The error is printed when raised, caught or not. */
        {"try { error boom } { echo caught }; echo after",
         "console(1)->item #2(1): error boom\n^1Error: ^3Script: boom\n\ncaught\nafter\n"},
        {"try { error e } { asstr handled }", "console(1)->item #2(1): error e\n^1Error: ^3Script: e\n\nhandled\n"},
        {"try { / 1 0 }; echo after", "console(1)->item #2(1): / 1 0\n^1Error: ^3Division by zero!\nafter\n"},
        {"try { echo ok } { echo caught }", "ok\n"},
        {"try { asstr dropped }", ""}, /* the first block's value is dropped */
        {"try { error a; echo no }; echo b", "console(1)->item #2(1): error a\n^1Error: ^3Script: a\n\nb\n"},
        {"try { try { error in } { error again } } { echo outer }",
         "console(1)->item #2(1)->item #2(1): error in\n^1Error: ^3Script: in\n\n"
         "console(1)->item #2(1)->item #3(1): error again\n^1Error: ^3Script: again\n\nouter\n"},
        {"error \"bad thing\"", Failed("console(1): error \"bad thing\"", "^3Script: bad thing\n")},
        /* try lets the other signals through. */
        {"while { asstr 1 } { try { break b } { echo no } }; echo after", "after\n"},
        {"catch { try { throw x } { echo no } }; echo after", "after\n"},
        /* catch takes the thrown value with its type: a thrown word can be called. */
        {"catch { throw x; echo no }", "x\n"},
        {"(catch { throw echo }) hi", "hi\n"},
        {"(catch { throw \"echo\" }) hi", "console(1): \"echo\" hi\n^1Error: ^3Can not call a ^7\"echo\"^3 (maybe use "
                                          "{} instead!)\n\n^3Signal thrown: ^7error\n"},
        {"catch { asstr v }", "v\n"},
        {"catch { echo in }", "in\n"},
        {"throw t; echo no", "^3Signal thrown: ^7script\nt\n"},
        /* catch lets errors, breaks and returns through. */
        {"catch { error e }; echo no", "console(1)->item #2(1): error e\n^1Error: ^3Script: e\n\n"
                                       "^3Signal thrown: ^7error\n"},
        {"while { asstr 1 } { catch { break } }; echo after", "after\n"},
        {"try { catch { error e } } { echo handled }",
         "console(1)->item #2(1)->item #2(1): error e\n^1Error: ^3Script: e\n\nhandled\n"},
    });
}

TEST_F(BuiltinsTest, StringsAndConversions)
{
    // cat joins the printed forms, so 1 and (+ 1 1) give 1 followed by 2.000000, which only looks
    // like twelve. The conversions decide what can be called: a symbol or a block works in first
    // place, while a string is refused even if it names a command. Within a called block param 1
    // is the first argument and param 0 the block itself. An empty string turns into an empty
    // script, which is printed in words.
    Test_ExpectScripts({
        {"cat a b c", "abc\n"},
        {"cat \"a b\" c", "a bc\n"},
        {"cat x", "x\n"},
        {"cat 1 (+ 1 1)", "12.000000\n"},
        {"cat a \"\" b", "ab\n"},
        {"asstr x", "x\n"},
        {"asblock x", "{x}\n"},
        {"asblock \"\"", "empty script\n"},
        {"assym x", "x\n"},
        {"(assym echo) hi", "hi\n"},
        {"(asblock \"echo (param 1)\") hi", "hi\n"},
        {"(asstr echo) hi", "console(1): \"echo\" hi\n^1Error: ^3Can not call a ^7\"echo\"^3 (maybe use {} "
                            "instead!)\n\n^3Signal thrown: ^7error\n"},
        {"{ param 0 } x", "{ param 0 }\n"},
        {"cat", "console(1): cat\n^1Error: ^3invalid parameter count ^70^3 (valid range from ^71^3 to ^715^3)!\n\n"
                "Usage: cat <string> [...]\n^3Signal thrown: ^7error\n"},
    });
}

/*
 * Texts at and above the size of the clumps that short-lived strings come
 * from: a string doubled until it holds 2 MiB goes through every word that
 * joins texts, and the program is still there to report it.
 */
TEST_F(BuiltinsTest, TextsAboveTheClumpSize)
{
    const size_t size = (size_t)16 << 17; /* 2 MiB */
    const char *grow = "var s 0123456789abcdef; var n 0; while { < (n) 17 } { s (cat (s) (s)); n (+ (n) 1) }; ";
    Cvar_Register("test_big", "", "", 0);
    const struct {
        const char *word;
        size_t length;
    } cases[] = {
        {"cat (s)", size},
        {"cat (s) (s) x", 2 * size + 1},
        {"asstr (cat (s) \"\" (s))", 2 * size},
        {"{ test_big (s) (s) }; get test_big", 2 * size + 1},
        {"print (s); asstr ok", 2},
    };
    for (const auto &c : cases) {
        std::string text = std::string(grow) + c.word;
        Shell_Value value = {SHELL_TYPE_VOID, nullptr};
        EXPECT_TRUE(Shell_ExecuteScript("t", text.c_str(), &value)) << c.word;
        EXPECT_EQ(String_Length(value.text), c.length) << c.word;
        Shell_Value_Clear(&value);
    }
    int mark = Test_ConsoleMark();
    Shell_ExecuteText("console", (std::string(grow) + "echo (s) (s); echo done").c_str());
    std::string printed = Test_ConsoleSince(mark);
    EXPECT_EQ(printed.compare(0, 16, "0123456789abcdef"), 0);
    EXPECT_EQ(printed.compare(printed.size() - 5, 5, "done\n"), 0);
    /* Doubling without end stops at the longest value, with an error naming the size. */
    Cvar_Set("shell_dumplevel", "0");
    mark = Test_ConsoleMark();
    EXPECT_FALSE(Shell_ExecuteText("console", "var s 0123456789abcdef; while { asstr 1 } { s (cat (s) (s)) }"));
    EXPECT_EQ(Test_ConsoleSince(mark),
              "^1Error: ^3A text of ^733554432^3 bytes is too long for a value (at most ^716777216^3)!\n\n"
              "^3Signal thrown: ^7error\n");
}

} // namespace
