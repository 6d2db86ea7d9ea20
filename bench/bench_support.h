/*
 * bench_support.h -- what the benchmarks share: the engine's core services
 * brought up as the program does, the file layer on a game folder of the
 * benchmark's own, entity classes defined in place, and standard output
 * kept quiet while the console echoes into it.
 * Depends on: the engine's core services, the file layer, the resource
 * cache and the game's entity classes.
 */
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "console.h"
#include "cvar.h"
#include "g_codeclass.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "resource.h"
#include "shell.h"

/* Zones, the shell with its commands, cvars and the console, in the program's order. */
static inline void Bench_ConsoleUp(void)
{
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
}

/* The file layer on the game folder "base/" below work (user copy "~/.brasmok/"), and the resource cache. */
static inline void Bench_GameFilesUp(const char *work)
{
    File_Init();
    File_SetBaseDirs(work, "~/.brasmok/");
    File_AddGameDir("base/");
    Resource_Init();
}

/* The next entity class, zeroed, named codename and of the code class codeclass. */
static inline G_EntityClass *Bench_DefineClass(const char *codename, const char *codeclass)
{
    G_EntityClass *eclass = &G_EntityClasses.classes[G_EntityClasses.count++];

    memset(eclass, 0, sizeof(*eclass));
    String_Set(&eclass->codename, G_Globals.worldZone, codename, __FILE__, __LINE__);
    String_Set(&eclass->codeclassname, G_Globals.worldZone, codeclass, __FILE__, __LINE__);
    eclass->codeclass = G_CodeClass_FindByName(codeclass);
    eclass->inuse = 1;
    return eclass;
}

/* Standard output goes to /dev/null while it lives: the console's lines stay out of the figures. */
struct Bench_Quiet {
    int saved;

    Bench_Quiet()
    {
        fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Bench_Quiet()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    Bench_Quiet(const Bench_Quiet &) = delete;
    Bench_Quiet &operator=(const Bench_Quiet &) = delete;
};

/* Runs f with standard output thrown away. */
template <typename F> void Bench_Quietly(F f)
{
    Bench_Quiet quiet;
    f();
}

#endif
