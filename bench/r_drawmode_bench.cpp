/*
 * Shadow volumes and draw modes on the tests' GL table with recording off,
 * so the figures are the renderer's own work. The fixture is a grid of
 * 20000 triangles under one light. R_DrawBatch in the shadow-volume mode
 * side by side: the cached volume drawn again, and the volume rebuilt every
 * call (the entity's version rises each time); the first must be at least
 * 50 times cheaper. R_SetDrawMode over all 13 modes in turn: within 2 us a
 * call.
 */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "bench_support.h"
#include "console.h"
#include "cvar.h"
#include "material.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_view.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"

namespace {

const int kSide = 101; /* vertices on a side: 100 x 100 quads, 20000 triangles */

struct Scene {
    char folder[64];
    int model;
    std::vector<unsigned int> batches;
};

/* The engine, an empty game folder, the renderer on the table, the grid and the light. */
void SceneUp(Scene *scene)
{
    Bench_Quietly([scene] {
        Mem_Init();
        Shell_Init();
        Cvar_Init();
        Shell_InitCommands();
        Con_Init();
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 1920;
        System_State.height = 1080;
        strcpy(scene->folder, "/tmp/brasmok-bench-XXXXXX");
        if (!mkdtemp(scene->folder))
            abort();
        File_Init();
        File_SetBaseDirs(scene->folder, "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        TestGL_SetRecording(false);
        TestGL_BindTable();
        R_Init();
        R_BeginFrame(0);

        scene->model = Model_Register("grid", 0);
        Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MODEL, scene->model, Model_UnloadCallback);
        Model *m = (Model *)Mem_Alloc(entry->zone, sizeof(Model), __FILE__, __LINE__);
        int material = Material_Register("grid", 1);
        Model_Build_Begin(m, entry->zone, 0, 2 * kSide * kSide, kSide * kSide);
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                Model_Build_AddVertex(m, (float)x, (float)y, (float)((x * 7 + y * 3) % 5) * 0.1f, 0, 0, 0, 0, 0, -1,
                                      NULL, NULL);
        for (int y = 0; y + 1 < kSide; y++)
            for (int x = 0; x + 1 < kSide; x++) {
                uint32_t a = (uint32_t)(y * kSide + x), b = a + 1, c = a + kSide, d = c + 1;
                Model_Build_AddTriangle(m, material, a, b, d);
                Model_Build_AddTriangle(m, material, a, d, c);
            }
        Model_Build_Finish(m);
        entry->data = m;
        for (unsigned int b = 0; b < m->numbatches; b++)
            scene->batches.push_back(b);

        Mat4 light;
        const float white[3] = {1, 1, 1};
        Mat4_SetFromOriginAnglesScale(&light, 50, 50, 40, 0, 0, 0, 200);
        R_SetLight(1, 1, &light, white, 0, white, white, white);
        R_SetEntity(2, 1, NULL, 80, scene->model, 0);
        /* Each mode's shader is looked for once (the folder has none), not while timing. */
        for (int mode = 0; mode < R_NUMDRAWMODES; mode++)
            R_SetDrawMode((R_DrawMode)mode);
        R_SetDrawMode(R_DRAWMODE_SHADOWVOLUME);
    });
}

void SceneDown(Scene *scene)
{
    Bench_Quietly([scene] {
        Resource_Shutdown();
        R_Shutdown();
        DynGL_UnloadLibrary();
        File_Shutdown();
        Con_Shutdown();
        Cvar_Shutdown();
        Shell_Shutdown();
        Mem_Shutdown();
        rmdir((std::string(scene->folder) + "/base").c_str());
        rmdir(scene->folder);
    });
}

void BM_DrawBatchCachedVolume(benchmark::State &state)
{
    Scene scene;
    SceneUp(&scene);
    R_DrawBatch((int)scene.batches.size(), scene.batches.data(), NULL);
    unsigned int built = R_State.stats.shadowRebuilds;
    for (auto _ : state) {
        R_SetEntity(2, 1, NULL, 80, scene.model, 0);
        R_DrawBatch((int)scene.batches.size(), scene.batches.data(), NULL);
    }
    if (R_State.stats.shadowRebuilds != built)
        state.SkipWithError("the cached volume was rebuilt");
    state.counters["volume_triangles"] = R_State.stats.shadowVolumeTriangles;
    SceneDown(&scene);
}
BENCHMARK(BM_DrawBatchCachedVolume)->Unit(benchmark::kMicrosecond);

void BM_DrawBatchRebuiltVolume(benchmark::State &state)
{
    Scene scene;
    SceneUp(&scene);
    int version = 1;
    for (auto _ : state) {
        R_SetEntity(2, ++version, NULL, 80, scene.model, 0);
        R_DrawBatch((int)scene.batches.size(), scene.batches.data(), NULL);
    }
    if (R_State.stats.shadowRebuilds != (unsigned int)state.iterations())
        state.SkipWithError("a volume was not rebuilt");
    SceneDown(&scene);
}
BENCHMARK(BM_DrawBatchRebuiltVolume)->Unit(benchmark::kMicrosecond);

void BM_SetDrawMode(benchmark::State &state)
{
    Scene scene;
    SceneUp(&scene);
    int mode = 0;
    for (auto _ : state) {
        R_SetDrawMode((R_DrawMode)mode);
        mode = (mode + 1) % R_NUMDRAWMODES;
    }
    SceneDown(&scene);
}
BENCHMARK(BM_SetDrawMode);

} // namespace

BENCHMARK_MAIN();
