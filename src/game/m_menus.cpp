/*
 * m_menus.cpp -- the game's menus: the main menu, the single-player menu and
 * the multiplayer menu, the menu zone and the root's life, and the commands
 * menu_main and menu_close.
 *
 * A menu is a container at the root, built fresh at each opening and freed
 * when it closes; its buttons run console text through the shell, so
 * starting a level or quitting is the same as typing the command. Opening a
 * menu never looks at what else is open.
 */
#include "m_menucore.h"

#include <string.h>

#include "shell.h"
#include "system.h"

#define MENU_CORNER 50
#define MENU_SPACING 4

/* One row of a menu's contents: a widget kind, its text or image, size, command and action. */
typedef enum Menu_RowKind {
    MENU_ROW_PICTURE,
    MENU_ROW_SPACER,
    MENU_ROW_BUTTON,
    MENU_ROW_TITLE,
} Menu_RowKind;

typedef struct Menu_Row {
    Menu_RowKind kind;
    const char *text;
    int width, height; /* pictures and spacers */
    const char *command;
    Menu_Action action;
} Menu_Row;

static const Menu_Row Menu_MainRows[] = {
    {MENU_ROW_PICTURE, "menu/main_logo.tga", 138, 81, NULL, NULL},
    {MENU_ROW_SPACER, NULL, 0, 6, NULL, NULL},
    /* An empty command still makes the button react. */
    {MENU_ROW_BUTTON, "Singleplayer", 0, 0, "", Menu_OpenSinglePlayer},
    {MENU_ROW_BUTTON, "Multiplayer", 0, 0, "", Menu_OpenMultiplayer},
    {MENU_ROW_BUTTON, "Options", 0, 0, NULL, NULL},
    {MENU_ROW_SPACER, NULL, 0, 8, NULL, NULL},
    {MENU_ROW_BUTTON, "Exit Brasmok", 0, 0, "quit", NULL},
};

static const Menu_Row Menu_SinglePlayerRows[] = {
    {MENU_ROW_TITLE, "SinglePlayer", 0, 0, NULL, NULL},
    {MENU_ROW_SPACER, NULL, 0, 6, NULL, NULL},
    {MENU_ROW_BUTTON, "Start a Game", 0, 0, "map planetoid2", Menu_TextButton_RunCommandAndClose},
    {MENU_ROW_SPACER, NULL, 0, 6, NULL, NULL},
    /* The new main menu opens before this one closes. */
    {MENU_ROW_BUTTON, "Back", 0, 0, "menu_main", Menu_TextButton_RunCommandAndClose},
};

static const Menu_Row Menu_MultiplayerRows[] = {
    {MENU_ROW_TITLE, "Multiplayer", 0, 0, NULL, NULL},
    {MENU_ROW_SPACER, NULL, 0, 6, NULL, NULL},
    {MENU_ROW_BUTTON, "Join a Game", 0, 0, "map islands", Menu_TextButton_RunCommandAndClose},
    {MENU_ROW_BUTTON, "Start a Server", 0, 0, "map test", Menu_TextButton_RunCommandAndClose},
    {MENU_ROW_BUTTON, "Multiplayer Settings", 0, 0, NULL, NULL},
    {MENU_ROW_SPACER, NULL, 0, 6, NULL, NULL},
    {MENU_ROW_BUTTON, "Back", 0, 0, "menu_main", Menu_TextButton_RunCommandAndClose},
};

/* Builds a menu on top of the open ones: rows stacked top to bottom and centred, corners, centred in the window. */
static Menu_Container *Menu_Build(const Menu_Row *rows, size_t count, int margin)
{
    Menu_Container *menu = Menu_Container_New(&Menu_State.root);
    size_t i;

    menu->marginX = margin;
    menu->marginY = margin;
    menu->spacingX = MENU_SPACING;
    menu->spacingY = MENU_SPACING;
    for (i = 0; i < count; i++) {
        const Menu_Row *row = &rows[i];
        switch (row->kind) {
        case MENU_ROW_PICTURE:
            Menu_Picture_New(menu, 0, 0, row->width, row->height, row->text, row->command, row->action);
            break;
        case MENU_ROW_SPACER:
            Menu_Spacer_New(menu, row->width, row->height);
            break;
        case MENU_ROW_BUTTON:
            Menu_TextButton_New(menu, 0, 0, row->text, row->command, row->action);
            break;
        case MENU_ROW_TITLE:
            Menu_TextButton_NewLarge(menu, 0, 0, row->text, row->command, row->action);
            break;
        }
    }
    Menu_Container_UpdateSize(menu);
    Menu_Container_Layout(menu, 0, 0, 2);
    Menu_Container_UpdateSize(menu);
    /* After the layout, so that the corners neither move nor count for the size. */
    Menu_Picture_New(menu, 0, 0, MENU_CORNER, MENU_CORNER, "menu/ul.tga", NULL, NULL);
    Menu_Picture_New(menu, menu->item.width - MENU_CORNER, 0, MENU_CORNER, MENU_CORNER, "menu/ur.tga", NULL, NULL);
    Menu_Picture_New(menu, menu->item.width - MENU_CORNER, menu->item.height - MENU_CORNER, MENU_CORNER, MENU_CORNER,
                     "menu/lr.tga", NULL, NULL);
    Menu_Picture_New(menu, 0, menu->item.height - MENU_CORNER, MENU_CORNER, MENU_CORNER, "menu/ll.tga", NULL, NULL);
    return Menu_Center(menu);
}

/* Closes the menu that holds a button; the button goes with it. */
static void Menu_CloseButtonMenu(Menu_Item *button)
{
    Menu_Container *menu = button->parent;

    if (!menu)
        return;
    Menu_Item_Unlink(&menu->item);
    menu->item.callbacks.destroy(&menu->item);
}

void Menu_Cmd_MenuMain(void *data)
{
    (void)data;
    Menu_Build(Menu_MainRows, sizeof(Menu_MainRows) / sizeof(Menu_MainRows[0]), 25);
}

void Menu_Cmd_MenuClose(void *data)
{
    (void)data;
    Menu_KeyEvent(SYSTEM_BUTTON_KEY, 0, 27, 0, 1);
}

int Menu_OpenSinglePlayer(Menu_Item *button, const char *command)
{
    (void)command;
    Menu_CloseButtonMenu(button);
    Menu_Build(Menu_SinglePlayerRows, sizeof(Menu_SinglePlayerRows) / sizeof(Menu_SinglePlayerRows[0]), 15);
    return 1;
}

int Menu_OpenMultiplayer(Menu_Item *button, const char *command)
{
    (void)command;
    Menu_CloseButtonMenu(button);
    Menu_Build(Menu_MultiplayerRows, sizeof(Menu_MultiplayerRows) / sizeof(Menu_MultiplayerRows[0]), 15);
    return 1;
}

static const Shell_CommandRecord Menu_Commands[] = {
    {"menu_main", "Shows the main menu.", "usage: menu_main", "", Menu_Cmd_MenuMain, NULL, 0},
    {"menu_close", "closes the currently visible menu.", "usage: menu_close", "", Menu_Cmd_MenuClose, NULL, 0},
};

void Menu_Init(void)
{
    size_t i;

    memset(&Menu_State, 0, sizeof(Menu_State));
    Menu_State.zone = Mem_CreateZone("MenuZone", NULL, 0, 0, __FILE__, __LINE__);
    for (i = 0; i < sizeof(Menu_Commands) / sizeof(Menu_Commands[0]); i++)
        Shell_RegisterSymbol(&Menu_Commands[i], NULL);
    Menu_State.root.item.type = MENU_ITEM_CONTAINER;
    Menu_State.root.item.callbacks.think = Menu_Container_Think;
    Menu_State.root.item.callbacks.mouseMove = Menu_Container_MouseMove;
    Menu_State.root.item.callbacks.draw = Menu_Container_Draw;
    Menu_State.root.item.callbacks.event = Menu_Container_Event;
}

void Menu_Shutdown(void)
{
    Menu_Container *root = &Menu_State.root;

    /* A menu's destroy may take other menus along (a drop-down its popup): the first one is read again. */
    while (root->first) {
        Menu_Item *menu = root->first;
        Menu_Item_Unlink(menu);
        menu->callbacks.destroy(menu);
    }
    if (Menu_State.zone)
        Mem_FreeZone(Menu_State.zone);
    memset(&Menu_State, 0, sizeof(Menu_State));
}
