/*
 * system.cpp -- program start-up and shutdown, and the SDL platform layer.
 *
 * This is the only module that talks to SDL for the window, the GL context,
 * events, focus, the clock and the audio device.
 */
#include "system.h"

#include <SDL.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_view.h"
#include "g_main.h"
#include "mixer.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "resource.h"
#include "shell.h"
#include "util.h"

// One shared record ties these functions together. System_Main fills in the arguments and the main
// thread's id, brings the modules up in order, hands control to G_Main and takes them down
// afterwards. A successful video or audio open stores its settings here, and the frame end, the
// event pump and the audio callback act on them. Input passes from SDL's queue to whatever route
// is installed, while focus and the wish for a mouse grab are settled once the queue is empty.
System_StateBlock System_State;

/* ---------------------------------------------------------------------- */
/* formatting and printing */

/*
 * Numbers are formatted and parsed in the "C" locale whatever the
 * environment (or a library that calls setlocale) says: scripts, cvars and
 * messages always use a decimal point.
 */
static locale_t System_CLocale(void)
{
    // Made on first use and kept for the rest of the run. If newlocale fails it stays null, so the
    // next call tries again and callers fall back to the current locale.
    static locale_t c;

    if (!c)
        c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

// uselocale switches the calling thread only, so other threads keep their locale, and the previous
// one is put back before returning. The result is vsnprintf's: the length the full text needs,
// which can be size or more when the text was cut. Shell_FormatFloat clamps it for that reason.
int System_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    locale_t c = System_CLocale();
    locale_t previous = c ? uselocale(c) : (locale_t)0;
    int result = vsnprintf(buffer, size, format, args);

    if (c)
        uselocale(previous);
    // With a size of 0 there is no last byte to write, and size - 1 would wrap around.
    if (size)
        buffer[size - 1] = 0;
    return result;
}

double System_strtod(const char *text, char **end)
{
    locale_t c = System_CLocale();

    if (c)
        return strtod_l(text, end, c);
    return strtod(text, end);
}

int System_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    int result;

    va_start(args, format);
    result = System_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int System_Printf(const char *format, ...)
{
    // Text beyond 8191 characters is cut. The finished text then goes through "%s", so a percent
    // sign that came in with an argument is not read as a format again.
    char text[8192];
    va_list args;

    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    /* No debugger output on this platform: standard output alone. */
    return printf("%s", text);
}

/* ---------------------------------------------------------------------- */
/* command line */

int System_CheckParm(const char *name, int count)
{
    int i;

    // Starts at 1 to skip the program's name, which also leaves 0 free to mean "not found".
    for (i = 1; i < System_State.argc; i++) {
        if (!System_State.argv[i] || strcasecmp(System_State.argv[i], name))
            continue;
        // The parameter counts only if count more arguments follow it. With argc 4 and a match at
        // 2, a count of 1 passes (3 < 4) but a count of 2 does not (4 < 4), and the search goes on
        // to a later occurrence.
        if (i + count < System_State.argc)
            return i;
    }
    return 0;
}

// Turns "+" arguments into command texts and passes each to run. For "prog +map a b -x y +quit" it
// runs "map a b" and then "quit": "-x" ends the first group, and "y" is dropped because no group
// is open.
void System_RunCommandLineGroups(int argc, char **argv, void (*run)(const char *text))
{
    Mem_Zone *zone = Mem_CreateZone("commandline options", NULL, 0, 0, __FILE__, __LINE__);
    char *text = NULL;
    int open = 0;
    int i;

    // Goes one step past the last argument: arg is null there, which closes and runs a group that
    // is still open.
    for (i = 1; i <= argc; i++) {
        const char *arg = i < argc ? argv[i] : NULL;

        // Any leading "-" ends a group, so a negative number such as "-5" cannot be passed as an
        // argument this way.
        if (open && (!arg || arg[0] == '+' || arg[0] == '-')) {
            run(text ? text : "");
            String_Free(&text);
            open = 0;
        }
        if (!arg)
            break;
        if (arg[0] == '+') {
            // The first word is taken without quoting, so a single argument "+say hi" becomes the
            // command say with the argument hi.
            String_Set(&text, zone, arg + 1, __FILE__, __LINE__);
            open = 1;
        } else if (open) {
            String_Append(&text, zone, " ");
            // The system's shell has already removed the user's quotes. They are put back around
            // an argument with spaces so that it stays one word; an argument that has quotes of
            // its own goes in unchanged.
            if (strchr(arg, ' ') && !strchr(arg, '"')) {
                String_Append(&text, zone, "\"");
                String_Append(&text, zone, arg);
                String_Append(&text, zone, "\"");
            } else {
                String_Append(&text, zone, arg);
            }
        }
    }
    String_Free(&text);
    Mem_FreeZone(zone);
}

// Fits Shell_ExecuteText to the callback's type; its success result is dropped, so a failing group
// does not stop the ones after it.
static void System_ExecCommandLineGroup(const char *text)
{
    Shell_ExecuteText("commandline", text);
}

void System_ExecCommandLine(void)
{
    System_RunCommandLineGroups(System_State.argc, System_State.argv, System_ExecCommandLineGroup);
}

/* ---------------------------------------------------------------------- */
/* video */

static void System_SetCaption(void)
{
    SDL_WM_SetCaption("Brasmok", "Brasmok");
}

/*
 * The GL binding belongs to the context of the window it was made for: it
 * goes with that window whatever mode comes next, and a GL mode that fails
 * to open leaves nothing loaded, so the next attempt can load again. A GL
 * mode whose renderer refuses to start fails like one SDL refused: the
 * window drops its context (SDL loads no library while one exists), the
 * recorded mode keeps its previous values and the caller tries its next.
 */
int System_SetVideoMode(int width, int height, int bits, int fullscreen, int opengl)
{
    System_StateBlock previous;
    SDL_Surface *surface;
    Uint32 flags;

    R_Shutdown();
    if (System_State.windowOpen && System_State.opengl)
        DynGL_UnloadLibrary();

    if (opengl) {
        if (System_State.windowOpen) {
            System_SetCaption();
            flags = SDL_HWSURFACE | (fullscreen ? SDL_FULLSCREEN : 0);
            if (!SDL_SetVideoMode(width, height, bits, flags)) {
                Con_Printf("Could not open video: %s.\n", SDL_GetError());
                return 0;
            }
        }
        if (!DynGL_LoadLibrary(NULL)) {
            Con_Printf("Unable to load GL library: %s\n", SDL_GetError());
            return 0;
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        if (bits == 32) {
            SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        } else {
            SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 16);
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 1);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 1);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 1);
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 1);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        }
    }

    System_SetCaption();
    flags = (opengl ? SDL_OPENGL : SDL_HWSURFACE) | (fullscreen ? SDL_FULLSCREEN : 0);
    surface = SDL_SetVideoMode(width, height, bits, flags);
    if (!surface) {
        Con_Printf("Could not open video: %s.\n", SDL_GetError());
        if (opengl)
            DynGL_UnloadLibrary();
        return 0;
    }

    previous = System_State;
    System_State.windowOpen = 1;
    System_State.surface = surface;
    System_State.width = width;
    System_State.height = height;
    System_State.bits = bits;
    System_State.fullscreen = fullscreen;
    System_State.opengl = opengl;
    if (opengl)
        DynGL_GetFuncs(NULL);
    R_Init();
    if (opengl && !R_State.initialised) {
        DynGL_UnloadLibrary();
        System_State.surface = SDL_SetVideoMode(width, height, bits, SDL_HWSURFACE | (fullscreen ? SDL_FULLSCREEN : 0));
        System_State.windowOpen = previous.windowOpen;
        System_State.width = previous.width;
        System_State.height = previous.height;
        System_State.bits = previous.bits;
        System_State.fullscreen = previous.fullscreen;
        System_State.opengl = previous.opengl;
        return 0;
    }
    System_State.active = 1;
    System_State.minimized = 0;
    return 1;
}

/*
 * The frame after the editor's update: the game's view (bracketed by
 * R_BeginFrame and R_EndFrame), the console over it, a requested
 * screenshot (which therefore holds the console), the swap.
 */
void System_EndFrame(void)
{
    if (System_State.minimized || !System_State.windowOpen)
        return;
    G_View_DrawFrame();
    R_DrawConsole();
    if (R_State.initialised && R_TakeScreenshotRequest())
        R_WriteScreenshot();
    if (System_State.opengl)
        SDL_GL_SwapBuffers();
}

/* ---------------------------------------------------------------------- */
/* audio */

static int System_OpenAudioDevice(int rate, int channels)
{
    // Passing NULL for the obtained format makes SDL convert where the hardware differs, so the
    // callback can rely on 16-bit samples at the requested rate. A buffer of 4096 frames lasts
    // about 93 ms at 44100 Hz. The device opens paused; the caller starts it.
    SDL_AudioSpec wanted;

    memset(&wanted, 0, sizeof(wanted));
    wanted.freq = rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = (Uint8)channels;
    wanted.samples = 4096;
    wanted.callback = System_AudioCallback;
    wanted.userdata = NULL;
    return SDL_OpenAudio(&wanted, NULL) == 0;
}

int System_OpenAudio(int rate, int channels)
{
    int wasOpen = 0;

    if (!rate || !channels) {
        SDL_CloseAudio();
        System_State.audioOpen = 0;
        return 1;
    }
    if (System_State.audioOpen) {
        SDL_CloseAudio();
        wasOpen = 1;
    }
    if (channels > 0 && channels < 256 && System_OpenAudioDevice(rate, channels)) {
        /*
         * The device's thread runs already (paused); the callback reads these
         * under the audio lock, which is what orders them before its first run.
         */
        SDL_LockAudio();
        System_State.audioOpen = 1;
        System_State.audioRate = rate;
        System_State.audioChannels = channels;
        System_State.sampleType = MIXER_SHORT;
        System_State.bytesPerSample = 2;
        System_State.frameBytes = channels * 2;
        SDL_UnlockAudio();
        SDL_PauseAudio(0);
        return 1;
    }
    if (wasOpen) {
        if (System_OpenAudioDevice(System_State.audioRate, System_State.audioChannels))
            SDL_PauseAudio(0);
        else
            System_State.audioOpen = 0;
    }
    return 0;
}

/*
 * SDL runs the callback with its audio lock held, so main-thread code that
 * changes mixer sources takes the same lock (System_LockAudio) around it.
 */
void System_AudioCallback(void *userData, unsigned char *stream, int length)
{
    int frames;
    int c;

    (void)userData;
    // Guards the division below while no format has been recorded.
    if (System_State.frameBytes <= 0)
        return;
    // Each output channel is mixed separately and written into the interleaved stream. In stereo,
    // 16384 bytes make 4096 frames, and channel 1 starts at byte 2 with a frame size of 4.
    frames = length / System_State.frameBytes;
    for (c = 0; c < System_State.audioChannels; c++) {
        Mixer_BeginBuffer(frames);
        G_Client_MixEntitySounds(frames);
        Mixer_ReadBuffer(frames, System_State.sampleType, System_State.frameBytes,
                         stream + c * System_State.bytesPerSample);
    }
}

void System_LockAudio(void)
{
    // The callback cannot run until the matching unlock, so hold this briefly and release it on
    // each early return, as Sound_Load does.
    SDL_LockAudio();
}

void System_UnlockAudio(void)
{
    SDL_UnlockAudio();
}

int System_IsMainThread(void)
{
    // Until System_Main records the id, every thread counts as the main one. Sound_Get relies on
    // this answer to decide whether it may load.
    return !System_State.mainThread || SDL_ThreadID() == System_State.mainThread;
}

void System_InitMixer(void)
{
    Mixer_Init();
}

void System_ShutdownAudio(void)
{
    // The device closes first, so that no callback can reach the mixer while it shuts down.
    System_OpenAudio(0, 0);
    Mixer_Shutdown();
}

/* ---------------------------------------------------------------------- */
/* events, focus and grab */

void System_SetMouseGrab(int wanted)
{
    // Repeating the same wish must not restart the settling, or a caller doing so each frame would
    // hold mouse motion at zero. The grab itself changes in System_ProcessEvents.
    if (wanted == System_State.grabWanted)
        return;
    System_State.grabWanted = wanted;
    System_State.settle = 2;
}

void System_SetInputRoute(const System_InputRoute *route)
{
    // Only the pointer is kept, so the route must outlive its use. With null, or a null handler in
    // the route, events are dropped.
    System_State.inputRoute = route;
}

static void System_KeyEvent(int type, int modifiers, int number, int unicode, int pressed)
{
    if (System_State.inputRoute && System_State.inputRoute->keyEvent)
        System_State.inputRoute->keyEvent(type, modifiers, number, unicode, pressed);
}

static void System_AxisEvent(int type, int number, double value, int relative)
{
    if (System_State.inputRoute && System_State.inputRoute->axisEvent)
        System_State.inputRoute->axisEvent(type, number, value, relative);
}

/*
 * Motion reads as zero until the grab has settled and while the pointer is
 * free: the jump SDL reports right after a grab change is not the player's.
 */
static void System_MouseMotion(const SDL_MouseMotionEvent *motion)
{
    int still = System_State.settle > 0 || !System_State.grabbed;

    System_State.mouseX = motion->x;
    System_State.mouseY = motion->y;
    System_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, still ? 0 : motion->xrel, 1);
    System_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 1, still ? 0 : motion->yrel, 1);
}

static void System_RouteEvent(const SDL_Event *event)
{
    int i;

    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        System_KeyEvent(SYSTEM_BUTTON_KEY, event->key.keysym.mod, event->key.keysym.sym, event->key.keysym.unicode,
                        event->type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        System_MouseMotion(&event->motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        System_KeyEvent(SYSTEM_BUTTON_MOUSE, 0, event->button.button, 0, event->type == SDL_MOUSEBUTTONDOWN);
        break;
    /* Joysticks are never opened here; their events are routed for joystick 0 should one be. */
    case SDL_JOYAXISMOTION:
        // Full deflection of 32767 gives 1.0; the other end, -32768, comes out slightly below -1.
        if (event->jaxis.which == 0)
            System_AxisEvent(SYSTEM_BUTTON_JOYAXIS, event->jaxis.axis, event->jaxis.value / 32767.0, 0);
        break;
    case SDL_JOYBALLMOTION:
        // Each ball takes two axis numbers: ball 1 reports x as axis 2 and y as axis 3.
        if (event->jball.which == 0) {
            System_AxisEvent(SYSTEM_BUTTON_JOYBALL, 2 * event->jball.ball, event->jball.xrel, 1);
            System_AxisEvent(SYSTEM_BUTTON_JOYBALL, 2 * event->jball.ball + 1, event->jball.yrel, 1);
        }
        break;
    // Up and right together are 1 + 2 = 3 in SDL's hat values, so button 3 goes down rather than 1
    // and 2.
    case SDL_JOYHATMOTION:
        /* The hat's position value is a button of its own: that one down, the other fifteen up. */
        if (event->jhat.which == 0)
            for (i = 0; i < 16; i++)
                System_KeyEvent(SYSTEM_BUTTON_JOYHAT, 0, i, 0, event->jhat.value == i);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (event->jbutton.which == 0)
            System_KeyEvent(SYSTEM_BUTTON_JOY, 0, event->jbutton.button, 0, event->type == SDL_JOYBUTTONDOWN);
        break;
    case SDL_QUIT:
        G_Command_Quit(NULL);
        break;
    default:
        break;
    }
}

void System_ProcessEvents(void)
{
    SDL_Event event;
    Uint8 state;
    int x = 0;
    int y = 0;

    SDL_GetMouseState(&x, &y);
    System_State.mouseX = x;
    System_State.mouseY = y;

    while (SDL_PollEvent(&event))
        System_RouteEvent(&event);

    // Read after the queue is drained, so it reflects the focus changes just polled.
    state = SDL_GetAppState();
    System_State.minimized = !(state & SDL_APPACTIVE);
    System_State.active = (state & SDL_APPMOUSEFOCUS) && (state & SDL_APPINPUTFOCUS) && (state & SDL_APPACTIVE);

    // Losing focus releases the grab but leaves grabWanted set, so it is taken again when the
    // window becomes active.
    if (System_State.grabWanted && System_State.active) {
        if (!System_State.grabbed) {
            System_State.grabbed = 1;
            System_State.settle = 2;
            SDL_ShowCursor(0);
            SDL_WM_GrabInput(SDL_GRAB_ON);
        }
    } else if (System_State.grabbed) {
        System_State.grabbed = 0;
        System_State.settle = 2;
        SDL_WM_GrabInput(SDL_GRAB_OFF);
        SDL_ShowCursor(1);
    }
    // Settling lasts until the next call's events are through: a grab sets 2, this call lowers it
    // to 1, the next one still reads motion as zero and lowers it to 0, and the one after passes
    // motion on. While inactive it is renewed every call.
    if (!System_State.active)
        System_State.settle = 2;
    if (System_State.settle > 0)
        System_State.settle--;
}

/* ---------------------------------------------------------------------- */
/* clock */

double System_AdvanceClock(int ticks)
{
    /* lastTicks starts at 0, so the first reading counts from SDL's start. */
    if (ticks >= System_State.lastTicks)
        System_State.totalMilliseconds += (double)ticks - (double)System_State.lastTicks;
    // Updated even when ticks went backwards, so only that step is lost: readings of 1000, 400 and
    // 500 add nothing for the second and 100 for the third.
    System_State.lastTicks = ticks;
    return System_State.totalMilliseconds / 1000.0;
}

double System_GetTime(void)
{
    // SDL's unsigned counter turns negative in the cast after about 24.8 days; System_AdvanceClock
    // skips that one step and counts on.
    return System_AdvanceClock((int)SDL_GetTicks());
}

/* ---------------------------------------------------------------------- */
/* start-up and shutdown */

int System_Main(int argc, char **argv)
{
    System_State.argc = argc;
    System_State.argv = argv;
    System_State.mainThread = SDL_ThreadID();

    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
        Con_Printf("Could not initialize SDL: %s.\n", SDL_GetError());
        SDL_Quit();
        exit(-1);
    }
    SDL_EnableUNICODE(1);

    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
    Mem_RegisterCommands();

    File_Init();
    File_SetBaseDirs(".", "~/.brasmok/");
    File_AddGameDir("base/");

    System_InitMixer();
    Resource_Init();
    Util_Init();
    /* Before the start-up scripts and '+' commands, which run before any window opens. */
    R_RegisterCvars();

    G_Main();

    Util_Shutdown();
    /*
     * The audio callback reads loaded sounds: stop the device before the cache
     * unloads them; the mixer itself stays until the sounds released their sources.
     */
    System_OpenAudio(0, 0);
    Resource_Shutdown();
    System_ShutdownAudio();
    R_Shutdown();
    File_Shutdown();
    DynGL_UnloadLibrary();
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Cmd_Report(NULL);
    Mem_Shutdown();
    SDL_Quit();
    return 0;
}
