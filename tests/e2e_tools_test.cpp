/*
 * The console tools through the real program: terrain tiles, a sky box and
 * a converted model written into the user copy from the shipped height map
 * and loaded by a level, as the README walks through it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "test_support.h"

TEST(E2ETools, TerrainSkyAndConversionGoToTheUserCopyAndLoadInALevel)
{
    std::unique_ptr<TestProcess> tools = Test_Run({"+util_maketerrain", "maps/hills/terrain", "obj",
                               "maps/hills/heightmap.tga", "64", "8", "8", "200", "maps/hills/grass", "32", "32",
                               "+util_makeskybox", "maps/hills/sky", "maps/hills/sky", "3000", "+util_convertmodel",
                               "maps/hills/terrain_01_01.obj", "maps/hills/copy.md5mesh", "+quit"});
    ASSERT_TRUE(tools);
    const TestProcess &p = *tools;
    const std::string user = p.home + "/.brasmok/base/";
    EXPECT_EQ(p.exitCode, 0) << p.output;
    /* The conversion's reader loads the material, which has an image but no definition file. */
    EXPECT_NE(p.output.find("^3wrote ^7maps/hills/terrain_00_00.obj\n^3wrote ^7maps/hills/terrain_01_00.obj\n"
                            "^3wrote ^7maps/hills/terrain_00_01.obj\n^3wrote ^7maps/hills/terrain_01_01.obj\n"
                            "^3wrote ^7maps/hills/sky.md5mesh\n^6No .bkmaterial file found for ^7maps/hills/grass\n"
                            "^3wrote ^7maps/hills/copy.md5mesh\n"),
              std::string::npos)
        << p.output;
    EXPECT_EQ(p.output.find("Error"), std::string::npos) << p.output;

    struct File {
        const char *name, *start;
    } files[] = {
        {"maps/hills/terrain_00_00.obj", "# Brasmok OBJ File\n"},
        {"maps/hills/terrain_01_01.obj", "# Brasmok OBJ File\n"},
        {"maps/hills/sky.md5mesh", "MD5Version 10\n"},
        {"maps/hills/copy.md5mesh", "MD5Version 10\n"},
    };
    for (const File &f : files) {
        EXPECT_EQ(Test_ReadFile(user + f.name).rfind(f.start, 0), 0u) << f.name;
        EXPECT_EQ(Test_ReadFile(std::string(BRASMOK_SOURCE_DIR "/base/") + f.name), "") << f.name;
    }
    EXPECT_EQ(Test_ReadFile(user + "maps/hills/terrain_02_00.obj"), "");
    /* Every builder and file buffer of the tools was freed. */
    size_t report = p.output.find("Left Allocations:");
    ASSERT_NE(report, std::string::npos) << p.output;
    for (const char *file : {"util_tools.cpp", "model_build.cpp", "model_files.cpp"})
        EXPECT_EQ(p.output.find(file, report), std::string::npos) << file << p.output.substr(report);

    /* The README's level, from the user copy. */
    ASSERT_EQ(Test_WriteFile(user + "maps/hills.ent",
                             "{ \"classname\" \"model_sky\" \"origin\" \"0 0 0\" \"model\" \"maps/hills/sky.md5mesh\" }\n"
                             "{ \"classname\" \"spawnplayer\" \"origin\" \"0 0 150\" \"spawnclass\" \"player\" }\n"
                             "{ \"classname\" \"model\" \"origin\" \"0 0 0\" \"model\" \"maps/hills/terrain_00_00.obj\" }\n"
                             "{ \"classname\" \"model\" \"origin\" \"0 0 0\" \"model\" \"maps/hills/copy.md5mesh\" }\n"),
              1);
    TestRunOptions options;
    options.home = p.home;
    TestProcess level;
    ASSERT_TRUE(Test_Start(level, {"+sv_port", "0", "+map", "hills"}, options));
    EXPECT_TRUE(Test_WaitForOutput(level, "clientaccept", 30)) << level.output;
    EXPECT_EQ(Test_Stop(level, SIGTERM, 20), 0);
    for (const char *message : {"Model_Build_Import", "Failed to load", "Error"})
        EXPECT_EQ(level.output.find(message), std::string::npos) << message << level.output;
    /* A missing model is left out silently: the models' materials, loaded with them, show that they were read. */
    for (const char *material : {"sky_px", "sky_nz", "grass"})
        EXPECT_NE(level.output.find(std::string("^6No .bkmaterial file found for ^7maps/hills/") + material + "\n"),
                  std::string::npos)
            << material << level.output;
}
