/*
 * Level entity files through G_SpawnFromEntityFile and its block reader:
 * the input is the file's text. The classes are the game's, and one per
 * code class named as the code class; the level's entities are spawned and
 * the world runs two frames, as a level start does. Every input starts
 * from an empty world; the game folder holds no models or sounds, so the
 * names a level gives them are looked up and not found.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_GameUp(Fuzz_GameClasses());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = Fuzz_Text(data, size);
    uint32_t i;

    G_Server_ResetWorld();
    G_SpawnFromEntityFile(text, "maps/fuzz.ent");
    for (i = 0; i < G_World.numentities; i++)
        if (G_World.entities[i].eclass)
            G_Entity_Spawn(&G_World.entities[i]);
    G_World_Frame(0.1);
    G_World_Frame(0.1);
    free(text);
    return 0;
}
