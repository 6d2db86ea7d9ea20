/*
 * r_drawmode.h -- the draw modes every pass of a frame is drawn in, and
 * the batch drawing of the current entity's model in them: plain, depth
 * only, transparent, ambient-and-sun, per light with or without stencil
 * shadows, shadow volumes from the shadow-volume cache, wireframe.
 * Depends on: r_main (R_State), r_view (current entity, light, fog).
 */
#ifndef R_DRAWMODE_H
#define R_DRAWMODE_H

/* Values 0 to 12 only: R_FrameStats counts each mode separately. */
typedef enum R_DrawMode {
    R_DRAWMODE_GENERIC = 0,
    R_DRAWMODE_ZFILL = 1,
    R_DRAWMODE_TRANSPARENT = 2,
    R_DRAWMODE_AMBIENT = 3,
    R_DRAWMODE_SUNSHADOWMAP = 4,
    R_DRAWMODE_SHADOWMAPDEPTH = 5,
    R_DRAWMODE_SHADOWVOLUME = 6,
    R_DRAWMODE_SHADOWVOLUME_DARKSIDE = 7,
    R_DRAWMODE_SHOWSHADOWVOLUME = 8,
    R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE = 9,
    R_DRAWMODE_LIGHT = 10,
    R_DRAWMODE_LIGHT_STENCIL = 11,
    R_DRAWMODE_DEBUG = 12
} R_DrawMode;

#endif
