/*
 * Draw modes and batch drawing on the tests' recording GL table: the state
 * each mode enters, the three stencil methods, the triangle draw's element
 * check, R_DrawBatch's checks, runs, binds, permutations and uniforms,
 * skinning, shadow volumes from the cache and a model past the scratch
 * arrays' first sizes. Then a floor, a box and one light on the real GL
 * of the tests' X server under each stencil method.
 *
 * Models are boxes built in memory and handed to the resource cache as
 * loaded models, one batch per box; materials and images are files of a
 * temporary game folder. Shader records are filled in by the tests
 * (program, uniform locations, sampler units), so the table needs no
 * compiler and the values a draw sets can be told apart.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "material.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_shader.h"
#include "r_shadowcache.h"
#include "r_state.h"
#include "r_view.h"
#include "resource.h"
#include "system.h"
#include "test_gl.h"
#include "test_model.h"
#include "test_support.h"
#include "test_targa.h"
#include "test_video.h"
#include "texture.h"

namespace {

/* A row of n unit boxes along x, two units apart, with the given materials. */
std::vector<TestBox> Row(const std::vector<const char *> &materials)
{
    // Box i covers x from 2i to 2i + 1 and 0 to 1 on the other axes, so the x of a drawn vertex
    // tells its box, and with one batch a box its batch.
    std::vector<TestBox> boxes;
    for (size_t i = 0; i < materials.size(); i++)
        boxes.push_back({2.0f * i, 0, 0, 1, 1, 1, materials[i]});
    return boxes;
}

/* The calls of some entry points since the last clear, as text. */
std::vector<std::string> Texts(const std::set<int> &slots)
{
    return TestGL_CallTexts(slots);
}

std::string Call(const char *name, std::vector<double> args)
{
    // Builds the same text as TestGL_CallTexts gives for a recorded call, so that expected and
    // recorded calls compare as strings. Whole numbers are written without a fraction, others with
    // up to nine digits: Call("f", {0.5, 2}) is f(0.5, 2).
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
    // Points into the recorded calls, so the result is to be used before more are recorded or the
    // list is cleared. Callers that dereference it at once rely on the call having been made.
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
    // Both entry points count, since a draw falls back to glDrawElements where glDrawRangeElements
    // is missing.
    return TestGL_Count(DYNGL_SLOT_glDrawRangeElements) + TestGL_Count(DYNGL_SLOT_glDrawElements);
}

/* Every uniform at location 1000 + its number, sampler s on unit s: what a draw set where can be read back. */
const int kProgramBase = 500;

R_ShaderPermutation *Prepare(int mode, int bits, const std::set<int> &uniforms = {}, const std::set<int> &samplers = {})
{
    // Works on the renderer's own record. With tried set and a program number in place the record
    // is used as it stands, with no compiling. The number encodes mode and bits: mode 2 with bits
    // 5 gets 500 + 2000 + 5 = 2505.
    R_ShaderPermutation *record = R_Shader_Find(mode, bits);
    record->tried = 1;
    record->program = (unsigned int)(kProgramBase + mode * 1000 + bits);
    // -1 is GL's location for a uniform that does not exist. Giving locations just to the listed
    // ones decides what a draw can set.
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

// Each test gets the engine anew: a temporary game folder, resources, a renderer started on the
// recording table and a scene. System_State is global, so it is zeroed on the way in and again on
// the way out.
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
        // Written before R_Init, so that the images are there when the renderer starts and asks
        // for its own textures.
        for (const char *image : {"engine/default.tga", "engine/default_norm.tga", "engine/default_gloss.tga",
                                  "engine/default_glow.tga", "white.tga", "vxfont.tga"})
            Put(image, Test_SolidTarga(255, 255, 255));
        for (const char *image : {"t/a.tga", "t/b.tga", "t/c.tga", "t/back.tga", "t/gloss.tga", "t/normal.tga",
                                  "t/glow.tga", "t/splat.tga", "t/s1.tga", "t/s2.tga"})
            Put(image, Test_SolidTarga(10, 20, 30));
        Put("m/a.bkmaterial", "texture color t/a.tga\n");
        Put("m/b.bkmaterial", "texture color t/b.tga\n");
        Put("m/c.bkmaterial", "texture color t/c.tga\n");
        Put("m/back.bkmaterial", "texture color t/a.tga\ntexture background t/back.tga\n");
        TestGL_Reset();
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        // Comes after R_Init, here and where a test restarts the renderer: records filled in
        // earlier would belong to the start before.
        PrepareShaders();
        R_BeginFrame(0);
        SetScene();
        TestGL_ClearCalls();
    }
    void TearDown() override
    {
        // Resources and renderer go first, while the GL table is still bound, since taking them
        // down can call GL.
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
        // Prepares permutation 0 of every mode, with a colour sampler and no uniforms. A test that
        // leads a draw to other bits has to prepare that record itself.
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
        // The version is what tells the shadow cache that a light has changed; tests raise it
        // through the parameter.
        R_SetLight(1, lightVersion, &light, white, 0, white, white, white);
    }
    static void Entity(int model, int id = 3, int version = 1)
    {
        // Without a matrix the entity sits at the origin unscaled, so drawn vertices have the
        // model's own coordinates. The version takes part in deciding whether a cached shadow
        // volume still fits.
        R_SetEntity(id, version, NULL, 10, model, 0);
    }
    static const Model *M(int index) { return Model_Get(index); }
};

/* ---------------------------------------------------------------------- */
/* draw modes */

TEST_F(DrawTest, EveryModeEntersItsStateFromADirtyOne)
{
    const double window = 0, shadowMap = R_State.shadowMap.framebuffer;
    const double generic = Program(R_SHADERMODE_GENERIC, 0), zfill = Program(R_SHADERMODE_ZFILL, 0),
                 transparent = Program(R_SHADERMODE_TRANSPARENT, 0), ambient = Program(R_SHADERMODE_AMBIENT, 0),
                 lightsource = Program(R_SHADERMODE_LIGHTSOURCE, 0);
    // In the colour, culling and stencil columns 1 means on and 0 off. For blend -1 means the mode
    // makes no glEnable or glDisable call for it, so blending stays as the caller had set it; in
    // this table the transparent mode alone switches it.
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
        // Cleared after the dirtying, so that the checks see what the mode itself sends. They ask
        // for the calls, not for the final state: a mode has to send them even where the value was
        // already right, as when the shadow volume mode is entered from itself.
        TestGL_ClearCalls();
        unsigned int before = R_State.stats.setDrawMode;

        R_SetDrawMode((R_DrawMode)c.mode);
        EXPECT_EQ(R_State.drawMode, c.mode);
        EXPECT_EQ(R_State.stats.setDrawMode, before + 1);
        // Fatal, because the next line follows the pointer.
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
        // One call for each texture coordinate unit, however few were in use before.
        EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glLoadIdentity), R_State.capabilities.maxTextureCoords) << c.mode;
        EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glDisableClientState), R_State.capabilities.maxTextureCoords) << c.mode;
        if (c.mode == R_DRAWMODE_LIGHT_STENCIL) {
            // 4294967295 is 2^32 - 1, a comparison mask with all bits set. This mode passes where
            // the stencil equals 128; the others set the function to always. The two volume modes
            // are left to the test of the stencil methods.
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
    // Colours are taken as already multiplied by alpha: GL_ONE for the source, the background
    // weighted by 1 - alpha. A source of (0.5, 0, 0) with alpha 0.5 over white gives (1, 0.5,
    // 0.5).
    EXPECT_EQ(Texts({DYNGL_SLOT_glBlendFunc, DYNGL_SLOT_glColor4f}),
              (std::vector<std::string>{Call("glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}),
                                        Call("glColor4f", {1, 1, 1, 1})}));
}

TEST_F(DrawTest, ModesOutsideTheTableAreRefused)
{
    R_SetDrawMode(R_DRAWMODE_AMBIENT);
    TestGL_ClearCalls();
    unsigned int before = R_State.stats.setDrawMode;
    // The table of the first test has thirteen modes, 0 to 12, so 13 is the first number past it.
    for (int mode : {13, -1, 1000}) {
        std::string out = Test_Captured([&] { R_SetDrawMode((R_DrawMode)mode); });
        EXPECT_EQ(out, "^1R_SetDrawMode: there is no draw mode " + std::to_string(mode) + "\n");
    }
    // A refused mode leaves no trace: no GL call, no count, and the former mode stays current.
    EXPECT_EQ(TestGL_Calls().size(), 0u);
    EXPECT_EQ(R_State.stats.setDrawMode, before);
    EXPECT_EQ(R_State.drawMode, R_DRAWMODE_AMBIENT);
}

/* The stencil calls of mode 6 after its stencil test goes on, and how a volume is drawn, per method. */
TEST_F(DrawTest, ShadowVolumesCountWithEachStencilMethod)
{
    const double all = 4294967295.0;
    const std::set<int> stencil = {DYNGL_SLOT_glEnable,           DYNGL_SLOT_glDisable,
                                   DYNGL_SLOT_glCullFace,         DYNGL_SLOT_glActiveStencilFaceEXT,
                                   DYNGL_SLOT_glStencilMask,      DYNGL_SLOT_glStencilOp,
                                   DYNGL_SLOT_glStencilFunc,      DYNGL_SLOT_glStencilOpSeparateATI,
                                   DYNGL_SLOT_glStencilFuncSeparateATI};
    // The GL_KEEP, wrap, GL_KEEP operations change the count where the depth test fails: back
    // faces add, front faces subtract, so a surface inside a volume ends off 128. Wrapping keeps
    // the sum right when it passes either end of its range, where clamping would lose counts. With
    // both extensions present the two-sided one is used. The single-sided method needs two draws
    // of the volume, one for each facing, as GL then holds one stencil operation at a time.
    struct Case {
        const char *what;
        int twoSide, ati;
        std::vector<std::string> entered;
        std::vector<std::string> drawn; /* from the batch call on, draws as "draw" */
    } cases[] = {
        {"two-sided",
         1,
         1,
         {Call("glDisable", {GL_CULL_FACE}), Call("glCullFace", {GL_BACK}),
          Call("glEnable", {GL_STENCIL_TEST_TWO_SIDE_EXT}), Call("glActiveStencilFaceEXT", {GL_BACK}),
          Call("glStencilMask", {all}), Call("glStencilOp", {GL_KEEP, GL_INCR_WRAP, GL_KEEP}),
          Call("glStencilFunc", {GL_ALWAYS, 128, all}), Call("glActiveStencilFaceEXT", {GL_FRONT}),
          Call("glStencilMask", {all}), Call("glStencilOp", {GL_KEEP, GL_DECR_WRAP, GL_KEEP}),
          Call("glStencilFunc", {GL_ALWAYS, 128, all})},
         {"draw"}},
        {"separate",
         0,
         1,
         {Call("glDisable", {GL_CULL_FACE}), Call("glCullFace", {GL_BACK}), Call("glStencilMask", {all}),
          Call("glStencilOpSeparateATI", {GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP}),
          Call("glStencilOpSeparateATI", {GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP}),
          Call("glStencilFuncSeparateATI", {GL_ALWAYS, GL_ALWAYS, 128, all})},
         {"draw"}},
        {"single-sided",
         0,
         0,
         {Call("glEnable", {GL_CULL_FACE}), Call("glCullFace", {GL_BACK}), Call("glStencilMask", {all}),
          Call("glStencilOp", {GL_KEEP, GL_KEEP, GL_KEEP}), Call("glStencilFunc", {GL_ALWAYS, 128, all})},
         {Call("glCullFace", {GL_FRONT}), Call("glStencilOp", {GL_KEEP, GL_INCR_WRAP, GL_KEEP}), "draw",
          Call("glCullFace", {GL_BACK}), Call("glStencilOp", {GL_KEEP, GL_DECR_WRAP, GL_KEEP}), "draw"}},
    };
    int model = Test_BoxModel("box", Row({"m/a"}), false);
    const unsigned int list[1] = {0};
    for (const Case &c : cases) {
        // Overrides what start-up detected, so one renderer runs through all three methods.
        R_State.capabilities.stencilTwoSide = c.twoSide;
        R_State.capabilities.separateStencilATI = c.ati;
        for (int mode : {R_DRAWMODE_SHADOWVOLUME, R_DRAWMODE_SHADOWVOLUME_DARKSIDE}) {
            TestGL_ClearCalls();
            R_SetDrawMode((R_DrawMode)mode);
            std::vector<std::string> calls = Texts(stencil);
            // Searches from the back. base() of a reverse iterator points one past the element
            // found, so the slice begins right after the last glEnable of the stencil test.
            auto on = std::find(calls.rbegin(), calls.rend(), Call("glEnable", {GL_STENCIL_TEST}));
            ASSERT_NE(on, calls.rend()) << c.what;
            EXPECT_EQ(std::vector<std::string>(on.base(), calls.end()), c.entered) << c.what << " " << mode;

            Entity(model);
            TestGL_ClearCalls();
            R_DrawBatch(1, list, NULL);
            std::set<int> drawnSlots = stencil;
            drawnSlots.insert(DYNGL_SLOT_glDrawRangeElements);
            std::vector<std::string> drawn;
            // The arguments of the draws depend on the volume built, so they are reduced to a
            // word; what counts is their place among the state changes.
            for (const std::string &text : Texts(drawnSlots))
                drawn.push_back(text.rfind("glDrawRangeElements", 0) == 0 ? "draw" : text);
            EXPECT_EQ(drawn, c.drawn) << c.what << " " << mode;
        }
        /* The shown volumes are plain draws whatever the method. */
        R_SetDrawMode(R_DRAWMODE_SHOWSHADOWVOLUME);
        TestGL_ClearCalls();
        R_DrawBatch(1, list, NULL);
        EXPECT_EQ(Draws(), 1) << c.what;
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
        // Each case restarts the renderer, because the check's setting at start-up is part of what
        // is tested. The cvar is set after R_Init and reaches the draw with the next R_BeginFrame:
        // "0" without a frame still checks.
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
    // 4, 5 and 7 lie within the 4 vertices from 4 on. The draw carries 4 and 4 + 4 = 8 as its
    // range and 3 * 1 elements; with buffer 0 the last argument is the address of the array
    // itself. The check is still on from the last case.
    TestGL_ClearCalls();
    EXPECT_EQ(Test_Captured([&] { R_DrawTriangles(4, 4, 1, good, 0, 0); }), "");
    EXPECT_EQ(Last(DYNGL_SLOT_glDrawRangeElements)->args,
              (std::vector<double>{GL_TRIANGLES, 4, 8, 3, GL_UNSIGNED_INT, (double)(uintptr_t)good}));
}

TEST_F(DrawTest, TrianglesWithoutRangeElementsUseDrawElements)
{
    // Stands for a GL without this entry point. With element buffer 7 the last argument is a byte
    // offset into it, so the buffer has to be bound before the draw.
    DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active = NULL;
    const unsigned int elements[3] = {0, 1, 2};
    R_DrawTriangles(0, 3, 1, elements, 7, 96);
    EXPECT_EQ(Texts({DYNGL_SLOT_glDrawElements, DYNGL_SLOT_glBindBufferARB}),
              (std::vector<std::string>{Call("glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, 7}),
                                        Call("glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_INT, 96})}));
}

/* ---------------------------------------------------------------------- */
/* batch drawing */

TEST_F(DrawTest, ABadBatchDrawsNothingOfTheList)
{
    int model = Test_BoxModel("three", Row({"m/a", "m/b", "m/c"}), false);
    Model *m = (Model *)Model_Get(model);
    // Good batches come before the bad one in most lists, so a draw made on the way would show:
    // the list is checked whole before anything is drawn. The material number 100000 is one no
    // material was registered under.
    struct Case {
        const char *what;
        std::vector<unsigned int> list;
        void (*spoil)(Model *);
        std::string out;
    } cases[] = {
        {"index past the batches", {0, 1, 3}, nullptr, "^1R_DrawBatch batchindex out of bounds\n"},
        {"material not found", {0, 2}, [](Model *m) { m->batches[2].material = 100000; },
         "^1R_DrawBatch failed to find material\n"},
        {"no triangles", {0, 1}, [](Model *m) { m->batches[1].numtriangles = 0; }, "^1R_DrawBatch num_triangles < 1\n"},
        {"no vertices", {0, 1}, [](Model *m) { m->batches[1].numvertices = 0; }, "^1R_DrawBatch num_vertices < 1\n"},
        /* The first fault is the one reported. */
        {"two faults", {5, 1}, [](Model *m) { m->batches[1].numvertices = 0; },
         "^1R_DrawBatch batchindex out of bounds\n"},
    };
    for (int mode : {R_DRAWMODE_GENERIC, R_DRAWMODE_AMBIENT, R_DRAWMODE_SHADOWVOLUME}) {
        for (const Case &c : cases) {
            // Copied before and put back after each case, so that the faults do not add up.
            ModelBatch saved[3] = {m->batches[0], m->batches[1], m->batches[2]};
            if (c.spoil)
                c.spoil(m);
            R_SetDrawMode((R_DrawMode)mode);
            Entity(model);
            TestGL_ClearCalls();
            unsigned int batches = R_State.stats.drawModes[mode].batches;
            std::string out = Test_Captured([&] { R_DrawBatch((int)c.list.size(), c.list.data(), NULL); });
            EXPECT_EQ(out, c.out) << c.what << " in mode " << mode;
            EXPECT_EQ(Draws(), 0) << c.what << " in mode " << mode;
            EXPECT_EQ(R_State.stats.drawModes[mode].batches, batches) << c.what;
            for (int i = 0; i < 3; i++)
                m->batches[i] = saved[i];
        }
    }
    EXPECT_EQ(R_State.stats.shadowRebuilds, 0u);

    /* Count 0 counts a batch and draws nothing; no model draws nothing quietly; a missing one says so. */
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    Entity(model);
    TestGL_ClearCalls();
    EXPECT_EQ(Test_Captured([] { R_DrawBatch(0, NULL, NULL); }), "");
    // 1 overall: none of the refused lists above was counted in mode 0, this empty one was.
    EXPECT_EQ(R_State.stats.drawModes[0].batches, 1u);
    // Model 0 is no model, which is not an error. The name registered next has no file behind it,
    // so looking it up fails and prints.
    Entity(0);
    EXPECT_EQ(Test_Captured([] { R_DrawBatch(0, NULL, NULL); }), "");
    Entity(Model_Register("nowhere.obj", 0));
    EXPECT_EQ(Test_Captured([] { R_DrawBatch(0, NULL, NULL); }), "^1R_DrawBatch failed to find model\n");
    EXPECT_EQ(R_State.stats.drawModes[0].batches, 1u);
    EXPECT_EQ(Draws(), 0);
}

/* Mode 0 per run of one material: one bind, then each batch's own range of vertices and elements. */
TEST_F(DrawTest, RunsOfOneMaterialBindOnce)
{
    int model = Test_BoxModel("four", Row({"m/a", "m/b", "m/c", "m/back"}), false);
    Model *m = (Model *)Model_Get(model);
    int a = m->batches[0].material, b = m->batches[1].material;
    m->batches[2].material = a; /* materials a b a ... */
    GLuint texA = Texture_GetTexNum(Material_Get(a)->color), texB = Texture_GetTexNum(Material_Get(b)->color);
    // Neighbours in the list with one material share a bind; the list is not reordered. So 0, 2, 1
    // with materials a, a, b needs two binds, while 0, 1, 2 with a, b, a needs three.
    struct Case {
        std::vector<unsigned int> list;
        std::vector<double> binds;
    } cases[] = {
        {{0, 2, 1}, {(double)texA, (double)texB}},
        {{0, 1, 2}, {(double)texA, (double)texB, (double)texA}},
        {{2, 0}, {(double)texA}},
    };
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    Entity(model);
    for (const auto &c : cases) {
        TestGL_ClearCalls();
        R_DrawBatch((int)c.list.size(), c.list.data(), NULL);
        std::vector<double> binds;
        std::vector<std::string> draws;
        for (const TestGLCall &call : TestGL_Calls()) {
            if (call.slot == DYNGL_SLOT_glBindTexture)
                binds.push_back(call.args[1]);
            if (call.slot == DYNGL_SLOT_glDrawRangeElements)
                draws.push_back(Call("glDrawRangeElements", call.args));
        }
        EXPECT_EQ(binds, c.binds);
        std::vector<std::string> expected;
        // Elements are 32-bit, three a triangle, so a batch starts 12 bytes further on for each
        // triangle before it: one that begins at triangle 12 starts at 144 bytes. In a buffer that
        // is added to the model's offset; without one the argument is the element's address.
        for (unsigned int i : c.list) {
            const ModelBatch &batch = m->batches[i];
            expected.push_back(Call("glDrawRangeElements",
                                    {GL_TRIANGLES, (double)batch.firstvertex,
                                     (double)(batch.firstvertex + batch.numvertices), 3.0 * batch.numtriangles,
                                     GL_UNSIGNED_INT,
                                     m->element3i_bufferobject
                                         ? (double)(m->element3i_bufferoffset + 12 * (size_t)batch.firsttriangle)
                                         : (double)(uintptr_t)(m->element3i + 3 * (size_t)batch.firsttriangle)}));
        }
        EXPECT_EQ(draws, expected);
        /* Every draw resolves to the batch's own box, through the model's buffers. */
        ASSERT_EQ(TestGL_Draws().size(), c.list.size());
        for (size_t d = 0; d < c.list.size(); d++)
            for (const TestGLVertex &v : TestGL_Draws()[d].vertices)
                ASSERT_TRUE(v.x >= 2.0f * c.list[d] && v.x <= 2.0f * c.list[d] + 1) << d;
    }
    // batches counts calls of R_DrawBatch, three here, not the batches listed. Triangles add up
    // per listed box: 3 + 3 + 2 boxes of 12 make 96.
    EXPECT_EQ(R_State.stats.drawModes[0].batches, 3u);
    EXPECT_EQ(R_State.stats.drawModes[0].triangles, (3u + 3u + 2u) * 12u);
}

/* What the entity and the list got before is got again once a resource was loaded or unloaded since. */
TEST_F(DrawTest, AMaterialOrModelUnloadedBetweenDrawsIsGotAgain)
{
    int model = Test_BoxModel("reloaded", Row({"m/a"}), false);
    const unsigned int list[1] = {0};
    /* The texture bound last before the draw. */
    auto bound = [] {
        // Stays -1 when nothing was bound. The search ends at the first draw, so later binds do
        // not count.
        double texture = -1;
        for (const TestGLCall &call : TestGL_Calls()) {
            if (call.slot == DYNGL_SLOT_glBindTexture)
                texture = call.args[1];
            if (call.slot == DYNGL_SLOT_glDrawRangeElements)
                break;
        }
        return texture;
    };
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    Entity(model);
    TestGL_ClearCalls();
    R_DrawBatch(1, list, NULL);
    // The number stays valid across an unload; Material_Get loads the material again under it.
    int material = M(model)->batches[0].material;
    double before = bound();
    EXPECT_EQ(before, (double)Texture_GetTexNum(Material_Get(material)->color));

    /* The material's file now names another image: the next draw of the same entity binds it. */
    Put("m/a.bkmaterial", "texture color t/b.tga\n");
    Resource_Unload(RESOURCE_TYPE_MATERIAL, material);
    TestGL_ClearCalls();
    // Neither mode nor entity is set again: the draw itself has to notice that what it looked up
    // before is out of date.
    R_DrawBatch(1, list, NULL);
    EXPECT_EQ(bound(), (double)Texture_GetTexNum(Material_Get(material)->color));
    EXPECT_NE(bound(), before);

    /* A model gone since R_SetEntity is looked for again, not drawn from what it was. */
    Resource_Unload(RESOURCE_TYPE_MODEL, model);
    TestGL_ClearCalls();
    // The model was built in memory and has no file, so it cannot be loaded again and the draw has
    // to report it.
    std::string printed = Test_Captured([&] { R_DrawBatch(1, list, NULL); });
    EXPECT_NE(printed.find("R_DrawBatch failed to find model"), std::string::npos) << printed;
    EXPECT_EQ(Draws(), 0);
}

TEST_F(DrawTest, TransparentBackgroundsMultiplyFirst)
{
    int model = Test_BoxModel("two", Row({"m/a", "m/back"}), false);
    const Material *plain = Material_Get(M(model)->batches[0].material);
    const Material *back = Material_Get(M(model)->batches[1].material);
    GLuint colourA = Texture_GetTexNum(plain->color), colourBack = Texture_GetTexNum(back->color),
           background = Texture_GetTexNum(back->background);
    // Gives the transparent program just these three uniforms and two samplers. The fog texture's
    // unit shows up below as a bind of texture 0, as no fog is set.
    Prepare(R_SHADERMODE_TRANSPARENT, 0, {R_UNIFORM_EYEPOSITION, R_UNIFORM_AMBIENTCOLOR, R_UNIFORM_FOGRANGERECIP},
            {R_SAMPLER_COLOR, R_SAMPLER_FOGBLEND});
    const unsigned int both[2] = {0, 1}, plainOnly[1] = {0};

    R_SetDrawMode(R_DRAWMODE_TRANSPARENT);
    Entity(model);
    TestGL_ClearCalls();
    R_DrawBatch(2, both, NULL);
    /* The background pass: generic shader, multiplying blend, only the batch that has one; then the surfaces. */
    std::vector<std::string> calls = Texts({DYNGL_SLOT_glUseProgramObjectARB, DYNGL_SLOT_glBlendFunc,
                                            DYNGL_SLOT_glBindTexture, DYNGL_SLOT_glDrawRangeElements});
    for (std::string &text : calls)
        if (text.rfind("glDrawRangeElements", 0) == 0)
            text = "draw";
    const double generic = Program(R_SHADERMODE_GENERIC, 0), transparent = Program(R_SHADERMODE_TRANSPARENT, 0);
    // GL_ZERO, GL_SRC_COLOR multiplies what is already on screen by the background texture; a
    // screen value of 0.8 under a texel of 0.5 becomes 0.4. Then program and blending are put back
    // before the surfaces are drawn over it. The first material has no background and takes no
    // part in the first pass.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         Call("glUseProgramObjectARB", {generic}), Call("glBlendFunc", {GL_ZERO, GL_SRC_COLOR}),
                         Call("glBindTexture", {GL_TEXTURE_2D, (double)background}), "draw",
                         Call("glUseProgramObjectARB", {transparent}),
                         Call("glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}),
                         Call("glUseProgramObjectARB", {transparent}), Call("glBindTexture", {GL_TEXTURE_2D, 0}),
                         Call("glBindTexture", {GL_TEXTURE_2D, (double)colourA}), "draw",
                         Call("glBindTexture", {GL_TEXTURE_2D, (double)colourBack}), "draw"}));
    EXPECT_EQ(Last(DYNGL_SLOT_glUniform3fARB)->args[0], 1000 + R_UNIFORM_AMBIENTCOLOR);

    /* Without a background nothing is multiplied. */
    TestGL_ClearCalls();
    // The mode is still entered, so blending needs no setting: a blend call here would come from a
    // background pass.
    R_DrawBatch(1, plainOnly, NULL);
    EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glBlendFunc), 0);
    EXPECT_EQ(Draws(), 1);
    EXPECT_EQ(Last(DYNGL_SLOT_glUseProgramObjectARB)->args[0], transparent);
}

} // namespace

namespace {

/* What GL has bound per unit after the recorded calls: (unit, target) -> name. */
std::map<std::pair<int, double>, double> BoundTextures(int startUnit)
{
    std::map<std::pair<int, double>, double> bound;
    // The unit that was active before the list began is not in the list, so the caller passes it
    // in. A later bind to the same unit and target replaces the earlier one; a pair without a bind
    // reads as 0 through operator[].
    int unit = startUnit;
    for (const TestGLCall &call : TestGL_Calls()) {
        if (call.slot == DYNGL_SLOT_glActiveTextureARB)
            unit = (int)call.args[0] - GL_TEXTURE0_ARB;
        if (call.slot == DYNGL_SLOT_glBindTexture)
            bound[{unit, call.args[0]}] = call.args[1];
    }
    return bound;
}

/* The values given to a uniform location by glUniform1f to glUniform4f, the last call's. */
std::vector<double> UniformAt(int location)
{
    // Empty when the location was not set, which the tests use to show that a uniform was left
    // alone. The location itself, args[0], is dropped.
    std::vector<double> values;
    for (const TestGLCall &call : TestGL_Calls())
        if ((call.slot == DYNGL_SLOT_glUniform1fARB || call.slot == DYNGL_SLOT_glUniform2fARB ||
             call.slot == DYNGL_SLOT_glUniform3fARB || call.slot == DYNGL_SLOT_glUniform4fARB) &&
            call.args[0] == location)
            values.assign(call.args.begin() + 1, call.args.end());
    return values;
}

// The last matrix handed to KeepMatrixUniform: 16 values, then location, count and transpose, 19
// numbers in all. Tests clear it before a draw, so empty means no call.
std::vector<float> g_matrixUniform;
void DYNGL_APIENTRY KeepMatrixUniform(GLint location, GLsizei count, GLboolean transpose, const GLfloat *value)
{
    // GL gets a pointer here, and the values behind it need not outlive the call, so they are
    // copied at once.
    g_matrixUniform.assign(value, value + 16);
    g_matrixUniform.push_back((float)location);
    g_matrixUniform.push_back((float)count);
    g_matrixUniform.push_back((float)transpose);
}

std::vector<double> Floats(std::initializer_list<float> values)
{
    // The values pass through float first, so that an expected 1.0f / 200 carries the same
    // rounding as the float given to GL.
    return std::vector<double>(values.begin(), values.end());
}

} // namespace

/* Which permutation each material asks for, in each lit mode: the prepared record's program is used. */
TEST_F(DrawTest, LitPassesChoosePermutationsFromTheMaterial)
{
    /* A material without a glow image has no glow, whatever its colour says. */
    const std::string colour = "texture color t/a.tga\n";
    // A black colour switches its term off, so the bits expected for each of these materials come
    // from the few properties left on.
    Put("m/lit.bkmaterial", colour + "uniform DiffuseColor 0.5 0.5 0.5\nuniform SpecularColor 0 0 0\n");
    Put("m/shiny.bkmaterial", colour + "uniform SpecularColor 1 1 1\nuniform DiffuseColor 0 0 0\n");
    Put("m/glow.bkmaterial",
        colour + "uniform DiffuseColor 0 0 0\nuniform SpecularColor 0 0 0\ntexture glow t/glow.tga\n");
    Put("m/dull.bkmaterial", colour + "uniform DiffuseColor 0 0 0\nuniform SpecularColor 0 0 0\n"
                                      "uniform Offsetmapping_Scale 0.5\n");
    Put("m/splat.bkmaterial", colour + "uniform DiffuseColor 0 0 0\nuniform SpecularColor 0 0 0\n"
                                       "uniform Offsetmapping_Scale 0.5\ntexture splatmap t/splat.tga\n");
    int model = Test_BoxModel("lit", Row({"m/lit", "m/shiny", "m/glow", "m/dull", "m/splat"}), false);
    const int D = R_SHADERPERMUTATION_DIFFUSE, S = R_SHADERPERMUTATION_SPECULAR, G = R_SHADERPERMUTATION_GLOW,
              F = R_SHADERPERMUTATION_FOG, M = R_SHADERPERMUTATION_SHADOWMAP, C = R_SHADERPERMUTATION_CUBEFILTER,
              P = R_SHADERPERMUTATION_SPLATMAP, O = R_SHADERPERMUTATION_OFFSETMAPPING;
    // A black diffuse colour does not rule the diffuse bit out: the shiny material has specular
    // alone and still asks for both, since specular brings diffuse with it. The dull one, with
    // both black, gets no bit until offset mapping is on.
    struct Case {
        int mode;
        unsigned int batch;
        int sunShadowMap, fog, offsetMapping;
        int bits;
    } cases[] = {
        {R_DRAWMODE_AMBIENT, 0, 0, 0, 0, D},
        {R_DRAWMODE_AMBIENT, 1, 0, 0, 0, S | D},
        {R_DRAWMODE_AMBIENT, 2, 0, 0, 0, G},
        {R_DRAWMODE_AMBIENT, 3, 0, 0, 0, 0},
        {R_DRAWMODE_AMBIENT, 3, 0, 0, 1, O},
        {R_DRAWMODE_AMBIENT, 4, 0, 0, 1, P}, /* a splat map wins over offset mapping */
        {R_DRAWMODE_AMBIENT, 0, 1, 1, 0, M | F | D},
        /* The light passes: the light's colours instead of the sun's, a cube filter, never glow or the sun's map. */
        {R_DRAWMODE_LIGHT, 0, 1, 0, 0, D | C},
        {R_DRAWMODE_LIGHT_STENCIL, 1, 0, 1, 0, F | S | D | C},
        {R_DRAWMODE_LIGHT, 2, 0, 0, 0, C},
        {R_DRAWMODE_LIGHT, 4, 0, 0, 1, P | C},
    };
    const float white[3] = {1, 1, 1}, none[3] = {0, 0, 0};
    const Vec3d sun = {0, 0, -1};
    int fogTexture = Texture_Register("t/c.tga", 1, 0, 0);
    for (const Case &c : cases) {
        int shaderMode = c.mode == R_DRAWMODE_AMBIENT ? R_SHADERMODE_AMBIENT : R_SHADERMODE_LIGHTSOURCE;
        // Just the expected record is prepared. A draw that asked for another would end on a
        // different program, and having to build one would print.
        Prepare(shaderMode, c.bits);
        R_SetGlobalLighting(white, white, white, white, sun, c.sunShadowMap);
        R_SetFog(c.fog ? fogTexture : 0, 100);
        R_State.offsetMapping = c.offsetMapping;
        R_SetDrawMode((R_DrawMode)c.mode);
        Entity(model);
        TestGL_ClearCalls();
        std::string out = Test_Captured([&] { R_DrawBatch(1, &c.batch, NULL); });
        EXPECT_EQ(out, "") << "mode " << c.mode << " batch " << c.batch; /* no other pair was asked for */
        EXPECT_EQ(Last(DYNGL_SLOT_glUseProgramObjectARB)->args[0], Program(shaderMode, c.bits))
            << "mode " << c.mode << " batch " << c.batch;
    }
    /* No colour in the light: nothing but the cube filter. */
    Mat4 light;
    Mat4_SetFromOriginAnglesScale(&light, 0, 0, 10, 0, 0, 0, 50);
    R_SetLight(1, 1, &light, none, 0, white, white, white);
    R_SetFog(0, 0);
    Prepare(R_SHADERMODE_LIGHTSOURCE, C);
    R_SetDrawMode(R_DRAWMODE_LIGHT);
    Entity(model);
    // Even the material with a specular colour gets no lighting bit: what counts is the product of
    // light and material colour, here zero.
    const unsigned int shiny = 1;
    TestGL_ClearCalls();
    R_DrawBatch(1, &shiny, NULL);
    EXPECT_EQ(Last(DYNGL_SLOT_glUseProgramObjectARB)->args[0], Program(R_SHADERMODE_LIGHTSOURCE, C));
}

TEST_F(DrawTest, LitPassesBindEverySamplerAndSetEveryUniform)
{
    Put("m/lit.bkmaterial", "texture color t/a.tga\ntexture gloss t/gloss.tga\ntexture normal t/normal.tga\n"
                            "texture glow t/glow.tga\ntexture splatmap t/splat.tga\n"
                            "texture splat_r_top_color t/s1.tga\ntexture splat_a_side_normal t/s2.tga\n"
                            "texture splat_g_side_gloss t/b.tga\n"
                            "uniform AmbientColor 0.5 0.25 1\nuniform DiffuseColor 1 0.5 0.25\n"
                            "uniform SpecularColor 2 2 2\nuniform SpecularPower 8\nuniform GlowColor 0.5 0.5 0.5\n"
                            "uniform Offsetmapping_Scale 0.125\nuniform Offsetmapping_Bias -0.25\n"
                            "uniform Splatmap_Scale 3\n");
    int model = Test_BoxModel("one", Row({"m/lit"}), false);
    const Material *mat = Material_Get(M(model)->batches[0].material);
    // Every location and sampler exists in the two records, so a value missing later was left out
    // by the draw, not by the shader.
    std::set<int> uniforms, samplers;
    for (int u = 0; u < R_UNIFORM_COUNT; u++)
        uniforms.insert(u);
    for (int s = 0; s < R_SAMPLER_COUNT; s++)
        samplers.insert(s);
    const int litBits = R_SHADERPERMUTATION_DIFFUSE | R_SHADERPERMUTATION_SPECULAR | R_SHADERPERMUTATION_SPLATMAP;
    const int ambientBits = litBits | R_SHADERPERMUTATION_GLOW | R_SHADERPERMUTATION_SHADOWMAP |
                            R_SHADERPERMUTATION_FOG;
    Prepare(R_SHADERMODE_AMBIENT, ambientBits, uniforms, samplers);
    Prepare(R_SHADERMODE_LIGHTSOURCE, litBits | R_SHADERPERMUTATION_CUBEFILTER | R_SHADERPERMUTATION_FOG, uniforms,
            samplers);
    DynGL_EntryPoints[DYNGL_SLOT_glUniformMatrix4fvARB].active = (DynGL_Proc)KeepMatrixUniform;

    // Powers of two, so the products with the material's colours are exact and can be compared
    // without a tolerance: diffuse (1, 2, 4) times (1, 0.5, 0.25) gives (1, 1, 1), specular 0.25
    // times 2 gives 0.5.
    const float glowScale[3] = {2, 2, 2}, ambient[3] = {0.5, 0.5, 0.5}, diffuse[3] = {1, 2, 4},
                specular[3] = {0.25, 0.25, 0.25};
    const Vec3d sun = {0, 0, -2};
    R_SetGlobalLighting(glowScale, ambient, diffuse, specular, sun, 1);
    int fogTexture = Texture_Register("t/c.tga", 1, 0, 0), lightmap = Texture_Register("t/b.tga", 1, 0, 0);
    R_SetFog(fogTexture, 200);
    // Cascade k gets a range of 64 * (k + 1); the first four, 64, 128, 192 and 256, come back
    // below in the range uniform.
    for (int k = 0; k < R_MAXCASCADEVIEWS; k++) {
        Mat4 sunMatrix;
        Mat4_SetFromOriginAnglesScale(&sunMatrix, 0, 0, 100, 90, 0, 0, 1);
        R_View_SetSunShadowCascade(&R_State.cascadeViews[k], (unsigned int)k, 2048, &sunMatrix, 64.0f * (k + 1), 2);
    }
    Mat4 entity;
    // Moved, turned and scaled, so that eye, light and sun in the entity's space differ from their
    // world values and a mix-up shows.
    Mat4_SetFromOriginAnglesScale(&entity, 5, 6, 7, 0, 90, 0, 2);
    R_SetEntity(3, 1, &entity, 10, model, lightmap);
    const R_EntityBlock &e = R_State.entity;
    const unsigned int list[1] = {0};

    R_SetDrawMode(R_DRAWMODE_AMBIENT);
    TestGL_ClearCalls();
    g_matrixUniform.clear();
    int unit = R_State.bindings.activeUnit;
    R_DrawBatch(1, list, NULL);
    ASSERT_EQ(Last(DYNGL_SLOT_glUseProgramObjectARB)->args[0], Program(R_SHADERMODE_AMBIENT, ambientBits));

    auto name = [](int texture) { return (double)Texture_GetTexNum(texture); };
    std::map<std::pair<int, double>, double> bound = BoundTextures(unit);
    // The three arguments of R_SAMPLER_SPLAT are layer, side or top, and kind of map: (3, 1, 0) is
    // the top colour of layer R, (0, 0, 2) the side normal of layer A.
    struct Bind {
        int sampler;
        int texture;
    } binds[] = {
        {R_SAMPLER_COLOR, mat->color},          {R_SAMPLER_GLOSS, mat->gloss},
        {R_SAMPLER_NORMAL, mat->normal},        {R_SAMPLER_GLOW, mat->glow},
        {R_SAMPLER_LIGHTMAP, lightmap},         {R_SAMPLER_FOGBLEND, fogTexture},
        {R_SAMPLER_SHADOWMAP, R_State.shadowMap.texture}, {R_SAMPLER_SPLATMAP, mat->splatmap},
        {R_SAMPLER_SPLAT(3, 1, 0), mat->splatcolor[MATERIAL_SPLAT_R_TOP]},
        {R_SAMPLER_SPLAT(0, 0, 2), mat->splatnormal[MATERIAL_SPLAT_A_SIDE]},
        {R_SAMPLER_SPLAT(2, 0, 1), mat->splatgloss[MATERIAL_SPLAT_G_SIDE]},
    };
    for (const Bind &b : binds) {
        // BoundTextures gives 0 for a unit that was not bound, so an expected texture of 0 could
        // match by accident.
        ASSERT_NE(b.texture, 0) << b.sampler;
        EXPECT_EQ(bound[std::make_pair(b.sampler, (double)GL_TEXTURE_2D)], name(b.texture)) << "sampler " << b.sampler;
    }
    EXPECT_NE(name(mat->splatcolor[MATERIAL_SPLAT_R_TOP]), name(mat->splatnormal[MATERIAL_SPLAT_A_SIDE]));

    auto at = [](int uniform) { return UniformAt(1000 + uniform); };
    // Light colour times material colour: ambient 0.5 times (0.5, 0.25, 1). The specular power
    // goes along unscaled as the fourth number of its uniform.
    EXPECT_EQ(at(R_UNIFORM_AMBIENTCOLOR), Floats({0.25f, 0.125f, 0.5f}));
    EXPECT_EQ(at(R_UNIFORM_DIFFUSECOLOR), Floats({1, 1, 1}));
    EXPECT_EQ(at(R_UNIFORM_SPECULARCOLORPOWER), Floats({0.5f, 0.5f, 0.5f, 8}));
    EXPECT_EQ(at(R_UNIFORM_GLOWCOLOR), Floats({1, 1, 1}));
    EXPECT_EQ(at(R_UNIFORM_EYEPOSITION), Floats({(float)e.eye[0], (float)e.eye[1], (float)e.eye[2]}));
    EXPECT_EQ(at(R_UNIFORM_DIFFUSEDIR),
              Floats({(float)e.sunDirection[0], (float)e.sunDirection[1], (float)e.sunDirection[2]}));
    // Set although the permutation has no offset mapping: a uniform is filled in wherever the
    // record has a location for it.
    EXPECT_EQ(at(R_UNIFORM_OFFSETMAPPING_SCALE), Floats({0.125f}));
    EXPECT_EQ(at(R_UNIFORM_OFFSETMAPPING_BIAS), Floats({-0.25f}));
    EXPECT_EQ(at(R_UNIFORM_FOGRANGERECIP), Floats({1.0f / 200}));
    EXPECT_EQ(at(R_UNIFORM_SPLATMAP_SCALE), Floats({3}));
    EXPECT_EQ(at(R_UNIFORM_SHADOWMAP_LODRANGES), Floats({64, 128, 192, 256}));
    EXPECT_EQ(at(R_UNIFORM_SHADOWMAP_TEXTURESCALE), Floats({1.0f / 4096, 1.0f / 8192}));
    // The sun has a direction and no position, so the ambient pass leaves this one alone.
    EXPECT_EQ(at(R_UNIFORM_LIGHTPOSITION), std::vector<double>{});
    for (int k = 0; k < R_MAXCASCADEVIEWS; k++) {
        const R_View &v = R_State.cascadeViews[k];
        EXPECT_EQ(at(R_UNIFORM_SHADOWMAP_PARAMETERS0 + k),
                  Floats({v.shadowScaleX, v.shadowScaleY, v.tileCentreX, v.tileCentreY}))
            << k;
    }
    /* Cascade 0's view times the entity, column after column, not transposed. */
    Mat4 toCascade;
    Mat4_Concat(&toCascade, &R_State.cascadeViews[0].view, &entity);
    ASSERT_EQ(g_matrixUniform.size(), 19u);
    // GL reads matrices column by column, so row r of column c is at c * 4 + r: the x translation,
    // row 0 of column 3, at 12.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_FLOAT_EQ(g_matrixUniform[c * 4 + r], (float)MAT4(&toCascade, r, c)) << r << "," << c;
    EXPECT_EQ(std::vector<float>(g_matrixUniform.begin() + 16, g_matrixUniform.end()),
              (std::vector<float>{1000 + R_UNIFORM_SHADOWMAP_MATRIX, 1, 0}));

    /* A light pass: the light's products and position, the entity-to-light matrix on unit 3, the cube filter. */
    R_SetDrawMode(R_DRAWMODE_LIGHT);
    TestGL_ClearCalls();
    g_matrixUniform.clear();
    unit = R_State.bindings.activeUnit;
    R_DrawBatch(1, list, NULL);
    ASSERT_EQ(Last(DYNGL_SLOT_glUseProgramObjectARB)->args[0],
              Program(R_SHADERMODE_LIGHTSOURCE, litBits | R_SHADERPERMUTATION_CUBEFILTER | R_SHADERPERMUTATION_FOG));
    // The light's own colours are white, so the material's values come through unchanged; with the
    // sun's ambient of 0.5 the first would be 0.25.
    EXPECT_EQ(at(R_UNIFORM_AMBIENTCOLOR), Floats({0.5f, 0.25f, 1}));
    EXPECT_EQ(at(R_UNIFORM_DIFFUSECOLOR), Floats({1, 0.5f, 0.25f}));
    EXPECT_EQ(at(R_UNIFORM_SPECULARCOLORPOWER), Floats({2, 2, 2, 8}));
    EXPECT_EQ(at(R_UNIFORM_LIGHTPOSITION),
              Floats({(float)e.lightOrigin[0], (float)e.lightOrigin[1], (float)e.lightOrigin[2]}));
    // These belong to the sun and to glow, which a light pass leaves out. The record has locations
    // for them, so an empty result means they were not set.
    for (int only : {R_UNIFORM_DIFFUSEDIR, R_UNIFORM_GLOWCOLOR, R_UNIFORM_SHADOWMAP_LODRANGES})
        EXPECT_EQ(at(only), std::vector<double>{}) << only;
    EXPECT_TRUE(g_matrixUniform.empty());
    EXPECT_EQ(at(R_UNIFORM_SHADOWMAP_PARAMETERS0 + 7).size(), 4u);
    bound = BoundTextures(unit);
    EXPECT_EQ(bound[std::make_pair((int)R_SAMPLER_CUBE, (double)GL_TEXTURE_CUBE_MAP_ARB)],
              name(R_State.light.cubeTexture));
    /* The texture matrix of unit 3, once, before the draw. */
    std::vector<std::string> order;
    for (const TestGLCall &call : TestGL_Calls())
        if (call.slot == DYNGL_SLOT_glLoadMatrixd || call.slot == DYNGL_SLOT_glDrawRangeElements)
            order.push_back(call.slot == DYNGL_SLOT_glLoadMatrixd ? "matrix" : "draw");
    EXPECT_EQ(order, (std::vector<std::string>{"matrix", "draw"}));

    /* The cascade parameters only where the first of them exists. */
    R_ShaderPermutation *record = R_Shader_Find(R_SHADERMODE_LIGHTSOURCE,
                                                litBits | R_SHADERPERMUTATION_CUBEFILTER | R_SHADERPERMUTATION_FOG);
    // Takes one location away from the record the same draw uses again. The others still exist,
    // yet are not set, as the first one stands for the whole group.
    record->uniforms[R_UNIFORM_SHADOWMAP_PARAMETERS0] = -1;
    TestGL_ClearCalls();
    R_DrawBatch(1, list, NULL);
    for (int k = 1; k < R_MAXCASCADEVIEWS; k++)
        EXPECT_EQ(at(R_UNIFORM_SHADOWMAP_PARAMETERS0 + k), std::vector<double>{}) << k;
}

namespace {

/* The drawn vertices' z coordinates, all draws since the last clear. */
std::set<float> DrawnHeights(void)
{
    std::set<float> heights;
    for (const TestGLDraw &d : TestGL_Draws())
        for (const TestGLVertex &v : d.vertices)
            heights.insert(v.z);
    return heights;
}

Mat4 Lift(double z)
{
    Mat4 m;
    // Moves up and neither turns nor scales, so skinned normals and tangents keep their values and
    // heights show whether a pose was used.
    Mat4_SetFromOriginAnglesScale(&m, 0, 0, z, 0, 0, 0, 1);
    return m;
}

} // namespace

/* With a pose each listed batch is skinned at its own range, and only the outputs the mode reads. */
TEST_F(DrawTest, APoseSkinsExactlyTheListedBatches)
{
    // Six different material names keep the six boxes apart as six batches. The last three have no
    // file behind them, which does not stop their batches from being drawn.
    int model = Test_BoxModel("six", Row({"m/a", "m/b", "m/c", "m/a2", "m/b2", "m/c2"}), true);
    const Model *m = M(model);
    const Mat4 pose = Lift(5);
    const unsigned int all[6] = {0, 1, 2, 3, 4, 5}, some[2] = {3, 5};
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    Entity(model);
    R_DrawBatch(6, all, &pose); /* the scratch arrays now exist */
    R_BatchScratch &s = R_State.batchScratch;
    // A value no skinned result has: heights come out between 5 and 6 and tangents within -1 to 1.
    // Whatever still holds -100 after the draw was not written.
    std::fill(s.positions, s.positions + 3 * m->numvertices, -100.0f);
    std::fill(s.svectors, s.svectors + 3 * m->numvertices, -100.0f);

    TestGL_ClearCalls();
    R_DrawBatch(2, some, &pose);
    // The unit boxes reach from 0 to 1 and are lifted by 5.
    EXPECT_EQ(DrawnHeights(), (std::set<float>{5, 6}));
    for (unsigned int b = 0; b < 6; b++) {
        const ModelBatch &batch = m->batches[b];
        bool listed = b == 3 || b == 5;
        for (uint32_t v = batch.firstvertex; v < batch.firstvertex + batch.numvertices; v++) {
            ASSERT_EQ(s.positions[3 * v + 2] != -100.0f, listed) << "batch " << b;
            ASSERT_EQ(s.svectors[3 * v], -100.0f) << "mode 0 reads no tangents";
        }
    }
    /* The light pass reads the tangents too: skinned, and pointed at on units 1 to 3. */
    R_SetDrawMode(R_DRAWMODE_LIGHT);
    TestGL_ClearCalls();
    R_DrawBatch(2, some, &pose);
    const ModelBatch &three = m->batches[3];
    EXPECT_NE(s.svectors[3 * three.firstvertex], -100.0f);
    // The texture coordinates come from the model, as a pose does not change them; the other three
    // arrays are the skinned ones.
    std::vector<double> pointers;
    for (const TestGLCall &call : TestGL_Calls())
        if (call.slot == DYNGL_SLOT_glTexCoordPointer)
            pointers.push_back(call.args[3]);
    const double coords = m->texcoord2f_bufferobject ? (double)m->texcoord2f_bufferoffset
                                                     : (double)(uintptr_t)m->texcoord2f;
    EXPECT_EQ(pointers, (std::vector<double>{coords, (double)(uintptr_t)s.svectors, (double)(uintptr_t)s.tvectors,
                                             (double)(uintptr_t)s.normals}));
    /* Without a pose the model's own arrays are drawn. */
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    TestGL_ClearCalls();
    R_DrawBatch(2, some, NULL);
    EXPECT_EQ(DrawnHeights(), (std::set<float>{0, 1}));
    EXPECT_EQ(Last(DYNGL_SLOT_glVertexPointer)->args[3], m->vertex3f_bufferobject
                                                             ? (double)m->vertex3f_bufferoffset
                                                             : (double)(uintptr_t)m->vertex3f);
}

TEST_F(DrawTest, DebugModeDrawsEdgesThenFillsAgain)
{
    int model = Test_BoxModel("two", Row({"m/a", "m/b"}), false);
    const unsigned int list[2] = {0, 1};
    R_SetDrawMode(R_DRAWMODE_DEBUG);
    Entity(model);
    TestGL_ClearCalls();
    R_DrawBatch(2, list, NULL);
    // Texture binds and coordinate pointers are in the filter so that their absence from the
    // expected list proves the debug mode sets neither for a batch. Filling has to be restored,
    // since the polygon mode would otherwise carry over to whatever is drawn next.
    std::vector<std::string> calls = Texts({DYNGL_SLOT_glPolygonMode, DYNGL_SLOT_glDrawRangeElements,
                                            DYNGL_SLOT_glBindTexture, DYNGL_SLOT_glTexCoordPointer});
    for (std::string &text : calls)
        if (text.rfind("glDrawRangeElements", 0) == 0)
            text = "draw";
    EXPECT_EQ(calls, (std::vector<std::string>{Call("glPolygonMode", {GL_FRONT_AND_BACK, GL_LINE}), "draw", "draw",
                                               Call("glPolygonMode", {GL_FRONT_AND_BACK, GL_FILL})}));
}

/* A volume is built once and drawn from the cache until its versions, side or batch list change. */
TEST_F(DrawTest, VolumesAreRebuiltExactlyWhenTheirSourceChanges)
{
    int model = Test_BoxModel("three", Row({"m/a", "m/back", "m/b"}), false);
    Model *m = (Model *)Model_Get(model);
    const unsigned int all[3] = {0, 1, 2}, first[1] = {0}, swapped[3] = {2, 1, 0};
    int entityVersion = 1, lightVersion = 1;
    // Returns how many volumes the draw rebuilt, as a difference, since the counter runs on
    // between draws and starts again with a frame.
    auto draw = [&](int mode, int count, const unsigned int *list) {
        R_SetDrawMode((R_DrawMode)mode);
        Entity(model, 3, entityVersion);
        unsigned int before = R_State.stats.shadowRebuilds;
        TestGL_ClearCalls();
        R_DrawBatch(count, list, NULL);
        EXPECT_EQ(Draws(), 1);
        return R_State.stats.shadowRebuilds - before;
    };
    EXPECT_EQ(draw(R_DRAWMODE_SHADOWVOLUME, 3, all), 1u);
    /* The batch with a background casts nothing: only boxes 0 and 2 are sources. */
    EXPECT_EQ(R_State.stats.shadowSourceTriangles, 24u);
    EXPECT_EQ(R_State.stats.shadowSourceVertices, 16u);
    for (const TestGLVertex &v : TestGL_Draws().at(0).vertices)
        ASSERT_TRUE(v.z > 0.5f || v.x < 1.5f || v.x > 3.5f) << "a front cap of the background box";
    /*
     * The light at (0, 0, 10) sees box 0's top (2 caps of 2 triangles, 4 sides of 2) and box 2's top and
     * -x side (2 caps of 4 triangles, 6 sides of 2); each lit vertex twice, once extruded.
     */
    EXPECT_EQ(R_State.stats.shadowVolumeTriangles, (2u * 2u + 4u * 2u) + (2u * 4u + 6u * 2u));
    EXPECT_EQ(R_State.stats.shadowVolumeVertices, 2u * (4u + 6u));

    // The steps build on one another: each starts from the volume the step before left in the
    // cache. A change of side rebuilds, so the two sides share one cached volume and do not get
    // one each; showing a volume uses the same one as counting with it.
    struct Step {
        const char *what;
        std::function<void()> change;
        int mode;
        int count;
        const unsigned int *list;
        unsigned int rebuilds;
    } steps[] = {
        {"nothing", [] {}, R_DRAWMODE_SHADOWVOLUME, 3, all, 0},
        {"shown, same side", [] {}, R_DRAWMODE_SHOWSHADOWVOLUME, 3, all, 0},
        {"entity version", [&] { entityVersion++; }, R_DRAWMODE_SHADOWVOLUME, 3, all, 1},
        {"light version", [&] { SetScene(++lightVersion); }, R_DRAWMODE_SHADOWVOLUME, 3, all, 1},
        {"model version", [&] { m->version++; }, R_DRAWMODE_SHADOWVOLUME, 3, all, 1},
        {"dark side", [] {}, R_DRAWMODE_SHADOWVOLUME_DARKSIDE, 3, all, 1},
        {"dark side again, shown", [] {}, R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE, 3, all, 0},
        {"lit side", [] {}, R_DRAWMODE_SHADOWVOLUME, 3, all, 1},
        {"fewer batches", [] {}, R_DRAWMODE_SHADOWVOLUME, 1, first, 1},
        {"the same batch", [] {}, R_DRAWMODE_SHADOWVOLUME, 1, first, 0},
        {"others in another order", [] {}, R_DRAWMODE_SHADOWVOLUME, 3, swapped, 1},
        {"a new frame", [] { R_BeginFrame(1); }, R_DRAWMODE_SHADOWVOLUME, 3, swapped, 0},
    };
    for (const Step &step : steps) {
        step.change();
        EXPECT_EQ(draw(step.mode, step.count, step.list), step.rebuilds) << step.what;
    }
    /* Unused for a frame (r_cacheframes 1): dropped, built again. */
    R_BeginFrame(2);
    // Frame 1 was the last to draw the volume, frame 2 passes without it, and the start of frame 3
    // drops it.
    R_BeginFrame(3);
    EXPECT_EQ(draw(R_DRAWMODE_SHADOWVOLUME, 3, swapped), 1u);
}

/*
 * More vertices than skinning starts with room for, more triangles than
 * planes, and a volume of more vertices than the volume array's first size:
 * the arrays grow to the model before anything is written to them.
 */
TEST_F(DrawTest, ModelsPastTheFirstScratchSizesAreSkinnedAndShadowed)
{
    // 265 * 265 vertices make 264 * 264 cells of two triangles each, past the 70000 vertices and
    // 131072 triangles asserted below.
    const int n = 265; /* vertices on a side: 70225 vertices, 139392 triangles */
    int index = Model_Register("big", 0);
    // Fills the cache entry by hand, the way a loader would: begin the load, build in the entry's
    // zone, then hand over the model as its data. The callback given here is what takes the model
    // down on unload.
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MODEL, index, Model_UnloadCallback);
    Model *m = (Model *)Mem_Alloc(entry->zone, sizeof(Model), __FILE__, __LINE__);
    // The full weight of 255 is on joint 0, so the pose moves each vertex by its whole lift.
    const unsigned char joints[4] = {0, 0, 0, 0}, weights[4] = {255, 0, 0, 0};
    Model_Build_Begin(m, entry->zone, 1, 2 * n * n, n * n);
    Test_ModelOneJoint(m, entry->zone);
    int material = Material_Register("m/a", 1);
    // Centres the grid: 265 / 2 is 132 in whole numbers, so x and y run from -132 to 132 and the
    // light stands over the middle.
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            Model_Build_AddVertex(m, (float)x - n / 2, (float)y - n / 2, 0, 0, 0, 1, 0, 0, -1, joints, weights);
    // Each cell gives two triangles with a shared diagonal from a to d. Both turn
    // counter-clockwise seen from +z, so they face the light.
    for (int y = 0; y + 1 < n; y++)
        for (int x = 0; x + 1 < n; x++) {
            uint32_t a = (uint32_t)(y * n + x), b = a + 1, c = a + (uint32_t)n, d = c + 1;
            Model_Build_AddTriangle(m, material, a, b, d);
            Model_Build_AddTriangle(m, material, a, d, c);
        }
    Model_Build_Finish(m);
    entry->data = m;
    ASSERT_GT(m->numvertices, 70000u);
    ASSERT_GT(m->numtriangles, 131072u);
    ASSERT_LE(m->numbatches, 1024u);

    std::vector<unsigned int> list(m->numbatches);
    for (unsigned int b = 0; b < m->numbatches; b++)
        list[b] = b;
    const Mat4 pose = Lift(5);
    R_SetDrawMode(R_DRAWMODE_LIGHT);
    Entity(index);
    TestGL_ClearCalls();
    R_DrawBatch((int)list.size(), list.data(), &pose);
    // One height for the whole plane: every drawn vertex was skinned, including those past the
    // first size of the arrays.
    EXPECT_EQ(DrawnHeights(), std::set<float>{5});
    const R_BatchScratch &s = R_State.batchScratch;
    EXPECT_GE(s.skinVertices, (int)m->numvertices);
    EXPECT_EQ(s.normals[3 * (m->numvertices - 1) + 2], 1.0f);

    /* Light above the middle: every triangle faces it, the volume holds two vertices per model vertex. */
    R_SetDrawMode(R_DRAWMODE_SHADOWVOLUME);
    TestGL_ClearCalls();
    R_DrawBatch((int)list.size(), list.data(), &pose);
    EXPECT_EQ(R_State.stats.shadowRebuilds, 1u);
    EXPECT_EQ(R_State.stats.shadowVolumeVertices, 2 * m->numvertices);
    // Two caps for each triangle that faces the light; the sides along the rim come on top.
    EXPECT_GE(R_State.stats.shadowVolumeTriangles, 2 * m->numtriangles);
    EXPECT_GE(s.volumeVertices, (int)(2 * m->numvertices));
    EXPECT_GE(s.planeTriangles, (int)m->numtriangles);
    EXPECT_GE(s.buildTriangles, (int)m->numtriangles);
    ASSERT_EQ(TestGL_Draws().size(), 1u);
    // Counts vertices at height 5, three for each front cap. Back caps are extruded away from the
    // light and lie lower. Sides along the rim have vertices at 5 as well, so the sum may be
    // larger.
    size_t caps = 0;
    for (const TestGLVertex &v : TestGL_Draws()[0].vertices)
        caps += v.z == 5;
    EXPECT_GE(caps, 3 * (size_t)m->numtriangles); /* every front cap, at the skinned height */

    /* A smaller model afterwards keeps the grown arrays. */
    int small = Test_BoxModel("small", Row({"m/b"}), false);
    Entity(small);
    const unsigned int one = 0;
    R_DrawBatch(1, &one, NULL);
    EXPECT_EQ(R_State.batchScratch.skinVertices, s.skinVertices);
    EXPECT_EQ(R_State.batchScratch.buildTriangles, s.buildTriangles);
}

/* ---------------------------------------------------------------------- */
/* real GL */

namespace {

class ShadowGLTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_GameVideoUp(work.c_str())) << SDL_GetError();
        /* The program's shaders and engine images, and two materials of plain white. */
        const std::string shipped = std::string(BRASMOK_SOURCE_DIR) + "/base/";
        for (const char *name : {"shaders/generic.vert", "shaders/generic.frag", "shaders/zfill.vert",
                                 "shaders/transparent.vert", "shaders/transparent.frag", "shaders/material.glsl",
                                 "white.tga", "vxfont.tga", "engine/default.tga", "engine/default_norm.tga",
                                 "engine/default_gloss.tga", "engine/default_glow.tga", "engine/default_px.tga",
                                 "engine/default_nx.tga", "engine/default_py.tga", "engine/default_ny.tga",
                                 "engine/default_pz.tga", "engine/default_nz.tga"}) {
            std::string data = Test_ReadFile(shipped + name);
            ASSERT_FALSE(data.empty()) << name;
            ASSERT_EQ(Test_WriteFile(base + name, data), 1) << name;
        }
        // With specular and ambient black a pixel shows the light's diffuse part alone, so a
        // shadowed one is exactly 0 and not just darker.
        const char *white = "texture color white.tga\nuniform DiffuseColor 1 1 1\nuniform SpecularColor 0 0 0\n"
                            "uniform AmbientColor 0 0 0\n";
        ASSERT_EQ(Test_WriteFile(base + "m/floor.bkmaterial", white), 1);
        ASSERT_EQ(Test_WriteFile(base + "m/box.bkmaterial", white), 1);
    }
    void TearDown() override
    {
        Test_GameVideoDown();
    }
    void SetArgs(const std::vector<std::string> &args)
    {
        // argv points into the strings of argStore, so the store is complete before any address is
        // taken, and both vectors are members: they have to live as long as System_State holds the
        // pointers.
        argStore = args;
        argStore.insert(argStore.begin(), "brasmok");
        argPointers.clear();
        for (std::string &a : argStore)
            argPointers.push_back(&a[0]);
        System_State.argc = (int)argPointers.size();
        System_State.argv = argPointers.data();
    }

    // 4 to 3, like the 0.75 to 0.5625 of the view set in Frame, so pixels are square.
    static const int kWidth = 160, kHeight = 120;

    /* Starts the renderer with the switches; the floor and the box are made again, the start flushed them. */
    void Start(const std::vector<std::string> &args)
    {
        // The switches have to be in place before the video mode is set, since that starts the
        // renderer, which reads them when it picks its capabilities.
        SetArgs(args);
        std::string out = Test_Captured([] { ASSERT_EQ(System_SetVideoMode(kWidth, kHeight, 32, 0, 1), 1); });
        ASSERT_EQ(R_State.initialised, 1) << out;
        // The floor's top is at z = 0, 40 units across. The box hangs above it from z = 2 to 6,
        // and from -2 to 2 on x and y, so light from the side throws its shadow past it.
        floor = Test_BoxModel("floor", {{-20, -20, -1, 40, 40, 1, "m/floor"}}, false);
        box = Test_BoxModel("caster", {{-2, -2, 2, 4, 4, 4, "m/box"}}, false);
    }

    /*
     * One frame as the view draws it: depth of both, then with depth writes
     * off and additive blending the stencil cleared, both volumes, and the
     * light where the stencil holds 128 (mode 11) or everywhere (mode 10).
     * The camera looks straight down from 40 units; the light is off to +x.
     */
    std::vector<unsigned char> Frame(int lightMode, int boxVersion = 1)
    {
        Mat4 camera, light;
        const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
        const Vec3d down = {0, 0, -1};
        const unsigned int one = 0;
        R_BeginFrame(1);
        Mat4_SetFromOriginAnglesScale(&camera, 0, 0, 40, 90, 0, 0, 1);
        R_View_SetPerspective(&view, 0, 0, kWidth, kHeight, &camera, 0.75f, 0.5625f, 1, 200);
        R_SetView(&view);
        R_SetGlobalLighting(black, black, black, black, down, 0);
        Mat4_SetFromOriginAnglesScale(&light, 15, 0, 20, 0, 0, 0, 60);
        R_SetLight(1, 1, &light, white, 0, black, white, black);
        // Both models have to be in the depth buffer before the volumes, since counting works by
        // volume faces failing the depth test against them.
        R_SetDrawMode(R_DRAWMODE_ZFILL);
        R_SetEntity(1, 1, NULL, 30, floor, 0);
        R_DrawBatch(1, &one, NULL);
        R_SetEntity(2, boxVersion, NULL, 4, box, 0);
        R_DrawBatch(1, &one, NULL);
        // Volumes and light read the depth laid down above and must not change it; the lit
        // surfaces match it under their mode's less-or-equal test.
        R_SetDepthMask(0);
        R_SetBlendFunc(GL_ONE, GL_ONE);
        // Clears to the value the light pass compares with, so a pixel no volume covers counts as
        // lit.
        R_ClearStencil();
        R_SetDrawMode(R_DRAWMODE_SHADOWVOLUME);
        R_SetEntity(1, 1, NULL, 30, floor, 0);
        R_DrawBatch(1, &one, NULL);
        R_SetEntity(2, boxVersion, NULL, 4, box, 0);
        R_DrawBatch(1, &one, NULL);
        R_SetDrawMode((R_DrawMode)lightMode);
        R_SetEntity(1, 1, NULL, 30, floor, 0);
        R_DrawBatch(1, &one, NULL);
        R_SetEntity(2, boxVersion, NULL, 4, box, 0);
        R_DrawBatch(1, &one, NULL);
        // Put back for what follows: GL clears the depth buffer only while depth writes are on, so
        // the next frame would otherwise keep this one's depth.
        R_SetDepthMask(1);
        R_SetBlendFunc(GL_ONE, GL_ZERO);
        R_EndFrame();
        std::vector<unsigned char> pixels(kWidth * kHeight * 4);
        // Four bytes a pixel, row 0 at the bottom of the window, which is why RedAt does not turn
        // y around.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    /* Red of the pixel showing a point of the floor (z = 0). */
    int RedAt(const std::vector<unsigned char> &pixels, double x, double y) const
    {
        // Repeats GL's own path: to the eye, to clip space, divide by w, then from -1..1 to
        // pixels. The origin, right under the camera, falls on pixel (80, 60), byte (60 * 160 +
        // 80) * 4 = 38720. It uses the view of the last Frame. If something stands above the
        // point, its pixel shows that instead.
        double in[4] = {x, y, 0, 1}, eye[4], clip[4];
        Mat4_TransformVec4(&view.view, in, eye);
        Mat4_TransformVec4(&view.projection, eye, clip);
        int px = (int)((clip[0] / clip[3] + 1) * 0.5 * kWidth), py = (int)((clip[1] / clip[3] + 1) * 0.5 * kHeight);
        return pixels[(size_t)(py * kWidth + px) * 4];
    }

    std::vector<std::string> argStore;
    std::vector<char *> argPointers;
    int floor = 0, box = 0;
    R_View view;
};

} // namespace

TEST_F(ShadowGLTest, EveryStencilMethodShadowsTheSamePixels)
{
    // One switch more a row takes away one method more, until only the two-pass one is left.
    struct Method {
        std::vector<std::string> args;
        int twoSide, ati;
    } methods[] = {
        {{}, 1, 1},
        {{"-nostenciltwoside"}, 0, 1},
        {{"-nostenciltwoside", "-noseparatestencil"}, 0, 0},
    };
    std::vector<unsigned char> first;
    for (const Method &m : methods) {
        Start(m.args);
        // Makes sure the switches worked; otherwise all three rounds might run the same method and
        // agree for that reason alone.
        ASSERT_EQ(R_State.capabilities.stencilTwoSide, m.twoSide);
        ASSERT_EQ(R_State.capabilities.separateStencilATI, m.ati);
        std::vector<unsigned char> shadowed;
        std::string out = Test_Captured([&] { shadowed = Frame(R_DRAWMODE_LIGHT_STENCIL); });
        EXPECT_EQ(out.find("^1"), std::string::npos) << out;
        /* Lit floor beside the box; its shadow towards -x; the box's own top. */
        EXPECT_GT(RedAt(shadowed, 10, 8), 100) << m.args.size();
        // The ray from the light at (15, 0, 20) to (-6, 0, 0) is at x = 15 - 0.7 * 21 = 0.3 when
        // it comes down to z = 6, so it hits the top of the box. Towards (10, 8, 0) it passes
        // beside the box.
        EXPECT_EQ(RedAt(shadowed, -6, 0), 0) << m.args.size();
        EXPECT_GT(RedAt(shadowed, 0, 0), 50) << m.args.size();
        // The first method's picture is the reference; the others must match it in every byte.
        if (first.empty())
            first = shadowed;
        else
            EXPECT_TRUE(shadowed == first) << "method " << m.args.size() << " shadows other pixels";

        /* Without the stencil test the same spot is lit: the darkness is the volume's. */
        std::vector<unsigned char> unshadowed = Frame(R_DRAWMODE_LIGHT);
        EXPECT_GT(RedAt(unshadowed, -6, 0), 100);
    }
}

TEST_F(ShadowGLTest, VolumesAreBuiltAgainOnlyWhenSomethingChanged)
{
    Start({});
    // Each Frame begins with R_BeginFrame, which sets the counters back, so the numbers are those
    // of one frame.
    Frame(R_DRAWMODE_LIGHT_STENCIL);
    EXPECT_EQ(R_State.stats.shadowRebuilds, 2u); /* the floor's and the box's, new */
    Frame(R_DRAWMODE_LIGHT_STENCIL);
    EXPECT_EQ(R_State.stats.shadowRebuilds, 0u);
    // The box has not moved; a new version number is enough for its volume to be built again. The
    // floor's comes from the cache.
    std::vector<unsigned char> moved = Frame(R_DRAWMODE_LIGHT_STENCIL, 2);
    EXPECT_EQ(R_State.stats.shadowRebuilds, 1u); /* the box's version */
    EXPECT_EQ(RedAt(moved, -6, 0), 0);
}
