/*
 * shell_diff_driver.cpp -- runs scripts through the shell and prints all
 * it says, for tools/shell_diff.py, which builds this file against two
 * commits' libraries and compares their outputs byte for byte.
 *
 *     shell_diff_driver WORKDIR < scripts
 *
 * The scripts on standard input are separated by NUL bytes; a script that
 * starts with the line "#restart" brings the engine down and up again first, so a
 * run of scripts shares roots, caches and cvars the way a console session
 * does. WORKDIR holds base/ (files for exec and subscript); HOME is the
 * caller's. Each script prints a header, the console's own echo of what it
 * printed (the console writes every line to standard output) and the
 * script's result: success, type and text. The shell's cvars are set back
 * to their defaults before every script.
 * Depends on: the engine's zones, shell, cvars, console and file layer.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "console.h"
#include "cvar.h"
#include "nfile.h"
#include "nmemory.h"
#include "shell.h"

static void Up(const char *work)
{
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
    File_Init();
    File_SetBaseDirs(work, "~/.brasmok/");
    File_AddGameDir("base/");
}

static void Down(void)
{
    File_Shutdown();
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
}

int main(int argc, char **argv)
{
    std::string text;
    int number = 0;
    int c;

    if (argc != 2) {
        fprintf(stderr, "usage: shell_diff_driver WORKDIR < scripts\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOFBF, 1 << 16);
    Up(argv[1]);
    do {
        c = getchar();
        if (c != EOF && c != 0) {
            text += (char)c;
            continue;
        }
        if (text.empty() && c == EOF)
            break;
        if (text.compare(0, 9, "#restart\n") == 0) {
            text.erase(0, 9);
            Down();
            Up(argv[1]);
        }
        /* Limits and dump level as at start: a script that failed before setting them back leaves them. */
        Cvar_Set("shell_dumplevel", "1");
        Cvar_Set("shell_maxstackdepth", "64");
        Cvar_Set("shell_maxscriptdepth", "2");
        Cvar_Set("shell_forceinteractive", "0");
        Shell_Value value = {SHELL_TYPE_VOID, NULL};
        printf("#### %d\n", number++);
        int ok = Shell_ExecuteScript("console", text.c_str(), &value);
        printf("#### ok %d type %d text %s%s\n", ok, (int)value.type, value.text ? "=" : "(null)",
               value.text ? value.text : "");
        Shell_Value_Clear(&value);
        text.clear();
    } while (c != EOF);
    Down();
    fflush(stdout);
    return 0;
}
