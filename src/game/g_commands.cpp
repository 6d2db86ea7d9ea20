/*
 * g_commands.cpp -- the game's console commands.
 */
#include "g_commands.h"

#include "g_main.h"

void G_Command_Quit(void *data)
{
    (void)data;
    G_Globals.quit = 1;
}
