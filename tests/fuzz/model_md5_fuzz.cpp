/*
 * Fuzzes the MD5 mesh reader; a mesh it takes is finished, must keep the
 * finished model's invariants and blend bytes that name its joints, and is
 * skinned with its bind pose. Freeing either kind leaves nothing behind.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *copy = (char *)malloc(size ? size : 1);
    Model model;

    memcpy(copy, data, size);
    Model_Build_Begin(&model, fuzz_model_zone, 0, 32768, 16384);
    if (!Model_Build_Import(&model, size, copy, "models/fuzz.md5mesh")) {
        Fuzz_ModelCheck(&model);
        if (model.skeletal && ((model.numvertices && !model.blendindex4ub) || model.numtransforms < 2))
            abort();
        for (uint32_t v = 0; model.blendindex4ub && v < model.numvertices; v++)
            for (int k = 0; k < 4; k++)
                if (model.blendweight4ub[4 * v + k] && model.blendindex4ub[4 * v + k] >= model.numtransforms)
                    abort();
    }
    Model_Build_Free(&model);
    if (Mem_ZoneSize(fuzz_model_zone, 0) != 0)
        abort();
    free(copy);
    return 0;
}
