/* The file layer, the directory groups and the resource cache through the real program. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Runs the real program in throwaway folders and judges the file layer by its output, its exit
// code and the files it leaves on disk. Each test prepares a working folder or a home folder,
// passes console commands as + arguments ending in +quit, and compares the lines printed before
// the memory report. That report is then searched for allocations the file code did not give back.
std::vector<std::string> Before(const std::string &output)
{
    std::vector<std::string> lines = Test_LinesBeforeReport(output);
    /* These working folders hold no start-up scripts: leave out exec's reports of them. */
    for (const char *script : {"default.cfg", "config.cfg"}) {
        std::vector<std::string> report = Test_MissingStartupScript(script);
        // Each report is removed as one unbroken run of lines, so a partial or altered report
        // stays and fails the comparison.
        auto at = std::search(lines.begin(), lines.end(), report.begin(), report.end());
        if (at != lines.end())
            lines.erase(at, at + report.size());
    }
    return lines;
}

/* A working folder of its own with a game folder base/ holding fixture files. */
struct GameFolder {
    // The folder is made with the object and removed by its destructor, also when an ASSERT leaves
    // the test early.
    std::string work = Test_MakeTempDir("brasmok-e2e-work-");
    ~GameFolder() { Test_RemoveTree(work); }
};

bool NothingOfOursLeft(const std::string &output)
{
    // Only the text from this heading on counts, since the file names may appear earlier in the
    // output. Without the heading substr throws and the test fails.
    std::string left = output.substr(output.find("Left Allocations:"));
    for (const char *file : {"nfile.cpp", "fs_main.cpp", "fs_dir.cpp", "resource.cpp", "util.cpp"})
        if (left.find(file) != std::string::npos)
            return false;
    return true;
}

} // namespace

TEST(E2EFiles, GroupCommandsListTheMountedGameFolder)
{
    GameFolder g;
    // The mixed-case name is listed in lower case, and its size is 4 bytes: two braces and two
    // line breaks.
    Test_WriteFile(g.work + "/base/Maps/Test.ENT", "{\n}\n");
    Test_WriteFile(g.work + "/base/a.txt", "abc");
    // A name without an extension is left out of the index, so the folder counts 2 files.
    Test_WriteFile(g.work + "/base/README", "not indexed");
    TestRunOptions options;
    options.workDir = g.work;
    // fs_rescan and resource_flush print nothing, so the expected lines end with those of fs_dump.
    auto p = Test_Run({"+fs_pathlist", "+fs_tree", "+fs_dump", "+fs_rescan", "+resource_flush", "+quit"}, options);
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_EQ(Before(p->output), (std::vector<std::string>{Test_MissingEntityClasses(), " base/ (2 files)",
                                                            " base/ (2 files)", " +base/ (2 files)", "   a.txt (3)",
                                                            "   maps/test.ent (4)"}))
        << p->output;
    EXPECT_TRUE(NothingOfOursLeft(p->output)) << p->output;
}

TEST(E2EFiles, MissingGameFolderIsReportedAndTheProgramRuns)
{
    GameFolder g;
    TestRunOptions options;
    options.workDir = g.work;
    auto p = Test_Run({"+fs_pathlist", "+model_maxbatchtris", "+quit"}, options);
    EXPECT_EQ(p->exitCode, 0) << p->output;
    std::vector<std::string> lines = Before(p->output);
    // Stops here if lines are missing, as the indexing below would read past the end.
    ASSERT_GE(lines.size(), 3u) << p->output;
    EXPECT_EQ(lines[0], "FS_Dir_ScanDir: Unable to open \"./base/\". (No such file or directory)");
    EXPECT_EQ(lines[1], Test_MissingEntityClasses());
    EXPECT_EQ(lines[2], " model_maxbatchtris = '1060'");
    EXPECT_TRUE(NothingOfOursLeft(p->output)) << p->output;
}

TEST(E2EFiles, CondumpWritesIntoTheUserCopyAndNowhereElse)
{
    // With a home of its own, the program's user copy can be inspected without touching the real
    // one.
    std::string home = Test_MakeTempDir("brasmok-e2e-home-");
    TestRunOptions options;
    options.home = home;
    auto p = Test_Run({"+echo", "hello dump", "+condump", "logs/dump.txt", "+condump", "../../escape.txt", "+condump",
                       home + "/abs.txt", "+quit"},
                      options);
    EXPECT_EQ(p->exitCode, 0) << p->output;
    // The new home holds no logs folder, so the write must create the path as well.
    std::string dump = Test_ReadFile(home + "/.brasmok/base/logs/dump.txt");
    EXPECT_NE(dump.find("hello dump\n"), std::string::npos) << dump;
    EXPECT_NE(p->output.find("^3wrote ^7logs/dump.txt"), std::string::npos) << p->output;
    EXPECT_NE(p->output.find("^6File_WriteFile: refusing the file name ^7../../escape.txt"), std::string::npos)
        << p->output;
    EXPECT_NE(p->output.find("^6File_WriteFile: refusing the file name ^7" + home + "/abs.txt"), std::string::npos)
        << p->output;
    // From .brasmok/base, two steps up would land in the home folder, so that is where a stray
    // file would be. An empty result stands for a file that does not exist.
    EXPECT_EQ(Test_ReadFile(home + "/escape.txt"), "");
    EXPECT_EQ(Test_ReadFile(home + "/abs.txt"), "");
    Test_RemoveTree(home);
}
