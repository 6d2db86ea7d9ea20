/*
 * Draw modes on the tests' recording GL table: the state each mode enters,
 * the three stencil methods, and the triangle draw's element check.
 *
 * Materials and images are files of a temporary game folder. Shader
 * records are filled in by the tests (program, uniform locations, sampler
 * units), so the table needs no compiler and the program a mode makes
 * current can be told apart.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "nfile.h"
#include "nmemory.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_shader.h"
#include "r_state.h"
#include "r_view.h"
#include "resource.h"
#include "system.h"
#include "test_gl.h"
#include "test_support.h"
#include "texture.h"

namespace {

/* An uncompressed 2 x 2 Targa image of one colour. */
std::string Targa(int r, int g, int b)
{
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = 2;
    file[14] = 2;
    file[16] = 24;
    for (int i = 0; i < 4; i++) {
        file += (char)b;
        file += (char)g;
        file += (char)r;
    }
    return file;
}

/* The calls of some entry points since the last clear, as text. */
std::vector<std::string> Texts(const std::set<int> &slots)
{
    return TestGL_CallTexts(slots);
}

std::string Call(const char *name, std::vector<double> args)
{
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); i++) {
        char number[64];
        if (floor(args[i]) == args[i])
            snprintf(number, sizeof(number), "%s%.0f", i ? ", " : "", args[i]);
        else
            snprintf(number, sizeof(number), "%s%.9g", i ? ", " : "", args[i]);
        text += number;
    }
    return text + ")";
}

/* The last recorded call of an entry point, or null. */
const TestGLCall *Last(int slot)
{
    const TestGLCall *found = nullptr;
    for (const TestGLCall &call : TestGL_Calls())
        if (call.slot == slot)
            found = &call;
    return found;
}

/* Whether the last glEnable or glDisable of a capability enabled it; -1 when neither was called. */
int EnabledLast(GLenum cap)
{
    int on = -1;
    for (const TestGLCall &call : TestGL_Calls())
        if ((call.slot == DYNGL_SLOT_glEnable || call.slot == DYNGL_SLOT_glDisable) && call.args[0] == cap)
            on = call.slot == DYNGL_SLOT_glEnable;
    return on;
}

int Draws(void)
{
    return TestGL_Count(DYNGL_SLOT_glDrawRangeElements) + TestGL_Count(DYNGL_SLOT_glDrawElements);
}

/* Every uniform at location 1000 + its number, sampler s on unit s: what a draw set where can be read back. */
const int kProgramBase = 500;

R_ShaderPermutation *Prepare(int mode, int bits, const std::set<int> &uniforms = {}, const std::set<int> &samplers = {})
{
    R_ShaderPermutation *record = R_Shader_Find(mode, bits);
    record->tried = 1;
    record->program = (unsigned int)(kProgramBase + mode * 1000 + bits);
    for (int u = 0; u < R_UNIFORM_COUNT; u++)
        record->uniforms[u] = uniforms.count(u) ? 1000 + u : -1;
    for (int s = 0; s < R_SAMPLER_COUNT; s++) {
        record->samplers[s] = samplers.count(s) ? 2000 + s : -1;
        record->units[s] = samplers.count(s) ? s : -1;
    }
    return record;
}

unsigned int Program(int mode, int bits)
{
    return (unsigned int)(kProgramBase + mode * 1000 + bits);
}

class DrawTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        Test_EngineUp();
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 640;
        System_State.height = 480;
        File_Init();
        File_SetBaseDirs(work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        for (const char *image : {"engine/default.tga", "engine/default_norm.tga", "engine/default_gloss.tga",
                                  "engine/default_glow.tga", "white.tga", "vxfont.tga"})
            Put(image, Targa(255, 255, 255));
        for (const char *image : {"t/a.tga", "t/b.tga", "t/c.tga", "t/back.tga", "t/gloss.tga", "t/normal.tga",
                                  "t/glow.tga", "t/splat.tga", "t/s1.tga", "t/s2.tga"})
            Put(image, Targa(10, 20, 30));
        Put("m/a.bkmaterial", "texture color t/a.tga\n");
        Put("m/b.bkmaterial", "texture color t/b.tga\n");
        Put("m/c.bkmaterial", "texture color t/c.tga\n");
        Put("m/back.bkmaterial", "texture color t/a.tga\ntexture background t/back.tga\n");
        TestGL_Reset();
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        PrepareShaders();
        R_BeginFrame(0);
        SetScene();
        TestGL_ClearCalls();
    }
    void TearDown() override
    {
        Resource_Shutdown();
        R_Shutdown();
        DynGL_UnloadLibrary();
        TestGL_Reset();
        File_Shutdown();
        Test_EngineDown();
        memset(&System_State, 0, sizeof(System_State));
    }
    static void PrepareShaders(void)
    {
        for (int mode = 0; mode < R_SHADERMODE_COUNT; mode++)
            Prepare(mode, 0, {}, {R_SAMPLER_COLOR});
    }
    void Put(const std::string &name, const std::string &contents)
    {
        ASSERT_EQ(Test_WriteFile(base + name, contents), 1) << name;
    }

    /* A light at (0, 0, 10) of radius 50 and the camera above and behind; the entity is set by each test. */
    void SetScene(int lightVersion = 1)
    {
        Mat4 camera, light;
        const float white[3] = {1, 1, 1};
        const Vec3d sun = {0, 0, -1};
        R_View view;
        Mat4_SetFromOriginAnglesScale(&camera, -20, 0, 10, 20, 0, 0, 1);
        R_View_SetPerspective(&view, 0, 0, 640, 480, &camera, 1, 0.75f, 0.1f, 1000);
        R_SetView(&view);
        R_SetGlobalLighting(white, white, white, white, sun, 0);
        Mat4_SetFromOriginAnglesScale(&light, 0, 0, 10, 0, 0, 0, 50);
        R_SetLight(1, lightVersion, &light, white, 0, white, white, white);
    }
};

/* ---------------------------------------------------------------------- */
/* draw modes */

TEST_F(DrawTest, EveryModeEntersItsStateFromADirtyOne)
{
    const double window = 0, shadowMap = R_State.shadowMap.framebuffer;
    const double generic = Program(R_SHADERMODE_GENERIC, 0), zfill = Program(R_SHADERMODE_ZFILL, 0),
                 transparent = Program(R_SHADERMODE_TRANSPARENT, 0), ambient = Program(R_SHADERMODE_AMBIENT, 0),
                 lightsource = Program(R_SHADERMODE_LIGHTSOURCE, 0);
    struct Case {
        int mode;
        double framebuffer, program;
        int colour;
        GLenum depth;
        int culling, stencil, blend;
    } cases[] = {
        {R_DRAWMODE_GENERIC, window, generic, 1, GL_LEQUAL, 1, 0, -1},
        {R_DRAWMODE_ZFILL, window, zfill, 0, GL_LESS, 1, 0, -1},
        {R_DRAWMODE_TRANSPARENT, window, transparent, 1, GL_LEQUAL, 1, 0, 1},
        {R_DRAWMODE_AMBIENT, window, ambient, 1, GL_LEQUAL, 1, 0, -1},
        {R_DRAWMODE_SUNSHADOWMAP, shadowMap, zfill, 0, GL_LESS, 0, 0, -1},
        {R_DRAWMODE_SHADOWMAPDEPTH, shadowMap, zfill, 0, GL_LESS, 0, 0, -1},
        {R_DRAWMODE_SHADOWVOLUME, window, zfill, 0, GL_LESS, 0, 1, -1},
        {R_DRAWMODE_SHADOWVOLUME_DARKSIDE, window, zfill, 0, GL_LESS, 0, 1, -1},
        {R_DRAWMODE_SHOWSHADOWVOLUME, window, generic, 1, GL_LEQUAL, 1, 0, -1},
        {R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE, window, generic, 1, GL_LEQUAL, 1, 0, -1},
        {R_DRAWMODE_LIGHT, window, lightsource, 1, GL_LEQUAL, 1, 0, -1},
        {R_DRAWMODE_LIGHT_STENCIL, window, lightsource, 1, GL_LEQUAL, 1, 1, -1},
        {R_DRAWMODE_DEBUG, window, generic, 1, GL_LEQUAL, 1, 0, -1},
    };
    for (const Case &c : cases) {
        /* Dirty: stencil, culling off, a texture matrix, a texture array, another framebuffer and program. */
        R_SetDrawMode(R_DRAWMODE_SHADOWVOLUME);
        R_SetTexCoordPointer(2, 2, GL_FLOAT, 8, R_State.scratchTexCoords, 0, 0);
        glPolygonOffset(3, 4);
        glEnable(GL_POLYGON_OFFSET_FILL);
        TestGL_ClearCalls();
        unsigned int before = R_State.stats.setDrawMode;

        R_SetDrawMode((R_DrawMode)c.mode);
        EXPECT_EQ(R_State.drawMode, c.mode);
        EXPECT_EQ(R_State.stats.setDrawMode, before + 1);
        ASSERT_NE(Last(DYNGL_SLOT_glBindFramebufferEXT), nullptr) << c.mode;
        EXPECT_EQ(Last(DYNGL_SLOT_glBindFramebufferEXT)->args[1], c.framebuffer) << c.mode;
        EXPECT_EQ(Last(DYNGL_SLOT_glUseProgramObjectARB)->args[0], c.program) << c.mode;
        EXPECT_EQ(Last(DYNGL_SLOT_glColorMask)->args, std::vector<double>(4, c.colour)) << c.mode;
        EXPECT_EQ(Last(DYNGL_SLOT_glDepthFunc)->args[0], c.depth) << c.mode;
        EXPECT_EQ(EnabledLast(GL_CULL_FACE), c.culling) << c.mode;
        EXPECT_EQ(EnabledLast(GL_STENCIL_TEST), c.stencil) << c.mode;
        EXPECT_EQ(EnabledLast(GL_BLEND), c.blend) << c.mode;
        /* The reset: no fill offset, every texture coordinate array off, identity texture matrices. */
        EXPECT_EQ(EnabledLast(GL_POLYGON_OFFSET_FILL), 0) << c.mode;
        EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glLoadIdentity), R_State.capabilities.maxTextureCoords) << c.mode;
        EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glDisableClientState), R_State.capabilities.maxTextureCoords) << c.mode;
        if (c.mode == R_DRAWMODE_LIGHT_STENCIL) {
            EXPECT_EQ(Last(DYNGL_SLOT_glStencilFunc)->args, (std::vector<double>{GL_EQUAL, 128, 4294967295.0}));
        } else if (c.mode != R_DRAWMODE_SHADOWVOLUME && c.mode != R_DRAWMODE_SHADOWVOLUME_DARKSIDE) {
            EXPECT_EQ(Last(DYNGL_SLOT_glStencilFunc)->args, (std::vector<double>{GL_ALWAYS, 128, 4294967295.0}));
        }
    }
}

TEST_F(DrawTest, ModesWithTheWhiteTextureAndTransparentBlending)
{
    GLuint white = Texture_GetTexNum(R_State.whiteTexture);
    for (int mode : {R_DRAWMODE_SHOWSHADOWVOLUME, R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE, R_DRAWMODE_DEBUG}) {
        TestGL_ClearCalls();
        R_SetDrawMode((R_DrawMode)mode);
        EXPECT_EQ(Last(DYNGL_SLOT_glBindTexture)->args, (std::vector<double>{GL_TEXTURE_2D, (double)white})) << mode;
    }
    TestGL_ClearCalls();
    R_SetDrawMode(R_DRAWMODE_TRANSPARENT);
    EXPECT_EQ(Texts({DYNGL_SLOT_glBlendFunc, DYNGL_SLOT_glColor4f}),
              (std::vector<std::string>{Call("glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}),
                                        Call("glColor4f", {1, 1, 1, 1})}));
}

TEST_F(DrawTest, ModesOutsideTheTableAreRefused)
{
    R_SetDrawMode(R_DRAWMODE_AMBIENT);
    TestGL_ClearCalls();
    unsigned int before = R_State.stats.setDrawMode;
    for (int mode : {13, -1, 1000}) {
        std::string out = Test_Captured([&] { R_SetDrawMode((R_DrawMode)mode); });
        EXPECT_EQ(out, "^1R_SetDrawMode: there is no draw mode " + std::to_string(mode) + "\n");
    }
    EXPECT_EQ(TestGL_Calls().size(), 0u);
    EXPECT_EQ(R_State.stats.setDrawMode, before);
    EXPECT_EQ(R_State.drawMode, R_DRAWMODE_AMBIENT);
}

/* The stencil calls of modes 6 and 7 after their stencil test goes on, per method. */
TEST_F(DrawTest, ShadowVolumesCountWithEachStencilMethod)
{
    const double all = 4294967295.0;
    const std::set<int> stencil = {DYNGL_SLOT_glEnable,           DYNGL_SLOT_glDisable,
                                   DYNGL_SLOT_glCullFace,         DYNGL_SLOT_glActiveStencilFaceEXT,
                                   DYNGL_SLOT_glStencilMask,      DYNGL_SLOT_glStencilOp,
                                   DYNGL_SLOT_glStencilFunc,      DYNGL_SLOT_glStencilOpSeparateATI,
                                   DYNGL_SLOT_glStencilFuncSeparateATI};
    struct Case {
        const char *what;
        int twoSide, ati;
        std::vector<std::string> entered;
    } cases[] = {
        {"two-sided",
         1,
         1,
         {Call("glDisable", {GL_CULL_FACE}), Call("glCullFace", {GL_BACK}),
          Call("glEnable", {GL_STENCIL_TEST_TWO_SIDE_EXT}), Call("glActiveStencilFaceEXT", {GL_BACK}),
          Call("glStencilMask", {all}), Call("glStencilOp", {GL_KEEP, GL_INCR_WRAP, GL_KEEP}),
          Call("glStencilFunc", {GL_ALWAYS, 128, all}), Call("glActiveStencilFaceEXT", {GL_FRONT}),
          Call("glStencilMask", {all}), Call("glStencilOp", {GL_KEEP, GL_DECR_WRAP, GL_KEEP}),
          Call("glStencilFunc", {GL_ALWAYS, 128, all})}},
        {"separate",
         0,
         1,
         {Call("glDisable", {GL_CULL_FACE}), Call("glCullFace", {GL_BACK}), Call("glStencilMask", {all}),
          Call("glStencilOpSeparateATI", {GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP}),
          Call("glStencilOpSeparateATI", {GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP}),
          Call("glStencilFuncSeparateATI", {GL_ALWAYS, GL_ALWAYS, 128, all})}},
        {"single-sided",
         0,
         0,
         {Call("glEnable", {GL_CULL_FACE}), Call("glCullFace", {GL_BACK}), Call("glStencilMask", {all}),
          Call("glStencilOp", {GL_KEEP, GL_KEEP, GL_KEEP}), Call("glStencilFunc", {GL_ALWAYS, 128, all})}},
    };
    for (const Case &c : cases) {
        R_State.capabilities.stencilTwoSide = c.twoSide;
        R_State.capabilities.separateStencilATI = c.ati;
        for (int mode : {R_DRAWMODE_SHADOWVOLUME, R_DRAWMODE_SHADOWVOLUME_DARKSIDE}) {
            TestGL_ClearCalls();
            R_SetDrawMode((R_DrawMode)mode);
            std::vector<std::string> calls = Texts(stencil);
            auto on = std::find(calls.rbegin(), calls.rend(), Call("glEnable", {GL_STENCIL_TEST}));
            ASSERT_NE(on, calls.rend()) << c.what;
            EXPECT_EQ(std::vector<std::string>(on.base(), calls.end()), c.entered) << c.what << " " << mode;

        }
    }
}

/* ---------------------------------------------------------------------- */
/* triangle draws */

TEST_F(DrawTest, ElementCheckFollowsRParanoidFromTheFirstFrame)
{
    const unsigned int elements[6] = {4, 5, 6, 4, 9, 3}; /* 9 and 3 lie outside 4..7 */
    struct Case {
        const char *paranoid;
        bool frame;
        std::string out;
        int draws;
    } cases[] = {
        {"0", false, "^1R_DrawTriangles: 2 invalid elements detected\n", 0}, /* start-up checks whatever the cvar */
        {"0", true, "", 1},
        {"1", true, "^1R_DrawTriangles: 2 invalid elements detected\n", 0},
    };
    for (const Case &c : cases) {
        R_Shutdown();
        R_Init();
        PrepareShaders();
        Cvar_Set("r_paranoid", c.paranoid);
        if (c.frame)
            R_BeginFrame(1);
        R_SetDrawMode(R_DRAWMODE_GENERIC);
        TestGL_ClearCalls();
        R_DrawModeStats before = R_State.stats.drawModes[0];
        std::string out = Test_Captured([&] { R_DrawTriangles(4, 4, 2, elements, 0, 0); });
        EXPECT_EQ(out, c.out) << c.paranoid << c.frame;
        EXPECT_EQ(Draws(), c.draws) << c.paranoid << c.frame;
        /* Counted either way: the counters come first. */
        EXPECT_EQ(R_State.stats.drawModes[0].triangles, before.triangles + 2);
        EXPECT_EQ(R_State.stats.drawModes[0].vertices, before.vertices + 4);
    }
    /* Good elements draw the range given, from the client array, under the check. */
    const unsigned int good[3] = {4, 5, 7};
    TestGL_ClearCalls();
    EXPECT_EQ(Test_Captured([&] { R_DrawTriangles(4, 4, 1, good, 0, 0); }), "");
    EXPECT_EQ(Last(DYNGL_SLOT_glDrawRangeElements)->args,
              (std::vector<double>{GL_TRIANGLES, 4, 8, 3, GL_UNSIGNED_INT, (double)(uintptr_t)good}));
}

TEST_F(DrawTest, TrianglesWithoutRangeElementsUseDrawElements)
{
    DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active = NULL;
    const unsigned int elements[3] = {0, 1, 2};
    R_DrawTriangles(0, 3, 1, elements, 7, 96);
    EXPECT_EQ(Texts({DYNGL_SLOT_glDrawElements, DYNGL_SLOT_glBindBufferARB}),
              (std::vector<std::string>{Call("glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, 7}),
                                        Call("glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_INT, 96})}));
}

} // namespace
