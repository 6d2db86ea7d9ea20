/*
 * The demo level drawn by the real program under Xvfb, with the world
 * stopped (sv_servertimescale 0) and no notify lines (which never age in a
 * stopped world and differ between runs), so that every run shows the same
 * frame from the same spawn pad: checked for GL errors after every call,
 * drawn with each stencil method and without buffer objects, and with and
 * without shadow volumes. Each run writes the first frame's screenshot and,
 * on F12, a later one whose shadow volumes come from the cache.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_targa.h"

namespace {

struct DemoShots {
    std::string output;
    TestImage first, later;
};

/* Runs the demo level once per list of extra arguments, all at the same time, and reads back their screenshots. */
std::vector<DemoShots> RunDemo(const std::vector<std::vector<std::string>> &runs)
{
    struct Run {
        TestRunOptions options;
        TestProcess process;
    };
    std::vector<std::unique_ptr<Run>> started;
    for (const auto &extra : runs) {
        std::unique_ptr<Run> run(new Run);
        run->options.home = Test_MakeTempDir("brasmok-demo-");
        run->options.timeLimit = 60;
        std::vector<std::string> args = extra;
        for (const char *a : {"+r_paranoid", "1", "+con_notify", "0", "+sv_servertimescale", "0", "+usemouse", "0",
                              "+bind", "key", "any", "293", "screenshot", "+map", "demo", "+screenshot"})
            args.push_back(a);
        EXPECT_TRUE(Test_Start(run->process, args, run->options));
        started.push_back(std::move(run));
    }
    std::vector<DemoShots> shots(runs.size());
    for (size_t i = 0; i < started.size(); i++) {
        TestProcess &p = started[i]->process;
        const std::string user = started[i]->options.home + "/.brasmok/base/";
        EXPECT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000000.tga\n", 30)) << p.output;
        /* No window manager: the window under the pointer has the keyboard. */
        /*
         * The crosshair follows the free pointer: it stays where the first
         * frame had it, in the middle of the test's 1024 x 768 screen.
         */
        EXPECT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 512 384"));
        EXPECT_TRUE(Test_Xdo(p, "key F12"));
        EXPECT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000001.tga\n", 30)) << p.output;
        EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
        EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(user + "brasmok000000.tga"), &shots[i].first)) << p.output;
        EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(user + "brasmok000001.tga"), &shots[i].later)) << p.output;
        shots[i].output = p.output;
        Test_RemoveTree(started[i]->options.home);
    }
    return shots;
}

/* The first lines of output that tell of a refused draw or a GL error, and how many there are. */
std::string FaultLines(const std::string &output)
{
    std::string faults;
    int n = 0;
    for (const std::string &line : Test_Lines(output))
        if (line.find("^1") != std::string::npos || line.find("R_DrawBatch") != std::string::npos ||
            line.find("R_DrawTriangles") != std::string::npos) {
            if (n++ < 5)
                faults += line + "\n";
        }
    if (n > 5)
        faults += "... " + std::to_string(n) + " in all\n";
    return faults;
}

/* Pixels where some channel of b exceeds a's by more than tolerance. */
int CountBrighter(const TestImage &a, const TestImage &b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            TestPixel p = a.At(x, y), q = b.At(x, y);
            n += q.r - p.r > tolerance || q.g - p.g > tolerance || q.b - p.b > tolerance;
        }
    return n;
}

/* Pixels where any channel differs by more than tolerance, and the first of them. */
int CountDiffering(const TestImage &a, const TestImage &b, int tolerance, std::string *first)
{
    int n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            TestPixel p = a.At(x, y), q = b.At(x, y);
            if (abs(q.r - p.r) <= tolerance && abs(q.g - p.g) <= tolerance && abs(q.b - p.b) <= tolerance)
                continue;
            if (!n++)
                *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is (" + std::to_string(q.r) + ", " +
                         std::to_string(q.g) + ", " + std::to_string(q.b) + "), not (" + std::to_string(p.r) + ", " +
                         std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
        }
    return n;
}

int CountIf(const TestImage &image, int x, int y, int w, int h, bool (*test)(const TestPixel &))
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += test(image.At(i, j));
    return n;
}

} // namespace

/*
 * The same pixels, within rounding, under the three stencil methods and
 * with client arrays instead of buffer objects, in the first frame and
 * from the cache; none of the runs prints a fault. The picture is the
 * level: the sky above, the lit floor below and the HUD's red digits.
 */
TEST(E2EDrawModes, TheDemoLevelLooksTheSameUnderEveryStencilMethodAndWithoutBufferObjects)
{
    const struct {
        const char *what;
        std::vector<std::string> switches;
        const char *probe;
    } cases[] = {
        {"default", {}, "Checking for GL_EXT_stencil_two_side: Yes.\n"},
        {"-nostenciltwoside", {"-nostenciltwoside"}, "Checking for GL_EXT_stencil_two_side: Disabled. (Commandline)\n"},
        {"both switches", {"-nostenciltwoside", "-noseparatestencil"},
         "Checking for GL_ATI_separate_stencil: Disabled. (Commandline)\n"},
        {"-novbo", {"-novbo"}, "Checking for GL_ARB_vertex_buffer_object: Disabled. (Commandline)\n"},
    };
    std::vector<std::vector<std::string>> runs;
    for (const auto &c : cases)
        runs.push_back(c.switches);
    std::vector<DemoShots> shots = RunDemo(runs);
    const TestImage &reference = shots[0].first;
    ASSERT_EQ(reference.width, 800);
    ASSERT_EQ(reference.height, 600);
    for (size_t i = 0; i < shots.size(); i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_NE(shots[i].output.find(cases[i].probe), std::string::npos) << shots[i].output;
        EXPECT_EQ(FaultLines(shots[i].output), "");
        for (const TestImage *image : {&shots[i].first, &shots[i].later}) {
            ASSERT_EQ(image->width, reference.width);
            ASSERT_EQ(image->height, reference.height);
            std::string first;
            EXPECT_EQ(CountDiffering(reference, *image, 4, &first), 0) << (image == &shots[i].first ? "first" : "later")
                                                                       << " frame: " << first;
        }
    }
    const int area = 200 * 40;
    EXPECT_GT(CountIf(reference, 0, 0, 200, 40, [](const TestPixel &p) { return p.b > p.r + 40 && p.b > 150; }),
              area * 9 / 10);
    EXPECT_GT(CountIf(reference, 600, 500, 200, 40, [](const TestPixel &p) { return p.r > 100 && p.g > 100; }),
              area * 3 / 4);
    EXPECT_GT(CountIf(reference, 368, 568, 32, 32, [](const TestPixel &p) { return p.r > 180 && p.g < 100; }), 64);
}

/* Without shadow volumes no pixel is darker, and the shadowed frame has shadows to lose. */
TEST(E2EDrawModes, WithoutShadowsTheDemoLevelIsNowhereDarker)
{
    std::vector<DemoShots> shots = RunDemo({{}, {"+g_shadows", "0"}});
    const TestImage &shadowed = shots[0].first, &unshadowed = shots[1].first;
    ASSERT_EQ(shadowed.width, 800);
    ASSERT_EQ(unshadowed.width, 800);
    for (const DemoShots &s : shots)
        EXPECT_EQ(FaultLines(s.output), "");
    EXPECT_EQ(CountBrighter(unshadowed, shadowed, 2), 0);
    EXPECT_GT(CountBrighter(shadowed, unshadowed, 16), 5000);
}
