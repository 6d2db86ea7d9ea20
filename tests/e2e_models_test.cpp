/* Levels whose models load, or fail to, through the real program. */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "test_support.h"

namespace {

/* What the model and animation readers print when something is wrong. */
const char *const ModelMessages[] = {
    "Model_Build_Import", "Failed to load model", "ModelAnim_Load", "Failed to parse model animation",
    "does not sum to 1",
};

/* Runs a level until the local player is in, then ends the program; its output. */
std::string RunLevel(const char *level, const TestRunOptions &options, int *exitCode)
{
    TestProcess p;
    // On a failed start *exitCode keeps the caller's value. Both tests set it to -1 beforehand, so
    // their check for exit code 0 fails instead of reading garbage.
    if (!Test_Start(p, {"+sv_port", "0", "+map", level}, options))
        return "";
    // EXPECT rather than ASSERT: an ASSERT returns without a value, which a function returning a
    // string can't do, and after a timeout the program still has to be stopped.
    EXPECT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    *exitCode = Test_Stop(p, SIGTERM, 20);
    // Taken after the stop, so that the text includes what the program prints while exiting;
    // LeftModelBlocks needs that part.
    return p.output;
}

/* Blocks the model module left allocated at exit, as the exit report lists them. */
bool LeftModelBlocks(const std::string &output)
{
    size_t report = output.find("Left Allocations:");
    // Output without the report counts as a leak, so a run that ended before printing it can't
    // pass.
    if (report == std::string::npos)
        return true;
    // The search starts at the report because earlier lines may hold "model" too, as in the path
    // models/bad.obj.
    return output.find("model", report) != std::string::npos;
}

} // namespace

TEST(E2EModels, BrokenModelFilesAreReportedAndTheLevelGoesOn)
{
    TestGameFolders g;
    ASSERT_EQ(Test_WriteFile(g.base + "gamedefs/entities.csv",
                             Test_ReadFile(BRASMOK_SOURCE_DIR "/base/gamedefs/entities.csv")),
              1);
    struct File {
        const char *name, *text;
    } files[] = {
        {"models/bad.obj", "v 1 2\nv 0 0 0\nf 1 2 3\nbogus\n"},
        {"models/bad.md5mesh", "MD5Version 11\n"},
        {"models/huge.md5mesh", "MD5Version 10 numJoints 1 numMeshes 1 joints { \"j\" -1 ( 0 0 0 ) ( 0 0 0 ) }\n"
                                "mesh { numverts 1000000000 }\n"},
        {"models/bad.3ds", "3DS"},
        {"models/good.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n"},
    };
    std::string level = "{\n\"classname\" \"spawnplayer\"\n\"origin\" \"0 0 0\"\n\"spawnclass\" \"player\"\n}\n";
    // The good model comes after the broken ones in the level, and the file that is never written
    // comes last.
    for (const File &file : files) {
        ASSERT_EQ(Test_WriteFile(g.base + file.name, file.text), 1);
        level += std::string("{\n\"classname\" \"model\"\n\"model\" \"") + file.name + "\"\n}\n";
    }
    level += "{\n\"classname\" \"model\"\n\"model\" \"models/missing.obj\"\n}\n";
    ASSERT_EQ(Test_WriteFile(g.base + "maps/broken.ent", level), 1);

    TestRunOptions options;
    options.workDir = g.work;
    options.home = g.home;
    int exitCode = -1;
    std::string output = RunLevel("broken", options, &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    // The MD5 and 3ds entries span two lines, so the reader's reason must be followed directly by
    // the load failure for the same file.
    for (const char *message : {
             "^6Model_Build_Import_OBJ: models/bad.obj:1: command v takes 3 parameters\n",
             "^6Model_Build_Import_OBJ: models/bad.obj:3: invalid face vertex index 2 >= 1 in 3 (parameter #3)\n",
             "^6Model_Build_Import_OBJ: models/bad.obj:4: unknown obj command bogus\n",
             "^6Model_Build_Import_MD5: MD5Version 11 not supported\n^6Failed to load model ^7models/bad.md5mesh\n",
             "^6Model_Build_Import_MD5: models/huge.md5mesh:2: numverts 1000000000 is more than the file holds\n"
             "^6Failed to load model ^7models/huge.md5mesh\n",
             "^6Model_Build_Import_MD5: models/bad.3ds extension not recognized\n"
             "^6Failed to load model ^7models/bad.3ds\n",
         })
        EXPECT_NE(output.find(message), std::string::npos) << message << output;
    /* A missing file loads silently; a good one says nothing. */
    EXPECT_EQ(output.find("missing.obj"), std::string::npos) << output;
    EXPECT_EQ(output.find("good.obj"), std::string::npos) << output;
    EXPECT_FALSE(LeftModelBlocks(output)) << output;
}

TEST(E2EModels, DemoLevelLoadsWithNoModelOrAnimationMessage)
{
    int exitCode = -1;
    std::string output = RunLevel("demo", TestRunOptions(), &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    // These are fragments, not whole lines: "Model_Build_Import" matches both the OBJ and the MD5
    // reader's messages.
    for (const char *message : ModelMessages)
        EXPECT_EQ(output.find(message), std::string::npos) << message << "\n" << output;
    EXPECT_FALSE(LeftModelBlocks(output)) << output;
}
