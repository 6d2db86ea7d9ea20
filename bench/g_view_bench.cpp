/*
 * The view's near-to-far node sort: the bucket sort over 16384 distance
 * buckets beside std::sort of the same nodes by the same distances, both
 * from node centres to a full list of sorted node pointers.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "g_view.h"

namespace {

std::vector<G_EntityBatchNode> sortNodes;

/* A full node list scattered through a 2000-unit cube around the camera at the origin. */
void ListScatteredNodes(void)
{
    srand(11);
    sortNodes.assign(G_VIEW_MAXNODES, G_EntityBatchNode());
    memset(&G_View_Lists, 0, sizeof(G_View_Lists));
    for (int i = 0; i < G_VIEW_MAXNODES; i++) {
        for (int k = 0; k < 3; k++)
            sortNodes[i].center[k] = (double)rand() / RAND_MAX * 2000 - 1000;
        G_View_Lists.nodes[i] = &sortNodes[i];
    }
    G_View_Lists.numnodes = G_VIEW_MAXNODES;
}

void BM_SortNodes_Buckets(benchmark::State &state)
{
    ListScatteredNodes();
    for (auto _ : state) {
        G_View_SortNodesByDistance();
        benchmark::DoNotOptimize(G_View_Lists.sorted[0]);
    }
    state.SetItemsProcessed(state.iterations() * G_VIEW_MAXNODES);
}
BENCHMARK(BM_SortNodes_Buckets);

void BM_SortNodes_StdSort(benchmark::State &state)
{
    static std::pair<double, G_EntityBatchNode *> keyed[G_VIEW_MAXNODES];
    G_ViewLists *v = &G_View_Lists;

    ListScatteredNodes();
    for (auto _ : state) {
        for (uint32_t i = 0; i < v->numnodes; i++)
            keyed[i] = {sqrt(Vec3d_DistanceSquared(v->origin, v->nodes[i]->center)), v->nodes[i]};
        std::sort(keyed, keyed + v->numnodes,
                  [](const std::pair<double, G_EntityBatchNode *> &a, const std::pair<double, G_EntityBatchNode *> &b) {
                      return a.first < b.first;
                  });
        for (uint32_t i = 0; i < v->numnodes; i++)
            v->sorted[i] = keyed[i].second;
        benchmark::DoNotOptimize(v->sorted[0]);
    }
    state.SetItemsProcessed(state.iterations() * G_VIEW_MAXNODES);
}
BENCHMARK(BM_SortNodes_StdSort);

} // namespace

BENCHMARK_MAIN();
