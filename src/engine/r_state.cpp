/*
 * r_state.cpp -- GL state wrappers and 2D drawing.
 *
 * 2D vertices go to the renderer's scratch arrays: positions (x, y, 10) and
 * texture coordinates, at most R_MAXQUADS quads pending, drawn with the
 * quad index table. A glyph of byte b is the font cell in column b & 15 and
 * row b >> 4, row 0 at t = 0 (the top of the image). Text is flushed only at
 * a colour change, at R_MAXQUADS quads and at its end.
 *
 * The console's columns are the 2D screen's width in characters; with
 * fewer than one column (a screen narrower than a character, or before the
 * first R_Set2DScreen after a start, when the width is 0) the console draws
 * nothing, since wrapping divides by the column count.
 */
#include "r_state.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "system.h"
#include "texture.h"

#define R_TEXT_Z 10.0f
#define R_GLYPHCELL (1.0f / 16.0f)
#define R_DEFAULTMAXCHARACTERS 10000
#define R_SPEEDSTEXT 1024

/* ---------------------------------------------------------------------- */
/* buffers and arrays */

void R_State_Init(void)
{
    // Calls GL directly because the wrappers skip a bind that the cache already shows. Everything
    // is put to 0 in GL first, so that the cleared cache below matches the real state.
    if (R_State.capabilities.vertexBufferObject) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    if (R_State.capabilities.multitexture) {
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    memset(&R_State.bindings, 0, sizeof(R_State.bindings));
}

static void R_Buffer_Bind(GLenum target, unsigned int *cached, unsigned int name)
{
    // The cached name is trusted to be what GL has bound. Code that binds these targets without
    // going through here would make a later bind be skipped wrongly.
    if (!R_State.initialised || !R_State.capabilities.vertexBufferObject || *cached == name)
        return;
    glBindBufferARB(target, name);
    *cached = name;
}

void R_Buffer_BindArray(unsigned int name)
{
    R_Buffer_Bind(GL_ARRAY_BUFFER_ARB, &R_State.bindings.vertexBuffer, name);
}

void R_Buffer_BindElements(unsigned int name)
{
    R_Buffer_Bind(GL_ELEMENT_ARRAY_BUFFER_ARB, &R_State.bindings.elementBuffer, name);
}

// Returns 0 when buffer objects are not available. The pointer setters take buffer 0 as client
// memory, so a caller can pass the result on unchanged as long as it keeps its own copy of the
// data.
unsigned int R_Buffer_Create(int isElements, const void *data, size_t size)
{
    GLuint name = 0;

    if (!R_State.initialised || !R_State.capabilities.vertexBufferObject)
        return 0;
    glGenBuffersARB(1, &name);
    if (isElements)
        R_Buffer_BindElements(name);
    else
        R_Buffer_BindArray(name);
    // GL copies the data during this call. The new buffer stays bound and the cache knows it, so
    // the next setter rebinds as needed.
    glBufferDataARB(isElements ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)size, data,
                    GL_STATIC_DRAW_ARB);
    return name;
}

/* GL unbinds a deleted buffer: a cache holding its name would skip the bind of a new buffer given the same name. */
void R_Buffer_Delete(unsigned int name)
{
    GLuint buffer = name;

    if (!R_State.initialised || !R_State.capabilities.vertexBufferObject || !name)
        return;
    glDeleteBuffersARB(1, &buffer);
    if (R_State.bindings.vertexBuffer == name)
        R_State.bindings.vertexBuffer = 0;
    if (R_State.bindings.elementBuffer == name)
        R_State.bindings.elementBuffer = 0;
}

/* Without multitexture there is only unit 0, and the unit calls do not exist. */
void R_ActiveTexture(int unit)
{
    if (!R_State.initialised || R_State.bindings.activeUnit == unit || !R_State.capabilities.multitexture)
        return;
    glActiveTextureARB(GL_TEXTURE0_ARB + (GLenum)unit);
    R_State.bindings.activeUnit = unit;
}

// The client unit is separate from the active unit: it selects which texture coordinate array is
// set, while the active unit selects where textures and texture matrices go. Each has its own
// cached value. The caller has already checked that the renderer is initialised.
static void R_ClientActiveTexture(int unit)
{
    if (R_State.bindings.clientUnit == unit || !R_State.capabilities.multitexture)
        return;
    glClientActiveTextureARB(GL_TEXTURE0_ARB + (GLenum)unit);
    R_State.bindings.clientUnit = unit;
}

static const GLvoid *R_ArraySource(const void *pointer, unsigned int buffer, size_t offset)
{
    // While a buffer is bound, GL reads the pointer argument as a byte offset into it; with buffer
    // 0 it is a plain address.
    return buffer ? (const GLvoid *)(uintptr_t)offset : (const GLvoid *)pointer;
}

void R_SetVertexPointer(int components, unsigned int type, int stride, const void *pointer, unsigned int buffer,
                        size_t offset)
{
    if (!R_State.initialised)
        return;
    // GL records the bound array buffer at the moment of the pointer call, so the bind must come
    // first. Buffer 0 has to be bound too, or a client address would be taken as an offset. Unlike
    // the two setters below, this one does not enable or disable its array.
    R_Buffer_BindArray(buffer);
    glVertexPointer(components, type, stride, R_ArraySource(pointer, buffer, offset));
}

/* The pointer decides whether the array is on, even when a buffer is given. */
void R_SetTexCoordPointer(int unit, int components, unsigned int type, int stride, const void *pointer,
                          unsigned int buffer, size_t offset)
{
    if (!R_State.initialised)
        return;
    // Both the enable and the pointer call act on the current client unit, so it is chosen first.
    R_ClientActiveTexture(unit);
    R_Buffer_BindArray(buffer);
    if (!pointer) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        return;
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(components, type, stride, R_ArraySource(pointer, buffer, offset));
}

void R_SetColorPointer(int components, unsigned int type, int stride, const void *pointer, unsigned int buffer,
                       size_t offset)
{
    if (!R_State.initialised)
        return;
    R_Buffer_BindArray(buffer);
    if (!pointer) {
        glDisableClientState(GL_COLOR_ARRAY);
        return;
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(components, type, stride, R_ArraySource(pointer, buffer, offset));
}

/* ---------------------------------------------------------------------- */
/* state wrappers */

void R_SetColor(float r, float g, float b, float a)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    glColor4f(r, g, b, a);
    R_CheckError();
}

/* Without fragment shaders fixed-function texturing follows the bind. */
void R_SetTexture(int unit, int texture)
{
    GLuint name;

    if (!R_State.initialised)
        return;
    R_CheckError();
    // A bind applies to the active unit, so the unit is chosen first; it stays active afterwards.
    R_ActiveTexture(unit);
    // Handle 0 skips the lookup and binds name 0. The enable below tests the GL name, so a texture
    // whose name is 0 turns texturing off as well.
    name = texture ? Texture_GetTexNum(texture) : 0;
    glBindTexture(GL_TEXTURE_2D, name);
    if (!R_State.capabilities.fragmentShader) {
        if (name)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
    }
    R_CheckError();
}

void R_SetCubeTexture(int unit, int texture)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    R_ActiveTexture(unit);
    // A unit keeps its 2D and cube bindings apart, so the 2D texture stays bound. With both
    // targets enabled, fixed-function texturing samples the cube map.
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, texture ? Texture_GetTexNum(texture) : 0);
    if (!R_State.capabilities.fragmentShader) {
        if (texture)
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        else
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
    R_CheckError();
}

// GL wants columns one after the other, so row r, column c goes to out[c * 4 + r]. Row 0, column
// 3, for instance, lands in out[12].
void R_MatrixToGL(const Mat4 *matrix, double out[16])
{
    int r, c;

    for (r = 0; r < 4; r++)
        for (c = 0; c < 4; c++)
            out[c * 4 + r] = MAT4(matrix, r, c);
}

void R_SetTextureMatrix(int unit, const Mat4 *matrix)
{
    GLdouble columns[16];

    if (!R_State.initialised)
        return;
    // The texture matrix belongs to the active unit, so the unit is chosen before the load.
    R_ActiveTexture(unit);
    R_MatrixToGL(matrix, columns);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixd(columns);
    // Puts the matrix mode back, so that matrix calls made elsewhere without setting a mode act on
    // the modelview matrix and not on this texture matrix.
    glMatrixMode(GL_MODELVIEW);
}

void R_SetBlendFunc(unsigned int source, unsigned int destination)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    // One and zero simply replace the destination, which is the same as no blending. The old
    // factors stay in GL, but the other branch sets them anew whenever blending comes back on.
    if (source == GL_ONE && destination == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(source, destination);
    }
    R_CheckError();
}

void R_SetAlphaTest(unsigned int function, float reference)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    // A test that always passes is turned off instead; the reference is not used then.
    if (function == GL_ALWAYS) {
        glDisable(GL_ALPHA_TEST);
    } else {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(function, reference);
    }
    R_CheckError();
}

void R_SetDepthTest(int on)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    // With the test off GL writes no depth either, whatever R_SetDepthMask has set.
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    R_CheckError();
}

void R_SetDepthMask(int on)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* text and rectangles */

void R_Set2DScreen(unsigned int x, unsigned int y, unsigned int width, unsigned int height)
{
    // Only stores the values, so it also works before the renderer is initialised. The width is
    // the right limit for R_DrawString, and the console takes its column count and height from
    // here.
    R_State.screen2D.x = (float)x;
    R_State.screen2D.y = (float)y;
    R_State.screen2D.width = (float)width;
    R_State.screen2D.height = (float)height;
}

/* Client-memory scratch arrays for positions and unit 0's texture coordinates. */
static void R_Set2DArrays(void)
{
    // The strides are three floats and two floats, tightly packed. Client arrays are read at the
    // draw call, so pending quads must be drawn before their slots are filled again.
    R_SetVertexPointer(3, GL_FLOAT, 12, R_State.scratchPositions, 0, 0);
    R_SetTexCoordPointer(0, 2, GL_FLOAT, 8, R_State.scratchTexCoords, 0, 0);
}

/* Quad q's corners (x, y), (x, y + h), (x + w, y + h), (x + w, y) and their texture coordinates. */
static void R_PutQuad(int q, float x, float y, float w, float h, float s, float t, float ds, float dt)
{
    // A quad takes 4 corners of 3 position floats and 2 texture floats: quad 2 starts at position
    // float 24 and texture float 16. The caller keeps q below R_MAXQUADS.
    float *p = &R_State.scratchPositions[q * 12];
    float *c = &R_State.scratchTexCoords[q * 8];

    p[0] = x, p[1] = y, p[2] = R_TEXT_Z;
    p[3] = x, p[4] = y + h, p[5] = R_TEXT_Z;
    p[6] = x + w, p[7] = y + h, p[8] = R_TEXT_Z;
    p[9] = x + w, p[10] = y, p[11] = R_TEXT_Z;
    c[0] = s, c[1] = t;
    c[2] = s, c[3] = t + dt;
    c[4] = s + ds, c[5] = t + dt;
    c[6] = s + ds, c[7] = t;
}

static void R_FlushQuads(int *pending)
{
    // Four vertices and two triangles per quad. The index table starts at quad 0, so pending quads
    // must fill the slots from 0 up without gaps.
    if (*pending)
        R_DrawTriangles(0, *pending * 4, *pending * 2, R_State.quadIndices, 0, 0);
    *pending = 0;
}

static void R_SetColorIndex(const float (*colors)[4], int index)
{
    R_SetColor(colors[index][0], colors[index][1], colors[index][2], colors[index][3]);
}

// Draws one row of text and returns the colour index in force at its end, so that a caller can
// carry the colour into the next piece. A caret with digits changes the colour and takes no
// column; a doubled caret draws one caret. Blend mode and font texture are the caller's to set.
int R_DrawString(const char *text, int maxCharacters, float x, float y, float w, float h, const float (*colors)[4],
                 int colorCount, int colorIndex)
{
    // Read as unsigned so that bytes above 127 give font rows 8 to 15 and not negative ones.
    const unsigned char *p = (const unsigned char *)text;
    int characters = 0;
    int pending = 0;

    if (!R_State.initialised || !text)
        return colorIndex;
    // 0 means the default limit, not "draw nothing". Callers that may end up with an empty piece
    // have to skip the call themselves.
    if (maxCharacters == 0)
        maxCharacters = R_DEFAULTMAXCHARACTERS;
    R_CheckError();
    R_Set2DArrays();
    // The starting index is used as it is, without the reduction that colour codes get, so it must
    // be a valid index into colors.
    R_SetColorIndex(colors, colorIndex);
    R_CheckError();

    // Stops at the first glyph that would start at or beyond the right edge; one that starts
    // before the edge is drawn whole.
    while (characters < maxCharacters && x < R_State.screen2D.width && *p) {
        // A caret as the last byte fails the p[1] test and is drawn as an ordinary glyph.
        if (p[0] == '^' && p[1] && p[1] != '^') {
            int digits = 0;
            int value = 0;
            // The colour is GL state and not stored per vertex, so quads collected so far must be
            // drawn before it changes.
            R_FlushQuads(&pending);
            p++;
            // Digits beyond the limit are left in the text and drawn. With 10 colours and room for
            // two digits, ^12 gives the value 12 and so colour 2.
            while (digits < Con_ColorCodeLength - 1 && *p >= '0' && *p <= '9') {
                value = value * 10 + (*p - '0');
                p++;
                digits++;
            }
            /* Without a digit the byte after the caret is drawn next, in colour 0. */
            colorIndex = value % colorCount;
            R_SetColorIndex(colors, colorIndex);
            continue;
        }
        // Steps over the first caret; the second is drawn below and counts as one character.
        if (p[0] == '^' && p[1] == '^')
            p++;
        // A space costs no quad but still advances x and uses up a character.
        if (*p != ' ') {
            // The letter A is byte 65: column 1, row 4, so its cell starts at s = 0.0625, t =
            // 0.25.
            R_PutQuad(pending, x, y, w, h, (float)(*p & 15) * R_GLYPHCELL, (float)(*p >> 4) * R_GLYPHCELL,
                      R_GLYPHCELL, R_GLYPHCELL);
            // The scratch arrays are full at this point; after the flush the next glyph starts
            // again at slot 0.
            if (++pending == R_MAXQUADS)
                R_FlushQuads(&pending);
        }
        p++;
        x += w;
        characters++;
    }
    R_FlushQuads(&pending);
    R_CheckError();
    return colorIndex;
}

// Stretches the whole of unit 0's texture over the rectangle, with whatever colour, blend mode and
// texture the caller has set. It reuses slot 0 of the scratch arrays, which is free because
// R_DrawString flushes before it returns.
void R_DrawRect(float x, float y, float w, float h)
{
    if (!R_State.initialised)
        return;
    R_CheckError();
    R_Set2DArrays();
    R_PutQuad(0, x, y, w, h, 0, 0, 1, 1);
    R_DrawTriangles(0, 4, 2, R_State.quadIndices, 0, 0);
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* the console */

static int R_CountNewlines(const char *text)
{
    int count = 0;

    for (; *text; text++)
        count += *text == '\n';
    return count;
}

/* The first rows of a wrapped line, one below the other: row j begins at visible character columns x j. */
static int R_DrawWrappedRows(const char *line, int rows, float x, float y, float w, float h, int columns,
                             int colorIndex)
{
    int j;

    for (j = 0; j < rows; j++) {
        size_t start = Con_ByteLengthForVisible(line, (size_t)(columns * j));
        // The colour is carried from row to row, so a code in one row still colours the rows
        // wrapped below it.
        colorIndex = R_DrawString(line + start, columns, x, y + h * (float)j, w, h, Con_ColorTable, Con_NumColors,
                                  colorIndex);
    }
    return colorIndex;
}

// Fills an area of rows rows from the bottom up, walking from the newest line to older ones. rows
// counts down as the rows still empty above what is drawn. skip is the number of wrapped rows, not
// lines, scrolled past at the bottom. An oldest of 0 switches off the age limit.
void R_DrawConsoleLines(float x, float y, float w, float h, int columns, int rows, int skip, double oldest)
{
    int k;

    if (!R_State.initialised || !Con_State.initialised)
        return;
    R_CheckError();
    // Besides the division below, 0 columns would reach R_DrawString as its default limit.
    if (columns < 1)
        return;
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetTexture(0, R_State.fontTexture);

    for (k = 0; k < Con_State.lineCount && rows > 0; k++) {
        // The lines form a ring, and newest - k can go below 0, where % gives a negative result.
        // With 8 lines, newest 1 and k 3: -2 % 8 is -2, plus 8 is 6, so slot 6. The loop condition
        // keeps lineCount above 0 here.
        int slot = ((Con_State.newest - k) % Con_State.lineCount + Con_State.lineCount) % Con_State.lineCount;
        const char *line = Con_State.lines[slot];
        int visible;

        // Slots get older as k grows, so the first empty or expired one ends the walk.
        if (!line || (oldest != 0 && Con_State.times[slot] < oldest))
            break;
        visible = (int)Con_VisibleLength(line, strlen(line));
        if (visible > columns) {
            // Rounds up: at 80 columns, 160 visible characters take 2 rows and 161 take 3.
            int lineRows = (visible - 1) / columns + 1;
            if (skip < lineRows) {
                // Scrolling hides a line's last rows first. With a 3-row line, skip 1 and 10 rows
                // left, the first 2 rows are drawn at rows 8 and 9, and the third lies below the
                // area.
                int drawn = lineRows - skip < rows ? lineRows - skip : rows;
                R_DrawWrappedRows(line, drawn, x, y + h * (float)(rows - drawn), w, h, columns, 0);
                rows -= drawn;
                skip = 0;
            } else {
                // The whole line is scrolled out of view; the rest of skip goes to older lines.
                skip -= lineRows;
            }
        } else if (skip > 0) {
            skip--;
        } else {
            // Lowered first, so that rows becomes the index of the lowest empty row: with 10 left
            // the line goes to row 9. An empty line takes up a row too.
            rows--;
            R_DrawString(line, columns, x, y + (float)rows * h, w, h, Con_ColorTable, Con_NumColors, 0);
        }
    }
    R_CheckError();
}

// Draws the input text downwards from y, broken at line feeds and wrapped at columns, and works
// out the cursor's cell on the way. The cursor block is drawn last, and also when text is null or
// empty, where it sits in the first cell.
void R_DrawConsoleInput(float x, float y, float w, float h, int columns, const char *text, size_t cursor)
{
    int cursorColumn = 0;
    int cursorRow = 0;

    if (!R_State.initialised)
        return;
    R_CheckError();
    if (columns < 1)
        return;
    if (text && *text) {
        const char *line = text;
        long left = (long)cursor; /* the cursor's offset into the current line; below 0 once placed */
        int rowsDrawn = 0;
        int colorIndex = 0;

        R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        R_SetTexture(0, R_State.fontTexture);
        for (;;) {
            const char *end = strchr(line, '\n');
            size_t length = end ? (size_t)(end - line) : strlen(line);
            int visible = (int)Con_VisibleLength(line, length);
            // An empty line still takes a row, so the cursor can stand on it and the lines below
            // move down.
            int rows = visible > 0 ? (visible - 1) / columns + 1 : 1;
            int j;

            // An offset equal to the length is the place just before the line feed or at the end
            // of the text, and belongs to this line.
            if (left >= 0 && (size_t)left <= length) {
                // The cursor is a byte offset, but colour codes take no column, so the visible
                // characters before it are counted. With 85 of them at 80 columns the cursor is in
                // column 5, one row down.
                int before = (int)Con_VisibleLength(line, (size_t)left);
                cursorColumn = before % columns;
                cursorRow = rowsDrawn + before / columns;
                left = -1;
            } else if (left >= 0) {
                // The extra 1 is the line feed. In "ab\ncd" a cursor of 4 becomes 4 - 3 = 1 and so
                // stands on the d.
                left -= (long)length + 1;
            }
            /* Each row ends at the line's last visible character: the line feed and what follows are not drawn. */
            for (j = 0; j < rows; j++) {
                int remaining = visible - columns * j;
                size_t start = Con_ByteLengthForVisible(line, (size_t)(columns * j));
                // On an empty line remaining is 0, which R_DrawString would take as its default
                // limit, running on into the next line.
                if (remaining > 0)
                    colorIndex = R_DrawString(line + start, remaining < columns ? remaining : columns, x,
                                              y + h * (float)(rowsDrawn + j), w, h, Con_ColorTable, Con_NumColors,
                                              colorIndex);
            }
            rowsDrawn += rows;
            if (!end)
                break;
            line = end + 1;
        }
    }
    // The alpha swings between 0.3 and 0.7, one full cycle per unit of frameTime.
    R_SetColor(1, 0.5f, 0, 0.5f + 0.2f * (float)sin(2 * M_PI * R_State.frameTime));
    // Adding to the screen keeps the character under the cursor readable.
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE);
    R_SetTexture(0, R_State.whiteTexture);
    R_DrawRect(x + (float)cursorColumn * w, y + (float)cursorRow * h, w, h);
    R_CheckError();
}

void R_DrawConsole(void)
{
    const R_Screen2D *screen = &R_State.screen2D;
    float cw, ch;
    int columns;

    if (!R_State.initialised || !Con_State.initialised)
        return;
    cw = (float)Cvar_GetValue("r_fontwidth")->values[0];
    ch = (float)Cvar_GetValue("r_fontheight")->values[0];
    R_CheckError();
    // Whole columns only: a width of 640 with a font width of 8 gives 80. The test on cw avoids
    // dividing by 0.
    columns = cw > 0 ? (int)(screen->width / cw) : 0;
    if (columns < 1)
        return;
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    if (Con_State.open) {
        const char *input = Con_State.input ? Con_State.input : "";
        int newlines = R_CountNewlines(input);
        // Rows added by wrapping, taken over the whole input with the line feeds left out. 80
        // characters at 80 columns count as one extra row, which leaves room for a cursor at the
        // end. For several lines this may reserve more rows than are drawn, never fewer.
        int extra = ((int)Con_VisibleLength(input, strlen(input)) - newlines) / columns;
        // The open console covers half the screen, cut down to whole rows: a height of 480 with a
        // font height of 16 gives 15.
        int rows = (int)(screen->height * 0.5f / ch);
        // What is left above the input. At 0 or below, R_DrawConsoleLines draws no rows.
        int backlogRows = rows - (newlines + extra + 1);

        R_SetColor(0.5f, 0, 0, 0.5f);
        R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        R_SetTexture(0, R_State.whiteTexture);
        R_DrawRect(0, 0, screen->width, (float)rows * ch);
        // The background has to be drawn before the text it lies under. Passing 0 for oldest shows
        // lines of any age.
        R_DrawConsoleLines(0, 0, cw, ch, columns, backlogRows, Con_State.scroll, 0);

        R_SetColor(0.3f, 0, 0, 1);
        R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE);
        R_SetTexture(0, R_State.whiteTexture);
        // A rule one unit high between the backlog and the input.
        R_DrawRect(0, (float)backlogRows * ch, screen->width, 1);
        R_DrawConsoleInput(0, (float)backlogRows * ch, cw, ch, columns, input, Con_State.cursor);
    } else {
        // With the console closed only recent lines show: at most con_notify rows, and none older
        // than con_notifytime.
        R_DrawConsoleLines(0, 0, cw, ch, columns, Cvar_GetValue("con_notify")->intvalue, 0,
                           R_State.frameTime - Cvar_GetValue("con_notifytime")->values[0]);
    }
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* statistics */

void R_DrawSpeeds(float x, float y)
{
    const R_FrameStats *stats = &R_State.stats;
    const R_DrawModeStats *modes = stats->drawModes;
    char text[R_SPEEDSTEXT];
    unsigned int batches = 0, triangles = 0, vertices = 0;
    double now, elapsed;
    float cw, ch;
    const char *line;
    int i;

    if (!R_State.initialised)
        return;
    cw = (float)Cvar_GetValue("r_fontwidth")->values[0];
    ch = (float)Cvar_GetValue("r_fontheight")->values[0];
    now = System_GetTime();
    // Measures the time between two calls of this function, so it is a frame's time only when it
    // is called once per frame.
    elapsed = now - R_State.previousSpeedsTime;
    R_State.previousSpeedsTime = now;
    R_CheckError();
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetTexture(0, R_State.fontTexture);

    // The totals cover every draw mode, while the text below lists only some of them, with modes
    // 10 and 11 added together as light and 6 and 7 as shadow.
    for (i = 0; i < R_NUMDRAWMODES; i++) {
        batches += modes[i].batches;
        triangles += modes[i].triangles;
        vertices += modes[i].vertices;
    }
    System_snprintf(text, sizeof(text),
                    "Time since last frame:%5ums\n%6u SetFog%6u SetLight%6u ClearStencil%6u SetEntity\n%6u "
                    "SetDrawMode:%6u Batches: %8u tris/%8u verts\nzfill:%u=%u/%u trans:%u=%u/%u ambient:%u=%u/%u "
                    "sun:%u=%u/%u\nlight:%u=%u/%u shadow:%u=%u/%u\n%6u CPU Shadow Updates:%8u tris/%8u verts "
                    "(from%8u/%8u)\n",
                    (unsigned int)(elapsed * 1000), stats->setFog, stats->setLight, stats->clearStencil,
                    stats->setEntity, stats->setDrawMode, batches, triangles, vertices, modes[1].batches,
                    modes[1].triangles, modes[1].vertices, modes[2].batches, modes[2].triangles, modes[2].vertices,
                    modes[3].batches, modes[3].triangles, modes[3].vertices, modes[4].batches, modes[4].triangles,
                    modes[4].vertices, modes[10].batches + modes[11].batches,
                    modes[10].triangles + modes[11].triangles, modes[10].vertices + modes[11].vertices,
                    modes[6].batches + modes[7].batches, modes[6].triangles + modes[7].triangles,
                    modes[6].vertices + modes[7].vertices, stats->shadowRebuilds, stats->shadowVolumeTriangles,
                    stats->shadowVolumeVertices, stats->shadowSourceTriangles, stats->shadowSourceVertices);

    // y is the bottom edge of the block. The text has 7 line feeds, so with a font height of 16
    // its first line starts at y - 112 and the last one ends at y.
    y -= (float)R_CountNewlines(text) * ch;
    for (line = text; *line;) {
        const char *end = strchr(line, '\n');
        int length = end ? (int)(end - line) : (int)strlen(line);
        // An empty line is passed over, since a length of 0 would lift the limit and draw the
        // lines that follow.
        if (length > 0)
            R_DrawString(line, length, x, y, cw, ch, Con_ColorTable, Con_NumColors, 0);
        y += ch;
        if (!end)
            break;
        line = end + 1;
    }
    R_CheckError();
}
