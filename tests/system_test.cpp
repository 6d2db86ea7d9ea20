/*
 * Checks command-line parsing, bounded printing, the clock and the main loop's stepping with fixed
 * inputs, so no result depends on real time. Functions that report through a callback get a small
 * recorder, which appends to a global list that is cleared before each run. Tests of the system
 * layer run on a fixture that starts the engine services, while the main-loop tests do without
 * them.
 */
#include <gtest/gtest.h>

#include "g_main.h"
#include "g_client.h"
#include "system.h"
#include "test_support.h"

namespace {
std::vector<std::string> g_groups;
void Collect(const char *text)
{
    g_groups.push_back(text);
}
// args is a copy, so the program name can be put in front as argv[0] without touching the caller's
// list.
std::vector<std::string> Groups(std::vector<const char *> args)
{
    g_groups.clear();
    args.insert(args.begin(), "brasmok");
    System_RunCommandLineGroups((int)args.size(), const_cast<char **>(args.data()), Collect);
    return g_groups;
}
} // namespace

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

TEST_F(SystemTest, CommandLineGroups)
{
    using V = std::vector<std::string>;
    // A word starting with "-" ends the group before it, which is why "-x" doesn't appear after
    // a.cfg.
    EXPECT_EQ(Groups({"+exec", "a.cfg", "-x", "+echo", "hello", "world"}), (V{"exec a.cfg", "echo hello world"}));
    // An argument with a space is quoted to stay one word; one that already contains quotes, as in
    // the next case, is passed on unchanged.
    EXPECT_EQ(Groups({"+bind", "k", "say hi"}), (V{"bind k \"say hi\""}));
    EXPECT_EQ(Groups({"+echo", "say \"hi there\""}), (V{"echo say \"hi there\""}));
    EXPECT_EQ(Groups({"-dedicated", "skipped", "+map", "demo", "+quit"}), (V{"map demo", "quit"}));
    EXPECT_EQ(Groups({"loose", "-x", "y"}), V{});
    EXPECT_EQ(Groups({"+"}), V{""});
    // The zone used while joining the words must be gone afterwards.
    EXPECT_EQ(Mem_FindZone("commandline options"), nullptr);
}

TEST_F(SystemTest, CheckParm)
{
    const char *argv[] = {"-dedicated", "+map", "-DEDICATED", "-port", "27300", "-last"};
    System_State.argc = 6;
    System_State.argv = const_cast<char **>(argv);
    // The match at index 2 is spelled in capitals, so case is ignored.
    EXPECT_EQ(System_CheckParm("-dedicated", 0), 2); /* argv[0] never matches */
    EXPECT_EQ(System_CheckParm("-port", 1), 3);
    EXPECT_EQ(System_CheckParm("-last", 0), 5);
    // The second argument is how many values must follow: "-last" has none after it, and "-port"
    // at 3 has two, which fails a request for three.
    EXPECT_EQ(System_CheckParm("-last", 1), 0);
    EXPECT_EQ(System_CheckParm("-port", 3), 0);
    EXPECT_EQ(System_CheckParm("-absent", 0), 0);
    // argv is a local array, so the global pointer to it is cleared before the test ends.
    System_State.argc = 0;
    System_State.argv = NULL;
}

TEST_F(SystemTest, BoundedFormatting)
{
    char buffer[8];
    int r = System_snprintf(buffer, sizeof(buffer), "%s", "0123456789");
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_TRUE(System_FormatWasCut(r, sizeof(buffer)));
    r = System_snprintf(buffer, sizeof(buffer), "%d", 42);
    EXPECT_FALSE(System_FormatWasCut(r, sizeof(buffer)));
    std::string big(10000, 'z');
    testing::internal::CaptureStdout();
    System_Printf("%s", big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 8191u);
}

TEST_F(SystemTest, ClockNeverRunsBackwards)
{
    System_State.lastTicks = 0;
    System_State.totalMilliseconds = 0;
    EXPECT_DOUBLE_EQ(System_AdvanceClock(1500), 1.5); /* the first reading counts from SDL's start */
    EXPECT_DOUBLE_EQ(System_AdvanceClock(2000), 2.0);
    // The backward reading still becomes the new base, so 350 adds 250 milliseconds and gives
    // 2.25.
    EXPECT_DOUBLE_EQ(System_AdvanceClock(100), 2.0); /* jumped backwards: unchanged */
    EXPECT_DOUBLE_EQ(System_AdvanceClock(350), 2.25);
}

namespace {
std::vector<std::pair<double, double>> g_steps;
void RecordStep(double worldStep, double step)
{
    g_steps.push_back({worldStep, step});
}
} // namespace

// Steps run while the accumulator is above zero, and each takes off the unscaled step: 0.01 gives
// one step and leaves about -0.0067. After three steps the remaining backlog is dropped.
TEST(MainLoop, StepsAndBacklog)
{
    struct Case {
        double accumulator, step, scale;
        int steps;
        double after;
    } cases[] = {
        {0.5, 1.0 / 60, 1, 3, 0},             /* a slow pass: three steps, backlog dropped */
        {1.0 / 60, 1.0 / 60, 1, 1, 0},        /* exactly one step due */
        {0.01, 1.0 / 60, 0.5, 1, 0.01 - 1.0 / 60},
        {0, 1.0 / 60, 1, 0, 0},
        {-0.004, 1.0 / 60, 1, 0, -0.004},
    };
    for (const Case &c : cases) {
        g_steps.clear();
        double acc = c.accumulator;
        EXPECT_EQ(G_Main_RunSteps(&acc, c.step, c.scale, RecordStep), c.steps);
        EXPECT_DOUBLE_EQ(acc, c.after);
        for (auto &s : g_steps) {
            EXPECT_DOUBLE_EQ(s.first, c.step * c.scale); /* the world advances by the scaled step */
            EXPECT_DOUBLE_EQ(s.second, c.step);          /* the server sends with the unscaled one */
        }
    }
}

TEST(MainLoop, FrameRateFigure)
{
    G_ClientGlobals.framesThisSecond = 0;
    G_ClientGlobals.framesPerSecond = 0;
    G_ClientGlobals.secondStart = 10;
    for (int i = 0; i < 59; i++)
        G_Main_CountFrame(10.5);
    // The frame that completes the second is counted in it: 59 + 1 = 60.
    G_Main_CountFrame(11.0);
    EXPECT_EQ(G_ClientGlobals.framesPerSecond, 60);
    EXPECT_EQ(G_ClientGlobals.secondStart, 11);
    /* A pass longer than a second moves the start by one second only. */
    G_Main_CountFrame(13.5);
    EXPECT_EQ(G_ClientGlobals.framesPerSecond, 1);
    EXPECT_EQ(G_ClientGlobals.secondStart, 12);
    // The start was left at 12, so 13.6 closes another second and moves it to 13.
    G_Main_CountFrame(13.6);
    EXPECT_EQ(G_ClientGlobals.secondStart, 13);
}
