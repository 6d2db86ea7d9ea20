/*
 * Fuzzes the WAVE reader over an exact-size copy of the input: a file it
 * takes must describe its samples consistently, and a refused one leaves
 * nothing allocated behind.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mixer.h"
#include "nmemory.h"
#include "sound.h"
#include "fuzz_support.h"

// Shared by all inputs: the reader's samples are allocated here, so the zone's size has to return
// to zero before the next input.
static Mem_Zone *fuzz_zone;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Mem_Init();
    fuzz_zone = Mem_CreateZone("fuzz", NULL, 0, 0, __FILE__, __LINE__);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // malloc(0) may return NULL, so an empty input still gets one byte, while the reader is told
    // the true size.
    unsigned char *copy = (unsigned char *)malloc(size ? size : 1);
    Sound_WaveInfo info;

    memcpy(copy, data, size);
    if (Sound_ParseWave(copy, size, &info, fuzz_zone)) {
        size_t bytes = (size_t)info.frames * (size_t)info.channels * (size_t)info.bytesPerSample;
        // Samples may take at most twice the input's bytes: 48 bytes of input allow 96.
        if (!info.samples || info.error || info.frames == 0 || info.channels < 1 ||
            info.channels > SOUND_MAX_CHANNELS || info.rate < 1 || info.rate > SOUND_MAX_RATE ||
            bytes > size * 2 || Mem_ZoneSize(fuzz_zone, 0) < bytes)
            abort();
        // Each test works both ways: MIXER_SHORT with 4 bytes per sample fails the second and the
        // third.
        if ((info.type == MIXER_BYTE) != (info.bytesPerSample == 1) ||
            (info.type == MIXER_SHORT) != (info.bytesPerSample == 2) ||
            (info.type == MIXER_INT) != (info.bytesPerSample == 4))
            abort();
        // On success the caller owns the samples; kept, they would trip the zone check below.
        Mem_Free(info.samples, __FILE__, __LINE__);
    } else if (info.samples) {
        abort();
    }
    if (Mem_ZoneSize(fuzz_zone, 0) != 0)
        abort();
    free(copy);
    return 0;
}
