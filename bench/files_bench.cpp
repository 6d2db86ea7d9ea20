/*
 * Lookups in a directory group's index (any case, either separator) and the
 * text tokenizer's throughput on MD5-like mesh text.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fs_main.h"
#include "nfile.h"
#include "nmemory.h"
#include "util.h"

namespace {

/* A group of count entries added directly (no disk), looked up by mixed-case names. */
void GroupLookup(benchmark::State &state)
{
    const int count = (int)state.range(0);
    char name[64];

    Mem_Init();
    File_Init();
    FS_Group *group = FS_NewGroup(NULL, "bench");
    FS_LinkGroup(group);
    for (int i = 0; i < count; i++) {
        // Both numbers in a name come from i: entry 234 is stored as
        // textures/set34/Surface_234.tga, since 234 % 50 is 34.
        snprintf(name, sizeof(name), "textures/set%d/Surface_%d.tga", i % 50, i);
        FS_AddFile(group, name, 100, NULL, NULL, 0);
    }
    int i = 0;
    for (auto _ : state) {
        // The set comes from i and the surface from i % count, so past the first round they name a
        // stored entry only while count is a multiple of 50. With 1000 entries, i = 1234 asks for
        // set 34 and surface 234, which was added.
        snprintf(name, sizeof(name), "TEXTURES\\SET%d\\surface_%d.TGA", i % 50, i % count);
        benchmark::DoNotOptimize(FS_FindFile(name));
        i++;
    }
    state.SetItemsProcessed(state.iterations());
    File_Shutdown();
    Mem_Shutdown();
}
BENCHMARK(GroupLookup)->Arg(1000)->Arg(100000);

void TokenizeMesh(benchmark::State &state)
{
    std::string text = "MD5Version 10\ncommandline \"\"\nnumJoints 1\nmesh {\n\tshader \"models/tank\"\n";
    for (int v = 0; v < 20000; v++)
        text += "\tvert " + std::to_string(v) + " ( 0.125 -0.5 ) " + std::to_string(v) + " 1\n";
    for (int w = 0; w < 20000; w++)
        text += "\tweight " + std::to_string(w) + " 0 1.0 ( 12.5 -3.25e1 7 )\n";
    text += "}\n";

    Mem_Init();
    size_t tokens = 0;
    for (auto _ : state) {
        Util_ParseC p;
        Util_ParseC_Begin(&p, text.data(), text.size(), 0);
        // Begin must leave the first token's type in p, because the loop tests it before any call
        // to Next. The EOF token ends the pass and is not counted.
        while (p.tokenType != UTIL_PARSEC_TOKENTYPE_EOF) {
            tokens++;
            Util_ParseC_Next(&p);
        }
        Util_ParseC_End(&p);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    // tokens is already a sum over the passes, while text.size() above is one pass and needs the
    // iteration count.
    state.SetItemsProcessed((int64_t)tokens);
    Mem_Shutdown();
}
BENCHMARK(TokenizeMesh)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
