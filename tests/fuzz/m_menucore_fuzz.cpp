/*
 * m_menucore_fuzz.cpp -- random keys, mouse buttons and mouse motion through
 * the input router into a menu tree that holds every widget kind (and the
 * menus that Escape and the buttons open), with a frame drawn after every
 * motion so that hover focus, drags and thinks run between the events.
 *
 * Drawing goes to the tests' recording GL table.
 *
 * Input: events of four bytes. Byte 0 selects the kind (low two bits) and,
 * for buttons, pressed (bit 2) and the Shift modifier (bit 3); bytes 1-3 are
 * the button and unicode, or the mouse position / 3.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "fuzz_support.h"
#include "g_input.h"
#include "m_menucore.h"
#include "nmemory.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"

static const int Fuzz_Keys[] = {8, 9, 13, 27, 32, 96, 97, 233, 273, 274, 275, 276, 278, 279, 304, 120};

/* Every widget kind: a movable panel with buttons, a picture, text inputs, drop-downs and a scrolled box with two sliders. */
static void Fuzz_BuildTree(void)
{
    Menu_Container *panel = Menu_Container_New(&Menu_State.root);
    Menu_Container *box;

    panel->movable = 1;
    panel->item.x = 10;
    panel->item.y = 10;
    strcpy(panel->item.name, "panel");
    Menu_TextButton_New(panel, 10, 10, "Echo", "echo hi", NULL);
    Menu_TextButton_New(panel, 10, 30, "Label", NULL, NULL);
    Menu_TextButton_NewLarge(panel, 10, 46, "Big", "", NULL);
    Menu_Picture_New(panel, 120, 10, 32, 32, "menu/ul.tga", "echo picture", NULL);
    Menu_Spacer_New(panel, 8, 8);
    Menu_TextInput_New(panel, 10, 84, "type");
    Menu_DropDown_New(panel, 10, 96, 80, "pick", "one|two|three|four|five|six|seven|eight|nine|ten");
    Menu_DropDown_New(panel, 10, 108, 64, "", "a|b|c");
    box = Menu_Container_New(panel);
    strcpy(box->item.name, "box");
    box->closeOnEscape = 0;
    for (int i = 0; i < 6; i++)
        Menu_TextButton_New(box, 0, i * 16, "Row", "", Menu_TextButton_RunCommand);
    Menu_Container_UpdateSize(box);
    Menu_Container_Layout(box, 0, 0, 4);
    Menu_Container_UpdateSize(box);
    box->item.x = 100;
    box->item.y = 60;
    box->item.height = 48;
    Menu_Slider_NewHorizontal(panel, 100, 112, 80, 8, 0, 40, 0, Menu_Binding_GetIntA, NULL, &box->item);
    Menu_Slider_NewVertical(panel, 190, 60, 8, 48, 0, 40, 0, Menu_Binding_GetIntB, Menu_Binding_SetIntB, &box->item);
    Menu_Slider_NewHorizontal(panel, 100, 124, 24, 8, 5, 5, 5, Menu_Noop, NULL, NULL);
    Menu_Container_UpdateSize(panel);
    Menu_FindByPath(&Menu_State.root, "panel.box");
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_ConsoleUp();
    Menu_Init();
    System_State.width = 640;
    System_State.height = 480;
    TestGL_BindTable();
    /* Nothing looks at the calls. */
    TestGL_SetRecording(false);
    R_Init();
    R_Set2DScreen(0, 0, 640, 480);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    System_State.width = 640;
    System_State.height = 480;
    System_State.mouseX = System_State.mouseY = 0;
    Con_State.open = 0;
    Fuzz_BuildTree();

    for (size_t at = 0; at + 4 <= size; at += 4) {
        const uint8_t *e = data + at;
        int pressed = (e[0] >> 2) & 1;
        int modifiers = (e[0] & 8) ? 0x0001 : 0;
        switch (e[0] & 3) {
        case 0: {
            int key = (e[1] & 0x80) ? Fuzz_Keys[e[1] & 15] : e[1];
            G_Input_KeyEvent(SYSTEM_BUTTON_KEY, modifiers, key, e[2] & 1 ? key & 0xff : e[3], pressed);
            break;
        }
        case 1:
            G_Input_KeyEvent(SYSTEM_BUTTON_MOUSE, 0, 1 + e[1] % 3, 0, pressed);
            break;
        case 2:
            System_State.mouseX = e[1] * 3 - 20;
            System_State.mouseY = e[2] * 3 - 20;
            G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, e[3], 1);
            Menu_Draw();
            break;
        default:
            if (e[1] == 0)
                Shell_ExecuteText("console", "menu_main");
            else if (e[1] == 1)
                Shell_ExecuteText("console", "menu_close");
            else if (e[1] == 2)
                Fuzz_BuildTree();
            else if (e[1] == 3)
                System_State.width = System_State.height = 0;
            Menu_Draw();
            break;
        }
    }

    /* Closing every menu must give back everything the menus took, the grab included. */
    while (Menu_State.root.first) {
        Menu_Item *menu = Menu_State.root.first;
        Menu_Item_Unlink(menu);
        menu->callbacks.destroy(menu);
    }
    if (Menu_State.grab || Mem_ZoneSize(Menu_State.zone, 1) != 0)
        abort();
    return 0;
}
