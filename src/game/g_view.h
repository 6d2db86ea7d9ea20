/*
 * g_view.h -- the game's view: one frame of the client's window.
 *
 * For now the frame is the renderer's bracket around the world time with
 * the HUD's 2D setup in it; the views and their passes come with the view
 * renderer.
 * Depends on: r_main, g_hud, g_world (world time), g_input (video mode), system.
 */
#ifndef G_VIEW_H
#define G_VIEW_H

/* One frame, called by the platform's frame end before the console and the buffer swap. */
void G_View_DrawFrame(void);

#endif
