/*
 * Zone allocation against the C library: a normal zone with full tracking
 * against malloc, and a clump zone's burst against malloc and calloc (clump
 * blocks come back zeroed), for 16..256-byte blocks.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "nmemory.h"

namespace {

const int kLive = 200000;

std::vector<size_t> MakeSizes(int n)
{
    std::vector<size_t> sizes(n);
    unsigned state = 12345;
    for (int i = 0; i < n; i++) {
        state = state * 1103515245u + 12345u;
        // The remainder is 0 to 240, so sizes run from 16 to 256. The fixed seed and unsigned
        // wrap-around give each run the same list.
        sizes[i] = 16 + (state >> 8) % 241;
    }
    return sizes;
}

std::vector<int> MakeSlots(int n)
{
    std::vector<int> slots(n);
    unsigned state = 777;
    for (int i = 0; i < n; i++) {
        state = state * 1103515245u + 12345u;
        // Always a valid index into the live blocks, 0 to kLive - 1.
        slots[i] = (int)((state >> 4) % kLive);
    }
    return slots;
}

/*
 * With scatter set, every live block is replaced once in a random order
 * before the timing, so that blocks made one after the other no longer lie
 * side by side (as they do after a long run).
 */
template <typename Alloc, typename Free>
void FillLive(std::vector<void *> &live, const std::vector<size_t> &sizes, int scatter, Alloc alloc, Free release)
{
    for (int i = 0; i < kLive; i++)
        live[i] = alloc(sizes[i & 0xFFFF]);
    if (!scatter)
        return;
    std::vector<int> order(kLive);
    unsigned state = 4242;
    for (int i = 0; i < kLive; i++)
        order[i] = i;
    for (int i = kLive - 1; i > 0; i--) {
        state = state * 1103515245u + 12345u;
        int j = (int)((state >> 4) % (unsigned)(i + 1));
        int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (int i = 0; i < kLive; i++) {
        release(live[order[i]]);
        live[order[i]] = alloc(sizes[(i * 7) & 0xFFFF]);
    }
}

struct Engine {
    Engine() { Mem_Init(); }
    ~Engine() { Mem_Shutdown(); }
};

/* Replace one random live block per iteration: free it, allocate another. */
void MallocChurn(benchmark::State &state, int scatter)
{
    std::vector<size_t> sizes = MakeSizes(1 << 16);
    std::vector<int> slots = MakeSlots(1 << 16);
    std::vector<void *> live(kLive);
    FillLive(
        live, sizes, scatter, [](size_t n) { return malloc(n); }, [](void *p) { free(p); });
    unsigned i = 0;
    for (auto _ : state) {
        int slot = slots[i & 0xFFFF];
        free(live[slot]);
        live[slot] = malloc(sizes[i & 0xFFFF]);
        benchmark::DoNotOptimize(live[slot]);
        i++;
    }
    for (void *p : live)
        free(p);
}
void BM_Malloc_Churn(benchmark::State &state)
{
    MallocChurn(state, 0);
}
BENCHMARK(BM_Malloc_Churn);

void BM_Malloc_ChurnScattered(benchmark::State &state)
{
    MallocChurn(state, 1);
}
BENCHMARK(BM_Malloc_ChurnScattered);

void MemNormalChurn(benchmark::State &state, int scatter)
{
    Engine engine;
    Mem_Zone *zone = Mem_CreateZone("bench", NULL, 0, 0, __FILE__, __LINE__);
    std::vector<size_t> sizes = MakeSizes(1 << 16);
    std::vector<int> slots = MakeSlots(1 << 16);
    std::vector<void *> live(kLive);
    FillLive(
        live, sizes, scatter, [zone](size_t n) { return Mem_Alloc(zone, n, __FILE__, __LINE__); },
        [](void *p) { Mem_Free(p, __FILE__, __LINE__); });
    unsigned i = 0;
    for (auto _ : state) {
        int slot = slots[i & 0xFFFF];
        Mem_Free(live[slot], __FILE__, __LINE__);
        live[slot] = Mem_Alloc(zone, sizes[i & 0xFFFF], __FILE__, __LINE__);
        benchmark::DoNotOptimize(live[slot]);
        i++;
    }
    Mem_FreeZone(zone);
}
void BM_MemNormal_Churn(benchmark::State &state)
{
    MemNormalChurn(state, 0);
}
BENCHMARK(BM_MemNormal_Churn);

void BM_MemNormal_ChurnScattered(benchmark::State &state)
{
    MemNormalChurn(state, 1);
}
BENCHMARK(BM_MemNormal_ChurnScattered);

/* Short-lived bursts: allocate 1024 blocks, then free them all. */
void BM_Malloc_Burst(benchmark::State &state)
{
    std::vector<size_t> sizes = MakeSizes(1024);
    void *blocks[1024];
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            blocks[i] = malloc(sizes[i]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < 1024; i++)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Malloc_Burst);

/* Clump blocks come back zeroed, so calloc is the fair peer of the burst. */
void BM_Calloc_Burst(benchmark::State &state)
{
    std::vector<size_t> sizes = MakeSizes(1024);
    void *blocks[1024];
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            blocks[i] = calloc(1, sizes[i]);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < 1024; i++)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Calloc_Burst);

void BM_MemClump_Burst(benchmark::State &state)
{
    Engine engine;
    std::vector<size_t> sizes = MakeSizes(1024);
    void *blocks[1024];
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++)
            blocks[i] = Mem_Alloc(Mem_GlobalClump, sizes[i], __FILE__, __LINE__);
        benchmark::DoNotOptimize(blocks);
        // Blocks are freed in the order they were allocated, as in the malloc version.
        for (int i = 0; i < 1024; i++)
            Mem_Free(blocks[i], __FILE__, __LINE__);
    }
    // One item is an allocation and its free, so the rate compares directly with BM_Malloc_Burst.
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemClump_Burst);

} // namespace

BENCHMARK_MAIN();
