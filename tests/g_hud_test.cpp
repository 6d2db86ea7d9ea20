/*
 * The HUD on the tests' recording GL table in an 800 x 600 window: the
 * default layout, which slots each kind of local entity gets, the elements'
 * texts, glyph sizes and colours, the pain flash, team rows and the
 * scoreboard, read back from the glyphs and rectangles drawn.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_editor.h"
#include "g_hud.h"
#include "g_input.h"
#include "g_main.h"
#include "g_world.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"
#include "test_support.h"
#include "test_world.h"
#include "texture.h"

namespace {

// Fixture that runs the HUD against a recording GL table. A test puts entities and records into
// the world by hand, calls Draw for one frame, then reads that frame back through Row, RowColours
// and WhiteRects, or asks Enabled which slots it used. The client globals name slot 1 as the
// viewer, which is the slot Local fills, so the two must stay in step. Much of the state is
// global, so SetUp and TearDown both clear it.
class HudTest : public ::testing::Test {
protected:
    G_EntityClass *soldier = nullptr, *editorClass = nullptr, *gun = nullptr;
    G_EntityClass *playerInfo = nullptr, *teamInfo = nullptr;
    G_Entity *local = nullptr;

    void SetUp() override
    {
        Test_GameUp();
        // The window size and the GL table are in place before R_Init runs. A failed ASSERT here
        // ends SetUp, and the test body is then skipped while TearDown still runs.
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 800;
        System_State.height = 600;
        TestGL_Reset();
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        soldier = Test_DefineClass("soldier", "null");
        editorClass = Test_DefineClass("mapper", "null");
        gun = Test_DefineClass("gun", "null");
        playerInfo = Test_DefineClass("playerinformation", "playerinformation");
        teamInfo = Test_DefineClass("teaminformation", "teaminformation");
        SetClassFields();
        memset(&G_Editor, 0, sizeof(G_Editor));
        // The client count sets the scoreboard panel's height even when fewer players are listed:
        // 4 clients give 5.5 rows of 8 pixels, which is 44.
        G_ClientGlobals.maxclients = 4;
        G_ClientGlobals.playerindex = 1;
    }
    void TearDown() override
    {
        // The reverse of SetUp: the renderer goes down while the table is still bound, and the
        // world goes last.
        R_Shutdown();
        DynGL_UnloadLibrary();
        TestGL_Reset();
        memset(&System_State, 0, sizeof(System_State));
        memset(&G_Editor, 0, sizeof(G_Editor));
        Test_GameDown();
    }

    // Kept apart from SetUp because Reset has to apply the same fields again after
    // Test_WorldReset.
    void SetClassFields()
    {
        soldier->health = 100;
        editorClass->editor = 1;
    }
    /* An empty world with the same classes. */
    void Reset()
    {
        Test_WorldReset();
        SetClassFields();
        memset(G_World.players, 0, sizeof(G_World.players));
        local = nullptr;
    }
    // Binds key 113 to the scores input and presses it. No release follows, so the scoreboard
    // stays up for the draws after it.
    static void ShowScores()
    {
        Shell_ExecuteText("console", "input showscores 1 key 113\n");
        G_Input_KeyEvent(SYSTEM_BUTTON_KEY, 0, 113, 0, 1);
    }
    G_Entity *New(G_EntityClass *eclass)
    {
        return G_Entity_New(NULL, eclass, &G_IdentityMotion);
    }
    /* The local player (slot 1) controlling an entity of eclass. */
    G_Entity *Local(G_EntityClass *eclass)
    {
        // A second call hands slot 1 to the new entity, while the earlier one stays in the world
        // without a player.
        local = New(eclass);
        G_World.players[1].inuse = 1;
        G_World.players[1].entity = local;
        return local;
    }
    // The record is not spawned, so its place in the slot map is filled here by hand. The map
    // holds entity indices, not pointers.
    G_Entity *PlayerRecord(int slot, const char *name, double score, uint32_t team)
    {
        G_Entity *e = New(playerInfo);
        e->playerindex = slot;
        e->score = score;
        e->team = team;
        String_Set(&e->name, G_Globals.worldZone, name, __FILE__, __LINE__);
        G_World.playerinformation[slot] = G_Entity_GetIndex(e);
        return e;
    }
    G_Entity *TeamRecord(uint32_t team, const char *name, uint32_t flags, double score)
    {
        G_Entity *e = New(teamInfo);
        e->team = team;
        e->teamflags = flags;
        e->score = score;
        String_Set(&e->name, G_Globals.worldZone, name, __FILE__, __LINE__);
        // As with players, the map entry is an index, and a second record for the same team takes
        // over the entry.
        G_World.teaminformation[team] = G_Entity_GetIndex(e);
        return e;
    }
    void Draw()
    {
        // Without this the glyphs of earlier frames would be read together with the new ones.
        TestGL_ClearCalls();
        G_Hud_Draw();
    }
    // Relies on the return value of G_Hud_GetSlotRect, not on the rectangle, which is filled in
    // for unused slots as well. The slots come out in ascending order, so expected lists must be
    // written that way.
    static std::vector<int> Enabled()
    {
        std::vector<int> slots;
        double rect[4];
        for (int i = 0; i < G_HUD_NUMSLOTS; i++)
            if (G_Hud_GetSlotRect(i, rect))
                slots.push_back(i);
        return slots;
    }
    /* The glyphs drawn on the row at y, as text from x in cells of w, and their colour indices. */
    static std::string Row(double y, double x, double w) { return TestGL_GlyphRow((float)y, (float)x, (float)w); }
    // One letter per glyph, in drawing order: entry 0 of the colour table gives 'a', entry 1 gives
    // 'b'. Spaces leave no glyph and so no letter. The range takes in x0 but not x1, which lets a
    // test leave out other elements on the same row.
    static std::string RowColours(double y, double x0 = -1e9, double x1 = 1e9)
    {
        std::string colours;
        for (const TestGLGlyph &g : TestGL_Glyphs()) {
            if (fabsf(g.y - (float)y) > 0.01f || g.x < x0 || g.x >= x1)
                continue;
            // The first equal entry wins. A colour that is not in the table adds no letter, so the
            // string comes out shorter than expected and the comparison fails.
            for (int c = 0; c < Con_NumColors; c++)
                if (!memcmp(g.color, Con_ColorTable[c], sizeof(g.color))) {
                    colours += (char)('a' + c);
                    break;
                }
        }
        return colours;
    }
    /* Rectangles (one quad over the whole texture), as x, y, w, h and colour. */
    static std::vector<std::vector<float>> WhiteRects()
    {
        std::vector<std::vector<float>> rects;
        for (const TestGLDraw &d : TestGL_Draws()) {
            // The size is tested first, so that vertices[2] is read only when it exists.
            if (d.vertices.size() != 6 || d.vertices[2].s != 1 || d.vertices[2].t != 1)
                continue;
            // The smallest and largest coordinates are taken over all six vertices, so the result
            // does not depend on the corner the quad starts from. The list keeps the drawing
            // order, which tests use to tell a panel from its border.
            float x0 = d.vertices[0].x, y0 = d.vertices[0].y, x1 = x0, y1 = y0;
            for (const TestGLVertex &v : d.vertices) {
                x0 = fminf(x0, v.x), y0 = fminf(y0, v.y), x1 = fmaxf(x1, v.x), y1 = fmaxf(y1, v.y);
            }
            rects.push_back({x0, y0, x1 - x0, y1 - y0, d.color[0], d.color[1], d.color[2], d.color[3]});
        }
        return rects;
    }
};

TEST_F(HudTest, DefaultLayoutAt800x600)
{
    const double expected[G_HUD_NUMSLOTS][4] = {
        {0, 0, 2, 2},       {720, 592, 80, 8},  {0, 568, 0, 32},   {0, 568, 0, 8},   {224, 32, 352, 8},
        {512, 568, 128, 32}, {272, 568, 128, 32}, {400, 568, 112, 32}, {0, 512, 64, 16}, {0, 536, 64, 64},
    };
    R_Set2DScreen(0, 0, 800, 600);
    for (int i = 0; i < G_HUD_NUMSLOTS; i++) {
        double rect[4];
        // No frame has been drawn in this test, so every slot reports 0 as unused but still gives
        // its rectangle.
        EXPECT_EQ(G_Hud_GetSlotRect(i, rect), 0) << i;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(rect[k], expected[i][k]) << "slot " << i << " " << k;
    }
    /* The 2D screen's origin moves every slot. */
    R_Set2DScreen(10, 20, 800, 600);
    double rect[4];
    G_Hud_GetSlotRect(G_HUDSLOT_FUEL, rect);
    // The fuel slot's 512 and 568 plus the origin's 10 and 20.
    EXPECT_EQ(rect[0], 522);
    EXPECT_EQ(rect[1], 588);
    for (int slot : {-1, (int)G_HUD_NUMSLOTS}) {
        // Starting from ones shows that the rectangle is cleared for a bad index: left alone, it
        // would add up to 4.
        double r[4] = {1, 1, 1, 1};
        EXPECT_EQ(G_Hud_GetSlotRect(slot, r), 0);
        EXPECT_EQ(r[0] + r[1] + r[2] + r[3], 0);
    }
}

TEST_F(HudTest, SlotsFollowTheLocalEntityAndTheSettings)
{
    struct Case {
        const char *what;
        int kind; /* 0 none, 1 soldier, 2 editor class */
        const char *fps, *speeds, *crosshair;
        bool item, teams, showscores;
        std::vector<int> slots;
    } cases[] = {
        {"nobody", 0, "0", "0", "1", false, false, false, {}},
        {"nobody, counters on", 0, "1", "1", "1", false, false, true,
         {G_HUDSLOT_FPS, G_HUDSLOT_SPEEDS, G_HUDSLOT_SCOREBOARD}},
        {"soldier", 1, "0", "0", "1", false, false, false,
         {G_HUDSLOT_CROSSHAIR, G_HUDSLOT_FUEL, G_HUDSLOT_HEALTH, G_HUDSLOT_SCORE}},
        {"armed soldier in teams", 1, "0", "0", "0", true, true, false,
         {G_HUDSLOT_FUEL, G_HUDSLOT_HEALTH, G_HUDSLOT_AMMO, G_HUDSLOT_SCORE, G_HUDSLOT_TEAMSCORES}},
        {"editor, settings off", 2, "0", "0", "0", true, true, false,
         {G_HUDSLOT_CROSSHAIR, G_HUDSLOT_FPS, G_HUDSLOT_EDITOR, G_HUDSLOT_SPEEDS}},
    };
    for (const Case &c : cases) {
        Reset();
        Cvar_Set("g_showfps", c.fps);
        Cvar_Set("g_showspeeds", c.speeds);
        Cvar_Set("g_showcrosshair", c.crosshair);
        Shell_ExecuteText("console", "input showscores 1 key 113\n");
        // The key's state is sent in every case, since a press outlives Reset. The second case
        // holds the key down, and the 0 sent by the third releases it again.
        G_Input_KeyEvent(SYSTEM_BUTTON_KEY, 0, 113, 0, c.showscores);
        if (c.kind)
            Local(c.kind == 1 ? soldier : editorClass);
        if (c.item) {
            ASSERT_NE(G_Entity_Inventory_AddItem(local, NULL, gun), nullptr);
        }
        if (c.teams) {
            // Team 0 has no flags and would not bring up the team slot by itself; Red with flags 3
            // does.
            TeamRecord(0, "Neutral", 0, 0);
            TeamRecord(1, "Red", 3, 0);
        }
        Draw();
        EXPECT_EQ(Enabled(), c.slots) << c.what;
    }
}

TEST_F(HudTest, AmountsRoundTheirTextAndColourByTheirValue)
{
    struct Case {
        float value;
        // The text is rounded and padded to four places, but grows when the number needs more, as
        // 12346 does. The colour goes by the unrounded value: 24.6 reads 25 and is still red, and
        // 99.6 reads 100 but is blue, not white.
        const char *text;
        const char *colours; /* 'a' white, 'b' red, 'e' blue per glyph */
    } cases[] = {
        {24.4f, "  24", "bb"}, {24.6f, "  25", "bb"}, {99.6f, " 100", "eee"},
        {100, " 100", "aaa"},  {-3, "  -3", "bb"},    {12345.6f, "12346", "aaaaa"},
    };
    Local(soldier);
    for (const Case &c : cases) {
        local->fuel = c.value;
        local->health = c.value;
        Draw();
        /* Fuel at (512, 568), health at (272, 568), 32-pixel glyphs. */
        std::vector<TestGLGlyph> glyphs = TestGL_Glyphs();
        EXPECT_EQ(Row(568, 512, 32), c.text) << c.value;
        EXPECT_EQ(Row(568, 272, 32).substr(0, strlen(c.text)), c.text) << c.value;
        std::string colours = RowColours(568);
        // The row holds health first and then fuel. Both were given the same value, so the
        // expected colours are simply repeated.
        EXPECT_EQ(colours, std::string(c.colours) + c.colours) << c.value;
        for (const TestGLGlyph &g : glyphs)
            if (fabsf(g.y - 568) < 0.01f) {
                EXPECT_EQ(g.width, 32);
            }
    }
}

TEST_F(HudTest, PainFlashesTheWindowRed)
{
    struct Case {
        // Pain counts in relation to the class's health: 4 of 100 gives 0.2, while 20 of 100 stops
        // at 0.4. A class health of 0 gives 0.4 too and must not upset the division. Very small
        // and negative pain draw nothing.
        double classHealth;
        float pain;
        float flash; /* 0: no flash */
    } cases[] = {
        {100, 0, 0}, {100, 4, 0.2f}, {100, 20, 0.4f}, {0, 1, 0.4f}, {100, 0.05f, 0}, {100, -5, 0},
    };
    Local(soldier);
    for (const Case &c : cases) {
        soldier->health = c.classHealth;
        local->pain = c.pain;
        Draw();
        std::vector<std::vector<float>> flashes;
        // Picks out red rectangles, because the green crosshair is in the list as well.
        for (const std::vector<float> &r : WhiteRects())
            if (r[4] == 1 && r[5] == 0)
                flashes.push_back(r);
        if (c.flash == 0) {
            EXPECT_TRUE(flashes.empty()) << c.pain;
            continue;
        }
        ASSERT_EQ(flashes.size(), 1u) << c.pain;
        // The flash reaches one pixel past the 800 x 600 window on every side.
        EXPECT_EQ(flashes[0], (std::vector<float>{-1, -1, 802, 602, 1, 0, 0, c.flash})) << c.pain;
    }
}

TEST_F(HudTest, AmmunitionShowsTheItemsCountsOfEachWeaponItHas)
{
    Local(soldier);
    G_Entity *item = G_Entity_Inventory_AddItem(local, NULL, gun);
    ASSERT_NE(item, nullptr);
    item->ammo[0] = 7;
    item->ammo[1] = 12;
    struct Case {
        double max1, max2;
        std::string line1, line2; /* at y 568 and 584, 16-pixel glyphs from x 400 */
    } cases[] = {
        {50, 30, "  7/ 50", " 12/ 30"},
        {0, 30, "       ", " 12/ 30"},
        {120, 0, "  7/120", ""},
    };
    for (const Case &c : cases) {
        gun->weapons[0].max = c.max1;
        gun->weapons[1].max = c.max2;
        Draw();
        // Seven cells of 16 pixels run from 400 to 512, where the fuel number starts on the same
        // row. That number is why a missing first line reads as seven spaces, while the second
        // row, which has nothing further right, reads as empty.
        EXPECT_EQ(Row(568, 400, 16).substr(0, 7), c.line1);
        EXPECT_EQ(Row(584, 400, 16), c.line2);
    }
}

TEST_F(HudTest, TeamScoresListTheTeamsMarkedForIt)
{
    Local(soldier);
    local->team = 2;
    PlayerRecord(1, "Me", 42, 2);
    TeamRecord(0, "Neutral", 0, 99);
    TeamRecord(1, "Red", 3, 5);
    TeamRecord(2, "Blue", 2, 17);
    /* A remote client has only the records: no team was counted here. */
    G_World.teamcount = 0;
    Draw();
    /* Team slot (0, 536, 64, 64): rows of 16, the first one (team 0) not listed. */
    EXPECT_EQ(Row(536, 0, 16), "");
    EXPECT_EQ(Row(552, 0, 16), "   5");
    EXPECT_EQ(Row(568, 0, 16).substr(0, 5), "  17 ");
    EXPECT_EQ(RowColours(552), "b");
    // Health and fuel share this row, so the colours are taken only from the 64 pixels of the team
    // slot.
    EXPECT_EQ(RowColours(568, 0, 64), "aa");
    /* The player's score in the score slot (0, 512), 16-pixel glyphs. */
    EXPECT_EQ(Row(512, 0, 16), "  42");

    /* A map entry that names some other entity is no team. */
    G_World.teaminformation[1] = G_Entity_GetIndex(local);
    G_World.teaminformation[2] = G_Entity_GetIndex(local);
    Draw();
    // The score slot stays, because the player's own record was not touched.
    EXPECT_EQ(Enabled(), (std::vector<int>{G_HUDSLOT_CROSSHAIR, G_HUDSLOT_FUEL, G_HUDSLOT_HEALTH, G_HUDSLOT_SCORE}));
}

TEST_F(HudTest, ScoreboardListsPlayersInItsPanel)
{
    Local(soldier);
    G_World.players[1].ping = 48;
    G_World.players[1].packetloss = 3;
    G_World.players[3].inuse = 1;
    G_World.players[3].ping = 250;
    PlayerRecord(1, "Me", 42, 1);
    PlayerRecord(3, "^1Rival", 7, 2);
    TeamRecord(1, "Redcoats of old", 3, 0);
    TeamRecord(2, "Blue", 3, 0);
    ShowScores();
    Draw();
    /* Slot (224, 32, 352, 8); 4 clients: a panel of 5.5 rows. */
    std::vector<std::vector<float>> rects = WhiteRects();
    ASSERT_GE(rects.size(), 5u);
    // The panel is the slot grown by one pixel on each side, 352 x 44 becoming 354 x 46. The four
    // border strips lie one pixel further out, so they start at 222 and 30.
    EXPECT_EQ(rects[0], (std::vector<float>{223, 31, 354, 46, 0, 0.3f, 0, 0.4f}));
    EXPECT_EQ(rects[1], (std::vector<float>{222, 30, 356, 1, 0, 1, 0, 1}));
    EXPECT_EQ(rects[2], (std::vector<float>{222, 77, 356, 1, 0, 1, 0, 1}));
    EXPECT_EQ(rects[3], (std::vector<float>{222, 31, 1, 46, 0, 1, 0, 1}));
    EXPECT_EQ(rects[4], (std::vector<float>{577, 31, 1, 46, 0, 1, 0, 1}));
    EXPECT_EQ(Row(32, 224, 8), "  # score ping pl% team     name");
    // Slots 0 and 2 are not in use and leave no gap between the lines. The team name is cut to its
    // column of eight letters.
    EXPECT_EQ(Row(44, 224, 8), "  1    42   48   3 Redcoats Me");
    EXPECT_EQ(Row(52, 224, 8), "  3     7  250   0 Blue     Rival");
    // The ten white glyphs are 3, 7, 250, 0 and Blue. The ^1 in the name is not drawn but turns
    // the five letters after it red.
    EXPECT_EQ(RowColours(52), std::string(10, 'a') + std::string(5, 'b'));
}

TEST_F(HudTest, LongTextsAreCutToTheirBuffers)
{
    Local(soldier);
    std::string name(1023, 'n');
    PlayerRecord(1, name.c_str(), 0, 0);
    ShowScores();
    // 127 glyphs of 8 pixels take 1016 pixels, more than the usual window has, so the screen is
    // made wide enough for whole lines. The slots move with the width, hence the rectangles are
    // asked for below.
    R_Set2DScreen(0, 0, 100000, 600);
    System_State.width = 100000;
    Draw();
    /* A line of the scoreboard holds 127 characters. */
    double rect[4];
    G_Hud_GetSlotRect(G_HUDSLOT_SCOREBOARD, rect);
    std::string row = Row(rect[1] + 12, rect[0], 8);
    EXPECT_EQ(row.size(), 127u);
    // The fixed columns take 28 characters, the team name being blank for want of a record, which
    // leaves 99 for the name.
    EXPECT_EQ(row.substr(0, 28), "  1     0    0   0          ");

    /* The editor's lines hold 255 characters, whatever the numbers. */
    Local(editorClass);
    // 1e300 has 301 digits before its point, so the first number alone overfills the line.
    Mat4_SetTranslate(&local->eyetransform, 1e300, -1e300, 1e300);
    G_Editor.cursorposition[0] = 1e300;
    G_Editor.selection.facecount = 5;
    Draw();
    G_Hud_GetSlotRect(G_HUDSLOT_EDITOR, rect);
    row = Row(rect[1], rect[0], 8);
    EXPECT_EQ(row.size(), 255u);
    EXPECT_EQ(row.substr(0, 7), "camera ");
    EXPECT_EQ(Row(rect[1] + 24, rect[0], 8).substr(0, 40), "selected:    5 faces   0 entities       ");
}

TEST_F(HudTest, EditorStatusAndFrameRate)
{
    Local(editorClass);
    Mat4_SetTranslate(&local->eyetransform, 1, 2, 3);
    G_Editor.gridnormal[2] = 1;
    G_Editor.griddist = -2;
    G_Editor.gridscale = 0.5;
    G_Editor.cursorradius = 4;
    G_Editor.cursorexponent = 2;
    G_Editor.cursorstrength = 1;
    G_Editor.cursor.facecount = 12;
    G_Editor.cursor.entitycount = 3;
    G_ClientGlobals.framesPerSecond = 59.5;
    Draw();
    EXPECT_EQ(Row(568, 0, 8),
              "camera     1.0000     2.0000     3.0000 cursor     0.0000     0.0000     0.0000");
    EXPECT_EQ(Row(576, 0, 8), "plane  0.0000  0.0000  1.0000    -2.0000 : grid     0.5000 scale  0.0  0.0  0.0");
    EXPECT_EQ(Row(584, 0, 8), "r=4.0000 exp=2.0000 s=1.0000 :   12 faces   3 entities");
    /* The last editor line and the frame rate share a row. */
    EXPECT_EQ(Row(592, 0, 8), "selected:    0 faces   0 entities" + std::string(57, ' ') + "fps  59.50");
    /* The crosshair: a green 2 x 2 square at slot 0's offset. */
    std::vector<std::vector<float>> rects = WhiteRects();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.back(), (std::vector<float>{0, 0, 2, 2, 0, 1, 0, 1}));
}

} // namespace
