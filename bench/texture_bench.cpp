/*
 * The Targa reader against stb_image's stbi_load_from_memory (4 channels)
 * on the same 2048 x 2048 images in memory, decoded in turn in every
 * iteration: raw 32-bit true colour stored bottom row first (the usual
 * layout) and top row first, raw 24-bit, and run-length coded 32-bit with
 * the mix of runs and literal stretches an authored texture has. The
 * counter stb_over_ours is stb's time divided by ours.
 *
 * Both decoders take their output from malloc. Left alone, glibc serves
 * one of the two images from fresh mapped pages on every call, depending
 * on which was freed last, and that one pays the page faults; large blocks
 * are kept on the heap here so the figures compare decoding alone.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "nmemory.h"
#include "texture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

const int kSize = 2048;

uint32_t g_random = 12345;
uint32_t Random(void)
{
    g_random = g_random * 1664525u + 1013904223u;
    return g_random >> 8;
}

std::string Header(int type, int bits, int attributes)
{
    unsigned char h[18] = {0};
    h[2] = (unsigned char)type;
    h[12] = kSize & 255;
    h[13] = kSize >> 8;
    h[14] = kSize & 255;
    h[15] = kSize >> 8;
    h[16] = (unsigned char)bits;
    h[17] = (unsigned char)attributes;
    return std::string((const char *)h, 18);
}

std::string RawImage(int bits, int attributes)
{
    std::string file = Header(2, bits, attributes);
    size_t bytes = (size_t)kSize * kSize * (bits / 8);
    file.reserve(18 + bytes);
    for (size_t i = 0; i < bytes; i++)
        file += (char)(Random() & 255);
    return file;
}

/* Rows of stretches of 1 to 48 pixels, about half flat colour (run packets), half noise (literal packets). */
std::string RunLengthImage(void)
{
    std::vector<uint32_t> pixels;
    pixels.reserve((size_t)kSize * kSize);
    while (pixels.size() < (size_t)kSize * kSize) {
        int length = 1 + (int)(Random() % 48);
        bool flat = Random() & 1;
        uint32_t color = Random() | 0xFF000000u;
        for (int i = 0; i < length; i++)
            pixels.push_back(flat ? color : (Random() | 0xFF000000u));
    }
    pixels.resize((size_t)kSize * kSize);

    std::string file = Header(10, 32, 8);
    auto put = [&](uint32_t p) {
        for (int b = 0; b < 4; b++)
            file += (char)((p >> (8 * b)) & 255);
    };
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
            run++;
        if (run >= 2) {
            file += (char)(0x80 | (run - 1));
            put(pixels[i]);
            i += run;
            continue;
        }
        size_t literal = 1;
        while (i + literal < pixels.size() && literal < 128 &&
               !(i + literal + 1 < pixels.size() && pixels[i + literal] == pixels[i + literal + 1]))
            literal++;
        file += (char)(literal - 1);
        for (size_t k = 0; k < literal; k++)
            put(pixels[i + k]);
        i += literal;
    }
    return file;
}

double Seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void Compare(benchmark::State &state, const std::string &file)
{
    double ours = 0, stb = 0;

    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    Mem_Init();
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        char *error = NULL;
        double start = Seconds();
        unsigned char *pixels = LoadTarga((const unsigned char *)file.data(), file.size(), &w, &h, &error);
        double middle = Seconds();
        unsigned char *reference =
            stbi_load_from_memory((const stbi_uc *)file.data(), (int)file.size(), &w, &h, &channels, 4);
        double end = Seconds();
        ours += middle - start;
        stb += end - middle;
        if (!pixels || !reference || memcmp(pixels, reference, (size_t)kSize * kSize * 4) != 0) {
            state.SkipWithError("the decoders disagree");
            break;
        }
        Mem_Free(pixels, __FILE__, __LINE__);
        stbi_image_free(reference);
    }
    state.counters["ours_ms"] = ours * 1000 / (double)state.iterations();
    state.counters["stb_ms"] = stb * 1000 / (double)state.iterations();
    state.counters["stb_over_ours"] = stb / ours;
    Mem_Shutdown();
}

void Raw32BottomUp(benchmark::State &state)
{
    static const std::string file = RawImage(32, 8);
    Compare(state, file);
}

void Raw32TopDown(benchmark::State &state)
{
    static const std::string file = RawImage(32, 0x28);
    Compare(state, file);
}

void Raw24BottomUp(benchmark::State &state)
{
    static const std::string file = RawImage(24, 0);
    Compare(state, file);
}

void RunLength32(benchmark::State &state)
{
    static const std::string file = RunLengthImage();
    Compare(state, file);
}

} // namespace

BENCHMARK(Raw32BottomUp)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw32TopDown)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw24BottomUp)->Unit(benchmark::kMillisecond);
BENCHMARK(RunLength32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
