/*
 * shell_fuzz.cpp -- arbitrary text through Shell_ExecuteText, with the
 * engine brought up and down around every input so no state carries over.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "nmemory.h"
#include "shell.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);

    memcpy(text, data, size);
    text[size] = 0;
    Fuzz_EngineUp();
    /*
     * Blocks nest six deep at most here: loops of 1000 passes nested inside
     * each other (with try between them) would otherwise run for hours.
     */
    Cvar_Set("shell_maxstackdepth", "6");
    Shell_ExecuteText("console", text);
    Fuzz_EngineDown();
    free(text);
    return 0;
}
