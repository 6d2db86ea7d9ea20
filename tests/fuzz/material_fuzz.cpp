/*
 * Fuzzes material definition files: the input is written as a material's
 * file in a temporary game folder and loaded through the resource cache, so
 * the shell lexer, the field-table parser and the material's tables all
 * see it. Every load must give a material with its four main slots filled.
 */
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz_support.h"
#include "material.h"

/* The material's file in the game folder of the run. */
static std::string fuzz_path;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_ConsoleUp();
    fuzz_path = Fuzz_GameFolder() + "base/fuzz.bkmaterial";
    Resource_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Material *material;

    Fuzz_WriteFile(fuzz_path, data, size);
    /* Unloads the last input's material and rescans the folder. */
    Resource_Flush();
    material = Material_Get(Material_Register("fuzz", 0));
    if (!material || !material->color || !material->normal || !material->gloss || !material->glow)
        abort();
    return 0;
}
