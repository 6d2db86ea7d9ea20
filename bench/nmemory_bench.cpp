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
        slots[i] = (int)((state >> 4) % kLive);
    }
    return slots;
}

struct Engine {
    Engine() { Mem_Init(); }
    ~Engine() { Mem_Shutdown(); }
};

/* Replace one random live block per iteration: free it, allocate another. */
void BM_Malloc_Churn(benchmark::State &state)
{
    std::vector<size_t> sizes = MakeSizes(1 << 16);
    std::vector<int> slots = MakeSlots(1 << 16);
    std::vector<void *> live(kLive);
    for (int i = 0; i < kLive; i++)
        live[i] = malloc(sizes[i & 0xFFFF]);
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
BENCHMARK(BM_Malloc_Churn);

void BM_MemNormal_Churn(benchmark::State &state)
{
    Engine engine;
    Mem_Zone *zone = Mem_CreateZone("bench", NULL, 0, 0, __FILE__, __LINE__);
    std::vector<size_t> sizes = MakeSizes(1 << 16);
    std::vector<int> slots = MakeSlots(1 << 16);
    std::vector<void *> live(kLive);
    for (int i = 0; i < kLive; i++)
        live[i] = Mem_Alloc(zone, sizes[i & 0xFFFF], __FILE__, __LINE__);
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
BENCHMARK(BM_MemNormal_Churn);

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
        for (int i = 0; i < 1024; i++)
            Mem_Free(blocks[i], __FILE__, __LINE__);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemClump_Burst);

} // namespace

BENCHMARK_MAIN();
