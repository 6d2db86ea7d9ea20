/* The console: line splitting, the ring, colour codes, the input line, history and completion. */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "g_world.h"
#include "shell.h"
#include "shell_local.h"
#include "system.h"
#include "test_support.h"

namespace {

// Drives the console through its print, key and shell entry points and compares what it keeps in
// Con_State with exact expected values. A test notes Con_State.newest, acts, and then reads back
// the ring lines stored after that index, as a list or joined into one string. Typed text goes
// through Con_KeyEvent one press at a time, so editing, history and completion are tested from the
// key event on. The fixture brings the engine up before each test and down after it, while the
// globals of other modules are reset by the tests that change them.
std::vector<std::string> LinesSince(int start)
{
    std::vector<std::string> out;
    // The line at start is left out and the one at newest is included; start equal to newest gives
    // an empty list. Fewer than CON_LINES lines may be stored in between, or the wrapped index can
    // no longer tell how many there were.
    for (int i = start; i != Con_State.newest;) {
        i = (i + 1) % CON_LINES;
        // A cleared slot holds a null pointer, from which a std::string must not be built.
        out.push_back(Con_State.lines[i] ? Con_State.lines[i] : "");
    }
    return out;
}

std::string Printed(int start)
{
    std::string out;
    for (const std::string &line : LinesSince(start))
        out += line + "\n";
    return out;
}

// Sends a press (the last argument is 1) and expects the return value 1, which the console gives
// even for keys that change nothing.
void Key(int key, int unicode = 0, int modifiers = 0)
{
    EXPECT_EQ(Con_KeyEvent(SYSTEM_BUTTON_KEY, modifiers, key, unicode, 1), 1);
}

void Type(const char *text)
{
    // The inserted character comes from the unicode argument, so one key number can stand for all
    // letters. The cast keeps bytes above 127 from turning negative.
    for (const char *p = text; *p; p++)
        Key(*p == ' ' ? 32 : 'a', (unsigned char)*p);
}

std::string Input()
{
    return Con_State.input ? Con_State.input : "";
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

TEST_F(ConsoleTest, SplitsLines)
{
    int start = Con_State.newest;
    // Text without a line break stays open: "a" and then "b\nc" store "ab", and the lone "\n" ends
    // "c".
    Con_Printf("a");
    Con_Printf("b\nc");
    Con_Printf("\n");
    EXPECT_EQ(LinesSince(start), (std::vector<std::string>{"ab", "c"}));
    start = Con_State.newest;
    Con_Printf("x\ny");
    Con_Printf("z\n");
    EXPECT_EQ(LinesSince(start), (std::vector<std::string>{"x", "yz"}));
    EXPECT_EQ(Con_State.times[Con_State.newest], 0.0);
    // A line is stamped with the world time at which it is printed. G_World is global, so the time
    // goes back to 0 at the end.
    G_World.time = 12.5;
    Con_Printf("stamped\n");
    EXPECT_EQ(Con_State.times[Con_State.newest], 12.5);
    G_World.time = 0;
}

TEST_F(ConsoleTest, RingAndClear)
{
    Shell_ExecuteText("console", "clear");
    EXPECT_EQ(Con_State.newest, 0);
    for (int i = 1; i <= CON_LINES + 1; i++)
        Con_Printf("line %d\n", i);
    /* Line 4097 overwrote line 1: the oldest stored line is now line 2. */
    EXPECT_STREQ(Con_State.lines[(Con_State.newest + 1) % CON_LINES], "line 2");
    EXPECT_STREQ(Con_State.lines[Con_State.newest], "line 4097");
    Shell_ExecuteText("console", "clear");
    // Clearing must empty every slot, not only reset the index.
    for (int i = 0; i < CON_LINES; i++)
        EXPECT_EQ(Con_State.lines[i], nullptr);
}

TEST_F(ConsoleTest, LongTextIsCut)
{
    std::string big(20000, 'q');
    int start = Con_State.newest;
    Con_Printf("%s\n", big.c_str());
    // The cut must not join the two prints: "next" still has to begin a line of its own.
    Con_Printf("next\n");
    std::vector<std::string> lines = LinesSince(start);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), (size_t)CON_STAGING - 1);
    EXPECT_EQ(lines[1], "next");
}

TEST_F(ConsoleTest, EchoesLongLinesWhole)
{
    std::string big(10000, 'q');
    // Looks at standard output instead of the ring: the echo must carry all 10000 characters and
    // the line break.
    testing::internal::CaptureStdout();
    Con_Printf("%s\n", big.c_str());
    Con_Printf("next\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), big + "\nnext\n");
}

TEST_F(ConsoleTest, ColourCodes)
{
    const char seven[] = {'^', '1', 'a', 'b', '^', '^', 'c', 0};
    // Visible are a, b, one caret for the pair ^^, and c: 4 of the 7 bytes.
    EXPECT_EQ(Con_VisibleLength(seven, 7), 4u);
    EXPECT_EQ(Con_VisibleLength(seven, 5), 2u); /* a caret that ends the n bytes is one invisible byte */
    EXPECT_EQ(Con_VisibleLength(nullptr, 5), 0u);
    // The count ends at the terminator even when n is larger.
    EXPECT_EQ(Con_VisibleLength("ab^", 10), 2u);
    // The two bytes of ^1 come before the first visible character, so one character takes 3 bytes.
    EXPECT_EQ(Con_ByteLengthForVisible("^1ab", 1), 3u);
    EXPECT_EQ(Con_ByteLengthForVisible("^1ab^2", 2), 4u); /* codes after the n-th character are not included */
    EXPECT_EQ(Con_ByteLengthForVisible("^^x", 1), 2u);
    EXPECT_EQ(Con_ByteLengthForVisible("ab", 9), 2u);
    // A caret and whatever byte follows it form a code, so ^x vanishes like ^1, ^^ leaves one
    // caret and a caret at the end is dropped. The caller frees the result.
    char *stripped = Con_StripColors(Mem_GlobalClump, "^1red^^ and ^xplain^");
    EXPECT_STREQ(stripped, "red^ and plain");
    Mem_Free(stripped, __FILE__, __LINE__);
    EXPECT_FLOAT_EQ(Con_ColorTable[9][0], 0.5f);
    EXPECT_FLOAT_EQ(Con_ColorTable[26][3], 0.25f);
    EXPECT_EQ(Con_NumColors, 27);
    EXPECT_EQ(Con_ColorCodeLength, 2);
}

TEST_F(ConsoleTest, HexDump)
{
    int start = Con_State.newest;
    const unsigned char bytes[18] = {'H', 'i', 0, 0x7f, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0xff, '~'};
    // A row holds 16 bytes, so 18 bytes make two rows, and the short one is padded to keep the
    // text column aligned. The bytes 00, 7F and FF show as dots, while ~ is still printable.
    Con_HexDump(bytes, sizeof(bytes));
    EXPECT_EQ(Printed(start), "0000: 48 69 00 7F 41 42 43 44 45 46 47 48 49 4A 4B 4C Hi..ABCDEFGHIJKL\n"
                              "0010: FF 7E                                           .~\n");
}

TEST_F(ConsoleTest, EchoAndPrint)
{
    int start = Con_State.newest;
    // echo joins its arguments with single blanks and ends the line; quotes keep the two blanks
    // inside "b  c". print adds neither blank nor line break, so xy and z wait on one line until
    // the empty echo ends it.
    Shell_ExecuteText("console", "echo a \"b  c\"; print x y; print z; echo \"\"");
    EXPECT_EQ(Printed(start), "a b  c\nxyz\n");
}

TEST_F(ConsoleTest, EditingKeys)
{
    Type("helo");
    // The cursor moves from 4 to 3, so the l goes in before the o.
    Key(276); /* left */
    Type("l");
    EXPECT_EQ(Input(), "hello");
    Key(278); /* home */
    Key(127); /* delete */
    EXPECT_EQ(Input(), "ello");
    Key(279); /* end */
    Key(8);
    EXPECT_EQ(Input(), "ell");
    // Right at the end of the text stays there.
    Key(275);
    EXPECT_EQ(Con_State.cursor, 3u);
    // With Ctrl, Tab inserts four blanks instead of completing, and Return inserts a line break
    // instead of submitting; either Ctrl key works.
    Key(9, 0, KMOD_LCTRL);
    EXPECT_EQ(Input(), "ell    ");
    Key(13, 0, KMOD_RCTRL);
    EXPECT_EQ(Input(), "ell    \n");
    Key(300, 0); /* a key without a character changes nothing */
    EXPECT_EQ(Input(), "ell    \n");
    // Backspace takes off the line break again, as the last check of this test expects.
    Key(8);
    Key(280);
    EXPECT_EQ(Con_State.scroll, 20);
    EXPECT_EQ(Con_KeyEvent(SYSTEM_BUTTON_MOUSE, 0, 4, 0, 1), 1);
    EXPECT_EQ(Con_State.scroll, 40);
    // Scrolling back goes from 40 to 20 to 0 and stops there on the third press.
    Key(281);
    Key(281);
    Key(281);
    EXPECT_EQ(Con_State.scroll, 0);
    EXPECT_EQ(Con_KeyEvent(SYSTEM_BUTTON_KEY, 0, 'x', 'x', 0), 1); /* releases do nothing */
    EXPECT_EQ(Input(), "ell    ");
}

TEST_F(ConsoleTest, SubmitAndHistory)
{
    int start = Con_State.newest;
    Key(13); /* empty: nothing */
    EXPECT_EQ(Con_State.historyCount, 0);
    Type("echo one");
    Key(13);
    Type("echo two");
    Key(13);
    /* Both echoed and kept; only the second runs. */
    Con_RunPending();
    // Both lines were submitted before a run, so the second replaced the first. This further call
    // finds nothing pending, and "two" is printed once.
    Con_RunPending();
    EXPECT_EQ(Printed(start), "]echo one\n]echo two\ntwo\n");
    EXPECT_EQ(Con_State.historyCount, 2);
    EXPECT_EQ(Input(), "");

    Key(273);
    EXPECT_EQ(Input(), "echo two");
    Key(273);
    EXPECT_EQ(Input(), "echo one");
    // Up stops at the oldest entry instead of wrapping round.
    Key(273);
    EXPECT_EQ(Input(), "echo one");
    Key(274);
    EXPECT_EQ(Input(), "echo two");
    EXPECT_EQ(Con_State.cursor, 8u);
    // Down past the newest entry gives an empty line.
    Key(274);
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(Con_State.cursor, 0u);

    // Equal lines are stored each time, so 130 more submissions fill the history, whose count then
    // stays at CON_HISTORY.
    for (int i = 0; i < 130; i++) {
        Type("x");
        Key(13);
    }
    EXPECT_EQ(Con_State.historyCount, CON_HISTORY);
}

TEST_F(ConsoleTest, TabCompletion)
{
    int start = Con_State.newest;
    Type("mem_z");
    Key(9);
    // The first Tab lists the names in columns as wide as the longest name, 12 characters here,
    // plus two blanks.
    EXPECT_EQ(Printed(start), "\n3 possible commands:\n  mem_zone      mem_zoneinfo  mem_zonetree\n");
    start = Con_State.newest;
    Key(9);
    EXPECT_EQ(Printed(start), "\n3 possible commands:\n"
                              "  mem_zone     - Outputs everything known about a zone.\n"
                              "  mem_zoneinfo - Outputs the stats of a zone.\n"
                              "  mem_zonetree - Display a structured tree of all zones.\n");
    // From the third Tab on, the matches are put into the input in turn. The cursor stays at 5,
    // behind the typed text, so the next typed character replaces the completed tail.
    Key(9);
    EXPECT_EQ(Input(), "mem_zone");
    EXPECT_EQ(Con_State.cursor, 5u);
    Key(9);
    EXPECT_EQ(Input(), "mem_zoneinfo");
    Type("t");
    EXPECT_EQ(Input(), "mem_zt");

    /* One match completes at once; case does not matter. */
    while (Con_State.cursor)
        Key(8);
    Type("TOGGLEC");
    Key(9);
    EXPECT_EQ(Input(), "toggleconsole");
    EXPECT_EQ(Con_State.cursor, 13u);
    Key(9); /* the second Tab shows it with its description */
    Key(8); /* with a Tab count, Backspace deletes to the end from the new cursor */
    EXPECT_EQ(Input(), "toggleconsol");
    Key(278);
    while (!Input().empty())
        Key(127);

    /* An empty input matches every symbol; no match prints nothing. */
    start = Con_State.newest;
    Key(9);
    EXPECT_NE(Printed(start).find("possible commands:"), std::string::npos);
    EXPECT_EQ(Con_State.matchCount, (int)Shell_State.root->count);
}

TEST_F(ConsoleTest, CompletionLayout)
{
    /* Rows break before a name that would reach the columns minus 10; without r_fontwidth 80 columns. */
    static const char *const names[] = {"zz_a", "zz_b", "zz_c", "zz_d", "zz_e", "zz_f", "zz_g", "zz_h", "zz_i",
                                        "zz_j", "zz_k", "zz_l", "zz_m", "zz_n", "zz_o"};
    for (const char *name : names) {
        Shell_CommandRecord record = {name, "", "", "", nullptr, nullptr, 0};
        ASSERT_TRUE(Shell_RegisterRecord(&record));
    }
    int start = Con_State.newest;
    Type("zz_");
    Key(9);
    std::vector<std::string> lines = LinesSince(start);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "15 possible commands:");
    EXPECT_EQ(lines[2], "  zz_a  zz_b  zz_c  zz_d  zz_e  zz_f  zz_g  zz_h  zz_i  zz_j  zz_k"); /* 11 x 6 below 70 */
    EXPECT_EQ(lines[3], "  zz_l  zz_m  zz_n  zz_o");

    Cvar_Register("r_fontwidth", "0", "", 68);
    System_State.width = 1024;
    // Editing ends the run of Tabs, so the next Tab lists the names again.
    Key(8);
    Type("_");
    Key(9); /* width 0: still 80 columns, no division by zero */
    // 1024 / 32 gives 32 columns. Three names of 6 columns reach 18; a fourth would reach 24, past
    // the limit of 22.
    Cvar_Set("r_fontwidth", "32"); /* 32 columns: rows of names below 22 */
    start = Con_State.newest;
    Key(8);
    Type("_");
    Key(9);
    lines = LinesSince(start);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  zz_a  zz_b  zz_c");
    System_State.width = 0;
}

TEST_F(ConsoleTest, ToggleAndEscape)
{
    // Values of -1 show whether SDL filled them in.
    int delay = -1, interval = -1;
    EXPECT_EQ(Con_State.open, 0);
    Shell_ExecuteText("console", "toggleconsole");
    EXPECT_EQ(Con_State.open, 1);
    SDL_GetKeyRepeat(&delay, &interval); /* open: keys repeat after 500 ms, every 30 ms */
    EXPECT_EQ(delay, 500);
    EXPECT_EQ(interval, 30);
    Key(27);
    EXPECT_EQ(Con_State.open, 0);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 0);
}

TEST_F(ConsoleTest, PrintsBeforeInit)
{
    // Printing must work without the console's state and still reach standard output. Con_Init at
    // the end brings the console back before the fixture shuts the engine down.
    Con_Shutdown();
    testing::internal::CaptureStdout();
    Con_Printf("early %d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "early 5\n");
    Con_Init();
}

} // namespace
