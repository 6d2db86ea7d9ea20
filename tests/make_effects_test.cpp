/*
 * The particle effects' images: the committed files are what
 * tools/make_effects.py writes, black where nothing is added and bright
 * where the effect shows.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "test_support.h"
#include "test_targa.h"

namespace {

const std::string kEffects = std::string(BRASMOK_SOURCE_DIR) + "/base/effects/";

TestImage Load(const char *name)
{
    TestImage image;
    EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(kEffects + name), &image)) << name;
    return image;
}

} // namespace

TEST(EffectsData, TheGeneratorWritesTheCommittedFiles)
{
    std::string out = Test_MakeTempDir("brasmok-effects-");
    std::string command = "cd " BRASMOK_SOURCE_DIR " && python3 tools/make_effects.py " + out + " >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    for (const char *name : {"dot.tga", "raindrop.tga", "rainsplash_ring.tga"}) {
        std::string made = Test_ReadFile(out + "/effects/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == Test_ReadFile(kEffects + name)) << name << " differs from its generator's output";
    }
    Test_RemoveTree(out);
}

TEST(EffectsData, ShapesLieInTheBrightness)
{
    TestImage dot = Load("dot.tga");
    ASSERT_EQ(dot.width, 32);
    EXPECT_GT(dot.At(16, 16).r, 200);
    EXPECT_EQ(Test_RegionDiffers(dot, 0, 0, 2, 2, 0, 0, 0, 0), "");

    /* The drop: bright down its middle at its leading end (the top row), dark at its sides. */
    TestImage drop = Load("raindrop.tga");
    ASSERT_EQ(drop.width, 8);
    ASSERT_EQ(drop.height, 32);
    EXPECT_GT(drop.At(4, 0).r, drop.At(4, 31).r);
    EXPECT_GT(drop.At(4, 16).r, drop.At(0, 16).r);

    /* The ring: dark inside and at the corners, bright on its circle. */
    TestImage ring = Load("rainsplash_ring.tga");
    ASSERT_EQ(ring.width, 64);
    EXPECT_EQ(Test_RegionDiffers(ring, 24, 24, 16, 16, 0, 0, 0, 0), "");
    EXPECT_EQ(Test_RegionDiffers(ring, 0, 0, 4, 4, 0, 0, 0, 0), "");
    EXPECT_GT(ring.At(32, 6).r, 200);
}
