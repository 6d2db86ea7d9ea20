/*
 * g_commands.h -- the game's console commands and its cvar table.
 * Depends on: shell, cvar, g_client, g_server.
 */
#ifndef G_COMMANDS_H
#define G_COMMANDS_H

struct Shell_CommandRecord;

/* Registers the game's commands and cvars (once, before the client sockets open). */
void G_Commands_Init(void);

/* Shell_RegisterSymbol with no data, as every game command. */
void G_Commands_RegisterCommand(const struct Shell_CommandRecord *record);

/* "quit" and the window's close event: ends the main loop. */
void G_Command_Quit(void *data);

#endif
