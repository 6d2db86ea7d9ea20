/*
 * g_main.cpp -- the game's main routine and main loop.
 *
 * The loop paces two clocks on one thread: fixed simulation steps at
 * sv_serverframerate per second (at most three per pass, a remaining
 * backlog dropped so a slow machine degrades to slow motion) and client
 * frames capped at g_maxfps (g_maxfps_whenidle without focus). When neither
 * is due it sleeps in the socket layer's wait, at most 100 ms, so that an
 * arriving datagram wakes it.
 */
#include "g_main.h"

#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_editor.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_input.h"
#include "g_network.h"
#include "g_server.h"
#include "g_world.h"
#include "m_menucore.h"
#include "particle.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "vxnet.h"

G_GlobalsBlock G_Globals;

static void G_Main_ZeroState(void)
{
    memset(&G_Globals, 0, sizeof(G_Globals));
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    memset(&G_IdentityMotion, 0, sizeof(G_IdentityMotion));
    memset(&G_World, 0, sizeof(G_World));
    memset(&G_ServerState, 0, sizeof(G_ServerState));
    /* The editor's sets went with the "World (shared)" zone. */
    memset(&G_Editor, 0, sizeof(G_Editor));
    /* The input modes went with the "Client" zone. */
    memset(&G_InputState, 0, sizeof(G_InputState));
    /* The class strings went with the "World (shared)" zone. */
    memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
}

/* A loop setting's first number, read every pass so that a change acts on the next. */
static double G_Main_Setting(const char *name)
{
    return Cvar_GetValue(name)->values[0];
}

static double G_Main_MaxFps(int active)
{
    return active ? G_Main_Setting("g_maxfps") : G_Main_Setting("g_maxfps_whenidle");
}

/* A local server reads before and after each step and sends each player's packet right after it. */
static void G_Main_Step(double worldStep, double step)
{
    if (G_ServerState.active)
        G_Server_ReadPackets();
    G_World_Frame(worldStep);
    if (G_ServerState.active) {
        G_Server_ReadPackets();
        G_Server_SendPackets(step);
        G_Server_ReadPackets();
    }
}

/* The mouse is held only while nothing on screen wants the pointer. */
static int G_Main_GrabWish(void)
{
    return !Con_State.open && !Menu_IsOpen() && Cvar_GetValue("usemouse")->intvalue != 0 && !G_Editor.panel;
}

int G_Main_RunSteps(double *accumulator, double step, double scale, void (*stepFn)(double worldStep, double step))
{
    int steps = 0;

    while (steps < G_MAIN_MAXSTEPS && *accumulator > 0) {
        *accumulator -= step;
        stepFn(step * scale, step);
        steps++;
    }
    if (*accumulator >= 0)
        *accumulator = 0;
    return steps;
}

void G_Main_CountFrame(double now)
{
    G_ClientGlobals.framesThisSecond++;
    if (now >= G_ClientGlobals.secondStart + 1) {
        G_ClientGlobals.framesPerSecond = G_ClientGlobals.framesThisSecond;
        G_ClientGlobals.secondStart += 1;
        G_ClientGlobals.framesThisSecond = 0;
    }
}

void G_Main_Loop(void)
{
    double now = System_GetTime();
    double previous;
    double simulation = 0;
    double frame = 0;

    G_ClientGlobals.secondStart = now;
    while (!G_Globals.quit) {
        previous = now;
        now = System_GetTime();
        Resource_NewFrame(G_MAIN_RESOURCEQUOTA, G_MAIN_RESOURCEWINDOW);
        double dt = now - previous;
        double step = 1.0 / G_Main_Setting("sv_serverframerate");
        double scale = G_Main_Setting("sv_servertimescale");

        G_ClientGlobals.grabWish = G_Main_GrabWish();
        System_SetMouseGrab(G_ClientGlobals.grabWish);
        G_Server_ReadPackets();
        G_Client_ReadPackets();
        Con_RunPending();
        System_ProcessEvents();
        G_Input_UpdateLook(dt);

        simulation += dt;
        frame += dt;

        if (simulation > 0) {
            G_Client_ReadPackets();
            G_Client_SendInput();
            G_Main_RunSteps(&simulation, step, scale, G_Main_Step);
            G_Client_ReadPackets();
        }
        G_Client_UpdateSounds();

        if (frame > 0) {
            G_Main_CountFrame(now);
            double frameTime = 1.0 / G_Main_MaxFps(System_State.active);
            G_Editor_Frame(frameTime);
            System_EndFrame();
            frame -= frameTime;
            if (frame >= 0)
                frame = 0;
        }

        if (simulation < 0 && frame < 0) {
            double wait = -(simulation > frame ? simulation : frame);
            double microseconds = wait * 1000000.0;
            if (microseconds > G_MAIN_MAXSLEEP)
                microseconds = G_MAIN_MAXSLEEP;
            if ((int)microseconds > 0)
                VXNET_Sleep((int)microseconds);
        }
    }
}

/* The server's settings with -dedicated, else the player's defaults and then the player's own settings. */
static void G_Main_RunStartupScripts(void)
{
    if (System_CheckParm("-dedicated", 0)) {
        Shell_ExecuteText("init", "exec server.cfg\n");
        return;
    }
    Shell_ExecuteText("init", "exec default.cfg\n");
    Shell_ExecuteText("init", "exec config.cfg\n");
}

void G_Main(void)
{
    G_Main_ZeroState();
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.serverZone = Mem_CreateZone("Server", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    VXNET_Init();
    G_Net_SetHandlers(G_Server_NetHandlers(), G_Client_NetHandlers());
    G_Commands_Init();
    System_SetInputRoute(G_Input_Route());
    G_Client_OpenSockets(1);
    /* After the cvars: the world loads the entity classes that g_gamedef names. */
    G_World_Init();
    Menu_Init();
    ParticleEffects_Init(G_MAIN_PARTICLEEFFECTS);

    G_Main_RunStartupScripts();
    System_ExecCommandLine();
    /* A script or '+' command that opened a window opened the sound it wanted too; a failed video open quits. */
    if (!System_State.windowOpen) {
        G_Video_Open();
        G_Client_OpenAudio();
    }

    G_Main_Loop();

    G_Server_SetActive(0);
    G_Client_OpenSockets(0);
    ParticleEffects_Shutdown();
    System_SetInputRoute(NULL);
    Menu_Shutdown();
    /* The audio callback runs on until the engine closes the device: it must not read the Client zone. */
    G_Client_StopSounds();

    Mem_FreeZone(G_ClientGlobals.zone);
    Mem_FreeZone(G_Globals.serverZone);
    Mem_FreeZone(G_Globals.worldZone);
    G_Main_ZeroState();
    VXNET_Shutdown();
}
