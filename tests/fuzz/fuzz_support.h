/*
 * fuzz_support.h -- what the fuzz targets share: a console that prints
 * nowhere, the engine and game services brought up as the program does,
 * and a game folder of their own in a temporary directory.
 * Depends on: the engine's core services and the game's start-up pieces.
 */
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_codeclass.h"
#include "g_commands.h"
#include "g_entity.h"
#include "g_main.h"
#include "g_network.h"
#include "g_server.h"
#include "g_world.h"
#include "mixer.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "shell.h"
#include "vxnet.h"

/*
 * The console echoes every line to standard output: gigabytes over a run.
 * libFuzzer reports on standard error, which stays.
 */
static inline void Fuzz_SilenceConsole(void)
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
}

/* Zones, the shell with its commands, cvars and the console, in the program's order. */
static inline void Fuzz_ConsoleUp(void)
{
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
}

/* Fuzz_ConsoleUp and the zones' commands. */
static inline void Fuzz_EngineUp(void)
{
    Fuzz_ConsoleUp();
    Mem_RegisterCommands();
}

static inline void Fuzz_EngineDown(void)
{
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
}

/* Writes a file below a folder, creating the folders on its way. */
static inline void Fuzz_WriteFile(const std::string &path, const void *data, size_t length)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0777);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (length && fwrite(data, 1, length, f) != length)
        abort();
    fclose(f);
}

static char fuzz_tempfolder[] = "/tmp/brasmok-fuzz-XXXXXX";

static inline int Fuzz_RemoveEntry(const char *path, const struct stat *info, int flag, struct FTW *walk)
{
    (void)info;
    (void)flag;
    (void)walk;
    remove(path);
    return 0;
}

/* At a normal exit (a run that ran out of time); a crash leaves the folder for a look. */
static inline void Fuzz_RemoveGameFolder(void)
{
    nftw(fuzz_tempfolder, Fuzz_RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

/*
 * A fresh folder that the file layer takes as both the installed and the
 * user copy, with the game folder "base/" below it: the folder's path, "/"
 * at its end. Files written into base/ are what the target loads.
 */
static inline std::string Fuzz_GameFolder(void)
{
    if (!mkdtemp(fuzz_tempfolder))
        abort();
    atexit(Fuzz_RemoveGameFolder);
    std::string root = std::string(fuzz_tempfolder) + "/";
    mkdir((root + "base").c_str(), 0777);
    File_Init();
    File_SetBaseDirs(root.c_str(), root.c_str());
    File_AddGameDir("base/");
    return root;
}

/* A file of the source tree's game folder, "" when it can not be read. */
static inline std::string Fuzz_ReadGameFile(const char *name)
{
    std::string path = std::string(BRASMOK_SOURCE_DIR) + "/base/" + name;
    std::string text;
    char buffer[4096];
    size_t n;
    FILE *f = fopen(path.c_str(), "rb");

    if (!f)
        return text;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

/*
 * The game's entity-class spreadsheet (its first columns: code name,
 * English name, code class), and after its rows one class per code class
 * named as the code class, so that every code class can be reached.
 */
static inline std::string Fuzz_GameClasses(void)
{
    std::string sheet = Fuzz_ReadGameFile("gamedefs/entities.csv");

    if (sheet.empty())
        sheet = "CodeName\tEnglishName\tClass\n";
    if (sheet[sheet.size() - 1] != '\n')
        sheet += "\n";
    for (const G_CodeClass *row = &G_CodeClasses[1]; row->name; row++)
        sheet += std::string(row->name) + "\t\t" + row->name + "\n";
    return sheet;
}

/*
 * The game's services as its start-up brings them up, short of the window,
 * the sound device and the main loop: a game folder of its own (its path
 * is returned) whose spreadsheet gives the world's classes, zones, sockets,
 * the network handlers, the game's commands and cvars, the mixer, the
 * resource cache and the world.
 */
static inline std::string Fuzz_GameUp(const std::string &sheet)
{
    Fuzz_EngineUp();
    std::string folder = Fuzz_GameFolder();
    Fuzz_WriteFile(folder + "base/gamedefs/entities.csv", sheet.data(), sheet.size());
    memset(&G_Globals, 0, sizeof(G_Globals));
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.serverZone = Mem_CreateZone("Server", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    VXNET_Init();
    G_Net_SetHandlers(G_Server_NetHandlers(), G_Client_NetHandlers());
    G_Commands_Init();
    Mixer_Init();
    Resource_Init();
    G_World_Init();
    return folder;
}

/* A copy of the input with a terminating 0 (bytes after an inner 0 are not seen by text readers). */
static inline char *Fuzz_Text(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);

    if (size)
        memcpy(text, data, size);
    text[size] = 0;
    return text;
}

#endif
