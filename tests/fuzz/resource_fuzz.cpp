/*
 * Resource names from outside (levels, the network's resource indexes,
 * scripts) into the cache: the input is a series of lines "T F name", T a
 * type digit, F a byte of flags. Each name is registered with
 * Resource_Register, which must give one handle per distinct (type, name
 * without regard to case, flags) and none for a bad type or an empty name;
 * sounds, videos and effects go through their own register-and-load, so
 * that the names reach the file layer. Between the lines the cache runs a
 * pass with a tiny quota, so that purges unload what was loaded. The cache
 * starts empty for every input.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include "effect.h"
#include "fuzz_support.h"
#include "sound.h"
#include "video.h"

#define FUZZ_MAXLINES 64

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static const unsigned char wave[] = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 0x10, 0, 0xF0, 0xFF};
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_EngineUp();
    std::string folder = Fuzz_GameFolder();
    Fuzz_WriteFile(folder + "base/sounds/click.wav", wave, sizeof(wave));
    Fuzz_WriteFile(folder + "base/sounds/short.wav", wave, 20);
    Mixer_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = Fuzz_Text(data, size);
    char *line = text;
    int handles[FUZZ_MAXLINES];
    int types[FUZZ_MAXLINES];
    int count = 0;

    Resource_Init();
    while (line && count < FUZZ_MAXLINES) {
        char *end = strchr(line, '\n');
        if (end)
            *end = 0;
        if (line[0] && line[1]) {
            int type = line[0] - '0';
            int32_t flags = (unsigned char)line[1];
            const char *name = line + 2;
            int handle = Resource_Register(type, name, flags, 0, 0, 0);
            int valid = type > RESOURCE_TYPE_NONE && type < RESOURCE_NUMTYPES && name[0];

            if (valid != (handle > 0))
                abort();
            if (handle) {
                const char *kept = Resource_GetName(type, handle);
                if (!kept || strcasecmp(kept, name) || Resource_Register(type, name, flags, 0, 0, 0) != handle)
                    abort();
                for (int i = 0; i < count; i++)
                    if (types[i] == type && handles[i] == handle && Resource_Get(type, handle, 0)->flags != flags)
                        abort();
            }
            if (type == RESOURCE_TYPE_SOUND)
                Sound_Register(name, flags & 1);
            else if (type == RESOURCE_TYPE_VIDEO)
                Video_Register(name, flags & 1, 0);
            else if (type == RESOURCE_TYPE_EFFECT)
                Effect_Register(name, flags & 1);
            handles[count] = handle;
            types[count] = type;
            count++;
        }
        Resource_NewFrame(64, 2);
        line = end ? end + 1 : NULL;
    }
    Resource_Shutdown();
    free(text);
    return 0;
}
