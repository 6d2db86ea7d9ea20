/*
 * r_drawmode.h -- draw modes and batch drawing.
 *
 * R_SetDrawMode resets the GL state that modes change and enters one mode:
 * target framebuffer, shader mode, colour and depth use, stencil method,
 * blending. R_DrawBatch then draws listed batches of the current entity's
 * model the way the mode requires: plain textured, depth only, transparent,
 * lit by the ambient-and-sun pass or by one light with shader permutations
 * chosen per material, as a stencil shadow volume built on the CPU and kept
 * in the shadow-volume cache, or as wireframe. R_DrawTriangles is the one
 * indexed draw under all of them.
 * Depends on: r_main (state, capabilities, statistics), r_state (texture
 * units, arrays, buffers), r_view (current entity, light, lighting, fog),
 * r_shader, r_shadowcache, model (skinning, volumes), material, r_dyngl.
 */
#ifndef R_DRAWMODE_H
#define R_DRAWMODE_H

#include <stddef.h>

#include "matrix.h"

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

/* What the skinning scratch starts with; it grows to the largest model drawn. */
#define R_SKINVERTICES 65536
#define R_VOLUMEVERTICES 131072
#define R_SKINTRIANGLES 131072

/*
 * Scratch arrays of the batch drawing, in the renderer zone, each made on
 * first need. Skinning writes at the model's own vertex and triangle
 * indices and a volume holds two vertices per model vertex, so every array
 * is sized by the largest model drawn so far, never shrunk, and grown
 * before GL is pointed at it.
 */
typedef struct R_BatchScratch {
    int skinVertices; /* skinned positions, s-vectors, t-vectors, normals */
    float *positions;
    float *svectors;
    float *tvectors;
    float *normals;
    int planeTriangles; /* skinned triangle planes */
    float *planes;
    int volumeVertices; /* built volume vertices */
    float *volume;
    int buildVertices; /* the volume builder's vertex remap */
    int *remap;
    int buildTriangles; /* its triangle marks and output elements (8 triangles per model triangle) */
    unsigned char *marks;
    int *volumeElements;
} R_BatchScratch;

/* Modes 0 to 12; any other value is refused with a message. */
void R_SetDrawMode(R_DrawMode mode);
/*
 * GL_TRIANGLES over 3 x triangles unsigned 32-bit elements, from the
 * element buffer at offset when buffer is not 0, else from elements (which
 * are always given in client memory, for the check r_paranoid turns on).
 */
void R_DrawTriangles(int first, int count, int triangles, const unsigned int *elements, unsigned int buffer,
                     size_t offset);
struct Model;
/* R_DrawTriangles for each listed batch of the model, with its arrays already set. */
void R_DrawModelBatches(const struct Model *model, int count, const unsigned int *indices);
/*
 * The listed batches of the current entity's model (R_SetEntity) in the
 * current draw mode; a pose (one absolute matrix per joint) or null. Every
 * index is checked before anything is drawn: one bad index draws nothing.
 */
void R_DrawBatch(int count, const unsigned int *indices, const Mat4 *pose);

#endif
