/*
 * The console font and the white texture: the committed files are what
 * tools/make_font.py writes, and the font holds its glyphs where text
 * drawing looks for them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "test_support.h"
#include "test_targa.h"

namespace {

const std::string kBase = std::string(BRASMOK_SOURCE_DIR) + "/base/";

/* The rows (0-15, from the top) of byte b's 16 x 16 cell that hold a lit pixel. */
std::set<int> LitRows(const TestImage &font, int b)
{
    std::set<int> rows;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if (font.At((b & 15) * 16 + x, (b >> 4) * 16 + y).a)
                rows.insert(y);
    return rows;
}

} // namespace

TEST(FontData, TheGeneratorWritesTheCommittedFiles)
{
    std::string out = Test_MakeTempDir("brasmok-font-");
    std::string command = "cd " BRASMOK_SOURCE_DIR " && python3 tools/make_font.py " + out;
    ASSERT_EQ(system(command.c_str()), 0);
    for (const char *name : {"vxfont.tga", "white.tga"}) {
        std::string made = Test_ReadFile(out + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == Test_ReadFile(kBase + name)) << name << " differs from its generator's output";
    }
    Test_RemoveTree(out);
}

TEST(FontData, GlyphsSitInTheirCellsWhiteWithTheShapeInAlpha)
{
    TestImage font;
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(kBase + "vxfont.tga"), &font));
    ASSERT_EQ(font.width, 256);
    ASSERT_EQ(font.height, 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            TestPixel p = font.At(x, y);
            ASSERT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << x << "," << y;
            ASSERT_TRUE(p.a == 0 || p.a == 255) << x << "," << y;
            /* An 8 x 8 design doubled: each 2 x 2 block is one design pixel. */
            ASSERT_EQ(p.a, font.At(x & ~1, y & ~1).a) << x << "," << y;
        }

    EXPECT_EQ(LitRows(font, '_'), (std::set<int>{14, 15}));
    for (int row : LitRows(font, '^'))
        EXPECT_LT(row, 8);
    EXPECT_FALSE(LitRows(font, '^').empty());
    EXPECT_TRUE(LitRows(font, ' ').empty());
    /* 'A' in column 1 of row 4: its apex at the top, legs to the bottom of the capitals. */
    EXPECT_EQ(LitRows(font, 'A'), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(font.At(16 + 6, 64).a, 255);
    EXPECT_EQ(font.At(16 + 0, 64).a, 0);
    EXPECT_EQ(font.At(16 + 0, 64 + 12).a, 255);
    /* Every other byte is drawn too. */
    for (int b = 0; b < 256; b++)
        EXPECT_TRUE(b == ' ' || !LitRows(font, b).empty()) << b;

    TestImage white;
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(kBase + "white.tga"), &white));
    ASSERT_GT(white.width * white.height, 0);
    EXPECT_EQ(Test_RegionDiffers(white, 0, 0, white.width, white.height, 255, 255, 255, 0), "");
}
