/*
 * Reading OBJ text: Model_Build_Import_OBJ (vertices found again through
 * the builder's hash, triangles added) against the peer loader's
 * ObjReader::ParseFromString on the same generated text, a grid of 500000
 * quads (1M triangles) with positions, texture coordinates, normals and
 * several materials. ImportVersusPeer runs both in each iteration and
 * reports peer time / our time as "ratio".
 *   build/model_bench --benchmark_filter=ImportVersusPeer
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "shell.h"

#include <tiny_obj_loader.h>

namespace {

const int kColumns = 1000, kRows = 500; /* quads */
// 500 rows at 100 per material give five materials, material0 to material4.
const int kRowsPerMaterial = 100;

// Brings up the engine's subsystems and writes the whole OBJ text once, so the timed loops only
// read it. The zone serves each model built below.
struct Fixture {
    std::string text;
    std::vector<float> positions; /* as (float)strtod reads the file's x, y, z */
    Mem_Zone *zone = nullptr;

    Fixture()
    {
        char line[160];
        Mem_Init();
        Shell_Init();
        Cvar_Init();
        Con_Init();
        File_Init();
        Resource_Init();
        zone = Mem_CreateZone("bench", NULL, 0, 0, __FILE__, __LINE__);
        text.reserve(64u << 20);
        for (int y = 0; y <= kRows; y++) {
            for (int x = 0; x <= kColumns; x++) {
                // A repeatable, uneven height below 0.37: x = 1, y = 0 gives 7919 % 1000 = 919, so
                // h = 0.34003.
                double h = 0.37 * ((x * 7919 + y * 104729) % 1000) / 1000.0;
                snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", x * 0.25, h, y * -0.25);
                text += line;
                // The expected floats are read back from the printed line, not taken from h,
                // because six decimals round the value. In row 0 the product 0 * -0.25 is negative
                // zero, printed as "-0.000000", and strtod keeps that sign.
                positions.push_back((float)strtod(line + 2, NULL));
                positions.push_back((float)strtod(strchr(line + 2, ' ') + 1, NULL));
                positions.push_back((float)strtod(strrchr(line, ' ') + 1, NULL));
            }
        }
        // Texture coordinates and normals follow the same row and column order as the positions,
        // so one index names all three for a grid point.
        for (int y = 0; y <= kRows; y++)
            for (int x = 0; x <= kColumns; x++) {
                snprintf(line, sizeof(line), "vt %.6f %.6f\n", (double)x / kColumns, (double)y / kRows);
                text += line;
            }
        for (int y = 0; y <= kRows; y++)
            for (int x = 0; x <= kColumns; x++) {
                double nx = ((x * 31 + y * 17) % 200) / 1000.0;
                snprintf(line, sizeof(line), "vn %.6f %.6f %.6f\n", nx, 0.98, 0.1 - nx);
                text += line;
            }
        for (int y = 0; y < kRows; y++) {
            if (y % kRowsPerMaterial == 0) {
                snprintf(line, sizeof(line), "usemtl material%d\n", y / kRowsPerMaterial);
                text += line;
            }
            for (int x = 0; x < kColumns; x++) {
                // OBJ indices start at 1 and a row holds kColumns + 1 = 1001 points. For x = 0, y
                // = 1: a = 1002, b = 1003, c = 2004, d = 2003, which walks round the quad's edge.
                int a = y * (kColumns + 1) + x + 1, b = a + 1, c = a + kColumns + 2, d = a + kColumns + 1;
                snprintf(line, sizeof(line), "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c,
                         d, d, d);
                text += line;
            }
        }
    }
};

Fixture &Data()
{
    // Built on the first call and shared afterwards. The benchmarks call Data() before their
    // loops, which keeps generating the text out of the timing.
    static Fixture fixture;
    return fixture;
}

/* One read into a fresh builder; 0 when the model is not what the text says. */
int ImportOnce(Fixture &f)
{
    Model model;
    int ok;

    Model_Build_Begin(&model, f.zone, 0, 32768, 16384);
    Model_Build_Import_OBJ(&model, f.text.size(), f.text.data(), "models/bench.obj");
    // Expects 1000000 triangles and 1001 * 501 = 501501 vertices. The vertex count holds only if
    // faces meeting at a grid point share one vertex, also where the material changes.
    ok = model.numtriangles == 2u * kColumns * kRows &&
         model.numvertices == (uint32_t)((kColumns + 1) * (kRows + 1));
    // Freed on each read, so models don't pile up in the zone; the release is part of the measured
    // time.
    Model_Build_Free(&model);
    return ok;
}

// A looser check than ImportOnce: the parse must succeed and yield at least one shape. The reader
// is destroyed on return, so its cleanup is timed as well.
int PeerOnce(Fixture &f)
{
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;

    // Quads stay quads here, so the peer is spared the splitting that our importer does.
    config.triangulate = false;
    return reader.ParseFromString(f.text, "", config) && !reader.GetShapes().empty();
}

/* Every position is (float)atof of a "v" line's text, and every such position is there. */
void CheckPositions(benchmark::State &state, Fixture &f)
{
    // Sets of raw bit patterns ignore vertex order and repeats but demand exact floats: 0.0 and
    // -0.0 count as different, which matters for the grid's first row.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> file, model;
    Model m;
    uint32_t bits[3];

    for (size_t v = 0; v < f.positions.size(); v += 3) {
        /* The file's y and z are swapped into the model. */
        memcpy(&bits[0], &f.positions[v], 4);
        memcpy(&bits[1], &f.positions[v + 2], 4);
        memcpy(&bits[2], &f.positions[v + 1], 4);
        file.insert(std::make_tuple(bits[0], bits[1], bits[2]));
    }
    Model_Build_Begin(&m, f.zone, 0, 32768, 16384);
    Model_Build_Import_OBJ(&m, f.text.size(), f.text.data(), "models/bench.obj");
    for (uint32_t v = 0; v < m.numvertices; v++) {
        memcpy(bits, m.vertex3f + 3 * v, 12);
        model.insert(std::make_tuple(bits[0], bits[1], bits[2]));
    }
    Model_Build_Free(&m);
    // Equality works both ways: a position missing from the model fails, and so does one the file
    // never had.
    if (file != model)
        state.SkipWithError("a position differs from (float)atof of its text");
}

void Import(benchmark::State &state)
{
    Fixture &f = Data();
    // Runs ahead of the loop, so building the two sets costs no measured time.
    CheckPositions(state, f);
    for (auto _ : state)
        if (!ImportOnce(f))
            state.SkipWithError("wrong model");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
}

void Peer(benchmark::State &state)
{
    Fixture &f = Data();
    for (auto _ : state)
        if (!PeerOnce(f))
            state.SkipWithError("peer failed");
    // The same byte count as in Import, which makes the two throughput figures directly
    // comparable.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
}

/* Reading and finishing: normals kept, tangents, neighbours, batches split to model_maxbatchtris, brushes. */
void ImportAndFinish(benchmark::State &state)
{
    Fixture &f = Data();
    for (auto _ : state) {
        Model model;
        Model_Build_Begin(&model, f.zone, 0, 32768, 16384);
        // A nonzero result means failure, unlike ImportOnce, which returns nonzero on success.
        if (Model_Build_Import(&model, f.text.size(), f.text.data(), "models/bench.obj"))
            state.SkipWithError("import failed");
        // Read before the model is freed; each iteration overwrites it, so the last count is
        // reported.
        state.counters["batches"] = model.numbatches;
        Model_Build_Free(&model);
    }
}

void ImportVersusPeer(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Fixture &f = Data();
    double ours = 0, peer = 0;

    // Taking turns within an iteration exposes both readers to the same drift in machine speed. t1
    // ends one interval and starts the other.
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        if (!ImportOnce(f))
            state.SkipWithError("wrong model");
        Clock::time_point t1 = Clock::now();
        if (!PeerOnce(f))
            state.SkipWithError("peer failed");
        Clock::time_point t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ours_s"] = ours / (double)state.iterations();
    state.counters["peer_s"] = peer / (double)state.iterations();
    // Above 1 our importer is faster: 3 s for the peer against 1.5 s for ours gives 2. The guard
    // avoids dividing by zero.
    state.counters["ratio"] = ours > 0 ? peer / ours : 0;
}

} // namespace

// A fixed count stops the library from calling the function again with growing counts to find one,
// which would repeat CheckPositions each time.
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Peer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ImportAndFinish)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ImportVersusPeer)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
