/*
 * r_text_fuzz.cpp -- arbitrary text drawn as the console draws what
 * players, peers and files put there: a backlog line and the input line,
 * open and closed, on the tests' recording GL table. Input: the column
 * count (first byte, 1-255), the cursor (second byte), then the text.
 * Every glyph must lie inside the console's columns and above the screen's
 * bottom (an input line of more rows than the console has starts above
 * its top).
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "console.h"
#include "cvar.h"
#include "fuzz_support.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_drawmode.h"
#include "r_main.h"
#include "r_state.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_ConsoleUp();
    System_State.width = 2040;
    System_State.height = 480;
    TestGL_BindTable();
    R_Init();
    R_BeginFrame(0);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int columns = data[0] ? data[0] : 1;
    std::string text((const char *)data + 2, size - 2);
    text = text.c_str(); /* up to the first zero byte, as the console keeps it */
    float width = 8.0f * (float)columns;

    Shell_ExecuteText("console", "clear\n");
    Con_PrintLine(text.c_str());
    String_Set(&Con_State.input, Con_State.zone, text.c_str(), __FILE__, __LINE__);
    Con_State.cursor = data[1] % (text.size() + 1);
    R_Set2DScreen(0, 0, (unsigned int)width, 480);

    for (int open = 0; open < 2; open++) {
        Con_State.open = open;
        TestGL_ClearCalls();
        R_DrawConsole();
        for (const TestGLGlyph &g : TestGL_Glyphs())
            if (g.x < 0 || g.x + g.width > width || g.y + g.height > 480)
                abort();
    }
    /* The input line alone may run below the screen, but never past its columns. */
    TestGL_ClearCalls();
    R_DrawConsoleInput(0, 0, 8, 8, columns, text.c_str(), Con_State.cursor);
    for (const TestGLGlyph &g : TestGL_Glyphs())
        if (g.x < 0 || g.x + g.width > width)
            abort();
    const TestGLDraw &cursor = TestGL_Draws().back();
    if (cursor.vertices.empty() || cursor.vertices[0].x < 0 || cursor.vertices[0].x + 8 > width)
        abort();
    return 0;
}
