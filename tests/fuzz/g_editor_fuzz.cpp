/*
 * g_editor_fuzz.cpp -- the level editor driven by random input: key and
 * mouse events through the input router into the "editor" mode, editor
 * commands and grid, cursor and preset settings with odd numbers (negative,
 * huge, not finite), camera moves, props removed under the sets, world
 * clears and direct set operations, with an editor frame after each step.
 * Besides box-shaped props the world holds two entities of a small grid
 * model read through the file layer, which the geometry and paint tools
 * select, paint and displace.
 *
 * Input: steps of four bytes. Byte 0 selects the step (low three bits);
 * bytes 1-3 are its arguments.
 */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console.h"
#include "cvar.h"
#include "fuzz_support.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_editor.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_input.h"
#include "g_main.h"
#include "g_network.h"
#include "g_world.h"
#include "m_menucore.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "resource.h"
#include "shell.h"
#include "system.h"

// Steps pick a prop by a byte modulo this count, and the layout in Fuzz_ResetWorld spreads this
// many along x.
#define FUZZ_PROPS 6

// Its fields are not set here. Its address stands in for a live connection while an input runs,
// and the pointer to it is cleared at the input's end.
static G_NetConnection fuzz_connection;
// Refilled by each Fuzz_ResetWorld, as a world clear ends the entities these point to. An entry is
// NULL when no entity could be made, and it keeps its pointer after the prop is removed, so users
// test both the pointer and its eclass.
static G_Entity *fuzz_props[FUZZ_PROPS];
// Model index, registered once at start-up and given to two entities in every world reset.
static int fuzz_grid;

/* A grid of 6 x 6 vertices one unit apart in the z = 0 plane (OBJ files are Y-up). */
static std::string Fuzz_GridObj(void)
{
    std::string text;
    char line[64];
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 6; i++) {
            snprintf(line, sizeof(line), "v %d 0 %d\n", i - 3, j - 3);
            text += line;
        }
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++) {
            // OBJ vertex numbers start at 1, and a + 6 is the same column one row on. For i = 1, j
            // = 2 this gives a = 14 and the triangles 14 20 15 and 15 20 21, which share the edge
            // 15-20. The 25 cells make 50 triangles.
            int a = j * 6 + i + 1;
            snprintf(line, sizeof(line), "f %d %d %d\nf %d %d %d\n", a, a + 6, a + 1, a + 1, a + 6, a + 7);
            text += line;
        }
    return text;
}

/* Keys and buttons of the editor mode below, and a few it does not map. */
static const struct {
    int type;
    int number;
} Fuzz_Buttons[] = {
    {SYSTEM_BUTTON_MOUSE, 1}, {SYSTEM_BUTTON_MOUSE, 2}, {SYSTEM_BUTTON_MOUSE, 3}, {SYSTEM_BUTTON_MOUSE, 4},
    {SYSTEM_BUTTON_MOUSE, 5}, {SYSTEM_BUTTON_KEY, 304}, {SYSTEM_BUTTON_KEY, 306}, {SYSTEM_BUTTON_KEY, 9},
    {SYSTEM_BUTTON_KEY, 91},  {SYSTEM_BUTTON_KEY, 93},  {SYSTEM_BUTTON_KEY, 49},  {SYSTEM_BUTTON_KEY, 282},
    {SYSTEM_BUTTON_KEY, 284}, {SYSTEM_BUTTON_KEY, 285}, {SYSTEM_BUTTON_KEY, 293}, {SYSTEM_BUTTON_KEY, 119},
};

// Indexed with a byte & 15, so the table must keep 16 entries, as must the two tables below that
// are indexed the same way.
static const char *const Fuzz_Commands[] = {
    "editor_mode_world",    "editor_mode_entity", "editor_mode_geometry", "editor_mode_paint",
    "editor_togglepanel",   "editor_grid_next",   "editor_grid_previous", "editor_delete",
    "editor_cut",           "editor_copy",        "editor_paste",         "editor_undo",
    "editor_redo",          "inputmode game",     "inputmode editor",     "inputmode other",
};

/* Commands and settings that take a number. */
static const char *const Fuzz_Settings[] = {
    "editor_preset %s",          "editor_preset_cursor %s",         "editor_preset_grid %s",
    "editor_mode %s",            "editor_grid_preset %s",           "editor_cursor_preset %s",
    "editor_cursor_preset_0_strength %s", "editor_grid_preset_6_scale %s", "editor_cursor_preset_0_size %s",
    "editor_cursor_preset_0_exponent %s", "editor_grid_normal \"%s 0 1\"", "editor_grid_side \"1 %s 0\"",
    "editor_grid_origin \"0 0 %s\"",      "fov %s",                         "g_farclip %s",
    "editor_showpanel %s",
};

// Kept as text, so that each value passes through the shell's own number parsing, "nan" and
// "1e300" included.
static const char *const Fuzz_Numbers[] = {"0",    "1",      "-1",   "2.5", "9",    "10",  "11",    "-3",
                                           "nan",  "inf",    "-inf", "1e300", "1e-300", "0.5", "1024", "4"};

// The engine is brought up once for all inputs, so settings changed by one input would leak into
// the next. Running this text first keeps an input's result independent of those before it.
static const char Fuzz_Defaults[] =
    "editor_mode 0; editor_grid_preset 6; editor_cursor_preset 0; editor_material_preset 0;"
    "editor_grid_preset_6_scale 1; editor_cursor_preset_0_size 4; editor_cursor_preset_0_exponent 0;"
    "editor_cursor_preset_0_strength 1;"
    "editor_grid_normal \"0 0 1\"; editor_grid_side \"1 0 0\"; editor_grid_origin \"0 0 0\"; fov 90;"
    "g_farclip 10000000; editor_showpanel 1";

// Run once at start-up. The numbers match those in Fuzz_Buttons. Key 293 switches to the "game"
// mode, so an input can leave the editor mode and the next one has to select it again.
static const char Fuzz_EditorMode[] =
    "inputmode editor; inputclear x; input forward 1 key 119; input editor_button1 1 mouse 1;"
    "input editor_button2 1 mouse 3; input editor_button3 1 mouse 2; input editor_modifier1 1 key 304;"
    "input editor_modifier2 1 key 306; input upgrid 1 mouse 4 -1 mouse 5; input mouseyaw 1 mouseaxis 0;"
    "bind key none 9 editor_togglepanel; bind key none 91 editor_grid_previous; bind key none 93 editor_grid_next;"
    "bind key none 49 \"editor_preset 1\"; bind key none 282 editor_mode_world; bind key none 284 editor_mode_geometry;"
    "bind key none 285 editor_mode_paint; bind key none 293 \"inputmode game\"";

static G_EntityClass *Fuzz_DefineClass(const char *codename, const char *codeclass)
{
    G_EntityClass *eclass = &G_EntityClasses.classes[G_EntityClasses.count++];

    // Clears what an earlier world left in the slot before the strings are set in it.
    memset(eclass, 0, sizeof(*eclass));
    String_Set(&eclass->codename, G_Globals.worldZone, codename, __FILE__, __LINE__);
    String_Set(&eclass->codeclassname, G_Globals.worldZone, codeclass, __FILE__, __LINE__);
    eclass->codeclass = G_CodeClass_FindByName(codeclass);
    eclass->inuse = 1;
    return eclass;
}

static G_Entity *Fuzz_Prop(G_EntityClass *eclass, double x, double y)
{
    const Vec3d mins = {-0.5, -0.5, -0.5};
    const Vec3d maxs = {0.5, 0.5, 0.5};
    G_EntityMotion motion = G_IdentityMotion;
    G_Entity *e;

    // motion is a copy, so the shared identity motion stays as it is.
    Mat4_SetTranslate(&motion.transform, x, y, 0);
    e = G_Entity_New(NULL, eclass, &motion);
    if (e) {
        G_Entity_SetCollisionBox(e, mins, maxs);
        G_Entity_Spawn(e);
    }
    return e;
}

/* An emptied world with an editor body over a row of props. */
static G_Entity *Fuzz_ResetWorld(void)
{
    G_EntityClass *editor, *prop;
    G_Entity *body;
    int i;

    // Classes go with the world and are defined again below. Pointers to earlier entities, the old
    // body among them, must not be used after this, so callers take the returned body.
    G_Client_ClearWorld();
    editor = Fuzz_DefineClass("editor", "spectator");
    editor->editor = 1;
    prop = Fuzz_DefineClass("crate", "model");
    prop->placeable = 1;
    body = G_Entity_New(NULL, editor, NULL);
    // Slot 0 matches the playerindex that each input sets; this links the editor body to the local
    // player.
    G_World.players[0].inuse = 1;
    G_World.players[0].entity = body;
    // x runs from -4 to 3.5 in steps of 1.5, while y cycles through -1, 0 and 1.
    for (i = 0; i < FUZZ_PROPS; i++)
        fuzz_props[i] = Fuzz_Prop(prop, i * 1.5 - 4, (i % 3) - 1.0);
    // Two grids one unit below the props: the first at x = 0 unturned with scale 1, the second at
    // x = 3, turned 30 degrees with scale 2. They are not kept in fuzz_props, so the removal step
    // does not pick them.
    for (i = 0; i < 2; i++) {
        G_EntityMotion motion = G_IdentityMotion;
        G_Entity *e;
        Mat4_SetFromOriginAnglesScale(&motion.transform, i * 3.0, 0, -1, 0, i * 30.0, 0, 1 + i);
        e = G_Entity_New(NULL, prop, &motion);
        if (e) {
            G_Entity_SetModel(e, (uint32_t)fuzz_grid);
            G_Entity_Spawn(e);
        }
    }
    return body;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_ConsoleUp();
    /* A game folder of its own for the grid model, removed again at exit. */
    static char work[] = "/tmp/brasmok_editor_fuzzXXXXXX";
    if (!mkdtemp(work))
        return 0;
    std::string models = std::string(work) + "/base/models";
    std::string file = models + "/grid.obj";
    std::string text = Fuzz_GridObj();
    mkdir((std::string(work) + "/base").c_str(), 0700);
    mkdir(models.c_str(), 0700);
    FILE *f = fopen(file.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The file layer needs its folders and the resource cache must be up before the model can be
    // registered by its game path.
    File_Init();
    File_SetBaseDirs(work, "~/.brasmok/");
    File_AddGameDir("base/");
    Resource_Init();
    fuzz_grid = Model_Register("models/grid.obj", 1);
    // The model is registered by now, so the files can go. rmdir takes only empty folders, hence
    // the order from the innermost outwards.
    remove(file.c_str());
    rmdir(models.c_str());
    rmdir((std::string(work) + "/base").c_str());
    rmdir(work);
    // The zones come before the world: class names are allocated from worldZone.
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.serverZone = Mem_CreateZone("Server", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    G_Commands_Init();
    G_World_Init();
    Menu_Init();
    Shell_ExecuteText("console", Fuzz_EditorMode);
    // No window is opened here, so the view size is set by hand.
    System_State.width = 640;
    System_State.height = 480;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    G_Entity *body;
    char line[128];

    Shell_ExecuteText("console", Fuzz_Defaults);
    Shell_ExecuteText("console", "inputmode editor");
    G_ClientGlobals.connection = &fuzz_connection;
    G_ClientGlobals.playerindex = 0;
    G_ClientGlobals.grabWish = 0;
    body = Fuzz_ResetWorld();
    Mat4_SetFromOriginAnglesScale(&body->eyetransform, 0, 0, 10, 90, 0, 0, 1);

    // A last step of fewer than four bytes is ignored: ten bytes give two steps.
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const uint8_t *e = data + at;
        switch (e[0] & 7) {
        case 0: {
            int b = e[1] % (sizeof(Fuzz_Buttons) / sizeof(Fuzz_Buttons[0]));
            // The low two bits are the Shift modifiers and bit 2 becomes left Ctrl: e[2] = 5 gives
            // 0x41.
            G_Input_KeyEvent(Fuzz_Buttons[b].type, (e[2] & 3) | ((e[2] & 4) ? 0x40 : 0), Fuzz_Buttons[b].number, 0,
                             e[3] & 1);
            break;
        }
        case 1:
            // The same byte serves as signed movement and as position: e[2] = 200 moves the axis
            // by -56 and puts the pointer at x = 540. Positions run from -60 to 705 and from -30
            // to 480, so they also fall outside the 640 x 480 view.
            G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, e[1] & 1, (int8_t)e[2], 1);
            System_State.mouseX = e[2] * 3 - 60;
            System_State.mouseY = e[3] * 2 - 30;
            break;
        case 2:
            Shell_ExecuteText("console", Fuzz_Commands[e[1] & 15]);
            break;
        case 3:
            // Each setting must hold exactly one %s. Bytes 10 and 8 give editor_grid_normal "nan 0
            // 1".
            System_snprintf(line, sizeof(line), Fuzz_Settings[e[1] & 15], Fuzz_Numbers[e[2] & 15]);
            Shell_ExecuteText("console", line);
            break;
        // For e[3] = 0x5C the height is 12 - 2 = 10 and the pitch 45 + 5 * 4 = 65.
        case 4:
            /* The camera somewhere over the props, pitch and yaw from the bytes. */
            Mat4_SetFromOriginAnglesScale(&body->eyetransform, (int8_t)e[1] / 16.0, (int8_t)e[2] / 16.0,
                                          (e[3] & 15) - 2.0, 45 + (e[3] >> 4) * 4.0, e[1] * 1.5, 0, 1);
            break;
        case 5:
            /* A prop removes itself under the sets; or the world is cleared. */
            if (e[1] & 0x80) {
                // The reset makes a new body, so the pointer is replaced and the camera placed
                // again.
                body = Fuzz_ResetWorld();
                Mat4_SetFromOriginAnglesScale(&body->eyetransform, 0, 0, 10, 90, 0, 0, 1);
            } else if (fuzz_props[e[1] % FUZZ_PROPS] && fuzz_props[e[1] % FUZZ_PROPS]->eclass) {
                G_Entity_Remove(fuzz_props[e[1] % FUZZ_PROPS]);
            }
            break;
        case 6: {
            // Bits of e[1]: 0 picks the set, 1 soft selection or paint, 3 adds the entity and 4
            // removes it. With both of the last two set, it is added and then removed.
            G_EditorSet *set = (e[1] & 1) ? &G_Editor.selection : &G_Editor.cursor;
            // A reset makes at most nine entities, so twelve numbers also reach empty slots.
            uint32_t entity = (uint32_t)e[2] % 12;
            float w[G_EDITOR_FACEWEIGHTS];
            // The low four bits of e[3] choose, in a repeating pattern, between a weight from the
            // byte and -0.25. For 0x45 the weights are 1.078, -0.25, 1.078, -0.25 and so on.
            for (int k = 0; k < G_EDITOR_FACEWEIGHTS; k++)
                w[k] = ((e[3] >> (k % 4)) & 1) ? (int8_t)e[3] / 64.0f : -0.25f;
            if (e[1] & 2)
                G_Editor_SoftSelection_AddWeights(set, entity, e[3], w, e[1] & 4);
            else if (G_World.entities[entity].eclass)
                G_Editor_Paint_AddVertexWeight(G_Editor_Paint_GetEntity(set, entity), e[1] >> 3, e[3] % 40,
                                               (int8_t)e[2] / 50.0);
            if (e[1] & 8)
                G_Editor_Selection_Add(set, entity);
            if (e[1] & 16)
                G_Editor_Selection_Remove(set, entity);
            break;
        }
        default:
            break;
        }
        // Runs after every step, the empty step 7 included, so the editor meets each change before
        // the next one arrives.
        G_Input_UpdateLook(1.0 / 60);
        G_Editor_Frame(1.0 / 60);
    }
    /* The body goes: the editor is inactive and empties its cursor set. */
    G_World.players[0].entity = NULL;
    G_Editor_Frame(1.0 / 60);
    // A trap ends the process, which libFuzzer records as a crash with its input.
    if (G_Editor.cursor.entitycount || G_Editor.panel || G_Editor.gridvisible)
        __builtin_trap();
    // The selection may outlive the body, so only the range of its entity numbers is checked here.
    for (uint32_t i = 0; i < G_Editor.selection.entitycount; i++)
        if (G_Editor.selection.entities[i] >= G_MAX_ENTITIES)
            __builtin_trap();
    /* A cleared world empties both sets and gives back every paint record's weights; the arrays stay. */
    G_Client_ClearWorld();
    const G_EditorSet *sets[2] = {&G_Editor.cursor, &G_Editor.selection};
    for (const G_EditorSet *set : sets) {
        if (set->entitycount || set->facecount || set->paintcount)
            __builtin_trap();
        // Walks the capacity, not the count: the count is already 0 here, and weights still held
        // by an unused record would otherwise go unseen.
        for (uint32_t i = 0; i < set->paintcapacity; i++)
            if (set->paints[i].weights)
                __builtin_trap();
    }
    G_ClientGlobals.connection = NULL;
    return 0;
}
