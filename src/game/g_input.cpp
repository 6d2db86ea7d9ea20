/*
 * g_input.cpp -- input modes, axis mappings, key binds, the input router,
 * the look input and the video-mode opener.
 *
 * Routing of a key event: Shift+Escape toggles the console; while the
 * console is open it takes every event; backquote opens it; an open menu
 * takes what it handles, and an Escape left over opens the main menu; what
 * is left runs the active mode's binds (press only) and sets its mapped values. A
 * press taken by an earlier stage reaches the mappings as a release, so a
 * key typed into the console never reads as held by the game.
 * Depends on: console, shell, cvar, nmemory, nstring, system, g_client, g_hud
 * (the crosshair slot), r_main (the 2D screen), g_main, m_menucore.
 */
#include "g_input.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_hud.h"
#include "g_main.h"
#include "m_menucore.h"
#include "nstring.h"
#include "r_main.h"
#include "shell.h"
#include "system.h"

// These two numbers are compared with the number of a key event only, once its type is
// SYSTEM_BUTTON_KEY. A mouse or joystick button with the same number toggles nothing.
#define G_INPUT_KEY_ESCAPE 27
#define G_INPUT_KEY_BACKQUOTE 96

/* Platform modifier mask bits: either Shift, either Control, either Alt. */
#define G_INPUT_MASK_SHIFT 0x0003
// Each mask covers two bits, so a test against it is true when either of the two keys is held, or
// both.
#define G_INPUT_MASK_CTRL 0x00c0
#define G_INPUT_MASK_ALT 0x0300

#define G_INPUT_FALLBACKWIDTH 640
#define G_INPUT_FALLBACKHEIGHT 480
// Colour depth asked for with the configured size and with the fallback size. The attempt in
// between reuses the depth of the mode already open.
#define G_INPUT_VIDEOBITS 32

// Until G_Input_Init runs, modes is null. G_Input_ActiveMode then gives null, and the axis reads
// and most commands quietly do nothing.
G_InputStateBlock G_InputState;

// The position of a name is the type number stored in entries and binds and compared with the type
// of incoming events, so the order must stay that of the platform layer's button types.
static const char *const G_Input_TypeNames[G_INPUT_TYPES] = {"none",     "key",     "mouse",   "joy",
                                                             "mouseaxis", "joyaxis", "joyball", "joyhat"};

// The position is the sum shift 1, ctrl 2, alt 4, as G_Input_ModifierIndex builds it: alt_ctrl is
// 4 + 2 = 6. The last name, at 8, lies outside those sums and stands for the wildcard of a bind.
static const char *const G_Input_ModifierNames[G_INPUT_MODIFIERS] = {
    "none", "shift", "ctrl", "ctrl_shift", "alt", "alt_shift", "alt_ctrl", "alt_ctrl_shift", "any"};

/* ---------------------------------------------------------------------- */
/* Modes, mappings and binds. */

static G_InputMode *G_Input_ActiveMode(void)
{
    // Callers must take null as no mode. The pointer returned goes stale when inputmode enlarges
    // the mode array, so it must not be kept across a script run.
    if (!G_InputState.modes || G_InputState.active < 0 || G_InputState.active >= G_InputState.modeCount)
        return NULL;
    return &G_InputState.modes[G_InputState.active];
}

/* Index 1..count-1 of a name among names (case-insensitive); 0 when unknown ("none" is no choice). */
static int G_Input_NameIndex(const char *const *names, int count, const char *name)
{
    int i;

    for (i = 1; i < count; i++)
        if (!String_CompareNoCase(names[i], name))
            return i;
    return 0;
}

static int G_Input_TypeIndex(const char *name)
{
    return G_Input_NameIndex(G_Input_TypeNames, G_INPUT_TYPES, name);
}

/* 0..8, or -1 when unknown ("none" is a modifier of its own). */
static int G_Input_ModifierByName(const char *name)
{
    int i;

    for (i = 0; i < G_INPUT_MODIFIERS; i++)
        if (!String_CompareNoCase(G_Input_ModifierNames[i], name))
            return i;
    return -1;
}

/*
 * A button number as atoi reads it, but a number too large for an int
 * stays too large instead of wrapping into the valid range.
 */
static long G_Input_ParseNumber(const char *text)
{
    long number;

    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good number look bad.
    errno = 0;
    number = strtol(text ? text : "", NULL, 10);
    // Where long is 32 bits only ERANGE reveals an overflow; where it is wider the two comparisons
    // do. Either way the result is -1, which the callers refuse because they test for negative
    // numbers. Text without leading digits gives 0, which is an acceptable button number.
    if (errno == ERANGE || number > 0x7fffffffL || number < -0x7fffffffL - 1)
        return -1;
    return number;
}

// Free slots have a null name and are skipped. The result points into the mapping array, so it
// holds only until that array grows or is cleared.
static G_InputMapping *G_Input_FindMapping(G_InputMode *mode, const char *name)
{
    int i;

    for (i = 0; i < mode->mappingCount; i++)
        if (mode->mappings[i].name && !String_CompareNoCase(mode->mappings[i].name, name))
            return &mode->mappings[i];
    return NULL;
}

/* The first free entry of an array of count records, the array grown by G_INPUT_GROWTH when all are taken. */
static void *G_Input_FreeRecord(void **array, int *count, size_t recordSize, int (*isFree)(const void *record))
{
    // Works for mappings and binds alike by stepping through raw bytes in units of recordSize;
    // isFree tells which field marks a record as unused. Growth may move the array, hence the
    // pointer to the array pointer, and any older pointer to a record is invalid afterwards.
    int i;

    for (i = 0; i < *count; i++)
        if (isFree((const char *)*array + (size_t)i * recordSize))
            return (char *)*array + (size_t)i * recordSize;
    /* The new records come back zeroed: free. */
    Mem_Realloc(G_InputState.zone, array, recordSize * (size_t)(*count + G_INPUT_GROWTH), __FILE__, __LINE__);
    *count += G_INPUT_GROWTH;
    // The loop ended with i at the old count, which is now the index of the first new record. With
    // 16 records all taken, the array grows to 32 and record 16 is returned.
    return (char *)*array + (size_t)i * recordSize;
}

static int G_Input_MappingIsFree(const void *record)
{
    return !((const G_InputMapping *)record)->name;
}

static int G_Input_BindIsFree(const void *record)
{
    return !((const G_InputBind *)record)->script;
}

// Clearing the entries along with the name makes sure the next mapping to take this slot inherits
// no held value, latch or button. The slot itself stays in the array, so other mappings keep their
// places.
static void G_Input_FreeMappingName(G_InputMapping *mapping)
{
    String_Free(&mapping->name);
    memset(mapping->entries, 0, sizeof(mapping->entries));
}

static void G_Input_FreeBind(G_InputBind *bind)
{
    // The script has to be freed before the memset, which wipes the only pointer to it. The zeroed
    // record then counts as free because its script is null.
    String_Free(&bind->script);
    memset(bind, 0, sizeof(*bind));
}

/* ---------------------------------------------------------------------- */
/* Routing. */

static int G_Input_BindMatches(const G_InputBind *bind, int type, int modifier, int number)
{
    return bind->script && bind->type == type && bind->number == number &&
           (bind->modifier == G_INPUT_MODIFIER_ANY || bind->modifier == modifier);
}

int G_Input_ModifierIndex(int mask)
{
    // Gives the value that binds store as their modifier. A mask of 0x0041 has a Shift bit and a
    // Control bit, so the result is 1 | 2 = 3, ctrl_shift. Mask bits outside the three groups are
    // ignored.
    return ((mask & G_INPUT_MASK_SHIFT) ? 1 : 0) | ((mask & G_INPUT_MASK_CTRL) ? 2 : 0) |
           ((mask & G_INPUT_MASK_ALT) ? 4 : 0);
}

/*
 * Runs the active mode's binds of a button in array order. A script may
 * bind, unbind, clear or switch the very mode being walked, so the scripts
 * of every bind that matched the press are copied first and run after: a
 * bind that unbinds its own key does not keep a later one from running.
 */
static void G_Input_RunBinds(int type, int modifier, int number)
{
    G_InputMode *mode = G_Input_ActiveMode();
    char **scripts;
    int count = 0;
    int i;

    if (!mode)
        return;
    for (i = 0; i < mode->bindCount; i++)
        if (G_Input_BindMatches(&mode->binds[i], type, modifier, number))
            count++;
    if (!count)
        return;
    scripts = (char **)Mem_Alloc(G_InputState.zone, sizeof(char *) * (size_t)count, __FILE__, __LINE__);
    count = 0;
    for (i = 0; i < mode->bindCount; i++)
        if (G_Input_BindMatches(&mode->binds[i], type, modifier, number))
            String_Set(&scripts[count++], G_InputState.zone, mode->binds[i].script, __FILE__, __LINE__);
    for (i = 0; i < count; i++) {
        Shell_ExecuteText("bind", scripts[i]);
        String_Free(&scripts[i]);
    }
    Mem_Free(scripts, __FILE__, __LINE__);
}

/* A press sets a latch only on a rising edge, so a tap between two reads still reads once as 1. */
static void G_Input_SetButton(int type, int number, int pressed)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int i, e;

    if (!mode)
        return;
    for (i = 0; i < mode->mappingCount; i++) {
        G_InputMapping *mapping = &mode->mappings[i];
        if (!mapping->name)
            continue;
        // The search does not stop at the first match, because one button may feed several
        // mappings, or several entries of one mapping.
        for (e = 0; e < G_INPUT_ENTRIES; e++) {
            G_InputEntry *entry = &mapping->entries[e];
            if (entry->type != type || entry->number != number)
                continue;
            // Testing for value 0 keeps repeated press events of a held key from setting the latch
            // again. For a tap, the press sets value and latch to 1 and the release sets only
            // value back to 0, so the next read still sees 1 and the one after it 0.
            if (pressed && entry->value == 0)
                entry->latched = 1;
            entry->value = pressed;
        }
    }
}

void G_Input_KeyEvent(int type, int modifiers, int number, int unicode, int pressed)
{
    int modifier = G_Input_ModifierIndex(modifiers);
    int key = type == SYSTEM_BUTTON_KEY;

    if (pressed && key && number == G_INPUT_KEY_ESCAPE && (modifiers & G_INPUT_MASK_SHIFT)) {
        Con_Cmd_ToggleConsole(NULL);
        pressed = 0;
    }
    if (Con_State.open && Con_KeyEvent(type, modifiers, number, unicode, pressed))
        pressed = 0;
    if (pressed && key && number == G_INPUT_KEY_BACKQUOTE) {
        Con_Cmd_ToggleConsole(NULL);
        pressed = 0;
    }
    if (Menu_IsOpen() && Menu_KeyEvent(type, modifiers, number, unicode, pressed))
        pressed = 0;
    if (pressed && key && number == G_INPUT_KEY_ESCAPE) {
        Menu_Cmd_MenuMain(NULL);
        pressed = 0;
    }
    if (pressed)
        G_Input_RunBinds(type, modifier, number);
    G_Input_SetButton(type, number, pressed);
}

void G_Input_AxisEvent(int type, int number, double value, int relative)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int i, e;

    if (!mode)
        return;
    if (Con_State.open || Menu_IsOpen())
        value = 0;
    for (i = 0; i < mode->mappingCount; i++) {
        G_InputMapping *mapping = &mode->mappings[i];
        if (!mapping->name)
            continue;
        for (e = 0; e < G_INPUT_ENTRIES; e++) {
            G_InputEntry *entry = &mapping->entries[e];
            if (entry->type != type || entry->number != number)
                continue;
            entry->resetOnRead = relative;
            if (relative)
                entry->value += value;
            else
                entry->value = value;
        }
    }
}

static const System_InputRoute G_Input_Router = {G_Input_KeyEvent, G_Input_AxisEvent};

const System_InputRoute *G_Input_Route(void)
{
    return &G_Input_Router;
}

// Reading changes state, so each axis should be read once per pass and its result shared; a second
// read finds taps and motion already gone. With key 119 at 1 and key 115 at -1, holding both gives
// 0.
double G_Input_GetAxis(const char *name)
{
    G_InputMode *mode = G_Input_ActiveMode();
    G_InputMapping *mapping = mode ? G_Input_FindMapping(mode, name) : NULL;
    double sum = 0;
    int e;

    if (!mapping)
        return 0;
    for (e = 0; e < G_INPUT_ENTRIES; e++) {
        G_InputEntry *entry = &mapping->entries[e];
        // A latch counts as 1 even if the button is already up. While a button stays down its
        // value is 1 as well, so latch and value are not added together.
        sum += entry->multiplier * (entry->latched ? 1 : entry->value);
        entry->latched = 0;
        if (entry->resetOnRead)
            entry->value = 0;
    }
    return sum;
}

/*
 * The crosshair (HUD slot 0) sits in the middle of the previous HUD frame's
 * 2D screen while the mouse is held and looks, else under the pointer; the
 * editor aims its cursor ray through it.
 */
void G_Input_UpdateLook(double frameSeconds)
{
    G_HudSlot *crosshair = &G_ClientGlobals.hudlayout.slots[G_HUDSLOT_CROSSHAIR];

    G_ClientGlobals.anglechanges[0] += G_Input_GetAxis("keypitch") * frameSeconds;
    G_ClientGlobals.anglechanges[1] += G_Input_GetAxis("keyyaw") * frameSeconds;
    if (G_ClientGlobals.grabWish) {
        G_ClientGlobals.anglechanges[0] += G_Input_GetAxis("mousepitch");
        G_ClientGlobals.anglechanges[1] += G_Input_GetAxis("mouseyaw");
        crosshair->offsetx = (R_State.screen2D.width - crosshair->width) * 0.5;
        crosshair->offsety = (R_State.screen2D.height - crosshair->height) * 0.5;
    } else {
        crosshair->offsetx = System_State.mouseX;
        crosshair->offsety = System_State.mouseY;
    }
}

/* ---------------------------------------------------------------------- */
/* Video mode. */

int G_Video_Open(void)
{
    int opened = System_SetVideoMode(Cvar_GetValue("vid_width")->intvalue, Cvar_GetValue("vid_height")->intvalue,
                                     G_INPUT_VIDEOBITS, Cvar_GetValue("vid_fullscreen")->intvalue, 1);

    // A width of 0 means there is no open mode to return to, so this attempt is skipped.
    if (!opened && System_State.width)
        opened = System_SetVideoMode(System_State.width, System_State.height, System_State.bits,
                                     System_State.fullscreen, System_State.opengl);
    if (!opened)
        opened = System_SetVideoMode(G_INPUT_FALLBACKWIDTH, G_INPUT_FALLBACKHEIGHT, G_INPUT_VIDEOBITS, 0, 1);
    if (!opened) {
        Con_Printf("Unable to open video!\n");
        // Raises the quit flag and returns; the caller still gets control back and must check for
        // 0.
        G_Globals.quit = 1;
        return 0;
    }
    // Prints what System_State holds and not the cvars, because the mode that opened may be one of
    // the fallbacks.
    Con_Printf("Video Mode: %ix%ix%ibit %s %s\n", System_State.width, System_State.height, System_State.bits,
               System_State.fullscreen ? "fullscreen" : "window", System_State.opengl ? "opengl" : "console");
    return 1;
}

/* ---------------------------------------------------------------------- */
/* Commands. */

static void G_Input_Cmd_Input(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    G_InputMapping *mapping;
    const char *name = Shell_GetArg(1);
    int count = Shell_GetArgCount();
    int kept = 0;
    int a;

    (void)data;
    if (!mode)
        return;
    mapping = G_Input_FindMapping(mode, name);
    // A new slot keeps its null name until at least one entry has been accepted, so a command that
    // yields nothing leaves it free.
    if (!mapping)
        mapping = (G_InputMapping *)G_Input_FreeRecord((void **)&mode->mappings, &mode->mappingCount,
                                                       sizeof(G_InputMapping), G_Input_MappingIsFree);
    // A mapping is redefined as a whole, not added to. Held values and latches of the old entries
    // go as well, so a button that is down reads 0 until its next press event.
    memset(mapping->entries, 0, sizeof(mapping->entries));
    // Words after the name are taken in threes, and an incomplete last group is ignored. For input
    // forward 1 key 119 -1 key 115 the count is 8: groups start at 2 and 5, and 8 + 2 fails the
    // test.
    for (a = 2; a + 2 < count && kept < G_INPUT_ENTRIES; a += 3) {
        double multiplier = System_strtod(Shell_GetArg(a), NULL);
        int type = G_Input_TypeIndex(Shell_GetArg(a + 1));
        long number = G_Input_ParseNumber(Shell_GetArg(a + 2));
        // A refused group is skipped without a message and does not use up one of the eight
        // entries; later groups are still tried.
        if (multiplier == 0 || !type || number < 0 || number > G_INPUT_MAXMAPNUMBER)
            continue;
        mapping->entries[kept].multiplier = multiplier;
        mapping->entries[kept].type = type;
        mapping->entries[kept].number = (int)number;
        kept++;
    }
    // Naming an axis with no usable group therefore removes its mapping.
    if (!kept)
        G_Input_FreeMappingName(mapping);
    else if (!mapping->name)
        String_Set(&mapping->name, G_InputState.zone, name, __FILE__, __LINE__);
}

static void G_Input_Cmd_InputUnbind(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int i;

    (void)data;
    if (!mode)
        return;
    for (i = 0; i < mode->mappingCount; i++)
        if (mode->mappings[i].name && !String_CompareNoCase(mode->mappings[i].name, Shell_GetArg(1)))
            G_Input_FreeMappingName(&mode->mappings[i]);
}

static void G_Input_Cmd_InputList(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int i, e;

    (void)data;
    if (!mode)
        return;
    for (i = 0; i < mode->mappingCount; i++) {
        const G_InputMapping *mapping = &mode->mappings[i];
        if (!mapping->name)
            continue;
        Con_Printf("^3input ^7%s", mapping->name);
        // Stopping at the first type 0 shows the full mapping because the input command packs
        // accepted entries at the front.
        for (e = 0; e < G_INPUT_ENTRIES && mapping->entries[e].type; e++)
            Con_Printf(" %.3f %s %i", mapping->entries[e].multiplier, G_Input_TypeNames[mapping->entries[e].type],
                       mapping->entries[e].number);
        Con_Printf("\n");
    }
}

/* Every button of the mode reads as up and untapped: keys held when it is left must not fire when it comes back. */
static void G_Input_ReleaseMode(G_InputMode *mode)
{
    int i, e;

    for (i = 0; i < mode->mappingCount; i++)
        for (e = 0; e < G_INPUT_ENTRIES; e++) {
            mode->mappings[i].entries[e].value = 0;
            mode->mappings[i].entries[e].latched = 0;
        }
}

static void G_Input_SetActive(int index)
{
    if (index != G_InputState.active && G_Input_ActiveMode())
        G_Input_ReleaseMode(G_Input_ActiveMode());
    G_InputState.active = index;
}

static void G_Input_Cmd_InputMode(void *data)
{
    const char *name = Shell_GetArg(1);
    int i;

    (void)data;
    if (!name || !*name || !G_InputState.modes)
        return;
    for (i = 0; i < G_InputState.modeCount; i++) {
        if (G_InputState.modes[i].name && !String_CompareNoCase(G_InputState.modes[i].name, name)) {
            G_Input_SetActive(i);
            return;
        }
    }
    for (i = 0; i < G_InputState.modeCount && G_InputState.modes[i].name; i++) {
    }
    if (i == G_InputState.modeCount) {
        Mem_Realloc(G_InputState.zone, (void **)&G_InputState.modes, sizeof(G_InputMode) * (size_t)(i + 1),
                    __FILE__, __LINE__);
        G_InputState.modeCount++;
    }
    String_Set(&G_InputState.modes[i].name, G_InputState.zone, name, __FILE__, __LINE__);
    G_Input_SetActive(i);
}

static void G_Input_Cmd_InputClear(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int i;

    (void)data;
    if (!mode)
        return;
    // The strings are separate allocations owned by the records, so they must be freed before the
    // arrays that hold the pointers to them.
    for (i = 0; i < mode->mappingCount; i++)
        String_Free(&mode->mappings[i].name);
    for (i = 0; i < mode->bindCount; i++)
        String_Free(&mode->binds[i].script);
    if (mode->mappings)
        Mem_Free(mode->mappings, __FILE__, __LINE__);
    if (mode->binds)
        Mem_Free(mode->binds, __FILE__, __LINE__);
    // Zero counts with null arrays are the state of an unused mode, from which the next input or
    // bind allocates again. The mode keeps its name and stays active.
    mode->mappings = NULL;
    mode->mappingCount = 0;
    mode->binds = NULL;
    mode->bindCount = 0;
}

/* A button type of bind and unbind, or 0 after saying why it is refused. */
static int G_Input_BindType(const char *name)
{
    int type = G_Input_TypeIndex(name);

    if (!type)
        Con_Printf("^3No such button type known\n");
    return type;
}

/* A button number of bind and unbind, or -1 after saying why it is refused. */
static int G_Input_BindNumber(const char *text)
{
    long number = G_Input_ParseNumber(text);

    if (number < 0 || number > G_INPUT_MAXBINDNUMBER) {
        Con_Printf("^3Bogus button index\n");
        return -1;
    }
    return (int)number;
}

static void G_Input_Cmd_Bind(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    G_InputBind *bind = NULL;
    int type, modifier, number;
    int i;

    (void)data;
    if (!mode || !(type = G_Input_BindType(Shell_GetArg(1))))
        return;
    modifier = G_Input_ModifierByName(Shell_GetArg(2));
    if (modifier < 0) {
        Con_Printf("^3No such modifier known\n");
        return;
    }
    number = G_Input_BindNumber(Shell_GetArg(3));
    if (number < 0)
        return;
    // The modifier is part of a bind's identity: binding the same button again with the same
    // modifier replaces the script, while another modifier makes a second bind beside it.
    for (i = 0; i < mode->bindCount && !bind; i++) {
        G_InputBind *b = &mode->binds[i];
        if (b->script && b->type == type && b->number == number && b->modifier == modifier)
            bind = b;
    }
    if (!bind)
        bind = (G_InputBind *)G_Input_FreeRecord((void **)&mode->binds, &mode->bindCount, sizeof(G_InputBind),
                                                 G_Input_BindIsFree);
    bind->type = type;
    bind->modifier = modifier;
    bind->number = number;
    String_Set(&bind->script, G_InputState.zone, Shell_GetArg(4), __FILE__, __LINE__);
}

static void G_Input_Cmd_Unbind(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int type, number;
    int i;

    (void)data;
    // Evaluation stops at the first bad word, so only one message is printed.
    if (!mode || !(type = G_Input_BindType(Shell_GetArg(1))) || (number = G_Input_BindNumber(Shell_GetArg(2))) < 0)
        return;
    // The modifier is not compared, so all binds of the button go, whichever modifier they were
    // made with.
    for (i = 0; i < mode->bindCount; i++)
        if (mode->binds[i].script && mode->binds[i].type == type && mode->binds[i].number == number)
            G_Input_FreeBind(&mode->binds[i]);
}

static void G_Input_Cmd_BindList(void *data)
{
    G_InputMode *mode = G_Input_ActiveMode();
    int i;

    (void)data;
    if (!mode)
        return;
    for (i = 0; i < mode->bindCount; i++) {
        const G_InputBind *bind = &mode->binds[i];
        if (bind->script)
            Con_Printf("^3bind %s %s %i ^7%s\n", G_Input_TypeNames[bind->type], G_Input_ModifierNames[bind->modifier],
                       bind->number, bind->script);
    }
}

// The table is static, so its strings and handlers remain valid for the whole run. Each handler
// looks up the active mode or the mode table itself when called; none receives it through data.
static const Shell_CommandRecord G_Input_Commands[] = {
    {"input", "Define an input mapping for a button/axis.",
     "Usage: input <axis> [<multiplier> <type> <number> [repeating...]]\nExample: input forward 1 key 119 -1 key "
     "115\nMultiplier is typically 1 or -1 for buttons, decimal values for axis inputs (mouseaxis, joyaxis, "
     "joyball)\nType can be: key mouse joy mouseaxis joyaxis joyball joyhat\nNumber is one of the SDL_keysym.h "
     "values or SDL_mouse.h values or a joystick-specific number",
     "svsv[vsvvsvvsvvsvvsvvsvvsv", G_Input_Cmd_Input, NULL, 0},
    {"inputunbind", "Remove an input mapping.", "Usage: inputunbind <axis>\nExample: inputunbind forward", "s",
     G_Input_Cmd_InputUnbind, NULL, 0},
    {"inputlist", "List all input mappings.", "Usage: inputlist", "", G_Input_Cmd_InputList, NULL, 0},
    {"inputmode", "Change active input profile (game or editor for example).",
     "Usage: inputmode <name>\nActive inputmode affects input/bind and related commands", "s",
     G_Input_Cmd_InputMode, NULL, 0},
    {"inputclear", "Removes all inputs/binds in active inputmode.",
     "Usage: inputclear\nClears out the input and bind commands in the active inputmode.", "s",
     G_Input_Cmd_InputClear, NULL, 0},
    {"bind", "Define a script to execute when a button is pressed.",
     "Usage: bind <type> <modifier> <number> \"script\"\nExample: bind any mouse 1 in_throwgrenade\nType can be: key "
     "mouse joy\nModifier can be: any none shift ctrl alt shift-ctrl alt-shift alt-ctrl alt-shift-ctrl",
     "ssvs", G_Input_Cmd_Bind, NULL, 0},
    {"unbind", "Remove a script from a button.", "Usage: unbind <type> <number>\nExample: unbind mouse 1", "sv",
     G_Input_Cmd_Unbind, NULL, 0},
    {"bindlist", "List all active binds.", "Usage: bindlist\n", "", G_Input_Cmd_BindList, NULL, 0},
};

void G_Input_RegisterCommands(void)
{
    Shell_RegisterRecords(G_Input_Commands, sizeof(G_Input_Commands) / sizeof(G_Input_Commands[0]));
}

void G_Input_Init(Mem_Zone *zone)
{
    // Nothing is freed here: the old pointers are simply forgotten, so memory of an earlier round
    // has to be released with its zone.
    memset(&G_InputState, 0, sizeof(G_InputState));
    G_InputState.zone = zone;
    G_InputState.modes = (G_InputMode *)Mem_Alloc(zone, sizeof(G_InputMode) * G_INPUT_INITIALMODES, __FILE__,
                                                  __LINE__);
    G_InputState.modeCount = G_INPUT_INITIALMODES;
    // Only slot 0 gets a name. The other three must have null names, since that is how inputmode
    // recognises a free slot.
    String_Set(&G_InputState.modes[0].name, zone, "game", __FILE__, __LINE__);
    G_InputState.active = 0;
}
