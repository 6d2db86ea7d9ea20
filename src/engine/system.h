/*
 * system.h -- program start-up and shutdown, and the SDL platform layer:
 * video mode, events, focus and grab, clock, audio device, bounded
 * formatting and the printer of last resort.
 * Depends on: SDL 1.2, every engine service (start-up order), game (G_Main).
 */
#ifndef SYSTEM_H
#define SYSTEM_H

#include <stdarg.h>
#include <stddef.h>

struct SDL_Surface;

/*
 * The input router's entry points, to which the event pump hands every key,
 * button and axis event. Events are dropped while none is installed.
 */
typedef struct System_InputRoute {
    void (*keyEvent)(int type, int modifiers, int number, int unicode, int pressed);
    void (*axisEvent)(int type, int number, double value, int relative);
} System_InputRoute;

typedef struct System_StateBlock {
    int argc;
    char **argv;

    int windowOpen;
    struct SDL_Surface *surface;
    int width;
    int height;
    int bits;
    int fullscreen;
    int opengl;

    int active;
    int minimized;
    int mouseX;
    int mouseY;
    int grabWanted;
    int grabbed;
    unsigned int settle;

    int audioOpen;
    int audioRate;
    int audioChannels;
    int sampleType;
    int bytesPerSample;
    int frameBytes;

    int lastTicks;
    double totalMilliseconds;

    unsigned int mainThread; /* SDL's id of the thread that runs System_Main; 0 before */
    const System_InputRoute *inputRoute;
} System_StateBlock;

extern System_StateBlock System_State;

/* Input router button types. */
#define SYSTEM_BUTTON_KEY 1
#define SYSTEM_BUTTON_MOUSE 2
#define SYSTEM_BUTTON_JOY 3
#define SYSTEM_BUTTON_MOUSEAXIS 4
#define SYSTEM_BUTTON_JOYAXIS 5
#define SYSTEM_BUTTON_JOYBALL 6
#define SYSTEM_BUTTON_JOYHAT 7

int System_Main(int argc, char **argv);
int System_CheckParm(const char *name, int count);
void System_ExecCommandLine(void);

/*
 * Walks argv from index 1 and hands each complete '+' group to run. The
 * group text is built in a zone string of a zone "commandline options".
 */
void System_RunCommandLineGroups(int argc, char **argv, void (*run)(const char *text));

int System_SetVideoMode(int width, int height, int bits, int fullscreen, int opengl);
void System_EndFrame(void);

int System_OpenAudio(int rate, int channels);
void System_AudioCallback(void *userData, unsigned char *stream, int length);
/* Keeps the audio callback out while main-thread code changes what it reads. */
void System_LockAudio(void);
void System_UnlockAudio(void);
void System_InitMixer(void);
/* 1 on the thread that runs the program (and before System_Main has started). */
int System_IsMainThread(void);
void System_ShutdownAudio(void);

void System_SetMouseGrab(int wanted);
void System_SetInputRoute(const System_InputRoute *route);
void System_ProcessEvents(void);
double System_GetTime(void);
/* The clock's step for one tick reading; System_GetTime feeds it SDL's ticks. */
double System_AdvanceClock(int ticks);

int System_snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int System_vsnprintf(char *buffer, size_t size, const char *format, va_list args);
int System_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* The standard string-to-double conversion in the "C" locale (the formatters above use it too). */
double System_strtod(const char *text, char **end);

/* 1 when a bounded formatter's result means the text was cut. */
#define System_FormatWasCut(result, size) ((result) < 0 || (size_t)(result) >= (size_t)(size))

#endif
