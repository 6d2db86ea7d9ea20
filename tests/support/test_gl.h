/*
 * test_gl.h -- the tests' seam under the GL binding: this module stands in
 * for SDL's GL library loading and entry-point lookup, so the binding gets
 * the GL a test chooses through the same table the program uses.
 *
 * Two drivers:
 * - SDL's (the default): the real library of the X server's GL, with names
 *   hidden from the lookup and GL_EXTENSIONS answered as a test says;
 * - the table: a function of this module for every entry point, no library
 *   and no window. It records the calls (switchable, for benchmarks), keeps
 *   enough state to resolve every draw into vertices, hands out object
 *   names from 1 and answers queries with fixed limits.
 * Not linked with GoogleTest: fuzz targets and benchmarks use it too.
 */
#ifndef TEST_GL_H
#define TEST_GL_H

#include <set>
#include <string>
#include <vector>

#include "r_dyngl.h"

/* What the table advertises unless a test says otherwise: everything the binding knows. */
extern const char *const TestGL_TableExtensions;

/* The driver the lookup hands out: false SDL's (the default), true the table. */
void TestGL_UseTable(bool on);
/* Names the lookup answers with null, in either driver. */
void TestGL_Hide(const std::set<std::string> &names);
/* GL_EXTENSIONS answers text; TestGL_AdvertiseNothing makes it answer null. */
void TestGL_Advertise(const std::string &text);
void TestGL_AdvertiseNothing(void);
/* SDL's driver hands out the lowest buffer name it holds no buffer for, as drivers that reuse names do (the table always does). */
void TestGL_ReuseBufferNames(bool on);
/*
 * The table's shaders compile and link, and every uniform name has a
 * location of its own (numbered from 1 in the order first asked for), so
 * the passes that set uniforms can be recorded. Off by default: no shader
 * builds and the renderer falls back to fixed state.
 */
void TestGL_BuildShaders(bool on);
/* SDL's driver, nothing hidden, each driver's own extensions, recording on and empty, shaders not built. */
void TestGL_Reset(void);
/* What the real driver advertises; empty before SDL's driver was bound once. */
std::string TestGL_DriverExtensions(void);

/* Loads and binds the table (DynGL_LoadLibrary, DynGL_GetFuncs); false when the binding refused. */
bool TestGL_BindTable(void);

/*
 * One recorded call: its slot and its arguments as numbers (pointers as
 * addresses, matrices as their 16 values); bit i of pointers is set when
 * argument i was a pointer.
 */
struct TestGLCall {
    int slot;
    std::vector<double> args;
    unsigned int pointers;
};

/* A vertex of a draw: position and unit 0's texture coordinates (0 without that array). */
struct TestGLVertex {
    float x, y, z;
    float s, t;
};

/* A draw call resolved through the arrays, in index order, with the state it drew with. */
struct TestGLDraw {
    size_t call; /* index of the draw call in TestGL_Calls */
    GLenum mode;
    std::vector<TestGLVertex> vertices;
    float color[4];
    GLuint texture; /* 2D texture bound on unit 0 */
    bool blend;
    GLenum blendSource, blendDestination;
};

/* A glyph of the 16 x 16 font grid found in a draw: two triangles of one cell per quad. */
struct TestGLGlyph {
    int byte;
    float x, y, width, height;
    float color[4];
};

void TestGL_SetRecording(bool on);
void TestGL_ClearCalls(void);
const std::vector<TestGLCall> &TestGL_Calls(void);
const std::vector<TestGLDraw> &TestGL_Draws(void);
/* Calls of one entry point since the last clear. */
int TestGL_Count(int slot);
/* The calls as text, "glBlendFunc(770, 771)", optionally only those of the given slots. */
std::vector<std::string> TestGL_CallTexts(const std::set<int> &slots = std::set<int>());
/* The glyphs of every quad drawn with the font grid's texture coordinates, in drawing order. */
std::vector<TestGLGlyph> TestGL_Glyphs(void);
/* Text of the glyphs on one row (same y), blanks where cells were skipped, from x = left in cells of width w. */
std::string TestGL_GlyphRow(float y, float left = 0, float w = 8);

#endif
