/* Fuzzes the text tokenizer with and without escapes over an unterminated buffer. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "nmemory.h"
#include "util.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Mem_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (int escapes = 0; escapes < 2; escapes++) {
        /* An exact-size copy: any read past the end is caught. */
        unsigned char *copy = (unsigned char *)malloc(size ? size : 1);
        Util_ParseC p;
        int lastLine = 1;
        size_t tokens = 0;

        memcpy(copy, data, size);
        Util_ParseC_Begin(&p, copy, size, escapes);
        while (p.tokenType != UTIL_PARSEC_TOKENTYPE_EOF) {
            /* Every token consumes at least one byte, and lines never go back. */
            if (++tokens > size || p.tokenLine < lastLine || p.line < p.tokenLine)
                abort();
            if ((p.tokenType == UTIL_PARSEC_TOKENTYPE_NUMBER) != (p.token == NULL))
                abort();
            lastLine = p.tokenLine;
            Util_ParseC_Next(&p);
        }
        Util_ParseC_End(&p);
        free(copy);
    }
    return 0;
}
