/*
 * The entity-class spreadsheet: the input is the file gamedefs/entities.csv
 * (tab-separated, column names in the first row) that every world start
 * reads, resolves and hands to the code classes' class set-up. One entity
 * of each class it gave is then made and spawned, and the world runs a
 * frame, so that the numbers read reach the code that uses them.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"
#include "g_entityclass.h"

static std::string fuzz_folder;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    fuzz_folder = Fuzz_GameUp("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint32_t i;

    Fuzz_WriteFile(fuzz_folder + "base/gamedefs/entities.csv", data, size);
    G_World_Clear();
    G_World_Init();
    for (i = 1; i < G_EntityClasses.count; i++) {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, (double)i * 4.0, 0, 0);
        G_Entity *e = G_Entity_New(NULL, &G_EntityClasses.classes[i], &motion);
        if (e)
            G_Entity_Spawn(e);
    }
    G_World_Frame(1.0 / 60);
    return 0;
}
