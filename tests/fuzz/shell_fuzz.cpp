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

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    /* The console echoes every line to standard output. */
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);

    memcpy(text, data, size);
    text[size] = 0;
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
    Mem_RegisterCommands();
    Shell_ExecuteText("console", text);
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
    free(text);
    return 0;
}
