/*
 * Fuzzes the OBJ reader and the finishing of what it built: the reader never
 * fails, so every input is finished; the finished model must keep its
 * invariants (element indices inside their batch's vertex range, one
 * material per batch), and freeing it must leave nothing behind.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *copy = (char *)malloc(size ? size : 1);
    Model model;

    memcpy(copy, data, size);
    Model_Build_Begin(&model, fuzz_model_zone, 0, 32768, 16384);
    if (Model_Build_Import(&model, size, copy, "models/fuzz.obj"))
        abort();
    Fuzz_ModelCheck(&model);
    Model_Build_Free(&model);
    if (Mem_ZoneSize(fuzz_model_zone, 0) != 0)
        abort();
    free(copy);
    return 0;
}
