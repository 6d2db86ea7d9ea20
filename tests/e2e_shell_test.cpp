/* The shell through the real program: '+' groups of the command line, cvars, commands and quit. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

/*
 * Output before the exit's memory report, after the start-up scripts' (each
 * exec of default.cfg and config.cfg prints its result, 1), without the
 * audio device's report.
 */
std::vector<std::string> Before(const std::string &output)
{
    // What comes back still begins with the result lines of the two start-up scripts, so callers
    // only see the output of their own groups once those are cut off.
    std::vector<std::string> lines = Test_LinesBeforeReport(output);
    const std::vector<std::string> startup = {"1", "1"};
    // The size is tested first because this form of std::equal reads as many elements from lines
    // as startup holds, and would run past the end of a shorter list.
    if (lines.size() < startup.size() || !std::equal(startup.begin(), startup.end(), lines.begin())) {
        // ADD_FAILURE records the failure and carries on, which suits a function that returns a
        // value; the uncut lines then show up in the caller's own comparison.
        ADD_FAILURE() << "start-up output missing:\n" << output;
        return lines;
    }
    return std::vector<std::string>(lines.begin() + startup.size(), lines.end());
}

TEST(E2EShell, CommandLineGroupsRunInOrder)
{
    // A group's words are joined with one space, while the two spaces inside "b  c" survive. The
    // "-x" ends the first echo, so neither it nor "skipped" is printed.
    auto p = Test_Run({"+echo", "a", "b  c", "-x", "skipped", "+echo", "z", "+quit"});
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_EQ(Before(p->output), (std::vector<std::string>{"a b  c", "z"})) << p->output;
}

TEST(E2EShell, QuitEndsTheProgram)
{
    auto p = Test_Run({"+quit"});
    EXPECT_FALSE(p->timedOut);
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_NE(p->output.find("Left Allocations:"), std::string::npos);
}

TEST(E2EShell, AFailingGroupDoesNotStopTheNext)
{
    auto p = Test_Run({"+nope", "1", "+echo", "after", "+quit"});
    EXPECT_EQ(p->exitCode, 0);
    // The failing group accounts for the first four lines, the empty one included; "after" shows
    // that the next group still ran.
    EXPECT_EQ(Before(p->output), (std::vector<std::string>{"commandline(1): nope 1", "^1Error: ^7nope^3 not found",
                                                            "", "^3Signal thrown: ^7error", "after"}))
        << p->output;
}

TEST(E2EShell, CvarsAndCommands)
{
    // The last echo gets its parenthesised call as two arguments, "(get" and "con_notify)", so the
    // call is only complete once the group's words are joined. It yields the "5" at index 10.
    auto p = Test_Run({"+con_notify", "5", "+get", "con_notify", "+shell_dumplevel", "7", "+echo", "(get", "con_notify)",
                       "+mem_zoneinfo", "single", "Console", "+quit"});
    EXPECT_EQ(p->exitCode, 0);
    std::vector<std::string> lines = Before(p->output);
    // A fatal check, since index 11 and the range of the first eleven lines are used below.
    ASSERT_GE(lines.size(), 12u) << p->output;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the line is left open.
    EXPECT_EQ(lines[11].rfind("Zone 'Console'(created by ", 0), 0u) << lines[11];
    std::vector<std::string> head(lines.begin(), lines.begin() + 11);
    // The refused 7 leaves shell_dumplevel at 1: it is not clamped to the maximum of 2.
    EXPECT_EQ(head, (std::vector<std::string>{
                        " con_notify = '5'",
                        " default = '32'",
                        "Other flags: CVAR_ENGINE",
                        "Number of notifications to show at a time.",
                        "5",
                        "^7shell_dumplevel^3 is limited to a minimum value of ^70.000000^3 and a maximum value of "
                        "^72.000000",
                        " shell_dumplevel = '1'",
                        " default = '1'",
                        "Other flags: CVAR_ENGINE",
                        "0 - never dump a statement 1 - dump on error 2 - dump always",
                        "5",
                    }))
        << p->output;
}

TEST(E2EShell, MemoryCommandsFindZones)
{
    auto p = Test_Run({"+mem_zone", "nothing", "+mem_zonetree", "+quit"});
    EXPECT_EQ(p->exitCode, 0);
    std::vector<std::string> lines = Before(p->output);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Couldn't find zone 'nothing'!");
    EXPECT_EQ(lines[1].rfind(" +Global Zone( Totalsize: ", 0), 0u) << lines[1];
    // The place of the Console zone in the tree is not fixed here, so every line is tried. Its
    // indent is two spaces deeper than that of the Global Zone.
    bool console = false;
    for (const std::string &line : lines)
        console = console || line.rfind("   +Console( Totalsize: ", 0) == 0;
    EXPECT_TRUE(console) << p->output;
}

} // namespace

namespace {

TEST(E2EShell, CondumpWritesTheRingOldestFirst)
{
    /* 4100 lines: the ring keeps the last 4096, so the dump starts at line 5. */
    std::vector<std::string> args;
    for (int i = 1; i <= 4100; i++) {
        args.push_back("+echo");
        args.push_back("line " + std::to_string(i));
    }
    // Both dumps come after the last echo, so the ring is already full and everything printed
    // earlier has been pushed out.
    args.insert(args.end(), {"+condump", "dump.txt", "+condump", "../escape.txt", "+quit"});
    auto p = Test_Run(args);
    EXPECT_EQ(p->exitCode, 0);
    std::string dump = Test_ReadFile(p->home + "/.brasmok/base/dump.txt");
    std::vector<std::string> lines = Test_Lines(dump);
    // This must be fatal, because front() and back() below need lines to exist.
    ASSERT_EQ(lines.size(), 4096u) << p->output.substr(p->output.size() - 2000);
    EXPECT_EQ(lines.front(), "line 5");
    EXPECT_EQ(lines.back(), "line 4100");
    EXPECT_EQ(dump.back(), '\n');
    EXPECT_NE(p->output.find("^3wrote ^7dump.txt"), std::string::npos);
    /* A name that would leave the game folder is refused. */
    EXPECT_EQ(Test_ReadFile(p->home + "/.brasmok/escape.txt"), "");
    EXPECT_NE(p->output.find("../escape.txt"), std::string::npos);
}

} // namespace
