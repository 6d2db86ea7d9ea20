/*
 * g_view.cpp -- the view renderer: layout of the window into views, the
 * camera, frustum and lists of each view, and its draw passes.
 *
 * Views are laid out from the players the client knows: the local player
 * fills the window but for a strip along the bottom edge that holds one
 * view per other player, at least G_VIEW_MINCOLUMNS columns wide. Nodes are
 * sorted near to far by a bucket sort over G_VIEW_SORTBUCKETS distance
 * buckets up to the farthest node.
 *
 * Pass order of a view: sun cascades (every caster, uncut), ambient, per
 * light its shadow volumes into the stencil and its lit nodes, unlit,
 * transparent far to near, the editor's grid and sets, particles, then in
 * the main view the debug overlays. Spheres meet when (r1 + r2)² exceeds
 * the squared distance of their centres, as in the world's queries. Each
 * view is scissored to its own rectangle once the shadow pass, which
 * scissors its atlas, is done, so that stencil clears stay inside it.
 */
#include "g_view.h"

#include <math.h>
#include <string.h>

#include "cvar.h"
#include "g_client.h"
#include "g_editor.h"
#include "g_hud.h"
#include "g_input.h"
#include "g_world.h"
#include "particle.h"
#include "r_debug.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "r_view.h"
#include "system.h"
#include "texture.h"

/* tan(fov / 2) in the view's vertical for 4:3 at fov: the horizontal half-angle of a 4:3 view is fov / 2. */
#define G_VIEW_HALFFOVRADIANS 0.008726646259971648
// The vertical slope of a 4:3 view is 3/4 of its horizontal one. Since fov is measured
// horizontally at 4:3, G_View_SetSlopes multiplies by this to get the vertical slope first, then
// widens it to the real aspect.
#define G_VIEW_SLOPEASPECT 0.75
#define G_VIEW_NEARCLIP 0.05f
#define G_VIEW_FOGTEXTURE "engine/fogblend.tga"
#define G_VIEW_CASCADES 4
#define G_VIEW_GRIDLINES 32
/* Below this the sun runs along the X axis for the cascades' basis. */
#define G_VIEW_PARALLEL 1e-6

// One shared set of lists, refilled for each view. Views must therefore be drawn one after
// another, and what a pass leaves here (sorted nodes, lit list, kept caster runs) holds only until
// the next G_View_Setup.
G_ViewLists G_View_Lists;
G_ViewSky G_View_Sky;

static void G_View_ReadColour(const char *name, float out[3])
{
    const Cvar_Value *value = Cvar_GetValue(name);
    int k;

    for (k = 0; k < 3; k++)
        out[k] = (float)value->values[k];
}

// Runs once a frame before the views are drawn, so they share one sky. The direction is scaled to
// unit length, for example 0 3 4 (length 5) becomes 0 0.6 0.8. A zero direction is left at zero
// rather than divided, and G_View_SunBasis then picks straight down.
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

// Fills slots, which needs room for G_VIEW_MAXVIEWS entries, and returns how many are in use, at
// least 1. Slot 0 belongs to the local player even when that player has no entity yet; it then
// keeps the identity camera. Other players take slots 1 and up in the order of their player slots,
// and those past the limit get no view.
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
        // With 4 columns in a 1280x720 window, w is 320 and h is 720 * 320 / 1280 = 180, so each
        // small view has the window's aspect. The main view shrinks to a height of 540 and the
        // strip starts at y 540. A zero width skips the division and yields views without pixels,
        // which G_View_DrawAllViews passes over.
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

// Height must not be zero and fov must give a non-zero slope, because both slopes are inverted for
// the frustum planes. The range read here is also the far clip and the radius of the visibility
// query, so the three agree.
void G_View_SetSlopes(unsigned int width, unsigned int height)
{
    G_ViewLists *v = &G_View_Lists;

    v->fov = Cvar_GetValue("fov")->values[0];
    // With fov 90 the tangent is 1 and slopey is 0.75. A 4:3 view then gets slopex 1.0 and a 16:9
    // view 1.333: a wider window shows more at the sides and the same amount vertically.
    v->slopey = tan(v->fov * G_VIEW_HALFFOVRADIANS) * G_VIEW_SLOPEASPECT;
    v->slopex = v->slopey * ((double)width / (double)height);
    v->inverseslopex = 1.0 / v->slopex;
    v->inverseslopey = 1.0 / v->slopey;
    v->range = Cvar_GetValue("g_farclip")->values[0];
}

// Linear in the number of nodes, at the price of a rough order: nodes that share a bucket stay in
// list order whatever their exact distances. Needs v->origin and the node list of the current
// view, so it runs after G_View_Setup and G_View_CollectRenderNodes.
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
    // Maps the farthest distance to G_VIEW_SORTBUCKETS. When the list is empty or all nodes sit at
    // the eye, maxd is 0 and a scale of 0 puts everything in bucket 0 instead of dividing by zero.
    scale = maxd > 0 ? G_VIEW_SORTBUCKETS / maxd : 0;
    // Filling with 0xff bytes makes each head -1, the value that ends the walk over a bucket's
    // links below.
    memset(v->sortheads, 0xff, sizeof(v->sortheads));
    /* Pushed from the last node to the first, so each bucket's list runs in list order. */
    for (i = v->numnodes; i-- > 0;) {
        double scaled = v->distances[i] * scale;
        // The farthest node scales to about G_VIEW_SORTBUCKETS, one past the last bucket, so it is
        // clamped. The comparison is made before the conversion to int, and a distance that is not
        // a number fails it and lands in the last bucket too.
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

// Keeps an entity that has at least one bit of mask, unlike the lit passes, which demand all of
// theirs. Order is kept, and since n never runs ahead of i, out may be the same array as in.
uint32_t G_View_FilterByFlag(uint32_t mask, uint32_t count, const uint32_t *in, uint32_t *out)
{
    uint32_t i, n = 0;

    for (i = 0; i < count; i++)
        if (G_World.entities[in[i]].flags & mask)
            out[n++] = in[i];
    return n;
}

// Moves the first marked entry to the front by overwriting list[0], so the entry that stood there
// is lost unless it was the marked one. When nothing is marked the list is unchanged and the
// result is 0. Each entry must be a valid index into marks.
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

/* ---------------------------------------------------------------------- */
/* Camera, frustum and lists. */

void G_View_Setup(R_View *view, const Mat4 *camera, unsigned int x, unsigned int y, unsigned int width,
                  unsigned int height)
{
    G_ViewLists *v = &G_View_Lists;
    // Indexed by p >> 1 in the plane loop: planes 0 and 1 lean along left, 2 and 3 along up. The
    // inverse slope is chosen by the same expression, so the two must stay in step.
    const double *axes[2] = {v->left, v->up};
    int fog;
    int p;

    /* A new view: nothing kept from the last one is used again. */
    if (++v->viewnumber == 0)
        v->viewnumber = 1;
    // Has to come before the projection and the planes, which both read the slopes and range it
    // stores. That shared source keeps the culling frustum equal to what is drawn.
    G_View_SetSlopes(width, height);
    fog = Texture_Register(G_VIEW_FOGTEXTURE, 1, TEXTUREFLAG_CLAMP, 0);
    R_View_SetPerspective(view, (int)x, (int)y, (int)width, (int)height, camera, (float)v->slopex, (float)v->slopey,
                          G_VIEW_NEARCLIP, (float)v->range);
    R_SetFog(fog, (float)Cvar_GetValue("g_fogdistance")->values[0]);
    Mat4_ToVectors(camera, v->forward, v->left, v->up, v->origin);

    /* Left, right, top and bottom: forward leaning away from each edge by its slope. */
    for (p = 0; p < 4; p++) {
        // With slopex 2, plane 0 gets forward - 0.5 * left before normalising. A point 10 ahead
        // and 20 to the left gives 10 - 10 = 0 and lies exactly on the edge; 30 to the left gives
        // -5 and is outside. Normals thus point into the view, and inside means a dot product of
        // at least dist.
        Cull_Plane *plane = &v->frustumplanes[p];
        const double *axis = axes[p >> 1];
        double inverse = (p >> 1) ? v->inverseslopey : v->inverseslopex;
        double sign = (p & 1) ? 1 : -1;
        Vec3d_MA(plane->normal, v->forward, axis, sign * inverse);
        Vec3d_Normalize(plane->normal, plane->normal);
        plane->dist = Vec3d_Dot(plane->normal, v->origin);
        Cull_ClassifyPlane(plane);
    }
    // Only the four sides, all passing through the eye. There is no near or far plane here;
    // distance is limited by the sphere of v->range in the world query and in
    // G_View_CollectRenderNodes.
    v->frustum.count = 4;
    v->frustum.planes = v->frustumplanes;
}

// The comparison is strict, so spheres that just touch do not meet: radii 2 and 3 at distance 5
// give 25 > 25, which is false. Squaring the sum avoids a square root.
static int G_View_SpheresMeet(const Vec3d a, double ra, const Vec3d b, double rb)
{
    return (ra + rb) * (ra + rb) > Vec3d_DistanceSquared(a, b);
}

// Either test alone is enough to reject a node. The sphere goes first, and the box catches nodes
// whose sphere reaches into the view while their bounds do not.
static int G_View_NodeOutsideFrustum(const G_EntityBatchNode *node)
{
    const Cull_PlaneList *frustum = &G_View_Lists.frustum;

    return Cull_SphereOutsidePlanes(frustum, node->center, node->radius) ||
           Cull_BoxOutsidePlanes(frustum, node->mins, node->maxs);
}

/* The frustum test of node k of entity index, made once a view (the lights ask again and again). */
static int G_View_NodeOutsideFrustumOnce(uint32_t index, uint32_t k, const G_EntityBatchNode *node)
{
    G_ViewLists *v = &G_View_Lists;
    uint32_t bit;
    int outside;

    // The cached answers are bits of one 32-bit word per entity, so nodes from the 33rd on are
    // simply tested afresh each time.
    if (k >= 32 || index >= G_MAX_ENTITIES)
        return G_View_NodeOutsideFrustum(node);
    // An entry from an earlier view is recognised by its number and reset on first use, which
    // saves clearing the arrays for each view. This is why the view number skips 0: entries that
    // were never used hold 0 and must not look current.
    if (v->frustumview[index] != v->viewnumber) {
        v->frustumview[index] = v->viewnumber;
        v->frustumknown[index] = 0;
        v->frustumoutside[index] = 0;
    }
    bit = 1u << k;
    // Two words are needed because a clear outside bit alone could mean either inside or not
    // tested yet. Node 5 uses bit 0x20 in both: known and not outside means visible.
    if (v->frustumknown[index] & bit)
        return (v->frustumoutside[index] & bit) != 0;
    outside = G_View_NodeOutsideFrustum(node);
    v->frustumknown[index] |= bit;
    if (outside)
        v->frustumoutside[index] |= bit;
    return outside;
}

// Splits the visible entities into lights and render nodes. An entity passes with any bit of mask;
// its nodes are then tested one by one, since a large entity can be visible while many of its
// nodes are not. Both lists stop silently at their limits, so the counts never exceed maxnodes and
// maxlights.
void G_View_CollectRenderNodes(uint32_t mask, const Vec3d origin, double range, uint32_t count, const uint32_t *list,
                               uint32_t maxnodes, G_EntityBatchNode **nodes, uint32_t *nodecount, uint32_t maxlights,
                               G_Entity **lights, uint32_t *lightcount)
{
    uint32_t i;

    *nodecount = 0;
    *lightcount = 0;
    for (i = 0; i < count; i++) {
        G_Entity *e = &G_World.entities[list[i]];
        G_EntityBatchNode *node;
        if (!(e->flags & mask))
            continue;
        if (e->flags & G_ENTITYFLAG_LIGHT) {
            if (*lightcount < maxlights)
                lights[(*lightcount)++] = e;
            // A light goes to the light list alone: its own batch nodes are not drawn, even when
            // the light list was already full.
            continue;
        }
        for (node = e->batchnodes; node && *nodecount < maxnodes; node = node->next)
            if (G_View_SpheresMeet(origin, range, node->center, node->radius) && !G_View_NodeOutsideFrustum(node))
                nodes[(*nodecount)++] = node;
    }
}

/* ---------------------------------------------------------------------- */
/* Batched node drawing: runs of one entity's batch indices, flushed at an owner change and when full. */

typedef struct G_ViewRun {
    G_Entity *entity;
    // Taken from the first node of the run and used for the whole of it. It is not compared when
    // nodes are added, so callers must pass a value that depends on the owner alone, or a
    // constant.
    int lightmap;
    uint32_t count;
    unsigned int batches[G_VIEW_BATCHINDICES];
} G_ViewRun;

// A single run shared by the node passes. Passes cannot nest: each begins the run, adds its nodes
// and flushes before another may begin.
static G_ViewRun g_view_run;

static void G_View_FlushRun(G_ViewRun *run)
{
    G_Entity *e = run->entity;

    // Also covers the first node of a pass, when entity is still null: nothing below may use e
    // before this test.
    if (!run->count)
        return;
    R_SetEntity((int)G_Entity_GetIndex(e), e->version, &e->motion.transform, (float)e->radius, (int)e->model,
                run->lightmap);
    R_DrawBatch(run->count, run->batches, e->pose);
    run->count = 0;
}

// Batching works only for neighbours in the list: owners A A B A make three draws, not two.
// Nothing reaches the renderer until the owner changes or the run is full, so a pass must end with
// G_View_FlushRun or its last run is lost.
static void G_View_AddToRun(G_ViewRun *run, const G_EntityBatchNode *node, int lightmap)
{
    if (node->owner != run->entity || run->count == G_VIEW_BATCHINDICES) {
        G_View_FlushRun(run);
        run->entity = node->owner;
        run->lightmap = lightmap;
    }
    run->batches[run->count++] = node->batch;
}

// Discards whatever the run holds without drawing it. The null entity makes the first node differ
// from the current owner, which sets entity and lightmap.
static void G_View_BeginRuns(G_ViewRun *run)
{
    run->entity = NULL;
    run->count = 0;
}

/* Keeps the run about to be flushed for the cascades after this one; gives up on the lists when they are full. */
static void G_View_KeepCasterRun(const G_ViewRun *run)
{
    G_ViewLists *v = &G_View_Lists;
    const G_Entity *e = run->entity;
    G_ViewCasterRun *kept;

    // A casterview of 0 means recording was given up earlier in this walk. Later runs must not be
    // appended then, or the kept lists would have a gap.
    if (!run->count || !v->casterview)
        return;
    // Giving up costs speed, not shadows: the current cascade is still drawn by the flushes, and
    // the next cascade finds casterview 0 and walks the entities again.
    if (v->numcasterruns == G_VIEW_MAXCASTERRUNS || v->numcasterbatches + run->count > G_VIEW_MAXCASTERBATCHES) {
        v->casterview = 0;
        return;
    }
    kept = &v->casterruns[v->numcasterruns++];
    // The transform is copied, while the pose stays a pointer to the entity's own matrices. The
    // kept run is therefore usable only as long as the entity's pose is neither freed nor changed,
    // which within one view holds.
    kept->transform = e->motion.transform;
    kept->pose = e->pose;
    kept->index = G_Entity_GetIndex(e);
    kept->version = e->version;
    kept->radius = (float)e->radius;
    kept->model = e->model;
    kept->first = v->numcasterbatches;
    kept->count = run->count;
    memcpy(v->casterbatches + v->numcasterbatches, run->batches, sizeof(run->batches[0]) * run->count);
    v->numcasterbatches += run->count;
}

// Cascade 0 has to be drawn first in each view: it walks the world and records its runs, and the
// later cascades replay them. The nodes are not culled by the frustum, since something behind the
// viewer can still throw its shadow into view.
void G_View_DrawSunShadowCasters(int cascade)
{
    G_ViewLists *v = &G_View_Lists;
    G_ViewRun *run = &g_view_run;
    uint32_t i;

    /* Nothing changes the world within a view: the runs of cascade 0 are those of every cascade. */
    if (cascade > 0 && v->casterview && v->casterview == v->viewnumber) {
        for (i = 0; i < v->numcasterruns; i++) {
            const G_ViewCasterRun *kept = &v->casterruns[i];
            R_SetEntity((int)kept->index, kept->version, &kept->transform, kept->radius, (int)kept->model, 0);
            R_DrawBatch(kept->count, v->casterbatches + kept->first, kept->pose);
        }
        return;
    }
    // Set before the walk, because G_View_KeepCasterRun records only while this is non-zero. The
    // view number is never 0, so it serves as both the flag and the stamp that tells this view's
    // runs from an older view's.
    v->casterview = v->viewnumber;
    v->numcasterruns = 0;
    v->numcasterbatches = 0;
    G_View_BeginRuns(run);
    for (i = 0; i < G_World.numentities; i++) {
        G_Entity *e = &G_World.entities[i];
        const G_EntityBatchNode *node;
        if (!e->eclass || (e->flags & G_ENTITYFLAG_CASTSHADOWS) != G_ENTITYFLAG_CASTSHADOWS)
            continue;
        // The test below repeats the flush condition of G_View_AddToRun and must match it. Keeping
        // comes before adding, because adding flushes the old run and overwrites its owner and
        // batches.
        for (node = e->batchnodes; node; node = node->next) {
            if (node->owner != run->entity || run->count == G_VIEW_BATCHINDICES)
                G_View_KeepCasterRun(run);
            G_View_AddToRun(run, node, 0);
        }
    }
    // The last run has no following node to trigger its keeping. It must be kept before the flush,
    // which sets its count to 0.
    G_View_KeepCasterRun(run);
    G_View_FlushRun(run);
}

// A point exactly on a plane counts as inside. Only the four sides are checked, so a point far
// beyond the draw range but between them is still inside.
static int G_View_PointInFrustum(const Vec3d point)
{
    const Cull_PlaneList *frustum = &G_View_Lists.frustum;
    uint32_t p;

    for (p = 0; p < frustum->count; p++)
        if (Vec3d_Dot(frustum->planes[p].normal, point) < frustum->planes[p].dist)
            return 0;
    return 1;
}

/* The lit list's nodes of entities holding all of flags within the light's sphere (and the frustum when asked). */
static void G_View_DrawLitNodes(uint32_t flags, const Vec3d origin, double radius, uint32_t count,
                                const uint32_t *list, int cullByFrustum)
{
    G_ViewRun *run = &g_view_run;
    uint32_t i;

    G_View_BeginRuns(run);
    for (i = 0; i < count; i++) {
        G_Entity *e = &G_World.entities[list[i]];
        const G_EntityBatchNode *node;
        uint32_t k = 0;
        if ((e->flags & flags) != flags)
            continue;
        // k advances for skipped nodes too, as it is stepped in the loop header. It has to be the
        // node's place in the entity's list, the same for each light, because the cached frustum
        // answers are stored under it.
        for (node = e->batchnodes; node; node = node->next, k++) {
            if (!G_View_SpheresMeet(origin, radius, node->center, node->radius))
                continue;
            if (cullByFrustum && G_View_NodeOutsideFrustumOnce(list[i], k, node))
                continue;
            G_View_AddToRun(run, node, 0);
        }
    }
    G_View_FlushRun(run);
}

// With the light inside the view, casters outside it can be culled: a ray from the light that has
// left the convex frustum never comes back in, so their shadows cannot be seen. With the light
// outside, that no longer holds and only the light's sphere limits the casters.
void G_View_DrawShadowVolumes(const G_Entity *light, const Vec3d origin, double radius, uint32_t count,
                              const uint32_t *list)
{
    (void)light;
    /* A light outside the view still throws the shadows of what lies outside it into view. */
    G_View_DrawLitNodes(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS, origin, radius, count, list,
                        G_View_PointInFrustum(origin));
}

// Always culls by the frustum, whatever the light's place, because a surface outside the view
// shows no light. The list must be the one found for this light by G_View_FindLit.
void G_View_DrawLitEntities(const G_Entity *light, const Vec3d origin, double radius, uint32_t count,
                            const uint32_t *list)
{
    (void)light;
    G_View_DrawLitNodes(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_LIT, origin, radius, count, list, 1);
}

// Draws the nodes whose owner's flags, cut to mask, equal value. Passing the same bits twice
// demands all of them; 0 and 0 accept every node, as the triangle overlay does. The caller sets
// draw mode, blending and depth state beforehand.
void G_View_DrawNodes(uint32_t mask, uint32_t value, uint32_t count, G_EntityBatchNode *const *sorted)
{
    G_ViewRun *run = &g_view_run;
    uint32_t i;

    G_View_BeginRuns(run);
    for (i = 0; i < count; i++) {
        const G_EntityBatchNode *node = sorted[i];
        if ((node->owner->flags & mask) == value)
            G_View_AddToRun(run, node, (int)node->owner->lightmaptexture);
    }
    G_View_FlushRun(run);
}

void G_View_DrawTransparentNodes(uint32_t mask, uint32_t value, uint32_t count, G_EntityBatchNode *const *sorted)
{
    G_ViewRun *run = &g_view_run;
    uint32_t i;

    R_SetDrawMode(R_DRAWMODE_TRANSPARENT);
    // Transparent surfaces are tested against depth but do not write it, or a near one could hide
    // what is drawn after it. The mask is left off on return, and G_View_Render turns it on again
    // later.
    R_SetDepthMask(0);
    G_View_BeginRuns(run);
    // Walks the near-to-far list backwards so that farther surfaces are blended before nearer
    // ones. The decrement inside the test lets the unsigned counter stop after index 0, and a
    // count of 0 does nothing.
    for (i = count; i-- > 0;) {
        const G_EntityBatchNode *node = sorted[i];
        if ((node->owner->flags & mask) == value)
            G_View_AddToRun(run, node, 0);
    }
    G_View_FlushRun(run);
}

void G_View_DrawNodeBoxes(uint32_t mask, uint32_t value, uint32_t count, G_EntityBatchNode *const *sorted)
{
    uint32_t i;

    // The node bounds are already in world space, the space the frustum planes test them in, so
    // the boxes are drawn with no entity's transform.
    R_SetEntity(0, 0, NULL, 0, 0, 0);
    for (i = 0; i < count; i++)
        if ((sorted[i]->owner->flags & mask) == value)
            R_DrawBox(sorted[i]->mins, sorted[i]->maxs);
}

/* ---------------------------------------------------------------------- */
/* Editor highlights. */

typedef struct G_ViewBlend {
    float base[3];
    float highlight[3];
} G_ViewBlend;

// Linear mix: weight 0 gives base and 1 gives highlight. With a black base and highlight 1, 0.4,
// 0, a weight of 0.5 gives 0.5, 0.2, 0. The editor draws additively, so with a black base an
// unselected element adds nothing to the picture.
static void G_View_BlendColour(const G_ViewBlend *blend, float w)
{
    glColor4f(blend->base[0] * (1 - w) + blend->highlight[0] * w, blend->base[1] * (1 - w) + blend->highlight[1] * w,
              blend->base[2] * (1 - w) + blend->highlight[2] * w, 1);
}

/* The entity of an element with a model, made current; null when it has none. */
static const Model *G_View_SelectEntity(uint32_t index, const G_Entity **out, const Mat4 **pose)
{
    const G_Entity *e;
    const Model *model;

    // The editor's sets store plain indices, so an entry may name a slot that is out of range or
    // holds no entity. Such records are skipped by the callers.
    if (index >= G_MAX_ENTITIES || !G_World.entities[index].eclass)
        return NULL;
    e = &G_World.entities[index];
    model = e->model ? Model_Get((int)e->model) : NULL;
    if (!model || !model->element3i)
        return NULL;
    // Called before glBegin, since renderer state may not change between glBegin and glEnd. The
    // pose is handed on only when its transform count equals the model's; otherwise it is null, so
    // that a pose made for another model is not indexed with this one's bones.
    R_SetEntity((int)index, e->version, &e->motion.transform, (float)e->radius, (int)e->model, 0);
    *out = e;
    *pose = e->pose && e->numposetransforms == model->numtransforms ? e->pose : NULL;
    return model;
}

static void G_View_PosedVertex(const G_Entity *e, const Mat4 *pose, uint32_t vertex)
{
    float position[3] = {0, 0, 0};

    Model_AnimateVertex((int)e->model, pose, vertex, position, NULL, NULL, NULL);
    glVertex3f(position[0], position[1], position[2]);
}

/* Face records as triangles (kind 0), their edges as lines (1) or their corners as points (2). */
static void G_View_DrawFaceRecords(const G_EditorSet *set, const G_ViewBlend *blend, int kind)
{
    static const GLenum primitives[3] = {GL_TRIANGLES, GL_LINES, GL_POINTS};
    uint32_t i;

    for (i = 0; i < set->facecount; i++) {
        const G_EditorFace *face = &set->faces[i];
        const G_Entity *e = NULL;
        const Mat4 *pose = NULL;
        const Model *model = G_View_SelectEntity(face->entity, &e, &pose);
        const uint32_t *corners;
        int k;
        if (!model || face->triangle >= model->numtriangles)
            continue;
        // Three indices per triangle: triangle 7 starts at element 21. The range check above keeps
        // a record that is stale after a model change from reading past the array.
        corners = model->element3i + face->triangle * 3;
        R_CheckError();
        glBegin(primitives[kind]);
        for (k = 0; k < 3; k++) {
            if (kind == 0) {
                G_View_BlendColour(blend, face->weights[G_EDITOR_WEIGHT_FACE]);
                G_View_PosedVertex(e, pose, corners[k]);
            } else if (kind == 1) {
                // Edge k runs from corner k to corner (k + 1) % 3, that is 0-1, 1-2 and 2-0. The
                // edge weights must be numbered consecutively in that same order. Both ends get
                // the edge's one weight, so a line has a single colour.
                G_View_BlendColour(blend, face->weights[G_EDITOR_WEIGHT_EDGE01 + k]);
                G_View_PosedVertex(e, pose, corners[k]);
                G_View_PosedVertex(e, pose, corners[(k + 1) % 3]);
            } else {
                G_View_BlendColour(blend, face->weights[G_EDITOR_WEIGHT_VERTEX0 + k]);
                G_View_PosedVertex(e, pose, corners[k]);
            }
        }
        glEnd();
        R_CheckError();
    }
}

// Turns a stored byte into 0..1: 255 becomes 1 and 51 becomes 0.2. Vertices past the end of the
// weights count as unpainted, so the array may be shorter than the model's vertex list.
static float G_View_PaintWeight(const G_EditorPaint *paint, uint32_t vertex)
{
    return vertex < paint->weightlength ? paint->weights[vertex] / 255.0f : 0;
}

static void G_View_DrawPaintRecords(const G_EditorSet *set, const G_ViewBlend *blend)
{
    uint32_t i, t;

    for (i = 0; i < set->paintcount; i++) {
        const G_EditorPaint *paint = &set->paints[i];
        const G_Entity *e = NULL;
        const Mat4 *pose = NULL;
        const Model *model;
        if (!paint->weights || !paint->weightlength)
            continue;
        model = G_View_SelectEntity(paint->entity, &e, &pose);
        if (!model)
            continue;
        R_CheckError();
        glBegin(GL_TRIANGLES);
        for (t = 0; t < model->numtriangles; t++) {
            const uint32_t *corners = model->element3i + t * 3;
            int k;
            // Weights are never negative, so a zero sum means that no corner is painted. A
            // triangle with a single painted corner is still drawn, which gives the paint a soft
            // edge.
            if (G_View_PaintWeight(paint, corners[0]) + G_View_PaintWeight(paint, corners[1]) +
                    G_View_PaintWeight(paint, corners[2]) == 0)
                continue;
            for (k = 0; k < 3; k++) {
                G_View_BlendColour(blend, G_View_PaintWeight(paint, corners[k]));
                G_View_PosedVertex(e, pose, corners[k]);
            }
        }
        glEnd();
        R_CheckError();
    }
}

static void G_View_CullingOff(void)
{
    if (!R_State.initialised)
        return;
    glDisable(GL_CULL_FACE);
}

// Draws one set as boxes, faces, edges, corners and paint, all added onto the picture. Culling is
// switched off again after each draw mode change, so selected triangles show from both sides. The
// caller chooses the depth test and thereby whether hidden parts appear.
void G_View_DrawEditorSelection(const G_EditorSet *set, float baseR, float baseG, float baseB, float highR,
                                float highG, float highB)
{
    const G_ViewBlend blend = {{baseR, baseG, baseB}, {highR, highG, highB}};
    uint32_t i;

    if (!R_State.initialised)
        return;
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetBlendFunc(GL_ONE, GL_ONE);
    R_SetEntity(0, 0, NULL, 0, 0, 0);
    R_SetTexture(0, R_State.whiteTexture);
    // Boxes have no weight of their own and use a fixed quarter of the highlight: base black with
    // highlight 1, 0.4, 0 gives 0.25, 0.1, 0.
    R_SetColor(baseR * 0.75f + highR * 0.25f, baseG * 0.75f + highG * 0.25f, baseB * 0.75f + highB * 0.25f, 1);
    G_View_CullingOff();
    for (i = 0; i < set->entitycount; i++) {
        uint32_t index = set->entities[i];
        if (index < G_MAX_ENTITIES && G_World.entities[index].eclass)
            R_DrawBox(G_World.entities[index].mins, G_World.entities[index].maxs);
    }
    G_View_DrawFaceRecords(set, &blend, 0);
    R_SetDrawMode(R_DRAWMODE_DEBUG);
    G_View_CullingOff();
    G_View_DrawFaceRecords(set, &blend, 1);
    G_View_DrawFaceRecords(set, &blend, 2);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    G_View_CullingOff();
    G_View_DrawPaintRecords(set, &blend);
}

/* ---------------------------------------------------------------------- */
/* The passes of one view. */

static int G_View_CvarOn(const char *name)
{
    return Cvar_GetValue(name)->intvalue != 0;
}

/*
 * The sun cascades' basis: D along the sunlight, L and U across it. With
 * the sun along the X axis the reference axis is Y instead, and a zero sun
 * direction shines straight down, so the cascade matrix never loses rank.
 */
void G_View_SunBasis(const float sundir[3], Vec3d l, Vec3d u, Vec3d d)
{
    static const Vec3d xAxis = {1, 0, 0}, yAxis = {0, 1, 0};

    // The cvar's direction points towards the sun, so it is negated to run with the light.
    Vec3d_Set(d, -sundir[0], -sundir[1], -sundir[2]);
    if (Vec3d_Normalize(d, d) == 0)
        Vec3d_Set(d, 0, 0, -1);
    Vec3d_Cross(l, xAxis, d);
    // The cross product of two unit vectors is as long as the sine of their angle, so a tiny
    // length means they are parallel. Sun 1 0 0 gives d = -1 0 0, the product with X is zero, and
    // Y then yields l = 0 0 1. Normalising the first result would have no direction to keep.
    if (Vec3d_Normalize(l, l) < G_VIEW_PARALLEL) {
        Vec3d_Cross(l, yAxis, d);
        Vec3d_Normalize(l, l);
    }
    Vec3d_Cross(u, l, d);
    Vec3d_Normalize(u, u);
}

static void G_View_DrawSunCascades(const Vec3d origin)
{
    const Cvar_Value *ranges = Cvar_GetValue("g_sunshadowlodranges");
    double depth = Cvar_GetValue("g_sunshadowdepth")->values[0];
    // Four tiles of half the map's width fill a square map: a width of 2048 gives tiles of 1024.
    // Changing G_VIEW_CASCADES needs another division here and as many values in
    // g_sunshadowlodranges.
    unsigned int tile = (unsigned int)(R_State.shadowMap.width / 2);
    Vec3d l, u, d, ls, us, ds;
    int n;

    G_View_Lists.tilesize = tile;
    G_View_SunBasis(G_View_Sky.sundir, l, u, d);
    R_SetDepthTest(1);
    R_SetDepthMask(1);
    R_SetDrawMode(R_DRAWMODE_SUNSHADOWMAP);
    R_ShadowMap_Begin(tile, G_VIEW_CASCADES);
    for (n = 0; n < G_VIEW_CASCADES; n++) {
        double range = ranges->values[n];
        Mat4 matrix;
        R_View cascade;
        // The basis is stretched so that the cascade covers range units to each side of the eye
        // and depth units along the light. Only the sideways range differs between cascades;
        // centre and depth are shared.
        Vec3d_Scale(ls, l, range);
        Vec3d_Scale(us, u, range);
        Vec3d_Scale(ds, d, depth);
        Mat4_FromVectors(&matrix, ls, us, ds, origin);
        // The last argument relates the first cascade's range to this one: it is 1 for cascade 0,
        // and with ranges of 16 and 64 cascade 1 gets 0.25.
        R_View_SetSunShadowCascade(&cascade, (unsigned int)n, tile, &matrix, (float)range,
                                   (float)(ranges->values[0] / range));
        R_SetView(&cascade);
        G_View_DrawSunShadowCasters(n);
    }
}

// Makes the light current in the renderer and returns its sphere. The radius is the scale of the
// light's transform, so a light scaled to 300 reaches 300 units.
static void G_View_SetLight(const G_Entity *light, Vec3d origin, double *radius)
{
    R_SetLight((int)G_Entity_GetIndex(light), light->version, &light->motion.transform, light->lightcolor,
               (int)light->cubemap, light->ambientcolor, light->diffusecolor, light->specularcolor);
    Mat4_GetOrigin(&light->motion.transform, origin);
    *radius = Mat4_GetScale(&light->motion.transform);
}

/*
 * The world's nodes and the ambient entities filed in each, in the order
 * G_World_FindEntitiesInView walks them (left before right, the same stack
 * depth), taken once for a view's lights: nothing moves while a view is
 * drawn, so each light's query over these arrays lists what the world's
 * query would, without walking the tree and the pool again.
 *
 * A grid of G_VIEW_REACHCELLS³ cells over the entities' centres finds the
 * few a light may reach: a light looks only at the cells within its radius
 * plus the largest entity radius, a cell more on each side for rounding,
 * and the spheres are then tested as the world tests them. The ones that
 * meet are marked by their place in the walk and listed in that order.
 * Cells are at least a unit wide, and coordinates past G_VIEW_REACHFAR or a
 * value that is not finite leave the grid out (every entity is tested).
 */
#define G_VIEW_REACHCELLS 16
// 16 * 16 * 16 = 4096 cells, which must stay within 65536 because each entity's cell is stored in
// 16 bits.
#define G_VIEW_REACHNUMCELLS (G_VIEW_REACHCELLS * G_VIEW_REACHCELLS * G_VIEW_REACHCELLS)
#define G_VIEW_REACHFAR 1e9

typedef struct G_ViewReachEntity {
    Vec3d center;
    double radius;
    uint32_t index;
    uint32_t node;
} G_ViewReachEntity;

static struct {
    int valid; /* 0: the walk did not fit, ask the world */
    uint32_t numnodes;
    Vec3d nodecenter[G_WORLD_MAXNODES];
    double noderadius[G_WORLD_MAXNODES];
    // Node n's entities run from nodeend[n - 1], or 0 for the first node, up to nodeend[n]. Two
    // equal neighbours mean a node without ambient entities.
    uint32_t nodeend[G_WORLD_MAXNODES]; /* one past the node's last entity */
    unsigned char nodemeets[G_WORLD_MAXNODES];
    uint32_t numentities;
    G_ViewReachEntity entities[G_MAX_ENTITIES];
    /* The grid: entities by cell in walk order, cell c's from cellstart[c] to cellstart[c + 1]. */
    int gridded;
    Vec3d gridmins;
    double cellscale[3]; /* cells per unit */
    double largestradius;
    uint32_t cellstart[G_VIEW_REACHNUMCELLS + 1];
    uint32_t cellentities[G_MAX_ENTITIES];
    uint16_t entitycell[G_MAX_ENTITIES];
    // One bit per entity in walk order: entity 70 is bit 6 of word 1. All bits are clear between
    // queries, as G_View_FindLitInGrid wipes each word when it reads it. G_MAX_ENTITIES must be a
    // multiple of 64 for the words to cover every entity.
    uint64_t marks[G_MAX_ENTITIES / 64];
} g_view_reach;

// With the grid starting at 0 and cells 10 wide, 57 falls in cell 5, while -20 is pulled up to 0
// and 500 down to 15. Clamping happens on the double, before the conversion, so a far-off
// coordinate cannot overflow the int.
static int G_View_ReachCell(double at, int axis)
{
    double cell = floor((at - g_view_reach.gridmins[axis]) * g_view_reach.cellscale[axis]);

    if (cell < 0)
        return 0;
    if (cell >= G_VIEW_REACHCELLS - 1)
        return G_VIEW_REACHCELLS - 1;
    return (int)cell;
}

static void G_View_GridReach(void)
{
    Vec3d maxs;
    uint32_t k;
    int axis, c;

    g_view_reach.gridded = 0;
    g_view_reach.largestradius = 0;
    if (!g_view_reach.numentities)
        return;
    Vec3d_Copy(g_view_reach.gridmins, g_view_reach.entities[0].center);
    Vec3d_Copy(maxs, g_view_reach.entities[0].center);
    for (k = 0; k < g_view_reach.numentities; k++) {
        const G_ViewReachEntity *r = &g_view_reach.entities[k];
        // Written as a negated range test so that a radius that is not a number fails it as well.
        // The early return leaves gridded at 0, and G_View_FindLit then tests the entities one by
        // one.
        if (!(r->radius >= 0 && r->radius < G_VIEW_REACHFAR))
            return;
        if (r->radius > g_view_reach.largestradius)
            g_view_reach.largestradius = r->radius;
        for (axis = 0; axis < 3; axis++) {
            if (!(fabs(r->center[axis]) < G_VIEW_REACHFAR))
                return;
            if (r->center[axis] < g_view_reach.gridmins[axis])
                g_view_reach.gridmins[axis] = r->center[axis];
            if (r->center[axis] > maxs[axis])
                maxs[axis] = r->center[axis];
        }
    }
    for (axis = 0; axis < 3; axis++) {
        // The minimum width of one unit also covers entities that all share a coordinate, where
        // the extent is 0 and the scale would otherwise be infinite.
        double size = (maxs[axis] - g_view_reach.gridmins[axis]) / G_VIEW_REACHCELLS;
        g_view_reach.cellscale[axis] = 1.0 / (size > 1 ? size : 1);
    }
    memset(g_view_reach.cellstart, 0, sizeof(g_view_reach.cellstart));
    for (k = 0; k < g_view_reach.numentities; k++) {
        const double *at = g_view_reach.entities[k].center;
        // X varies fastest: cell x 3, y 2, z 1 becomes (1 * 16 + 2) * 16 + 3 = 291.
        // G_View_FindLitInGrid computes the same index and must be changed along with it.
        c = (G_View_ReachCell(at[2], 2) * G_VIEW_REACHCELLS + G_View_ReachCell(at[1], 1)) * G_VIEW_REACHCELLS +
            G_View_ReachCell(at[0], 0);
        g_view_reach.entitycell[k] = (uint16_t)c;
        g_view_reach.cellstart[c]++;
    }
    /* Each cell's end, then filled from the back walking backwards: each cell keeps walk order. */
    for (c = 1; c < G_VIEW_REACHNUMCELLS; c++)
        g_view_reach.cellstart[c] += g_view_reach.cellstart[c - 1];
    // The extra entry closes the last cell. For three cells with counts 2, 0, 3 the ends are 2, 2,
    // 5; filling steps them down to the starts 0, 2, 2, and each cell's end is then the next
    // cell's start.
    g_view_reach.cellstart[G_VIEW_REACHNUMCELLS] = g_view_reach.numentities;
    for (k = g_view_reach.numentities; k-- > 0;)
        g_view_reach.cellentities[--g_view_reach.cellstart[g_view_reach.entitycell[k]]] = k;
    g_view_reach.gridded = 1;
}

// Must be taken anew for each view before its lights are drawn, since entities move between
// frames. Any early return leaves valid at 0, so a partial walk is never used and G_View_FindLit
// asks the world instead.
static void G_View_TakeReach(void)
{
    G_WorldNode *stack[G_WORLD_VIEWSTACK];
    G_WorldNode *node = G_World.nodes;
    int depth = 0;

    g_view_reach.valid = 0;
    g_view_reach.gridded = 0;
    g_view_reach.numnodes = 0;
    g_view_reach.numentities = 0;
    while (node) {
        const G_WorldLink *link;
        uint32_t n = g_view_reach.numnodes;
        if (n == G_WORLD_MAXNODES)
            return;
        Vec3d_Copy(g_view_reach.nodecenter[n], node->center);
        g_view_reach.noderadius[n] = node->radius;
        // The list is circular with the node's own link as its head, so the walk ends on coming
        // back to it; an empty node stops at once.
        for (link = node->entities.next; link != &node->entities; link = link->next) {
            const G_Entity *e = &G_World.entities[link->index];
            G_ViewReachEntity *r;
            if (!e->eclass || !(e->flags & G_ENTITYFLAG_AMBIENT))
                continue;
            if (g_view_reach.numentities == G_MAX_ENTITIES)
                return;
            r = &g_view_reach.entities[g_view_reach.numentities++];
            Vec3d_Copy(r->center, e->center);
            r->radius = e->radius;
            r->index = link->index;
            r->node = n;
        }
        g_view_reach.nodeend[n] = g_view_reach.numentities;
        g_view_reach.numnodes++;
        if (node->left) {
            if (node->right && depth < G_WORLD_VIEWSTACK)
                stack[depth++] = node->right;
            node = node->left;
        } else {
            node = depth ? stack[--depth] : NULL;
        }
    }
    g_view_reach.valid = 1;
    G_View_GridReach();
}

/* The ambient entities the light's sphere reaches, through the grid; 0 when the light is out of its bounds. */
static int G_View_FindLitInGrid(const Vec3d origin, double radius)
{
    G_ViewLists *v = &G_View_Lists;
    // Cells hold centres only, so the search has to allow for the largest entity: a light of
    // radius 100 with a largest entity of 40 may reach one whose centre is up to 140 away.
    double reach = radius + g_view_reach.largestradius;
    int lo[3], hi[3], axis, x, y, z;
    uint32_t n, w, count = 0;

    if (!(reach >= 0 && reach < G_VIEW_REACHFAR))
        return 0;
    for (axis = 0; axis < 3; axis++) {
        if (!(fabs(origin[axis]) < G_VIEW_REACHFAR))
            return 0;
        lo[axis] = G_View_ReachCell(origin[axis] - reach, axis) - 1;
        hi[axis] = G_View_ReachCell(origin[axis] + reach, axis) + 1;
        lo[axis] = lo[axis] < 0 ? 0 : lo[axis];
        hi[axis] = hi[axis] >= G_VIEW_REACHCELLS ? G_VIEW_REACHCELLS - 1 : hi[axis];
    }
    // An entity is listed only if its node's sphere meets the light as well, as in the tree walk.
    // Testing the nodes first gives one answer per node to look up for each entity.
    for (n = 0; n < g_view_reach.numnodes; n++)
        g_view_reach.nodemeets[n] =
            (unsigned char)G_View_SpheresMeet(g_view_reach.nodecenter[n], g_view_reach.noderadius[n], origin, radius);
    for (z = lo[2]; z <= hi[2]; z++)
        for (y = lo[1]; y <= hi[1]; y++)
            for (x = lo[0]; x <= hi[0]; x++) {
                int c = (z * G_VIEW_REACHCELLS + y) * G_VIEW_REACHCELLS + x;
                uint32_t i;
                for (i = g_view_reach.cellstart[c]; i < g_view_reach.cellstart[c + 1]; i++) {
                    uint32_t k = g_view_reach.cellentities[i];
                    const G_ViewReachEntity *r = &g_view_reach.entities[k];
                    if (g_view_reach.nodemeets[r->node] && G_View_SpheresMeet(r->center, r->radius, origin, radius))
                        g_view_reach.marks[k >> 6] |= 1ull << (k & 63);
                }
            }
    // Cells are visited in grid order, not walk order. Reading the marks from the lowest bit up
    // restores the walk order, and clearing each word readies it for the next light.
    for (w = 0; w < G_MAX_ENTITIES / 64; w++) {
        uint64_t bits = g_view_reach.marks[w];
        g_view_reach.marks[w] = 0;
        while (bits) {
            v->lit[count++] = g_view_reach.entities[w * 64 + (uint32_t)__builtin_ctzll(bits)].index;
            // Clears the lowest set bit: 1100 becomes 1000 in binary. The loop condition also
            // keeps __builtin_ctzll from being given 0, for which its result is undefined.
            bits &= bits - 1;
        }
    }
    v->numlit = count;
    return 1;
}

/* The ambient entities the light's sphere reaches, into the view's lit list. */
static void G_View_FindLit(const Vec3d origin, double radius)
{
    G_ViewLists *v = &G_View_Lists;
    uint32_t n, k = 0, count = 0;

    if (!g_view_reach.valid) {
        // The returned count is cut to the capacity of the list, so that numlit never covers more
        // than was asked for.
        count = G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, radius, G_MAX_ENTITIES, v->lit, NULL, NULL);
        v->numlit = count > G_MAX_ENTITIES ? G_MAX_ENTITIES : count;
        return;
    }
    if (g_view_reach.gridded && G_View_FindLitInGrid(origin, radius))
        return;
    for (n = 0; n < g_view_reach.numnodes; n++) {
        uint32_t end = g_view_reach.nodeend[n];
        if (!G_View_SpheresMeet(g_view_reach.nodecenter[n], g_view_reach.noderadius[n], origin, radius)) {
            // k runs on across the nodes, so a node that is skipped must still move it to the end
            // of that node's entities; otherwise the next node would start with the wrong ones.
            k = end;
            continue;
        }
        for (; k < end; k++) {
            const G_ViewReachEntity *r = &g_view_reach.entities[k];
            if (G_View_SpheresMeet(r->center, r->radius, origin, radius))
                v->lit[count++] = r->index;
        }
    }
    v->numlit = count;
}

static void G_View_DrawLights(int darkSide)
{
    G_ViewLists *v = &G_View_Lists;
    int shadows = G_View_CvarOn("g_shadows");
    uint32_t i;

    // Each light is added onto the ambient picture. Depth writes stay off because the ambient pass
    // has already laid down the depth of these surfaces.
    R_SetBlendFunc(GL_ONE, GL_ONE);
    R_SetDepthMask(0);
    G_View_TakeReach();
    for (i = 0; i < v->numlights; i++) {
        const G_Entity *light = v->lights[i];
        Vec3d origin;
        double radius;
        G_View_SetLight(light, origin, &radius);
        G_View_FindLit(origin, radius);
        if (light->shadow && shadows) {
            // The stencil holds one light's shadows at a time: it is cleared, filled by the
            // volumes, then read by the lit pass. This order must be kept for each light, or one
            // light's shadows would darken another's.
            R_ClearStencil();
            R_SetDrawMode(darkSide ? R_DRAWMODE_SHADOWVOLUME_DARKSIDE : R_DRAWMODE_SHADOWVOLUME);
            G_View_DrawShadowVolumes(light, origin, radius, v->numlit, v->lit);
            R_SetDrawMode(R_DRAWMODE_LIGHT_STENCIL);
        } else {
            R_SetDrawMode(R_DRAWMODE_LIGHT);
        }
        G_View_DrawLitEntities(light, origin, radius, v->numlit, v->lit);
    }
    R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
}

static void G_View_ShowShadowVolumes(int darkSide)
{
    G_ViewLists *v = &G_View_Lists;
    uint32_t i;

    R_SetBlendFunc(GL_ONE, GL_ONE);
    R_SetDepthMask(0);
    G_View_TakeReach();
    for (i = 0; i < v->numlights; i++) {
        const G_Entity *light = v->lights[i];
        Vec3d origin;
        double radius;
        if (!light->shadow)
            continue;
        G_View_SetLight(light, origin, &radius);
        G_View_FindLit(origin, radius);
        R_SetDrawMode(darkSide ? R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE : R_DRAWMODE_SHOWSHADOWVOLUME);
        // Added for each layer, so overlapping volumes grow brighter; eight layers bring blue to 8
        // * 0.125 = 1.
        R_SetColor(0.0078125f, 0.03125f, 0.125f, 1);
        G_View_DrawShadowVolumes(light, origin, radius, v->numlit, v->lit);
    }
    R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
}

static void G_View_DrawEditor(void)
{
    if (G_Editor.gridvisible) {
        R_SetEntity(0, 0, &G_Editor.gridtransform, 0, 0, 0);
        R_SetDrawMode(R_DRAWMODE_DEBUG);
        R_SetBlendFunc(GL_ONE, GL_ZERO);
        R_DrawGrid(0.5f, 1, -G_VIEW_GRIDLINES, G_VIEW_GRIDLINES, -G_VIEW_GRIDLINES, G_VIEW_GRIDLINES);
        R_SetDepthTest(0);
        R_SetBlendFunc(GL_ONE, GL_ONE);
        R_DrawGrid(0.1f, 0.25f, -G_VIEW_GRIDLINES, G_VIEW_GRIDLINES, -G_VIEW_GRIDLINES, G_VIEW_GRIDLINES);
    }
    R_SetDepthTest(1);
    G_View_DrawEditorSelection(&G_Editor.selection, 0, 0, 0, 1, 0.4f, 0);
    G_View_DrawEditorSelection(&G_Editor.cursor, 0, 0, 0, 1, 1, 1);
    // The sets are drawn twice: in full colour where the depth test lets them show, then dimly
    // without it, so that parts behind walls stay faintly visible. The depth test is left off;
    // G_View_Render turns it on at the start of the next view.
    R_SetDepthTest(0);
    G_View_DrawEditorSelection(&G_Editor.selection, 0, 0, 0, 0.2f, 0.08f, 0);
    G_View_DrawEditorSelection(&G_Editor.cursor, 0, 0, 0.2f, 0.2f, 0.2f, 0.2f);
}

static void G_View_DrawOverlays(void)
{
    G_ViewLists *v = &G_View_Lists;
    uint32_t i;

    if (G_View_CvarOn("g_showtris")) {
        R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
        R_SetDrawMode(R_DRAWMODE_DEBUG);
        R_SetBlendFunc(GL_ONE, GL_ZERO);
        R_SetColor(1, 1, 1, 1);
        G_View_DrawNodes(0, 0, v->numnodes, v->sorted);
    }
    if (G_View_CvarOn("g_showboxes")) {
        R_SetDrawMode(R_DRAWMODE_DEBUG);
        R_SetBlendFunc(GL_ONE, GL_ZERO);
        R_SetColor(1, 1, 1, 1);
        G_View_DrawNodeBoxes(0, 0, v->numnodes, v->sorted);
    }
    if (G_View_CvarOn("g_showpositions")) {
        R_SetDrawMode(R_DRAWMODE_DEBUG);
        R_SetBlendFunc(GL_ONE, GL_ZERO);
        R_SetEntity(0, 0, NULL, 0, 0, 0);
        R_SetColor(1, 1, 1, 1);
        for (i = 0; i < v->numvisible; i++) {
            Vec3d forward, left, up, origin;
            Mat4_ToVectors(&G_World.entities[v->visible[i]].motion.transform, forward, left, up, origin);
            R_DrawAxes(origin, forward, left, up, 0.5f);
        }
    }
}

// Draws one complete view into the given rectangle, whose width and height must not be zero. The
// order of the passes matters: the lists are built first, ambient lays down the depth that the
// light passes rely on, and blended things follow the opaque ones.
void G_View_Render(const Mat4 *camera, unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                   int isMainView, int darkSide)
{
    static const float glow[3] = {1, 1, 1};
    static const float one[3] = {1, 1, 1};
    static const float none[3] = {0, 0, 0};
    static const Vec3d up = {0, 0, 1};
    G_ViewLists *v = &G_View_Lists;
    const float *ambient, *sun;
    Vec3d sundir;
    R_View view;
    int fullbright;

    G_View_Setup(&view, camera, x, y, width, height);
    v->numvisible = G_World_FindEntitiesInView(G_ENTITYFLAG_VISIBLEMASK, v->origin, v->range, G_MAX_ENTITIES,
                                               v->visible, &v->frustum, v->seen);
    if (v->numvisible > G_MAX_ENTITIES)
        v->numvisible = G_MAX_ENTITIES;
    G_View_CollectRenderNodes(G_ENTITYFLAG_VISIBLEMASK, v->origin, v->range, v->numvisible, v->visible,
                              G_VIEW_MAXNODES, v->nodes, &v->numnodes, G_VIEW_MAXLIGHTS, v->lights, &v->numlights);
    // Without fragment shaders the view falls back to full brightness: white ambient, black sun
    // and no light pass. The sun direction becomes straight up, so it is still a valid unit
    // vector.
    fullbright = G_View_CvarOn("g_fullbright") || !R_State.capabilities.fragmentShader;
    G_View_SortNodesByDistance();

    R_SetDepthTest(1);
    R_SetDepthMask(1);
    ambient = fullbright ? one : G_View_Sky.ambient;
    sun = fullbright ? none : G_View_Sky.suncolor;
    if (fullbright)
        Vec3d_Copy(sundir, up);
    else
        Vec3d_Set(sundir, G_View_Sky.sundir[0], G_View_Sky.sundir[1], G_View_Sky.sundir[2]);
    R_SetGlobalLighting(glow, ambient, sun, sun, sundir, 1);
    R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
    R_SetEntity(0, 0, NULL, 0, 0, 0);
    R_SetBlendFunc(GL_ONE, GL_ZERO);
    R_SetColor(1, 1, 1, 1);
    R_SetTexture(0, R_State.whiteTexture);

    // Replaces the current view, draw mode and scissor with its own, which is why the view itself
    // is made current only afterwards.
    G_View_DrawSunCascades(v->origin);

    /* The shadow pass left the scissor on its atlas: this view's rectangle bounds every clear from here. */
    R_SetScissor((int)x, (int)y, (int)width, (int)height);
    R_SetView(&view);
    R_SetDrawMode(R_DRAWMODE_AMBIENT);
    G_View_DrawNodes(G_ENTITYFLAG_AMBIENT, G_ENTITYFLAG_AMBIENT, v->numnodes, v->sorted);

    if (!fullbright)
        G_View_DrawLights(darkSide);

    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetDepthMask(1);
    R_SetBlendFunc(GL_ONE, GL_ZERO);
    R_SetColor(1, 1, 1, 1);
    G_View_DrawNodes(G_ENTITYFLAG_UNLIT, G_ENTITYFLAG_UNLIT, v->numnodes, v->sorted);
    R_SetDepthMask(0);
    G_View_DrawTransparentNodes(G_ENTITYFLAG_TRANSPARENT, G_ENTITYFLAG_TRANSPARENT, v->numnodes, v->sorted);

    G_View_DrawEditor();
    ParticleEffects_Draw();

    if (isMainView && !fullbright && G_View_CvarOn("g_showshadowvolumes"))
        G_View_ShowShadowVolumes(darkSide);
    R_SetDepthMask(1);
    if (isMainView)
        G_View_DrawOverlays();
}

void G_View_DrawAllViews(void)
{
    G_ViewSlot slots[G_VIEW_MAXVIEWS];
    int darkSide = Cvar_GetValue("g_darksideshadows")->intvalue != 0;
    uint32_t count, i;

    count = G_View_LayoutViews(slots, (unsigned int)System_State.width, (unsigned int)System_State.height);
    // The client keeps the main view's camera here, set before any view is drawn.
    G_ClientGlobals.world.viewtransform = slots[0].camera;
    for (i = 0; i < count; i++) {
        /* A view without pixels has no aspect to project with. */
        if (!slots[i].width || !slots[i].height)
            continue;
        G_View_Render(&slots[i].camera, slots[i].x, slots[i].y, slots[i].width, slots[i].height, i == 0, darkSide);
    }
}

void G_View_DrawFrame(void)
{
    // The window is opened on the first frame drawn, before any renderer call. The sky is then
    // read once for all the views, and the HUD comes last so that it lies on top of them.
    if (!System_State.windowOpen)
        G_Video_Open();
    R_BeginFrame(G_World.time);
    G_View_ReadSkyCvars();
    G_View_DrawAllViews();
    G_Hud_Draw();
    R_EndFrame();
}
