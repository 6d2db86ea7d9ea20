/*
 * g_input.h -- input modes with their axis mappings and key binds, the
 * router that every key, button and axis event of the platform layer passes
 * through, the look input of each main-loop pass, and the opening of the
 * video mode with its fallbacks.
 *
 * Game code never looks at raw buttons: it reads named axes with
 * G_Input_GetAxis, which sums the active mode's mapped buttons and axes with
 * their multipliers. A read consumes taps (a press and release between two
 * reads counts once as 1) and accumulated relative motion.
 * Depends on: console (toggle and key handling), shell (binds, commands),
 * cvar, nmemory, nstring, system (events, video mode, pointer), g_client
 * (the Client zone, the grab wish, the angle accumulators, the HUD layout
 * whose crosshair slot follows the mouse), r_main (the 2D screen), g_main
 * (quit flag).
 */
#ifndef G_INPUT_H
#define G_INPUT_H

#include "nmemory.h"

#define G_INPUT_ENTRIES 8       /* button or axis entries of one mapping */
#define G_INPUT_GROWTH 16       /* entries a full mapping or bind array grows by */
#define G_INPUT_INITIALMODES 4
#define G_INPUT_MAXMAPNUMBER 4095  /* highest button number a mapping takes */
#define G_INPUT_MAXBINDNUMBER 4096 /* highest button number a bind takes */

/* Button types (the platform layer's SYSTEM_BUTTON_* numbers). */
#define G_INPUT_TYPES 8 /* 0 "none" to 7 "joyhat" */
/* Modifiers: shift 1, ctrl 2, alt 4 added up; 8 matches any. */
#define G_INPUT_MODIFIERS 9
#define G_INPUT_MODIFIER_ANY 8

typedef struct G_InputEntry {
    double multiplier;
    int type; /* 0: empty entry */
    int number;
    double value;
    int latched;     /* pressed since the last read */
    int resetOnRead; /* relative axis: the value is motion since the last read */
} G_InputEntry;

typedef struct G_InputMapping {
    char *name; /* null: free */
    G_InputEntry entries[G_INPUT_ENTRIES];
} G_InputMapping;

typedef struct G_InputBind {
    int type;
    int modifier;
    int number;
    char *script; /* null: free */
} G_InputBind;

typedef struct G_InputMode {
    char *name; /* null: free slot */
    int mappingCount;
    G_InputMapping *mappings;
    int bindCount;
    G_InputBind *binds;
} G_InputMode;

/* Zeroed with the other game blocks at game start and end; the arrays live in the Client zone. */
typedef struct G_InputStateBlock {
    Mem_Zone *zone;
    int modeCount;
    G_InputMode *modes;
    int active;
} G_InputStateBlock;

extern G_InputStateBlock G_InputState;

/* The mode table of four slots in zone (the Client zone), slot 0 "game" and active. */
void G_Input_Init(Mem_Zone *zone);
/* Registers the eight input commands (in their registration order). */
void G_Input_RegisterCommands(void);

/* The router's entry points, installed into the platform layer's event pump. */
void G_Input_KeyEvent(int type, int modifiers, int number, int unicode, int pressed);
void G_Input_AxisEvent(int type, int number, double value, int relative);
/* What the platform layer's event pump hands the two entry points to. */
const struct System_InputRoute *G_Input_Route(void);

/* The active mode's mapping of that name (case-insensitive): its sum, taps and motion consumed; 0 when none. */
double G_Input_GetAxis(const char *name);
/* The view-angle changes of one main-loop pass of frameSeconds. */
void G_Input_UpdateLook(double frameSeconds);

/* The mode from vid_width, vid_height, vid_fullscreen, else the open one, else 640 x 480; quits when none opens. */
int G_Video_Open(void);

/* The modifier index (0..7) of a platform modifier mask. */
int G_Input_ModifierIndex(int mask);

#endif
