/* Script files through the real program: exec from the user copy, the start-up scripts and -dedicated. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Checks which scripts the program runs at start-up, in what order, and how exec finds them. Each
// test writes its scripts into the user copy inside a temporary home, runs the real program with
// that home, and compares the lines printed before the memory report. A finished exec prints its
// result 1 after the script's own output, which explains the "1" lines in the expected lists.
typedef std::vector<std::string> Lines;
// Pairs of a path inside base/ and the text of that file.
typedef std::vector<std::pair<std::string, std::string>> Files;

/* A fresh HOME whose user copy of the game folder holds the given scripts. */
struct UserCopy {
    std::string home = Test_MakeTempDir("brasmok-e2e-scripts-");

    // home is initialised before this body runs, so the folder exists when the scripts are
    // written.
    explicit UserCopy(const Files &files)
    {
        for (const auto &f : files)
            Test_WriteFile(home + "/.brasmok/base/" + f.first, f.second);
    }
    ~UserCopy() { Test_RemoveTree(home); }

    // The options are a copy, so setting home does not change the caller's. An exit code other
    // than 0 is reported, but the lines are still returned for comparison.
    std::vector<std::string> Run(const std::vector<std::string> &args, TestRunOptions options = TestRunOptions())
    {
        options.home = home;
        auto p = Test_Run(args, options);
        EXPECT_EQ(p->exitCode, 0) << p->output;
        return Test_LinesBeforeReport(p->output);
    }
};

TEST(E2EScripts, ExecRunsAScriptFromTheUserCopy)
{
    // The first two "1" lines come from the shipped default.cfg and config.cfg. mine.cfg then
    // prints "usercopy", as cat joins without blanks, and the sum, before its own "1". The path
    // with .. is refused although that script exists one folder down.
    UserCopy copy(Files{{"mine.cfg", "echo (cat user copy);\n+ 2 2\n"}});
    EXPECT_EQ(copy.Run({"+exec", "mine.cfg", "+exec", "../mine.cfg", "+quit"}),
              (Lines{"1", "1", "usercopy", "4.000000", "1",
                     "^6File_LoadFile: refusing the file name ^7../mine.cfg^6 (absolute or with a .. component)",
                     "commandline(1): exec ../mine.cfg", "^1Error: ^3Script ^7../mine.cfg^3 not found!", "",
                     "^3Signal thrown: ^7error"}));
}

TEST(E2EScripts, StartupRunsDefaultThenConfigThenTheCommandLine)
{
    /* The player's scripts in the user copy take the place of the shipped ones. */
    UserCopy copy(Files{{"default.cfg", "echo default ran; alias greet \"\" { echo (cat hello from (param 0)) }"},
                        {"config.cfg", "echo config ran; greet"},
                        {"server.cfg", "echo server ran"}});
    // config.cfg can call greet only if default.cfg ran before it, and the command line can call
    // it only after both. (param 0) is the alias's own name, so cat gives hello + from + greet.
    EXPECT_EQ(copy.Run({"+greet", "+quit"}),
              (Lines{"default ran", "1", "config ran", "hellofromgreet", "1", "hellofromgreet"}));
}

TEST(E2EScripts, DedicatedRunsOnlyServerCfg)
{
    UserCopy copy(Files{{"default.cfg", "echo default ran"}, {"config.cfg", "echo config ran"},
                        {"server.cfg", "echo server ran"}});
    // Words up to the next + belong to one command, so echo gets four arguments. Output of
    // default.cfg or config.cfg would break the comparison.
    EXPECT_EQ(copy.Run({"-dedicated", "+echo", "then", "the", "command", "line", "+quit"}),
              (Lines{"server ran", "1", "then the command line"}));
}

TEST(E2EScripts, MissingStartupScriptsAreReportedAndTheGameGoesOn)
{
    // This working folder holds only server.cfg and the user copy is empty, so neither start-up
    // script can be found.
    std::string work = Test_MakeTempDir("brasmok-e2e-noscripts-");
    Test_WriteFile(work + "/base/server.cfg", "echo server ran");
    UserCopy copy(Files{});
    TestRunOptions options;
    options.workDir = work;
    // The order matters: the entity classes are reported first, then default.cfg, config.cfg and
    // last the command line.
    std::vector<std::string> expected = {Test_MissingEntityClasses()};
    for (const std::string &line : Test_MissingStartupScript("default.cfg"))
        expected.push_back(line);
    for (const std::string &line : Test_MissingStartupScript("config.cfg"))
        expected.push_back(line);
    expected.push_back("after");
    EXPECT_EQ(copy.Run({"+echo", "after", "+quit"}, options), expected);
    // server.cfg runs twice, once at start-up and once through +exec, each time followed by its 1.
    EXPECT_EQ(copy.Run({"-dedicated", "+exec", "server.cfg", "+quit"}, options),
              (Lines{Test_MissingEntityClasses(), "server ran", "1", "server ran", "1"}));
    Test_RemoveTree(work);
}

TEST(E2EScripts, ShippedStartupScriptsRunCleanly)
{
    UserCopy copy(Files{});
    // The 8 is con_notify after the normal start-up scripts; the dedicated run below must end with
    // 4, which shows that other settings were applied.
    EXPECT_EQ(copy.Run({"+get", "con_notify", "+quit"}), (Lines{"1", "1", "8"}));
    /* server.cfg ends by starting the demo level, which prints its own report; its settings come first. */
    Lines dedicated = copy.Run({"-dedicated", "+get", "con_notify", "+quit"});
    // back() on an empty list is undefined, so the test stops here if nothing was printed.
    ASSERT_FALSE(dedicated.empty());
    EXPECT_EQ(dedicated.back(), "4");
    for (const std::string &line : dedicated)
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
}

} // namespace
