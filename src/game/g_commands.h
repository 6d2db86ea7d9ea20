/*
 * g_commands.h -- the game's console commands.
 */
#ifndef G_COMMANDS_H
#define G_COMMANDS_H

/* Registers the game's commands. */
void G_Commands_Init(void);

/* "quit" and the window's close event: ends the main loop. */
void G_Command_Quit(void *data);

#endif
