/*
 * Views, the shadow-map pass start, and the current light, entity, global
 * lighting and fog. GL is a recording table: a stand-in for SDL's
 * entry-point lookup hands the binding one recorder per entry point, so
 * the renderer starts on a real GL window but every call it makes is kept
 * with its arguments (matrices with their 16 values).
 */
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "matrix.h"
#include "nfile.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_view.h"
#include "resource.h"
#include "system.h"
#include "test_support.h"
#include "test_video.h"

namespace {

// One recorded GL call. Doubles hold 32-bit integers and floats exactly, so one list type serves
// arguments of any kind.
struct GLCall {
    std::string name;
    std::vector<double> args;
};

// Global because GL entry points are plain functions with no place for a context. Tests clear it
// just before the step they look at.
std::vector<GLCall> g_calls;

// A pointer cannot be cast straight to double, so it goes through an integer. The choice is made
// at compile time, so the branch that would not compile for a type is dropped.
template <typename T> double Number(T value)
{
    if constexpr (std::is_pointer<T>::value)
        return (double)(uintptr_t)value;
    else
        return (double)value;
}

// Used by the macros below: the parenthesised argument list of an entry point, written after
// Recorder{"name"}, becomes a call of this operator and so one entry in g_calls.
struct Recorder {
    const char *name;
    template <typename... T> void operator()(T... args) const { g_calls.push_back({name, {Number(args)...}}); }
};

// Defines a recorder with the exact signature and calling convention of the entry point, so it can
// stand in the binding's table.
#define REC_V(name, ext, params, args)                                                                                \
    void DYNGL_APIENTRY Rec_##name params { Recorder{#name} args; }
// For entry points with a result: records the call and returns 0 or null. Callers that need more
// than that are served by the functions in kAnswers.
#define REC_R(type, name, ext, params, args)                                                                          \
    type DYNGL_APIENTRY Rec_##name params                                                                             \
    {                                                                                                                 \
        Recorder{#name} args;                                                                                         \
        return (type)0;                                                                                               \
    }
// Expands to one Rec_ function for each entry of the list. A new entry point there gets its
// recorder without a change here.
DYNGL_ENTRYPOINT_LIST(REC_V, REC_R)
#undef REC_V
#undef REC_R

const char kExtensions[] = "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_cube_map "
                           "GL_ARB_vertex_buffer_object GL_ARB_shader_objects GL_ARB_vertex_shader "
                           "GL_ARB_fragment_shader GL_EXT_texture_filter_anisotropic GL_EXT_stencil_two_side "
                           "GL_ATI_separate_stencil GL_ARB_transpose_matrix GL_EXT_draw_range_elements "
                           "GL_EXT_framebuffer_object";
// The first name FakeGenNames hands out. It is not 0, since GL keeps 0 for the window's own
// framebuffer.
const GLuint kFramebuffer = 7;

// Offers the extension list and answers other queries with a plain string, so a caller does not
// get null.
const GLubyte *DYNGL_APIENTRY FakeGetString(GLenum name)
{
    return (const GLubyte *)(name == GL_EXTENSIONS ? kExtensions : "recording");
}

// A plain recorder would keep the pointer alone. The 16 values are copied because the caller may
// reuse the array afterwards.
void DYNGL_APIENTRY FakeLoadMatrixd(const GLdouble *m)
{
    g_calls.push_back({"glLoadMatrixd", std::vector<double>(m, m + 16)});
}

// Numbers start at 7 again on each call, so names are distinct within one call but repeat between
// calls. The call itself is not recorded.
void DYNGL_APIENTRY FakeGenNames(GLsizei n, GLuint *names)
{
    for (GLsizei i = 0; i < n; i++)
        names[i] = kFramebuffer + (GLuint)i;
}

// The zero of a plain recorder is not the complete status, so a framebuffer check would fail with
// it.
GLenum DYNGL_APIENTRY FakeCheckFramebufferStatus(GLenum target)
{
    (void)target;
    return GL_FRAMEBUFFER_COMPLETE_EXT;
}

struct Entry {
    const char *name;
    void *function;
};

// Pairs the entry point's name as text with its recorder. The macros take the same parameters as
// REC_V and REC_R so the same list can be expanded.
#define ENTRY_V(name, ext, params, args) {#name, (void *)Rec_##name},
#define ENTRY_R(type, name, ext, params, args) {#name, (void *)Rec_##name},
const Entry kRecorders[] = {DYNGL_ENTRYPOINT_LIST(ENTRY_V, ENTRY_R)};
#undef ENTRY_V
#undef ENTRY_R

// Functions that give usable answers. They are searched before the recorders and win for a name
// found in both tables.
const Entry kAnswers[] = {
    {"glGetString", (void *)FakeGetString},
    {"glLoadMatrixd", (void *)FakeLoadMatrixd},
    {"glGenFramebuffersEXT", (void *)FakeGenNames},
    {"glGenTextures", (void *)FakeGenNames},
    {"glGenBuffersARB", (void *)FakeGenNames},
    {"glCheckFramebufferStatusEXT", (void *)FakeCheckFramebufferStatus},
};

} // namespace

/* SDL looks up a few GL functions of its own; those come from the driver. */
extern "C" void *SDL_GL_GetProcAddress(const char *proc)
{
    // This definition in the test program takes the place of SDL's for the binding. RTLD_NEXT
    // finds the next function of that name, which is SDL's own.
    typedef void *(*Lookup)(const char *);
    // Static, so the lookup runs once, on the first call.
    static Lookup sdl = (Lookup)dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress");

    for (const Entry &e : kAnswers)
        if (!strcmp(e.name, proc))
            return e.function;
    for (const Entry &e : kRecorders)
        if (!strcmp(e.name, proc))
            return e.function;
    // Names in neither table go to the real driver, which lets SDL create its window and context.
    return sdl(proc);
}

namespace {

const double kTol = 1e-9;
// A neutral colour, for calls where the light's colour does not matter to the check.
const float kUnit[3] = {1, 1, 1};

// Seventeen digits tell any two doubles apart, and whole numbers print without a point. An
// expected call can thus be written as "glViewport(0, 0, 800, 600)".
std::string Text(const GLCall &call)
{
    std::string text = call.name + "(";
    char number[32];
    for (size_t i = 0; i < call.args.size(); i++) {
        snprintf(number, sizeof(number), "%s%.17g", i ? ", " : "", call.args[i]);
        text += number;
    }
    return text + ")";
}

// Contains the glGetError calls too, which tests that compare complete lists filter out.
std::vector<std::string> CallTexts(void)
{
    std::vector<std::string> texts;
    for (const GLCall &call : g_calls)
        texts.push_back(Text(call));
    return texts;
}

// Returns copies, so a result stays usable after g_calls is cleared for the next step.
std::vector<GLCall> CallsNamed(const char *name)
{
    std::vector<GLCall> found;
    for (const GLCall &call : g_calls)
        if (call.name == name)
            found.push_back(call);
    return found;
}

/* The row-by-row matrix of a column-major array GL was given. */
Mat4 FromColumns(const std::vector<double> &columns)
{
    Mat4 m;
    // Reads 16 values. Element 11 of the column array, for example, becomes row 3, column 2, as 11
    // = 2 x 4 + 3.
    Mat4_FromDoubleArrayColumnMajor(&m, columns.data());
    return m;
}

// A tolerance of 0 demands equal values; it is used where a matrix is passed on unchanged.
void ExpectMatrixNear(const Mat4 &actual, const Mat4 &expected, double tolerance = kTol)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i / 4 << "," << i % 4;
}

void ExpectVecNear(const double *actual, double x, double y, double z, double tolerance = kTol)
{
    EXPECT_NEAR(actual[0], x, tolerance);
    EXPECT_NEAR(actual[1], y, tolerance);
    EXPECT_NEAR(actual[2], z, tolerance);
}

// Origin, angles in degrees and one uniform scale. Many tests turn and scale deliberately, since
// an identity matrix hides a wrong order of multiplication.
Mat4 Transform(double x, double y, double z, double pitch, double yaw, double roll, double scale)
{
    Mat4 m;
    Mat4_SetFromOriginAnglesScale(&m, x, y, z, pitch, yaw, roll, scale);
    return m;
}

/* A point through a view and its projection into window pixels, y counted down from the top edge. */
void ToWindow(const R_View &view, const Vec3d world, double *wx, double *wy)
{
    // The w of 1 makes it a point, so translations count.
    double in[4] = {world[0], world[1], world[2], 1}, eye[4], clip[4];
    Mat4_TransformVec4(&view.view, in, eye);
    Mat4_TransformVec4(&view.projection, eye, clip);
    // The divide gives coordinates from -1 to 1. At -1 x lands on view.x, and at 1 it is
    // view.width further right. The viewport counts y from the bottom, so the window height turns
    // it round.
    double nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    *wx = view.x + (nx + 1) * 0.5 * view.width;
    *wy = System_State.height - (view.y + (ny + 1) * 0.5 * view.height);
}

// True when the value survives a trip through float. A result computed and kept in double
// precision usually loses bits there, so this detects where a matrix was not rounded. NaN fails
// too.
bool IsFloat(double value)
{
    return (double)(float)value == value;
}

// Starts the renderer on a real 800 x 600 window whose GL calls go to the recorders.
class ViewTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_GameVideoUp(work.c_str())) << SDL_GetError();
        ASSERT_EQ(System_SetVideoMode(800, 600, 32, 0, 1), 1);
        ASSERT_EQ(R_State.initialised, 1);
        // Begins a frame so that its counters start from zero, which the statistics test depends
        // on, and then drops the calls made up to here.
        R_BeginFrame(0);
        g_calls.clear();
    }
    void TearDown() override
    {
        Test_GameVideoDown();
    }
};

} // namespace

/* ---------------------------------------------------------------------- */
/* view builders */

TEST_F(ViewTest, PerspectiveLooksDownTheCameraForwardInSinglePrecision)
{
    // A slope is half the view's width or height at distance 1, so the projection's diagonal holds
    // its reciprocal: 0.75 gives 1.333.
    struct Case {
        float slopeX, slopeY, nearClip, farClip;
    } cases[] = {
        {1.0f, 0.75f, 0.05f, 4096.0f},
        {0.7f, 0.3f, 1.0f, 100.0f},
        {2.5f, 1.9f, 0.1f, 1e6f},
    };
    const Mat4 camera = Transform(100, -50, 20, 10, 30, 0, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slopeX);
        R_View view;
        R_View_SetPerspective(&view, 10, 20, 300, 200, &camera, c.slopeX, c.slopeY, c.nearClip, c.farClip);
        const Mat4 &p = view.projection;
        double n = c.nearClip, f = c.farClip;
        EXPECT_NEAR(MAT4(&p, 0, 0), 1 / (double)c.slopeX, 1e-6);
        EXPECT_NEAR(MAT4(&p, 1, 1), 1 / (double)c.slopeY, 1e-6);
        EXPECT_NEAR(MAT4(&p, 2, 2), -(f + n) / (f - n), 1e-6);
        // A relative tolerance, because float rounding grows with the size of the value.
        EXPECT_NEAR(MAT4(&p, 2, 3), -2 * n * f / (f - n), 1e-6 * fabs(2 * n * f / (f - n)));
        EXPECT_EQ(MAT4(&p, 3, 2), -1.0);
        // The elements left out are 0, 5, 10, 11 and 14: the two slopes, the two depth terms and
        // the -1 checked above.
        for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
            EXPECT_EQ(p.m[i], 0.0) << i;
        for (int i = 0; i < 16; i++)
            EXPECT_TRUE(IsFloat(p.m[i])) << "element " << i << " is not a single-precision value";
        // The pair turns a depth d from 0 to 1 back into eye z as depthOffset / (d + depthScale).
        // With near 1 and far 100, it is 1.0101 and -1.0101: d = 0 gives -1 and d = 1 gives -100.
        EXPECT_NEAR(view.depthScale, -f / (f - n), 1e-6 * f / (f - n));
        EXPECT_NEAR(view.depthOffset, f * n / (f - n), 1e-6 * f * n / (f - n));

        /* Viewport flipped to GL's bottom-up rows. */
        EXPECT_EQ(view.x, 10);
        // A view 20 rows below the top edge and 200 high starts 600 - 20 - 200 = 380 rows above
        // the bottom.
        EXPECT_EQ(view.y, 600 - 20 - 200);
        EXPECT_EQ(view.width, 300);
        EXPECT_EQ(view.height, 200);
        EXPECT_EQ(view.perspective, 1);
        EXPECT_EQ(view.shadowMap, 0);
        ExpectMatrixNear(view.camera, camera, 0);
    }

    /* The camera's forward, left and up become GL's -Z, -X and +Y; its origin the eye. */
    R_View view;
    R_View_SetPerspective(&view, 0, 0, 800, 600, &camera, 1, 0.75f, 0.05f, 4096);
    Vec3d forward, left, up, origin, out;
    Mat4_ToVectors(&camera, forward, left, up, origin);
    Mat4_TransformPoint(&view.view, origin, out);
    ExpectVecNear(out, 0, 0, 0, 1e-9);
    // Mat4_Rotate3 leaves the translation out, as is right for directions. The camera has scale 1,
    // so the axes stay unit length.
    Mat4_Rotate3(&view.view, forward, out);
    ExpectVecNear(out, 0, 0, -1);
    Mat4_Rotate3(&view.view, left, out);
    ExpectVecNear(out, -1, 0, 0);
    Mat4_Rotate3(&view.view, up, out);
    ExpectVecNear(out, 0, 1, 0);
}

TEST_F(ViewTest, OrthoMapsTheRectangleOntoTheViewportWithYDown)
{
    // The last two rows show 40 x 30 units on 400 x 300 pixels, 10 pixels per unit. The far corner
    // (1040, 2030) lands at 100 + 400 = 500 and 50 + 300 = 350.
    struct Case {
        int x, y, w, h;
        float left, top, width, height;
        /* rectangle points and the window pixels (top-left origin) they land on */
        double px, py, wx, wy;
    } cases[] = {
        {0, 0, 800, 600, 0, 0, 800, 600, 0, 0, 0, 0},
        {0, 0, 800, 600, 0, 0, 800, 600, 800, 600, 800, 600},
        {0, 0, 800, 600, 0, 0, 800, 600, 200, 150, 200, 150},
        /* a smaller viewport and an offset rectangle */
        {100, 50, 400, 300, 1000, 2000, 40, 30, 1000, 2000, 100, 50},
        {100, 50, 400, 300, 1000, 2000, 40, 30, 1040, 2030, 500, 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.px);
        R_View view;
        R_View_SetOrtho(&view, c.x, c.y, c.w, c.h, c.left, c.top, c.width, c.height, -4096, 4096);
        // The z of 10 lies inside the -4096 to 4096 range and does not move the point, since this
        // projection has no perspective.
        Vec3d point = {c.px, c.py, 10};
        double wx, wy;
        ToWindow(view, point, &wx, &wy);
        /* Single precision: a few thousandths of a pixel at 2000 units. */
        EXPECT_NEAR(wx, c.wx, 0.01);
        EXPECT_NEAR(wy, c.wy, 0.01);
        EXPECT_EQ(view.perspective, 0);
        for (int i = 0; i < 16; i++)
            EXPECT_TRUE(IsFloat(view.projection.m[i])) << i;
    }
    R_View view;
    R_View_SetOrtho(&view, 0, 0, 800, 600, 0, 0, 800, 600, -4096, 4096);
    // The expected value is divided in float and then widened, so the comparison can be exact. The
    // minus sign is what makes y run downwards.
    EXPECT_EQ(MAT4(&view.projection, 1, 1), (double)(-2.0f / 600.0f));
    EXPECT_NEAR(MAT4(&view.projection, 2, 2), -2.0 / 8192, 1e-12);
    EXPECT_EQ(MAT4(&view.projection, 3, 3), 1.0);
    // The same formulas as for perspective: -4096 / 8192 = -0.5 and 4096 x -4096 / 8192 = -2048.
    EXPECT_NEAR(view.depthScale, -0.5, 1e-7);
    EXPECT_NEAR(view.depthOffset, -2048, 1e-3);
}

TEST_F(ViewTest, SunCascadesTileTheAtlasTwoAcross)
{
    // Column n % 2 and row n / 2, each times the tile size. Cascade 7 is column 1, row 3: x =
    // 2048, y = 3 x 2048 = 6144, with its centre 1024 further on both axes.
    struct Case {
        unsigned int n;
        int x, y;
        float centreX, centreY;
    } cases[] = {
        {0, 0, 0, 1024, 1024},
        {1, 2048, 0, 3072, 1024},
        {2, 0, 2048, 1024, 3072},
        {3, 2048, 2048, 3072, 3072},
        {7, 2048, 6144, 3072, 7168},
    };
    const Mat4 cascade = Transform(5, 6, 7, 60, 20, 0, 32);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        R_View view;
        R_View_SetSunShadowCascade(&view, c.n, 2048, &cascade, 128, 0.25f);
        EXPECT_EQ(view.x, c.x);
        EXPECT_EQ(view.y, c.y);
        EXPECT_EQ(view.width, 2048);
        EXPECT_EQ(view.height, 2048);
        EXPECT_EQ(view.tileCentreX, c.centreX);
        EXPECT_EQ(view.tileCentreY, c.centreY);
        // Half a tile in pixels times the scale passed in: 1024 x 0.25 = 256.
        EXPECT_EQ(view.shadowScaleX, 2048 * 0.5f * 0.25f);
        EXPECT_EQ(view.shadowScaleY, 2048 * 0.5f * 0.25f);
        EXPECT_EQ(view.range, 128);
        EXPECT_EQ(view.index, (int)c.n);
        EXPECT_EQ(view.shadowMap, 1);
        EXPECT_EQ(view.perspective, 0);
        EXPECT_EQ(view.depthScale, 1);
        EXPECT_EQ(view.depthOffset, 0);
        Mat4 identity, product;
        Mat4_SetIdentity(&identity);
        ExpectMatrixNear(view.projection, identity, 0);
        // The view is the inverse of the cascade's matrix. With an identity projection, the
        // cascade's own -1 to 1 box is directly the clip box.
        Mat4_Concat(&product, &view.view, &cascade);
        ExpectMatrixNear(product, identity, 1e-9);
    }
}

TEST_F(ViewTest, CubeSidesLookAlongTheSixAxesOfTheLight)
{
    /* Each side's look direction in the light's frame, which its view takes to GL's -Z. */
    struct Case {
        // The sides lie two across and three down: side 5 is column 1, row 2, so x = 512 and y =
        // 1024.
        unsigned int side;
        double dx, dy, dz;
        int x, y;
    } cases[] = {
        {0, 1, 0, 0, 0, 0},       {1, -1, 0, 0, 512, 0},     {2, 0, 1, 0, 0, 512},
        {3, 0, -1, 0, 512, 512}, {4, 0, 0, 1, 0, 1024},    {5, 0, 0, -1, 512, 1024},
    };
    /* Rotated and scaled, so a side matrix read in the wrong order shows. */
    const Mat4 light = Transform(10, 20, 30, 0, 90, 0, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        R_View view;
        R_View_SetCubeSide(&view, c.side, 512, 16, &light, 1, 1000);
        // A unit step in the light's frame is 4 world units at this scale. The view must undo the
        // scale too, which is why the point comes out at distance 1.
        Vec3d local = {c.dx, c.dy, c.dz}, world, eye;
        Mat4_TransformPoint(&light, local, world);
        Mat4_TransformPoint(&view.view, world, eye);
        ExpectVecNear(eye, 0, 0, -1);
        EXPECT_EQ(view.x, c.x);
        EXPECT_EQ(view.y, c.y);
        EXPECT_EQ(view.width, 512);
        EXPECT_EQ(view.index, (int)c.side);
        EXPECT_EQ(view.shadowMap, 1);
        EXPECT_EQ(view.perspective, 1);
        // 1 - 16 / 512 = 0.96875 makes the view a little wider than 90 degrees. The side itself
        // then covers 496 of the 512 pixels, with a margin of 8 at each edge.
        EXPECT_EQ(MAT4(&view.projection, 0, 0), (double)(1.0f - 16.0f / 512.0f));
        EXPECT_EQ(MAT4(&view.projection, 1, 1), (double)(1.0f - 16.0f / 512.0f));
        EXPECT_EQ(MAT4(&view.projection, 3, 2), -1.0);
        EXPECT_NEAR(MAT4(&view.projection, 2, 3), -2.0 * 1000 / 999, 1e-5);
    }
    /* A side beyond the six reads no table: the view stays zeroed. */
    R_View view;
    // Filled with a pattern first, so the zeros found afterwards must have been written by the
    // call.
    memset(&view, 0x55, sizeof(view));
    R_View_SetCubeSide(&view, 6, 512, 16, &light, 1, 1000);
    R_View zero;
    memset(&zero, 0, sizeof(zero));
    // Compares the raw bytes, padding included, with a struct cleared by memset.
    EXPECT_EQ(memcmp(&view, &zero, sizeof(view)), 0);
}

/* ---------------------------------------------------------------------- */
/* current view and shadow-map pass */

TEST_F(ViewTest, SetViewHandsGLColumnMajorMatricesWithTheEntityInEitherOrder)
{
    const Mat4 camera = Transform(1, 2, 3, 0, 45, 0, 1);
    const Mat4 entity = Transform(40, 50, 60, 0, -30, 10, 2);
    R_View view;
    R_View_SetPerspective(&view, 0, 100, 400, 300, &camera, 1, 0.75f, 0.05f, 4096);
    Mat4 expected;
    // World from entity first, then eye from world: this product is what GL must hold whichever of
    // the two setters runs last.
    Mat4_Concat(&expected, &view.view, &entity);

    /* View first, then the entity. */
    R_SetEntity(1, 1, NULL, 1, 0, 0);
    g_calls.clear();
    // The entity's matrix is the identity at this point, so the modelview load has to equal the
    // view matrix by itself.
    R_SetView(&view);
    ExpectVecNear(R_State.eye, 1, 2, 3, 0);
    std::vector<GLCall> viewports = CallsNamed("glViewport");
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(viewports[0].args, (std::vector<double>{0, 600 - 100 - 300, 400, 300}));
    // Matrix modes keep their argument and other calls just their name. The sequence ends in
    // modelview mode (5888), so a following load for an entity goes to the right stack.
    std::vector<std::string> order;
    for (const GLCall &call : g_calls)
        if (call.name != "glGetError")
            order.push_back(call.name == "glMatrixMode" ? Text(call) : call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"glViewport", "glMatrixMode(5889)", "glLoadMatrixd",
                                               "glMatrixMode(5888)", "glLoadMatrixd"}));
    std::vector<GLCall> loads = CallsNamed("glLoadMatrixd");
    ExpectMatrixNear(FromColumns(loads[0].args), view.projection, 0);
    EXPECT_EQ(loads[0].args[11], -1.0); /* row 3, column 2 */
    ExpectMatrixNear(FromColumns(loads[1].args), view.view, 0);

    g_calls.clear();
    R_SetEntity(1, 1, &entity, 1, 0, 0);
    loads = CallsNamed("glLoadMatrixd");
    // Changing the entity reloads the modelview once and does not touch the projection.
    ASSERT_EQ(loads.size(), 1u);
    ExpectMatrixNear(FromColumns(loads[0].args), expected, 1e-12);

    /* The entity first, then the view. */
    R_View other;
    // Another view in between makes the next R_SetView a real change. The entity set earlier is
    // still current and must be multiplied in again.
    R_View_SetOrtho(&other, 0, 0, 800, 600, 0, 0, 800, 600, -4096, 4096);
    R_SetView(&other);
    g_calls.clear();
    R_SetView(&view);
    loads = CallsNamed("glLoadMatrixd");
    ASSERT_EQ(loads.size(), 2u);
    ExpectMatrixNear(FromColumns(loads[1].args), expected, 1e-12);
    // The kept copy has to agree with what GL was given.
    ExpectMatrixNear(R_State.modelview, expected, 1e-12);
}

TEST_F(ViewTest, ShadowMapViewsBelowEightAreKeptAsCascades)
{
    const Mat4 matrix = Transform(0, 0, 0, 90, 0, 0, 8);
    // 7 is the last slot and 8 the first index without one. Storing the views of 8 and 9 would
    // write past the array, yet they are still made current.
    for (unsigned int n : {0u, 3u, 7u, 8u, 9u}) {
        SCOPED_TRACE(n);
        // Cleared per round, so a slot found set was written by this R_SetView.
        memset(R_State.cascadeViews, 0, sizeof(R_State.cascadeViews));
        R_View view;
        // The range is different for each n, so it also identifies which view ended up in the
        // slot.
        R_View_SetSunShadowCascade(&view, n, 2048, &matrix, 8.0f * (n + 1), 1);
        g_calls.clear();
        R_SetView(&view);
        EXPECT_EQ(CallsNamed("glViewport").size(), 1u) << "drawn either way";
        for (int slot = 0; slot < R_MAXCASCADEVIEWS; slot++)
            EXPECT_EQ(R_State.cascadeViews[slot].shadowMap, (int)n == slot ? 1 : 0) << slot;
        if (n < R_MAXCASCADEVIEWS) {
            EXPECT_EQ(R_State.cascadeViews[n].range, 8.0f * (n + 1));
        }
    }
}

TEST_F(ViewTest, ShadowMapBeginClearsJustTheCascadesArea)
{
    // The current view before the pass, whose viewport the last expected call brings back.
    R_View main;
    const Mat4 camera = Transform(0, 0, 0, 0, 0, 0, 1);
    R_View_SetPerspective(&main, 0, 0, 800, 600, &camera, 1, 0.75f, 0.05f, 4096);
    R_SetView(&main);

    // One cascade is one tile wide, more are two wide, and an odd count still takes a full row.
    // Three tiles of 2048 need 4096 x 4096, and eight of 1024 need 2048 x 4096.
    struct Case {
        unsigned int tile, count;
        int width, height;
    } cases[] = {
        {2048, 1, 2048, 2048},
        {2048, 2, 4096, 2048},
        {2048, 3, 4096, 4096},
        {2048, 4, 4096, 4096},
        {1024, 8, 2048, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        g_calls.clear();
        R_ShadowMap_Begin(c.tile, c.count);
        char area[64];
        snprintf(area, sizeof(area), "(0, 0, %d, %d)", c.width, c.height);
        // glClear ignores the viewport but obeys the scissor box, so the box is switched on around
        // the clear to spare the rest of the atlas. 1280 is depth (256) plus stencil (1024). The
        // scissor test is off again before drawing.
        std::vector<std::string> expected = {
            "glBindFramebufferEXT(36160, " + std::to_string(R_State.shadowMap.framebuffer) + ")",
            std::string("glViewport") + area,
            "glEnable(3089)",
            std::string("glScissor") + area,
            "glClear(1280)",
            "glDisable(3089)",
            "glViewport(0, 0, 800, 600)",
        };
        std::vector<std::string> calls;
        for (const std::string &text : CallTexts())
            if (text != "glGetError()")
                calls.push_back(text);
        EXPECT_EQ(calls, expected);
    }
    // Confirms that the expected text was built from the name FakeGenNames gave out and not from
    // 0.
    EXPECT_EQ(R_State.shadowMap.framebuffer, (int)kFramebuffer);
}

TEST_F(ViewTest, NoGLWhileTheRendererIsDown)
{
    R_Shutdown();
    // Drops what the shutdown itself calls, so the list holds the setters' calls alone.
    g_calls.clear();
    R_View view;
    const Mat4 m = Transform(1, 2, 3, 0, 0, 0, 1);
    R_View_SetPerspective(&view, 0, 0, 800, 600, &m, 1, 1, 1, 100);
    R_SetView(&view);
    R_ShadowMap_Begin(2048, 4);
    R_SetEntity(3, 4, &m, 1, 0, 0);
    R_SetLight(1, 1, &m, kUnit, 0, kUnit, kUnit, kUnit);
    R_ClearStencil();
    // The list is not filtered here: not even glGetError may be called once the renderer is down.
    EXPECT_EQ(CallTexts(), std::vector<std::string>{});
    /* The state is still kept. */
    EXPECT_EQ(R_State.entity.id, 3);
    EXPECT_EQ(R_State.light.active, 1);
}

/* ---------------------------------------------------------------------- */
/* lighting, entity and fog */

TEST_F(ViewTest, EntityWithoutMatrixOrModel)
{
    /* Zero until the first entity: every caller sets one before drawing. */
    Mat4 zero, identity;
    Mat4_Clear(&zero);
    Mat4_SetIdentity(&identity);
    ExpectMatrixNear(R_State.entity.matrix, zero, 0);

    // The arguments are id, version, matrix, radius, model and lightmap texture. A null matrix
    // means the identity.
    R_SetEntity(12, 34, NULL, 5, 0, 9);
    ExpectMatrixNear(R_State.entity.matrix, identity, 0);
    // The inverse is one of the values derived from the matrix, and it is read through R_GetEntity
    // and not from R_State.
    ExpectMatrixNear(R_GetEntity()->inverse, identity, 0);
    EXPECT_EQ(R_State.entity.model, nullptr);
    EXPECT_EQ(R_State.entity.modelVersion, -1);
    EXPECT_EQ(R_State.entity.id, 12);
    EXPECT_EQ(R_State.entity.version, 34);
    EXPECT_EQ(R_State.entity.radius, 5);
    EXPECT_EQ(R_State.entity.lightmapTexture, 9);
}

TEST_F(ViewTest, EntitySpaceEyeLightAndProjectionDistance)
{
    R_View view;
    const Mat4 camera = Transform(0, -20, 5, 0, 0, 0, 1);
    R_View_SetPerspective(&view, 0, 0, 800, 600, &camera, 1, 1, 1, 100);
    R_SetView(&view);

    /* A rotated, scaled light seen from a rotated, scaled entity. */
    const Mat4 light = Transform(10, 0, 0, 30, 45, 0, 6);
    const Mat4 entity = Transform(4, 0, 0, 0, 90, 0, 0.5);
    // The light is set before the entity, so the entity's values must take in a light that is
    // already current.
    R_SetLight(2, 3, &light, kUnit, 5, kUnit, kUnit, kUnit);
    R_SetEntity(9, 1, &entity, 10, 0, 0);

    const R_EntityBlock &e = *R_GetEntity();
    /* World (0, -20, 5) is 20 behind the entity's left, 5 up, at half scale. */
    Vec3d back;
    // Mapping the result back to the world tests it without repeating the inverse in the test. The
    // fixed value below then guards against two errors that cancel out.
    Mat4_TransformPoint(&entity, e.eye, back);
    ExpectVecNear(back, 0, -20, 5);
    Mat4_TransformPoint(&entity, e.lightOrigin, back);
    ExpectVecNear(back, 10, 0, 0);
    // In the world the light is 6 along X from the entity. A turn of 90 degrees makes that -Y, and
    // the scale of 0.5 doubles it to 12.
    ExpectVecNear(e.lightOrigin, 0, -12, 0);

    Mat4 product, identity;
    Mat4_SetIdentity(&identity);
    // The two matrices must undo each other.
    Mat4_Concat(&product, &e.entityToLight, &e.lightToEntity);
    ExpectMatrixNear(product, identity, 1e-9);
    /* Light scale 6 in an entity of scale 0.5: axes of length 12. */
    for (double length : e.lightAxisLength)
        EXPECT_NEAR(length, 12, 1e-9);
    // The longest light axis plus twice the entity's radius: 12 + 2 x 10 = 32.
    EXPECT_NEAR(e.shadowProjectionDistance, 12 + 2 * 10, 1e-9);

    /* The longest of three different columns. */
    Mat4 stretched;
    // Three unequal lengths, so taking the first, the last or the sum would not give 7.
    Mat4_SetScale3(&stretched, 1, 7, 3);
    Mat4_SetOrigin(&stretched, 1, 1, 1);
    R_SetLight(2, 4, &stretched, kUnit, 5, kUnit, kUnit, kUnit);
    // A null matrix makes entity space the world, so the lengths are the light's own.
    R_SetEntity(9, 2, NULL, 2.5f, 0, 0);
    const R_EntityBlock &f = *R_GetEntity();
    ExpectVecNear(f.lightAxisLength, 1, 7, 3);
    EXPECT_NEAR(f.lightAxisLongest, 7, 1e-12);
    EXPECT_NEAR(f.shadowProjectionDistance, 7 + 2 * 2.5, 1e-12);
}

/*
 * What an entity reads of its eye, light and sun is what they were when it
 * was made current (or the light when it was set), whatever changes before
 * the values are read: the same values an update at each setter gives.
 */
TEST_F(ViewTest, EntitySpaceValuesFollowTheInputsAsTheyWereSet)
{
    const float rgb[3] = {1, 1, 1};
    const Vec3d sunA = {0, 0, -1}, sunB = {1, 0, 0};
    // Cameras, lights and entities A and B differ in place, turn or scale, so a value computed
    // from the wrong one of a pair does not match.
    const Mat4 cameraA = Transform(0, -20, 5, 0, 0, 0, 1), cameraB = Transform(30, 7, -2, 0, 90, 0, 1);
    const Mat4 lightA = Transform(10, 0, 0, 0, 0, 0, 6), lightB = Transform(-3, 4, 1, 0, 30, 0, 2);
    const Mat4 entityA = Transform(4, 1, 0, 0, 90, 0, 0.5), entityB = Transform(-6, 2, 3, 10, 0, 0, 2);
    R_View viewA, viewB;
    R_View_SetPerspective(&viewA, 0, 0, 800, 600, &cameraA, 1, 1, 1, 100);
    R_View_SetPerspective(&viewB, 0, 0, 800, 600, &cameraB, 1, 1, 1, 100);

    /* The entity space of an entity matrix, of a world point, of the sun. */
    auto inverse = [](const Mat4 &m) {
        Mat4 out;
        // The same inverse routine as in the renderer's matrix code is used here, since the
        // results are compared bit for bit.
        Mat4_InvertSimple(&out, &m);
        return out;
    };
    // Takes the origin of a camera or light into the entity's frame. Returning a vector lets
    // EXPECT_EQ compare and print the three parts.
    auto point = [&](const Mat4 &entity, const Mat4 &at) {
        Mat4 inv = inverse(entity);
        Vec3d origin, out;
        Mat4_GetOrigin(&at, origin);
        Mat4_TransformPoint(&inv, origin, out);
        return std::vector<double>{out[0], out[1], out[2]};
    };
    // A direction is rotated without translation and then normalised, because the entity's scale
    // would otherwise change its length.
    auto sun = [&](const Mat4 &entity, const Vec3d direction) {
        Mat4 inv = inverse(entity);
        Vec3d out;
        Mat4_Rotate3(&inv, direction, out);
        Vec3d_Normalize(out, out);
        return std::vector<double>{out[0], out[1], out[2]};
    };
    auto vec = [](const Vec3d v) { return std::vector<double>{v[0], v[1], v[2]}; };

    // Each case runs its steps on the same starting state of view A, sun A, light A and entity A,
    // then names the inputs the values must stem from. In the fourth, eye and sun follow entity B
    // while the light's values stay as they were under entity A.
    struct Case {
        const char *name;
        std::function<void()> steps;
        // A null light means that none was current at the last entity change, so the values for
        // light A and entity A are expected.
        const Mat4 *entity, *camera, *light; /* what the values must come from */
        const double *sun;
    } cases[] = {
        {"a new view after the entity keeps its eye",
         [&] {
             R_SetView(&viewA);
             R_SetEntity(1, 1, &entityA, 1, 0, 0);
             R_SetView(&viewB);
         },
         &entityA, &cameraA, &lightA, sunA},
        {"a new sun after the entity keeps its sun",
         [&] {
             R_SetEntity(1, 1, &entityA, 1, 0, 0);
             R_SetGlobalLighting(rgb, rgb, rgb, rgb, sunB, 1);
         },
         &entityA, &cameraA, &lightA, sunA},
        {"a light that goes out leaves what it gave",
         [&] {
             R_SetEntity(1, 1, &entityA, 1, 0, 0);
             R_SetLight(0, 0, NULL, NULL, 0, kUnit, kUnit, kUnit);
         },
         &entityA, &cameraA, &lightA, sunA},
        {"and the next entity without a light keeps it too",
         [&] {
             R_SetEntity(1, 1, &entityA, 1, 0, 0);
             R_SetLight(0, 0, NULL, NULL, 0, kUnit, kUnit, kUnit);
             R_SetEntity(2, 1, &entityB, 1, 0, 0);
         },
         &entityB, &cameraA, nullptr, sunA},
        {"a new light replaces the old one's values",
         [&] {
             R_SetEntity(1, 1, &entityB, 1, 0, 0);
             R_SetLight(3, 1, &lightB, kUnit, 5, kUnit, kUnit, kUnit);
         },
         &entityB, &cameraA, &lightB, sunA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        /* Values of another entity and light first, so that nothing pending can pass for the right ones. */
        R_SetView(&viewB);
        R_SetLight(4, 1, &lightB, kUnit, 5, kUnit, kUnit, kUnit);
        R_SetEntity(5, 1, &entityB, 1, 0, 0);
        // Reads the B values once, so they are worked out and stored before the A inputs replace
        // them.
        R_GetEntity();
        R_SetView(&viewA);
        R_SetGlobalLighting(rgb, rgb, rgb, rgb, sunA, 1);
        R_SetLight(2, 3, &lightA, kUnit, 5, kUnit, kUnit, kUnit);
        R_SetEntity(9, 1, &entityA, 1, 0, 0);
        c.steps();
        const R_EntityBlock *e = R_GetEntity();
        const Mat4 entityInverseNow = inverse(*c.entity);
        EXPECT_EQ(memcmp(&e->inverse, &entityInverseNow, sizeof(Mat4)), 0);
        // Compared without a tolerance: the same operations in the same order give the same bits.
        EXPECT_EQ(vec(e->eye), point(*c.entity, *c.camera));
        EXPECT_EQ(vec(e->sunDirection), sun(*c.entity, c.sun));
        /* Without a light the light's values stay those of entity A under light A. */
        EXPECT_EQ(vec(e->lightOrigin), point(c.light ? *c.entity : entityA, c.light ? *c.light : lightA));
        Mat4 toLight, lightInverse = inverse(c.light ? *c.light : lightA);
        // From entity to world and on into the light's frame; the matrix built below goes the
        // other way.
        Mat4_Concat(&toLight, &lightInverse, c.light ? c.entity : &entityA);
        EXPECT_EQ(memcmp(&e->entityToLight, &toLight, sizeof(Mat4)), 0);
        Mat4 toEntity, entityInverse = inverse(c.light ? *c.entity : entityA);
        Mat4_Concat(&toEntity, &entityInverse, c.light ? c.light : &lightA);
        EXPECT_EQ(memcmp(&e->lightToEntity, &toEntity, sizeof(Mat4)), 0);
        // The columns of the matrix are the light's axes in entity space, so this takes the
        // longest column length.
        double longest = 0;
        for (int k = 0; k < 3; k++)
            longest = std::max(longest, sqrt(MAT4(&toEntity, 0, k) * MAT4(&toEntity, 0, k) +
                                             MAT4(&toEntity, 1, k) * MAT4(&toEntity, 1, k) +
                                             MAT4(&toEntity, 2, k) * MAT4(&toEntity, 2, k)));
        // The 2.0 is twice the radius of 1 that these steps pass to R_SetEntity.
        EXPECT_EQ(e->shadowProjectionDistance, longest + 2.0);
    }
}

TEST_F(ViewTest, ShadowCacheKeyCombinesLightAndEntityIds)
{
    const Mat4 light = Transform(0, 0, 0, 0, 0, 0, 100);
    // The key is light x 256 + entity, cut to 16 bits, with 0 for no light. 255 x 256 + 4095 =
    // 69375, less 65536, is 3839. Keys are not unique: light 4095 with the same entity also gives
    // 3839.
    struct Case {
        int light; /* -1: no light */
        int entity;
        int key;
    } cases[] = {
        {255, 4095, 3839},
        {-1, 4095, 4095},
        {0, 0, 0},
        {1, 2, 258},
        {300, 7, (300 * 256 + 7) & 0xFFFF},
        {4095, 4095, (4095 * 256 + 4095) & 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // A light without a matrix is no light, so the id 77 in the other branch must not appear
        // in the key.
        if (c.light >= 0)
            R_SetLight(c.light, 1, &light, kUnit, 1, kUnit, kUnit, kUnit);
        else
            R_SetLight(77, 1, NULL, kUnit, 1, kUnit, kUnit, kUnit);
        // Set after the light, so the key is formed with that light current.
        R_SetEntity(c.entity, 1, NULL, 1, 0, 0);
        EXPECT_EQ(R_State.entity.shadowCacheKey, c.key);
    }
}

TEST_F(ViewTest, LightColoursCubeFilterAndNoLight)
{
    const Mat4 light = Transform(1, 2, 3, 0, 0, 0, 50);
    const float colour[3] = {0.5f, 1, 2};
    const float ambient[3] = {0.1f, 0.2f, 0.3f};
    const float diffuse[3] = {1, 2, 3};
    const float specular[3] = {4, 5, 6};
    R_SetLight(8, 9, &light, colour, 0, ambient, diffuse, specular);
    // A reference to the live state, so the checks further down see the effect of later calls.
    const R_LightBlock &l = R_State.light;
    EXPECT_EQ(l.active, 1);
    EXPECT_EQ(l.id, 8);
    EXPECT_EQ(l.version, 9);
    for (int i = 0; i < 3; i++) {
        // Each part is multiplied by the light's colour per channel; the third diffuse value is 3
        // x 2 = 6.
        EXPECT_FLOAT_EQ(l.ambient[i], ambient[i] * colour[i]);
        EXPECT_FLOAT_EQ(l.diffuse[i], diffuse[i] * colour[i]);
        EXPECT_FLOAT_EQ(l.specular[i], specular[i] * colour[i]);
    }
    ExpectVecNear(l.origin, 1, 2, 3, 0);
    /* Cube texture 0 stands for "engine/default". */
    ASSERT_NE(l.cubeTexture, 0);
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_TEXTURE, l.cubeTexture), "engine/default");
    R_SetLight(8, 9, &light, colour, 42, ambient, diffuse, specular);
    EXPECT_EQ(l.cubeTexture, 42);

    /* A null matrix or colour: no light, the rest kept. */
    for (int nullMatrix : {1, 0}) {
        SCOPED_TRACE(nullMatrix);
        // Sets a working light again in each round, so there is something to switch off and
        // something to keep.
        R_SetLight(8, 9, &light, colour, 42, ambient, diffuse, specular);
        // Id 5, version 6 and texture 3 are passed, but none of them may be stored: id and version
        // become 0, and the texture stays 42.
        R_SetLight(5, 6, nullMatrix ? NULL : &light, nullMatrix ? colour : NULL, 3, kUnit, kUnit, kUnit);
        EXPECT_EQ(l.active, 0);
        EXPECT_EQ(l.id, 0);
        EXPECT_EQ(l.version, 0);
        EXPECT_EQ(l.cubeTexture, 42);
        EXPECT_FLOAT_EQ(l.diffuse[2], 6);
    }

    /* Either way the scissor box is the whole window again. */
    g_calls.clear();
    R_SetLight(8, 9, &light, colour, 42, ambient, diffuse, specular);
    R_SetLight(0, 0, NULL, NULL, 0, kUnit, kUnit, kUnit);
    std::vector<GLCall> scissors = CallsNamed("glScissor");
    // One glScissor for the light set and one for the light cleared.
    ASSERT_EQ(scissors.size(), 2u);
    for (const GLCall &call : scissors)
        EXPECT_EQ(call.args, (std::vector<double>{0, 0, 800, 600}));
}

TEST_F(ViewTest, SunDirectionInEntitySpace)
{
    // With a yaw of 90 degrees, world X is -Y for the entity. The sun's length of 5 and the
    // entity's scale of 2 both vanish, as the result has unit length. A zero sun must not be
    // divided by its own length, which would give NaN.
    struct Case {
        double sx, sy, sz;    /* world */
        double yaw, scale;    /* entity */
        double ex, ey, ez;    /* entity space */
    } cases[] = {
        {0, 0, -5, 90, 2, 0, 0, -1},
        {1, 0, 0, 90, 2, 0, -1, 0},
        {0, 3, 0, 0, 0.25, 0, 1, 0},
        {0, 0, 0, 90, 2, 0, 0, 0}, /* no sun stays zero */
    };
    for (const Case &c : cases) {
        // The sum gives a different number for each case, which names the failing one.
        SCOPED_TRACE(c.sx + 10 * c.sy + 100 * c.sz);
        const float rgb[3] = {1, 1, 1};
        Vec3d sun = {c.sx, c.sy, c.sz};
        R_SetGlobalLighting(rgb, rgb, rgb, rgb, sun, 1);
        Mat4 entity = Transform(7, 8, 9, 0, c.yaw, 0, c.scale);
        R_SetEntity(1, 1, &entity, 1, 0, 0);
        ExpectVecNear(R_GetEntity()->sunDirection, c.ex, c.ey, c.ez);
        EXPECT_FALSE(isnan(R_GetEntity()->sunDirection[0]));
    }
}

TEST_F(ViewTest, FogAndGlobalLightingAreStored)
{
    // The reciprocal is a double taken from the float distance. For 0.1f it is therefore not
    // exactly 10, and for a distance of 0 it is infinity.
    struct Case {
        float distance;
        double reciprocal;
    } cases[] = {
        {0, INFINITY},
        {500, 1.0 / 500},
        {0.1f, 1.0 / (double)0.1f},
    };
    for (const Case &c : cases) {
        R_SetFog(4, c.distance);
        EXPECT_EQ(R_State.fog.texture, 4);
        EXPECT_EQ(R_State.fog.distance, c.distance);
        // An exact comparison, which also works for infinity; a tolerance check would subtract
        // infinity from itself and fail.
        EXPECT_EQ(R_State.fog.reciprocal, c.reciprocal) << c.distance;
    }

    // Twelve different numbers, so swapped colour groups or channels show.
    const float glow[3] = {1, 2, 3}, ambient[3] = {4, 5, 6}, diffuse[3] = {7, 8, 9}, specular[3] = {10, 11, 12};
    const Vec3d sun = {0.5, -0.25, 1};
    R_SetGlobalLighting(glow, ambient, diffuse, specular, sun, 1);
    const R_GlobalLightingBlock &g = R_State.globalLighting;
    EXPECT_EQ(std::vector<float>(g.glowScale, g.glowScale + 3), std::vector<float>(glow, glow + 3));
    EXPECT_EQ(std::vector<float>(g.ambient, g.ambient + 3), std::vector<float>(ambient, ambient + 3));
    EXPECT_EQ(std::vector<float>(g.sunDiffuse, g.sunDiffuse + 3), std::vector<float>(diffuse, diffuse + 3));
    EXPECT_EQ(std::vector<float>(g.sunSpecular, g.sunSpecular + 3), std::vector<float>(specular, specular + 3));
    ExpectVecNear(g.sunDirection, 0.5, -0.25, 1, 0);
    EXPECT_EQ(g.sunShadowMap, 1);
}

TEST_F(ViewTest, CallsAreCountedInTheFrameStats)
{
    const Mat4 m = Transform(0, 0, 0, 0, 0, 0, 1);
    const Vec3d sun = {0, 0, -1};
    R_SetEntity(1, 1, &m, 1, 0, 0);
    R_SetEntity(1, 1, NULL, 1, 0, 0);
    R_SetLight(1, 1, &m, kUnit, 1, kUnit, kUnit, kUnit);
    // Clearing the light counts as a call, and so does clearing it again with no light current,
    // which makes 3.
    R_SetLight(0, 0, NULL, NULL, 0, kUnit, kUnit, kUnit);
    R_SetLight(0, 0, NULL, NULL, 0, kUnit, kUnit, kUnit);
    R_SetFog(0, 100);
    R_SetGlobalLighting(kUnit, kUnit, kUnit, kUnit, sun, 0);
    R_ClearStencil();
    R_ClearStencil();
    R_ClearStencil();
    R_ClearStencil();
    const R_FrameStats &s = R_State.stats;
    EXPECT_EQ(s.setEntity, 2u);
    EXPECT_EQ(s.setLight, 3u);
    EXPECT_EQ(s.setFog, 1u);
    EXPECT_EQ(s.setGlobalLighting, 1u);
    EXPECT_EQ(s.clearStencil, 4u);
    // A new frame starts its counters from zero.
    R_BeginFrame(1);
    EXPECT_EQ(R_State.stats.setEntity + R_State.stats.setLight + R_State.stats.clearStencil, 0u);
}

TEST_F(ViewTest, ClearStencilWritesEveryBitInTheScissorBox)
{
    R_ClearStencil();
    std::vector<std::string> calls;
    for (const std::string &text : CallTexts())
        if (text != "glGetError()")
            calls.push_back(text);
    // glClear writes just the stencil bits the mask lets through, so the mask is opened to all 32
    // bits first. No scissor call appears: the box already in force limits the clear (1024, the
    // stencil bit).
    EXPECT_EQ(calls, (std::vector<std::string>{"glStencilMask(4294967295)", "glClear(1024)"}));
}

TEST_F(ViewTest, BeamQuadFacesTheEye)
{
    // The side direction is perpendicular to both the beam and the line to the eye, and w is the
    // distance from the beam to either edge, so the quad is 2w wide. Corners run from the start to
    // the end on one side, then from the end back to the start on the other.
    struct Case {
        double eye[3];
        float s[3], e[3], w;
        float corners[4][3];
    } cases[] = {
        /* A vertical drop seen from -Y: the quad spreads along X. */
        {{0, -10, 0}, {0, 0, 8}, {0, 0, 0}, 0.25f,
         {{-0.25f, 0, 8}, {-0.25f, 0, 0}, {0.25f, 0, 0}, {0.25f, 0, 8}}},
        /* Seen from +X: along Y. */
        {{10, 0, 4}, {0, 0, 8}, {0, 0, 0}, 1,
         {{0, -1, 8}, {0, -1, 0}, {0, 1, 0}, {0, 1, 8}}},
        /* A horizontal beam seen from above. */
        {{5, 0, 100}, {0, 0, 0}, {10, 0, 0}, 2,
         {{0, -2, 0}, {10, -2, 0}, {10, 2, 0}, {0, 2, 0}}},
        /* The eye on the beam's line: no direction, the corners collapse onto the ends. */
        {{0, 0, 20}, {0, 0, 8}, {0, 0, 0}, 0.25f,
         {{0, 0, 8}, {0, 0, 0}, {0, 0, 0}, {0, 0, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.eye[0] + 10 * c.eye[1] + 100 * c.eye[2]);
        // R_BuildBeamQuad reads the eye from R_State, so the test writes it there without setting
        // a view.
        Vec3d_Copy(R_State.eye, c.eye);
        float out[4][3];
        R_BuildBeamQuad(out, c.s[0], c.s[1], c.s[2], c.e[0], c.e[1], c.e[2], c.w);
        for (int k = 0; k < 4; k++)
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(out[k][i], c.corners[k][i], 1e-6) << "corner " << k << " axis " << i;
    }
    /* A slanted segment: each end's offset is perpendicular to the segment and to its line of sight. */
    Vec3d_Set(R_State.eye, 3, -7, 2);
    float out[4][3];
    R_BuildBeamQuad(out, 1, 2, 3, 4, 6, 8, 0.5f);
    const float s[3] = {1, 2, 3}, e[3] = {4, 6, 8};
    for (int k = 0; k < 4; k++) {
        // Corners 0 and 3 belong to the segment's start, 1 and 2 to its end.
        const float *end = (k == 0 || k == 3) ? s : e;
        float d[3], along[3], sight[3];
        for (int i = 0; i < 3; i++) {
            d[i] = out[k][i] - end[i];
            along[i] = e[i] - s[i];
            // The sight line is taken from each end by itself. The eye and the segment lie in one
            // plane, so one side direction is perpendicular to both sight lines.
            sight[i] = (float)R_State.eye[i] - end[i];
        }
        // The offset has length w at both ends, however far each is from the eye.
        EXPECT_NEAR(sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.5, 1e-6) << k;
        EXPECT_NEAR(d[0] * along[0] + d[1] * along[1] + d[2] * along[2], 0, 1e-5) << k;
        EXPECT_NEAR(d[0] * sight[0] + d[1] * sight[1] + d[2] * sight[2], 0, 1e-5) << k;
    }
}
