/*
 * g_view.cpp -- the game's view frame: opens a window when none is open,
 * then brackets the frame with R_BeginFrame (at the world time, against
 * which the console ages its notify lines) and R_EndFrame, the HUD last
 * inside the bracket.
 */
#include "g_view.h"

#include "g_hud.h"
#include "g_input.h"
#include "g_world.h"
#include "r_main.h"
#include "system.h"

void G_View_DrawFrame(void)
{
    if (!System_State.windowOpen)
        G_Video_Open();
    R_BeginFrame(G_World.time);
    G_Hud_Draw();
    R_EndFrame();
}
