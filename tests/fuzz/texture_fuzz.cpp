/*
 * Fuzzes the Targa reader over an exact-size copy of the input: a file it
 * takes gives an image of the header's size, a refused one an error text;
 * either way nothing stays allocated. Decoded images also go through the
 * upload's image operations (resampling, halving, the normal-map
 * conversion). Headers of more than 65536 pixels are skipped to keep runs
 * fast: the decoder's paths are the same at every size.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "nmemory.h"
#include "texture.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Mem_Init();
    return 0;
}

static int Fuzz_PowerOfTwo(int n)
{
    int p = 1;

    while (p < n)
        p *= 2;
    return p;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint64_t before = Mem_ZoneSize(Mem_GlobalZone, 0);
    unsigned char *copy;
    unsigned char *pixels;
    char *error = NULL;
    int width = -1, height = -1;

    if (size >= 16 && (size_t)(data[12] | data[13] << 8) * (size_t)(data[14] | data[15] << 8) > 65536)
        return 0;
    copy = (unsigned char *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    pixels = LoadTarga(copy, size, &width, &height, &error);
    if (pixels) {
        int w = Fuzz_PowerOfTwo(width), h = Fuzz_PowerOfTwo(height);
        size_t bytes = (size_t)w * (size_t)h * 4;
        unsigned char *resampled = (unsigned char *)malloc(bytes);
        unsigned char *normals = (unsigned char *)malloc(bytes);

        if (error || width < 1 || height < 1 || width > TEXTURE_MAXSIZE || height > TEXTURE_MAXSIZE ||
            width != (data[12] | data[13] << 8) || height != (data[14] | data[15] << 8))
            abort();
        Texture_ResampleNearest(pixels, width, height, resampled, w, h);
        Texture_HeightmapToNormalmap(resampled, normals, w, h, size & 1, (float)(data[0] % 5));
        while (w > 1 || h > 1) {
            if (w > 1) {
                Texture_HalveWidth(normals, normals, w, h);
                w /= 2;
            }
            if (h > 1) {
                Texture_HalveHeight(normals, normals, w, h);
                h /= 2;
            }
        }
        free(resampled);
        free(normals);
        Mem_Free(pixels, __FILE__, __LINE__);
    } else {
        if (!error || width != 0 || height != 0 || strncmp(error, "LoadTarga error: ", 17) != 0)
            abort();
        Mem_Free(error, __FILE__, __LINE__);
    }
    if (Mem_ZoneSize(Mem_GlobalZone, 0) != before)
        abort();
    free(copy);
    return 0;
}
