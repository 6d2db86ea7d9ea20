/*
 * Materials from small definition files and from images found by name,
 * with the renderer down: texture slots are checked by the name, flags and
 * bump scale they were registered with.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "material.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "test_support.h"
#include "texture.h"

namespace {

// The flag an ordinary texture row is registered with; expected slots below add to it or drop it.
const int MIP = TEXTUREFLAG_MIPMAP;

/* What a texture slot was registered as. */
struct Slot {
    std::string name;
    int flags;
    double bump;
    // The bump scale is compared exactly, which works because the scales used here (0, 2.5 and 4)
    // have no rounding in binary.
    bool operator==(const Slot &o) const { return name == o.name && flags == o.flags && bump == o.bump; }
};

// gtest finds this through the namespace of Slot and uses it to show both sides of a failed
// EXPECT_EQ by field; without it the failure would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Slot &s)
{
    return out << "{" << s.name << ", " << s.flags << ", " << s.bump << "}";
}

Slot SlotOf(int index)
{
    // Reads the record made at registration, so no image has to be decoded. A missing entry
    // becomes a slot with an empty name, which makes the comparison fail instead of dereferencing
    // null.
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_TEXTURE, index, 0);
    if (!entry)
        return {"", 0, 0};
    return {entry->name, entry->flags, entry->param};
}

// The default images are registered with the material's own flags, so these four fit only
// materials that keep mipmaps; the flags test builds its own expected defaults for the others.
const Slot kDefaultColor = {"engine/default.tga", MIP, 0};
const Slot kDefaultNormal = {"engine/default_norm.tga", MIP, 0};
const Slot kDefaultGloss = {"engine/default_gloss.tga", MIP, 0};
const Slot kDefaultGlow = {"engine/default_glow.tga", MIP, 0};

// Brings the engine, the file system and the resource cache up anew for each test, over the
// folders named by work and base. Nothing loaded or written through the cache in one test is
// therefore seen by the next.
class MaterialTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        Test_EngineUp();
        File_Init();
        File_SetBaseDirs(work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
    }
    // Takes the layers down in the reverse of the order SetUp brought them up, so the resource
    // cache goes while the file system is still there.
    void TearDown() override
    {
        Resource_Shutdown();
        File_Shutdown();
        Test_EngineDown();
    }
    // The rescan has to follow each write, since the files are made after SetUp added the game
    // folder. The ASSERT leaves only this function when it fails; the calling test goes on.
    void Write(const std::string &name, const std::string &text)
    {
        ASSERT_TRUE(Test_WriteFile(base + name, text));
        File_Rescan();
    }
    /* Loads material name (its file written first when text is given) and gives what was printed. */
    std::string Load(const std::string &name, const char *text, Material **material)
    {
        // With null text no definition file is written, which is how a test asks for the lookup of
        // images by name.
        if (text)
            Write(name + ".bkmaterial", text);
        // Both the registration and the fetch run inside the capture, so a message from either
        // step ends up in the returned text. The material comes back through the pointer because
        // the return value is taken by that text.
        return Test_Captured([&] { *material = Material_Get(Material_Register(name.c_str(), 0)); });
    }
};

// Checks the values of uniforms that a definition leaves unset. DiffuseColor and GlowColor are
// left to the callers: one caller sets the first, and the second depends on whether the material
// has a glow image.
void ExpectDefaults(const Material *m)
{
    EXPECT_FLOAT_EQ(m->SpecularPower, 32);
    for (int c = 0; c < 3; c++) {
        EXPECT_FLOAT_EQ(m->AmbientColor[c], 1);
        EXPECT_FLOAT_EQ(m->SpecularColor[c], 4);
    }
    EXPECT_FLOAT_EQ(m->Offsetmapping_Scale, 0);
    EXPECT_FLOAT_EQ(m->Offsetmapping_Bias, 0);
    EXPECT_FLOAT_EQ(m->Splatmap_Scale, 1);
}

} // namespace

TEST_F(MaterialTest, EveryStatementFillsItsField)
{
    Material *m = NULL;
    // Besides setting the fields, the text mixes both comment styles, a quoted path with a space,
    // two statements on one line and keywords in other cases. The empty output below shows that
    // all of it is accepted and that line ends do not separate statements.
    std::string out = Load("models/tank/hull",
                           "// the tank's hull\n"
                           "texture flags ALPHATEST\n"
                           "texture color models/tank/hull.tga\n"
                           "texture normal \"models/tank/hull norm.tga\"\n"
                           "texture gloss models/tank/hull_gloss.tga texture glow models/tank/hull_glow.tga\n"
                           "texture background models/tank/glass.tga\n"
                           "/* lighting */ uniform SpecularPower 16\n"
                           "uniform AmbientColor 0.5 0.25 -2\n"
                           "uniform SpecularColor 0.5 0.5 0.5\n"
                           "uniform GlowColor 2 3 4\n"
                           "uniform Offsetmapping_Scale 0.125 uniform Offsetmapping_Bias -1\n"
                           "UNIFORM splatmap_scale 8\n",
                           &m);
    EXPECT_EQ(out, "");
    ASSERT_NE(m, nullptr);
    // ALPHATEST is recorded on the material but leaves the texture flags alone, so the slots below
    // still carry MIP.
    EXPECT_EQ(m->flags, MATERIALFLAG_ALPHATEST);
    EXPECT_EQ(SlotOf(m->color), (Slot{"models/tank/hull.tga", MIP, 0}));
    EXPECT_EQ(SlotOf(m->normal), (Slot{"models/tank/hull norm.tga", MIP, 0}));
    EXPECT_EQ(SlotOf(m->gloss), (Slot{"models/tank/hull_gloss.tga", MIP, 0}));
    EXPECT_EQ(SlotOf(m->glow), (Slot{"models/tank/hull_glow.tga", MIP, 0}));
    EXPECT_EQ(SlotOf(m->background), (Slot{"models/tank/glass.tga", MIP, 0}));
    // No statement names a splat map, and this slot has no default image to fall back on, so it
    // stays 0.
    EXPECT_EQ(m->splatmap, 0);
    EXPECT_FLOAT_EQ(m->SpecularPower, 16);
    EXPECT_FLOAT_EQ(m->AmbientColor[0], 0.5f);
    EXPECT_FLOAT_EQ(m->AmbientColor[1], 0.25f);
    EXPECT_FLOAT_EQ(m->AmbientColor[2], -2);
    EXPECT_FLOAT_EQ(m->SpecularColor[1], 0.5f);
    EXPECT_FLOAT_EQ(m->GlowColor[2], 4); /* kept: the material has a glow image */
    // The text never sets DiffuseColor, so this is its starting value.
    EXPECT_FLOAT_EQ(m->DiffuseColor[0], 1);
    EXPECT_FLOAT_EQ(m->Offsetmapping_Scale, 0.125f);
    EXPECT_FLOAT_EQ(m->Offsetmapping_Bias, -1);
    EXPECT_FLOAT_EQ(m->Splatmap_Scale, 8);

    /* Loaded once: the same name (in any case) is the same material. */
    EXPECT_EQ(Material_Register("MODELS/tank/hull", 1), Material_Register("models/tank/hull", 0));
    // The second lookup passes 1 where Load passed 0; it must still give the same pointer and
    // print nothing.
    EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(Material_Get(Material_Register("models/tank/hull", 1)), m); }), "");
    // Index 0 means no material: an empty name registers as 0, and fetching 0 gives null, as does
    // an index that was never handed out.
    EXPECT_EQ(Material_Get(0), nullptr);
    EXPECT_EQ(Material_Get(999), nullptr);
    EXPECT_EQ(Material_Register("", 1), 0);
}

TEST_F(MaterialTest, EmptySlotsGetTheDefaultImages)
{
    Material *m = NULL;
    // The failure line goes with a missing colour image, not with a bad file: the uniform was
    // read, and the material is still returned, filled with defaults.
    EXPECT_EQ(Load("red", "uniform DiffuseColor 1 0 0", &m), "^6Failed to load material ^7red\n");
    EXPECT_EQ(SlotOf(m->color), kDefaultColor);
    EXPECT_EQ(SlotOf(m->normal), kDefaultNormal);
    EXPECT_EQ(SlotOf(m->gloss), kDefaultGloss);
    EXPECT_EQ(SlotOf(m->glow), kDefaultGlow);
    EXPECT_EQ(m->background, 0);
    // The OR of the three indices is 0 only if each of them is 0, so without a splat map no splat
    // slot is filled.
    for (int i = 0; i < MATERIAL_SPLATSLOTS; i++)
        EXPECT_EQ(m->splatcolor[i] | m->splatnormal[i] | m->splatgloss[i], 0);
    EXPECT_FLOAT_EQ(m->DiffuseColor[0], 1);
    EXPECT_FLOAT_EQ(m->DiffuseColor[1], 0);
    EXPECT_FLOAT_EQ(m->DiffuseColor[2], 0);
    for (int c = 0; c < 3; c++)
        EXPECT_FLOAT_EQ(m->GlowColor[c], 0); /* no glow image: no glow */
    ExpectDefaults(m);

    /* A splat map alone: every splat slot gets its kind's default. */
    EXPECT_EQ(Load("terrain", "texture color t.tga texture splatmap t_splat.tga texture splat_g_side_normal n.tga",
                   &m),
              "");
    EXPECT_EQ(SlotOf(m->splatmap), (Slot{"t_splat.tga", MIP, 0}));
    for (int i = 0; i < MATERIAL_SPLATSLOTS; i++) {
        EXPECT_EQ(SlotOf(m->splatcolor[i]), kDefaultColor) << i;
        EXPECT_EQ(SlotOf(m->splatgloss[i]), kDefaultGloss) << i;
        // The one image the text names keeps its slot; filling in the defaults must not overwrite
        // it.
        EXPECT_EQ(SlotOf(m->splatnormal[i]), i == MATERIAL_SPLAT_G_SIDE ? (Slot{"n.tga", MIP, 0}) : kDefaultNormal)
            << i;
    }
}

TEST_F(MaterialTest, SplatRowsFillTheirOwnSlots)
{
    // The loops add 4 x 2 x 3 = 24 statements, each with an image name made from its own layer,
    // side and kind, so two swapped slots cannot go unnoticed.
    std::string text = "texture splatmap s.tga\n";
    const char *layers[4] = {"r", "g", "b", "a"};
    const char *sides[2] = {"top", "side"};
    const char *kinds[3] = {"color", "normal", "gloss"};
    for (const char *layer : layers)
        for (const char *side : sides)
            for (const char *kind : kinds)
                text += std::string("texture splat_") + layer + "_" + side + "_" + kind + " " + layer + side + kind +
                        ".tga\n";
    Material *m = NULL;
    // The material has a splat map but no colour image, which is enough for the failure line.
    EXPECT_EQ(Load("splat", text.c_str(), &m), "^6Failed to load material ^7splat\n");
    for (int l = 0; l < 4; l++)
        for (int s = 0; s < 2; s++) {
            // For example splat_b_side_gloss names bsidegloss.tga, and with l = 2 and s = 1 it
            // must be found in splatgloss[5].
            int slot = l * 2 + s; /* r_top, r_side, g_top, ... */
            std::string stem = std::string(layers[l]) + sides[s];
            EXPECT_EQ(SlotOf(m->splatcolor[slot]).name, stem + "color.tga");
            EXPECT_EQ(SlotOf(m->splatnormal[slot]).name, stem + "normal.tga");
            EXPECT_EQ(SlotOf(m->splatgloss[slot]).name, stem + "gloss.tga");
        }
}

TEST_F(MaterialTest, FlagsReachOnlyTheTextureRowsAfterThem)
{
    struct Case {
        const char *text;
        Slot color;
        int flags;
        // The flags expected on the default images, which can differ from those on the colour
        // image.
        int defaultFlags;
    };
    // In the first row the flags come after the colour row, so a.tga keeps MIP, yet the defaults
    // lose it because they take the flags the material ends up with. The third row combines names
    // and a number to 3, which includes the bit 1 that drops mipmaps; 2 alone, in the last row,
    // keeps them.
    const Case cases[] = {
        {"texture color a.tga texture flags NO_MIPMAP", {"a.tga", MIP, 0}, MATERIALFLAG_NO_MIPMAP, 0},
        {"texture flags NO_MIPMAP texture color a.tga", {"a.tga", 0, 0}, MATERIALFLAG_NO_MIPMAP, 0},
        {"texture FLAGS default | alphatest | 1 texture color a.tga", {"a.tga", 0, 0}, 3, 0},
        {"texture flags 2 texture color a.tga", {"a.tga", MIP, 0}, 2, MIP},
    };
    int n = 0;
    for (const Case &c : cases) {
        Material *m = NULL;
        // Each case needs a name of its own (flags0, flags1 and so on), because a loaded name
        // would be answered from the cache without reading the new text.
        EXPECT_EQ(Load("flags" + std::to_string(n++), c.text, &m), "") << c.text;
        EXPECT_EQ(SlotOf(m->color), c.color) << c.text;
        EXPECT_EQ(m->flags, c.flags) << c.text;
        EXPECT_EQ(SlotOf(m->normal), (Slot{"engine/default_norm.tga", c.defaultFlags, 0})) << c.text;
        EXPECT_EQ(SlotOf(m->glow), (Slot{"engine/default_glow.tga", c.defaultFlags, 0})) << c.text;
    }
    // NO_MIPMAP takes out just the mipmap bit and leaves CLAMP; ALPHATEST changes nothing.
    EXPECT_EQ(Material_TextureFlags(MIP | TEXTUREFLAG_CLAMP, MATERIALFLAG_NO_MIPMAP), TEXTUREFLAG_CLAMP);
    EXPECT_EQ(Material_TextureFlags(MIP | TEXTUREFLAG_CLAMP, MATERIALFLAG_ALPHATEST), MIP | TEXTUREFLAG_CLAMP);
}

TEST_F(MaterialTest, ErrorsAreReportedByLineAndTheRestIsRead)
{
    struct Case {
        const char *text;
        // The whole captured output, so the order and the number of messages count as well as
        // their wording.
        std::string output;
        std::function<void(const Material *)> check;
    };
    const Case cases[] = {
        /* The keyword of the next line stands in for the missing bump number. */
        {"texture bump h.tga\ntexture color c.tga\nuniform SpecularPower 8",
         "^3bumpy.bkmaterial:2: Error: Bumpintensity expected after texture file.\n"
         "^3bumpy.bkmaterial:2: Error: Unknown field type: ^7color\n"
         "^3bumpy.bkmaterial:2: Error: Unknown field type: ^7c.tga\n"
         "^6Failed to load material ^7bumpy\n",
         [](const Material *m) {
             EXPECT_EQ(SlotOf(m->normal), (Slot{"h.tga", TEXTUREFLAG_HEIGHTMAP | MIP, 0}));
             EXPECT_EQ(SlotOf(m->color), kDefaultColor);
             EXPECT_FLOAT_EQ(m->SpecularPower, 8);
         }},
        {"TEXTURE Color c.tga texture bump h.tga 2.5", "",
         [](const Material *m) {
             EXPECT_EQ(SlotOf(m->color), (Slot{"c.tga", MIP, 0}));
             EXPECT_EQ(SlotOf(m->normal), (Slot{"h.tga", TEXTUREFLAG_HEIGHTMAP | MIP, 2.5}));
         }},
        {"texture color c.tga\nuniform Shininess 3\nuniform SpecularPower 2",
         "^3bumpy.bkmaterial:2: Error: Unknown subfield type: ^7Shininess\n"
         "^3bumpy.bkmaterial:2 Error: Unexpected token ^73\n",
         [](const Material *m) { EXPECT_FLOAT_EQ(m->SpecularPower, 2); }},
        {"texture color c.tga uniform DiffuseColor 1 .5 x uniform SpecularPower 1e3",
         "^3bumpy.bkmaterial:1: Error: floating point value expected for field ^7DiffuseColor\n"
         "^3bumpy.bkmaterial:1: Error: floating point value expected for field ^7DiffuseColor\n"
         "^3bumpy.bkmaterial:1: Error: floating point value expected for field ^7SpecularPower\n",
         [](const Material *m) {
             // Neither .5 nor x counts as a number here, which gives the two DiffuseColor errors,
             // and 1e3 is refused too. A refused value leaves the field as it was: 1 for the
             // colour, 32 for SpecularPower.
             EXPECT_FLOAT_EQ(m->DiffuseColor[0], 1);
             EXPECT_FLOAT_EQ(m->DiffuseColor[1], 1);
             EXPECT_FLOAT_EQ(m->SpecularPower, 32);
         }},
        {"texture color 5 texture flags SHINY texture flags \"x\" shader q",
         "^3bumpy.bkmaterial:1: Error: string expected for field ^7color\n"
         "^3bumpy.bkmaterial: 1: Error: Unknown flag ^7SHINY^3 for field ^7flags\n"
         "^3bumpy.bkmaterial: 1: Error: Flagname or integer value expected for field ^7flags\n"
         "^3bumpy.bkmaterial:1: Error: Unknown field type: ^7shader\n"
         "^3bumpy.bkmaterial:1: Error: Unknown field type: ^7q\n"
         "^6Failed to load material ^7bumpy\n",
         [](const Material *m) { EXPECT_EQ(m->flags, 0); }},
        {"{ texture color c.tga }", "^3bumpy.bkmaterial:1 Error: Unexpected token ^7 texture color c.tga \n"
                                    "^6Failed to load material ^7bumpy\n",
         [](const Material *m) { EXPECT_EQ(SlotOf(m->color), kDefaultColor); }},
    };
    for (const Case &c : cases) {
        // Every case uses the name bumpy, so the cache must be emptied first; otherwise the
        // material of the case before would come back and the new text would not be read.
        Resource_Flush();
        Material *m = NULL;
        EXPECT_EQ(Load("bumpy", c.text, &m), c.output) << c.text;
        // Stops here on null, since the check functions dereference the material.
        ASSERT_NE(m, nullptr);
        c.check(m);
    }
}

TEST_F(MaterialTest, WithoutAFileImagesAreFoundByName)
{
    Material *m = NULL;
    /* Nothing at all: both lines, and the defaults. */
    EXPECT_EQ(Load("none", NULL, &m), "^6No .bkmaterial file found for ^7none\n^6Failed to load material ^7none\n");
    EXPECT_EQ(SlotOf(m->color), kDefaultColor);
    EXPECT_EQ(SlotOf(m->normal), kDefaultNormal);

    // Empty files will do, because the images are looked for by name and their contents are not
    // needed for these checks.
    for (const char *image : {"stone.tga", "stone_bump.tga", "stone_gloss.tga", "stone_glow.tga", "stone_back.tga"})
        Write(image, "");
    EXPECT_EQ(Load("stone", NULL, &m), "^6No .bkmaterial file found for ^7stone\n");
    EXPECT_EQ(SlotOf(m->color), (Slot{"stone.tga", MIP, 0}));
    // A height map found by name gets a bump scale of 4, whereas a definition file gives its own
    // number.
    EXPECT_EQ(SlotOf(m->normal), (Slot{"stone_bump.tga", TEXTUREFLAG_HEIGHTMAP | MIP, 4}));
    EXPECT_EQ(SlotOf(m->gloss), (Slot{"stone_gloss.tga", MIP, 0}));
    EXPECT_EQ(SlotOf(m->glow), (Slot{"stone_glow.tga", MIP, 0}));
    EXPECT_EQ(SlotOf(m->background), (Slot{"stone_back.tga", MIP, 0}));
    // The glow image that was found keeps GlowColor at 1; with the default glow image it would be
    // 0.
    EXPECT_FLOAT_EQ(m->GlowColor[0], 1);
    ExpectDefaults(m);

    /* A normal map wins over a height map. */
    Write("brick.tga", "");
    Write("brick_norm.tga", "");
    Write("brick_bump.tga", "");
    EXPECT_EQ(Load("brick", NULL, &m), "^6No .bkmaterial file found for ^7brick\n");
    // The slot has neither the height map flag nor a bump scale, so nothing of brick_bump.tga is
    // mixed in.
    EXPECT_EQ(SlotOf(m->normal), (Slot{"brick_norm.tga", MIP, 0}));

    /* A sky takes its colour image alone, clamped. */
    Write("env/nightsky.tga", "");
    Write("env/nightsky_norm.tga", "");
    Write("env/nightsky_glow.tga", "");
    EXPECT_EQ(Load("env/nightsky", NULL, &m), "^6No .bkmaterial file found for ^7env/nightsky\n");
    EXPECT_EQ(SlotOf(m->color), (Slot{"env/nightsky.tga", TEXTUREFLAG_CLAMP | MIP, 0}));
    // The defaults are compared with plain MIP, so the clamping of the sky's colour image does not
    // spread to them.
    EXPECT_EQ(SlotOf(m->normal), kDefaultNormal);
    EXPECT_EQ(SlotOf(m->gloss), kDefaultGloss);
    EXPECT_EQ(SlotOf(m->glow), kDefaultGlow);
    EXPECT_FLOAT_EQ(m->GlowColor[1], 0);
    /* "sky" is looked for with its case. */
    Write("SKYLINE.tga", "");
    Write("SKYLINE_norm.tga", "");
    EXPECT_EQ(Load("SKYLINE", NULL, &m), "^6No .bkmaterial file found for ^7SKYLINE\n");
    EXPECT_EQ(SlotOf(m->normal), (Slot{"SKYLINE_norm.tga", MIP, 0}));
}

TEST_F(MaterialTest, AMaterialLoadsAgainAfterTheCacheLetsItGo)
{
    Material *m = NULL;
    Load("again", "uniform SpecularPower 3 texture color a.tga", &m);
    EXPECT_FLOAT_EQ(m->SpecularPower, 3);
    Write("again.bkmaterial", "uniform SpecularPower 5 texture color a.tga");
    // Write has already rescanned the folder, so the old value 3 can only come from the cached
    // material.
    EXPECT_FLOAT_EQ(Material_Get(Material_Register("again", 0))->SpecularPower, 3);
    EXPECT_EQ(Test_RunScript("resource_flush"), "");
    // The material is fetched again by name instead of through m, because a flush lets go of what
    // m pointed to.
    EXPECT_FLOAT_EQ(Material_Get(Material_Register("again", 0))->SpecularPower, 5);
}
