/* The committed example terrain and sky are what their generator writes. */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "test_support.h"

TEST(HillsData, TheGeneratorWritesTheCommittedFiles)
{
    std::string out = Test_MakeTempDir("brasmok-hills-");
    // The cd lets the relative script path resolve wherever the test is run from.
    std::string command = "cd " BRASMOK_SOURCE_DIR " && python3 tools/make_hills.py " + out;
    ASSERT_EQ(system(command.c_str()), 0);
    for (const char *name : {"heightmap.tga", "grass.tga", "sky_px.tga", "sky_nx.tga", "sky_py.tga", "sky_ny.tga",
                             "sky_pz.tga", "sky_nz.tga"}) {
        std::string made = Test_ReadFile(out + "/maps/hills/" + name);
        // Two empty strings would compare equal, so this check is needed beside the comparison.
        EXPECT_FALSE(made.empty()) << name;
        // EXPECT_TRUE over == keeps the binary contents out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(made == Test_ReadFile(std::string(BRASMOK_SOURCE_DIR "/base/maps/hills/") + name))
            << name << " differs from its generator's output";
    }
    Test_RemoveTree(out);
}
