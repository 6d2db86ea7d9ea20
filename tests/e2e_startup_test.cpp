/* The real program: start-up, the loop, and an orderly shutdown. */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "test_support.h"

/* Checks the allocation report printed at exit: no normal block is left. */
static void ExpectCleanReport(const std::string &output)
{
    size_t left = output.find("Left Allocations:");
    ASSERT_NE(left, std::string::npos) << output;
    EXPECT_NE(output.find("Memory report:\n========================\n"), std::string::npos);
    for (const std::string &line : Test_Lines(output.substr(left))) {
        bool blockLine = !line.empty() && line[0] != ' ' && line.compare(0, 10, "Clumpsize:") != 0 &&
                         line.size() > 6 && line.compare(line.size() - 6, 6, " bytes") == 0;
        EXPECT_FALSE(blockLine) << line;
    }
}

TEST(Startup, CloseEventShutsDownCleanly)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+echo", "reached the loop"}));
    /* The '+' groups run just before the loop; then close the window (SIGTERM becomes SDL's quit event). */
    ASSERT_TRUE(Test_WaitForOutput(p, "reached the loop\n", 30)) << p.output;
    usleep(300 * 1000);
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    ExpectCleanReport(p.output);
}

TEST(Startup, QuitCommandShutsDownCleanly)
{
    std::unique_ptr<TestProcess> p = Test_Run({"+quit"});
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_FALSE(p->timedOut);
    ExpectCleanReport(p->output);
}

TEST(Startup, SdlFailureEndsWithMinusOne)
{
    TestRunOptions options;
    options.env.push_back({"SDL_VIDEODRIVER", "no-such-driver"});
    std::unique_ptr<TestProcess> p = Test_Run({"+echo", "never reached", "+quit"}, options);
    EXPECT_EQ(p->exitCode, 255) << p->output; /* exit(-1) */
    EXPECT_EQ(p->output.rfind("Could not initialize SDL: ", 0), 0u) << p->output;
    EXPECT_EQ(p->output.find("never reached"), std::string::npos);
    EXPECT_EQ(p->output.find("Memory report:"), std::string::npos); /* nothing else had started */
}
