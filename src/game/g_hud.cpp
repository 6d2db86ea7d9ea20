/*
 * g_hud.cpp -- the HUD frame: the 2D setup, the choice of slots and the
 * elements in their fixed order, the scoreboard and its panel.
 *
 * Values come from the local player's entity, its class, its first
 * inventory item, the player and team information records (found through
 * the world's maps, and only when the record there is of that kind and
 * for that slot or team), the client's frame rate and the editor's state.
 * Every text is formatted with System_snprintf into a buffer of the
 * element's size, so long names and huge numbers are cut, never overrun.
 */
#include "g_hud.h"

#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_editor.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_input.h"
#include "g_world.h"
#include "m_menucore.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "r_view.h"
#include "system.h"

// Draws the 2D overlay of one frame. G_Hud_Draw sets up the screen and drawing state, switches
// slots on or off from the local entity, cvars and input, then fetches each slot's rectangle and
// draws those that are on, with the menus last. The layout sits in G_ClientGlobals:
// G_Hud_InitLayout has to fill it beforehand, while the enabled flags are rewritten each frame.
// Elements that read the local entity rely on their slots being on only when there is one.
#define G_HUD_DEPTHRANGE 4096.0f
#define G_HUD_MAXTEAMROWS 4
// Bit in a team record's teamflags; teams without it get no row in the team scores.
#define G_HUD_TEAMLISTED 2u
// Highest opacity of the red pain flash, so the view stays visible through it.
#define G_HUD_FLASHMAX 0.4
#define G_HUD_HEADERGLYPH 8.0f

/* Start colours of Con_ColorTable. */
#define G_HUD_WHITE 0
#define G_HUD_RED 1
#define G_HUD_BLUE 4

// Each row holds the enabled flag, the anchor as a fraction of the screen, the offset in pixels,
// and the width and height; its position is the slot number. Widths follow the text: "fps%7.2f" is
// 10 glyphs of 8 pixels, hence 80.
static const G_HudSlot G_Hud_DefaultSlots[G_HUD_NUMSLOTS] = {
    {0, 0, 0, 0, 0, 2, 2},               /* crosshair; its offset follows the mouse */
    {0, 1, 1, -80, -8, 80, 8},           /* frame rate */
    {0, 0, 1, 0, -32, 0, 32},            /* editor status, 4 lines */
    {0, 0, 1, 0, -32, 0, 8},             /* renderer statistics */
    {0, 0.5, 0, -176, 32, 352, 8},       /* scoreboard */
    {0, 0.8, 1, -128, -32, 128, 32},     /* fuel */
    {0, 0.5, 1, -128, -32, 128, 32},     /* health and pain flash */
    {0, 0.5, 1, 0, -32, 112, 32},        /* ammunition, 2 lines */
    {0, 0, 1, 0, -88, 64, 16},           /* player score */
    {0, 0, 1, 0, -64, 64, 64},           /* team scores, 4 rows */
};

// A colour table with one entry, for the scoreboard header, which is drawn with this in place of
// Con_ColorTable.
static const float G_Hud_Green[1][4] = {{0, 1, 0, 1}};

void G_Hud_InitLayout(void)
{
    memcpy(G_ClientGlobals.hudlayout.slots, G_Hud_DefaultSlots, sizeof(G_Hud_DefaultSlots));
}

// Fills rect whether or not the slot is on and returns the enabled flag, so callers can fetch and
// test in one step. A slot number out of range gives a zero rectangle and 0.
int G_Hud_GetSlotRect(int slot, double rect[4])
{
    const G_HudSlot *s;

    if (slot < 0 || slot >= G_HUD_NUMSLOTS) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return 0;
    }
    s = &G_ClientGlobals.hudlayout.slots[slot];
    // Anchor times screen size plus offset. On a screen 640 wide starting at 0, the scoreboard
    // begins at 0.5 * 640 - 176 = 144 and, being 352 wide, ends at 496, which centres it.
    rect[0] = R_State.screen2D.x + s->offsetx + s->anchorx * R_State.screen2D.width;
    rect[1] = R_State.screen2D.y + s->offsety + s->anchory * R_State.screen2D.height;
    rect[2] = s->width;
    rect[3] = s->height;
    return s->enabled;
}

/* ---------------------------------------------------------------------- */
/* What the HUD shows. */

static int G_Hud_CvarOn(const char *name)
{
    return Cvar_GetValue(name)->intvalue != 0;
}

// Tells an entity's kind by the name of its code class, not by its entity class. Each pointer on
// the way is tested first, so an empty entity simply does not match.
static int G_Hud_IsRecord(const G_Entity *e, const char *codename)
{
    return e && e->eclass && e->eclass->codeclass && e->eclass->codeclass->name &&
           !strcmp(e->eclass->codeclass->name, codename);
}

/* The entity the local player controls, null when there is none. */
static G_Entity *G_Hud_LocalEntity(void)
{
    const G_PlayerState *player;
    int index = G_ClientGlobals.playerindex;

    // The index is checked because it is used directly on the players array; one out of range
    // counts as having no local entity.
    if (index < 0 || index >= G_WORLD_MAXPLAYERS)
        return NULL;
    player = &G_World.players[index];
    // An entity without a class is refused here, which lets the drawing code read local->eclass
    // without testing it.
    if (!player->inuse || !player->entity || !player->entity->eclass)
        return NULL;
    return player->entity;
}

static G_Entity *G_Hud_PlayerInformation(int slot)
{
    G_Entity *e;
    uint32_t index;

    if (slot < 0 || slot >= G_WORLD_MAXPLAYERS)
        return NULL;
    index = G_World.playerinformation[slot];
    e = index < G_MAX_ENTITIES ? &G_World.entities[index] : NULL;
    // The map entry alone proves nothing: index 0 or a reused entity can be something else. The
    // record must be of the right kind and carry this slot's number.
    return G_Hud_IsRecord(e, "playerinformation") && e->playerindex == slot ? e : NULL;
}

static G_Entity *G_Hud_TeamInformation(uint32_t team)
{
    G_Entity *e;
    uint32_t index;

    if (team >= G_WORLD_MAXTEAMS)
        return NULL;
    index = G_World.teaminformation[team];
    e = index < G_MAX_ENTITIES ? &G_World.entities[index] : NULL;
    return G_Hud_IsRecord(e, "teaminformation") && e->team == team ? e : NULL;
}

/*
 * Only the server counts the teams it adds; a remote client knows them from
 * the records it was sent: one past the highest team in its map.
 */
static uint32_t G_Hud_TeamCount(void)
{
    // Capped first, so that neither the loop nor the result goes past the team map.
    uint32_t count = G_World.teamcount < G_WORLD_MAXTEAMS ? G_World.teamcount : G_WORLD_MAXTEAMS;
    uint32_t t;

    // Gaps are counted in: with a count of 0 and records for teams 0 and 2, the result is 3.
    // Callers must therefore expect a team without a record.
    for (t = count; t < G_WORLD_MAXTEAMS; t++)
        if (G_Hud_TeamInformation(t))
            count = t + 1;
    return count;
}

/* The local entity's first inventory item, when it has a class. */
static G_Entity *G_Hud_FirstItem(G_Entity *local)
{
    G_Entity *item = G_Entity_Inventory_GetItem(local, 0);

    return item && item->eclass ? item : NULL;
}

static void G_Hud_ChooseSlots(G_Entity *local)
{
    G_HudSlot *slots = G_ClientGlobals.hudlayout.slots;
    int i;

    // Starts from everything off, so each branch names only what it shows and nothing stays on
    // from the last frame.
    for (i = 0; i < G_HUD_NUMSLOTS; i++)
        slots[i].enabled = 0;
    // Without a local entity only slots that don't need one may be enabled, since G_Hud_Draw
    // passes the null pointer on unchecked.
    if (!local) {
        slots[G_HUDSLOT_FPS].enabled = G_Hud_CvarOn("g_showfps");
        slots[G_HUDSLOT_SPEEDS].enabled = G_Hud_CvarOn("g_showspeeds");
    } else if (local->eclass->editor) {
        slots[G_HUDSLOT_CROSSHAIR].enabled = 1;
        slots[G_HUDSLOT_FPS].enabled = 1;
        slots[G_HUDSLOT_EDITOR].enabled = 1;
        slots[G_HUDSLOT_SPEEDS].enabled = 1;
    } else {
        slots[G_HUDSLOT_CROSSHAIR].enabled = G_Hud_CvarOn("g_showcrosshair");
        slots[G_HUDSLOT_FPS].enabled = G_Hud_CvarOn("g_showfps");
        slots[G_HUDSLOT_SPEEDS].enabled = G_Hud_CvarOn("g_showspeeds");
        slots[G_HUDSLOT_FUEL].enabled = 1;
        slots[G_HUDSLOT_HEALTH].enabled = 1;
        slots[G_HUDSLOT_SCORE].enabled = 1;
        // The ammunition comes from the first inventory item, so without one the slot stays off.
        slots[G_HUDSLOT_AMMO].enabled = G_Hud_FirstItem(local) != NULL;
        // With fewer than two teams there is nothing to compare, so the list is hidden.
        slots[G_HUDSLOT_TEAMSCORES].enabled = G_Hud_TeamCount() >= 2;
    }
    // Set outside the branches, so the scoreboard can be called up in the editor and without a
    // local entity too.
    slots[G_HUDSLOT_SCOREBOARD].enabled = G_Input_GetAxis("showscores") > 0.5;
}

/* ---------------------------------------------------------------------- */
/* Drawing. */

static void G_Hud_Text(const char *text, double x, double y, double size, int colour)
{
    R_DrawString(text, 0, (float)x, (float)y, (float)size, (float)size, Con_ColorTable, Con_NumColors, colour);
}

/* Low amounts in red, middling in blue; decided on the value, whatever the rounding shows. */
static void G_Hud_Amount(double value, const double rect[4])
{
    char text[G_HUD_TEXTSIZE];
    // 24.6 is printed as 25 but still drawn in red, and 99.7 is printed as 100 in blue.
    int colour = value < 25 ? G_HUD_RED : value < 100 ? G_HUD_BLUE : G_HUD_WHITE;

    System_snprintf(text, sizeof(text), "%4.0f", value);
    // The slot's height is the glyph size: four glyphs of 32 pixels fill the slot's width of 128.
    G_Hud_Text(text, rect[0], rect[1], rect[3], colour);
}

static void G_Hud_DrawHealth(const G_Entity *local, const double rect[4])
{
    // Held to at least 1, so a class with no health set does not cause a division by zero below.
    double maxHealth = local->eclass->health > 1 ? local->eclass->health : 1;
    // The flash grows with pain relative to full health: with 100 health, 4 pain gives 0.2, and
    // from 8 pain on the cap of 0.4 applies.
    double flash = 5 * local->pain / maxHealth;

    if (flash > G_HUD_FLASHMAX)
        flash = G_HUD_FLASHMAX;
    // Below one step of an 8-bit colour channel the flash would not show, so the full-screen
    // rectangle is skipped.
    if (flash >= 1.0 / 256) {
        R_SetTexture(0, R_State.whiteTexture);
        R_SetColor(1, 0, 0, (float)flash);
        R_DrawRect(-1, -1, (float)System_State.width + 2, (float)System_State.height + 2);
        // White and the font texture are put back because the health number and the elements after
        // it are drawn with the current state.
        R_SetColor(1, 1, 1, 1);
        R_SetTexture(0, R_State.fontTexture);
    }
    G_Hud_Amount(local->health, rect);
}

static void G_Hud_DrawAmmo(G_Entity *local, const double rect[4])
{
    const G_Entity *item = G_Hud_FirstItem(local);
    char text[G_HUD_TEXTSIZE];
    int w;

    if (!item)
        return;
    for (w = 0; w < G_ENTITYCLASS_WEAPONS; w++) {
        double max = item->eclass->weapons[w].max;
        // A maximum of 0 means this weapon has no ammunition to show; its row stays blank and the
        // other keeps its place.
        if (max == 0)
            continue;
        System_snprintf(text, sizeof(text), "%3.0f/%3.0f", item->ammo[w], max);
        // Each weapon gets half the slot: with a height of 32, weapon 1 is drawn 16 pixels down
        // with 16-pixel glyphs. Seven of them fill the width of 112.
        G_Hud_Text(text, rect[0], rect[1] + w * rect[3] / 2, rect[3] / 2, G_HUD_WHITE);
    }
}

static void G_Hud_DrawScore(const double rect[4])
{
    const G_Entity *info = G_Hud_PlayerInformation(G_ClientGlobals.playerindex);
    char text[G_HUD_TEXTSIZE];

    // Until a matching player record exists, the score is shown as 0.
    System_snprintf(text, sizeof(text), "%4.0f", info ? info->score : 0.0);
    G_Hud_Text(text, rect[0], rect[1], rect[3], G_HUD_WHITE);
}

static void G_Hud_DrawTeamScores(const G_Entity *local, const double rect[4])
{
    uint32_t count = G_Hud_TeamCount(), t;
    char text[G_HUD_TEXTSIZE];

    if (count > G_HUD_MAXTEAMROWS)
        count = G_HUD_MAXTEAMROWS;
    for (t = 0; t < count; t++) {
        const G_Entity *team = G_Hud_TeamInformation(t);
        // A skipped team leaves its row empty, since the position below follows the team number
        // and not the rows drawn so far.
        if (!team || !(team->teamflags & G_HUD_TEAMLISTED))
            continue;
        System_snprintf(text, sizeof(text), "%4.0f", team->score);
        // The local player's own team is white, the others red.
        G_Hud_Text(text, rect[0], rect[1] + t * rect[3] / 4, rect[3] / 4,
                   t == local->team ? G_HUD_WHITE : G_HUD_RED);
    }
}

static void G_Hud_DrawEditor(const G_Entity *local, const double rect[4])
{
    const G_EditorState *ed = &G_Editor;
    // Four lines share the slot, so a height of 32 gives 8-pixel glyphs and line steps.
    double g = rect[3] / 4;
    char text[G_HUD_TEXTSIZE];

    // The camera position is the last column of the eye transform, the cursor position comes from
    // the editor state.
    System_snprintf(text, sizeof(text), "camera %10.4f %10.4f %10.4f cursor %10.4f %10.4f %10.4f",
                    MAT4(&local->eyetransform, 0, 3), MAT4(&local->eyetransform, 1, 3),
                    MAT4(&local->eyetransform, 2, 3), ed->cursorposition[0], ed->cursorposition[1],
                    ed->cursorposition[2]);
    G_Hud_Text(text, rect[0], rect[1], g, G_HUD_WHITE);
    System_snprintf(text, sizeof(text), "plane %7.4f %7.4f %7.4f %10.4f : grid %10.4f scale %4.1f %4.1f %4.1f",
                    ed->gridnormal[0], ed->gridnormal[1], ed->gridnormal[2], ed->griddist, ed->gridscale,
                    ed->selectionscale[0], ed->selectionscale[1], ed->selectionscale[2]);
    G_Hud_Text(text, rect[0], rect[1] + g, g, G_HUD_WHITE);
    System_snprintf(text, sizeof(text), "r=%.4f exp=%.4f s=%2.4f : %4i faces %3i entities", ed->cursorradius,
                    ed->cursorexponent, ed->cursorstrength, (int)ed->cursor.facecount, (int)ed->cursor.entitycount);
    G_Hud_Text(text, rect[0], rect[1] + 2 * g, g, G_HUD_WHITE);
    System_snprintf(text, sizeof(text), "selected: %4i faces %3i entities", (int)ed->selection.facecount,
                    (int)ed->selection.entitycount);
    G_Hud_Text(text, rect[0], rect[1] + 3 * g, g, G_HUD_WHITE);
}

// Everything is drawn outside the given area: the fill reaches one pixel beyond it and the border
// lies one further. For x = 10 and width = 100 the fill covers columns 9 to 110, with border lines
// at 8 and 111. The white texture and green colour stay set, so the caller must choose its own
// before drawing text.
void G_Hud_DrawPanel(float x, float y, float width, float height)
{
    R_SetTexture(0, R_State.whiteTexture);
    R_SetColor(0, 0.3f, 0, 0.4f);
    R_DrawRect(x - 1, y - 1, width + 2, height + 2);
    R_SetColor(0, 1, 0, 1);
    R_DrawRect(x - 2, y - 2, width + 4, 1);
    R_DrawRect(x - 2, y + height + 1, width + 4, 1);
    R_DrawRect(x - 2, y - 1, 1, height + 2);
    R_DrawRect(x + width + 1, y - 1, 1, height + 2);
}

void G_Hud_DrawScoreboard(const double rect[4])
{
    double x = rect[0], y = rect[1], h = rect[3];
    int maxclients = G_ClientGlobals.maxclients;
    char line[G_HUD_LINESIZE];
    int j;

    // The client limit is brought into the range of the players array, as it bounds both the
    // panel's height and the loop below.
    if (maxclients > G_WORLD_MAXPLAYERS)
        maxclients = G_WORLD_MAXPLAYERS;
    if (maxclients < 0)
        maxclients = 0;
    // One header line, half a line of space and a line per possible client: 8 clients at height 8
    // give 76 pixels. The size follows the limit, not the players present, so the panel doesn't
    // jump when someone joins.
    G_Hud_DrawPanel((float)x, (float)y, (float)rect[2], (float)((maxclients + 1) * h + h * 0.5));
    R_SetTexture(0, R_State.fontTexture);
    R_SetColor(0, 1, 0, 1);
    R_DrawString("  # score ping pl% team     name", 0, (float)x, (float)y, G_HUD_HEADERGLYPH, G_HUD_HEADERGLYPH,
                 G_Hud_Green, 1, 0);
    y += 1.5 * h;
    R_SetColor(1, 1, 1, 1);
    for (j = 0; j < maxclients; j++) {
        const G_PlayerState *player = &G_World.players[j];
        const G_Entity *info, *team;
        // Unused slots take no line: y moves on only after a drawn row, so the list has no gaps.
        if (!player->inuse)
            continue;
        info = G_Hud_PlayerInformation(j);
        // The team is found through the player's record, so without that record the score reads 0
        // and both names are left blank.
        team = info ? G_Hud_TeamInformation(info->team) : NULL;
        // The field widths match the header's columns. The team name is padded and cut to exactly
        // 8 characters, so the player name always starts at column 28, under "name".
        System_snprintf(line, sizeof(line), "%3i %5.0f %4i %3i %-8.8s %s", j, info ? info->score : 0.0,
                        (int)player->ping, (int)player->packetloss, team && team->name ? team->name : "",
                        info && info->name ? info->name : "");
        G_Hud_Text(line, x, y, h, G_HUD_WHITE);
        y += h;
    }
}

void G_Hud_Draw(void)
{
    int w = System_State.width;
    int h = System_State.height;
    G_Entity *local = G_Hud_LocalEntity();
    char text[G_HUD_TEXTSIZE];
    double rect[4];
    R_View view;

    R_Set2DScreen(0, 0, (unsigned int)w, (unsigned int)h);
    R_View_SetOrtho(&view, 0, 0, w, h, 0, 0, (float)w, (float)h, -G_HUD_DEPTHRANGE, G_HUD_DEPTHRANGE);
    R_SetView(&view);
    // With depth testing and writing off, elements cover each other purely in the order they are
    // drawn.
    R_SetDepthTest(0);
    R_SetDepthMask(0);
    R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
    R_SetEntity(0, 0, NULL, 0, 0, 0);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    // Alpha blending is what lets the view show through the pain flash and the scoreboard panel.
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetColor(1, 1, 1, 1);
    R_SetTexture(0, R_State.fontTexture);

    // Must come before the first G_Hud_GetSlotRect, whose results would otherwise reflect the last
    // frame's flags.
    G_Hud_ChooseSlots(local);

    // The local entity is used without a test: this slot is on only when G_Hud_ChooseSlots found
    // one, and the same goes for health, ammunition, team scores and the editor.
    if (G_Hud_GetSlotRect(G_HUDSLOT_FUEL, rect))
        G_Hud_Amount(local->fuel, rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_HEALTH, rect))
        G_Hud_DrawHealth(local, rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_AMMO, rect))
        G_Hud_DrawAmmo(local, rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_SCORE, rect))
        G_Hud_DrawScore(rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_TEAMSCORES, rect))
        G_Hud_DrawTeamScores(local, rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_FPS, rect)) {
        System_snprintf(text, sizeof(text), "fps%7.2f", G_ClientGlobals.framesPerSecond);
        G_Hud_Text(text, rect[0], rect[1], rect[3], G_HUD_WHITE);
    }
    if (G_Hud_GetSlotRect(G_HUDSLOT_EDITOR, rect))
        G_Hud_DrawEditor(local, rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_SPEEDS, rect))
        R_DrawSpeeds((float)rect[0], (float)rect[1]);
    // Drawn after the texts above, so its panel lies over them where they meet.
    if (G_Hud_GetSlotRect(G_HUDSLOT_SCOREBOARD, rect))
        G_Hud_DrawScoreboard(rect);
    if (G_Hud_GetSlotRect(G_HUDSLOT_CROSSHAIR, rect)) {
        // The crosshair is a plain green rectangle, so it needs the white texture in place of the
        // font.
        R_SetTexture(0, R_State.whiteTexture);
        R_SetColor(0, 1, 0, 1);
        R_DrawRect((float)rect[0], (float)rect[1], (float)rect[2], (float)rect[3]);
    }
    /* The menus go over everything else. */
    Menu_Draw();
}
