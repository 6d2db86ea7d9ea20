/*
 * util_maketerrain on a 513 x 513 height map, tile size 128, to OBJ: sixteen
 * tiles of 129 x 129 samples, each built, finished and written into the
 * user copy. Side by side, the peer loader's ObjReader::ParseFromString
 * reads the sixteen written tiles from memory. TerrainVersusPeer runs both
 * in each iteration and reports our time / the peer's as "ratio" (the goal
 * is at most 3). TerrainStages does the command's work step by step on the
 * same tiles, checked to write the same bytes, and reports the split
 * between building, finishing and writing.
 *   build/util_bench --benchmark_filter='TerrainVersusPeer|TerrainStages'
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "console.h"
#include "cvar.h"
#include "material.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "shell.h"
#include "texture.h"
#include "util.h"

#include <tiny_obj_loader.h>

namespace {

using Clock = std::chrono::steady_clock;

// With 513 samples and tiles of 128 steps, each axis holds 512 / 128 = 4 tiles. The 16 in
// TilesWritten and in the triangle checks follows from these two numbers and must change with
// them.
const int kSize = 513, kTile = 128;
// TileStages repeats the 128, 8, 1000 and 32 of this line as constants, so a change here must be
// made there too or its tiles no longer match.
const char *const kCommand =
    "util_maketerrain maps/bench/terrain obj maps/bench/height.tga 128 8 8 1000 maps/bench/grass 32 32";

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A file that cannot be opened gives an empty string, which TilesWritten later rejects.
std::string ReadAll(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    char buffer[65536];
    size_t n;
    if (!f)
        return out;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    fclose(f);
    return out;
}

// Sets up a scratch game folder with a generated height map, starts the engine on it and runs the
// command once. The tiles kept in memory are the peer's input and the reference for TerrainStages.
struct Fixture {
    std::string work, user;
    std::vector<std::string> names; /* tiles below the user copy */
    std::vector<std::string> tiles; /* their text as the command wrote it */

    Fixture()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char folder[] = "/tmp/brasmok-util-bench-XXXXXX";
        if (!mkdtemp(folder))
            abort();
        work = folder;
        // Set before the game files come up, so that the user copy lands in the scratch folder,
        // where `user` looks for it.
        setenv("HOME", work.c_str(), 1);
        unsetenv("APPDATA");
        user = work + "/.brasmok/base/";
        mkdir((work + "/base").c_str(), 0777);
        mkdir((work + "/base/maps").c_str(), 0777);
        mkdir((work + "/base/maps/bench").c_str(), 0777);

        /* Rolling hills in R + G + B. */
        std::string image(18, '\0');
        // An 18-byte Targa header: type 2 is uncompressed true colour, sizes are stored low byte
        // first (513 gives 1, 2), and 0x20 puts the top row first.
        image[2] = 2;
        image[12] = (char)(kSize & 255);
        image[13] = (char)(kSize >> 8);
        image[14] = (char)(kSize & 255);
        image[15] = (char)(kSize >> 8);
        image[16] = 24;
        image[17] = 0x20;
        for (int r = 0; r < kSize; r++)
            for (int c = 0; c < kSize; c++) {
                // The waves add at most 190 + 150 to 382.5, so h stays between 42 and 722, within
                // the 765 that three bytes can sum to.
                int h = (int)(382.5 + 190 * sin(c * 0.031) * cos(r * 0.023) + 150 * sin((c + 2 * r) * 0.011));
                // Fills blue first, then green, then red: h = 600 gives 255, 255 and 90. Only the
                // sum matters to the terrain.
                int b = h < 255 ? h : 255, g = h - b < 255 ? h - b : 255;
                image += (char)b;
                image += (char)g;
                image += (char)(h - b - g);
            }
        FILE *f = fopen((work + "/base/maps/bench/height.tga").c_str(), "wb");
        if (!f || fwrite(image.data(), image.size(), 1, f) != 1)
            abort();
        fclose(f);

        Bench_ConsoleUp();
        Bench_GameFilesUp(work.c_str());
        Util_Init();

        {
            Bench_Quiet quiet; /* the command prints a line per written tile */
            Shell_ExecuteText("bench", kCommand);
        }
        // Row by row, the order TerrainStages counts in. Entry 6 has ty = 128 and tx = 256, and
        // the name puts the column first: terrain_02_01.
        for (int ty = 0; ty < kSize - 1; ty += kTile)
            for (int tx = 0; tx < kSize - 1; tx += kTile) {
                char name[64];
                snprintf(name, sizeof(name), "maps/bench/terrain_%02d_%02d.obj", tx / kTile, ty / kTile);
                names.push_back(name);
                tiles.push_back(ReadAll(user + name));
            }
    }
};

// Built on the first call and shared by all benchmarks, so any one of them can be run alone
// through the filter. Nothing may use the engine before this call.
Fixture &Data()
{
    static Fixture fixture;
    return fixture;
}

// Looks at the texts read during setup, not at what later runs write. rfind from position 0
// compares the start of the text only.
bool TilesWritten(const Fixture &f)
{
    for (const std::string &t : f.tiles)
        if (t.rfind("# Brasmok OBJ File\n", 0) != 0)
            return false;
    return f.tiles.size() == 16;
}

void TerrainOnce()
{
    Bench_Quiet quiet;
    Shell_ExecuteText("bench", kCommand);
}

/* Parses every tile; the number of triangles read (2 x 128 x 128 per tile). */
size_t PeerOnce(const Fixture &f)
{
    size_t triangles = 0;
    for (const std::string &text : f.tiles) {
        tinyobj::ObjReader reader;
        tinyobj::ObjReaderConfig config;
        // Faces stay as written, so the count below, one entry per face, is the number of
        // triangles in the file.
        config.triangulate = false;
        // 0 never equals the expected count, so callers report a failed parse as an error.
        if (!reader.ParseFromString(text, "", config))
            return 0;
        for (const tinyobj::shape_t &shape : reader.GetShapes())
            triangles += shape.mesh.num_face_vertices.size();
    }
    return triangles;
}

void Terrain(benchmark::State &state)
{
    // Data() does its setup here, outside the timed loop. After SkipWithError the loop body does
    // not run.
    if (!TilesWritten(Data()))
        state.SkipWithError("the command wrote no tiles");
    for (auto _ : state)
        TerrainOnce();
}

void Peer(benchmark::State &state)
{
    Fixture &f = Data();
    // 16 tiles x 2 x 128 x 128 = 524288 triangles.
    for (auto _ : state)
        if (PeerOnce(f) != 16u * 2 * kTile * kTile)
            state.SkipWithError("peer read other triangles");
}

// Running both in each iteration lets a slow spell of the machine fall on both sides. Our time
// includes reading the image and writing files, while the peer parses text already in memory.
void TerrainVersusPeer(benchmark::State &state)
{
    Fixture &f = Data();
    double ours = 0, peer = 0;

    if (!TilesWritten(f))
        state.SkipWithError("the command wrote no tiles");
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        TerrainOnce();
        Clock::time_point t1 = Clock::now();
        if (PeerOnce(f) != 16u * 2 * kTile * kTile)
            state.SkipWithError("peer read other triangles");
        Clock::time_point t2 = Clock::now();
        ours += Seconds(t0, t1);
        peer += Seconds(t1, t2);
    }
    state.counters["ours_s"] = ours / (double)state.iterations();
    state.counters["peer_s"] = peer / (double)state.iterations();
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

/*
 * The command's steps for one tile, as it takes them: the builder filled
 * sample by sample, then finished and written (what Model_Build_Write does).
 */
void TileStages(const unsigned char *pixels, int tx, int ty, int32_t material, const char *name, double *build,
                double *finish, double *write)
{
    const double stepx = 8, stepy = -8, heightscale = 1000 * 0.00130718954248366;
    const double sstep = 8.0 / 32, tstep = -8.0 / 32;
    // Centres the map: column 0 lies at x = -2052 and row 0 at y = 2052, with y falling as rows go
    // down because stepy is negative.
    const double ox = -0.5 * 8 * kSize, oy = -0.5 * stepy * kSize, oz = -0.5 * 1000;
    // One more sample than steps, so neighbouring tiles share their border samples. The last tile
    // starts at 384 and still gets 513 - 384 = 129.
    int tw = kSize - tx < kTile + 1 ? kSize - tx : kTile + 1, th = kSize - ty < kTile + 1 ? kSize - ty : kTile + 1;
    auto H = [&](int c, int r) {
        const unsigned char *p = pixels + ((size_t)r * kSize + c) * 4;
        return p[0] + p[1] + p[2];
    };
    Model model;

    Clock::time_point t0 = Clock::now();
    Model_Build_Begin(&model, Mem_GlobalZone, 0, 2u * (tw - 1) * (th - 1), (uint32_t)(tw * th));
    for (int i = 0; i < th; i++)
        for (int j = 0; j < tw; j++) {
            // Positions in the whole map, so a border sample takes its slope from the neighbouring
            // tile's heights and both tiles get the same normal there. At the map's edge the
            // sample itself stands in for the missing neighbour.
            int c = tx + j, r = ty + i;
            int left = H(c > 0 ? c - 1 : 0, r), right = H(c < kSize - 1 ? c + 1 : kSize - 1, r);
            int up = H(c, r > 0 ? r - 1 : 0), down = H(c, r < kSize - 1 ? r + 1 : kSize - 1);
            double nx = 2 * stepy * (right - left) * heightscale, ny = 2 * stepx * (down - up) * heightscale;
            // nz is always 256, so the length cannot be zero; level ground gives (0, 0, 1).
            double nz = -4 * stepx * stepy, length = sqrt(nx * nx + ny * ny + nz * nz);
            Model_Build_AddVertex(&model, (float)(c * stepx + ox), (float)(r * stepy + oy),
                                  (float)(H(c, r) * heightscale + oz), (float)(nx / length), (float)(ny / length),
                                  (float)(nz / length), (float)(c * sstep), (float)(r * tstep), 0, NULL, NULL);
        }
    for (int i = 0; i < th - 1; i++)
        for (int j = 0; j < tw - 1; j++) {
            // Relies on the vertices having been added row by row. With tw = 129, i = 1 and j = 2,
            // v is 131 and the triangles are 131, 132, 261 and 131, 261, 260.
            uint32_t v = (uint32_t)(i * tw + j), w = (uint32_t)tw;
            Model_Build_AddTriangle(&model, material, v, v + 1, v + w + 1);
            Model_Build_AddTriangle(&model, material, v, v + w + 1, v + w);
        }
    Clock::time_point t1 = Clock::now();
    Model_Build_Finish(&model);
    Clock::time_point t2 = Clock::now();
    Model_Build_WriteOBJ(&model, name);
    Clock::time_point t3 = Clock::now();
    // Freed after the last clock reading, so it counts towards no stage.
    Model_Build_Free(&model);
    *build += Seconds(t0, t1);
    *finish += Seconds(t1, t2);
    *write += Seconds(t2, t3);
}

void TerrainStages(benchmark::State &state)
{
    Fixture &f = Data();
    double image = 0, build = 0, finish = 0, write = 0;
    // Must follow Data(), which starts the engine.
    int32_t material = Material_Register("maps/bench/grass", 0);

    for (auto _ : state) {
        Bench_Quiet quiet;
        int width = 0, height = 0;
        Clock::time_point t0 = Clock::now();
        unsigned char *pixels = Texture_LoadTargaFile("maps/bench/height.tga", &width, &height);
        image += Seconds(t0, Clock::now());
        // TileStages indexes the pixels by kSize, so an image of another size must not reach it.
        if (!pixels || width != kSize || height != kSize) {
            state.SkipWithError("no height map");
            break;
        }
        size_t n = 0;
        for (int ty = 0; ty < kSize - 1; ty += kTile)
            for (int tx = 0; tx < kSize - 1; tx += kTile, n++) {
                // A name of its own leaves the command's tiles alone.
                std::string name = "maps/bench/stage_" + std::to_string(n) + ".obj";
                TileStages(pixels, tx, ty, material, name.c_str(), &build, &finish, &write);
                // Reading back and comparing falls outside the four stage times but inside the
                // iteration, so the benchmark's own time exceeds their sum.
                if (ReadAll(f.user + name) != f.tiles[n])
                    state.SkipWithError("the steps wrote another tile than the command");
            }
        Mem_Free(pixels, __FILE__, __LINE__);
    }
    double total = image + build + finish + write, n = (double)state.iterations();
    state.counters["image_s"] = image / n;
    state.counters["build_s"] = build / n;
    state.counters["finish_s"] = finish / n;
    state.counters["write_s"] = write / n;
    state.counters["finish_share"] = total > 0 ? finish / total : 0;
    state.counters["write_share"] = total > 0 ? write / total : 0;
}

} // namespace

// The count is fixed at three passes, so the library does not search for one.
BENCHMARK(Terrain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Peer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TerrainVersusPeer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TerrainStages)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
