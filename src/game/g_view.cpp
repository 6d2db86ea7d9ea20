/*
 * g_view.cpp -- the view renderer: layout of the window into views, the
 * camera, frustum and lists of each view, and its draw passes.
 *
 * Views are laid out from the players the client knows: the local player
 * fills the window but for a strip along the bottom edge that holds one
 * view per other player, at least G_VIEW_MINCOLUMNS columns wide. Nodes are
 * sorted near to far by a bucket sort over G_VIEW_SORTBUCKETS distance
 * buckets up to the farthest node.
 */
#include "g_view.h"

#include <math.h>
#include <string.h>

#include "cvar.h"
#include "g_client.h"
#include "g_hud.h"
#include "g_input.h"
#include "g_world.h"
#include "r_main.h"
#include "system.h"

/* tan(fov / 2) in the view's vertical for 4:3 at fov: the horizontal half-angle of a 4:3 view is fov / 2. */
#define G_VIEW_HALFFOVRADIANS 0.008726646259971648
#define G_VIEW_SLOPEASPECT 0.75

G_ViewLists G_View_Lists;
G_ViewSky G_View_Sky;

static void G_View_ReadColour(const char *name, float out[3])
{
    const Cvar_Value *value = Cvar_GetValue(name);
    int k;

    for (k = 0; k < 3; k++)
        out[k] = (float)value->values[k];
}

void G_View_ReadSkyCvars(void)
{
    float length;

    G_View_ReadColour("sv_ambientcolor", G_View_Sky.ambient);
    G_View_ReadColour("sv_suncolor", G_View_Sky.suncolor);
    G_View_ReadColour("sv_sundir", G_View_Sky.sundir);
    length = sqrtf(G_View_Sky.sundir[0] * G_View_Sky.sundir[0] + G_View_Sky.sundir[1] * G_View_Sky.sundir[1] +
                   G_View_Sky.sundir[2] * G_View_Sky.sundir[2]);
    if (length != 0) {
        G_View_Sky.sundir[0] /= length;
        G_View_Sky.sundir[1] /= length;
        G_View_Sky.sundir[2] /= length;
    }
}

uint32_t G_View_LayoutViews(G_ViewSlot *slots, unsigned int width, unsigned int height)
{
    uint32_t count = 1, j;
    int maxclients = G_ClientGlobals.maxclients;
    int slot;

    Mat4_SetIdentity(&slots[0].camera);
    if (maxclients > G_WORLD_MAXPLAYERS)
        maxclients = G_WORLD_MAXPLAYERS;
    for (slot = 0; slot < maxclients; slot++) {
        const G_PlayerState *player = &G_World.players[slot];
        if (!player->inuse || !player->entity)
            continue;
        if (slot == G_ClientGlobals.playerindex) {
            slots[0].camera = player->entity->eyetransform;
        } else if (count < G_VIEW_MAXVIEWS) {
            slots[count].camera = player->entity->eyetransform;
            count++;
        }
    }

    slots[0].x = 0;
    slots[0].y = 0;
    slots[0].width = width;
    slots[0].height = height;
    if (count > 1) {
        unsigned int columns = count - 1 > G_VIEW_MINCOLUMNS ? count - 1 : G_VIEW_MINCOLUMNS;
        unsigned int w = width / columns;
        unsigned int h = width ? height * w / width : 0;
        slots[0].height = height - h;
        for (j = 1; j < count; j++) {
            slots[j].x = (j - 1) * w;
            slots[j].y = height - h;
            slots[j].width = w;
            slots[j].height = h;
        }
    }
    return count;
}

void G_View_SetSlopes(unsigned int width, unsigned int height)
{
    G_ViewLists *v = &G_View_Lists;

    v->fov = Cvar_GetValue("fov")->values[0];
    v->slopey = tan(v->fov * G_VIEW_HALFFOVRADIANS) * G_VIEW_SLOPEASPECT;
    v->slopex = v->slopey * ((double)width / (double)height);
    v->inverseslopex = 1.0 / v->slopex;
    v->inverseslopey = 1.0 / v->slopey;
    v->range = Cvar_GetValue("g_farclip")->values[0];
}

void G_View_SortNodesByDistance(void)
{
    G_ViewLists *v = &G_View_Lists;
    double maxd = 0, scale;
    uint32_t i, n = 0;
    int b;

    for (i = 0; i < v->numnodes; i++) {
        double d = sqrt(Vec3d_DistanceSquared(v->origin, v->nodes[i]->center));
        v->distances[i] = d;
        if (maxd < d)
            maxd = d;
    }
    scale = maxd > 0 ? G_VIEW_SORTBUCKETS / maxd : 0;
    memset(v->sortheads, 0xff, sizeof(v->sortheads));
    /* Pushed from the last node to the first, so each bucket's list runs in list order. */
    for (i = v->numnodes; i-- > 0;) {
        double scaled = v->distances[i] * scale;
        int bucket = scaled < G_VIEW_SORTBUCKETS ? (int)scaled : G_VIEW_SORTBUCKETS - 1;
        if (bucket < 0)
            bucket = 0;
        v->sortlinks[i] = v->sortheads[bucket];
        v->sortheads[bucket] = (int)i;
    }
    for (b = 0; b < G_VIEW_SORTBUCKETS; b++) {
        int k;
        for (k = v->sortheads[b]; k >= 0; k = v->sortlinks[k])
            v->sorted[n++] = v->nodes[k];
    }
}

uint32_t G_View_FilterByFlag(uint32_t mask, uint32_t count, const uint32_t *in, uint32_t *out)
{
    uint32_t i, n = 0;

    for (i = 0; i < count; i++)
        if (G_World.entities[in[i]].flags & mask)
            out[n++] = in[i];
    return n;
}

int G_View_FirstMarked(uint32_t count, uint32_t *list, const unsigned char *marks)
{
    uint32_t i;

    for (i = 0; i < count; i++) {
        if (marks[list[i]]) {
            list[0] = list[i];
            return 1;
        }
    }
    return 0;
}

void G_View_DrawFrame(void)
{
    if (!System_State.windowOpen)
        G_Video_Open();
    R_BeginFrame(G_World.time);
    G_View_ReadSkyCvars();
    G_Hud_Draw();
    R_EndFrame();
}
