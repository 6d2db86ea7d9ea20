/*
 * Warm lookups in the shadow-volume cache: 16384 pairs of 1024 entities and
 * 16 lights, all built, asked for again with unchanged versions as a frame
 * of a busy scene would. Keys of such small ids collide (light l with
 * entity e + 256 is light l + 1 with entity e), so chains hold four pairs.
 * The budget is 0.5 ms a frame (3% of 1/60 s) for one pass, which the
 * reported time per iteration is.
 */
#include <benchmark/benchmark.h>

#include <string.h>

#include "nmemory.h"
#include "r_main.h"
#include "r_shadowcache.h"

namespace {

const int kEntities = 1024;
const int kLights = 16;

void BM_ShadowCacheWarmLookups(benchmark::State &state)
{
    const unsigned int list[4] = {0, 1, 2, 3};
    const uint64_t hash = R_ShadowCache_HashBatches(4, list);

    memset(&R_State, 0, sizeof(R_State));
    R_State.zone = Mem_CreateZone("renderer", NULL, 0, 0, __FILE__, __LINE__);
    R_ShadowCache_NewFrame(1);
    for (int l = 0; l < kLights; l++)
        for (int e = 0; e < kEntities; e++)
            R_ShadowCache_Get(l * 256 + e, e, 1, l, 1, 1, 0, 4, hash)->rebuild = 0;

    int rebuilds = 0;
    for (auto _ : state) {
        R_ShadowCache_NewFrame(1);
        for (int l = 0; l < kLights; l++)
            for (int e = 0; e < kEntities; e++)
                rebuilds += R_ShadowCache_Get(l * 256 + e, e, 1, l, 1, 1, 0, 4, hash)->rebuild;
    }
    if (rebuilds)
        state.SkipWithError("a warm lookup asked for a rebuild");
    state.SetItemsProcessed(state.iterations() * kEntities * kLights);

    R_ShadowCache_NewFrame(0);
    Mem_FreeZone(R_State.zone);
    memset(&R_State, 0, sizeof(R_State));
}
BENCHMARK(BM_ShadowCacheWarmLookups)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
