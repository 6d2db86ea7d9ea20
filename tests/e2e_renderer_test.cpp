/*
 * The real program's renderer: its start at each window, the frame
 * bracket, the renderer's settings from the command line and config.cfg,
 * screenshots, the console overlay and its notify lines as a screenshot
 * holds them, a GL library that does not load, and a binary that links no
 * GL library.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "test_targa.h"

namespace {

/* Runs the program until its console shows text, then closes its window. */
std::string RunUntil(const std::vector<std::string> &args, const std::string &text,
                     const TestRunOptions &options = TestRunOptions())
{
    TestProcess p;
    if (!Test_Start(p, args, options))
        return "could not start";
    bool seen = Test_WaitForOutput(p, text, 30);
    int code = Test_Stop(p, SIGTERM, 20);
    EXPECT_TRUE(seen) << "no \"" << text << "\" in:\n" << p.output;
    EXPECT_EQ(code, 0) << p.output;
    return p.output;
}

/* The first screenshot of a run in a fresh home, read back. */
TestImage Screenshot(const std::vector<std::string> &args)
{
    TestRunOptions options;
    TestImage image;
    options.home = Test_MakeTempDir("brasmok-home-");
    RunUntil(args, "^3wrote ^7brasmok000000.tga\n", options);
    EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(options.home + "/.brasmok/base/brasmok000000.tga"), &image));
    Test_RemoveTree(options.home);
    return image;
}

/* The start-up's lines go before the window opens at 640 x 480; the console is empty then. */
std::vector<std::string> At640(const std::vector<std::string> &before, const std::vector<std::string> &after)
{
    std::vector<std::string> args = before;
    for (const char *a : {"+vid_width", "640", "+vid_height", "480"})
        args.push_back(a);
    args.insert(args.end(), after.begin(), after.end());
    return args;
}

} // namespace

TEST(E2ERenderer, StartsOncePerWindowWithoutErrors)
{
    struct Case {
        std::vector<std::string> args;
        size_t starts;
    } cases[] = {
        {{"+quit"}, 1},
        /* The window opened by the command line is the start-up's window. */
        {{"+vid_restart", "+vid_restart", "+quit"}, 2},
    };
    for (const Case &c : cases) {
        auto p = Test_Run(c.args);
        EXPECT_EQ(p->exitCode, 0) << p->output;
        EXPECT_EQ(Test_Count(p->output, "Checking for GL_ARB_multitexture: Yes.\n"), c.starts) << p->output;
        EXPECT_EQ(Test_Count(p->output, "Checking for GL_ATI_separate_stencil: Yes.\n"), c.starts) << p->output;
        EXPECT_EQ(Test_Count(p->output, "Video Mode: "), c.starts) << p->output;
        EXPECT_EQ(Test_Count(p->output, "^1"), 0u) << p->output;
        EXPECT_EQ(Test_Count(p->output, "already exists"), 0u) << p->output;
    }
}

TEST(E2ERenderer, ScreenshotsOfTheClearedFrameTakeTheFirstFreeNumber)
{
    TestRunOptions options;
    options.home = Test_MakeTempDir("brasmok-home-");
    const std::string user = options.home + "/.brasmok/base/";
    const size_t size = 18 + 800 * 600 * 3;

    std::string out = RunUntil({"+con_notify", "0", "+screenshot"}, "^3wrote ^7brasmok000000.tga\n", options);
    EXPECT_NE(out.find("^6Writing ^7brasmok000000.tga\n"), std::string::npos) << out;
    std::string file = Test_ReadFile(user + "brasmok000000.tga");
    ASSERT_EQ(file.size(), size);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 800 & 0xff, 800 >> 8, 600 & 0xff, 600 >> 8,
                                      24, 0};
    EXPECT_EQ(file.substr(0, 18), std::string((const char *)header, 18));
    /* The clear colour, black, everywhere. */
    EXPECT_EQ(file.find_first_not_of('\0', 18), std::string::npos);

    /* With numbers 0 and 1 taken the next is 2; a request made before the window opens holds. */
    ASSERT_TRUE(Test_WriteFile(user + "brasmok000001.tga", "taken"));
    RunUntil({"+screenshot", "+vid_restart"}, "^3wrote ^7brasmok000002.tga\n", options);
    EXPECT_EQ(Test_ReadFile(user + "brasmok000002.tga").size(), size);
    EXPECT_EQ(Test_ReadFile(user + "brasmok000001.tga"), "taken");
    Test_RemoveTree(options.home);
}

TEST(E2ERenderer, RendererSettingsActFromTheFirstFrame)
{
    const std::string trace = "R_CheckError called at ";
    TestRunOptions configured;
    configured.home = Test_MakeTempDir("brasmok-home-");
    ASSERT_TRUE(Test_WriteFile(configured.home + "/.brasmok/base/config.cfg", "{ r_errortrace 1; r_paranoid 1; }\n"));
    struct Case {
        const char *how;
        std::vector<std::string> args;
        TestRunOptions options;
    } cases[] = {
        {"command line", {"+r_paranoid", "1", "+r_errortrace", "1"}, TestRunOptions()},
        {"config.cfg", {}, configured},
    };
    for (const Case &c : cases) {
        std::string out = RunUntil(c.args, trace, c.options);
        /* The frame's first check point comes after the start's probes. */
        size_t first = out.find(trace);
        ASSERT_NE(first, std::string::npos) << c.how;
        EXPECT_GT(first, out.find("Video Mode: ")) << c.how << "\n" << out;
        EXPECT_NE(out.find("r_main.cpp:", first), std::string::npos) << c.how;
        EXPECT_EQ(Test_Count(out, "^1"), 0u) << c.how << "\n" << out;
        EXPECT_EQ(Test_Count(out, "already exists"), 0u) << c.how << "\n" << out;
    }
    Test_RemoveTree(configured.home);
}

TEST(E2ERenderer, AGLLibraryThatDoesNotLoadEndsTheGame)
{
    TestRunOptions options;
    options.env.push_back({"SDL_VIDEO_GL_DRIVER", "/nonexistent/libGL.so.1"});
    auto p = Test_Run({"+echo", "scripts ran"}, options);
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_FALSE(p->timedOut);
    /* The cvars' mode and 640 x 480. */
    EXPECT_EQ(Test_Count(p->output, "Unable to load GL library: "), 2u) << p->output;
    EXPECT_NE(p->output.find("Unable to open video!\n"), std::string::npos) << p->output;
    EXPECT_EQ(Test_Count(p->output, "Checking for "), 0u) << p->output;
    EXPECT_NE(p->output.find("Memory report:"), std::string::npos) << p->output;
}

TEST(E2ERenderer, TheBinaryLinksNoGLLibrary)
{
    std::string command = std::string("readelf -d ") + BRASMOK_BINARY;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        dynamic.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("libSDL"), std::string::npos) << dynamic;
    for (const char *gl : {"libGL", "libOpenGL", "libGLX", "libEGL", "libGLES"})
        EXPECT_EQ(dynamic.find(gl), std::string::npos) << gl << " in\n" << dynamic;
}

TEST(E2ERenderer, TheOpenConsoleCoversTheTopHalfWithAndWithoutShaders)
{
    for (const std::vector<std::string> &switches : {std::vector<std::string>{}, std::vector<std::string>{"-noshader"}}) {
        SCOPED_TRACE(switches.empty() ? "shaders" : "-noshader");
        TestImage image = Screenshot(At640(switches, {"+vid_restart", "+clear", "+toggleconsole", "+screenshot"}));
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 480);
        /* Half-transparent dark red over the black frame, 30 rows of 8 pixels. */
        EXPECT_EQ(Test_RegionDiffers(image, 0, 0, 640, 230, 64, 0, 0, 4), "");
        /* The separator above the input row adds its red; the cursor sits in the row's first cell. */
        EXPECT_EQ(Test_RegionDiffers(image, 8, 232, 632, 1, 140, 0, 0, 4), "");
        EXPECT_NE(Test_RegionDiffers(image, 0, 233, 8, 7, 64, 0, 0, 4), "");
        EXPECT_EQ(Test_RegionDiffers(image, 8, 233, 632, 7, 64, 0, 0, 4), "");
        EXPECT_EQ(Test_RegionDiffers(image, 0, 240, 640, 240, 0, 0, 0, 4), "");
    }
}

TEST(E2ERenderer, ClosedTheConsoleShowsItsNotifyLines)
{
    const std::string line = "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789";
    /* The newest of 8 notify rows end at y = 64; 100 characters fill 80 columns and 20 more. */
    TestImage image = Screenshot(At640({}, {"+con_notify", "8", "+vid_restart", "+clear", "+echo", line, "+screenshot"}));
    ASSERT_EQ(image.width, 640);
    EXPECT_EQ(Test_RegionDiffers(image, 0, 0, 640, 48, 0, 0, 0, 4), "");
    EXPECT_NE(Test_RegionDiffers(image, 0, 48, 8, 8, 0, 0, 0, 4), "");
    EXPECT_NE(Test_RegionDiffers(image, 632, 48, 8, 8, 0, 0, 0, 4), "");
    EXPECT_NE(Test_RegionDiffers(image, 0, 56, 160, 8, 0, 0, 0, 4), "");
    EXPECT_EQ(Test_RegionDiffers(image, 160, 56, 480, 8, 0, 0, 0, 4), "");
    EXPECT_EQ(Test_RegionDiffers(image, 0, 64, 640, 416, 0, 0, 0, 4), "");
}
