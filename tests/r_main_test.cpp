/*
 * The renderer's life cycle, extension probes, error check points, scissor
 * and screenshots, on the real GL of the tests' X server.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cvar.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_input.h"
#include "g_main.h"
#include "nfile.h"
#include "nmemory.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "resource.h"
#include "system.h"
#include "test_gl.h"
#include "test_support.h"
#include "test_targa.h"
#include "test_video.h"

namespace {

// The order is that of the probe lines printed at start-up, and the tests rely on positions: 0 is
// multitexture, 4 to 6 are the shader extensions, with the vertex shader at 5. A new probe has to
// take the same place in ProbeFlags.
const char *const kProbes[10] = {
    "GL_ARB_multitexture",         "GL_ARB_texture_env_combine",        "GL_ARB_texture_cube_map",
    "GL_ARB_vertex_buffer_object", "GL_ARB_shader_objects",             "GL_ARB_vertex_shader",
    "GL_ARB_fragment_shader",      "GL_EXT_texture_filter_anisotropic", "GL_EXT_stencil_two_side",
    "GL_ATI_separate_stencil",
};

/* The probe flags in the order of kProbes. */
std::vector<int> ProbeFlags(void)
{
    const R_Capabilities &c = R_State.capabilities;
    return {c.multitexture,  c.textureEnvCombine, c.textureCubeMap,           c.vertexBufferObject,
            c.shaderObjects, c.vertexShader,      c.fragmentShader,           c.textureFilterAnisotropic,
            c.stencilTwoSide, c.separateStencilATI};
}

// Matches part anywhere in a line and keeps the printed order. No match gives an empty vector, so
// callers can check for a count of zero.
std::vector<std::string> LinesWith(const std::string &text, const std::string &part)
{
    std::vector<std::string> found;
    for (const std::string &line : Test_Lines(text))
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

std::string Without(const std::string &list, const std::string &drop)
{
    std::istringstream in(list);
    std::string name, out;
    while (in >> name)
        if (name != drop)
            out += name + " ";
    return out;
}

class RendererTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_GameVideoUp(work.c_str())) << SDL_GetError();
    }
    void TearDown() override { Test_GameVideoDown(); }
    void SetArgs(const std::vector<std::string> &args)
    {
        argStore = args;
        argStore.insert(argStore.begin(), "brasmok");
        argPointers.clear();
        for (std::string &a : argStore)
            argPointers.push_back(&a[0]);
        System_State.argc = (int)argPointers.size();
        System_State.argv = argPointers.data();
    }
    static bool OpenGL(int width = 320, int height = 240)
    {
        return System_SetVideoMode(width, height, 32, 0, 1) == 1;
    }

    // argStore owns the characters and argPointers is the array behind System_State.argv, so
    // neither may change while the arguments are in use.
    std::vector<std::string> argStore;
    std::vector<char *> argPointers;
};

} // namespace

TEST_F(RendererTest, StartsOnTheGLWindowAndProbesEveryExtension)
{
    // A failing ASSERT_TRUE in the lambda leaves only the lambda; the assertion on the next line
    // is what ends the test when the start failed.
    std::string out = Test_Captured([] { ASSERT_TRUE(OpenGL()); });
    ASSERT_EQ(R_State.initialised, 1);
    EXPECT_EQ(R_State.checkErrors, 1); /* until the first frame */
    EXPECT_EQ(R_State.traceErrors, 0);
    EXPECT_NE(Mem_FindZone("renderer"), nullptr);

    const R_Capabilities &c = R_State.capabilities;
    EXPECT_EQ(ProbeFlags(), std::vector<int>(10, 1));
    EXPECT_GT(c.textureUnits, 1);
    for (int limit : {c.maxVertexUniformComponents, c.maxVaryingFloats, c.maxVertexAttribs, c.maxTextureImageUnits,
                      c.maxCombinedTextureImageUnits, c.maxTextureCoords, c.maxFragmentUniformComponents})
        EXPECT_GT(limit, 0);

    std::vector<std::string> expected;
    for (const char *name : kProbes) {
        expected.push_back(std::string("Checking for ") + name + ": Yes.");
        // Comparing pointers is enough, as name comes out of kProbes itself. The texture unit
        // count is printed directly after the multitexture probe.
        if (name == kProbes[0])
            expected.push_back("(" + std::to_string(c.textureUnits) + " TMUs)");
    }
    std::vector<std::string> probes;
    // rfind at position 0 is a prefix test, so a line that merely mentions the words further on is
    // not collected.
    for (const std::string &line : Test_Lines(out))
        if (line.rfind("Checking for ", 0) == 0 || line.find("TMUs") != std::string::npos)
            probes.push_back(line);
    EXPECT_EQ(probes, expected);
    EXPECT_EQ(LinesWith(out, "^1").size(), 0u) << out; /* no GL error during start-up */

    // A 4096 by 8192 map with tiles of 2048 holds 2 tiles across and 4 down, eight in all.
    EXPECT_EQ(R_State.shadowMap.width, 4096);
    EXPECT_EQ(R_State.shadowMap.height, 8192);
    EXPECT_EQ(R_State.shadowMap.tileSize, 2048);
    EXPECT_NE(R_State.shadowMap.framebuffer, 0);
    // Quad n uses the four vertices from 4n on as two triangles: 4n, 4n+1, 4n+2 and 4n, 4n+2,
    // 4n+3. Index 1530 begins quad 1530 / 6 = 255, whose first vertex is 1020.
    const unsigned int lastQuad[6] = {1020, 1021, 1022, 1020, 1022, 1023};
    EXPECT_EQ(std::vector<unsigned int>(R_State.quadIndices, R_State.quadIndices + 6),
              (std::vector<unsigned int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(std::vector<unsigned int>(R_State.quadIndices + 1530, R_State.quadIndices + 1536),
              std::vector<unsigned int>(lastQuad, lastQuad + 6));

    /* The cvars, with their ranges. */
    EXPECT_STREQ(Cvar_GetValue("r_cacheframes")->string, "1");
    EXPECT_STREQ(Cvar_GetValue("r_fontwidth")->string, "8");
    // Cvar_Set returns 0 for a value outside the registered range and 1 for one it accepts.
    EXPECT_EQ(Cvar_Set("r_paranoid", "2"), 0);
    EXPECT_EQ(Cvar_Set("r_fontheight", "7"), 0);
    EXPECT_EQ(Cvar_Set("r_fontheight", "32"), 1);

    /* A second start changes nothing. */
    R_State.screenshotCounter = 5;
    EXPECT_EQ(Test_Captured([] { R_Init(); }), "");
    // The counter was moved to 5 beforehand so that a start which reset the state would show here.
    EXPECT_EQ(R_State.screenshotCounter, 5);
}

TEST_F(RendererTest, CommandLineSwitchesTurnTheirProbesOff)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<int> flags; /* in probe order */
    };
    // The second case mixes upper case with arguments that are no probe switches. The third needs
    // only eight switches for ten flags, because -noshader clears three of them.
    const std::vector<Case> cases = {
        {{"-noshader"}, {1, 1, 1, 1, 0, 0, 0, 1, 1, 1}},
        {{"-NOMTEX", "-novbo", "+echo", "x"}, {0, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
        {{"-nomtex", "-nocombine", "-nocubemap", "-novbo", "-noshader", "-noanisotropic", "-nostenciltwoside",
          "-noseparatestencil"},
         std::vector<int>(10, 0)},
    };
    // From the second pass on, the previous window is still open. Opening another one starts the
    // renderer again, which repeats the probes with the new arguments.
    for (const Case &c : cases) {
        SetArgs(c.args);
        std::string out = Test_Captured([] { ASSERT_TRUE(OpenGL()); });
        EXPECT_EQ(ProbeFlags(), c.flags) << c.args[0];
        std::vector<std::string> expected;
        for (int i = 0; i < 10; i++)
            expected.push_back(std::string("Checking for ") + kProbes[i] +
                               (c.flags[i] ? ": Yes." : ": Disabled. (Commandline)"));
        EXPECT_EQ(LinesWith(out, "Checking for "), expected);
        // Without multitexture one unit remains, and the line with the count is not printed.
        if (!c.flags[0]) {
            EXPECT_EQ(R_State.capabilities.textureUnits, 1);
            EXPECT_EQ(LinesWith(out, "TMUs").size(), 0u);
        }
        // Flag 5 is the vertex shader probe; with it off the attribute limit is not filled in from
        // the driver but stays 0.
        if (!c.flags[5]) {
            EXPECT_EQ(R_State.capabilities.maxVertexAttribs, 0);
        }
    }
}

TEST_F(RendererTest, CheckPointsFollowTheCvarsFromTheFirstFrame)
{
    ASSERT_TRUE(OpenGL());
    const std::string here = __FILE__;

    /* Start-up checks whatever r_paranoid says. */
    int line = 0;
    std::string out = Test_Captured([&] { glEnable(0x1234); line = __LINE__; R_CheckError(); });
    EXPECT_EQ(out, "^1GL_INVALID_ENUM at ^7" + here + ":" + std::to_string(line) + "\n");
    EXPECT_EQ(R_State.lastError, GL_INVALID_ENUM);

    /* From the first frame on r_paranoid 0: the error is neither read nor reported. */
    R_BeginFrame(2.5);
    EXPECT_EQ(R_State.checkErrors, 0);
    EXPECT_EQ(R_State.frameTime, 2.5);
    out = Test_Captured([] { glEnable(0x1234); R_CheckError(); R_EndFrame(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);

    Cvar_Set("r_paranoid", "1");
    R_BeginFrame(3);
    out = Test_Captured([&] { glClearStencil(0); glGetIntegerv(0x1234, NULL); line = __LINE__; R_CheckError(); });
    EXPECT_EQ(out, "^1GL_INVALID_ENUM at ^7" + here + ":" + std::to_string(line) + "\n");

    /* Tracing prints every check point, the renderer's own included. */
    Cvar_Set("r_errortrace", "1");
    out = Test_Captured([] { R_BeginFrame(4); R_EndFrame(); });
    std::vector<std::string> traces = LinesWith(out, "R_CheckError called at ");
    ASSERT_EQ(traces.size(), 7u) << out; /* the frame's three and the depth wrappers' two each */
    EXPECT_EQ(LinesWith(out, "r_state.cpp:").size(), 4u) << out;
    EXPECT_NE(traces[6].find("r_main.cpp:"), std::string::npos);
    EXPECT_EQ(LinesWith(out, "^1").size(), 0u) << out;

    /* After the stop the check points are silent. */
    R_Shutdown();
    EXPECT_EQ(R_State.checkErrors, 0);
    EXPECT_EQ(R_State.traceErrors, 0);
    out = Test_Captured([] { glEnable(0x1234); R_CheckError(); });
    EXPECT_EQ(out, "");
    glGetError();
}

TEST_F(RendererTest, ErrorReportsNameTheCodeAndThePlace)
{
    // R_ReportError gets the code as an argument, so no window is needed. A code without a name is
    // printed in decimal: 0x0506 is 5 * 256 + 6 = 1286.
    const std::vector<std::pair<int, std::string>> cases = {
        {0x0500, "^1GL_INVALID_ENUM at ^7f.cpp:7\n"},      {0x0501, "^1GL_INVALID_VALUE at ^7f.cpp:7\n"},
        {0x0502, "^1GL_INVALID_OPERATION at ^7f.cpp:7\n"}, {0x0503, "^1GL_STACK_OVERFLOW at ^7f.cpp:7\n"},
        {0x0504, "^1GL_STACK_UNDERFLOW at ^7f.cpp:7\n"},   {0x0505, "^1GL_OUT_OF_MEMORY at ^7f.cpp:7\n"},
        {0x8031, "^1GL_TABLE_TOO_LARGE at ^7f.cpp:7\n"},   {0x0506, "^1GL UNKNOWN (1286) at ^7f.cpp:7\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Test_Captured([&] { R_ReportError(c.first, "f.cpp", 7); }), c.second);
}

TEST_F(RendererTest, LifeCycleAcrossModeChanges)
{
    /* A window without GL leaves the renderer down, and nothing crashes. */
    ASSERT_EQ(System_SetVideoMode(320, 240, 32, 0, 0), 1);
    EXPECT_EQ(R_State.initialised, 0);
    // R_BeginFrame starts a stopped renderer, but only where there is an OpenGL window to start
    // on. Here it has to return without doing so.
    R_BeginFrame(1);
    R_EndFrame();
    R_SetScissor(0, 0, 1, 1);
    EXPECT_EQ(Test_Captured([] { R_WriteScreenshot(); }), "^1R_WriteScreenshot: no OpenGL window to read\n");
    EXPECT_EQ(R_State.initialised, 0);

    ASSERT_TRUE(OpenGL());
    EXPECT_EQ(R_State.initialised, 1);
    // A value other than the default, so that the checks after each mode change can tell a kept
    // cvar from a newly registered one.
    Cvar_Set("r_paranoid", "1");

    /* GL to GL: the binding is made again for the new context; the cvars are kept, not registered twice. */
    std::string out = Test_Captured([] { ASSERT_TRUE(OpenGL(400, 300)); });
    EXPECT_EQ(R_State.initialised, 1);
    EXPECT_EQ(DynGL_HasExtension("GL_EXT_framebuffer_object"), 1);
    EXPECT_EQ(LinesWith(out, "already exists").size(), 0u) << out;
    EXPECT_EQ(LinesWith(out, "Checking for ").size(), 10u);
    EXPECT_EQ(Cvar_GetValue("r_paranoid")->intvalue, 1);

    /* GL to a plain window takes the binding away; back to GL loads it again. */
    ASSERT_EQ(System_SetVideoMode(320, 240, 32, 0, 0), 1);
    EXPECT_EQ(R_State.initialised, 0);
    EXPECT_EQ(DynGL_HasExtension("GL"), 0);
    // The active pointer is what the plain window must clear; a stale one would still lead into
    // the old context.
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glClear].active, nullptr);
    ASSERT_TRUE(OpenGL());
    EXPECT_EQ(R_State.initialised, 1);
    R_BeginFrame(0);
    // r_paranoid has kept its 1 through three mode changes, so the first frame leaves checking on.
    EXPECT_EQ(R_State.checkErrors, 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    /* Stopping twice is harmless; a frame starts a stopped renderer. */
    R_Shutdown();
    R_Shutdown();
    EXPECT_EQ(Mem_FindZone("renderer"), nullptr);
    // The OpenGL window is still open, so unlike the frame on the plain window this one brings the
    // renderer back.
    R_BeginFrame(7);
    EXPECT_EQ(R_State.initialised, 1);
    EXPECT_EQ(R_State.frameTime, 7);
}

TEST_F(RendererTest, ACvarSetBeforeTheStartKeepsItsValue)
{
    // At this point the cvar has no range yet. Start-up has to add the range without putting the
    // default in place of the value.
    Cvar_SetOrCreate("r_paranoid", "1");
    ASSERT_TRUE(OpenGL());
    EXPECT_EQ(Cvar_GetValue("r_paranoid")->intvalue, 1);
    EXPECT_EQ(Cvar_Set("r_paranoid", "3"), 0); /* registered with its range now */
    R_BeginFrame(0);
    EXPECT_EQ(R_State.checkErrors, 1);
}

TEST_F(RendererTest, UnusableBindingsAreRefusedOncePerWindow)
{
    ASSERT_TRUE(OpenGL());
    R_Shutdown();
    DynGL_DisableExtension("GL_EXT_framebuffer_object");
    std::string out = Test_Captured([] {
        R_Init();
        R_BeginFrame(0);
        R_BeginFrame(0);
    });
    EXPECT_EQ(out, "^1R_Init: the OpenGL driver lacks ^7GL_EXT_framebuffer_object\n");
    EXPECT_EQ(R_State.initialised, 0);

    /* The next window says so again, one line per missing item. */
    ASSERT_TRUE(OpenGL());
    ASSERT_EQ(R_State.initialised, 1);
    R_Shutdown();
    DynGL_Proc saved = DynGL_EntryPoints[DYNGL_SLOT_glScissor].resolved;
    DynGL_EntryPoints[DYNGL_SLOT_glScissor].resolved = NULL;
    DynGL_DisableExtension("GL_EXT_framebuffer_object");
    out = Test_Captured([] { R_BeginFrame(0); });
    EXPECT_EQ(out, "DynGL_BadFunction: Bad required function glScissor\n"
                   "^1R_Init: the OpenGL driver lacks ^7GL_EXT_framebuffer_object\n");
    EXPECT_EQ(R_State.initialised, 0);
    DynGL_EntryPoints[DYNGL_SLOT_glScissor].resolved = saved;
}

TEST_F(RendererTest, ShadersNeedAllThreeShaderExtensions)
{
    ASSERT_TRUE(OpenGL());
    const std::string driver = TestGL_DriverExtensions();
    struct Case {
        const char *what;
        std::string advertised;
        std::set<std::string> hidden;
        int shaderObjects, vertexShader;
    };
    const std::vector<Case> cases = {
        {"all three", driver, {}, 1, 1},
        {"no shader objects", Without(driver, "GL_ARB_shader_objects"), {}, 0, 1},
        {"shader objects incomplete", driver, {"glCompileShaderARB"}, 0, 1},
        {"no vertex shader", Without(driver, "GL_ARB_vertex_shader"), {}, 1, 0},
    };
    for (const Case &c : cases) {
        TestGL_Advertise(c.advertised);
        TestGL_Hide(c.hidden);
        std::string out = Test_Captured([] { ASSERT_TRUE(OpenGL()); });
        const R_Capabilities &caps = R_State.capabilities;
        EXPECT_EQ(caps.shaderObjects, c.shaderObjects) << c.what;
        EXPECT_EQ(caps.vertexShader, c.vertexShader) << c.what;
        EXPECT_EQ(caps.fragmentShader, c.shaderObjects && c.vertexShader) << c.what;
        /* The driver still advertises fragment shaders; the probe says so. */
        EXPECT_EQ(LinesWith(out, "Checking for GL_ARB_fragment_shader: Yes.").size(), 1u) << c.what;
    }
    TestGL_Reset();
}

TEST_F(RendererTest, AModeWhoseRendererRefusesFailsAndTheOpenerFallsBack)
{
    ASSERT_TRUE(OpenGL(400, 300));
    Cvar_SetOrCreate("vid_width", "800");
    Cvar_SetOrCreate("vid_height", "600");
    Cvar_SetOrCreate("vid_fullscreen", "0");
    TestGL_Hide({"glBindFramebufferEXT", "glGenFramebuffersEXT"});
    G_Globals.quit = 0;
    std::string out = Test_Captured([] { EXPECT_EQ(G_Video_Open(), 0); });
    /* The cvars' mode, the open one, then 640 x 480: each refused, with no null slot called. */
    EXPECT_EQ(LinesWith(out, "^1R_Init: the OpenGL driver lacks ^7GL_EXT_framebuffer_object").size(), 3u) << out;
    EXPECT_EQ(LinesWith(out, "Checking for ").size(), 0u) << out;
    EXPECT_EQ(Test_Lines(out).back(), "Unable to open video!");
    EXPECT_EQ(G_Globals.quit, 1);
    EXPECT_EQ(R_State.initialised, 0);
    EXPECT_EQ(DynGL_HasExtension("GL"), 0);
    /* The mode of record is the last one that opened. */
    EXPECT_EQ(System_State.width, 400);
    EXPECT_EQ(System_State.opengl, 1);

    /* The refused window gave its context up: the next GL mode loads and starts again. */
    TestGL_Reset();
    ASSERT_TRUE(OpenGL(320, 240));
    EXPECT_EQ(R_State.initialised, 1);
    G_Globals.quit = 0;
}

TEST_F(RendererTest, ScissorCountsFromTheTopEdge)
{
    ASSERT_TRUE(OpenGL());
    R_SetScissor(10, 20, 30, 40);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // GL measures y from the bottom edge to the lower side of the box: 240 - 20 - 40 = 180.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{10, 240 - 20 - 40, 30, 40}));
    GLint on = 0;
    glGetIntegerv(GL_SCISSOR_TEST, &on);
    EXPECT_EQ(on, 1);
}

namespace {

/* What writing a screenshot prints, the file layer's line included. */
std::string Written(const std::string &name)
{
    return "^6Writing ^7" + name + "\n^3wrote ^7" + name + "\n";
}

} // namespace

TEST_F(RendererTest, ScreenshotsHoldTheFrameAsTargaRowsWithoutGaps)
{
    /* 322 x 3 bytes is not a multiple of GL's row alignment. */
    const int w = 322;
    const int h = 240;
    ASSERT_TRUE(OpenGL(w, h));
    R_BeginFrame(0);
    R_SetScissor(0, 0, 10, 5); /* the top left corner */
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    R_SetScissor(w - 1, h - 1, 1, 1); /* the bottom right pixel */
    glClearColor(0, 1, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    std::string out = Test_Captured([] { R_WriteScreenshot(); });
    EXPECT_EQ(out, Written("brasmok000000.tga"));

    std::string file = Test_ReadFile(user + "brasmok000000.tga");
    ASSERT_EQ(file.size(), 18u + (size_t)w * h * 3);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, w & 0xff, w >> 8, h & 0xff, h >> 8, 24, 0};
    EXPECT_EQ(file.substr(0, 18), std::string((const char *)header, 18));

    /* Rows are stored bottom first; the image counts them from the top like the window. */
    TestImage image;
    ASSERT_TRUE(Test_ReadTarga(file, &image));
    EXPECT_EQ(Test_RegionDiffers(image, 0, 0, 10, 5, 255, 0, 0, 0), "");
    EXPECT_EQ(Test_RegionDiffers(image, 10, 0, 1, 1, 0, 0, 0, 0), "");
    EXPECT_EQ(Test_RegionDiffers(image, 0, 5, 1, 1, 0, 0, 0, 0), "");
    EXPECT_EQ(Test_RegionDiffers(image, w - 1, h - 1, 1, 1, 0, 255, 128, 0), "");
    EXPECT_EQ(Test_RegionDiffers(image, w - 2, h - 1, 1, 1, 0, 0, 0, 0), "");
    EXPECT_EQ(Test_RegionDiffers(image, 0, h - 1, 1, 1, 0, 0, 0, 0), "");
}

TEST_F(RendererTest, AScreenshotRequestWaitsForTheNextDrawnFrame)
{
    /* Asked for before any window, and across a stop and a start. */
    R_RequestScreenshot();
    ASSERT_TRUE(OpenGL());
    R_Shutdown();
    ASSERT_TRUE(OpenGL(64, 48));

    System_State.minimized = 1; /* no frame while minimized */
    System_EndFrame();
    EXPECT_FALSE(File_DoesFileExist("brasmok000000.tga"));
    System_State.minimized = 0;

    /* The frame draws the game's view and HUD, which read the game's settings. */
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Commands_Init();

    /* Left over from before the frame: the frame clears it (no notify lines over it). */
    Cvar_Set("con_notify", "0");
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::string out = Test_Captured([] { System_EndFrame(); });
    /* This game folder has no shader sources: the frame end's 2D mode says so before the shot. */
    EXPECT_NE(out.find(Written("brasmok000000.tga")), std::string::npos) << out;
    std::string file = Test_ReadFile(user + "brasmok000000.tga");
    ASSERT_EQ(file.size(), 18u + 64 * 48 * 3);
    EXPECT_EQ(file.find_first_not_of('\0', 18), std::string::npos);

    /* The request was for one frame. */
    EXPECT_EQ(Test_Captured([] { System_EndFrame(); }), "");
    EXPECT_FALSE(File_DoesFileExist("brasmok000001.tga"));
    Mem_FreeZone(G_ClientGlobals.zone);
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    memset(&G_InputState, 0, sizeof(G_InputState));
}

TEST_F(RendererTest, ScreenshotsTakeTheFirstFreeNumberAndCountOn)
{
    Test_WriteFile(user + "brasmok000000.tga", "taken");
    Test_WriteFile(user + "brasmok000001.tga", "taken");
    ASSERT_TRUE(OpenGL(64, 48));
    R_BeginFrame(0);
    EXPECT_EQ(Test_Captured([] { R_WriteScreenshot(); }), Written("brasmok000002.tga"));
    // Number 0 becomes free again, but the counter has moved past it and the next file is 3.
    remove((user + "brasmok000000.tga").c_str());
    EXPECT_EQ(Test_Captured([] { R_WriteScreenshot(); }), Written("brasmok000003.tga"));
    EXPECT_EQ(Test_ReadFile(user + "brasmok000003.tga").size(), 18u + 64 * 48 * 3);
    EXPECT_EQ(Test_ReadFile(user + "brasmok000001.tga"), "taken");

    /* Each start counts from 0 again; names on disk are skipped. */
    ASSERT_TRUE(OpenGL(64, 48));
    // Number 0 was removed above, so the restarted counter finds it free at once.
    EXPECT_EQ(Test_Captured([] { R_WriteScreenshot(); }), Written("brasmok000000.tga"));
}
