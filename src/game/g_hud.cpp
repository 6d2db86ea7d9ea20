/*
 * g_hud.cpp -- the HUD's 2D setup.
 *
 * The orthographic window view (0, 0) top left to (W, H) bottom right,
 * depth -4096 to 4096, is loaded into GL here directly until the
 * renderer's views can make it current.
 */
#include "g_hud.h"

#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "system.h"

#define G_HUD_DEPTHRANGE 4096

void G_Hud_Draw(void)
{
    int w = System_State.width;
    int h = System_State.height;

    if (!R_State.initialised)
        return;
    R_Set2DScreen(0, 0, (unsigned int)w, (unsigned int)h);
    R_CheckError();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -G_HUD_DEPTHRANGE, G_HUD_DEPTHRANGE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    R_CheckError();
    R_SetDepthTest(0);
    R_SetDepthMask(0);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetColor(1, 1, 1, 1);
    R_SetTexture(0, R_State.fontTexture);
}
