/*
 * g_hud.h -- the HUD: the 2D overlay of each frame, drawn after the views.
 *
 * For now only its 2D setup: the window as the 2D screen, one unit one
 * pixel with y down, depth off, draw mode 0, alpha blending, white, the
 * font texture on unit 0. The console overlay draws on that setup.
 * Depends on: r_main, r_state, r_view, r_drawmode, r_dyngl, system.
 */
#ifndef G_HUD_H
#define G_HUD_H

void G_Hud_Draw(void);

#endif
