/*
 * g_main.h -- the game's main routine and main loop.
 *
 * G_Main prepares the game state, registers what the game offers, runs the
 * start-up scripts and the command line, opens window and sound, runs the
 * loop until the quit flag is set and takes the game down again.
 * Depends on: every game module; engine services through system.
 */
#ifndef G_MAIN_H
#define G_MAIN_H

#include <stdint.h>

#include "nmemory.h"

#define G_MAIN_MAXSTEPS 3          /* simulation steps per pass at most */
#define G_MAIN_MAXSLEEP 100000     /* microseconds */
#define G_MAIN_RESOURCEQUOTA 0x40000000u
#define G_MAIN_RESOURCEWINDOW 20
#define G_MAIN_PARTICLEEFFECTS 64

typedef struct G_GlobalsBlock {
    int quit;
    Mem_Zone *worldZone;  /* "World (shared)" */
    uint32_t entityversion; /* the last version handed to an entity */
    Mem_Zone *serverZone; /* "Server" */
} G_GlobalsBlock;

extern G_GlobalsBlock G_Globals;

void G_Main(void);
void G_Main_Loop(void);

/*
 * One pass's simulation: runs up to G_MAIN_MAXSTEPS steps while the
 * accumulator is positive, each taking step from it and calling stepFn with
 * step x scale; a backlog left after that is dropped. Returns the steps run.
 */
int G_Main_RunSteps(double *accumulator, double step, double scale, void (*stepFn)(double worldStep, double step));

/* Counts one drawn frame into the frame-rate figure at time now. */
void G_Main_CountFrame(double now);

#endif
