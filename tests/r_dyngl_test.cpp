/*
 * The run-time GL binding and its checking stubs on the real GL of the
 * tests' X server. Drivers that lack entry points or advertise other
 * extensions are made through the tests' GL seam: the lookup hides names,
 * and GL_EXTENSIONS answers a text of the test's choosing; everything else
 * is the driver's.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "matrix.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "system.h"
#include "test_gl.h"
#include "test_support.h"
#include "test_video.h"

namespace {

// The ranges rely on an extension's slots lying next to each other. Tests below check their sizes,
// 39 and 8, so a slot added inside a range shows up.
const int kShaderObjectsFirst = DYNGL_SLOT_glDeleteObjectARB;
const int kShaderObjectsLast = DYNGL_SLOT_glGetShaderSourceARB;
const int kVboFirst = DYNGL_SLOT_glBindBufferARB;
const int kVboLast = DYNGL_SLOT_glBufferSubDataARB;

std::string g_reported;

// Serves as the report callback. Texts are appended, so a test sees repeated reports too;
// vsnprintf cuts one longer than 255 characters.
void Reporter(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_reported += text;
}

/* Counting stand-ins installed in active pointers; each passes on to the driver. */
int g_getErrorReads;
DynGL_PFN_glGetError g_driverGetError;
// Counts the stubs' error checks, which go through the active pointer. g_driverGetError must be
// set before this is installed.
GLenum DYNGL_APIENTRY CountingGetError(void)
{
    g_getErrorReads++;
    return g_driverGetError();
}

int g_drawElementsCalls;
GLsizei g_drawElementsCount;
DynGL_PFN_glDrawElements g_driverDrawElements;
// Keeps count, to show that the fallback handed on the right number of indices.
void DYNGL_APIENTRY CountingDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices)
{
    g_drawElementsCalls++;
    g_drawElementsCount = count;
    g_driverDrawElements(mode, count, type, indices);
}

int g_drawRangeCalls;
GLuint g_drawRangeEnd;
DynGL_PFN_glDrawRangeElementsEXT g_driverDrawRange;
// Keeps end, an argument glDrawElements has no place for, to show that the range itself was handed
// on.
void DYNGL_APIENTRY CountingDrawRange(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                      const GLvoid *indices)
{
    g_drawRangeCalls++;
    g_drawRangeEnd = end;
    g_driverDrawRange(mode, start, end, count, type, indices);
}

// Compares whole names, so dropping one leaves longer names that begin with it. A B C without B
// becomes A C with a trailing blank, which adds no name when the binding splits the text.
std::string Without(const std::string &list, const std::set<std::string> &drop)
{
    std::istringstream in(list);
    std::string name, out;
    while (in >> name)
        if (!drop.count(name))
            out += name + " ";
    return out;
}

class DynGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_VideoUp()) << SDL_GetError();
        Reset();
    }
    void TearDown() override
    {
        Test_VideoDown();
        Reset();
    }
    static void Reset()
    {
        TestGL_Reset();
        g_reported.clear();
    }
    static bool OpenGL() { return System_SetVideoMode(160, 120, 32, 0, 1) == 1; }
    static std::string DriverExtensions() { return TestGL_DriverExtensions(); }
    /* Opens a GL window whose driver advertises text. */
    static bool OpenGLAdvertising(const std::string &text)
    {
        TestGL_Advertise(text);
        return OpenGL();
    }
    /* Binds the open window's context again, its driver now advertising text (the renderer stopped first). */
    static bool BindAgainAdvertising(const std::string &text)
    {
        TestGL_Advertise(text);
        R_Shutdown();
        return DynGL_GetFuncs(NULL) == 1;
    }
    static bool SlotsNull(int first, int last)
    {
        for (int i = first; i <= last; i++)
            if (DynGL_EntryPoints[i].active || DynGL_EntryPoints[i].resolved)
                return false;
        return true;
    }
};

} // namespace

TEST_F(DynGLTest, BindsEveryEntryPointOfTheDriver)
{
    ASSERT_TRUE(OpenGL());
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        EXPECT_NE(DynGL_EntryPoints[i].resolved, nullptr) << i;
        EXPECT_EQ(DynGL_EntryPoints[i].active, DynGL_EntryPoints[i].resolved) << i;
    }
    for (const char *name :
         {"GL", "GL_ARB_multitexture", "GL_ARB_texture_env_combine", "GL_ARB_texture_cube_map",
          "GL_ARB_vertex_buffer_object", "GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader",
          "GL_EXT_texture_filter_anisotropic", "GL_EXT_stencil_two_side", "GL_ATI_separate_stencil",
          "GL_ARB_transpose_matrix", "GL_EXT_draw_range_elements", "GL_EXT_framebuffer_object"})
        EXPECT_EQ(DynGL_HasExtension(name), 1) << name;
    /* Names compare exactly. */
    EXPECT_EQ(DynGL_HasExtension("gl_arb_multitexture"), 0);
    EXPECT_EQ(DynGL_HasExtension("GL_ARB_multitextur"), 0);
    EXPECT_EQ(DynGL_MissingRequiredFunction(0), nullptr);
    const GLubyte *version = glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    EXPECT_GT(strlen((const char *)version), 0u);
}

TEST_F(DynGLTest, LoadAndUnloadOutsideABinding)
{
    ASSERT_TRUE(OpenGL());
    // The renderer works through the binding, so it goes down before the library does.
    R_Shutdown();
    DynGL_UnloadLibrary();
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        ASSERT_TRUE(!DynGL_EntryPoints[i].active && !DynGL_EntryPoints[i].resolved) << i;
    // GL, the entry that stands for the core functions, goes away with the library too.
    EXPECT_EQ(DynGL_HasExtension("GL"), 0);
    DynGL_UnloadLibrary(); /* a second unload does nothing */

    /* Unloaded, every operation fails and changes nothing. */
    struct Case {
        int (*op)(void);
        const char *error;
    };
    const Case cases[] = {
        {[] { return DynGL_GetFuncs(NULL); }, "DynGL_GetFuncs: no OpenGL library loaded"},
        {[] { return DynGL_BadFunction("glDrawRangeElements", NULL); }, "DynGL_BadFunction: no OpenGL library loaded"},
        {[] { return DynGL_UseStubs(1); }, "DynGL_UseStubs: no OpenGL library loaded"},
    };
    for (const Case &c : cases) {
        // Clears the text left by the case before, so a match proves that this call set it.
        SDL_ClearError();
        EXPECT_EQ(c.op(), 0);
        EXPECT_STREQ(SDL_GetError(), c.error);
    }
    DynGL_DisableExtension("GL");
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active, nullptr);

    /* Loaded for a window that has no GL context yet: nothing is bound. */
    ASSERT_EQ(System_SetVideoMode(160, 120, 32, 0, 0), 1);
    // The window was opened without GL. A failed load must leave nothing loaded, or the next call,
    // with NULL in place of a path, would be refused as a second load.
    EXPECT_EQ(DynGL_LoadLibrary("/nonexistent/libGL.so.1"), 0);
    EXPECT_STREQ(SDL_GetError(), "DynGL_LoadLibrary: Can't load /nonexistent/libGL.so.1");
    ASSERT_EQ(DynGL_LoadLibrary(NULL), 1);
    EXPECT_EQ(DynGL_HasExtension("GL"), 0);
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glClear].active, nullptr);
    // The refusal leaves the first library loaded, so it is unloaded here before the GL window
    // loads its own.
    EXPECT_EQ(DynGL_LoadLibrary(NULL), 0);
    EXPECT_STREQ(SDL_GetError(), "DynGL_LoadLibrary: Library already loaded");
    DynGL_UnloadLibrary();

    /* And a GL window binds again. */
    ASSERT_TRUE(OpenGL());
    EXPECT_EQ(DynGL_HasExtension("GL"), 1);
    EXPECT_EQ(R_State.initialised, 1);
}

TEST_F(DynGLTest, AnExtensionTheDriverDoesNotAdvertiseStaysEmpty)
{
    ASSERT_TRUE(OpenGL());
    std::string driver = DriverExtensions();
    // Guards the test: if the driver lacked the name, leaving it out of the text would prove
    // nothing.
    ASSERT_NE(driver.find("GL_ARB_shader_objects"), std::string::npos);

    // A failed ASSERT inside the lambda ends the lambda alone, and the checks below would still
    // run.
    std::string out = Test_Captured([&] { ASSERT_TRUE(OpenGLAdvertising(Without(driver, {"GL_ARB_shader_objects"}))); });
    EXPECT_TRUE(SlotsNull(kShaderObjectsFirst, kShaderObjectsLast)); /* though the library has them all */
    EXPECT_EQ(kShaderObjectsLast - kShaderObjectsFirst + 1, 39);
    EXPECT_EQ(DynGL_HasExtension("GL_ARB_shader_objects"), 0);
    // glGetAttribLocationARB belongs to GL_ARB_vertex_shader, which is still advertised, so its
    // slot stays filled.
    EXPECT_NE(DynGL_EntryPoints[DYNGL_SLOT_glGetAttribLocationARB].active, nullptr);
    EXPECT_EQ(R_State.capabilities.shaderObjects, 0);
    EXPECT_NE(out.find("Checking for GL_ARB_shader_objects: No.\n"), std::string::npos) << out;
}

TEST_F(DynGLTest, AnIncompleteExtensionIsDisabledWhole)
{
    ASSERT_TRUE(OpenGL());
    const std::string driver = DriverExtensions();
    /* Named twice, it still goes whole: no slot of it may stay beside the empty one. */
    for (const std::string &advertised : {driver, driver + " GL_ARB_vertex_buffer_object"}) {
        TestGL_Hide({"glMapBufferARB"});
        ASSERT_TRUE(OpenGLAdvertising(advertised));
        EXPECT_TRUE(SlotsNull(kVboFirst, kVboLast));
        EXPECT_EQ(kVboLast - kVboFirst + 1, 8);
        EXPECT_EQ(DynGL_HasExtension("GL_ARB_vertex_buffer_object"), 0);
        EXPECT_EQ(R_State.capabilities.vertexBufferObject, 0);
        EXPECT_EQ(DynGL_HasExtension("GL_ARB_vertex_shader"), 1);
        EXPECT_NE(DynGL_EntryPoints[DYNGL_SLOT_glBindFramebufferEXT].active, nullptr);
    }
}

TEST_F(DynGLTest, FallbacksStandInForMissingCoreFunctions)
{
    ASSERT_TRUE(OpenGL());
    const std::string driver = DriverExtensions();
    TestGL_Hide({"glDrawRangeElements", "glLoadTransposeMatrixd", "glMultTransposeMatrixd"});
    const Mat4 a = {{2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7, 0, 0, 0, 1}};
    const Mat4 b = {{0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}};
    Mat4 ab;
    Mat4_Concat(&ab, &a, &b);

    for (bool extensions : {true, false}) {
        SCOPED_TRACE(extensions ? "with the extensions" : "without them");
        ASSERT_TRUE(OpenGLAdvertising(
            extensions ? driver : Without(driver, {"GL_EXT_draw_range_elements", "GL_ARB_transpose_matrix"})));
        EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active,
                  (DynGL_Proc)DynGL_Emulate_DrawRangeElements);
        EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glLoadTransposeMatrixd].resolved,
                  (DynGL_Proc)DynGL_Emulate_LoadTransposeMatrixd);
        EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glMultTransposeMatrixd].resolved,
                  (DynGL_Proc)DynGL_Emulate_MultTransposeMatrixd);
        EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElementsEXT].active != nullptr, extensions);

        g_drawElementsCalls = g_drawRangeCalls = 0;
        g_driverDrawElements = (DynGL_PFN_glDrawElements)DynGL_EntryPoints[DYNGL_SLOT_glDrawElements].resolved;
        DynGL_EntryPoints[DYNGL_SLOT_glDrawElements].active = (DynGL_Proc)CountingDrawElements;
        if (extensions) {
            g_driverDrawRange =
                (DynGL_PFN_glDrawRangeElementsEXT)DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElementsEXT].resolved;
            DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElementsEXT].active = (DynGL_Proc)CountingDrawRange;
        }
        const GLfloat corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const unsigned short indices[3] = {0, 1, 2};
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, corners);
        glDrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, indices);
        glDisableClientState(GL_VERTEX_ARRAY);
        EXPECT_EQ(g_drawRangeCalls, extensions ? 1 : 0);
        EXPECT_EQ(g_drawElementsCalls, extensions ? 0 : 1);
        EXPECT_EQ(extensions ? g_drawRangeEnd : (GLuint)g_drawElementsCount, extensions ? 2u : 3u);

        /* GL's transpose form is the row-by-row matrix: what GL holds reads back column by column. */
        double held[16];
        glMatrixMode(GL_MODELVIEW);
        glLoadTransposeMatrixd(a.m);
        glMultTransposeMatrixd(b.m);
        glGetDoublev(GL_MODELVIEW_MATRIX, held);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(held[c * 4 + r], MAT4(&ab, r, c)) << r << "," << c;
        glLoadIdentity();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(DynGLTest, ExtensionNamesAreCutAtEachBlankWithinABound)
{
    /* Leading and doubled blanks give empty names; a trailing one adds nothing. */
    ASSERT_TRUE(OpenGLAdvertising(" GL_EXT_framebuffer_object  GL_EXT_framebuffer_object GL_ARB_multitexture "));
    EXPECT_EQ(DynGL_HasExtension(""), 1);
    EXPECT_EQ(DynGL_HasExtension("GL_ARB_multitexture"), 1);
    EXPECT_NE(DynGL_EntryPoints[DYNGL_SLOT_glActiveTextureARB].active, nullptr);
    EXPECT_TRUE(SlotsNull(kVboFirst, kVboLast));
    /* Disabling takes the first of two nodes; "GL" is never disabled. */
    DynGL_DisableExtension("GL_EXT_framebuffer_object");
    EXPECT_EQ(DynGL_HasExtension("GL_EXT_framebuffer_object"), 1);
    DynGL_DisableExtension("GL_EXT_framebuffer_object");
    EXPECT_EQ(DynGL_HasExtension("GL_EXT_framebuffer_object"), 0);
    DynGL_DisableExtension("GL");
    EXPECT_EQ(DynGL_HasExtension("GL"), 1);

    /* A text longer than the bound loses the name it cuts, not just its end. */
    const size_t bound = 1u << 20;
    const std::string head = "GL_ARB_multitexture ";
    struct Case {
        std::string text;
        bool runKept;
    };
    const Case cases[] = {
        {head + std::string(bound - head.size(), 'x'), true},
        {head + std::string(bound, 'x') + " GL_EXT_framebuffer_object", false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(BindAgainAdvertising(c.text));
        EXPECT_EQ(DynGL_HasExtension("GL_ARB_multitexture"), 1);
        EXPECT_EQ(DynGL_HasExtension(std::string(bound - head.size(), 'x').c_str()), c.runKept ? 1 : 0);
        EXPECT_EQ(DynGL_HasExtension("GL_EXT_framebuffer_object"), 0);
    }

    /* No text at all: the core alone (bound again on the open window), and the renderer says what it misses. */
    TestGL_AdvertiseNothing();
    R_Shutdown();
    ASSERT_EQ(DynGL_GetFuncs(NULL), 1);
    std::string out = Test_Captured([] { R_Init(); });
    EXPECT_EQ(DynGL_HasExtension("GL"), 1);
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        bool extension = i == DYNGL_SLOT_glDrawRangeElementsEXT || i == DYNGL_SLOT_glLoadTransposeMatrixdARB ||
                         i == DYNGL_SLOT_glMultTransposeMatrixdARB ||
                         (i >= DYNGL_SLOT_glActiveTextureARB && i != DYNGL_SLOT_glArrayElement);
        EXPECT_EQ(DynGL_EntryPoints[i].active == nullptr, extension) << i;
    }
    EXPECT_EQ(R_State.initialised, 0);
    EXPECT_EQ(out, "^1R_Init: the OpenGL driver lacks ^7GL_EXT_framebuffer_object\n");
}

TEST_F(DynGLTest, BadFunctionsFallBackDisableOrReport)
{
    ASSERT_TRUE(OpenGL());
    // The result is 1 when a fallback takes the function's place and 0 in the other cases below.
    EXPECT_EQ(DynGL_BadFunction("glDrawRangeElements", Reporter), 1);
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active, (DynGL_Proc)DynGL_Emulate_DrawRangeElements);
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].resolved,
              (DynGL_Proc)DynGL_Emulate_DrawRangeElements);
    EXPECT_EQ(DynGL_BadFunction("glNoSuchFunction", Reporter), 0);
    // A bad extension function takes its whole extension with it but is not reported, and neither
    // is an unknown name. The report comes for glBegin, a core function without a fallback; a NULL
    // reporter just leaves it out.
    EXPECT_EQ(DynGL_BadFunction("glActiveTextureARB", Reporter), 0);
    EXPECT_EQ(DynGL_HasExtension("GL_ARB_multitexture"), 0);
    EXPECT_EQ(g_reported, "");
    EXPECT_EQ(DynGL_BadFunction("glBegin", NULL), 0);
    EXPECT_EQ(DynGL_BadFunction("glBegin", Reporter), 0);
    EXPECT_EQ(g_reported, "DynGL_BadFunction: Bad required function glBegin\n");

    /* With the stubs on the caller keeps its stub; the fallback goes beneath it. */
    DynGL_UseStubs(1);
    // Taken before the call, to show that active keeps this very stub while resolved alone is
    // exchanged.
    DynGL_Proc stub = DynGL_EntryPoints[DYNGL_SLOT_glLoadTransposeMatrixd].active;
    EXPECT_EQ(DynGL_BadFunction("glLoadTransposeMatrixd", NULL), 1);
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glLoadTransposeMatrixd].active, stub);
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glLoadTransposeMatrixd].resolved,
              (DynGL_Proc)DynGL_Emulate_LoadTransposeMatrixd);
}

TEST_F(DynGLTest, AMissingCoreFunctionIsReportedAndItsSlotStaysEmpty)
{
    /* One SDL itself does not look up (SDL gives up on a window without its own), bound again on the open window. */
    ASSERT_TRUE(OpenGL());
    R_Shutdown();
    TestGL_Hide({"glPolygonMode", "glArrayElement"});
    ASSERT_EQ(DynGL_GetFuncs(NULL), 1);
    EXPECT_EQ(DynGL_EntryPoints[DYNGL_SLOT_glPolygonMode].active, nullptr);
    EXPECT_STREQ(DynGL_MissingRequiredFunction(0), "glPolygonMode");
    EXPECT_STREQ(DynGL_MissingRequiredFunction(1), "glArrayElement");
    EXPECT_EQ(DynGL_MissingRequiredFunction(2), nullptr);
    /* The renderer names each and stays down. */
    std::string out = Test_Captured([] { R_Init(); });
    EXPECT_EQ(R_State.initialised, 0);
    EXPECT_EQ(out, "DynGL_BadFunction: Bad required function glPolygonMode\n"
                   "DynGL_BadFunction: Bad required function glArrayElement\n");
    TestGL_Hide({"glPolygonMode"});

    /* Binding again with a reporter: the report, and one list, not two. */
    EXPECT_EQ(DynGL_GetFuncs(Reporter), 1);
    EXPECT_EQ(g_reported, "DynGL_BadFunction: Bad required function glPolygonMode\n");
    DynGL_DisableExtension("GL_ARB_multitexture");
    EXPECT_EQ(DynGL_HasExtension("GL_ARB_multitexture"), 0);
}

TEST_F(DynGLTest, StubsCheckEveryCallOutsideBeginEnd)
{
    ASSERT_TRUE(OpenGL());
    ASSERT_TRUE(OpenGLAdvertising(Without(DriverExtensions(), {"GL_ARB_shader_objects"})));
    ASSERT_EQ(DynGL_UseStubs(1), 1);
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        const DynGL_EntryPoint &e = DynGL_EntryPoints[i];
        if (!e.resolved)
            EXPECT_EQ(e.active, nullptr) << i;
        else if (i == DYNGL_SLOT_glGetError)
            EXPECT_EQ(e.active, e.resolved);
        else
            EXPECT_TRUE(e.active && e.active != e.resolved) << i;
    }
    EXPECT_TRUE(SlotsNull(kShaderObjectsFirst, kShaderObjectsLast));

    g_getErrorReads = 0;
    g_driverGetError = (DynGL_PFN_glGetError)DynGL_EntryPoints[DYNGL_SLOT_glGetError].resolved;
    DynGL_EntryPoints[DYNGL_SLOT_glGetError].active = (DynGL_Proc)CountingGetError;
    std::string out = Test_Captured([] {
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, 0);
        glVertex3f(1, 0, 0);
        EXPECT_EQ(g_getErrorReads, 0);
        glVertex3f(0, 1, 0);
        glEnd();
        EXPECT_EQ(g_getErrorReads, 1);
    });
    EXPECT_EQ(out, "");

    const unsigned char pixel[4] = {0, 0, 0, 0};
    out = Test_Captured([&] { glTexImage2D(0, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel); });
    EXPECT_EQ(out, "^1GL_INVALID_ENUM from ^7glTexImage2D\n");
    EXPECT_EQ(g_getErrorReads, 2);

    /* Stubs pass their function's result back. */
    EXPECT_STREQ((const char *)glGetString(GL_VERSION),
                 (const char *)((DynGL_PFN_glGetString)DynGL_EntryPoints[DYNGL_SLOT_glGetString].resolved)(GL_VERSION));
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
    EXPECT_EQ(g_getErrorReads, 4);

    /* A binding always ends with the stubs off. */
    ASSERT_EQ(DynGL_GetFuncs(NULL), 1);
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        EXPECT_EQ(DynGL_EntryPoints[i].active, DynGL_EntryPoints[i].resolved) << i;
    DynGL_UseStubs(1);
    DynGL_UseStubs(0);
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        EXPECT_EQ(DynGL_EntryPoints[i].active, DynGL_EntryPoints[i].resolved) << i;
}

TEST_F(DynGLTest, StubReportsNameTheCodeAndTheFunction)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0x0500, "^1GL_INVALID_ENUM from ^7glFoo\n"},      {0x0501, "^1GL_INVALID_VALUE from ^7glFoo\n"},
        {0x0502, "^1GL_INVALID_OPERATION from ^7glFoo\n"}, {0x0503, "^1GL_STACK_OVERFLOW from ^7glFoo\n"},
        {0x0504, "^1GL_STACK_UNDERFLOW from ^7glFoo\n"},   {0x0505, "^1GL_OUT_OF_MEMORY from ^7glFoo\n"},
        {0x8031, "^1GL_TABLE_TOO_LARGE from ^7glFoo\n"},   {7, "^1GL UNKNOWN (7) from ^7glFoo\n"},
    };
    // No GL window is opened for this, as the code is handed in and not read from the driver. A
    // code outside the known ones is printed as a number, as 7 shows.
    for (const auto &c : cases)
        EXPECT_EQ(Test_Captured([&] { DynGL_ReportError((GLenum)c.first, "glFoo"); }), c.second);
}
