/*
 * r_drawmode.h -- draw modes and the one indexed triangle draw under them.
 *
 * R_SetDrawMode resets the GL state that modes change and enters one mode.
 * For now only the reset and mode 0 (generic: the window, colour writes,
 * depth test GL_LEQUAL), through which all 2D drawing goes; every other
 * mode enters nothing beyond the reset yet.
 * Depends on: r_main (state, capabilities, statistics), r_state (texture
 * units, arrays, buffers), r_dyngl.
 */
#ifndef R_DRAWMODE_H
#define R_DRAWMODE_H

#include <stddef.h>

typedef enum R_DrawMode {
    R_DRAWMODE_GENERIC,
    R_DRAWMODE_ZFILL,
    R_DRAWMODE_TRANSPARENT,
    R_DRAWMODE_AMBIENT,
    R_DRAWMODE_SUNSHADOWMAP,
    R_DRAWMODE_SHADOWMAPDEPTH,
    R_DRAWMODE_SHADOWVOLUME,
    R_DRAWMODE_SHADOWVOLUME_DARKSIDE,
    R_DRAWMODE_SHOWSHADOWVOLUME,
    R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE,
    R_DRAWMODE_LIGHT,
    R_DRAWMODE_LIGHT_STENCIL,
    R_DRAWMODE_DEBUG
} R_DrawMode;

void R_SetDrawMode(R_DrawMode mode);
/*
 * GL_TRIANGLES over 3 x triangles unsigned 32-bit elements, from the
 * element buffer at offset when buffer is not 0, else from elements (which
 * are always given in client memory, for the check r_paranoid turns on).
 */
void R_DrawTriangles(int first, int count, int triangles, const unsigned int *elements, unsigned int buffer,
                     size_t offset);
/* The listed batches of the current entity's model in the current mode (stand-in: counted, not drawn). */
void R_DrawBatch(int count, const unsigned int *batches, const struct Mat4 *pose);

#endif
