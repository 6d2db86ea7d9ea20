/*
 * Typed console input: the input is a series of key events, three bytes
 * each (what, a, b), fed to Con_KeyEvent as the input router does while the
 * console is open:
 *   what % 8 = 0..3  a typed character: unicode a, key a, pressed (b & 1 released)
 *   4                an editing key: (Backspace, Tab, Return, Escape, Delete,
 *                    the arrows, Home, End, Page Up, Page Down)[a % 13],
 *                    Ctrl held when b & 1
 *   5                the mouse wheel, up when a & 1
 *   6                the main loop's pass: the submitted line runs through the shell
 *   7                the character a with the modifiers b (Ctrl, Shift, ...)
 * The engine is brought up and down around every input: history, the
 * input line and the lines run start empty each time.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"
#include "system.h"

/* SDL's modifier bits for Ctrl (left and right). */
#define FUZZ_KMOD_CTRL 0x00C0

static const int fuzz_editKeys[] = {8, 9, 13, 27, 127, 273, 274, 275, 276, 278, 279, 280, 281};

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at;

    Fuzz_EngineUp();
    Con_State.open = 1;
    for (at = 0; at + 3 <= size; at += 3) {
        int what = data[at] % 8;
        int a = data[at + 1];
        int b = data[at + 2];

        switch (what) {
        case 4:
            Con_KeyEvent(SYSTEM_BUTTON_KEY, (b & 1) ? FUZZ_KMOD_CTRL : 0,
                         fuzz_editKeys[a % (int)(sizeof(fuzz_editKeys) / sizeof(fuzz_editKeys[0]))], 0, 1);
            break;
        case 5:
            Con_KeyEvent(SYSTEM_BUTTON_MOUSE, 0, (a & 1) ? 4 : 5, 0, 1);
            break;
        case 6:
            Con_RunPending();
            break;
        case 7:
            Con_KeyEvent(SYSTEM_BUTTON_KEY, b << 6, a, a, 1);
            break;
        default:
            Con_KeyEvent(SYSTEM_BUTTON_KEY, 0, a, a, !(b & 1));
            break;
        }
    }
    Con_RunPending();
    Fuzz_EngineDown();
    return 0;
}
