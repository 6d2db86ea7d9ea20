/*
 * The game's view in the real program under Xvfb: what a level start on
 * the command line leaves of the start-up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

} // namespace

/* The level's loading frame comes before any window: the start-up still opens the window and then the sound. */
TEST(E2EView, ALevelStartedOnTheCommandLineLeavesTheSoundToTheStartUp)
{
    auto p = Test_Run({"+map", "demo", "+quit"});
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_EQ(Count(p->output, "Video Mode: "), 1u) << p->output;
    EXPECT_EQ(Count(p->output, "Audio Mode: "), 1u) << p->output;
    EXPECT_LT(p->output.find("Video Mode: "), p->output.find("Audio Mode: ")) << p->output;
}
