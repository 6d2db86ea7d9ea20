/*
 * Shader permutations on the real GL of the tests' X server: the shipped
 * sources in every permutation the batch drawing can choose, test sources
 * in the user copy of the game folder, and a driver log of the test's
 * choosing through the entry-point table.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <math.h>
#include <string>
#include <vector>

#include "nfile.h"
#include "nmemory.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_shader.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "test_support.h"
#include "texture.h"
#include "test_video.h"

namespace {

// Bits of one permutation, joined with |. The failure lines expected further down show their
// values: DIFFUSE alone is 4, SHADOWMAP | FOG is 129 and DIFFUSE | SPECULAR | CUBEFILTER is 28.
enum {
    FOG = R_SHADERPERMUTATION_FOG,
    SPLATMAP = R_SHADERPERMUTATION_SPLATMAP,
    DIFFUSE = R_SHADERPERMUTATION_DIFFUSE,
    SPECULAR = R_SHADERPERMUTATION_SPECULAR,
    CUBEFILTER = R_SHADERPERMUTATION_CUBEFILTER,
    OFFSETMAPPING = R_SHADERPERMUTATION_OFFSETMAPPING,
    GLOW = R_SHADERPERMUTATION_GLOW,
    SHADOWMAP = R_SHADERPERMUTATION_SHADOWMAP,
};

// Mode and bits together are the key under which the renderer caches a built program, so two equal
// pairs share one record.
struct Pair {
    int mode;
    int bits;
};

/* Every pair the batch drawing can ask for: specular comes with diffuse; splat map excludes offset mapping. */
std::vector<Pair> ChosenPairs(void)
{
    // The list comes to 111 distinct pairs: these 3, then 2 x 2 x 3 x 2 x 3 = 72 ambient ones and
    // 2 x 3 x 2 x 3 = 36 for light sources. A duplicate here would break the test that compares
    // the cache's count with the size of this list.
    std::vector<Pair> pairs = {{R_SHADERMODE_GENERIC, 0}, {R_SHADERMODE_ZFILL, 0}, {R_SHADERMODE_TRANSPARENT, 0}};
    const int lighting[3] = {0, DIFFUSE, DIFFUSE | SPECULAR};
    const int surface[3] = {0, SPLATMAP, OFFSETMAPPING};
    for (int shadow : {0, (int)SHADOWMAP})
        for (int fog : {0, (int)FOG})
            for (int light : lighting)
                for (int glow : {0, (int)GLOW})
                    for (int extra : surface)
                        pairs.push_back({R_SHADERMODE_AMBIENT, shadow | fog | light | glow | extra});
    // Light source pairs vary the cube filter in place of shadow map and glow. The casts to int
    // are needed because a braced list in a range-for must have a single element type.
    for (int fog : {0, (int)FOG})
        for (int light : lighting)
            for (int cube : {0, (int)CUBEFILTER})
                for (int extra : surface)
                    pairs.push_back({R_SHADERMODE_LIGHTSOURCE, fog | light | cube | extra});
    return pairs;
}

/* The driver's info log, or a text of the test's choosing. */
DynGL_PFN_glGetInfoLogARB g_driverGetInfoLog;
std::string g_fakeLog;
// Goes into the entry-point table in place of the driver's function, so its signature and calling
// convention must match the table's type. It needs g_driverGetInfoLog set beforehand and maxLength
// of at least 1.
void DYNGL_APIENTRY FakeGetInfoLog(GLhandleARB object, GLsizei maxLength, GLsizei *length, GLcharARB *log)
{
    // The driver's own call runs first, so that its text is the one overwritten and not the
    // test's.
    g_driverGetInfoLog(object, maxLength, length, log);
    strncpy(log, g_fakeLog.c_str(), (size_t)maxLength - 1);
    // strncpy writes no terminator when the text fills the space it is given, so the last byte is
    // set by hand.
    log[maxLength - 1] = 0;
}

// Gives each test a fresh 320 x 240 GL window with the renderer running on the real file and
// resource layers. The folder names home, user and work come from TestGameFolders.
class ShaderTest : public ::testing::Test, protected TestGameFolders {
protected:
    /* The shipped game folder; tests that need an empty one say so. */
    virtual std::string BaseDir(void) { return BRASMOK_SOURCE_DIR; }
    void SetUp() override
    {
        // A failed assertion here skips the test's body, but gtest still calls TearDown, which
        // therefore has to cope with a half-finished start.
        ASSERT_TRUE(Test_VideoUp()) << SDL_GetError();
        File_Init();
        File_SetBaseDirs(BaseDir().c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        // Opening a mode with the last argument 1 also starts the renderer, as the next check
        // relies on. The text is kept so that a failed start can show what was printed.
        startup = Test_Captured([] { System_SetVideoMode(320, 240, 32, 0, 1); });
        ASSERT_EQ(R_State.initialised, 1) << startup;
    }
    void TearDown() override
    {
        // The window goes last, because any GL call made by the steps before it needs a current
        // context.
        Resource_Shutdown();
        R_Shutdown();
        File_Shutdown();
        Test_VideoDown();
    }
    /* A source in the user copy, found before the shipped one. */
    void WriteSource(const std::string &name, const std::string &text)
    {
        // mkdir makes one level at a time, so parents come first. The results are ignored on
        // purpose: from the second source on, the folders already exist and the calls simply fail.
        mkdir((home + "/.brasmok").c_str(), 0777);
        mkdir(user.c_str(), 0777);
        mkdir((user + "shaders").c_str(), 0777);
        // An assertion in a helper returns from the helper alone. The test that called it goes on,
        // though it is marked as failed.
        ASSERT_TRUE(Test_WriteFile(user + name, text));
        // Lets the file layer take notice of a file that was written after the folders were added.
        File_Rescan();
    }

    std::string startup;
};

class EmptyGameShaderTest : public ShaderTest {
protected:
    // SetUp makes the call, not a constructor, so this override is already in effect when the base
    // folder is chosen. Sources then come from what a test writes itself.
    std::string BaseDir(void) override { return work; }
};

// Passes no texture coordinates on, so the fragment sources paired with it sample at a constant
// position or use no texture.
const char *const kPlainVertex = "void main(void) { gl_Position = ftransform(); }\n";

} // namespace

TEST_F(ShaderTest, EveryChosenPermutationBuildsFromTheShippedSourcesWithoutLogs)
{
    for (const Pair &pair : ChosenPairs()) {
        std::string out = Test_Captured([&] {
            R_ShaderPermutation *record = R_SetupShader(pair.mode, pair.bits);
            EXPECT_EQ(record->mode, pair.mode);
            EXPECT_EQ(record->permutation, pair.bits);
            EXPECT_NE(record->program, 0u) << "mode " << pair.mode << " bits " << pair.bits;
        });
        // Empty output is the strict part: a driver warning that gets printed fails the test even
        // when the program links.
        EXPECT_EQ(out, "") << "mode " << pair.mode << " bits " << pair.bits;
    }
    // Exactly one record per pair: the builds added no helper entries and no pair was stored
    // twice.
    EXPECT_EQ(R_State.shaders.count, (int)ChosenPairs().size());

    /* What the drawing binds finds its samplers; units run from 0 in the fixed order. */
    struct Units {
        Pair pair;
        std::vector<std::pair<int, int>> units; /* sampler, unit */
    };
    // A sampler that a permutation does not use takes no unit, and the later ones move up. Fog
    // blend is on unit 4 in the sunlit case, after gloss and glow, but on unit 3 for the light
    // source, where only colour, normal and cube precede it.
    const Units cases[] = {
        {{R_SHADERMODE_GENERIC, 0}, {{R_SAMPLER_COLOR, 0}}},
        {{R_SHADERMODE_ZFILL, 0}, {}},
        {{R_SHADERMODE_TRANSPARENT, 0}, {{R_SAMPLER_COLOR, 0}}},
        {{R_SHADERMODE_AMBIENT, 0}, {{R_SAMPLER_COLOR, 0}}},
        {{R_SHADERMODE_AMBIENT, SHADOWMAP | FOG | DIFFUSE | SPECULAR | GLOW},
         {{R_SAMPLER_COLOR, 0}, {R_SAMPLER_NORMAL, 1}, {R_SAMPLER_GLOSS, 2}, {R_SAMPLER_GLOW, 3},
          {R_SAMPLER_FOGBLEND, 4}, {R_SAMPLER_SHADOWMAP, 5}}},
        {{R_SHADERMODE_LIGHTSOURCE, FOG | DIFFUSE | CUBEFILTER},
         {{R_SAMPLER_COLOR, 0}, {R_SAMPLER_NORMAL, 1}, {R_SAMPLER_CUBE, 2}, {R_SAMPLER_FOGBLEND, 3}}},
    };
    for (const Units &c : cases) {
        // These pairs were built by the loop above, so this fetches the cached record. A unit of
        // -1 marks a sampler that the program lacks.
        R_ShaderPermutation *record = R_SetupShader(c.pair.mode, c.pair.bits);
        std::vector<std::pair<int, int>> found;
        for (int s = 0; s < R_SAMPLER_COUNT; s++)
            if (record->units[s] >= 0)
                found.push_back({s, record->units[s]});
        std::vector<std::pair<int, int>> expected = c.units;
        // The found pairs come out by sampler index while the table is written by unit, so sorting
        // keeps the test independent of how the sampler constants are numbered.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << "mode " << c.pair.mode << " bits " << c.pair.bits;
    }
    /* A lit splat map: the splat map, then all 24 splat samplers in record order. */
    R_ShaderPermutation *splat = R_SetupShader(R_SHADERMODE_LIGHTSOURCE, DIFFUSE | SPECULAR | SPLATMAP);
    EXPECT_EQ(splat->units[R_SAMPLER_SPLATMAP], 0);
    // Unit 0 is the splat map itself, hence the 1. The last sampler, layer 3, side 1, kind 2, gets
    // 1 + 18 + 3 + 2 = 24, so this program occupies units 0 to 24.
    for (int layer = 0; layer < 4; layer++)
        for (int side = 0; side < 2; side++)
            for (int kind = 0; kind < 3; kind++)
                EXPECT_EQ(splat->units[R_SAMPLER_SPLAT(layer, side, kind)], 1 + layer * 6 + side * 3 + kind);
    // The splat layers take the place of the plain colour texture, so binding one for this
    // permutation would have no unit to go to.
    EXPECT_EQ(splat->units[R_SAMPLER_COLOR], -1);
    EXPECT_EQ(splat->uniforms[R_UNIFORM_SPLATMAP_SCALE] >= 0, true);

    /* The ambient and sun pass sees the uniforms it needs. */
    R_ShaderPermutation *sun = R_SetupShader(R_SHADERMODE_AMBIENT, SHADOWMAP | FOG | DIFFUSE | SPECULAR | GLOW);
    // Naming the element type lets the constants and the computed index PARAMETERS0 + 3 stand in
    // one list. The first and the last of the four shadow map parameter vectors stand for the
    // whole run.
    for (int u : std::initializer_list<int>{R_UNIFORM_AMBIENTCOLOR, R_UNIFORM_DIFFUSECOLOR, R_UNIFORM_DIFFUSEDIR, R_UNIFORM_EYEPOSITION,
                  R_UNIFORM_FOGRANGERECIP, R_UNIFORM_GLOWCOLOR, R_UNIFORM_SPECULARCOLORPOWER,
                  R_UNIFORM_SHADOWMAP_LODRANGES, R_UNIFORM_SHADOWMAP_MATRIX, R_UNIFORM_SHADOWMAP_PARAMETERS0,
                  R_UNIFORM_SHADOWMAP_PARAMETERS0 + 3, R_UNIFORM_SHADOWMAP_TEXTURESCALE})
        EXPECT_GE(sun->uniforms[u], 0) << u;
    // The sun has a direction and no position. Code that fills uniforms has to expect -1 for those
    // a permutation does not use; GL ignores a glUniform call on location -1.
    EXPECT_EQ(sun->uniforms[R_UNIFORM_LIGHTPOSITION], -1);
    R_ShaderPermutation *offset = R_SetupShader(R_SHADERMODE_LIGHTSOURCE, DIFFUSE | OFFSETMAPPING);
    EXPECT_GE(offset->uniforms[R_UNIFORM_LIGHTPOSITION], 0);
    EXPECT_GE(offset->uniforms[R_UNIFORM_OFFSETMAPPING_SCALE], 0);
    EXPECT_GE(offset->uniforms[R_UNIFORM_OFFSETMAPPING_BIAS], 0);
}

TEST_F(ShaderTest, SamplersTakeConsecutiveUnitsInTheFixedOrder)
{
    WriteSource("shaders/generic.vert", kPlainVertex);
    // The samplers are declared in the reverse of the expected order, so a renderer that followed
    // the source's or the driver's order would be caught.
    WriteSource("shaders/generic.frag", "uniform sampler2D Texture_Shadowmap, Texture_Gloss, Texture_Color;\n"
                                        "void main(void) { gl_FragColor = texture2D(Texture_Shadowmap, vec2(0.0))"
                                        " + texture2D(Texture_Gloss, vec2(0.0)) + texture2D(Texture_Color, vec2(0.0)); }\n");
    R_ShaderPermutation *record = R_SetupShader(R_SHADERMODE_GENERIC, 0);
    ASSERT_NE(record->program, 0u);
    EXPECT_EQ(record->units[R_SAMPLER_COLOR], 0);
    EXPECT_EQ(record->units[R_SAMPLER_GLOSS], 1);
    EXPECT_EQ(record->units[R_SAMPLER_SHADOWMAP], 2);
    int present = 0;
    for (int s = 0; s < R_SAMPLER_COUNT; s++)
        present += record->units[s] >= 0;
    EXPECT_EQ(present, 3);
    // Samplers are kept in their own arrays, so a program whose uniforms are all samplers leaves
    // this table entirely at -1.
    for (int u = 0; u < R_UNIFORM_COUNT; u++)
        EXPECT_EQ(record->uniforms[u], -1);

    /* The units are set in the program. */
    GLint unit = -1;
    // Read back from GL, because a right number in the record alone would not show that the
    // program was told about it. A sampler left unset would read unit 0.
    auto getUniformiv = (DynGL_PFN_glGetUniformivARB)SDL_GL_GetProcAddress("glGetUniformivARB");
    getUniformiv(record->program, record->samplers[R_SAMPLER_SHADOWMAP], &unit);
    EXPECT_EQ(unit, 2);
}

TEST_F(ShaderTest, ABrokenSourcePrintsItsLogWithTheLineOffsetAndFailsOnce)
{
    WriteSource("shaders/generic.vert", kPlainVertex);
    WriteSource("shaders/generic.frag", "void main(void)\n{\n\tgl_FragColor = vec4(1.0) +;\n}\n");
    std::string out = Test_Captured([] {
        // Even after a failed build a record comes back, so callers need no null check. Its tried
        // mark is what stops a second attempt.
        R_ShaderPermutation *record = R_SetupShader(R_SHADERMODE_GENERIC, 0);
        EXPECT_EQ(record->program, 0u);
        EXPECT_EQ(record->tried, 1);
        EXPECT_EQ(record->units[R_SAMPLER_COLOR], -1);
    });
    std::vector<std::string> lines = Test_Lines(out);
    // At least four lines: the heading, one or more lines of driver log, the line offset and the
    // final failure message. The log's wording belongs to the driver, so it is not compared as a
    // whole.
    ASSERT_GE(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "^7shaders/generic.frag fragment^3 shader compile log:");
    /* The compiler counts the 11 prologue lines: line 3 of the file is its line 14. */
    EXPECT_NE(out.find("0:14("), std::string::npos) << out;
    EXPECT_NE(out.find("^3(line offset for above warnings/errors: ^7-11^3)\n"), std::string::npos) << out;
    EXPECT_EQ(lines.back(), "^3shader shaders/generic.vert + shaders/generic.frag (generic) permutation #0 () failed, "
                            "some rendering features may not work properly!");
    /* A failed pair is not built again, and (generic, 0) without a program means fixed function. */
    EXPECT_EQ(Test_Captured([] { EXPECT_EQ(R_SetupShader(R_SHADERMODE_GENERIC, 0)->program, 0u); }), "");
    // Program 0 is GL's fixed function pipeline. Asking GL shows that the failed setup left no
    // earlier program bound.
    GLint current = -1;
    glGetIntegerv(0x8B8D /* GL_CURRENT_PROGRAM */, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(ShaderTest, FailuresNameTheModeAndThePermutationWords)
{
    /* Only USEDIFFUSE and USESHADOWMAP break this source. */
    WriteSource("shaders/material.glsl", "#if defined(USEDIFFUSE) || defined(USESHADOWMAP)\nbroken\n#endif\n"
                                         "#ifdef VERTEX_SHADER\nvoid main(void) { gl_Position = ftransform(); }\n"
                                         "#else\nvoid main(void) { gl_FragColor = vec4(1.0); }\n#endif\n");
    WriteSource("shaders/transparent.frag", "void main(void) { gl_FragColor = vec4(1.0); }\n");
    struct Case {
        int mode;
        int bits;
        const char *line;
    };
    // The number after # is the sum of the bits, 129 = 1 + 128 and 28 = 4 + 8 + 16, and the words
    // in parentheses carry their own spacing, which the comparison includes.
    const Case cases[] = {
        {R_SHADERMODE_AMBIENT, DIFFUSE,
         "^3shader shaders/material.glsl + shaders/material.glsl (ambient) permutation #4 (  diffuse) failed, some "
         "rendering features may not work properly!"},
        {R_SHADERMODE_AMBIENT, SHADOWMAP | FOG,
         "^3shader shaders/material.glsl + shaders/material.glsl (ambient) permutation #129 (  fog shadowmap) failed, "
         "some rendering features may not work properly!"},
        {R_SHADERMODE_LIGHTSOURCE, DIFFUSE | SPECULAR | CUBEFILTER,
         "^3shader shaders/material.glsl + shaders/material.glsl (lightsource) permutation #28 (  diffuse  specular  "
         "cubefilter) failed, some rendering features may not work properly!"},
    };
    for (const Case &c : cases) {
        std::string out = Test_Captured([&] {
            // The record returned belongs to the replacement and not to the pair asked for.
            // Callers must therefore take units and uniform locations from it and not from what
            // they requested.
            R_ShaderPermutation *record = R_SetupShader(c.mode, c.bits);
            /* The pair draws with (generic, 0). */
            EXPECT_EQ(record->mode, R_SHADERMODE_GENERIC);
            EXPECT_EQ(record->permutation, 0);
        });
        // Compiler logs of unknown length come before the message, so only the last line is
        // compared.
        std::vector<std::string> lines = Test_Lines(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
    /* Without the broken bits the same file builds. */
    EXPECT_NE(R_SetupShader(R_SHADERMODE_AMBIENT, GLOW)->program, 0u);
}

TEST_F(ShaderTest, PermutationZeroFailingPrintsEmptyParentheses)
{
    WriteSource("shaders/zfill.vert", "void main(void) { broken }\n");
    std::string out = Test_Captured([] { R_SetupShader(R_SHADERMODE_ZFILL, 0); });
    std::vector<std::string> lines = Test_Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "^7shaders/zfill.vert vertex^3 shader compile log:");
    // Depth fill has no fragment source, so the name after the plus sign is empty and two spaces
    // remain before the mode.
    EXPECT_EQ(lines.back(), "^3shader shaders/zfill.vert +  (zfill) permutation #0 () failed, some rendering "
                            "features may not work properly!");
}

TEST_F(EmptyGameShaderTest, MissingFilesAreReportedOncePerPair)
{
    WriteSource("shaders/generic.vert", kPlainVertex);
    // One missing file is enough: generic has its vertex source here but no fragment source. The
    // light source line names the same file twice because both stages read it.
    const std::vector<std::pair<int, std::string>> cases = {
        {R_SHADERMODE_GENERIC, "^6Failed to load shader shaders/generic.vert + shaders/generic.frag (generic)\n"},
        {R_SHADERMODE_ZFILL, "^6Failed to load shader shaders/zfill.vert (zfill)\n"},
        {R_SHADERMODE_LIGHTSOURCE,
         "^6Failed to load shader shaders/material.glsl + shaders/material.glsl (lightsource)\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(R_SetupShader(c.first, 0)->program, 0u); }), c.second);
        // The failed load is remembered, so drawing with the pair every frame does not repeat the
        // message.
        EXPECT_EQ(Test_Captured([&] { R_SetupShader(c.first, 0); }), "");
    }
}

TEST_F(ShaderTest, ALogSayingTheFragmentStageRunsInSoftwareRejectsTheProgram)
{
    // The driver's function is saved before the table entry changes, since the fake one calls it.
    // The renderer reads logs through this entry, so the swap takes effect at once.
    g_driverGetInfoLog = (DynGL_PFN_glGetInfoLogARB)DynGL_EntryPoints[DYNGL_SLOT_glGetInfoLogARB].active;
    DynGL_EntryPoints[DYNGL_SLOT_glGetInfoLogARB].active = (DynGL_Proc)FakeGetInfoLog;
    g_fakeLog = "Link notice: fragment shader will run in software - available number of texture indirections "
                "exceeded.";
    // The shaders compile and link, and the text alone causes the refusal. The (generic, 0) record
    // that comes back has not been built yet, which is why its program is 0 and why the call below
    // still prints its compile logs.
    std::string out = Test_Captured([] { EXPECT_EQ(R_SetupShader(R_SHADERMODE_TRANSPARENT, 0)->program, 0u); });
    EXPECT_EQ(out, "^3shader shaders/transparent.vert + shaders/transparent.frag (transparent) permutation #0 () "
                   "failed, some rendering features may not work properly!\n");

    /* A log with one of the six words is printed, and success stands. */
    g_fakeLog = "Warning: something the driver wants said";
    out = Test_Captured([] { EXPECT_NE(R_SetupShader(R_SHADERMODE_GENERIC, 0)->program, 0u); });
    // The same text appears three times, once for each compiled stage and once for the link. The
    // link log has no line offset, as it refers to no source lines.
    EXPECT_EQ(out, "^7shaders/generic.vert vertex^3 shader compile log:\n^7" + g_fakeLog +
                       "\n^3(line offset for above warnings/errors: ^7-11^3)\n"
                       "^7shaders/generic.frag fragment^3 shader compile log:\n^7" +
                       g_fakeLog +
                       "\n^3(line offset for above warnings/errors: ^7-11^3)\n"
                       "^3program link log:\n^7" +
                       g_fakeLog + "\n");
    // The entry-point table is shared by the whole process, so the driver's function has to be
    // back before the fixture shuts down. The checks above do not return early, so this line is
    // reached.
    DynGL_EntryPoints[DYNGL_SLOT_glGetInfoLogARB].active = (DynGL_Proc)g_driverGetInfoLog;
}

TEST_F(ShaderTest, ANullStringIsReportedAndFailsTheStage)
{
    // Strings are counted from 0, so the gap in the middle is reported as #1. It has to be caught
    // before GL sees the array, because the driver would read through the null pointer.
    const char *strings[3] = {"#define A\n", NULL, "void main(void) {}\n"};
    std::string out = Test_Captured([&] {
        EXPECT_EQ(R_CompileShaderObject(1, GL_VERTEX_SHADER_ARB, "vertex", 3, strings, "test.vert"), 0);
    });
    EXPECT_EQ(out, "^1R_CompileShaderObject: string ^7#1^1 of ^7vertex^1 shader is NULL!\n");
    /* No strings: nothing to compile, and the program links without that stage. */
    EXPECT_EQ(R_CompileShaderObject(1, GL_FRAGMENT_SHADER_ARB, "fragment", 0, NULL, "none"), 1);
}

TEST_F(ShaderTest, WithoutFragmentShadersEveryPairFailsSilently)
{
    // Cleared by hand after a normal start, so the sources and the driver would allow a build and
    // the flag alone prevents it.
    R_State.capabilities.fragmentShader = 0;
    std::string out = Test_Captured([] {
        for (int mode = 0; mode < R_SHADERMODE_COUNT; mode++) {
            R_ShaderPermutation *record = R_SetupShader(mode, 0);
            EXPECT_EQ(record->program, 0u);
        }
    });
    EXPECT_EQ(out, "");
}

TEST_F(ShaderTest, ReloadRebuildsFromTheSourcesAsTheyAreThen)
{
    WriteSource("shaders/generic.vert", kPlainVertex);
    WriteSource("shaders/generic.frag", "uniform vec3 AmbientColor;\n"
                                        "void main(void) { gl_FragColor = vec4(AmbientColor, 1.0); }\n");
    R_ShaderPermutation *record = R_SetupShader(R_SHADERMODE_GENERIC, 0);
    EXPECT_GE(record->uniforms[R_UNIFORM_AMBIENTCOLOR], 0);
    EXPECT_EQ(record->uniforms[R_UNIFORM_GLOWCOLOR], -1);

    WriteSource("shaders/generic.frag", "uniform vec3 GlowColor;\n"
                                        "void main(void) { gl_FragColor = vec4(GlowColor, 1.0); }\n");
    /* Built pairs stay until the cache is emptied. */
    EXPECT_GE(R_SetupShader(R_SHADERMODE_GENERIC, 0)->uniforms[R_UNIFORM_AMBIENTCOLOR], 0);
    // The command works through the shell as a user would run it, and success prints nothing.
    EXPECT_EQ(Test_RunScript("r_reloadshaders"), "");
    EXPECT_EQ(R_State.shaders.count, 0);
    // The pointer fetched before the reload named a record of the emptied cache, so the pair has
    // to be looked up again.
    record = R_SetupShader(R_SHADERMODE_GENERIC, 0);
    EXPECT_EQ(record->uniforms[R_UNIFORM_AMBIENTCOLOR], -1);
    EXPECT_GE(record->uniforms[R_UNIFORM_GLOWCOLOR], 0);

    EXPECT_STREQ(Shell_GetSymbolUsage("r_reloadshaders"), "Usage: r_reloadshaders");
    // The command takes no arguments, and an extra word is refused as an error.
    EXPECT_NE(Test_RunScript("r_reloadshaders now").find("^1Error: "), std::string::npos);
}

TEST_F(ShaderTest, TheCommandIsRegisteredOnceAcrossModeChanges)
{
    // Each mode change stops and starts the renderer. A start that registered the command again
    // would print the message searched for here.
    std::string out = Test_Captured([] {
        System_SetVideoMode(320, 240, 32, 0, 1);
        System_SetVideoMode(256, 256, 32, 0, 1);
    });
    EXPECT_EQ(out.find("exists already"), std::string::npos) << out;
    EXPECT_EQ(R_State.initialised, 1);
    EXPECT_TRUE(Shell_SymbolExists("r_reloadshaders"));

    /* A name some other symbol holds is reported, and the start goes on. */
    static const Shell_CommandRecord other = {"r_reloadshaders", "", "", "", [](void *) {}, NULL, 0};
    // The name has to be free before the other record can take it, and the renderer has to be down
    // so that its next start meets the occupied name.
    R_Shutdown();
    Shell_UnregisterSymbol("r_reloadshaders");
    Shell_RegisterSymbol(&other, NULL);
    out = Test_Captured([] { System_SetVideoMode(320, 240, 32, 0, 1); });
    EXPECT_NE(out.find("^1Shell symbol ^7r_reloadshaders^1 exists already!\n"), std::string::npos) << out;
    EXPECT_EQ(R_State.initialised, 1);
    // The same handler as before shows that the renderer left the other owner's command in place.
    EXPECT_EQ(Shell_FindSymbol("r_reloadshaders")->handler, other.handler);
}

/* ---------------------------------------------------------------------- */
/* what the shipped sources compute, drawn */

namespace {

const GLenum kTexture0 = 0x84C0;          /* GL_TEXTURE0_ARB */
const GLenum kTextureCoordArray = 0x8078; /* GL_TEXTURE_COORD_ARRAY */
const GLenum kTextureMatrix = 0x1702;     /* GL_TEXTURE */

/* A Targa file of one colour, 2 x 2, rows top first. */
std::string Solid(int r, int g, int b)
{
    // The length is passed explicitly because the header begins with a zero byte, at which a plain
    // C string would end.
    std::string file("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\x20", 18);
    for (int i = 0; i < 4; i++) {
        // Targa stores blue first. Four pixels of three bytes after the 18 header bytes make a
        // file of 30 bytes.
        file += (char)b;
        file += (char)g;
        file += (char)r;
    }
    return file;
}

// Adds one-colour textures and a plain view to the fixture, so that the colour of a pixel can be
// worked out by hand from the uniforms a test sets.
class ShaderDrawTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // A normal map stores each component as (n + 1) / 2. So 128, 128, 255 is close to (0, 0,
        // 1), straight out of the surface, and 255, 128, 128 is close to (1, 0, 0).
        const struct {
            const char *name;
            int r, g, b;
        } images[] = {{"white", 255, 255, 255}, {"flat", 128, 128, 255}, {"tilted", 255, 128, 128},
                      {"black", 0, 0, 0}};
        for (const auto &image : images) {
            WriteSource(std::string("test/") + image.name + ".tga", Solid(image.r, image.g, image.b));
            textures[image.name] = Texture_GetTexNum(Texture_Register((std::string("test/") + image.name + ".tga").c_str(), 1, 0, 0));
            ASSERT_NE(textures[image.name], 0u) << image.name;
        }
        glViewport(0, 0, 320, 240);
        // Scissor or depth state left over from the renderer's start could cut the quad or hide
        // it.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With this projection the quad from -1 to 1 covers the whole window, and positions equal
        // clip coordinates.
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
    }
    void Bind(const R_ShaderPermutation *shader, int sampler, GLuint texnum, GLenum target = GL_TEXTURE_2D)
    {
        // The unit comes from the record, since it differs between permutations. Unit 0 is made
        // active again afterwards, so code that sets no unit keeps working.
        ASSERT_GE(shader->units[sampler], 0) << sampler;
        glActiveTextureARB(kTexture0 + shader->units[sampler]);
        glBindTexture(target, texnum);
        glActiveTextureARB(kTexture0);
    }
    /* The quad x, y in -1..1 at z 0 facing +z, with its tangent frame; the red of its left and right quarters. */
    std::pair<int, int> Draw(void)
    {
        static const float positions[18] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
        static const float st[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        static const float frame[3][18] = {{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0},
                                           {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0},
                                           {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}};
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glClientActiveTextureARB(kTexture0);
        glEnableClientState(kTextureCoordArray);
        glTexCoordPointer(2, GL_FLOAT, 0, st);
        // Texture coordinate sets 1 to 3 carry the tangent frame, here the x, y and z axes, so
        // tangent space equals object space and the light directions in the tests can be read
        // directly.
        for (int u = 1; u <= 3; u++) {
            glClientActiveTextureARB(kTexture0 + u);
            glEnableClientState(kTextureCoordArray);
            glTexCoordPointer(3, GL_FLOAT, 0, frame[u - 1]);
        }
        glDrawArrays(GL_TRIANGLES, 0, 6);
        for (int u = 0; u <= 3; u++) {
            glClientActiveTextureARB(kTexture0 + u);
            glDisableClientState(kTextureCoordArray);
        }
        glClientActiveTextureARB(kTexture0);
        unsigned char left[4], right[4];
        // Pixel 80 of 320 lies at x = 80.5 / 160 - 1, about -0.5, and pixel 240 at about 0.5. Row
        // 120 of 240 is the middle, y about 0.
        glReadPixels(80, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
        glReadPixels(240, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
        return {left[0], right[0]};
    }

    std::map<std::string, GLuint> textures;
};

} // namespace

TEST_F(ShaderDrawTest, TheSunLightsThroughTheNormalMapInTangentSpace)
{
    struct Case {
        const char *normalMap;
        float direction[3];
        int red; /* 255 x (ambient 0.25 + diffuse 0.5 x facing) */
    };
    // Facing is the cosine between normal and light, cut off at 0. For (0.6, 0, 0.8) it is 0.8,
    // and 255 x (0.25 + 0.4) = 165.75 gives 166. Facing away leaves the ambient part, 63.75 or 64.
    const Case cases[] = {
        {"flat", {0, 0, 1}, 191},
        {"flat", {0, 0, -1}, 64},
        {"flat", {0.6f, 0, 0.8f}, 166},
        {"tilted", {1, 0, 0}, 191}, /* the map's normal leans to +s */
        {"tilted", {0, 0, 1}, 64},
    };
    for (const Case &c : cases) {
        R_ShaderPermutation *shader = R_SetupShader(R_SHADERMODE_AMBIENT, DIFFUSE);
        ASSERT_NE(shader->program, 0u);
        Bind(shader, R_SAMPLER_COLOR, textures["white"]);
        Bind(shader, R_SAMPLER_NORMAL, textures[c.normalMap]);
        // glUniform acts on the program in use, so these calls must follow R_SetupShader and come
        // before another setup changes it.
        glUniform3fARB(shader->uniforms[R_UNIFORM_AMBIENTCOLOR], 0.25f, 0.25f, 0.25f);
        glUniform3fARB(shader->uniforms[R_UNIFORM_DIFFUSECOLOR], 0.5f, 0.5f, 0.5f);
        glUniform3fARB(shader->uniforms[R_UNIFORM_DIFFUSEDIR], c.direction[0], c.direction[1], c.direction[2]);
        std::pair<int, int> red = Draw();
        // A margin of 2 absorbs rounding and the fact that 128 is not exactly the middle of 0 to
        // 255.
        EXPECT_NEAR(red.first, c.red, 2) << c.normalMap << " " << c.direction[0];
        EXPECT_NEAR(red.second, c.red, 2) << c.normalMap << " " << c.direction[0];
    }
}

TEST_F(ShaderDrawTest, ALightFadesTowardsItsRadiusThroughItsCubeFilter)
{
    /* Light at (0, 0, 1) with radius 2: at the quad's centre line the light-space distance is 0.5. */
    const double lightFromEntity[16] = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, -0.5, 1};
    // The shader takes the transform into light space from the texture matrix of unit 3. The
    // matrix is stored by columns, so a point (x, y, 0) becomes (x / 2, y / 2, -0.5).
    glActiveTextureARB(kTexture0 + 3);
    glMatrixMode(kTextureMatrix);
    glLoadMatrixd(lightFromEntity);
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(kTexture0);
    uint32_t cube = Texture_GetTexNum(Texture_Register("engine/default", 1, 0, 0));
    ASSERT_NE(cube, 0u);

    R_ShaderPermutation *shader = R_SetupShader(R_SHADERMODE_LIGHTSOURCE, DIFFUSE | CUBEFILTER);
    ASSERT_NE(shader->program, 0u);
    Bind(shader, R_SAMPLER_COLOR, textures["white"]);
    Bind(shader, R_SAMPLER_NORMAL, textures["flat"]);
    Bind(shader, R_SAMPLER_CUBE, cube, GL_TEXTURE_CUBE_MAP);
    glUniform3fARB(shader->uniforms[R_UNIFORM_AMBIENTCOLOR], 0, 0, 0);
    glUniform3fARB(shader->uniforms[R_UNIFORM_DIFFUSECOLOR], 1, 1, 1);
    glUniform3fARB(shader->uniforms[R_UNIFORM_LIGHTPOSITION], 0, 0, 1);
    /* At x = -0.5: light space (-0.25, 0, -0.5), fade 1 - 0.3125; facing 1 / sqrt(1.25). */
    std::pair<int, int> red = Draw();
    // The fade is 1 - (0.0625 + 0.25) = 0.6875 and 1 / sqrt(1.25) is about 0.894, so the result is
    // 157. There is no factor for the cube filter, so its texture has to be white for this to
    // hold.
    int expected = (int)(255 * 0.6875 / sqrt(1.25) + 0.5);
    EXPECT_NEAR(red.first, expected, 2);
    EXPECT_NEAR(red.second, expected, 2);

    /* Out of the radius nothing is added. */
    glUniform3fARB(shader->uniforms[R_UNIFORM_LIGHTPOSITION], 0, 0, 3);
    // The light is now 3 units away, so light space z is -1.5 and the squared distance is at least
    // 2.25. With black ambient the pixels must be exactly 0, hence no margin in the check.
    const double far[16] = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, -1.5, 1};
    glActiveTextureARB(kTexture0 + 3);
    glMatrixMode(kTextureMatrix);
    glLoadMatrixd(far);
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(kTexture0);
    EXPECT_EQ(Draw(), std::make_pair(0, 0));
}

TEST_F(ShaderDrawTest, TheSunShadowMapDarkensWhereItHoldsNearerDepth)
{
    R_ShaderPermutation *shader = R_SetupShader(R_SHADERMODE_AMBIENT, DIFFUSE | SHADOWMAP);
    ASSERT_NE(shader->program, 0u);
    Bind(shader, R_SAMPLER_COLOR, textures["white"]);
    Bind(shader, R_SAMPLER_NORMAL, textures["flat"]);
    Bind(shader, R_SAMPLER_SHADOWMAP, Texture_GetTexNum(R_State.shadowMap.texture));
    glUniform3fARB(shader->uniforms[R_UNIFORM_AMBIENTCOLOR], 0.25f, 0.25f, 0.25f);
    glUniform3fARB(shader->uniforms[R_UNIFORM_DIFFUSECOLOR], 0.5f, 0.5f, 0.5f);
    glUniform3fARB(shader->uniforms[R_UNIFORM_DIFFUSEDIR], 0, 0, 1);
    /* Cascade 0 covers 8 units around the origin, 1000 deep; its tile is the atlas' first. */
    const float toCascade[16] = {0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1};
    glUniformMatrix4fvARB(shader->uniforms[R_UNIFORM_SHADOWMAP_MATRIX], 1, GL_FALSE, toCascade);
    glUniform4fARB(shader->uniforms[R_UNIFORM_SHADOWMAP_LODRANGES], 8, 32, 128, 1024);
    // Scales are 1024, 256, 64 and 16, each cascade covering four times the width of the one
    // before. Offsets are tile centres, so cascade 0 maps -1..1 to texels 0..2048, and cascade 3
    // is centred on (3072, 3072).
    for (int k = 0; k < 4; k++) {
        float scale = 1024.0f / (float)(1 << (2 * k));
        glUniform4fARB(shader->uniforms[R_UNIFORM_SHADOWMAP_PARAMETERS0 + k], scale, scale,
                       (float)((k & 1) * 2048 + 1024), (float)((k >> 1) * 2048 + 1024));
    }
    // Turns texels into 0..1 texture coordinates, so it has to match the 4096 x 8192 atlas the
    // renderer creates.
    glUniform2fARB(shader->uniforms[R_UNIFORM_SHADOWMAP_TEXTURESCALE], 1.0f / 4096, 1.0f / 8192);

    /* Depth 0.5 is the quad's own (z 0); the left half of the tile holds something nearer the sun. */
    auto fill = [](float left, float right) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)R_State.shadowMap.framebuffer);
        glEnable(GL_SCISSOR_TEST);
        // glClear leaves the depth buffer alone while depth writes are off, so they are switched
        // on before the two clears.
        glDepthMask(GL_TRUE);
        glScissor(0, 0, 1024, 2048);
        glClearDepth(left);
        glClear(GL_DEPTH_BUFFER_BIT);
        glScissor(1024, 0, 1024, 2048);
        glClearDepth(right);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Scissor, clear depth, framebuffer and viewport go back to what Draw expects. Otherwise
        // the quad would land in the shadow map or be clipped to half a tile.
        glDisable(GL_SCISSOR_TEST);
        glClearDepth(1);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glViewport(0, 0, 320, 240);
    };
    fill(1, 1);
    EXPECT_EQ(Draw(), std::make_pair(191, 191));
    // The sampled points x = -0.5 and 0.5 fall on texels 960 and 1088, each 64 texels from the
    // edge between the halves, so filtering does not mix them.
    fill(0.4f, 1);
    EXPECT_EQ(Draw(), std::make_pair(64, 191));
    /* A texel and a half of the cascade (about 0.012 units, 6e-6 in depth) keeps a surface from shadowing itself. */
    fill(0.499997f, 0.49998f);
    // On the left the stored depth is 3e-6 nearer than the quad, inside the 6e-6 margin, so it
    // stays lit. On the right it is 2e-5 nearer and casts a shadow.
    EXPECT_EQ(Draw(), std::make_pair(191, 64));
}

/* The cache without GL: records only. */
TEST(ShaderCache, MoreThan128PairsGrowTheArrayWithoutLosingAChain)
{
    Test_EngineUp();
    /* With the renderer down nothing is cached or built. */
    R_ShaderPermutation *down = R_SetupShader(R_SHADERMODE_AMBIENT, 4);
    // Even with the renderer down the caller gets a usable record that says no program and no
    // units, and the cache stays untouched.
    EXPECT_EQ(down->program, 0u);
    EXPECT_EQ(down->units[R_SAMPLER_COLOR], -1);
    EXPECT_EQ(R_State.shaders.count, 0);

    R_State.initialised = 1; /* the cache alone: no GL is called */
    // The cache takes its memory from the renderer's zone, which the skipped start would have
    // created.
    R_State.zone = Mem_CreateZone("renderer", NULL, 0, 0, __FILE__, __LINE__);
    std::vector<Pair> pairs;
    // 120 permutations for each mode make 600 pairs. Steps of 3 leave gaps between the bits, so
    // the keys are not simply consecutive.
    for (int mode = 0; mode < R_SHADERMODE_COUNT; mode++)
        for (int bits = 0; bits < 120; bits++)
            pairs.push_back({mode, bits * 3});
    for (const Pair &p : pairs) {
        // Finding a pair that is not cached adds an empty record without building it. Later
        // additions may move the array, so the pointer is used only within this turn of the loop.
        R_ShaderPermutation *record = R_Shader_Find(p.mode, p.bits);
        EXPECT_EQ(record->mode, p.mode);
        EXPECT_EQ(record->permutation, p.bits);
        EXPECT_EQ(record->program, 0u);
        EXPECT_EQ(record->units[R_SAMPLER_COLOR], -1);
        // Bits stay below 1000, so each mark is unique: mode 2 with bits 6 gives 2007. The added 1
        // keeps the very first mark apart from the 0 of a new record.
        record->tried = 1000 * p.mode + p.bits + 1; /* a mark to find again */
    }
    EXPECT_EQ(R_State.shaders.count, 600);
    // Capacity doubles from 128, and 600 records do not fit into 512.
    EXPECT_EQ(R_State.shaders.capacity, 1024); /* 128, 256, 512, 1024 */
    for (const Pair &p : pairs)
        EXPECT_EQ(R_Shader_Find(p.mode, p.bits)->tried, 1000 * p.mode + p.bits + 1);
    // Still 600 after the second pass, so each lookup found its old record and none was added
    // again.
    EXPECT_EQ(R_State.shaders.count, 600);

    /* Emptied, the array keeps its capacity and the pairs come back unbuilt. */
    R_ReloadShaders();
    EXPECT_EQ(R_State.shaders.count, 0);
    EXPECT_EQ(R_State.shaders.capacity, 1024);
    // This pair carried a mark before the reload. A 0 here shows that a fresh record was made in
    // the reused array.
    EXPECT_EQ(R_Shader_Find(R_SHADERMODE_AMBIENT, 6)->tried, 0);
    EXPECT_EQ(R_State.shaders.count, 1);

    Mem_FreeZone(R_State.zone);
    // Zeroed after the zone is freed, because the zone pointer is read from here. Otherwise later
    // tests in this process would see a running renderer with freed memory.
    memset(&R_State, 0, sizeof(R_State));
    Test_EngineDown();
}
