/*
 * Debug boxes, axes and the editor grid, recorded through the GL entry-point
 * table: the few entry points these draw with are pointed at recorders,
 * which also catch an error read inside a glBegin/glEnd block.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <vector>

#include "r_debug.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"

namespace {

struct Vertex {
    float x, y, z;
    std::array<float, 4> color;
};

struct Block {
    GLenum mode;
    std::vector<Vertex> vertices;
};

struct Recording {
    std::vector<Block> blocks;
    std::array<float, 4> color{{-1, -1, -1, -1}};
    int calls = 0;
    int colorCalls = 0;
    bool inside = false;
    int errorsReadInside = 0;
} g_rec;

void DYNGL_APIENTRY RecBegin(GLenum mode)
{
    g_rec.calls++;
    g_rec.inside = true;
    g_rec.blocks.push_back({mode, {}});
}
void DYNGL_APIENTRY RecEnd(void)
{
    g_rec.calls++;
    g_rec.inside = false;
}
void DYNGL_APIENTRY RecVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    g_rec.calls++;
    g_rec.blocks.back().vertices.push_back({x, y, z, g_rec.color});
}
void DYNGL_APIENTRY RecColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    g_rec.calls++;
    g_rec.colorCalls++;
    g_rec.color = {{r, g, b, a}};
}
GLenum DYNGL_APIENTRY RecGetError(void)
{
    g_rec.calls++;
    if (g_rec.inside)
        g_rec.errorsReadInside++;
    return GL_NO_ERROR;
}

class DebugDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(&R_State, 0, sizeof(R_State));
        memset(DynGL_EntryPoints, 0, sizeof(DynGL_EntryPoints));
        Set(DYNGL_SLOT_glBegin, (DynGL_Proc)RecBegin);
        Set(DYNGL_SLOT_glEnd, (DynGL_Proc)RecEnd);
        Set(DYNGL_SLOT_glVertex3f, (DynGL_Proc)RecVertex3f);
        Set(DYNGL_SLOT_glColor4f, (DynGL_Proc)RecColor4f);
        Set(DYNGL_SLOT_glGetError, (DynGL_Proc)RecGetError);
        g_rec = Recording();
        R_State.checkErrors = 1; /* every check point reads the error */
        R_State.drawMode = R_DRAWMODE_DEBUG;
    }
    void TearDown() override
    {
        EXPECT_EQ(g_rec.errorsReadInside, 0);
        EXPECT_FALSE(g_rec.inside);
        memset(DynGL_EntryPoints, 0, sizeof(DynGL_EntryPoints));
        memset(&R_State, 0, sizeof(R_State));
    }
    static void Set(int slot, DynGL_Proc proc)
    {
        DynGL_EntryPoints[slot].active = proc;
        DynGL_EntryPoints[slot].resolved = proc;
    }
};

const Vec3d kMins = {-1, -2, -3};
const Vec3d kMaxs = {4, 5, 6};

TEST_F(DebugDrawing, GridDrawsItsLinesInOneBlock)
{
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
        g_rec = Recording();
        R_DrawGrid(c.a, c.b, -32, 32, -32, 32);
        ASSERT_EQ(g_rec.blocks.size(), 1u) << c.a << " " << c.b;
        EXPECT_EQ(g_rec.blocks[0].mode, (GLenum)GL_LINES);
        EXPECT_EQ(g_rec.blocks[0].vertices.size(), 2 * c.lines) << c.a << " " << c.b;
        EXPECT_EQ(g_rec.color, (std::array<float, 4>{{c.a, c.a, c.a, 1}}));
    }
}

TEST_F(DebugDrawing, GridSetsRunInOrderWithTheirColours)
{
    R_DrawGrid(0.5f, 1, -32, 32, -32, 32);
    const std::vector<Vertex> &v = g_rec.blocks.at(0).vertices;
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
        EXPECT_EQ(g_rec.calls, 0) << mode; /* not even a check point */
    }
}

TEST_F(DebugDrawing, AxesRunFromTheOriginInTheirColours)
{
    const Vec3d o = {1, 2, 3}, x = {0.5, 0, 0}, y = {0, -2, 0}, z = {1, 1, 1};
    R_DrawAxes(o, x, y, z, 0.75f);
    ASSERT_EQ(g_rec.blocks.size(), 1u);
    const std::vector<Vertex> &v = g_rec.blocks[0].vertices;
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
    ASSERT_EQ(g_rec.blocks.size(), 1u);
    EXPECT_EQ(g_rec.blocks[0].mode, (GLenum)GL_LINES);
    const std::vector<Vertex> &v = g_rec.blocks[0].vertices;
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(g_rec.colorCalls, 0);
    /* Four edges along x, then four along y, then four along z, each from its mins end, all distinct. */
    std::vector<std::array<float, 6>> seen;
    for (int e = 0; e < 12; e++) {
        const Vertex &p = v[2 * e], &q = v[2 * e + 1];
        int axis = e / 4;
        float dp[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
        float extent = (float)(kMaxs[axis] - kMins[axis]);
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
    ASSERT_EQ(g_rec.blocks.size(), 1u);
    EXPECT_EQ(g_rec.blocks[0].mode, (GLenum)GL_QUADS);
    const std::vector<Vertex> &v = g_rec.blocks[0].vertices;
    ASSERT_EQ(v.size(), 24u);
    /* +x, -x, +y, -y, +z, -z: each face lies on its side of the box and turns counter-clockwise from outside. */
    for (int f = 0; f < 6; f++) {
        int axis = f / 2;
        float side = (f & 1) ? (float)kMins[axis] : (float)kMaxs[axis];
        float outward = (f & 1) ? -1.0f : 1.0f;
        const Vertex *q = &v[4 * f];
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(axis == 0 ? q[k].x : axis == 1 ? q[k].y : q[k].z, side) << "face " << f;
        for (int k = 0; k < 4; k++) {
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
        g_rec = Recording();
        R_State.drawMode = mode;
        R_DrawBox(kMins, kMins);
        ASSERT_EQ(g_rec.blocks.size(), 1u);
        EXPECT_EQ(g_rec.blocks[0].vertices.size(), 24u);
        for (const Vertex &p : g_rec.blocks[0].vertices)
            EXPECT_EQ((std::array<float, 3>{{p.x, p.y, p.z}}), (std::array<float, 3>{{-1, -2, -3}}));
    }
}

} // namespace
