/* The real program keeps a world: initialised at start, stepped by the loop, freed at the end. */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "g_world.h"
#include "test_support.h"

TEST(World, InitialisedAtStartAndSteppedByTheLoop)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+mem_zone", "\"Global Zone World (shared)\"", "+echo", "stepping"}));
    ASSERT_TRUE(Test_WaitForOutput(p, "stepping\n", 30)) << p.output;
    /* The world's node pool is the zone's one block. */
    std::string pool = std::to_string(sizeof(G_WorldNode) * G_WORLD_MAXNODES) + " bytes";
    EXPECT_NE(p.output.find("g_world.cpp"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find(pool), std::string::npos) << p.output;
    usleep(500 * 1000); /* some thirty world frames */
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    EXPECT_NE(p.output.find("Left Allocations:"), std::string::npos);
    EXPECT_EQ(p.output.find("g_world.cpp", p.output.find("Left Allocations:")), std::string::npos) << p.output;
}
