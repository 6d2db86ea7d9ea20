/*
 * The cost of making an entity current while a light is: the view x entity
 * modelview handed to GL, the entity inverse, and the entity-space light,
 * eye and sun. GL is a table of no-op entry points, so the figure is the
 * renderer's own work.
 */
#include <benchmark/benchmark.h>

#include <string.h>

#include "bench_noopgl.h"
#include "matrix.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_view.h"
#include "system.h"

namespace {

/* The renderer as R_Init leaves it, on the no-op table, without a GL library to bind. */
void NoopRendererUp(void)
{
    for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        DynGL_EntryPoints[i].active = Bench_NoopGL[i];
        DynGL_EntryPoints[i].resolved = Bench_NoopGL[i];
    }
    memset(&R_State, 0, sizeof(R_State));
    R_State.initialised = 1;
    System_State.width = 1920;
    System_State.height = 1080;
}

void NoopRendererDown(void)
{
    memset(&R_State, 0, sizeof(R_State));
    memset(DynGL_EntryPoints, 0, sizeof(DynGL_EntryPoints));
}

void BM_SetEntityWithLight(benchmark::State &state)
{
    const int kEntities = 64;
    Mat4 entities[kEntities];
    Mat4 camera, light;
    const float white[3] = {1, 1, 1};
    const float glow[3] = {1, 1, 1};
    const Vec3d sun = {0.3, -0.4, -0.8};
    R_View view;

    NoopRendererUp();
    for (int i = 0; i < kEntities; i++)
        Mat4_SetFromOriginAnglesScale(&entities[i], i * 16.0, -i * 8.0, i * 0.5, i * 3.0, i * 7.0, i * 11.0,
                                      1 + 0.01 * i);
    Mat4_SetFromOriginAnglesScale(&camera, 0, -200, 50, 10, 80, 0, 1);
    Mat4_SetFromOriginAnglesScale(&light, 100, 40, 60, 0, 0, 0, 300);
    R_View_SetPerspective(&view, 0, 0, 1920, 1080, &camera, 1, 0.5625f, 0.05f, 4096);
    R_SetView(&view);
    R_SetGlobalLighting(glow, white, white, white, sun, 1);
    R_SetLight(1, 1, &light, white, 5, white, white, white);

    int i = 0;
    for (auto _ : state) {
        R_SetEntity(i + 2, i, &entities[i], 24.0f, 0, 0);
        benchmark::DoNotOptimize(R_GetEntity()->shadowProjectionDistance);
        i = (i + 1) & (kEntities - 1);
    }
    NoopRendererDown();
}
BENCHMARK(BM_SetEntityWithLight);

} // namespace

BENCHMARK_MAIN();
