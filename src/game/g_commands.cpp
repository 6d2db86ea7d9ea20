/*
 * g_commands.cpp -- the game's console commands.
 */
#include "g_commands.h"

#include "g_main.h"
#include "shell.h"

static const Shell_CommandRecord G_Commands[] = {
    {"quit", "Quit Brasmok.", "usage: quit", "", G_Command_Quit, NULL, 0},
};

/* Shell_RegisterSymbol with no data, as every game command. */
static void G_Commands_RegisterCommand(const Shell_CommandRecord *record)
{
    Shell_RegisterSymbol(record, NULL);
}

void G_Commands_Init(void)
{
    size_t i;

    for (i = 0; i < sizeof(G_Commands) / sizeof(G_Commands[0]); i++)
        G_Commands_RegisterCommand(&G_Commands[i]);
}

void G_Command_Quit(void *data)
{
    (void)data;
    G_Globals.quit = 1;
}
