/*
 * The console overlay's cost per frame: R_DrawConsole open at 1920 x 1080
 * over a backlog of full lines with a colour change every 8 characters
 * (every change flushes the pending quads), on the tests' GL table with
 * recording off, so the figure is the renderer's own work. The budget is
 * 0.5 ms a frame; "of_budget" is the measured time as a share of it.
 */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "bench_support.h"
#include "console.h"
#include "cvar.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"

namespace {

const double kBudget = 0.0005;

void DrawConsoleOpen(benchmark::State &state)
{
    Bench_Quietly([] {
        Mem_Init();
        Shell_Init();
        Cvar_Init();
        Shell_InitCommands();
        Con_Init();
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 1920;
        System_State.height = 1080;
        TestGL_SetRecording(false);
        TestGL_BindTable();
        R_Init();
        R_BeginFrame(0);
        R_Set2DScreen(0, 0, 1920, 1080);
        R_SetDrawMode(R_DRAWMODE_GENERIC);
        /* 240 columns: 30 runs of "^d" and 8 characters fill a row. */
        for (int i = 0; i < 200; i++) {
            std::string line;
            for (int run = 0; run < 30; run++)
                line += "^" + std::to_string((i + run) % 10) + "abcdefgh";
            Con_Printf("%s\n", line.c_str());
        }
    });
    String_Set(&Con_State.input, Con_State.zone, "echo the input line, with its cursor", __FILE__, __LINE__);
    Con_State.cursor = 10;
    Con_State.open = 1;

    for (auto _ : state)
        R_DrawConsole();
    state.counters["of_budget"] =
        benchmark::Counter((double)state.iterations() * kBudget, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    Bench_Quietly([] {
        R_Shutdown();
        DynGL_UnloadLibrary();
        Con_Shutdown();
        Cvar_Shutdown();
        Shell_Shutdown();
        Mem_Shutdown();
    });
}

} // namespace

BENCHMARK(DrawConsoleOpen)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
