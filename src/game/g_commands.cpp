/*
 * g_commands.cpp -- the game's console commands and its cvar table.
 *
 * G_Commands_Init registers, in one fixed order, the commands that start,
 * join and leave games, chat and send player requests, and every cvar the
 * game reads (all with CVAR_ENGINE | CVAR_KEEPDEFAULT; ranges attached to the
 * cvar registered just before). Code reads the cvars by name where it needs
 * them and keeps nothing from the registration.
 * Depends on: shell, cvar, console, vxnet (addresses), g_client, g_server,
 * g_network (player commands to the server), g_main (quit flag), g_input (the
 * input modes and their commands, the video mode), r_main (screenshots).
 */
#include "g_commands.h"

#include <stdio.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_editor.h"
#include "g_hud.h"
#include "g_input.h"
#include "g_main.h"
#include "g_network.h"
#include "g_server.h"
#include "r_main.h"
#include "shell.h"
#include "system.h"
#include "vxnet.h"

#define G_COMMANDS_FLAGS (CVAR_ENGINE | CVAR_KEEPDEFAULT)
// Port filled in when the address given to connect names none. It equals the default of sv_port,
// so a plain host name reaches a server left at its default settings; change the two together.
#define G_COMMANDS_DEFAULTPORT 27300
// "maps/", ".ent" and the terminator take 10 of these bytes, which leaves 246 for the level name.
#define G_COMMANDS_MAPPATH 256
// Presets are numbered 0 to 9. This also sizes G_Editor_GridScales and G_Editor_CursorSizes, so
// raising it without adding strings there would leave null default texts at their ends.
#define G_COMMANDS_PRESETS 10
#define G_COMMANDS_PRESETKEYS 10
// The longest name built is of the form editor_entity_preset_9_keys_9_value, 35 characters and a
// terminator, so there is room to spare.
#define G_COMMANDS_NAMESIZE 64

// One row of a cvar table, filled by position. Rows with limited 0 still spell out two zeros for
// the range, but those are not read.
typedef struct G_CvarRecord {
    const char *name;
    const char *defaultText;
    const char *description;
    int limited; /* a numeric range follows */
    float minimum;
    float maximum;
} G_CvarRecord;

/* ---------------------------------------------------------------------- */
/* Commands. */

static void G_Command_Connect(void *data);
static void G_Command_Screenshot(void *data);
static void G_Command_Map(void *data);
static void G_Command_DMap(void *data);
static void G_Command_Disconnect(void *data);
static void G_Command_VidRestart(void *data);
static void G_Command_SRestart(void *data);
static void G_Command_Say(void *data);
static void G_Command_Respawn(void *data);
static void G_Command_ChangeClass(void *data);
static void G_Command_ChangeWeapon(void *data);
static void G_Command_NextWeapon(void *data);
static void G_Command_PrevWeapon(void *data);

/* Registered before the HUD defaults. */
static const Shell_CommandRecord G_Commands_Early[] = {
    {"quit", "Quit Brasmok.", "usage: quit", "", G_Command_Quit, NULL, 0},
    {"screenshot", "Take a screenshot.", "Usage: screenshot", "", G_Command_Screenshot, NULL, 0},
    {"map", "Change to another map.", "Usage: map <levelname>", "s", G_Command_Map, NULL, 0},
    {"disconnect", "Disconnect all network connections (clients and server).",
     "Usage: disconnect <reason>\nDefault reason is \"Leaving\"", "[s", G_Command_Disconnect, NULL, 0},
    {"connect", "Connect to a server.", "Usage: connect <serverip>", "s", G_Command_Connect, NULL, 0},
    {"dmap", "Change to another map and recompile the map, also enable developer commands.",
     "Usage: dmap <levelname>", "s", G_Command_DMap, NULL, 0},
};

// A table of its own because vid_restart is registered between two groups of cvars; merging it
// with a neighbouring table would change the registration order.
static const Shell_CommandRecord G_Commands_Video[] = {
    {"vid_restart", "Restart video system with new settings.", "Usage: vid_restart", "", G_Command_VidRestart, NULL,
     0},
};

static const Shell_CommandRecord G_Commands_Sound[] = {
    {"s_restart", "Restart sound system with new settings.", "Usage: s_restart", "", G_Command_SRestart, NULL, 0},
};

// Kept apart from the player commands because G_Input_RegisterCommands runs between the two.
static const Shell_CommandRecord G_Commands_Say[] = {
    {"say", "Sends a global chat message to server, or sends an announcement from server console to clients.",
     "Usage: say \"hi everyone\"", "s", G_Command_Say, NULL, 0},
};

/* Registered after the input and editor commands. */
static const Shell_CommandRecord G_Commands_Player[] = {
    {"respawn", "Die and respawn.", "Usage: respawn", "", G_Command_Respawn, NULL, 0},
    {"changeclass", "Changes your player class to the specified entity class.", "Usage: in_changeclass player", "s",
     G_Command_ChangeClass, NULL, 0},
    {"changeweapon", "Changes your player weapon to the specified entity weapon.", "Usage: in_changeweapon player",
     "s", G_Command_ChangeWeapon, NULL, 0},
    {"nextweapon", "Changes your player weapon to the next higher weapon number (or wraps back to the first).",
     "Usage: in_nextweapon", "", G_Command_NextWeapon, NULL, 0},
    {"prevweapon", "Changes your player weapon to the prev higher weapon number (or wraps back to the first).",
     "Usage: in_prevweapon", "", G_Command_PrevWeapon, NULL, 0},
};

// An address that does not parse leaves the present connection alone, since the handler returns
// before G_Client_Connect. "connect local" ends up on the loopback port, while "connect local:5"
// keeps port 5.
static void G_Command_Connect(void *data)
{
    VXNET_Address address;

    (void)data;
    // Once parsed, a default port looks the same as a typed one. That is why the loopback test
    // further down searches the typed text for a colon instead of comparing the port.
    if (!VXNET_ParseAddress(&address, Shell_GetArg(1), G_COMMANDS_DEFAULTPORT)) {
        Con_Printf("connect: could not decode address\n");
        return;
    }
    /* "local" alone is this process's own server, which listens on loopback port 1. */
    if (VXNET_GetAddressType(&address) == VXNET_ADDRESSTYPE_LOOPBACK && !strchr(Shell_GetArg(1), ':'))
        VXNET_SetAddressPort(&address, G_SERVER_LOOPBACKPORT);
    G_Client_Connect(&address);
}

// Only raises the flag and returns; nothing is shut down from inside the command. It is not
// static, so other modules can use it as a handler too.
void G_Command_Quit(void *data)
{
    (void)data;
    G_Globals.quit = 1;
}

/* The next drawn frame is saved, even when the window opens or changes first. */
static void G_Command_Screenshot(void *data)
{
    (void)data;
    R_RequestScreenshot();
}

// Shared by map and dmap, which both carry the level name as argument 1 and differ only in the
// developer value handed to the world.
static void G_Commands_StartMap(int developer)
{
    char path[G_COMMANDS_MAPPATH];

    // The old connection is closed before the new level is spawned. Nothing has looked at the
    // level file by then, so a mistyped name still ends the current game for this client.
    G_Client_Disconnect("Starting a new game");
    // "map arena" gives "maps/arena.ent". The extension is added regardless, so typing "arena.ent"
    // would give "maps/arena.ent.ent".
    System_snprintf(path, sizeof(path), "maps/%s.ent", Shell_GetArg(1));
    G_World_SpawnLevel(path, developer);
}

static void G_Command_Map(void *data)
{
    (void)data;
    G_Commands_StartMap(0);
}

static void G_Command_DMap(void *data)
{
    (void)data;
    G_Commands_StartMap(1);
}

// Ends both roles of the process without asking which is active, so the two calls below must
// accept having nothing to close. The server's players are dropped first and the local client
// after them, both with the same reason.
static void G_Command_Disconnect(void *data)
{
    // Argument 0 is the command word itself, so a count of 1 means no reason was typed and
    // "Leaving" is used.
    const char *reason = Shell_GetArgCount() > 1 ? Shell_GetArg(1) : "Leaving";

    (void)data;
    G_Server_DropAllPlayers(reason);
    G_Client_Disconnect(reason);
}

// Takes no values of its own: the new width, height and mode are whatever the vid_ cvars hold when
// this runs. Nothing is closed here, so G_Video_Open is called with the old video possibly still
// open.
static void G_Command_VidRestart(void *data)
{
    (void)data;
    G_Video_Open();
}

// The sound counterpart of vid_restart: it calls the client's open routine again and leaves
// handling of audio that is already open to that routine.
static void G_Command_SRestart(void *data)
{
    (void)data;
    G_Client_OpenAudio();
}

// The client connection is tested first, so a process that is both client and server speaks as a
// player. Only a server without a local client makes the "SERVER:" announcement.
static void G_Command_Say(void *data)
{
    (void)data;
    // The chat text is passed as an argument and not as the format, so a percent sign typed by the
    // player is sent as it stands.
    if (G_ClientGlobals.connection)
        G_NetConnection_ClientCommand(G_ClientGlobals.connection, "chatglobal %s", Shell_GetArg(1));
    else if (G_ServerState.active)
        G_Server_BroadcastPrint("SERVER: %s\n", Shell_GetArg(1));
    else
        Con_Printf("Can't \"%s\": no client or server running.\n", Shell_GetArg(0));
}

/* A player request to the server; message when there is no connection to carry it. */
static void G_Commands_ToServer(const char *failure, const char *format, const char *argument)
{
    // Unlike say, there is no fallback to a server in this process: these requests concern a
    // player, and they travel only over the client's connection.
    if (!G_ClientGlobals.connection) {
        Con_Printf("%s", failure);
        return;
    }
    // With an argument, format must hold exactly one %s. Without one, format is the finished text
    // and goes through "%s" itself, so a pattern such as "changeclass %s" passed with a null
    // argument would be sent literally.
    if (argument)
        G_NetConnection_ClientCommand(G_ClientGlobals.connection, format, argument);
    else
        G_NetConnection_ClientCommand(G_ClientGlobals.connection, "%s", format);
}

// Whole lines, newline included, because G_Commands_ToServer prints the failure text unchanged.
// Respawn and changeclass share the first, the three weapon commands the second.
#define G_COMMANDS_NOCLASS "Can't change class: no client or server running.\n"
#define G_COMMANDS_NOWEAPON "Can't change weapon: no client or server running.\n"

// The word sent must match the server's spelling exactly, as Spectator_Command compares it with
// strcmp. There it leads to Spectator_Respawn with the player class named by the spectator's own
// entity class.
static void G_Command_Respawn(void *data)
{
    (void)data;
    G_Commands_ToServer(G_COMMANDS_NOCLASS, "respawn", NULL);
}

// The class name is not checked on this side. For a spectator the lookup happens in
// Spectator_Command, which sends back "No such player class." when the class found is not one a
// player can be.
static void G_Command_ChangeClass(void *data)
{
    (void)data;
    G_Commands_ToServer(G_COMMANDS_NOCLASS, "changeclass %s", Shell_GetArg(1));
}

// The weapon name is forwarded unchecked. While the player is a spectator the request has no
// effect in Spectator_Command, which returns 0 for words other than respawn and changeclass.
static void G_Command_ChangeWeapon(void *data)
{
    (void)data;
    G_Commands_ToServer(G_COMMANDS_NOWEAPON, "changeweapon %s", Shell_GetArg(1));
}

// Sends no weapon number, only the wish to step. The client does not work out which weapon comes
// next, so its idea of the current weapon cannot disagree with the server's.
static void G_Command_NextWeapon(void *data)
{
    (void)data;
    G_Commands_ToServer(G_COMMANDS_NOWEAPON, "nextweapon", NULL);
}

static void G_Command_PrevWeapon(void *data)
{
    (void)data;
    G_Commands_ToServer(G_COMMANDS_NOWEAPON, "prevweapon", NULL);
}

/* ---------------------------------------------------------------------- */
/* Cvars outside the editor, in registration order. */

#define G_NETDEBUG_READ                                                                                            \
    "Prints reasonably verbose text about every network packet received if set to 10, other values print more or " \
    "less information"
// Description shared by the cl_ and sv_ cvars for sent packets, so that their help texts stay
// alike.
#define G_NETDEBUG_SEND                                                                                            \
    "Prints reasonably verbose text about every network packet sent if set to 10, other values print more or less " \
    "information"

/* name to vid_fullscreen, then vid_restart. */
static const G_CvarRecord G_Cvars_Player[] = {
    {"name", "Player", "Your player name", 0, 0, 0},
    {"rate", "10000", "Network bandwidth in bytes per second", 1, 1000, 1000000},
    {"usemouse", "1", "Whether to use the mouse", 1, 0, 1},
    {"invertmouse", "0", "Whether to invert the mouse pitch axis", 1, 0, 1},
    {"fov", "90", "Field of vision in degrees", 1, 1, 170},
    {"thirdperson", "0", "Whether to use a third person viewpoint (out of body)", 1, 0, 1},
    {"thirdperson_eyeoffset", "0 0 0", "Offset the view point this much when out of body", 0, 0, 0},
    {"thirdperson_viewoffset", "-2 0 0", "Offset the view point this much when out of body", 0, 0, 0},
    {"motd", "", "Message of the day to be shown to people joining your server", 0, 0, 0},
    {"vid_width", "800", "Width of display in pixels", 1, 320, 4096},
    {"vid_height", "600", "Height of display in pixels", 1, 240, 4096},
    {"vid_fullscreen", "0", "Whether to use the entire display or just a window", 1, 0, 1},
};

/* g_maxfps to s_speakers, then s_restart. */
static const G_CvarRecord G_Cvars_Rates[] = {
    {"g_maxfps", "60", "Maximum framerate to render at", 1, 1, 1000000},
    {"g_maxfps_whenidle", "10", "Maximum framerate to render at without input focus", 1, 1, 1000000},
    {"s_speed", "48000", "Sound rate in hz", 1, 8000, 256000},
    {"s_speakers", "8",
     "Number of speakers to use (for example 8 = 7.1 surround, 6 = 5.1 surround, 4 = 4.0/4.1 surround, 2 = 2.0/2.1 "
     "stereo)",
     1, 2, 8},
};

/* cl_port to cl_networkdebug_send, then the commands from say on. */
static const G_CvarRecord G_Cvars_Client[] = {
    {"cl_port", "0",
     "Start of port range the client will try to use for its network socket, generally this should be 0, only set "
     "it to another value if you wish to set up a port mapping on your router, note it will try up to 100 ports "
     "following this one until one succeeds",
     1, 0, 65535},
    {"cl_networkdebug_read", "1", G_NETDEBUG_READ, 1, 0, 20},
    {"cl_networkdebug_send", "1", G_NETDEBUG_SEND, 1, 0, 20},
};

/* sv_serverframerate to g_fogdistance, then the editor cvars. */
static const G_CvarRecord G_Cvars_Server[] = {
    {"sv_serverframerate", "60", "Maximum framerate to run world physics and network updates at", 1, 1, 128},
    {"sv_servertimescale", "1", "Time scale of game (0.5 would be half speed)", 1, 0, 1000},
    {"sv_gravityvector", "0 0 -9.82", "Direction and speed of gravity", 0, 0, 0},
    {"sv_ambientcolor", "0.1 0.1 0.1", "Ambient lighting color affecting entire map", 0, 0, 0},
    {"sv_suncolor", "1 1 1", "Sun color throughout level", 0, 0, 0},
    {"sv_sundir", "-0.4 0.2 1", "Direction to sun", 0, 0, 0},
    {"sv_test", "0", "Test value for game code testing (development use only)", 0, 0, 0},
    {"sv_port", "27300",
     "Start of port range the server will try to use, it will try up to 100 port numbers beyond this value, a value "
     "of 0 will ask the operating system to select an available port instead",
     1, 0, 65535},
    {"sv_maxplayers", "16", "Number of players to allow on the server at once", 1, 1, 256},
    {"sv_networkdebug_read", "1", G_NETDEBUG_READ, 1, 0, 20},
    {"sv_networkdebug_send", "1", G_NETDEBUG_SEND, 1, 0, 20},
    {"g_gamedef", "gamedefs/entities.csv", "Selects which game to load (spreadsheet file)", 0, 0, 0},
    {"g_fullbright", "0", "Draws everything bright and with no lighting", 1, 0, 1},
    {"g_notexture", "0", "Draws everything with a blank 50% gray texture", 1, 0, 1},
    {"g_showshadowvolumes", "0", "Shows shadow volumes cast from visible lights", 1, 0, 1},
    {"g_showtris", "0", "Shows triangles of all model geometry (not shadow volumes)", 1, 0, 1},
    {"g_network_dumppackets", "0", "Dumps packet address and length if set to 1, and contents if set to 2", 1, 0, 2},
    {"g_shadows", "1", "Whether to render shadows", 1, 0, 1},
    {"g_darksideshadows", "0",
     "Whether to generate shadow volumes shadows from unlit polygons rather than lit polygons", 1, 0, 1},
    {"g_sunshadowlodranges", "8 32 128 1024",
     "Maximum distance represented in highest-quality in sun shadowing (beyond this distance the quality degrades "
     "in powers of 2)",
     0, 0, 0},
    {"g_sunshadowdepth", "10000", "Maximum distance for shadow casting objects relative to eye", 1, 1, 1000000},
    {"g_showpositions", "0", "Shows positions of visible entities", 1, 0, 1},
    {"g_showboxes", "0", "Shows bounding boxes of visible surfaces", 1, 0, 1},
    {"g_showspeeds", "0", "Displays rendering information", 1, 0, 1},
    {"g_showfps", "0",
     "Displays how many frames per second are being rendered (note: this won't exceed g_maxfps, or your monitor "
     "refresh rate if video sync is used)",
     1, 0, 1},
    {"g_showcrosshair", "1",
     "Displays a crosshair at the center of the screen (or at the mouse position) indicating where you are aiming",
     1, 0, 1},
    {"g_farclip", "10000000", "Maximum visible distance in meters, counting shadow projections", 1, 0, 1e30f},
    {"g_fogdistance", "4000", "Maximum visible distance in meters (solid fog color past this distance)", 1, 0, 1e30f},
};

/*
 * The account service the server forwards cookie-carrying challenge
 * requests to; empty means none. The server itself never answers them with
 * a challenge.
 */
static const G_CvarRecord G_Cvars_Account[] = {
    {"sv_accountservice", "",
     "Host name (and optionally :port, default 27950) of the account service that checks players' login cookies, "
     "empty for none",
     0, 0, 0},
};

/* ---------------------------------------------------------------------- */
/* Editor cvars: all "Editor settings", their presets named by number. */

#define G_EDITOR_DESCRIPTION "Editor settings"

// The editor cvars with fixed names. They are registered ahead of the numbered presets, whose
// names are put together in code.
static const G_CvarRecord G_Cvars_EditorHead[] = {
    {"editor_showpanel", "1", G_EDITOR_DESCRIPTION, 1, 0, 1},
    {"editor_file_currentfilename", "", G_EDITOR_DESCRIPTION, 0, 0, 0},
    {"editor_file_currentpath", "", G_EDITOR_DESCRIPTION, 0, 0, 0},
    {"editor_autosave", "1", G_EDITOR_DESCRIPTION, 0, 0, 0},
    {"editor_autosave_interval", "300", G_EDITOR_DESCRIPTION, 1, 1, 3600},
    {"editor_autosave_filename", "", G_EDITOR_DESCRIPTION, 0, 0, 0},
    {"editor_mode", "0", G_EDITOR_DESCRIPTION, 1, 0, 4},
    {"editor_grid_normal", "0 0 1", G_EDITOR_DESCRIPTION, 0, 0, 0},
    {"editor_grid_origin", "0 0 0", G_EDITOR_DESCRIPTION, 0, 0, 0},
    {"editor_grid_side", "1 0 0", G_EDITOR_DESCRIPTION, 0, 0, 0},
};

// Indexed by preset number. All are powers of two, from 1/1024 to 1024, so they convert to
// floating point without rounding.
static const char *const G_Editor_GridScales[G_COMMANDS_PRESETS] = {
    "0.0009765625", "0.0078125", "0.0625", "0.125", "0.25", "0.5", "1", "4", "8", "1024"};

// Indexed by preset number. From preset 1 on the sizes rise from 1/1024 to 256; preset 0 stands
// outside that order and repeats the 4 of preset 6.
static const char *const G_Editor_CursorSizes[G_COMMANDS_PRESETS] = {
    "4", "0.0009765625", "0.00390625", "0.0625", "0.25", "1", "4", "16", "64", "256"};

/* Entity presets 7 to 9 start with a key or two filled in; everything else is "". */
static const struct {
    // Both numbers count from 0 and are matched against the loop counters in
    // G_Commands_RegisterEditorCvars, so a row with either at 10 or above would never be found.
    int preset;
    int key;
    const char *name;
    const char *value;
} G_Editor_EntityKeys[] = {
    {7, 0, "color", "1 1 1"},
    {7, 1, "scale", "10 10 10"},
    {8, 0, "model", "models/sky/"},
    {9, 0, "model", "models/props/"},
};

// The order inside the condition matters: registration has to run for every record, and limited is
// looked at only afterwards. With the two swapped, cvars without a range, such as motd, would
// never be registered.
static void G_Commands_RegisterCvar(const G_CvarRecord *record)
{
    /* A range only for our own registration: a name taken before keeps what its owner gave it. */
    if (Cvar_Register(record->name, record->defaultText, record->description, G_COMMANDS_FLAGS) && record->limited)
        Cvar_SetLimits(record->name, record->minimum, record->maximum);
}

// Registers the rows from first to last. The count must come from the caller, because records is a
// plain pointer here and no longer knows the size of its table.
static void G_Commands_RegisterCvars(const G_CvarRecord *records, size_t count)
{
    size_t i;

    for (i = 0; i < count; i++)
        G_Commands_RegisterCvar(&records[i]);
}

/* One editor cvar whose name comes from a format with up to two numbers. */
static void G_Commands_EditorCvar(const char *format, int a, int b, const char *defaultText, int limited,
                                  float minimum, float maximum)
{
    // The name lives only until this function returns, unlike the names in the static tables. The
    // record points at the buffer before it is filled, which is fine because it is first read
    // after the formatting below.
    char name[G_COMMANDS_NAMESIZE];
    G_CvarRecord record = {name, defaultText, G_EDITOR_DESCRIPTION, limited, minimum, maximum};

    // Both numbers are passed whatever the format asks for; surplus arguments are ignored.
    // "editor_grid_preset" therefore uses neither, and "editor_grid_preset_%i_scale" only the
    // first.
    System_snprintf(name, sizeof(name), format, a, b);
    G_Commands_RegisterCvar(&record);
}

// Looks up one half of a filled-in pair: value 0 asks for the key's name, anything else for its
// text. Preset 7, key 1 gives "scale" and then "10 10 10", while preset 9, key 1 has no row and
// gives "" both times.
static const char *G_Commands_EntityKeyDefault(int preset, int key, int value)
{
    size_t i;

    for (i = 0; i < sizeof(G_Editor_EntityKeys) / sizeof(G_Editor_EntityKeys[0]); i++)
        if (G_Editor_EntityKeys[i].preset == preset && G_Editor_EntityKeys[i].key == key)
            return value ? G_Editor_EntityKeys[i].value : G_Editor_EntityKeys[i].name;
    return "";
}

// Goes together with G_Editor_EntityKeys: the keys listed there for presets 7 to 9 are meant for
// the classes returned here, so renumber both at once.
static const char *G_Commands_EntityClassDefault(int preset)
{
    if (preset == 7)
        return "light";
    if (preset == 8)
        return "model_sky";
    if (preset == 9)
        return "model";
    // Presets 0 to 6 all start out with this class and with empty keys.
    return "spawninfantry";
}

// Registers 284 cvars: 10 with fixed names, 11 for the grid, 211 for entities, 21 for materials
// and 31 for the cursor. In each preset group the numbered cvars come first and the one holding
// the chosen number last.
static void G_Commands_RegisterEditorCvars(void)
{
    int n, m;

    G_Commands_RegisterCvars(G_Cvars_EditorHead, sizeof(G_Cvars_EditorHead) / sizeof(G_Cvars_EditorHead[0]));
    for (n = 0; n < G_COMMANDS_PRESETS; n++)
        G_Commands_EditorCvar("editor_grid_preset_%i_scale", n, 0, G_Editor_GridScales[n], 0, 0, 0);
    // The default 6 is the preset whose scale is "1" in G_Editor_GridScales, so reordering that
    // table changes the starting grid.
    G_Commands_EditorCvar("editor_grid_preset", 0, 0, "6", 1, 0, 10);
    for (n = 0; n < G_COMMANDS_PRESETS; n++) {
        G_Commands_EditorCvar("editor_entity_preset_%i_classname", n, 0, G_Commands_EntityClassDefault(n), 0, 0, 0);
        // Each key slot becomes two cvars, name and then text, so a preset has 20 of them besides
        // its class name. Slot 0 of preset 8 yields "model" and "models/sky/".
        for (m = 0; m < G_COMMANDS_PRESETKEYS; m++) {
            G_Commands_EditorCvar("editor_entity_preset_%i_keys_%i_key", n, m, G_Commands_EntityKeyDefault(n, m, 0),
                                  0, 0, 0);
            G_Commands_EditorCvar("editor_entity_preset_%i_keys_%i_value", n, m,
                                  G_Commands_EntityKeyDefault(n, m, 1), 0, 0, 0);
        }
    }
    G_Commands_EditorCvar("editor_entity_preset", 0, 0, "0", 1, 0, 10);
    for (n = 0; n < G_COMMANDS_PRESETS; n++) {
        G_Commands_EditorCvar("editor_material_preset_%i_name", n, 0, "textures/test", 0, 0, 0);
        G_Commands_EditorCvar("editor_material_preset_%i_size", n, 0, "1", 0, 0, 0);
    }
    G_Commands_EditorCvar("editor_material_preset", 0, 0, "0", 1, 0, 10);
    for (n = 0; n < G_COMMANDS_PRESETS; n++) {
        G_Commands_EditorCvar("editor_cursor_preset_%i_strength", n, 0, "1", 0, 0, 0);
        // Only preset 0 gets exponent "0". That is what sets it apart from preset 6, which has the
        // same strength and size.
        G_Commands_EditorCvar("editor_cursor_preset_%i_exponent", n, 0, n ? "1" : "0", 0, 0, 0);
        G_Commands_EditorCvar("editor_cursor_preset_%i_size", n, 0, G_Editor_CursorSizes[n], 0, 0, 0);
    }
    G_Commands_EditorCvar("editor_cursor_preset", 0, 0, "0", 1, 0, 10);
}

/* ---------------------------------------------------------------------- */

static void G_Commands_RegisterCommands(const Shell_CommandRecord *records, size_t count)
{
    size_t i;

    for (i = 0; i < count; i++)
        G_Commands_RegisterCommand(&records[i]);
}

// Works on real arrays only. Applied to a pointer parameter it would divide the size of a pointer
// by the size of a row and give a wrong count.
#define G_COMMANDS_COUNT(table) (sizeof(table) / sizeof((table)[0]))

// The single way commands from this module reach the shell, open to other modules as well. The
// rows passed from here are static, so they stay valid after G_Commands_Init has returned.
void G_Commands_RegisterCommand(const Shell_CommandRecord *record)
{
    Shell_RegisterSymbol(record, NULL);
}

void G_Commands_Init(void)
{
    G_Input_Init(G_ClientGlobals.zone);
    G_Commands_RegisterCommands(G_Commands_Early, G_COMMANDS_COUNT(G_Commands_Early));
    G_Hud_InitLayout();
    G_Commands_RegisterCvars(G_Cvars_Player, G_COMMANDS_COUNT(G_Cvars_Player));
    G_Commands_RegisterCommands(G_Commands_Video, G_COMMANDS_COUNT(G_Commands_Video));
    G_Commands_RegisterCvars(G_Cvars_Rates, G_COMMANDS_COUNT(G_Cvars_Rates));
    G_Commands_RegisterCommands(G_Commands_Sound, G_COMMANDS_COUNT(G_Commands_Sound));
    G_Commands_RegisterCvars(G_Cvars_Client, G_COMMANDS_COUNT(G_Cvars_Client));
    G_Commands_RegisterCommands(G_Commands_Say, G_COMMANDS_COUNT(G_Commands_Say));
    G_Input_RegisterCommands();
    G_Editor_Init();
    G_Commands_RegisterCommands(G_Commands_Player, G_COMMANDS_COUNT(G_Commands_Player));
    G_Commands_RegisterCvars(G_Cvars_Server, G_COMMANDS_COUNT(G_Cvars_Server));
    G_Commands_RegisterEditorCvars();
    G_Commands_RegisterCvars(G_Cvars_Account, G_COMMANDS_COUNT(G_Cvars_Account));
}
