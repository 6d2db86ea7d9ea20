/* The real program: start-up, the loop, and an orderly shutdown. */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "test_support.h"

TEST(Startup, CloseEventShutsDownCleanly)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {}));
    /* Let it reach the loop, then close the window (SIGTERM becomes SDL's quit event). */
    usleep(1500 * 1000);
    int code = Test_Stop(p, SIGTERM, 20);
    EXPECT_EQ(code, 0) << p.output;
    EXPECT_NE(p.output.find("Memory report:"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("Count:    Maximum:"), std::string::npos);
    /* No normal block is left: the report lists none after "Left Allocations:". */
    size_t left = p.output.find("Left Allocations:");
    ASSERT_NE(left, std::string::npos);
    for (const std::string &line : Test_Lines(p.output.substr(left))) {
        bool blockLine = !line.empty() && line[0] != ' ' && line.compare(0, 10, "Clumpsize:") != 0 &&
                         line.size() > 6 && line.compare(line.size() - 6, 6, " bytes") == 0;
        EXPECT_FALSE(blockLine) << line;
    }
    EXPECT_NE(p.output.find("Count:    Maximum:"), std::string::npos);
}
