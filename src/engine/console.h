/*
 * console.h -- the program's one text output and its command line.
 *
 * Con_Printf cuts text into lines, echoes each to standard output and keeps
 * it in a ring of 4096 lines stamped with the world time. While the console
 * is open it takes the keyboard: an input line with a 128-entry history and
 * Tab completion over the shell's symbols; a submitted line runs through
 * the shell on the next pass of the main loop. Colour codes: '^' and a digit
 * select a colour of Con_ColorTable; "^^" stands for one caret.
 * Depends on: system, nmemory, nstring, shell, cvar, file layer (condump), SDL (key repeat).
 */
#ifndef CONSOLE_H
#define CONSOLE_H

#include <stddef.h>

#include "nmemory.h"

#define CON_LINES 4096
#define CON_HISTORY 128
#define CON_SCROLLSTEP 20
#define CON_STAGING 16384

extern const int Con_ColorCodeLength; /* 2: a caret and one character */
extern const int Con_NumColors;       /* 27 */
extern const float Con_ColorTable[27][4];

typedef struct Con_StateBlock {
    int initialised;
    int open;
    int lineCount; /* CON_LINES */
    int newest;    /* slot of the newest line; the first line lands in slot 1 */
    char **lines;  /* CON_LINES zone strings, null = empty */
    double *times; /* world time of each line */
    int scroll;    /* lines scrolled back */
    int historySize;
    int historyCount;
    int historyNewest;
    char **history;
    int browse; /* historyCount: past the newest entry */
    size_t cursor;
    int tabCount;
    char *input;
    char *pending;
    Mem_Zone *zone; /* "Console" */
    /* Tab completion's match list, kept until the next first Tab. */
    char **matches;
    int matchCount;
} Con_StateBlock;

extern Con_StateBlock Con_State;

void Con_Init(void);
void Con_Shutdown(void);
void Con_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Con_PrintLine(const char *text);
void Con_HexDump(const void *bytes, size_t length);

/* The console's key handler while it is open; consumes every event (returns 1). */
int Con_KeyEvent(int buttonType, int modifiers, int key, int unicode, int pressed);
void Con_Cmd_ToggleConsole(void *data);
/* Runs the line submitted since the last call (once per main-loop pass). */
void Con_RunPending(void);

size_t Con_VisibleLength(const char *text, size_t n);
size_t Con_ByteLengthForVisible(const char *text, size_t n);
char *Con_StripColors(Mem_Zone *zone, const char *text);
void Con_ClearNotify(void);

#endif
