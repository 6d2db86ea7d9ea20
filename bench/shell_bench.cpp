/*
 * The shell interpreter's speed: an arithmetic while loop of 999 passes and
 * a loop of 999 calls to a script function (the built-in words while, var,
 * func and the arithmetic), and two scripts that use only the interpreter's
 * core: 999 statements calling a command, and 999 calls of a block with
 * parameters. Each run goes through Shell_ExecuteScript like a console line.
 *
 * The first two scripts written in Tcl 8.6, for comparison (Debian's tcl8.6,
 * "apt-get install tcl8.6"; the benchmark does not need it):
 *     build/shell_bench --benchmark_repetitions=7
 *     tclsh8.6 bench/shell_bench.tcl
 * The Tcl script prints each at the top level and inside a proc.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "console.h"
#include "cvar.h"
#include "nmemory.h"
#include "shell.h"

namespace {

struct Engine {
    Engine()
    {
        Mem_Init();
        Shell_Init();
        Cvar_Init();
        Shell_InitCommands();
        Con_Init();
    }
    ~Engine()
    {
        Con_Shutdown();
        Cvar_Shutdown();
        Shell_Shutdown();
        Mem_Shutdown();
    }
};

void RunScript(benchmark::State &state, const char *text)
{
    Engine engine;
    Shell_Value value = {SHELL_TYPE_VOID, nullptr};
    for (auto _ : state) {
        if (!Shell_ExecuteScript("bench", text, &value)) {
            state.SkipWithError("the script failed");
            break;
        }
        benchmark::DoNotOptimize(value.text);
    }
    Shell_Value_Clear(&value);
}

/* Same work in tclsh 8.6: set i 0; while {$i < 999} {set i [expr {$i + 1}]} */
void BM_WhileArithmetic(benchmark::State &state)
{
    RunScript(state, "var i 0; while { < (i) 999 } { i (+ (i) 1) }");
}
BENCHMARK(BM_WhileArithmetic);

/* Same work in tclsh 8.6: proc f {x} {expr {$x + 1}}; set i 0; while {$i < 999} {set i [f $i]} */
void BM_FunctionCalls(benchmark::State &state)
{
    RunScript(state, "func f \"v\" { + (param 1) 1 }; var i 0; while { < (i) 999 } { i (f (i)) }");
}
BENCHMARK(BM_FunctionCalls);

std::string Repeat(const char *statement, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += statement;
    return text;
}

/* 999 statements, each one command call: the core's read-and-run cost. */
void BM_CommandStatements(benchmark::State &state)
{
    static const std::string text = Repeat("get con_notify;\n", 999);
    RunScript(state, text.c_str());
}
BENCHMARK(BM_CommandStatements);

/* 999 calls of a block with one parameter that returns it. */
void BM_BlockCalls(benchmark::State &state)
{
    static const std::string text = Repeat("{ param 1 } 5;\n", 999);
    RunScript(state, text.c_str());
}
BENCHMARK(BM_BlockCalls);

} // namespace

BENCHMARK_MAIN();
