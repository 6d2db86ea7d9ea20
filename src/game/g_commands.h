/*
 * g_commands.h -- the game's console commands.
 */
#ifndef G_COMMANDS_H
#define G_COMMANDS_H

/* "quit" and the window's close event: ends the main loop. */
void G_Command_Quit(void *data);

#endif
