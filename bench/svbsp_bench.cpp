/*
 * The shadow-volume BSP's cost per polygon: 10 000 random quads around a
 * light, sorted front to back by their distance from it, inserted into a
 * tree of 65 536 nodes. Counters give the time per polygon and how many
 * were found lit, how many fragments, and whether the tree filled.
 */
#include <benchmark/benchmark.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "svbsp.h"

namespace {

const int kQuads = 10000;
const int kNodes = 65536;

struct Quad {
    double distance;
    Vec3d points[4];
};

/* Rectangles of 0.2 to 2 units a side, 2 to 100 units from the origin, facing any way. */
std::vector<Quad> RandomQuads()
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<Quad> quads(kQuads);
    for (Quad &q : quads) {
        double c[3], u[3], w[3];
        do {
            for (int k = 0; k < 3; k++)
                c[k] = unit(rng);
        } while (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] > 1 || c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 0.0004);
        double r = 2 + 98 * (unit(rng) + 1) / 2;
        double lc = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int k = 0; k < 3; k++) {
            c[k] = c[k] / lc * r;
            u[k] = unit(rng);
            w[k] = unit(rng);
        }
        double lu = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double &x : u)
            x /= lu;
        double dot = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
        for (int k = 0; k < 3; k++)
            w[k] -= dot * u[k];
        double lw = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        for (double &x : w)
            x /= lw;
        double a = 0.1 + 0.9 * (unit(rng) + 1) / 2, b = 0.1 + 0.9 * (unit(rng) + 1) / 2;
        for (int s = 0; s < 4; s++) {
            double su = (s == 0 || s == 3) ? -a : a, sw = s < 2 ? -b : b;
            for (int k = 0; k < 3; k++)
                q.points[s][k] = c[k] + su * u[k] + sw * w[k];
        }
        q.distance = r;
    }
    std::sort(quads.begin(), quads.end(), [](const Quad &x, const Quad &y) { return x.distance < y.distance; });
    return quads;
}

void BM_SvbspInsertFrontToBack(benchmark::State &bench)
{
    std::vector<Quad> quads = RandomQuads();
    std::vector<SVBSP_Node> nodes(kNodes);
    const Vec3d origin = {0, 0, 0};
    SVBSP_State tree;
    for (auto _ : bench) {
        SVBSP_Init(&tree, origin, kNodes, nodes.data());
        for (const Quad &q : quads)
            benchmark::DoNotOptimize(SVBSP_AddPolygon(&tree, 4, q.points, 1, NULL, NULL, 0));
    }
    bench.SetItemsProcessed(bench.iterations() * kQuads);
    bench.counters["per_polygon"] =
        benchmark::Counter((double)bench.iterations() * kQuads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.counters["lit"] = tree.insertedPolygonsLit;
    bench.counters["shadowed"] = tree.insertedPolygonsShadowed;
    bench.counters["fragments"] = tree.insertedFragmentsLit + tree.insertedFragmentsShadowed;
    bench.counters["nodes"] = tree.numnodes;
    bench.counters["full"] = tree.full;
}
BENCHMARK(BM_SvbspInsertFrontToBack)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
