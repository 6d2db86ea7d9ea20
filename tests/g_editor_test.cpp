/* The level editor: its sets, commands, grid, cursor and the entity mode on a small world. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_editor.h"
#include "g_input.h"
#include "g_network.h"
#include "model.h"
#include "nfile.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "test_support.h"
#include "test_world.h"

namespace {

/* Keys the test maps the editor's axes to. */
enum { B1 = 301, B2, B3, M1, M2, UPGRID };

// Statements in the text are separated by semicolons, so one call can set up several cvars in
// order. Most tests ignore the returned text; it is compared just where a group of commands must
// give back nothing.
std::string Script(const char *text)
{
    return Test_RunScript(text);
}

// The cvar is looked up by name and dereferenced at once, so the name must belong to a cvar that
// exists.
std::string Value(const char *cvar)
{
    return Cvar_GetValue(cvar)->string;
}

/* A table of scripts and the text of one cvar after each. */
struct CvarCase {
    const char *script;
    const char *cvar;
    const char *value;
};

// The rows share one state and run from top to bottom, so a row may build on the one before. Two
// rows of editor_togglepanel, for instance, expect "0" and then "1".
void ExpectCvars(const std::vector<CvarCase> &cases)
{
    for (const CvarCase &c : cases) {
        Script(c.script);
        EXPECT_EQ(Value(c.cvar), c.value) << c.script;
    }
}

// This feeds a button event into the input layer and leaves the key down until a matching call
// with pressed 0. The editor reacts at the next Frame(), so a test can press a key, move the
// camera and only then run the frame.
void Key(int number, int pressed)
{
    G_Input_KeyEvent(SYSTEM_BUTTON_KEY, 0, number, 0, pressed);
}

/*
 * A client whose player flies an editor body over a world of boxes: an
 * 800 x 600 window with the pointer in its middle, so the cursor ray leaves
 * the camera straight along its forward axis.
 */
class EditorTest : public ::testing::Test {
protected:
    // It is zeroed in SetUp and belongs to the fixture. G_ClientGlobals holds just its address,
    // and with that pointer null there is no local player.
    G_NetConnection connection;
    G_EntityClass *editorClass = nullptr;
    G_EntityClass *playerClass = nullptr;
    G_EntityClass *propClass = nullptr;
    G_Entity *body = nullptr;
    // A copy of the global system state, put back in TearDown so that the window size and pointer
    // set here do not leak into other tests.
    System_StateBlock savedSystem;

    void SetUp() override
    {
        Test_GameUp();
        Resource_Init();
        // The copy has to be taken before the next lines overwrite the window size and the
        // pointer.
        savedSystem = System_State;
        System_State.width = 800;
        System_State.height = 600;
        System_State.mouseX = 400;
        System_State.mouseY = 300;
        G_ClientGlobals.grabWish = 0;
        memset(&connection, 0, sizeof(connection));
        G_ClientGlobals.connection = &connection;
        G_ClientGlobals.playerindex = 0;

        // Three classes tell the roles apart: the editor flag makes a body able to edit, the
        // walker is a player body without that flag, and the crate is placeable so that the editor
        // can pick it.
        editorClass = Test_DefineClass("editor", "spectator");
        editorClass->editor = 1;
        playerClass = Test_DefineClass("walker", "spectator");
        propClass = Test_DefineClass("crate", "model");
        propClass->placeable = 1;
        body = G_Entity_New(NULL, editorClass, NULL);
        G_World.players[0].inuse = 1;
        G_World.players[0].entity = body;
        // Aim writes into the body's eye transform, so it can run only once the body exists. This
        // first aim is also the one tests use when they call Frame() without aiming.
        Aim(2.4, 3.6);

        // The key numbers repeat the enum at the top, from B1 = 301 to UPGRID = 306. Changing one
        // side without the other would leave the test keys bound to nothing.
        Script("input editor_button1 1 key 301; input editor_button2 1 key 302; input editor_button3 1 key 303;"
               "input editor_modifier1 1 key 304; input editor_modifier2 1 key 305; input upgrid 1 key 306");
    }

    // The connection pointer is dropped first because it points into this fixture. FilesDown runs
    // after the resources are shut down and before the game itself goes down.
    void TearDown() override
    {
        G_ClientGlobals.connection = nullptr;
        System_State = savedSystem;
        Resource_Shutdown();
        FilesDown();
        Test_GameDown();
    }

    // A hook for fixtures that also bring up the file layer; it lets them take it down at the
    // right point of TearDown.
    virtual void FilesDown() {}

    /* The camera 10 units above (x, y), looking straight down. */
    void Aim(double x, double y, double z = 10)
    {
        // A pitch of 90 turns the forward axis down, so the cursor ray meets the plane z = 0 at
        // (x, y, 0). The whole matrix is replaced, and the change shows at the next Frame().
        Mat4_SetFromOriginAnglesScale(&body->eyetransform, x, y, z, 90, 0, 0, 1);
    }

    // The box is one unit wide and centred on (x, y, 0). A prop at (2, 4) covers x 1.5 to 2.5 and
    // y 3.5 to 4.5, with its top at z 0.5, which decides whether an aim hovers it.
    G_Entity *Prop(double x, double y)
    {
        const Vec3d mins = {-0.5, -0.5, -0.5};
        const Vec3d maxs = {0.5, 0.5, 0.5};
        return Test_SpawnBox(propClass, x, y, 0, mins, maxs);
    }

    static uint32_t Index(const G_Entity *e) { return G_Entity_GetIndex(e); }

    static void Origin(const G_Entity *e, Vec3d out) { Mat4_GetOrigin(&e->motion.transform, out); }

    /* One pass as the main loop runs it: the look input places the crosshair, then the editor frame. */
    void Frame()
    {
        G_Input_UpdateLook(1.0 / 60);
        G_Editor_Frame(1.0 / 60);
    }
};

// The do/while wrapper makes the three checks one statement, so the macro also works in an
// unbraced branch. The vector argument is evaluated three times and should have no side effects.
#define EXPECT_VEC(v, x, y, z)                                                                                   \
    do {                                                                                                         \
        EXPECT_NEAR((v)[0], (x), 1e-9);                                                                          \
        EXPECT_NEAR((v)[1], (y), 1e-9);                                                                          \
        EXPECT_NEAR((v)[2], (z), 1e-9);                                                                          \
    } while (0)

TEST_F(EditorTest, TheCursorSnapsToWholeGridStepsAndTheGridFollowsIt)
{
    // The settings run on top of the defaults, the camera looks down at (x, y), and (cx, cy, cz)
    // is the expected snapped point. With steps of 4, 2.4 / 4 = 0.6 rounds to 1 and gives 4. With
    // an origin of 0.5, 2.4 - 0.5 = 1.9 rounds to 2 and gives 2.5. With steps of 1024, 700 rounds
    // up to 1024 and -300 to 0.
    struct Case {
        const char *settings;
        double x, y;
        double cx, cy, cz;
    } cases[] = {
        {"editor_grid_preset 6", 2.4, 3.6, 2, 4, 0},
        {"editor_grid_preset 7", 2.4, 3.6, 4, 4, 0},                       /* steps of 4 */
        {"editor_grid_preset 6; editor_grid_origin \"0.5 0 0\"", 2.4, 3.6, 2.5, 4, 0},
        {"editor_grid_preset 6; editor_grid_side \"0 1 0\"", -2.6, 3.4, -3, 3, 0}, /* the grid turned a quarter */
        {"editor_grid_preset 6; editor_grid_origin \"0 0 2\"", 2.4, 3.6, 2, 4, 2}, /* a raised plane */
        {"editor_grid_preset 10", 700, -300, 1024, 0, 0},                  /* 10 reads as preset 9 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        // Cvars keep their values from one case to the next, so the grid is put back to a known
        // state before the case changes it.
        Script("editor_grid_preset 6; editor_grid_origin \"0 0 0\"; editor_grid_side \"1 0 0\"");
        Script(c.settings);
        Aim(c.x, c.y);
        // The output is captured to show that no lookup missed its cvar. This matters most for
        // preset 10, which has no numbered preset of its own.
        std::string printed = Test_Captured([&] { Frame(); });
        EXPECT_EQ(printed.find("no cvar"), std::string::npos) << printed;
        EXPECT_VEC(G_Editor.cursorposition, c.cx, c.cy, c.cz);
        Vec3d origin;
        Mat4_GetOrigin(&G_Editor.gridtransform, origin);
        EXPECT_VEC(origin, c.cx, c.cy, c.cz);
        EXPECT_TRUE(G_Editor.gridusable);
    }
    // These two checks read the state the last case left behind: an unturned grid with the step of
    // preset 9.
    EXPECT_VEC(G_Editor.gridnormal, 0, 0, 1);
    EXPECT_DOUBLE_EQ(G_Editor.gridscale, 1024);
}

// The preset cvars accept 10 although the presets run from 0 to 9, so whoever reads them has to
// clamp. The step commands clamp before they move: from 10, next goes 10 to 9 to 0, while previous
// goes 10 to 9 to 8.
TEST_F(EditorTest, EveryPresetIndexIsClampedToTheTenPresets)
{
    // The material name is given to preset 9, so finding it in use after choosing preset 10 proves
    // that the index was clamped rather than reset to a default.
    Script("editor_cursor_preset 10; editor_material_preset 10; editor_material_preset_9_name textures/last;"
           "editor_grid_preset 10");
    std::string printed = Test_Captured([&] { Frame(); });
    EXPECT_EQ(printed.find("no cvar"), std::string::npos) << printed;
    EXPECT_DOUBLE_EQ(G_Editor.cursorradius, 256);
    EXPECT_DOUBLE_EQ(G_Editor.cursorexponent, 1);
    EXPECT_DOUBLE_EQ(G_Editor.cursorstrength, 1);
    EXPECT_STREQ(G_Editor.materialname, "textures/last");
    EXPECT_NE(G_Editor.material, 0);

    /* The next and previous grid commands wrap within 0..9, from a clamped 10 too. */
    ExpectCvars({
        {"editor_grid_preset 9; editor_grid_next", "editor_grid_preset", "0"},
        {"editor_grid_preset 0; editor_grid_previous", "editor_grid_preset", "9"},
        {"editor_grid_preset 5; editor_grid_previous", "editor_grid_preset", "4"},
        {"editor_grid_preset 10; editor_grid_next", "editor_grid_preset", "0"},
        {"editor_grid_preset 10; editor_grid_previous", "editor_grid_preset", "8"},
    });
}

TEST_F(EditorTest, CommandsSetTheirCvarsAndPresetsFollowTheModeOfTheLastFrame)
{
    const char *names[] = {"editor_mode_world",  "editor_mode_entity", "editor_mode_geometry", "editor_mode_paint",
                           "editor_togglepanel", "editor_preset",      "editor_preset_cursor", "editor_preset_grid",
                           "editor_grid_next",   "editor_grid_previous", "editor_delete",      "editor_cut",
                           "editor_copy",        "editor_paste",       "editor_undo",          "editor_redo"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Shell_SymbolExists(name));
        EXPECT_STREQ(Shell_GetSymbolDescription(name), "");
        std::string usage = std::string("Usage: ") + name;
        // The first 13 characters are exactly "editor_preset", so this matches the plain command
        // and its _cursor and _grid variants, the three that take an argument.
        if (!strncmp(name, "editor_preset", 13))
            usage += " number";
        EXPECT_EQ(Shell_GetSymbolUsage(name), usage);
    }

    ExpectCvars({
        {"editor_mode_entity", "editor_mode", "1"},
        {"editor_mode_geometry", "editor_mode", "2"},
        {"editor_mode_paint", "editor_mode", "3"},
        {"editor_mode_world", "editor_mode", "0"},
        {"editor_togglepanel", "editor_showpanel", "0"},
        {"editor_togglepanel", "editor_showpanel", "1"},
        {"editor_preset_cursor 7", "editor_cursor_preset", "7"},
        {"editor_preset_grid 3", "editor_grid_preset", "3"},
    });
    // The edit commands must also be callable with nothing selected, and must give back no text.
    EXPECT_EQ(Script("editor_delete; editor_cut; editor_copy; editor_paste; editor_undo; editor_redo"), "");

    /* editor_preset acts on the mode the editor frame took. */
    struct Case {
        // The other fields are the values expected after "editor_preset 2". Mode 0 changes the
        // grid preset, mode 1 the entity preset, modes 2 and 3 the material preset. Mode 4 changes
        // none, so 6, 0 and 0 stay as they were set.
        int mode;
        int grid, entity, material;
    } cases[] = {{0, 2, 0, 0}, {1, 6, 2, 0}, {2, 6, 0, 2}, {3, 6, 0, 2}, {4, 6, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Script("editor_grid_preset 6; editor_entity_preset 0; editor_material_preset 0");
        Script(("editor_mode " + std::to_string(c.mode)).c_str());
        // The frame is what takes over the new mode; without it editor_preset would still act on
        // the mode of the case before.
        Frame();
        Script("editor_preset 2");
        EXPECT_EQ(Cvar_GetValue("editor_grid_preset")->intvalue, c.grid);
        EXPECT_EQ(Cvar_GetValue("editor_entity_preset")->intvalue, c.entity);
        EXPECT_EQ(Cvar_GetValue("editor_material_preset")->intvalue, c.material);
    }
    /* ... which follows editor_mode only at the next frame. */
    Script("editor_mode_world; editor_grid_preset 6; editor_material_preset 0");
    Frame();
    // No frame runs between the two commands, so the world mode is still in force and the 3 goes
    // to the grid preset, not to the material preset.
    Script("editor_mode_paint; editor_preset 3");
    EXPECT_EQ(Cvar_GetValue("editor_grid_preset")->intvalue, 3);
    EXPECT_EQ(Cvar_GetValue("editor_material_preset")->intvalue, 0);

    /* A number outside the cvar's range is refused by it. */
    Script("editor_preset_grid 11");
    // The earlier 3 survives. So 11 is stopped at the cvar itself, whereas 10 is accepted there
    // and clamped when read.
    EXPECT_EQ(Cvar_GetValue("editor_grid_preset")->intvalue, 3);
}

TEST_F(EditorTest, TheEntityModeHoversSelectsAndDragsByWholeGridSteps)
{
    // The aim left by SetUp, (2.4, 3.6), falls inside this box, so the first frame hovers it
    // without another Aim.
    G_Entity *a = Prop(2, 4);
    G_Entity *b = Prop(6, 4);
    Vec3d at;
    Script("editor_mode_entity");

    Frame();
    ASSERT_EQ(G_Editor.cursor.entitycount, 1u);
    EXPECT_EQ(G_Editor.cursor.entities[0], Index(a));

    /* Dragging the hovered prop with nothing selected: it follows the snapped cursor. */
    Key(B1, 1);
    // The drag moves by the difference between snapped cursor positions. The hover frame left the
    // cursor at (2, 4); (3.3, 4.2) snaps to (3, 4), a step of (1, 0), and (4.45, 5.55) then snaps
    // to (4, 6), a step of (1, 2). The ray has already left the box here, so the prop is held by
    // the set from the hover frame.
    Aim(3.3, 4.2);
    Frame();
    Origin(a, at);
    EXPECT_VEC(at, 3, 4, 0);
    Aim(4.45, 5.55);
    Frame();
    Origin(a, at);
    EXPECT_VEC(at, 4, 6, 0);
    Key(B1, 0);

    /* b3 adds what is hovered, b2 takes it out again; hovering nothing adds nothing. */
    Aim(6.2, 3.9);
    // The button stays down over three frames: over b, over a at its new place (4, 6), and over
    // empty ground. The selection therefore lists b before a.
    Key(B3, 1);
    Frame();
    Aim(4.1, 5.8);
    Frame();
    Aim(-20, -20);
    Frame();
    Key(B3, 0);
    ASSERT_EQ(G_Editor.selection.entitycount, 2u);
    EXPECT_EQ(G_Editor.selection.entities[0], Index(b));
    EXPECT_EQ(G_Editor.selection.entities[1], Index(a));
    // With the button up and the camera still over empty ground, the hover set has to come out
    // empty.
    Frame();
    EXPECT_EQ(G_Editor.cursor.entitycount, 0u);

    /* A drag moves the whole selection, wherever it starts, and empties the cursor set. */
    Aim(6.2, 3.9);
    Frame();
    EXPECT_EQ(G_Editor.cursor.entitycount, 1u);
    Key(B1, 1);
    // The snapped cursor goes from (6, 4) to (6, 2), so both selected props move by (0, -2): a
    // from (4, 6) to (4, 4) and b from (6, 4) to (6, 2), although only b was under the cursor.
    Aim(6.2, 1.9);
    Frame();
    Key(B1, 0);
    EXPECT_EQ(G_Editor.cursor.entitycount, 0u);
    Origin(a, at);
    EXPECT_VEC(at, 4, 4, 0);
    Origin(b, at);
    EXPECT_VEC(at, 6, 2, 0);

    Aim(4, 4);
    Key(B2, 1);
    Frame();
    Key(B2, 0);
    ASSERT_EQ(G_Editor.selection.entitycount, 1u);
    EXPECT_EQ(G_Editor.selection.entities[0], Index(b));

    /* With m2 the grid shows and no tool runs. */
    Key(M2, 1);
    Key(B2, 1);
    Aim(6, 2);
    Frame();
    EXPECT_TRUE(G_Editor.gridvisible);
    EXPECT_EQ(G_Editor.selection.entitycount, 1u);
    Key(M2, 0);
    Key(B2, 0);
    // Releasing the key does not hide the grid by itself; the flag changes in the frame that sees
    // the key up.
    Frame();
    EXPECT_FALSE(G_Editor.gridvisible);
}

TEST_F(EditorTest, ADragWithTheTraceModifierFollowsWhatTheRayHitsAndMovesNothingOnAMiss)
{
    // The prop starts at the origin, and the hover frame snaps the cursor to the origin as well.
    // The offset of the drag therefore equals the hit point, and the checks can compare the prop's
    // place with it directly.
    G_Entity *a = Prop(0, 0);
    // This prop is there to be hit: its box covers x 9.5 to 10.5, so a ray at x 10.25 lands on its
    // top.
    G_Entity *floor = Prop(10, 0);
    Vec3d at;
    Script("editor_mode_entity");
    Aim(0.2, 0.1);
    // The hover frame must come before the button goes down, since it puts the prop into the
    // cursor set that the drag then moves.
    Frame();
    Key(M1, 1);
    Key(B1, 1);
    Aim(10.25, 0.25); /* the other prop's top at z 0.5: not on the grid */
    Frame();
    Origin(a, at);
    EXPECT_NEAR(at[0], 10.25, 1e-9);
    EXPECT_NEAR(at[1], 0.25, 1e-9);
    // The height has a wider tolerance because the cursor rests slightly above the surface it
    // hits.
    EXPECT_NEAR(at[2], 0.5, 0.05);
    // No prop lies under this point, so the trace finds nothing to follow and the dragged prop
    // keeps its last place.
    Aim(-50, -50);
    Frame();
    Origin(a, at);
    EXPECT_NEAR(at[0], 10.25, 1e-9);
    Key(M1, 0);
    Key(B1, 0);
    (void)floor;
}

TEST_F(EditorTest, ADegenerateGridOrACursorThatIsNotFiniteMovesNothing)
{
    // Each entry spoils the grid in its own way: a normal of no length, a side axis parallel to
    // the normal in either direction, a step that is zero, not a number or too large for a double,
    // and an origin or normal that is not finite. The scale entries rely on preset 6 being the one
    // in use.
    const char *settings[] = {
        "editor_grid_normal \"0 0 0\"",
        "editor_grid_side \"0 0 1\"",
        "editor_grid_side \"0 0 -3\"",
        "editor_grid_preset_6_scale 0",
        "editor_grid_preset_6_scale nan",
        "editor_grid_preset_6_scale 1e400",
        "editor_grid_origin \"nan 0 0\"",
        "editor_grid_normal \"inf 0 1\"",
    };
    G_Entity *a = Prop(2, 4);
    Vec3d at;
    Script("editor_mode_entity");
    for (const char *s : settings) {
        SCOPED_TRACE(s);
        // The previous entry is undone first, so a single setting is bad at a time.
        Script("editor_grid_normal \"0 0 1\"; editor_grid_side \"1 0 0\"; editor_grid_origin \"0 0 0\";"
               "editor_grid_preset_6_scale 1");
        Mat4_SetTranslate(&a->motion.transform, 2, 4, 0);
        // The transform was written directly, so the entity has to be linked again for traces to
        // find it at its new place.
        G_World_LinkEntity(a);
        Aim(2, 4);
        // One frame runs on a good grid first, so that the prop is hovered and a drag has
        // something to move. The bad setting comes after it.
        Frame();
        Script(s);
        Key(B1, 1);
        Aim(5.2, 4.1);
        Frame();
        Aim(7.2, 8.1);
        // The second drag frame covers the step from one unusable frame to the next, not just the
        // step from a good frame to a bad one.
        Frame();
        Key(B1, 0);
        Origin(a, at);
        EXPECT_VEC(at, 2, 4, 0);
        EXPECT_FALSE(G_Editor.gridusable);
    }

    /* A camera that is not finite: nothing is traced or moved. */
    Script("editor_grid_normal \"0 0 1\"; editor_grid_side \"1 0 0\"; editor_grid_origin \"0 0 0\";"
           "editor_grid_preset_6_scale 1");
    Mat4_SetTranslate(&a->motion.transform, 2, 4, 0);
    G_World_LinkEntity(a);
    Aim(2, 4);
    Frame();
    Key(B1, 1);
    // This has to come after Aim, which would overwrite the whole matrix. One element that is not
    // a number is enough to spoil the ray.
    body->eyetransform.m[3] = NAN;
    Frame();
    Key(B1, 0);
    Origin(a, at);
    EXPECT_VEC(at, 2, 4, 0);
}

TEST_F(EditorTest, FreeSlotsNeverEnterASetAndAreDroppedWhenASetIsWalked)
{
    G_Entity *a = Prop(0, 0);
    G_Entity *b = Prop(3, 0);
    G_Entity *c = Prop(6, 0);
    Vec3d at;
    G_Editor_Selection_Add(&G_Editor.selection, Index(a));
    G_Editor_Selection_Add(&G_Editor.selection, Index(b));
    G_Editor_Selection_Add(&G_Editor.selection, Index(c));
    // Neither this index nor the next names a slot at all, while the third is in range but free.
    // The count must stay at 3 through all of them.
    G_Editor_Selection_Add(&G_Editor.selection, 0xffffffffu);
    G_Editor_Selection_Add(&G_Editor.selection, G_MAX_ENTITIES);
    G_Editor_Selection_Add(&G_Editor.selection, G_MAX_ENTITIES - 1); /* never used */
    EXPECT_EQ(G_Editor.selection.entitycount, 3u);

    // Removing the entity does not go through the selection, which still lists b's index. The walk
    // in G_Editor_TransformSelection is what finds the free slot and drops it.
    G_Entity_Remove(b);
    Mat4 m;
    Mat4_SetTranslate(&m, 0, 1, 0);
    G_Editor_TransformSelection(&G_Editor.selection, &m);
    ASSERT_EQ(G_Editor.selection.entitycount, 2u);
    EXPECT_EQ(G_Editor.selection.entities[0], Index(a));
    EXPECT_EQ(G_Editor.selection.entities[1], Index(c));
    Origin(c, at);
    EXPECT_VEC(at, 6, 1, 0);
    // The move must not write to the freed slot either; it still has no class after the walk.
    EXPECT_EQ(b->eclass, nullptr);
}

TEST_F(EditorTest, SetsKeepOrderGrowByTheirRulesAndClampWeights)
{
    G_EditorSet &set = G_Editor.selection;
    G_Entity *e[40];
    for (int i = 0; i < 40; i++)
        e[i] = Prop(i, 10);

    /* Removing the second of four keeps the others in order; the freed end slot is zeroed. */
    for (int i = 0; i < 4; i++)
        G_Editor_Selection_Add(&set, Index(e[i]));
    G_Editor_Selection_Add(&set, Index(e[2])); /* listed already */
    EXPECT_EQ(set.entitycount, 4u);
    G_Editor_Selection_Remove(&set, Index(e[1]));
    ASSERT_EQ(set.entitycount, 3u);
    EXPECT_EQ(set.entities[0], Index(e[0]));
    EXPECT_EQ(set.entities[1], Index(e[2]));
    EXPECT_EQ(set.entities[2], Index(e[3]));
    EXPECT_EQ(set.entities[3], 0u);
    EXPECT_EQ(set.entitycapacity, 16u);
    // Three entries are left, and these fourteen make 17. That is one more than the first capacity
    // of 16, so the array doubles to 32.
    for (int i = 4; i < 18; i++)
        G_Editor_Selection_Add(&set, Index(e[i]));
    EXPECT_EQ(set.entitycapacity, 32u);

    /* Soft-selection records: weights clamp to 0..1, a record that returns to 0 goes, later ones move down. */
    const float up[7] = {0.6f, 0.6f, 0, 0, 0, 0, 0.25f};
    const float more[7] = {0.6f, -0.2f, 0, 0, 0, 0, 0};
    const float down[7] = {-1, -1, -1, -1, -1, -1, -1};
    G_Editor_SoftSelection_AddWeights(&set, Index(e[0]), 5, up, 1);
    G_Editor_SoftSelection_AddWeights(&set, Index(e[0]), 6, up, 1);
    G_Editor_SoftSelection_AddWeights(&set, Index(e[1]), 5, up, 1);
    G_Editor_SoftSelection_AddWeights(&set, Index(e[0]), 5, more, 1);
    // A record is identified by entity and triangle together: (e[0], 5), (e[0], 6) and (e[1], 5).
    // The fourth call found the first of them and added to it.
    ASSERT_EQ(set.facecount, 3u);
    EXPECT_FLOAT_EQ(set.faces[0].weights[0], 1.0f);
    EXPECT_FLOAT_EQ(set.faces[0].weights[1], 0.4f);
    EXPECT_FLOAT_EQ(set.faces[0].weights[6], 0.25f);
    G_Editor_SoftSelection_AddWeights(&set, Index(e[0]), 5, up, 0); /* no search: a record of its own */
    EXPECT_EQ(set.facecount, 4u);
    // This takes the record at index 1 down to zero. The record of e[1] moves from 2 to 1, the one
    // appended without a search from 3 to 2, and slot 3 is zeroed.
    G_Editor_SoftSelection_AddWeights(&set, Index(e[0]), 6, down, 1);
    ASSERT_EQ(set.facecount, 3u);
    EXPECT_EQ(set.faces[1].entity, Index(e[1]));
    EXPECT_EQ(set.faces[3].entity, 0u);
    G_Editor_SoftSelection_AddWeights(&set, Index(e[2]), 1, down, 1); /* a new record that sums to 0 */
    EXPECT_EQ(set.facecount, 3u);
    EXPECT_EQ(set.facecapacity, 256u);
    // Three records and 254 more make 257, one past the capacity of 256, so this forces exactly
    // one growth.
    for (uint32_t t = 0; t < 254; t++)
        G_Editor_SoftSelection_AddWeights(&set, Index(e[3]), t, up, 0);
    EXPECT_EQ(set.facecapacity, 512u);

    /* Paint records: one per entity, 256 at first. */
    G_EditorPaint *p = G_Editor_Paint_GetEntity(&set, Index(e[0]));
    EXPECT_EQ(G_Editor_Paint_GetEntity(&set, Index(e[0])), p);
    EXPECT_EQ(set.paintcapacity, 256u);
    // Forty records stay below the capacity of 256, so the array does not move and the pointer p
    // stays valid for its use further down.
    for (int i = 1; i < 40; i++)
        G_Editor_Paint_GetEntity(&set, Index(e[i]));
    EXPECT_EQ(set.paintcount, 40u);

    /* Clearing empties every list but keeps the arrays. */
    uint32_t *entities = set.entities;
    // This gives the first record a weight array, so the clear below has one to drop.
    G_Editor_Paint_AddVertexWeight(p, 8, 3, 0.5);
    G_Editor_Selection_Clear(&set);
    EXPECT_EQ(set.entitycount, 0u);
    EXPECT_EQ(set.facecount, 0u);
    EXPECT_EQ(set.paintcount, 0u);
    EXPECT_EQ(set.entities, entities);
    // The paint array itself is kept, so its first slot can still be read; the weights pointer in
    // it has been reset.
    EXPECT_EQ(set.paints[0].weights, nullptr);
}

TEST_F(EditorTest, PaintWeightsHaveAThresholdSaturateAndShortenTheirLength)
{
    G_EditorPaint *p = G_Editor_Paint_GetEntity(&G_Editor.cursor, Index(Prop(0, 0)));
    struct Step {
        // The steps act on one record in order, so each starts from the bytes the last one left. A
        // stored value of -1 means that the vertex lies outside the array and only the length is
        // checked. The length is the highest vertex with a weight, plus one.
        uint32_t vertex;
        double weight;
        int stored;
        uint32_t length;
    } steps[] = {
        {2, 0.003, 0, 0},      /* below 1/255: nothing, not even the array */
        {2, 0.5, 127, 3},      /* trunc(127.5) */
        {2, 0.8, 255, 3},      /* saturates */
        {5, 1.0, 255, 6},
        {5, 1e300, 255, 6},
        {5, -2.0, 0, 3},       /* down to 0: the length shrinks past trailing zeros */
        {2, -0.2, 204, 3},
        {2, NAN, 204, 3},
        {8, 1.0, -1, 3},       /* past the model's vertex count: ignored */
        {7, 0.1, 25, 8},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.weight);
        // A weight is scaled by 255 and added to the byte. 0.8 adds 204 to 127, which makes 331
        // and is held at 255; -0.2 then takes 51 off and leaves 204. When vertex 5 falls to 0, the
        // length drops from 6 to 3 because vertices 3 and 4 are zero as well.
        G_Editor_Paint_AddVertexWeight(p, 8, s.vertex, s.weight);
        if (s.stored >= 0) {
            // The first step is too small to create the array, so a null pointer with no capacity
            // counts as a stored 0.
            if (s.stored == 0 && !p->weights) {
                EXPECT_EQ(p->weightcapacity, 0u);
            } else {
                ASSERT_NE(p->weights, nullptr);
                EXPECT_EQ(p->weights[s.vertex], s.stored);
            }
        }
        EXPECT_EQ(p->weightlength, s.length);
    }
    // The capacity equals the vertex count passed in, not the highest vertex painted.
    EXPECT_EQ(p->weightcapacity, 8u);
}

TEST_F(EditorTest, WithoutAnEditingBodyTheEditorOnlyEmptiesItsCursorSet)
{
    G_Entity *a = Prop(2, 4);
    Script("editor_mode_entity");
    Key(M2, 1);
    Frame();
    Key(M2, 0);
    Frame();
    EXPECT_EQ(G_Editor.cursor.entitycount, 1u);
    EXPECT_EQ(G_Editor.panel, 1);
    G_Editor_Selection_Add(&G_Editor.selection, Index(a));
    Key(M2, 1);
    Frame();
    EXPECT_TRUE(G_Editor.gridvisible);

    /* The body changes class: the cursor set empties, the panel flag drops, no grid stays drawn. */
    G_Entity *walker = G_Entity_New(NULL, playerClass, NULL);
    // The player now has a body whose class lacks the editor flag. The selection must outlive
    // this, while the hover set and the visible grid must not.
    G_World.players[0].entity = walker;
    Frame();
    EXPECT_EQ(G_Editor.cursor.entitycount, 0u);
    EXPECT_EQ(G_Editor.selection.entitycount, 1u);
    EXPECT_EQ(G_Editor.panel, 0);
    EXPECT_FALSE(G_Editor.gridvisible);

    /* No connection: no local player at all. */
    G_World.players[0].entity = body;
    G_ClientGlobals.connection = nullptr;
    Frame();
    EXPECT_EQ(G_Editor.panel, 0);
    G_ClientGlobals.connection = &connection;
    Key(M2, 0);

    /* The world is cleared: both sets empty, their arrays kept. */
    Frame();
    uint32_t *entities = G_Editor.selection.entities;
    // Without this check the later comparison of the two pointers would also pass if both were
    // null.
    ASSERT_NE(entities, nullptr);
    G_Client_ClearWorld();
    EXPECT_EQ(G_Editor.selection.entitycount, 0u);
    EXPECT_EQ(G_Editor.cursor.entitycount, 0u);
    EXPECT_EQ(G_Editor.selection.entities, entities);
    EXPECT_EQ(G_Editor.panel, 0);
}

TEST_F(EditorTest, UpgridMovesTheGridAlongItsNormalOnlyWhileItShows)
{
    Script("editor_grid_preset 7"); /* scale 4 */
    Frame();
    // Press and release both arrive before the next frame, so this is a tap whose key is already
    // up when the frame reads it.
    Key(UPGRID, 1);
    Key(UPGRID, 0);
    Frame(); /* not shown: the tap is read and dropped */
    // The text tells whether the cvar was written at all: an untouched origin reads "0 0 0", while
    // one stored by the editor has six decimals.
    EXPECT_EQ(Value("editor_grid_origin"), "0 0 0");
    Key(M2, 1);
    Frame();
    Key(UPGRID, 1);
    Key(UPGRID, 0);
    Frame();
    EXPECT_EQ(Value("editor_grid_origin"), "0.000000 0.000000 4.000000");
    // One tap moves the plane by one step of 4, and the cursor is already on the raised plane in
    // the same frame.
    EXPECT_NEAR(G_Editor.cursorposition[2], 4, 1e-9);
    Key(M2, 0);
}

} // namespace

namespace {

/*
 * A flat grid model of 5 x 5 vertices one unit apart, centred on the origin
 * in the z = 0 plane, read from an OBJ file (whose y is the model's z).
 */
std::string GridObj()
{
    std::string text;
    // The vertices go row by row, with i as the fast index, and the face numbering below depends
    // on that order.
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++)
            text += "v " + std::to_string(i - 2) + " 0 " + std::to_string(j - 2) + "\n";
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            // OBJ indices start at 1, hence the + 1. The first cell has a = 1, b = 2, c = 6 and d
            // = 7.
            int a = j * 5 + i + 1, b = a + 1, c = a + 5, d = c + 1;
            // The cell is split along the edge from b to c. Both triangles wind the same way, so
            // their normals point to the same side. The 16 cells give 32 triangles.
            text += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b) + "\n";
            text += "f " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
        }
    return text;
}

/* The editor over grid models loaded through the file layer and the resource cache. */
class EditorModelTest : public EditorTest {
protected:
    std::unique_ptr<TestGameFolders> folders;
    int grid = 0;

    void SetUp() override
    {
        // The base fixture comes first because it starts the game and the resource cache, which
        // the model registered below goes into.
        EditorTest::SetUp();
        folders.reset(new TestGameFolders());
        File_Init();
        File_SetBaseDirs(folders->work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        // The file must be written before the model is registered, since registering loads it from
        // the game folder.
        ASSERT_EQ(Test_WriteFile(folders->base + "models/grid.obj", GridObj()), 1);
        grid = Model_Register("models/grid.obj", 1);
        ASSERT_NE(Model_Get(grid), nullptr);
        // A count of 25 shows that neighbouring triangles share their vertices, so moving one
        // vertex moves the surface around it without a gap.
        ASSERT_EQ(Model_Get(grid)->numvertices, 25u);
    }

    // TearDown calls this after the resources are gone. The file layer goes down before the
    // folders it was pointed at are deleted.
    void FilesDown() override
    {
        File_Shutdown();
        folders.reset();
    }

    /* A grid entity at (x, y, 0), scaled. */
    G_Entity *GridAt(double x, double y, double scale = 1)
    {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetFromOriginAnglesScale(&motion.transform, x, y, 0, 0, 0, 0, scale);
        G_Entity *e = G_Entity_New(NULL, propClass, &motion);
        // The model is set before the spawn, so the entity enters the world with its mesh already
        // known.
        G_Entity_SetModel(e, (uint32_t)grid);
        G_Entity_Spawn(e);
        return e;
    }

    Model *GridModel() { return Model_Get(grid); }

    /* The model's vertex at grid position (i, j), both -2..2. */
    uint32_t VertexAt(int i, int j)
    {
        // The search goes by position, so tests do not depend on the order the loader gives the
        // vertices. The coordinates are small whole numbers, which floats hold exactly. The height
        // is not compared, so a vertex is still found after it has been raised.
        const Model *m = GridModel();
        for (uint32_t v = 0; v < m->numvertices; v++)
            if (m->vertex3f[3 * v] == i && m->vertex3f[3 * v + 1] == j)
                return v;
        // The test is marked as failed but goes on, so 0 is returned to give the caller an index
        // it can still use.
        ADD_FAILURE() << "no vertex at " << i << " " << j;
        return 0;
    }

    /* Cursor preset 5 with that size, exponent and strength, chosen. */
    void Brush(double size, double exponent, double strength = 1)
    {
        char text[200];
        snprintf(text, sizeof(text),
                 "editor_cursor_preset_5_size %g; editor_cursor_preset_5_exponent %g; "
                 "editor_cursor_preset_5_strength %g; editor_cursor_preset 5",
                 size, exponent, strength);
        // Choosing the preset is the last statement of the script, after its three values are set;
        // they take effect at the next Frame().
        Script(text);
    }

    /* How far the cursor is from grid vertex (i, j) of a grid entity at the origin with that scale. */
    static double Distance(int i, int j, double scale)
    {
        // The point is scaled into world units, and the cursor's small lift above the surface is
        // part of the result. Even the centre vertex is therefore not quite at distance 0.
        Vec3d at = {i * scale, j * scale, 0};
        return sqrt(Vec3d_DistanceSquared(at, G_Editor.cursorposition));
    }

    // The result points into the set's own array, or is null when the entity has no record.
    // Painting or clearing the set can change what it points to, so values needed after another
    // frame must be copied.
    const G_EditorPaint *PaintOf(const G_EditorSet &set, const G_Entity *e)
    {
        for (uint32_t i = 0; i < set.paintcount; i++)
            if (set.paints[i].entity == Index(e))
                return &set.paints[i];
        return nullptr;
    }
};

TEST_F(EditorModelTest, PaintingWeighsVerticesByTheirDistanceFromTheCursorAtTheEntitysPlace)
{
    G_Entity *near = GridAt(10, 0);
    // This grid spans x 28 to 32, far outside a brush of size 1.5 at x 10, so it must get no
    // record at all.
    G_Entity *far = GridAt(30, 0);
    Brush(1.5, 1);
    Script("editor_mode_paint");
    Aim(10, 0);
    Frame();
    ASSERT_EQ(G_Editor.cursor.paintcount, 1u);
    const G_EditorPaint *p = PaintOf(G_Editor.cursor, near);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PaintOf(G_Editor.cursor, far), nullptr);
    struct Case {
        int i, j;
    } cases[] = {{0, 0}, {1, 0}, {0, -1}, {1, 1}, {2, 0}, {-2, 2}};
    /* The cursor rests where the ray hit, backed off a little towards the camera. */
    EXPECT_NEAR(G_Editor.cursorposition[0], 10, 1e-9);
    EXPECT_GT(G_Editor.cursorposition[2], 0);
    EXPECT_LT(G_Editor.cursorposition[2], 0.05);
    for (const Case &c : cases) {
        Vec3d at = {10.0 + c.i, (double)c.j, 0};
        // The expected weight falls off linearly: (1, 0) gives just under 85 and is stored as 84,
        // (1, 1) gives about 14.6 and is stored as 14, and (2, 0) lies outside the brush and gives
        // 0.
        double base = 1 - sqrt(Vec3d_DistanceSquared(at, G_Editor.cursorposition)) / 1.5;
        int expected = base > 0 ? (int)(base * 255) : 0;
        uint32_t v = VertexAt(c.i, c.j);
        // The length stops after the last vertex with a weight, so an index past it stands for a
        // weight of 0 and must not be read.
        EXPECT_EQ(v < p->weightlength ? p->weights[v] : 0, expected) << c.i << " " << c.j;
    }

    /* The cursor set is painted afresh each frame; exponent 0 paints nothing. */
    Brush(1.5, 0);
    Frame();
    EXPECT_EQ(G_Editor.cursor.paintcount, 0u);
}

TEST_F(EditorModelTest, HeldButtonsDisplaceThePaintedVerticesByTheirType)
{
    struct Case {
        const char *name;
        // A modifier of 0 means that no second key is held. The sign of the amount gives the
        // direction, up for 1 and down for -1.
        int button, modifier;
        double grid; /* the grid plane's height */
        int type;    /* 1 grid normal, 2 vertex normal, 3 onto the plane */
        double amount;
    } cases[] = {
        {"left with Ctrl: up the grid normal", B1, M2, 0, 1, 1},
        {"middle with Ctrl: down it", B3, M2, 0, 1, -1},
        {"left with Shift: along the vertex normals", B1, M1, 0, 2, 1},
        {"right with Ctrl: onto the grid plane", B2, M2, 2, 3, 1},
        {"left alone: painted, not moved", B1, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Test_WorldReset(); /* the classes come back plain */
        editorClass->editor = 1;
        propClass->placeable = 1;
        G_Entity *e = GridAt(0, 0);
        // The model lives in the resource cache and keeps its shape when the world is reset, so
        // the heights moved by the case before are flattened by hand.
        Model *m = GridModel();
        for (uint32_t v = 0; v < m->numvertices; v++) {
            m->vertex3f[3 * v + 2] = 0;
            Model_MarkVertexDirty(m, v);
        }
        // Positions were written directly into the array, so the marked vertices have to be
        // processed before the normals are used below.
        Model_UpdateDirty(m);
        // The reset took the old body away, so the player gets a new one before Aim writes to it.
        body = G_Entity_New(NULL, editorClass, NULL);
        G_World.players[0].inuse = 1;
        G_World.players[0].entity = body;
        char origin[64];
        snprintf(origin, sizeof(origin), "editor_grid_origin \"0 0 %g\"", c.grid);
        Script(origin);
        Brush(1.33, 2, 2); /* saturated at the centre, near half one step away */
        Script("editor_mode_paint");
        Aim(0, 0);
        // This frame paints with no button held. The next one, with the button down, moves the
        // vertices by the weights painted here.
        Frame();
        const G_EditorPaint *p = PaintOf(G_Editor.cursor, e);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->weights[VertexAt(0, 0)], 255);
        ASSERT_GT(p->weights[VertexAt(1, 0)], 0);
        ASSERT_LT(p->weights[VertexAt(1, 0)], 255);
        // Weights, normals and version are copied now, because the next frame repaints the cursor
        // set and may change the model.
        std::vector<unsigned char> weights(p->weights, p->weights + p->weightlength);
        std::vector<float> normals(m->normal3f, m->normal3f + 3 * m->numvertices);
        int version = m->version;

        if (c.modifier)
            Key(c.modifier, 1);
        Key(c.button, 1);
        Frame();
        Key(c.button, 0);
        if (c.modifier)
            Key(c.modifier, 0);

        // The version goes up by exactly one in all five cases, also when the left button alone
        // leaves the positions as they were.
        EXPECT_EQ(m->version, version + 1);
        for (uint32_t v = 0; v < m->numvertices; v++) {
            // The factor is 1/255 and turns the stored byte back into 0 to 1. Vertices past the
            // recorded length count as 0 and must not move.
            double b = v < weights.size() ? weights[v] * 0.003921569 : 0;
            double expected[3] = {m->vertex3f[3 * v], m->vertex3f[3 * v + 1], 0};
            if (c.type == 1)
                expected[2] = b * c.amount;
            else if (c.type == 2)
                expected[2] = b * c.amount * normals[3 * v + 2];
            else if (c.type == 3)
                expected[2] = b * c.grid;
            EXPECT_NEAR(m->vertex3f[3 * v + 2], expected[2], 1e-5) << "vertex " << v;
        }
        if (c.type == 3) { /* weight 255: onto the plane in one frame */
            EXPECT_NEAR(m->vertex3f[3 * VertexAt(0, 0) + 2], 2, 1e-5);
        }
        if (c.type == 2) {
            // The absolute value is taken because the winding decides whether the flat grid's
            // normal points up or down.
            EXPECT_NEAR(fabs(normals[3 * VertexAt(0, 0) + 2]), 1, 1e-6);
        }
    }
}

TEST_F(EditorModelTest, ADisplacedModelIsTracedWhereItMovedAndAPaintRecordOfAFreeSlotIsDropped)
{
    G_Entity *e = GridAt(0, 0);
    Brush(1.33, 2, 2);
    Script("editor_mode_paint");
    Aim(0, 0);
    Frame();
    Key(M2, 1);
    Key(B1, 1);
    Frame();
    Frame();
    Key(B1, 0);
    Key(M2, 0);
    // The centre has full weight and rises by 1 in each of the two frames with the button held.
    EXPECT_NEAR(GridModel()->vertex3f[3 * VertexAt(0, 0) + 2], 2, 1e-5);
    G_TraceResult trace;
    const Vec3d from = {0, 0, 10}, to = {0, 0, -10};
    G_World_TraceLine(&trace, from, to, NULL, G_TRACEMASK_EDITOR, G_TRACEMASK_EDITOR);
    EXPECT_EQ(trace.hitentity, e);
    // The line is 20 long and starts at z 10, so a hit at height 2 has a fraction of 0.4: 10 - 20
    // * 0.4 = 2. The box check that follows shows that the entity's bounds grew with the mesh.
    EXPECT_NEAR(10 - 20 * trace.rawfraction, 2, 1e-3);
    EXPECT_NEAR(e->maxs[2], 2, 1e-5);

    /* The painted entity goes; its record is dropped when the set is walked. */
    Frame();
    // The record must exist before the entity is removed, or the drop to 0 below would prove
    // nothing.
    ASSERT_EQ(G_Editor.cursor.paintcount, 1u);
    G_Entity_Remove(e);
    G_Editor_DisplaceVertices(&G_Editor.cursor, G_EDITOR_DISPLACE_GRIDNORMAL, 1, 0);
    EXPECT_EQ(G_Editor.cursor.paintcount, 0u);
}

TEST_F(EditorModelTest, SoftSelectionPicksOneSampleOrSpreadsVertexWeightsByTheBrush)
{
    G_Entity *e = GridAt(0, 0);
    Script("editor_mode_geometry");

    /* Preset 0 picks: one sample of one triangle, the corner under the cursor, with the whole strength. */
    Script("editor_cursor_preset 0");
    // The point lies just beside vertex (1, 1), so that corner has to win over the other samples
    // of the triangle.
    Aim(1.02, 0.97);
    Frame();
    ASSERT_EQ(G_Editor.cursor.facecount, 1u);
    const G_EditorFace &picked = G_Editor.cursor.faces[0];
    EXPECT_EQ(picked.entity, Index(e));
    int nonzero = 0;
    for (int k = 0; k < G_EDITOR_FACEWEIGHTS; k++)
        nonzero += picked.weights[k] != 0;
    EXPECT_EQ(nonzero, 1);
    int corner = 0;
    // The first three weights belong to the triangle's corners, in the order of its three entries
    // in element3i. The search therefore gives an index that can be used in both arrays.
    while (corner < 3 && picked.weights[corner] == 0)
        corner++;
    ASSERT_LT(corner, 3);
    EXPECT_FLOAT_EQ(picked.weights[corner], 1);
    EXPECT_EQ(GridModel()->element3i[3 * picked.triangle + corner], VertexAt(1, 1));

    /* The middle button picks into the selection; the right one takes it out again, and the record goes. */
    Key(B3, 1);
    Frame();
    Key(B3, 0);
    ASSERT_EQ(G_Editor.selection.facecount, 1u);
    // Taking out the same sample brings the record's one weight back to 0, and a record without
    // weight is removed.
    Key(B2, 1);
    Frame();
    Key(B2, 0);
    EXPECT_EQ(G_Editor.selection.facecount, 0u);

    /* With a falloff every triangle near the cursor gets vertex weights only, and they add up frame by frame. */
    Brush(1.5, 1);
    // The picked sample is dropped, so that the records counted next come from the brush.
    G_Editor_Selection_Clear(&G_Editor.cursor);
    Aim(0, 0);
    Frame();
    uint32_t first = G_Editor.cursor.facecount;
    EXPECT_GT(first, 1u);
    float centre = 0;
    for (uint32_t f = 0; f < G_Editor.cursor.facecount; f++) {
        const G_EditorFace &face = G_Editor.cursor.faces[f];
        for (int k = 3; k < G_EDITOR_FACEWEIGHTS; k++)
            EXPECT_EQ(face.weights[k], 0);
        for (int c = 0; c < 3; c++)
            if (GridModel()->element3i[3 * face.triangle + c] == VertexAt(0, 0))
                centre = face.weights[c];
    }
    // The centre weight falls short of 1 by the cursor's lift over the surface, which Distance
    // includes.
    EXPECT_NEAR(centre, 1 - Distance(0, 0, 1) / 1.5, 1e-6);
    Frame();
    // A second frame over the same spot finds the same triangles, so the count must not grow by
    // duplicate records.
    EXPECT_EQ(G_Editor.cursor.facecount, first);
}

TEST_F(EditorModelTest, TheBrushKeepsItsWorldSizeOnAScaledModel)
{
    G_Entity *e = GridAt(0, 0, 2); /* vertex (1, 0) lies 2 units from the centre */
    Brush(3, 1);
    Script("editor_mode_paint");
    Aim(0, 0);
    Frame();
    const G_EditorPaint *p = PaintOf(G_Editor.cursor, e);
    ASSERT_NE(p, nullptr);
    // The distance is measured in world units: 1 - 2/3 leaves about a third, or roughly 84 of 255.
    // Measured in the model's own units the vertex would be 1 away and get about two thirds.
    EXPECT_EQ(p->weights[VertexAt(1, 0)], (int)((1 - Distance(1, 0, 2) / 3) * 255));

    Script("editor_mode_geometry");
    Frame();
    // The start value of -1 cannot pass the check below, so the test fails if no triangle in the
    // set contains the vertex.
    float weight = -1;
    for (uint32_t f = 0; f < G_Editor.cursor.facecount; f++)
        for (int c = 0; c < 3; c++)
            if (GridModel()->element3i[3 * G_Editor.cursor.faces[f].triangle + c] == VertexAt(1, 0))
                weight = G_Editor.cursor.faces[f].weights[c];
    EXPECT_NEAR(weight, 1 - Distance(1, 0, 2) / 3, 1e-6);
}

} // namespace
