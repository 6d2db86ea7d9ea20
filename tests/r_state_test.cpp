/*
 * GL state wrappers, text, rectangles, the console overlay and the frame
 * statistics, drawn on the tests' recording GL table (no window); buffers
 * and texture matrices once more on the real GL of the tests' X server.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "g_world.h"
#include "nstring.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"
#include "test_support.h"
#include "test_video.h"

namespace {

// Leaves out the shader extensions. Started with this list, the renderer takes the path on which a
// texture bind also switches its target with glEnable or glDisable.
const std::string kNoShaders = "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object";

// Brings the engine up without a window and starts the renderer on the recording table through
// Start. A test may call Start again with another extension list to change what the renderer
// finds.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Test_EngineUp();
        // No window sets the size here, so the state is cleared and 640 x 480 is written by hand
        // before the renderer starts.
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 640;
        System_State.height = 480;
        // Console lines are stamped with this clock. Starting from 0 keeps a time left by an
        // earlier test out of the age checks.
        G_World.time = 0;
        Start(nullptr);
    }
    void TearDown() override
    {
        // The renderer stops while its entry points are still bound; unbinding and resetting the
        // recorder come after it.
        R_Shutdown();
        DynGL_UnloadLibrary();
        TestGL_Reset();
        Test_EngineDown();
        memset(&System_State, 0, sizeof(System_State));
    }
    /*
     * The renderer on the table, advertising extensions (null: all), with a
     * 640 x 480 2D screen in draw mode 0, as the HUD leaves it, and an empty console.
     */
    static void Start(const std::string *extensions)
    {
        // Lets Start run on a renderer that is already up, as when a test restarts with fewer
        // extensions.
        R_Shutdown();
        TestGL_Reset();
        // Advertised after the reset and ahead of R_Init, so the renderer chooses its paths from
        // this list.
        if (extensions)
            TestGL_Advertise(*extensions);
        // A failed ASSERT returns from Start alone and not from its caller, though the test is
        // still marked as failed.
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        R_Set2DScreen(0, 0, 640, 480);
        R_SetDrawMode(R_DRAWMODE_GENERIC);
        // The R_SetDrawMode call above was counted. Taking it out lets a test expect exactly 1
        // after its own first change.
        R_State.stats.setDrawMode = 0;
        Shell_ExecuteText("console", "clear\n");
        Con_State.open = 0;
        // Drops the start-up calls, so the exact call lists in the tests begin with their own
        // first step.
        TestGL_ClearCalls();
    }
    // Text and cursor are set together because the cursor is a byte index into this text.
    static void SetInput(const char *text, size_t cursor)
    {
        String_Set(&Con_State.input, Con_State.zone, text, __FILE__, __LINE__);
        Con_State.cursor = cursor;
    }
};

/* The calls since the last clear, the check points' error reads left out. */
std::vector<std::string> Calls(void)
{
    std::vector<std::string> texts;
    for (const std::string &text : TestGL_CallTexts())
        if (text != "glGetError()")
            texts.push_back(text);
    return texts;
}

// The glyphs of one text row in drawing order. Blanks draw no glyph, so an index equals a column
// just in rows without spaces. The tolerance allows for rounding in the float positions.
std::vector<TestGLGlyph> GlyphsAt(float y)
{
    std::vector<TestGLGlyph> row;
    for (const TestGLGlyph &g : TestGL_Glyphs())
        if (fabsf(g.y - y) < 0.01f)
            row.push_back(g);
    return row;
}

// A bitwise match of the glyph's stored colour with the table entry, so even a slightly scaled
// colour fails.
bool HasColor(const TestGLGlyph &g, int index)
{
    return memcmp(g.color, Con_ColorTable[index], sizeof(g.color)) == 0;
}

/* Draws of one quad over texture coordinates 0 to 1: rectangles. */
std::vector<TestGLDraw> Rects(void)
{
    // Six vertices are two triangles, and vertex 2 is the corner opposite vertex 0. A lone glyph
    // has six as well, but it spans one cell of a 16 x 16 font and stops short of 1, 1 unless it
    // is the very last cell.
    std::vector<TestGLDraw> rects;
    for (const TestGLDraw &d : TestGL_Draws())
        if (d.vertices.size() == 6 && d.vertices[2].s == 1 && d.vertices[2].t == 1)
            rects.push_back(d);
    return rects;
}

// The 26-letter cycle does not divide 80, so wrapped rows differ: the second row of 80 columns
// starts with letter 80 % 26 = 2, a "c". A row drawn from the wrong offset therefore shows.
std::string Cycle(int length)
{
    std::string text;
    for (int i = 0; i < length; i++)
        text += (char)('a' + i % 26);
    return text;
}

} // namespace

TEST_F(StateTest, TextDrawsFontCellsInTheColoursOfItsCodes)
{
    // Drawing starts in colour 3, the last argument of the call. A caret and one digit pick a
    // colour and take no cell, so "^12" draws a "2" in colour 1. A caret before another character
    // falls back to colour 0 and that character is still drawn, a doubled caret draws one, and a
    // caret at the end draws itself.
    struct Case {
        const char *text;
        // Limit in bytes of text, with 0 for the whole string. With 2, "a b" ends after the blank,
        // so one glyph is drawn.
        int max;
        float width; /* of the 2D screen */
        std::string row;     /* cells from x = 16, blanks where nothing is drawn */
        std::string colours; /* colour index of each drawn glyph */
        // The colour in force at the end of the text. Passing it as the next start colour lets a
        // following piece carry on.
        int returned;
    } cases[] = {
        {"^1abc^7d", 0, 640, "abcd", "1117", 7},
        {"a^^b", 0, 640, "a^b", "333", 3},
        {"ab^", 0, 640, "ab^", "333", 3},
        {"^xy", 0, 640, "xy", "00", 0},
        {"^12", 0, 640, "2", "1", 1},
        {"\xc8", 0, 640, "\xc8", "3", 3},
        {"a b", 0, 640, "a b", "33", 3},
        {"a b", 2, 640, "a", "3", 3},
        /* The glyph whose left edge is at or past the edge is not drawn: x = 16 + 8 x 8 = 80. */
        {"abcdefghijkl", 0, 80, "abcdefgh", "33333333", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The screen width is what cuts the text off, so it is set per case, and the calls this
        // makes are dropped before drawing.
        R_Set2DScreen(0, 0, (unsigned int)c.width, 480);
        TestGL_ClearCalls();
        EXPECT_EQ(R_DrawString(c.text, c.max, 16, 24, 8, 12, Con_ColorTable, Con_NumColors, 3), c.returned);
        // Reads the row at y = 24 from x = 16 in steps of 8, the position and cell width passed to
        // R_DrawString.
        EXPECT_EQ(TestGL_GlyphRow(24, 16, 8), c.row);
        std::vector<TestGLGlyph> glyphs = TestGL_Glyphs();
        // Has to be fatal: the loop indexes the expected colours by glyph number and would run
        // past their end if more glyphs were drawn.
        ASSERT_EQ(glyphs.size(), c.colours.size());
        for (size_t i = 0; i < glyphs.size(); i++) {
            EXPECT_TRUE(HasColor(glyphs[i], c.colours[i] - '0')) << i;
            EXPECT_EQ(glyphs[i].width, 8);
            EXPECT_EQ(glyphs[i].height, 12);
        }
    }
    /* Byte 200 is the cell in column 8, row 12. */
    R_Set2DScreen(0, 0, 640, 480);
    TestGL_ClearCalls();
    R_DrawString("\xc8", 0, 0, 0, 8, 8, Con_ColorTable, Con_NumColors, 0);
    ASSERT_EQ(TestGL_Draws().size(), 1u);
    // 200 = 12 x 16 + 8, so the cell begins at s = 8 / 16 and t = 12 / 16. Both are exact in a
    // float and can be compared with EXPECT_EQ.
    EXPECT_EQ(TestGL_Draws()[0].vertices[0].s, 0.5f);
    EXPECT_EQ(TestGL_Draws()[0].vertices[0].t, 0.75f);
    EXPECT_EQ(TestGL_Draws()[0].vertices[0].z, 10);
}

TEST_F(StateTest, TextFlushesEvery256QuadsWithoutAllocating)
{
    // 300 glyphs of 8 pixels need 2400. At the usual 640 the text would be cut off after 80
    // glyphs, before the first flush.
    R_Set2DScreen(0, 0, 10000, 480);
    std::string text = Cycle(300);
    TestGL_ClearCalls();
    R_DrawString(text.c_str(), 0, 0, 0, 8, 8, Con_ColorTable, Con_NumColors, 0);
    ASSERT_EQ(TestGL_Draws().size(), 2u);
    // The first draw goes out when 256 quads are gathered, and the remaining 300 - 256 = 44 follow
    // at the end of the string.
    EXPECT_EQ(TestGL_Draws()[0].vertices.size(), 256u * 6);
    EXPECT_EQ(TestGL_Draws()[1].vertices.size(), 44u * 6);
    // The row is put together from both draws, so a glyph lost or doubled at the flush would show
    // here.
    EXPECT_EQ(TestGL_GlyphRow(0), text);
    // 300 quads make 600 triangles. The counters take the 4 shared corners of a quad, 1200 in
    // total, while the recorder lists 6 vertices per quad, one for each element.
    EXPECT_EQ(R_State.stats.drawModes[0].triangles, 600u);
    EXPECT_EQ(R_State.stats.drawModes[0].vertices, 1200u);
}

TEST_F(StateTest, BacklogLinesWrapSkipAndCarryTheirColourAcrossRows)
{
    // At 80 columns this wraps into 80 + 80 + 10 letters. Three rows of 8 that end at y = 80 start
    // at 56, 64 and 72.
    const std::string line = Cycle(170);
    Con_Printf("%s\n", line.c_str());
    /* 10 rows above y = 80: the line's 3 rows end at the bottom. */
    R_DrawConsoleLines(0, 0, 8, 8, 80, 10, 0, 0);
    EXPECT_EQ(TestGL_GlyphRow(56), line.substr(0, 80));
    EXPECT_EQ(TestGL_GlyphRow(64), line.substr(80, 80));
    EXPECT_EQ(TestGL_GlyphRow(72), line.substr(160));

    /* Scrolled back one row: its first two rows only, still ending at the bottom. */
    TestGL_ClearCalls();
    // The scroll argument counts wrapped rows and not console lines: 1 hides the row of 10 letters
    // and keeps the other 160.
    R_DrawConsoleLines(0, 0, 8, 8, 80, 10, 1, 0);
    EXPECT_EQ(TestGL_GlyphRow(56), "");
    EXPECT_EQ(TestGL_GlyphRow(64), line.substr(0, 80));
    EXPECT_EQ(TestGL_GlyphRow(72), line.substr(80, 80));

    /* A colour switched on in one row holds in the next; a line of its own starts white. */
    Con_Printf("%s^2%s\n", std::string(78, 'x').c_str(), std::string(10, 'y').c_str());
    Con_Printf("z\n");
    TestGL_ClearCalls();
    R_DrawConsoleLines(0, 0, 8, 8, 80, 3, 0, 0);
    // The code ^2 takes no column, so 78 x and 2 y fill the first row, the other 8 y wrap onto the
    // second, and "z" is the third. With 3 rows from y = 0, the long line printed earlier no
    // longer fits.
    std::vector<TestGLGlyph> first = GlyphsAt(0), second = GlyphsAt(8), last = GlyphsAt(16);
    // The size checks are fatal because columns 77 and 78, on either side of the colour change,
    // are indexed below.
    ASSERT_EQ(first.size(), 80u);
    ASSERT_EQ(second.size(), 8u);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(HasColor(first[77], 0));
    EXPECT_TRUE(HasColor(first[78], 2));
    EXPECT_EQ(first[78].byte, 'y');
    for (const TestGLGlyph &g : second)
        EXPECT_TRUE(HasColor(g, 2));
    EXPECT_TRUE(HasColor(last[0], 0));
}

TEST_F(StateTest, BacklogStopsAtTheFirstLineOlderThanTheOldestTime)
{
    // Con_Printf stamps a line with the world time of that moment, so the two lines are 1 and 5
    // seconds old on this clock.
    G_World.time = 1;
    Con_Printf("old\n");
    G_World.time = 5;
    Con_Printf("new\n");
    // The bound is inclusive: with 5 the line stamped 5 still shows, with 6 nothing does. Five
    // rows of 8 put the newest line at y = 32 and the one before at 24, and dropping "old" does
    // not move "new".
    struct Case {
        double oldest;
        std::string row24, row32;
    } cases[] = {{3, "", "new"}, {5, "", "new"}, {0, "old", "new"}, {6, "", ""}};
    for (const Case &c : cases) {
        TestGL_ClearCalls();
        R_DrawConsoleLines(0, 0, 8, 8, 80, 5, 0, c.oldest);
        EXPECT_EQ(TestGL_GlyphRow(24), c.row24) << c.oldest;
        EXPECT_EQ(TestGL_GlyphRow(32), c.row32) << c.oldest;
    }
}

TEST_F(StateTest, InputRowsFollowLineFeedsAndWrapsAndTheCursorItsCell)
{
    R_State.frameTime = 0.25; /* the cursor's alpha at its peak, 0.5 + 0.2 */
    // The cursor is a byte offset in which the line feed counts as one. For 15, 4 bytes belong to
    // "abc" and its line feed; the other 11 fill a row of 10 and leave column 1 of row 2. Offset 3
    // sits on the line feed at the end of row 0. Offset 10 after ten digits is already column 0 of
    // the next row, although that row has no text.
    struct Case {
        const char *text;
        size_t cursor;
        std::vector<std::string> rows; /* from y = 100 down, 8 each */
        int column, row;
    } cases[] = {
        {"abc\n0123456789012", 15, {"abc", "0123456789", "012"}, 1, 2},
        {"abc\n0123456789012", 3, {"abc", "0123456789", "012"}, 3, 0},
        {"abc\n0123456789012", 4, {"abc", "0123456789", "012"}, 0, 1},
        {"0123456789", 10, {"0123456789"}, 0, 1},
        {"\n\nab", 3, {"", "", "ab"}, 1, 2},
        {"", 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TestGL_ClearCalls();
        R_DrawConsoleInput(0, 100, 8, 8, 10, c.text, c.cursor);
        for (size_t r = 0; r < c.rows.size(); r++)
            EXPECT_EQ(TestGL_GlyphRow(100 + 8 * (float)r), c.rows[r]) << r;
        // The row under the last expected one must be empty, which catches a wrap too many.
        EXPECT_EQ(TestGL_GlyphRow(100 + 8 * (float)c.rows.size()), "");
        // Even empty input draws its cursor, and the last draw can be taken just when there is
        // one.
        ASSERT_FALSE(TestGL_Draws().empty());
        // The cursor is the last thing drawn, after the glyphs.
        const TestGLDraw &cursor = TestGL_Draws().back();
        EXPECT_EQ(cursor.vertices[0].x, 8.0f * c.column);
        EXPECT_EQ(cursor.vertices[0].y, 100 + 8.0f * c.row);
        EXPECT_EQ(cursor.vertices[2].x - cursor.vertices[0].x, 8);
        const float orange[4] = {1, 0.5f, 0, 0.7f};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(cursor.color[i], orange[i], 1e-6) << i;
        // Additive blending brightens the letter under the cursor instead of covering it.
        EXPECT_TRUE(cursor.blend && cursor.blendSource == GL_SRC_ALPHA && cursor.blendDestination == GL_ONE);
    }
    /* The colour runs on into the next line. */
    TestGL_ClearCalls();
    // Offset 7 is the end of this 7-byte text. Four glyphs are expected, because the two bytes of
    // the colour code and the line feed draw none.
    R_DrawConsoleInput(0, 100, 8, 8, 10, "^1ab\ncd", 7);
    std::vector<TestGLGlyph> glyphs = TestGL_Glyphs();
    ASSERT_EQ(glyphs.size(), 4u);
    for (const TestGLGlyph &g : glyphs)
        EXPECT_TRUE(HasColor(g, 1));
}

TEST_F(StateTest, TheOpenConsoleCoversTheTopHalfAboveItsInputLine)
{
    Con_Printf("one\ntwo\n");
    Con_State.open = 1;
    // An empty input still takes one row, leaving 30 - 1 = 29. The line feed in the second input
    // and the wrap at 80 columns in the third each make it two rows, leaving 28.
    struct Case {
        const char *input;
        int backlogRows; /* 30 rows in half of 480, less the input's */
    } cases[] = {
        {"", 29},
        {"a\nb", 28},
        {"^1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        SetInput(c.input, 0);
        TestGL_ClearCalls();
        R_DrawConsole();
        std::vector<TestGLDraw> rects = Rects();
        // Fatal, as the first two rectangles are then read by position. Their order is the drawing
        // order.
        ASSERT_EQ(rects.size(), 3u); /* background, separator, cursor */
        const TestGLDraw &background = rects[0], &separator = rects[1];
        EXPECT_EQ(background.vertices[2].x, 640);
        EXPECT_EQ(background.vertices[2].y, 240);
        const float red[4] = {0.5f, 0, 0, 0.5f}, line[4] = {0.3f, 0, 0, 1};
        EXPECT_EQ(memcmp(background.color, red, sizeof(red)), 0);
        // The background is mixed over the scene by its alpha of 0.5, while the separator below is
        // added to what is there.
        EXPECT_EQ(background.blendDestination, (GLenum)GL_ONE_MINUS_SRC_ALPHA);
        // The separator sits directly under the backlog: 29 rows of 8 put it at y = 232, with the
        // newest line just above at 224.
        EXPECT_EQ(separator.vertices[0].y, 8.0f * c.backlogRows);
        EXPECT_EQ(separator.vertices[2].y - separator.vertices[0].y, 1);
        EXPECT_EQ(memcmp(separator.color, line, sizeof(line)), 0);
        EXPECT_EQ(separator.blendDestination, (GLenum)GL_ONE);
        EXPECT_EQ(TestGL_GlyphRow(8.0f * (c.backlogRows - 1)), "two");
        EXPECT_EQ(TestGL_GlyphRow(8.0f * (c.backlogRows - 2)), "one");
    }
    // R_DrawConsole leaves the draw mode the HUD works in.
    EXPECT_EQ(R_State.drawMode, R_DRAWMODE_GENERIC);
}

TEST_F(StateTest, ClosedTheConsoleShowsItsNewestRecentLines)
{
    const double times[4] = {5, 12, 15, 16};
    for (int i = 0; i < 4; i++) {
        G_World.time = times[i];
        Con_Printf("%c\n", 'a' + i);
    }
    // Lines older than 20 - 10 = 10 are hidden, so of the stamps 5, 12, 15 and 16 the last three
    // remain.
    R_State.frameTime = 20; /* con_notifytime 10: "a" is too old */
    // The variable is a number of rows, filled from the bottom. With 8, the three recent lines
    // take rows 5 to 7 and leave five blank rows above. The final empty entry checks the row below
    // the block, and with 0 nothing shows.
    struct Case {
        const char *notify;
        std::vector<std::string> rows;
    } cases[] = {{"2", {"c", "d", ""}}, {"8", {"", "", "", "", "", "b", "c", "d", ""}}, {"0", {""}}};
    for (const Case &c : cases) {
        Cvar_Set("con_notify", c.notify);
        TestGL_ClearCalls();
        R_DrawConsole();
        for (size_t r = 0; r < c.rows.size(); r++)
            EXPECT_EQ(TestGL_GlyphRow(8.0f * r), c.rows[r]) << c.notify << " row " << r;
        // The closed console has no background, separator or cursor.
        EXPECT_TRUE(Rects().empty());
    }
}

TEST_F(StateTest, NothingIsDrawnWithLessThanOneColumn)
{
    Con_Printf("%s\n", Cycle(100).c_str());
    // Gives the open console both text and a cursor that it could draw, so an empty result comes
    // from the width.
    SetInput("abc\ndef", 2);
    // With cells 8 wide, 7 pixels still give 7 / 8 = 0 columns. Dividing or wrapping by such a
    // column count has to be avoided.
    for (unsigned int width : {0u, 7u}) {
        R_Set2DScreen(0, 0, width, 480);
        for (int open : {0, 1}) {
            Con_State.open = open;
            TestGL_ClearCalls();
            R_DrawConsole();
            EXPECT_TRUE(TestGL_Draws().empty()) << width << " " << open;
        }
    }
    TestGL_ClearCalls();
    // Called directly, so the drawing functions themselves must refuse 0 or negative columns. The
    // last call matters because empty input would otherwise draw its cursor.
    R_DrawConsoleLines(0, 0, 8, 8, 0, 10, 0, 0);
    R_DrawConsoleInput(0, 0, 8, 8, 0, "abc\ndef", 5);
    R_DrawConsoleInput(0, 0, 8, 8, -1, "", 0);
    EXPECT_TRUE(TestGL_Draws().empty());
}

TEST_F(StateTest, EveryCallReturnsAtOnceWhileTheRendererIsDown)
{
    const float quad[12] = {0};
    const unsigned int elements[6] = {0, 1, 2, 0, 2, 3};
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    // A printed line and the open flag give R_DrawConsole something to draw, so its silence is due
    // to the stopped renderer.
    Con_Printf("a line\n");
    Con_State.open = 1;
    // The arguments ask for real work, such as a non-empty string or a buffer to fill.
    // R_Buffer_Create is the one whose result is checked: it must return 0.
    const std::vector<std::function<void(void)>> calls = {
        [] { R_DrawString("abc", 0, 0, 0, 8, 8, Con_ColorTable, Con_NumColors, 0); },
        [] { R_DrawRect(0, 0, 8, 8); },
        [] { R_DrawConsole(); },
        [] { R_DrawConsoleLines(0, 0, 8, 8, 80, 10, 0, 0); },
        [] { R_DrawConsoleInput(0, 0, 8, 8, 80, "abc", 1); },
        [] { R_DrawSpeeds(0, 100); },
        [] { R_SetDrawMode(R_DRAWMODE_GENERIC); },
        [&] { R_DrawTriangles(0, 4, 2, elements, 0, 0); },
        [] { R_SetColor(1, 1, 1, 1); },
        [] { R_SetTexture(1, 0); },
        [] { R_SetCubeTexture(1, 3); },
        [&] { R_SetTextureMatrix(1, &identity); },
        [] { R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE); },
        [] { R_SetAlphaTest(GL_LEQUAL, 0.5f); },
        [] { R_SetDepthTest(1); },
        [] { R_SetDepthMask(0); },
        [] { R_ActiveTexture(2); },
        [] { EXPECT_EQ(R_Buffer_Create(0, "abcd", 4), 0u); },
        [] { R_Buffer_BindArray(3); },
        [] { R_Buffer_BindElements(3); },
        [] { R_Buffer_Delete(3); },
        [&] { R_SetVertexPointer(3, GL_FLOAT, 12, quad, 0, 0); },
        [&] { R_SetTexCoordPointer(1, 2, GL_FLOAT, 8, quad, 0, 0); },
        [&] { R_SetColorPointer(4, GL_FLOAT, 16, quad, 0, 0); },
    };
    /* Stopped with the table still bound, then with no binding at all (every slot null). */
    R_Shutdown();
    // In the first round a stray call would be recorded by the table. In the second it would go
    // through a null pointer and crash the test.
    for (int unbound = 0; unbound < 2; unbound++) {
        if (unbound)
            DynGL_UnloadLibrary();
        TestGL_ClearCalls();
        for (const auto &call : calls)
            call();
        EXPECT_TRUE(TestGL_Calls().empty()) << Calls()[0];
    }
}

TEST_F(StateTest, SpeedsShowTheFrameCountersAboveTheirBottomEdge)
{
    R_FrameStats &s = R_State.stats;
    s.setFog = 1;
    s.setLight = 2;
    s.clearStencil = 3;
    s.setEntity = 4;
    s.setDrawMode = 5; /* the display's own mode change makes 6 */
    // Mode, batches, triangles and vertices. The totals shown are the column sums 31, 35 and 39.
    // Modes 10 and 11 are added for "light" (1 + 2 = 3 batches), and 6 and 7 for "shadow" (5 + 1 =
    // 6).
    const int modes[8][4] = {{1, 1, 2, 3}, {2, 4, 5, 6}, {3, 7, 8, 9}, {4, 10, 11, 12},
                             {10, 1, 1, 1}, {11, 2, 2, 2}, {6, 5, 5, 5}, {7, 1, 1, 1}};
    for (const auto &m : modes)
        s.drawModes[m[0]] = {(unsigned int)m[1], (unsigned int)m[2], (unsigned int)m[3]};
    s.shadowRebuilds = 7;
    s.shadowVolumeTriangles = 8;
    s.shadowVolumeVertices = 9;
    s.shadowSourceTriangles = 10;
    s.shadowSourceVertices = 11;

    // The display's own text is not in its numbers: the batches still come to the 31 filled in
    // above.
    R_DrawSpeeds(0, 100);
    /* Six lines, the last ending at y = 100. */
    EXPECT_EQ(TestGL_GlyphRow(52).rfind("Time since last frame:", 0), 0u) << TestGL_GlyphRow(52);
    EXPECT_EQ(TestGL_GlyphRow(60), "     1 SetFog     2 SetLight     3 ClearStencil     4 SetEntity");
    EXPECT_EQ(TestGL_GlyphRow(68), "     6 SetDrawMode:    31 Batches:       35 tris/      39 verts");
    EXPECT_EQ(TestGL_GlyphRow(76), "zfill:1=2/3 trans:4=5/6 ambient:7=8/9 sun:10=11/12");
    EXPECT_EQ(TestGL_GlyphRow(84), "light:3=3/3 shadow:6=6/6");
    EXPECT_EQ(TestGL_GlyphRow(92), "     7 CPU Shadow Updates:       8 tris/       9 verts (from      10/      11)");
    EXPECT_EQ(TestGL_GlyphRow(100), "");
}

TEST_F(StateTest, BufferBindsAreCachedAndStayTrueAcrossDeleteAndRecreate)
{
    const char first[8] = "AAAAAAA", second[8] = "BBBBBBB";
    // Target 0 is the array buffer (34962) and 1 the element buffer (34963). Creating a buffer
    // binds it in order to fill it, so the two binds that follow find it current.
    unsigned int a = R_Buffer_Create(0, first, 8);
    unsigned int e = R_Buffer_Create(1, first, 8);
    R_Buffer_BindArray(a);
    R_Buffer_BindElements(e);
    /* Each made buffer is bound once, through the cache of its target; binding it again costs nothing. */
    EXPECT_EQ(TestGL_CallTexts({DYNGL_SLOT_glBindBufferARB}),
              (std::vector<std::string>{"glBindBufferARB(34962, " + std::to_string(a) + ")",
                                        "glBindBufferARB(34963, " + std::to_string(e) + ")"}));
    EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glBufferDataARB), 2);

    /* GL gives a deleted name out again: the new buffer must be bound before it is filled. */
    R_Buffer_Delete(a);
    TestGL_ClearCalls();
    // If the cache still held the deleted name, the equal number would look bound already. The
    // bind would be skipped and the data would not reach the new buffer.
    unsigned int b = R_Buffer_Create(0, second, 8);
    // The rest proves something just when the name really comes back, so a different name stops
    // the test.
    ASSERT_EQ(b, a);
    EXPECT_EQ(TestGL_CallTexts({DYNGL_SLOT_glBindBufferARB}),
              (std::vector<std::string>{"glBindBufferARB(34962, " + std::to_string(b) + ")"}));
    R_Buffer_Delete(e);
    TestGL_ClearCalls();
    // The same holds for the element target: after the delete, the old number must cause a real
    // bind.
    R_Buffer_BindElements(e);
    EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glBindBufferARB), 1);

    /* The pointer decides whether a texture unit's array is on; with a buffer the offset is the source. */
    const float coords[2] = {0, 0};
    TestGL_ClearCalls();
    // A null pointer switches the array off even though a buffer is named, and sets no pointer.
    R_SetTexCoordPointer(1, 2, GL_FLOAT, 8, NULL, b, 16);
    // Buffer b is still bound from its creation and unit 1 is still selected, so just the enable
    // and the pointer call appear, with the offset 16 in place of the address.
    R_SetTexCoordPointer(1, 2, GL_FLOAT, 8, coords, b, 16);
    // Buffer 0 means client memory. The array buffer must be unbound first, or GL would take the
    // address as an offset into it.
    R_SetVertexPointer(3, GL_FLOAT, 12, coords, 0, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "glClientActiveTextureARB(33985)",
                           "glDisableClientState(32888)",
                           "glEnableClientState(32888)",
                           "glTexCoordPointer(2, 5126, 8, 16)",
                           "glBindBufferARB(34962, 0)",
                           "glVertexPointer(3, 5126, 12, " + std::to_string((uintptr_t)coords) + ")",
                       }));

    /* Without buffer objects models keep client memory: no buffer, no call. */
    std::string noBuffers = "GL_EXT_framebuffer_object";
    Start(&noBuffers);
    EXPECT_EQ(R_Buffer_Create(0, first, 8), 0u);
    R_Buffer_BindArray(5);
    R_Buffer_Delete(5);
    EXPECT_TRUE(TestGL_Calls().empty());
}

TEST_F(StateTest, WrappersSetEachStateInOnePlace)
{
    Mat4 m;
    Mat4_SetIdentity(&m);
    MAT4(&m, 0, 3) = 5; /* a translation, column 3 of the row-by-row matrix */
    // Row 1, column 0 lands in element 1 of GL's array. Together with the translation it makes the
    // matrix asymmetric, so a transposed upload cannot match.
    MAT4(&m, 1, 0) = 2;
    struct Case {
        const char *what;
        std::function<void(void)> call;
        std::vector<std::string> calls;
    };
    // A blend of one and zero, or an alpha test that always passes, equals having the feature off,
    // so it is disabled. The order of the cases counts: "texture" leaves unit 2 selected, which is
    // why "texture matrix" has to select unit 1. A repeated bind is not cached, the unit is.
    const std::vector<Case> cases = {
        {"blend off", [] { R_SetBlendFunc(GL_ONE, GL_ZERO); }, {"glDisable(3042)"}},
        {"blend on", [] { R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE); }, {"glEnable(3042)", "glBlendFunc(770, 1)"}},
        {"alpha test off", [] { R_SetAlphaTest(GL_ALWAYS, 0); }, {"glDisable(3008)"}},
        {"alpha test on", [] { R_SetAlphaTest(GL_LEQUAL, 0.5f); }, {"glEnable(3008)", "glAlphaFunc(515, 0.5)"}},
        {"depth", [] { R_SetDepthTest(0); R_SetDepthMask(0); }, {"glDisable(2929)", "glDepthMask(0)"}},
        {"colour", [] { R_SetColor(1, 0.5f, 0.25f, 0); }, {"glColor4f(1, 0.5, 0.25, 0)"}},
        {"texture", [] { R_SetTexture(2, 0); R_SetTexture(2, 0); },
         {"glActiveTextureARB(33986)", "glBindTexture(3553, 0)", "glBindTexture(3553, 0)"}},
        /* GL takes columns: the translation lands in elements 12 to 14. */
        {"texture matrix", [&] { R_SetTextureMatrix(1, &m); },
         {"glActiveTextureARB(33985)", "glMatrixMode(5890)",
          "glLoadMatrixd(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1)", "glMatrixMode(5888)"}},
    };
    for (const Case &c : cases) {
        TestGL_ClearCalls();
        c.call();
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }

    /* Without fragment shaders the binds switch fixed-function texturing. */
    Start(&kNoShaders);
    // The switch follows the number passed and not the GL name: texture 7 binds name 0 here and
    // still enables the cube target. The cube cases show no unit call since unit 0 is already
    // selected.
    const std::vector<Case> fixed = {
        {"no texture", [] { R_SetTexture(0, 0); },
         {"glActiveTextureARB(33984)", "glBindTexture(3553, 0)", "glDisable(3553)"}},
        {"cube", [] { R_SetCubeTexture(0, 7); }, {"glBindTexture(34067, 0)", "glEnable(34067)"}},
        {"no cube", [] { R_SetCubeTexture(0, 0); }, {"glBindTexture(34067, 0)", "glDisable(34067)"}},
    };
    for (const Case &c : fixed) {
        TestGL_ClearCalls();
        c.call();
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }
}

TEST_F(StateTest, EachFrameClearsDepthAfterTheHudTurnedItsWritesOff)
{
    // glClear obeys the depth mask. With depth writes still off from the HUD, the old depth values
    // would survive into the new frame.
    R_SetDepthTest(0);
    R_SetDepthMask(0);
    TestGL_ClearCalls();
    R_BeginFrame(1.5);
    std::vector<std::string> calls = Calls();
    // Gives the position of a call, or the size of the list when it is absent. A missing glClear
    // fails the fatal check, and a missing enable is not below the clear's position.
    auto at = [&](const std::string &call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    ptrdiff_t clear = at("glClear(17664)");
    ASSERT_LT(clear, (ptrdiff_t)calls.size());
    EXPECT_LT(at("glEnable(2929)"), clear);
    EXPECT_LT(at("glDepthMask(1)"), clear);
}

TEST_F(StateTest, TrianglesCountForTheirModeAndBadElementsDrawNothingWhenChecking)
{
    // The call passes first vertex 4 and vertex count 4, so elements 4 to 7 are valid. In the bad
    // list 9 and 3 lie outside, which makes the 2 in the message.
    const unsigned int good[6] = {4, 5, 6, 4, 6, 7};
    const unsigned int bad[6] = {4, 5, 6, 4, 9, 3};
    R_SetDrawMode(R_DRAWMODE_AMBIENT);
    EXPECT_EQ(R_State.drawMode, R_DRAWMODE_AMBIENT);
    R_SetDrawMode((R_DrawMode)13); /* no such mode: nothing changes */
    EXPECT_EQ(R_State.drawMode, R_DRAWMODE_AMBIENT);
    EXPECT_EQ(R_State.stats.setDrawMode, 1u);

    TestGL_ClearCalls();
    R_DrawTriangles(4, 4, 2, good, 0, 0);
    std::string out = Test_Captured([&] { R_DrawTriangles(4, 4, 2, bad, 0, 0); });
    EXPECT_EQ(out, "^1R_DrawTriangles: 2 invalid elements detected\n");
    EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glDrawRangeElements), 1);
    // Both calls are counted, 2 x 2 triangles and 2 x 4 vertices, although the rejected one did
    // not reach GL.
    EXPECT_EQ(R_State.stats.drawModes[R_DRAWMODE_AMBIENT].triangles, 4u);
    EXPECT_EQ(R_State.stats.drawModes[R_DRAWMODE_AMBIENT].vertices, 8u);

    /* Unchecked (r_paranoid 0 from the first frame on) they reach GL. */
    R_BeginFrame(0);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    TestGL_ClearCalls();
    EXPECT_EQ(Test_Captured([&] { R_DrawTriangles(4, 4, 2, bad, 7, 24); }), "");
    // With buffer 7 named, it is bound to the element target and the last GL argument is the byte
    // offset 24 instead of the client array.
    EXPECT_EQ(TestGL_CallTexts({DYNGL_SLOT_glBindBufferARB, DYNGL_SLOT_glDrawRangeElements}),
              (std::vector<std::string>{"glBindBufferARB(34963, 7)", "glDrawRangeElements(4, 4, 8, 6, 5125, 24)"}));
}

/* ---------------------------------------------------------------------- */
/* the real driver */

namespace {

const GLenum kReadOnly = 0x88B8;

// Runs the wrappers on a real context, where the driver's own state can be read back and compared
// with what the renderer believes.
class StateOnGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_VideoUp()) << SDL_GetError();
        // The tests rely on a deleted buffer name being handed out again, which a driver need not
        // do at once.
        TestGL_ReuseBufferNames(true);
        ASSERT_EQ(System_SetVideoMode(160, 120, 32, 0, 1), 1);
    }
    void TearDown() override
    {
        Test_VideoDown();
        TestGL_Reset();
    }
};

} // namespace

TEST_F(StateOnGLTest, ADeletedCachedBufferMadeAgainUnderItsNameBindsAndFills)
{
    const char first[16] = "first buffer...", second[16] = "second buffer..";
    unsigned int a = R_Buffer_Create(0, first, sizeof(first));
    ASSERT_NE(a, 0u);
    R_Buffer_Delete(a);
    unsigned int b = R_Buffer_Create(0, second, sizeof(second));
    ASSERT_EQ(b, a); /* the name is given out again */
    GLint bound = 0;
    // Asks the driver and not the renderer's cache, as the two would differ if the bind had been
    // skipped.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ((unsigned int)bound, b);
    // Mapping reads back what the upload stored. The null check that follows is fatal because the
    // pointer is used next.
    const char *held = (const char *)glMapBufferARB(GL_ARRAY_BUFFER_ARB, kReadOnly);
    ASSERT_NE(held, nullptr);
    // The explicit lengths compare all 16 bytes, including the closing zero.
    EXPECT_EQ(std::string(held, sizeof(second)), std::string(second, sizeof(second)));
    glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    R_Buffer_Delete(b);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(StateOnGLTest, TextureMatricesReachGLColumnByColumn)
{
    Mat4 m;
    Mat4_SetIdentity(&m);
    // Two entries away from the diagonal, so a transposed matrix cannot pass.
    MAT4(&m, 0, 3) = 5;
    MAT4(&m, 2, 1) = 3;
    R_SetTextureMatrix(0, &m);
    double held[16];
    glMatrixMode(GL_TEXTURE);
    glGetDoublev(GL_TEXTURE_MATRIX, held);
    // Puts back modelview, the mode the renderer's wrapper also leaves behind.
    glMatrixMode(GL_MODELVIEW);
    // GL's array is column by column: the 5 at row 0, column 3 is held[12], and the 3 at row 2,
    // column 1 is held[6].
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(held[c * 4 + r], MAT4(&m, r, c)) << r << "," << c;
}
