/*
 * Debug boxes, axes and the editor grid on the tests' recording GL table:
 * the calls are read back as glBegin/glEnd blocks, and an error read inside
 * a block (a check point in the wrong place) fails the test.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <vector>

#include "r_debug.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "test_gl.h"

namespace {

struct Vertex {
    float x, y, z;
    std::array<float, 4> color;
};

struct Block {
    GLenum mode;
    std::vector<Vertex> vertices;
};

/* The recorded calls as glBegin/glEnd blocks with their vertices and the colour current at each. */
struct Recording {
    std::vector<Block> blocks;
    // No real colour: a vertex still carrying -1 was drawn before the first glColor4f since the
    // last clear.
    std::array<float, 4> color{{-1, -1, -1, -1}};
    size_t calls = 0;
    int colorCalls = 0;
    int errorsReadInside = 0;
    bool open = false;
};

// Replays the calls in order. As in GL the colour is state: it outlives a glEnd, and every vertex
// takes the one set last before it. Calls not named in the switch are only counted.
Recording Recorded(void)
{
    Recording rec;
    for (const TestGLCall &call : TestGL_Calls()) {
        rec.calls++;
        switch (call.slot) {
        case DYNGL_SLOT_glBegin:
            rec.open = true;
            rec.blocks.push_back({(GLenum)call.args[0], {}});
            break;
        case DYNGL_SLOT_glEnd:
            rec.open = false;
            break;
        case DYNGL_SLOT_glVertex3f:
            rec.blocks.back().vertices.push_back(
                {(float)call.args[0], (float)call.args[1], (float)call.args[2], rec.color});
            break;
        case DYNGL_SLOT_glColor4f:
            rec.colorCalls++;
            rec.color = {{(float)call.args[0], (float)call.args[1], (float)call.args[2], (float)call.args[3]}};
            break;
        case DYNGL_SLOT_glGetError:
            // Adds 1 while a block is open, 0 otherwise. GL permits no glGetError between glBegin
            // and glEnd.
            rec.errorsReadInside += rec.open;
            break;
        }
    }
    return rec;
}

/* The recording GL table bound, the renderer's state as the debug mode with checking on leaves it. */
class DebugDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestGL_Reset();
        ASSERT_TRUE(TestGL_BindTable());
        memset(&R_State, 0, sizeof(R_State));
        R_State.checkErrors = 1; /* every check point reads the error */
        R_State.drawMode = R_DRAWMODE_DEBUG;
        // Whatever the binding recorded is dropped, so that a test starts from an empty list.
        TestGL_ClearCalls();
    }
    void TearDown() override
    {
        // Reads the calls since the last TestGL_ClearCalls, so in tests that clear in a loop just
        // the last round is checked here.
        Recording rec = Recorded();
        EXPECT_EQ(rec.errorsReadInside, 0);
        EXPECT_FALSE(rec.open);
        memset(&R_State, 0, sizeof(R_State));
        DynGL_UnloadLibrary();
        TestGL_Reset();
    }
};

// The extents 5, 7 and 9 all differ, so an edge or face built on the wrong axis gets a wrong
// length.
const Vec3d kMins = {-1, -2, -3};
const Vec3d kMaxs = {4, 5, 6};

TEST_F(DebugDrawing, GridDrawsItsLinesInOneBlock)
{
    // From -32 to 32 there are 65 lines a set. A zero for a leaves out the six grid sets, a zero
    // for b the three axis lines; with both zero the block is still opened and closed, with no
    // vertices.
    struct Case {
        float a, b;
        size_t lines;
    } cases[] = {
        {0.5f, 1, 6 * 65 + 3},
        {0, 1, 3},
        {0.5f, 0, 6 * 65},
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        TestGL_ClearCalls();
        R_DrawGrid(c.a, c.b, -32, 32, -32, 32);
        Recording rec = Recorded();
        ASSERT_EQ(rec.blocks.size(), 1u) << c.a << " " << c.b;
        EXPECT_EQ(rec.blocks[0].mode, (GLenum)GL_LINES);
        EXPECT_EQ(rec.blocks[0].vertices.size(), 2 * c.lines) << c.a << " " << c.b;
        // The colour left current after the grid is the grey of a, even when no grid line was
        // drawn.
        EXPECT_EQ(rec.color, (std::array<float, 4>{{c.a, c.a, c.a, 1}}));
    }
}

TEST_F(DebugDrawing, GridSetsRunInOrderWithTheirColours)
{
    R_DrawGrid(0.5f, 1, -32, 32, -32, 32);
    Recording rec = Recorded();
    const std::vector<Vertex> &v = rec.blocks.at(0).vertices;
    // 2 ends for each of 6 * 65 + 3 = 393 lines. Fatal, since the checks below index v by line
    // number.
    ASSERT_EQ(v.size(), 786u);
    /* First and last line of each set, and the colour it was drawn in. */
    struct Set {
        std::array<float, 6> first, last;
        std::array<float, 4> color;
    } sets[6] = {
        {{{-32, -32, 0, -32, 32, 0}}, {{32, -32, 0, 32, 32, 0}}, {{0.5f, 0, 0, 1}}},
        {{{-32, -32, 0, 32, -32, 0}}, {{-32, 32, 0, 32, 32, 0}}, {{0, 0.5f, 0, 1}}},
        {{{-32, 0, -32, -32, 0, 32}}, {{32, 0, -32, 32, 0, 32}}, {{0.25f, 0, 0, 1}}},
        {{{-32, 0, -32, 32, 0, -32}}, {{-32, 0, 32, 32, 0, 32}}, {{0, 0, 0.25f, 1}}},
        {{{0, -32, -32, 0, -32, 32}}, {{0, 32, -32, 0, 32, 32}}, {{0, 0.25f, 0, 1}}},
        {{{0, -32, -32, 0, 32, -32}}, {{0, -32, 32, 0, 32, 32}}, {{0, 0, 0.25f, 1}}},
    };
    auto line = [&](size_t i) {
        return std::array<float, 6>{{v[2 * i].x, v[2 * i].y, v[2 * i].z, v[2 * i + 1].x, v[2 * i + 1].y,
                                     v[2 * i + 1].z}};
    };
    for (size_t s = 0; s < 6; s++) {
        EXPECT_EQ(line(65 * s), sets[s].first) << "set " << s;
        EXPECT_EQ(line(65 * s + 64), sets[s].last) << "set " << s;
        for (size_t i = 65 * s; i < 65 * s + 65; i++)
            ASSERT_EQ(v[2 * i].color, sets[s].color) << "set " << s << " line " << i;
    }
    const std::array<float, 6> axes[3] = {{{0, 0, 0, 1, 0, 0}}, {{0, 0, 0, 0, 1, 0}}, {{0, 0, 0, 0, 0, 1}}};
    for (size_t a = 0; a < 3; a++) {
        EXPECT_EQ(line(390 + a), axes[a]);
        std::array<float, 4> color{{0, 0, 0, 1}};
        color[a] = 1;
        EXPECT_EQ(v[2 * (390 + a)].color, color);
    }
}

TEST_F(DebugDrawing, AxesAndGridDoNothingOutsideTheDebugMode)
{
    const Vec3d o = {1, 2, 3}, x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
    for (int mode : {R_DRAWMODE_GENERIC, R_DRAWMODE_LIGHT, R_DRAWMODE_SHOWSHADOWVOLUME}) {
        R_State.drawMode = mode;
        R_DrawGrid(0.5f, 1, -32, 32, -32, 32);
        R_DrawAxes(o, x, y, z, 1);
        EXPECT_EQ(TestGL_Calls().size(), 0u) << mode; /* not even a check point */
    }
}

TEST_F(DebugDrawing, AxesRunFromTheOriginInTheirColours)
{
    // The vectors are neither unit length nor all along an axis, so the ends show that each is
    // added to the origin as given: (1, 2, 3) + (0, -2, 0) = (1, 0, 3).
    const Vec3d o = {1, 2, 3}, x = {0.5, 0, 0}, y = {0, -2, 0}, z = {1, 1, 1};
    R_DrawAxes(o, x, y, z, 0.75f);
    Recording rec = Recorded();
    ASSERT_EQ(rec.blocks.size(), 1u);
    const std::vector<Vertex> &v = rec.blocks[0].vertices;
    ASSERT_EQ(v.size(), 6u);
    const float ends[3][3] = {{1.5f, 2, 3}, {1, 0, 3}, {2, 3, 4}};
    for (int a = 0; a < 3; a++) {
        std::array<float, 4> color{{0, 0, 0, 1}};
        color[a] = 0.75f;
        EXPECT_EQ(v[2 * a].color, color);
        EXPECT_EQ((std::array<float, 3>{{v[2 * a].x, v[2 * a].y, v[2 * a].z}}), (std::array<float, 3>{{1, 2, 3}}));
        EXPECT_EQ((std::array<float, 3>{{v[2 * a + 1].x, v[2 * a + 1].y, v[2 * a + 1].z}}),
                  (std::array<float, 3>{{ends[a][0], ends[a][1], ends[a][2]}}));
    }
}

TEST_F(DebugDrawing, BoxEdgesInTheDebugMode)
{
    R_DrawBox(kMins, kMaxs);
    Recording rec = Recorded();
    ASSERT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(rec.blocks[0].mode, (GLenum)GL_LINES);
    const std::vector<Vertex> &v = rec.blocks[0].vertices;
    ASSERT_EQ(v.size(), 24u);
    // The box sets no colour and is drawn in whichever one is current.
    EXPECT_EQ(rec.colorCalls, 0);
    /* Four edges along x, then four along y, then four along z, each from its mins end, all distinct. */
    std::vector<std::array<float, 6>> seen;
    for (int e = 0; e < 12; e++) {
        const Vertex &p = v[2 * e], &q = v[2 * e + 1];
        int axis = e / 4;
        float dp[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
        float extent = (float)(kMaxs[axis] - kMins[axis]);
        // The expected difference is positive, so each edge starts at its mins end; an edge run
        // backwards would give -5 instead of 5 on x.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(dp[i], i == axis ? extent : 0) << "edge " << e;
        std::array<float, 6> key{{p.x, p.y, p.z, q.x, q.y, q.z}};
        for (const auto &other : seen)
            EXPECT_NE(other, key) << "edge " << e;
        seen.push_back(key);
    }
    EXPECT_EQ((std::array<float, 3>{{v[0].x, v[0].y, v[0].z}}), (std::array<float, 3>{{-1, -2, -3}}));
}

TEST_F(DebugDrawing, BoxFacesPointOutwardInOtherModes)
{
    R_State.drawMode = R_DRAWMODE_GENERIC;
    R_DrawBox(kMins, kMaxs);
    Recording rec = Recorded();
    ASSERT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(rec.blocks[0].mode, (GLenum)GL_QUADS);
    const std::vector<Vertex> &v = rec.blocks[0].vertices;
    ASSERT_EQ(v.size(), 24u);
    /* +x, -x, +y, -y, +z, -z: each face lies on its side of the box and turns counter-clockwise from outside. */
    for (int f = 0; f < 6; f++) {
        // Faces come in pairs per axis, the maxs side first: face 3 has axis 3 / 2 = 1 and the odd
        // bit set, so it is -y and lies at y = -2.
        int axis = f / 2;
        float side = (f & 1) ? (float)kMins[axis] : (float)kMaxs[axis];
        float outward = (f & 1) ? -1.0f : 1.0f;
        const Vertex *q = &v[4 * f];
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(axis == 0 ? q[k].x : axis == 1 ? q[k].y : q[k].z, side) << "face " << f;
        for (int k = 0; k < 4; k++) {
            // The cross product of an edge and the diagonal from the same corner points to the
            // side from which the turn is counter-clockwise. Its length is the face's area: 7 * 9
            // = 63 along x for the +x face, 0 on the other axes.
            const Vertex &a = q[k], &b = q[(k + 1) % 4], &c = q[(k + 2) % 4];
            float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
            float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(n[i] * outward > 0, i == axis) << "face " << f << " corner " << k << " axis " << i;
        }
    }
}

TEST_F(DebugDrawing, DegenerateBoxDrawsWithoutError)
{
    for (int mode : {R_DRAWMODE_DEBUG, R_DRAWMODE_GENERIC}) {
        TestGL_ClearCalls();
        R_State.drawMode = mode;
        // With mins and maxs equal all edges and faces shrink to a point, yet the count stays: 12
        // edges of 2 vertices, or 6 faces of 4.
        R_DrawBox(kMins, kMins);
        Recording rec = Recorded();
        ASSERT_EQ(rec.blocks.size(), 1u);
        EXPECT_EQ(rec.blocks[0].vertices.size(), 24u);
        for (const Vertex &p : rec.blocks[0].vertices)
            EXPECT_EQ((std::array<float, 3>{{p.x, p.y, p.z}}), (std::array<float, 3>{{-1, -2, -3}}));
    }
}

} // namespace
