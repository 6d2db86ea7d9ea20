/* The mixer's cost per audio callback: voices drawn into each channel's buffer and read back. */
#include <benchmark/benchmark.h>

#include <math.h>
#include <time.h>
#include <stdint.h>

#include <vector>

#include "mixer.h"

namespace {

const int kFrames = 4096; /* one device buffer */
const int kRate = 48000;
const int kChannels = 2;
const int kSourceSamples = 44100; /* one second at 44.1 kHz, resampled to the device rate */

/* Voices of 16-bit sources drawn linearly, each callback one segment per voice and channel,
 * at a steady gain or with each voice's gain ramping as a moving emitter's does. */
void MixCallback(benchmark::State &state, int edge, bool ramp = false)
{
    const int voices = (int)state.range(0);
    std::vector<unsigned int> ids(voices);
    std::vector<int16_t> samples(kSourceSamples);
    std::vector<int16_t> out(kFrames * kChannels);
    double start = 0.0;

    Mixer_Init();
    for (int i = 0; i < kSourceSamples; i++)
        samples[i] = (int16_t)(8000.0 * sin(i * 0.05));
    Mixer_GenSources(voices, ids.data());
    for (unsigned int id : ids) {
        Mixer_BindSource(id);
        Mixer_SourceData(kSourceSamples, MIXER_SHORT, 1, samples.data());
        Mixer_SourceParam(MIXER_INTERPOLATE, 1);
        Mixer_SourceParam(MIXER_EDGE_MODE, edge);
    }
    /* Source span of one callback, as a fraction of the source. */
    const double span = (double)kFrames * 44100.0 / kRate / kSourceSamples;

    struct timespec begin, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &begin);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; c++) {
            Mixer_BeginBuffer(kFrames);
            for (int v = 0; v < voices; v++) {
                double s = start + v * 0.001;
                if (edge == MIXER_EDGE_SILENCE)
                    s = fmod(s, 1.0 - span); /* stays inside the source */
                Mixer_BindSource(ids[v]);
                Mixer_Begin(MIXER_SEGMENT_STRIP);
                Mixer_Vertex(0, s, ramp ? 0.3 + 0.001 * v : 0.3);
                Mixer_Vertex(kFrames, s + span, ramp ? 0.25 + 0.002 * v : 0.3);
                Mixer_End();
            }
            Mixer_ReadBuffer(kFrames, MIXER_SHORT, kChannels * 2, out.data() + c);
        }
        start += span;
        if (start > 1000.0)
            start = 0;
        benchmark::DoNotOptimize(out.data());
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    /* Share of one core at the device rate: callback time over the buffer's play time. */
    double seconds = (double)(end.tv_sec - begin.tv_sec) + (end.tv_nsec - begin.tv_nsec) * 1e-9;
    state.counters["core_percent"] = 100.0 * seconds / ((double)state.iterations() * kFrames / kRate);
    Mixer_Shutdown();
}

void BM_MixInside(benchmark::State &state)
{
    MixCallback(state, MIXER_EDGE_SILENCE);
}

void BM_MixLooping(benchmark::State &state)
{
    MixCallback(state, MIXER_EDGE_LOOP);
}

void BM_MixRamped(benchmark::State &state)
{
    MixCallback(state, MIXER_EDGE_LOOP, true);
}

} // namespace

BENCHMARK(BM_MixInside)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixLooping)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixRamped)->Arg(64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
