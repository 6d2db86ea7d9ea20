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
#define G_VIEW_SLOPEASPECT 0.75
#define G_VIEW_NEARCLIP 0.05f
#define G_VIEW_FOGTEXTURE "engine/fogblend.tga"
#define G_VIEW_CASCADES 4
#define G_VIEW_GRIDLINES 32
/* Below this the sun runs along the X axis for the cascades' basis. */
#define G_VIEW_PARALLEL 1e-6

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

/* ---------------------------------------------------------------------- */
/* Camera, frustum and lists. */

void G_View_Setup(R_View *view, const Mat4 *camera, unsigned int x, unsigned int y, unsigned int width,
                  unsigned int height)
{
    G_ViewLists *v = &G_View_Lists;
    const double *axes[2] = {v->left, v->up};
    int fog;
    int p;

    G_View_SetSlopes(width, height);
    fog = Texture_Register(G_VIEW_FOGTEXTURE, 1, TEXTUREFLAG_CLAMP, 0);
    R_View_SetPerspective(view, (int)x, (int)y, (int)width, (int)height, camera, (float)v->slopex, (float)v->slopey,
                          G_VIEW_NEARCLIP, (float)v->range);
    R_SetFog(fog, (float)Cvar_GetValue("g_fogdistance")->values[0]);
    Mat4_ToVectors(camera, v->forward, v->left, v->up, v->origin);

    /* Left, right, top and bottom: forward leaning away from each edge by its slope. */
    for (p = 0; p < 4; p++) {
        Cull_Plane *plane = &v->frustumplanes[p];
        const double *axis = axes[p >> 1];
        double inverse = (p >> 1) ? v->inverseslopey : v->inverseslopex;
        double sign = (p & 1) ? 1 : -1;
        Vec3d_MA(plane->normal, v->forward, axis, sign * inverse);
        Vec3d_Normalize(plane->normal, plane->normal);
        plane->dist = Vec3d_Dot(plane->normal, v->origin);
        Cull_ClassifyPlane(plane);
    }
    v->frustum.count = 4;
    v->frustum.planes = v->frustumplanes;
}

static int G_View_SpheresMeet(const Vec3d a, double ra, const Vec3d b, double rb)
{
    return (ra + rb) * (ra + rb) > Vec3d_DistanceSquared(a, b);
}

static int G_View_NodeOutsideFrustum(const G_EntityBatchNode *node)
{
    const Cull_PlaneList *frustum = &G_View_Lists.frustum;

    return Cull_SphereOutsidePlanes(frustum, node->center, node->radius) ||
           Cull_BoxOutsidePlanes(frustum, node->mins, node->maxs);
}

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
    int lightmap;
    uint32_t count;
    unsigned int batches[G_VIEW_BATCHINDICES];
} G_ViewRun;

static G_ViewRun g_view_run;

static void G_View_FlushRun(G_ViewRun *run)
{
    G_Entity *e = run->entity;

    if (!run->count)
        return;
    R_SetEntity((int)G_Entity_GetIndex(e), e->version, &e->motion.transform, (float)e->radius, (int)e->model,
                run->lightmap);
    R_DrawBatch(run->count, run->batches, e->pose);
    run->count = 0;
}

static void G_View_AddToRun(G_ViewRun *run, const G_EntityBatchNode *node, int lightmap)
{
    if (node->owner != run->entity || run->count == G_VIEW_BATCHINDICES) {
        G_View_FlushRun(run);
        run->entity = node->owner;
        run->lightmap = lightmap;
    }
    run->batches[run->count++] = node->batch;
}

static void G_View_BeginRuns(G_ViewRun *run)
{
    run->entity = NULL;
    run->count = 0;
}

void G_View_DrawSunShadowCasters(int cascade)
{
    G_ViewRun *run = &g_view_run;
    uint32_t i;

    (void)cascade;
    G_View_BeginRuns(run);
    for (i = 0; i < G_World.numentities; i++) {
        G_Entity *e = &G_World.entities[i];
        const G_EntityBatchNode *node;
        if (!e->eclass || (e->flags & G_ENTITYFLAG_CASTSHADOWS) != G_ENTITYFLAG_CASTSHADOWS)
            continue;
        for (node = e->batchnodes; node; node = node->next)
            G_View_AddToRun(run, node, 0);
    }
    G_View_FlushRun(run);
}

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
        if ((e->flags & flags) != flags)
            continue;
        for (node = e->batchnodes; node; node = node->next) {
            if (!G_View_SpheresMeet(origin, radius, node->center, node->radius))
                continue;
            if (cullByFrustum && G_View_NodeOutsideFrustum(node))
                continue;
            G_View_AddToRun(run, node, 0);
        }
    }
    G_View_FlushRun(run);
}

void G_View_DrawShadowVolumes(const G_Entity *light, const Vec3d origin, double radius, uint32_t count,
                              const uint32_t *list)
{
    (void)light;
    /* A light outside the view still throws the shadows of what lies outside it into view. */
    G_View_DrawLitNodes(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS, origin, radius, count, list,
                        G_View_PointInFrustum(origin));
}

void G_View_DrawLitEntities(const G_Entity *light, const Vec3d origin, double radius, uint32_t count,
                            const uint32_t *list)
{
    (void)light;
    G_View_DrawLitNodes(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_LIT, origin, radius, count, list, 1);
}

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
    R_SetDepthMask(0);
    G_View_BeginRuns(run);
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

    if (index >= G_MAX_ENTITIES || !G_World.entities[index].eclass)
        return NULL;
    e = &G_World.entities[index];
    model = e->model ? Model_Get((int)e->model) : NULL;
    if (!model || !model->element3i)
        return NULL;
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
        corners = model->element3i + face->triangle * 3;
        R_CheckError();
        glBegin(primitives[kind]);
        for (k = 0; k < 3; k++) {
            if (kind == 0) {
                G_View_BlendColour(blend, face->weights[G_EDITOR_WEIGHT_FACE]);
                G_View_PosedVertex(e, pose, corners[k]);
            } else if (kind == 1) {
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

    Vec3d_Set(d, -sundir[0], -sundir[1], -sundir[2]);
    if (Vec3d_Normalize(d, d) == 0)
        Vec3d_Set(d, 0, 0, -1);
    Vec3d_Cross(l, xAxis, d);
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
        Vec3d_Scale(ls, l, range);
        Vec3d_Scale(us, u, range);
        Vec3d_Scale(ds, d, depth);
        Mat4_FromVectors(&matrix, ls, us, ds, origin);
        R_View_SetSunShadowCascade(&cascade, (unsigned int)n, tile, &matrix, (float)range,
                                   (float)(ranges->values[0] / range));
        R_SetView(&cascade);
        G_View_DrawSunShadowCasters(n);
    }
}

static void G_View_SetLight(const G_Entity *light, Vec3d origin, double *radius)
{
    R_SetLight((int)G_Entity_GetIndex(light), light->version, &light->motion.transform, light->lightcolor,
               (int)light->cubemap, light->ambientcolor, light->diffusecolor, light->specularcolor);
    Mat4_GetOrigin(&light->motion.transform, origin);
    *radius = Mat4_GetScale(&light->motion.transform);
}

static void G_View_DrawLights(int darkSide)
{
    G_ViewLists *v = &G_View_Lists;
    int shadows = G_View_CvarOn("g_shadows");
    uint32_t i;

    R_SetBlendFunc(GL_ONE, GL_ONE);
    R_SetDepthMask(0);
    for (i = 0; i < v->numlights; i++) {
        const G_Entity *light = v->lights[i];
        Vec3d origin;
        double radius;
        G_View_SetLight(light, origin, &radius);
        v->numlit = G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, radius, G_MAX_ENTITIES, v->lit, NULL,
                                               NULL);
        if (v->numlit > G_MAX_ENTITIES)
            v->numlit = G_MAX_ENTITIES;
        if (light->shadow && shadows) {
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
    for (i = 0; i < v->numlights; i++) {
        const G_Entity *light = v->lights[i];
        Vec3d origin;
        double radius;
        if (!light->shadow)
            continue;
        G_View_SetLight(light, origin, &radius);
        v->numlit = G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, radius, G_MAX_ENTITIES, v->lit, NULL,
                                               NULL);
        if (v->numlit > G_MAX_ENTITIES)
            v->numlit = G_MAX_ENTITIES;
        R_SetDrawMode(darkSide ? R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE : R_DRAWMODE_SHOWSHADOWVOLUME);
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
    if (!System_State.windowOpen)
        G_Video_Open();
    R_BeginFrame(G_World.time);
    G_View_ReadSkyCvars();
    G_View_DrawAllViews();
    G_Hud_Draw();
    R_EndFrame();
}
