/*
 * g_hud.cpp -- the HUD's 2D setup.
 */
#include "g_hud.h"

#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "r_view.h"
#include "system.h"

#define G_HUD_DEPTHRANGE 4096.0f

/* The window in pixels, y down, depth -4096 to 4096; no light, the identity entity. */
void G_Hud_Draw(void)
{
    int w = System_State.width;
    int h = System_State.height;
    R_View view;

    R_Set2DScreen(0, 0, (unsigned int)w, (unsigned int)h);
    R_View_SetOrtho(&view, 0, 0, w, h, 0, 0, (float)w, (float)h, -G_HUD_DEPTHRANGE, G_HUD_DEPTHRANGE);
    R_SetView(&view);
    R_SetDepthTest(0);
    R_SetDepthMask(0);
    R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
    R_SetEntity(0, 0, NULL, 0, 0, 0);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetColor(1, 1, 1, 1);
    R_SetTexture(0, R_State.fontTexture);
}
