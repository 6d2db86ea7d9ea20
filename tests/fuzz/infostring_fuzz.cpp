/*
 * Fuzzes info strings: the input is split at its first 0 byte into a text
 * and a key; Get must stay inside its output, Set must keep a well-formed
 * text well-formed with the pair readable back.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "g_util.h"
#include "nmemory.h"
#include "nstring.h"
#include "fuzz_support.h"

static Mem_Zone *fuzz_zone;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    /* The module prints a line per Set; keep the run's log small. */
    Fuzz_SilenceConsole();
    Mem_Init();
    fuzz_zone = Mem_CreateZone("fuzz", NULL, 0, 0, __FILE__, __LINE__);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);
    char *key;
    char output[16];
    char check[64];
    char *stored = NULL;
    size_t textLength;

    memcpy(text, data, size);
    text[size] = 0;
    textLength = strlen(text);
    key = textLength < size ? text + textLength + 1 : text + size;
    /* Keys are compared in lower case below. */
    for (char *c = key; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = (char)(*c - 'A' + 'a');

    for (int outSize = 0; outSize <= (int)sizeof(output); outSize += 5) {
        int n = G_InfoString_Get(text, key, outSize, output);
        if (n >= outSize && outSize > 0)
            abort();
        if (outSize > 0 && (n >= 0 ? strlen(output) != (size_t)n : output[0] != 0))
            abort();
    }

    /* With everything in lower case, Set's caseless match and Get's exact one agree. */
    for (char *c = text; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = (char)(*c - 'A' + 'a');
    /* No key holds a backslash: this walks every pair. */
    int wellFormed = G_InfoString_Get(text, "\\", 1, output) != -2;
    String_Set(&stored, fuzz_zone, text, __FILE__, __LINE__);
    G_InfoString_Set(&stored, fuzz_zone, key, "v");
    if (strchr(key, '\\')) {
        if (String_Compare(stored, text))
            abort(); /* a refused set leaves the text as it was */
    } else if (wellFormed) {
        if (G_InfoString_Get(stored, key, sizeof(check), check) != 1 || strcmp(check, "v"))
            abort();
    }
    String_Free(&stored);

    char rows[4 * 8];
    int count = G_Util_SplitTokens(text, rows, 4, 8);
    if (count < 0 || count > 4)
        abort();
    for (int i = 0; i < count; i++)
        if (!memchr(rows + i * 8, 0, 8))
            abort();
    free(text);
    return 0;
}
