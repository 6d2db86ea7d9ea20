/*
 * fuzz_model.h -- what the model fuzz targets share: the engine services
 * the readers reach (zones, cvars, console silenced, file layer, resource
 * cache) brought up as each target starts, a zone for the models, and the
 * finished model's invariants.
 */
#ifndef FUZZ_MODEL_H
#define FUZZ_MODEL_H

#include <stdio.h>
#include <stdlib.h>

#include "console.h"
#include "cvar.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "shell.h"

static Mem_Zone *fuzz_model_zone;

/* Every model target starts the same way. */
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    /* The console echoes every line to standard output. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Con_Init();
    File_Init();
    Resource_Init();
    /* Small batches, so that short inputs reach the splitting too. */
    Cvar_Set("model_maxbatchtris", "4");
    fuzz_model_zone = Mem_CreateZone("fuzz", NULL, 0, 0, __FILE__, __LINE__);
    return 0;
}

/* Aborts unless the finished model is consistent. */
static inline void Fuzz_ModelCheck(const Model *m)
{
    uint32_t b, t, triangles = 0, vertices = 0;
    int c;

    if (m->maxtriangles != m->numtriangles || m->maxvertices != m->numvertices || m->maxbatches != m->numbatches ||
        m->vertexhashsize || (m->numtriangles && (!m->collisionbrushes || !m->plane4f || !m->neighbor3i)))
        abort();
    for (b = 0; b < m->numbatches; b++) {
        const ModelBatch *batch = &m->batches[b];
        if (batch->firsttriangle != triangles || batch->firstvertex != vertices || !batch->numtriangles ||
            !batch->brushindex)
            abort();
        for (t = batch->firsttriangle; t < batch->firsttriangle + batch->numtriangles; t++) {
            if (m->trianglematerial[t] != batch->material)
                abort();
            for (c = 0; c < 3; c++) {
                uint32_t v = m->element3i[3 * t + c];
                int32_t n = m->neighbor3i[3 * t + c];
                if (v < batch->firstvertex || v >= batch->firstvertex + batch->numvertices || n < -1 ||
                    n >= (int32_t)m->numtriangles)
                    abort();
            }
        }
        triangles += batch->numtriangles;
        vertices += batch->numvertices;
    }
    if (m->numbatches && (triangles != m->numtriangles || vertices != m->numvertices))
        abort();
}

#endif
