/*
 * g_hud.h -- the HUD: the 2D overlay of each frame in window pixels, drawn
 * after the views: crosshair, frame rate, the editor's status lines, the
 * renderer statistics, the scoreboard, the player's fuel, health with its
 * pain flash, ammunition, score and the team scores, then the menus.
 *
 * Where each element goes is a table of ten slots. A slot's rectangle is
 * the 2D screen's origin + its offset + its anchor x the screen's size (y
 * down); every HUD frame decides which slots are enabled. The live table is
 * the client's (G_ClientGlobals.hudlayout); the input router moves the
 * crosshair slot and the editor aims through it.
 * Depends on: r_main, r_state, r_view, r_drawmode (2D drawing), console
 * (colours), cvar, system (window, formatting), g_client, g_world,
 * g_entity, g_entityclass, g_editor, g_input (the "showscores" axis).
 */
#ifndef G_HUD_H
#define G_HUD_H

enum {
    G_HUDSLOT_CROSSHAIR,
    G_HUDSLOT_FPS,
    G_HUDSLOT_EDITOR,
    G_HUDSLOT_SPEEDS,
    G_HUDSLOT_SCOREBOARD,
    G_HUDSLOT_FUEL,
    G_HUDSLOT_HEALTH,
    G_HUDSLOT_AMMO,
    G_HUDSLOT_SCORE,
    G_HUDSLOT_TEAMSCORES,
    G_HUD_NUMSLOTS
};

/* Bytes of one formatted element; scoreboard lines get fewer. */
#define G_HUD_TEXTSIZE 256
#define G_HUD_LINESIZE 128

typedef struct G_HudSlot {
    int enabled;
    double anchorx;
    double anchory;
    double offsetx;
    double offsety;
    double width;
    double height;
} G_HudSlot;

typedef struct G_HudLayout {
    G_HudSlot slots[G_HUD_NUMSLOTS];
} G_HudLayout;

/* Copies the default slots into the client's live layout (the game's registration does, once). */
void G_Hud_InitLayout(void);
/* The slot's rectangle (x, y, width, height) and its enabled flag; a zero rectangle and 0 outside 0..9. */
int G_Hud_GetSlotRect(int slot, double rect[4]);
/* The HUD frame, once per frame after every view. */
void G_Hud_Draw(void);
void G_Hud_DrawScoreboard(const double rect[4]);
/* The translucent green panel with its one-pixel frame. */
void G_Hud_DrawPanel(float x, float y, float width, float height);

#endif
