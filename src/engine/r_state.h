/*
 * r_state.h -- GL state set in one place, and 2D drawing on top of it.
 *
 * Buffer objects for model geometry, vertex and texture-coordinate arrays,
 * the current colour, textures per unit, texture matrices, blending, alpha
 * and depth tests; buffer binds and the active texture units are cached.
 * The 2D operations draw text in the 16 x 16-glyph font with the console's
 * colour codes, filled rectangles, the console overlay or its notify lines,
 * and the frame statistics, clipped to the 2D screen's width. They draw with
 * whatever view, draw mode and blending the caller set (R_DrawConsole and
 * R_DrawSpeeds enter mode 0 themselves). While the renderer is down every
 * operation here returns at once: no GL call without a context.
 * Depends on: r_main (state, check points), r_drawmode, r_dyngl, console
 * (lines, input, colours), cvar, texture, matrix, system (clock).
 */
#ifndef R_STATE_H
#define R_STATE_H

#include <stddef.h>

#include "matrix.h"

/* Binding caches true for a fresh start (R_Init, after the probes). */
void R_State_Init(void);

/* A buffer with size bytes of data; 0 without vertex buffer objects (the caller keeps client memory). */
unsigned int R_Buffer_Create(int isElements, const void *data, size_t size);
void R_Buffer_BindArray(unsigned int name);
void R_Buffer_BindElements(unsigned int name);
void R_Buffer_Delete(unsigned int name);

/* Arrays from buffer at offset when buffer is not 0, else from pointer; a null pointer disables a texture unit's array. */
void R_SetVertexPointer(int components, unsigned int type, int stride, const void *pointer, unsigned int buffer,
                        size_t offset);
void R_SetTexCoordPointer(int unit, int components, unsigned int type, int stride, const void *pointer,
                          unsigned int buffer, size_t offset);
void R_SetColorPointer(int components, unsigned int type, int stride, const void *pointer, unsigned int buffer,
                       size_t offset);

void R_SetColor(float r, float g, float b, float a);
void R_ActiveTexture(int unit);
/* Texture resource index, 0 for none. */
void R_SetTexture(int unit, int texture);
void R_SetCubeTexture(int unit, int texture);
void R_SetTextureMatrix(int unit, const Mat4 *matrix);
/* (GL_ONE, GL_ZERO) turns blending off. */
void R_SetBlendFunc(unsigned int source, unsigned int destination);
/* GL_ALWAYS turns the alpha test off. */
void R_SetAlphaTest(unsigned int function, float reference);
void R_SetDepthTest(int on);
void R_SetDepthMask(int on);

/* A Mat4 (row by row) as the 16 column-major doubles GL takes. */
void R_MatrixToGL(const Mat4 *matrix, double out[16]);

void R_Set2DScreen(unsigned int x, unsigned int y, unsigned int width, unsigned int height);
/*
 * Text from (x, y), each character w x h, at most maxCharacters (0: 10000)
 * counting blanks, stopping at the 2D screen's right edge. Returns the
 * colour index in force at the end.
 */
int R_DrawString(const char *text, int maxCharacters, float x, float y, float w, float h, const float (*colors)[4],
                 int colorCount, int colorIndex);
/* One quad over the bound texture (coordinates 0 to 1) in the current colour. */
void R_DrawRect(float x, float y, float w, float h);
/* The console overlay when open, else its notify lines. */
void R_DrawConsole(void);
/* Up to rows backlog rows ending above y + rows x h, newest lowest, after skipping skip rows; lines older than oldest (unless 0) end the walk. */
void R_DrawConsoleLines(float x, float y, float w, float h, int columns, int rows, int skip, double oldest);
/* The input line (wrapped, one row per columns characters and per line feed) and its cursor. */
void R_DrawConsoleInput(float x, float y, float w, float h, int columns, const char *text, size_t cursor);
/* The frame statistics, their bottom edge at y. */
void R_DrawSpeeds(float x, float y);

#endif
