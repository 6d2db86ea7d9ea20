/*
 * Fuzzes material definition files: the input is written as a material's
 * file in a temporary game folder and loaded through the resource cache, so
 * the shell lexer, the field-table parser and the material's tables all
 * see it. Every load must give a material with its four main slots filled.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "cvar.h"
#include "material.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "shell.h"

static char fuzz_folder[64];
static char fuzz_base[256];
static char fuzz_path[256];

/* The temporary game folder goes when the run ends. */
static void Fuzz_RemoveFolder(void)
{
    unlink(fuzz_path);
    rmdir(fuzz_base);
    rmdir(fuzz_folder);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    /* The console echoes every line to standard output. */
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    snprintf(fuzz_folder, sizeof(fuzz_folder), "/tmp/brasmok-material-fuzz-XXXXXX");
    if (!mkdtemp(fuzz_folder))
        abort();
    snprintf(fuzz_base, sizeof(fuzz_base), "%s/base", fuzz_folder);
    mkdir(fuzz_base, 0777);
    snprintf(fuzz_path, sizeof(fuzz_path), "%s/fuzz.bkmaterial", fuzz_base);
    atexit(Fuzz_RemoveFolder);
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
    File_Init();
    File_SetBaseDirs(fuzz_folder, fuzz_folder);
    File_AddGameDir("base/");
    Resource_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(fuzz_path, "wb");
    Material *material;

    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    /* Unloads the last input's material and rescans the folder. */
    Resource_Flush();
    material = Material_Get(Material_Register("fuzz", 0));
    if (!material || !material->color || !material->normal || !material->gloss || !material->glow)
        abort();
    return 0;
}
