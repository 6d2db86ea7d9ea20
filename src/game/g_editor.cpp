/*
 * g_editor.cpp -- the level editor: frame update, mode tools, sets, setters
 * and console commands.
 *
 * One frame: the cursor ray leaves the camera (the local entity's eye)
 * through the crosshair; the grid is built from editor_grid_normal, _side,
 * _origin and the scale of the grid preset, and the ray's meeting point with
 * the grid plane, rounded to whole grid steps, becomes both the cursor and
 * the grid's origin, so the drawn grid follows the cursor in steps. The tool
 * of the current mode then runs on the sets.
 *
 * Presets are numbered 0..9 although their cvars take 0..10: every index
 * read is clamped, so preset 10 reads as 9 instead of a missing cvar. A
 * frame whose grid is degenerate (no normal, a side along the normal, a
 * zero or non-finite scale) or whose cursor is not finite moves and
 * displaces nothing.
 */
#include "g_editor.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_hud.h"
#include "g_input.h"
#include "g_main.h"
#include "g_server.h"
#include "g_world.h"
#include "material.h"
#include "model.h"
#include "shell.h"
#include "system.h"

// Room for any int as "%i" prints it: "-2147483648" takes 11 characters plus the terminator, so 16
// is enough.
#define G_EDITOR_NUMBERSIZE 16
#define G_EDITOR_CVARNAME 64
#define G_EDITOR_ENTITYGROWTH 16
#define G_EDITOR_FACEGROWTH 256
#define G_EDITOR_PAINTGROWTH 256
#define G_EDITOR_HALFANGLE 0.008726646259971648 /* degrees to radians, halved */
// Height over width of a 4:3 view. Multiplying by it makes the fov cvar mean the horizontal angle
// of such a view.
#define G_EDITOR_ASPECT 0.75
#define G_EDITOR_HELD 0.5
#define G_EDITOR_DRAGMASK 16u
// Stands for "no entity". It can never pass the range test in G_Editor_Live, so adding it to a set
// does nothing, and so it is never found for removal either.
#define G_EDITOR_NONE 0xffffffffu

// State that outlives a frame. Some steps rely on last frame's values: the grid mover uses the old
// normal and scale, a drag measures from the old reference point, and the preset command uses the
// old mode.
G_EditorState G_Editor;

/* ---------------------------------------------------------------------- */
/* Helpers. */

static int G_Editor_Finite3(const Vec3d v)
{
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// The range test comes first, so any 32-bit value may be passed, G_EDITOR_NONE included. A slot
// without an eclass counts as free.
static int G_Editor_Live(uint32_t entity)
{
    return entity < G_MAX_ENTITIES && G_World.entities[entity].eclass;
}

/* A preset index of cvar, clamped to the presets that exist. */
static int G_Editor_PresetIndex(const char *cvar)
{
    int n = Cvar_GetValue(cvar)->intvalue;

    return n < 0 ? 0 : n >= G_EDITOR_PRESETS ? G_EDITOR_PRESETS - 1 : n;
}

// The format must hold exactly one %i, which receives the preset number. Callers pass an index
// already clamped by G_Editor_PresetIndex, because the result is dereferenced without a null test.
static const Cvar_Value *G_Editor_PresetCvar(const char *format, int preset)
{
    char name[G_EDITOR_CVARNAME];

    System_snprintf(name, sizeof(name), format, preset);
    return Cvar_GetValue(name);
}

static double G_Editor_PresetNumber(const char *format, int preset)
{
    return G_Editor_PresetCvar(format, preset)->values[0];
}

static void G_Editor_CvarVector(const char *name, Vec3d out)
{
    const Cvar_Value *value = Cvar_GetValue(name);

    Vec3d_Set(out, value->values[0], value->values[1], value->values[2]);
}

/* Grows an array of records by the set's rule: from 0 to first, else doubling, never below floor. */
static void G_Editor_Grow(void **array, uint32_t *capacity, size_t recordSize, uint32_t first, uint32_t floor)
{
    // With first 16 the capacities run 16, 32, 64 and so on. One call makes room for at least one
    // more record, which is all the callers need, since they add one at a time.
    uint32_t grown = *capacity ? *capacity * 2 : first;

    if (grown < floor)
        grown = first;
    // Takes the address of the array pointer because the block may move. Pointers to records taken
    // before a growth must not be used after it.
    Mem_Realloc(G_Globals.worldZone, array, recordSize * grown, __FILE__, __LINE__);
    *capacity = grown;
}

/* The entity the local player controls, null when there is none. */
static G_Entity *G_Editor_LocalEntity(void)
{
    // The slot is checked against both ends of the player array before it is used as an index, and
    // an entity whose pool slot has been freed is treated as no entity.
    int slot = G_ClientGlobals.playerindex;
    G_Entity *entity;

    if (!G_ClientGlobals.connection || slot < 0 || slot >= G_WORLD_MAXPLAYERS || !G_World.players[slot].inuse)
        return NULL;
    entity = G_World.players[slot].entity;
    return entity && entity->eclass ? entity : NULL;
}

/* ---------------------------------------------------------------------- */
/* Sets. */

void G_Editor_Selection_Clear(G_EditorSet *set)
{
    // The entity, face and paint arrays keep their memory and capacity, so a set cleared every
    // frame does not allocate again. Only the weight arrays, owned by each paint record, are
    // freed. Zeroing the record afterwards leaves no pointer that a second clear could free again.
    uint32_t i;

    set->entitycount = 0;
    set->facecount = 0;
    for (i = 0; i < set->paintcount; i++) {
        if (set->paints[i].weights)
            Mem_Free(set->paints[i].weights, __FILE__, __LINE__);
        memset(&set->paints[i], 0, sizeof(set->paints[i]));
    }
    set->paintcount = 0;
}

// Keeps entities unique and in the order they were added. Uniqueness matters because
// G_Editor_TransformSelection moves each entry once: a duplicate would be moved twice as far. An
// entity that is not live is ignored.
void G_Editor_Selection_Add(G_EditorSet *set, uint32_t entity)
{
    uint32_t i;

    if (!G_Editor_Live(entity))
        return;
    for (i = 0; i < set->entitycount; i++)
        if (set->entities[i] == entity)
            return;
    if (set->entitycount >= set->entitycapacity)
        G_Editor_Grow((void **)&set->entities, &set->entitycapacity, sizeof(uint32_t), G_EDITOR_ENTITYGROWTH, 0);
    set->entities[set->entitycount++] = entity;
}

// Requires i < entitycount, otherwise the unsigned length below would wrap. With entities 4, 7, 9
// and i = 1, one entry moves down, leaving 4, 9 and a zeroed last slot.
static void G_Editor_RemoveEntityAt(G_EditorSet *set, uint32_t i)
{
    memmove(&set->entities[i], &set->entities[i + 1], sizeof(uint32_t) * (set->entitycount - i - 1));
    set->entities[--set->entitycount] = 0;
}

// Stops at the first match, which is enough because G_Editor_Selection_Add lets no duplicate in.
// An entity that is not in the set changes nothing.
void G_Editor_Selection_Remove(G_EditorSet *set, uint32_t entity)
{
    uint32_t i;

    for (i = 0; i < set->entitycount; i++) {
        if (set->entities[i] == entity) {
            G_Editor_RemoveEntityAt(set, i);
            return;
        }
    }
}

static void G_Editor_RemoveFaceAt(G_EditorSet *set, uint32_t i)
{
    memmove(&set->faces[i], &set->faces[i + 1], sizeof(G_EditorFace) * (set->facecount - i - 1));
    memset(&set->faces[--set->facecount], 0, sizeof(G_EditorFace));
}

// Adds seven weights to the record of one triangle, creating the record when needed. Negative
// weights subtract. With searchExisting zero, a new record is appended without looking for an old
// one.
void G_Editor_SoftSelection_AddWeights(G_EditorSet *set, uint32_t entity, uint32_t triangle,
                                       const float weights[G_EDITOR_FACEWEIGHTS], int searchExisting)
{
    G_EditorFace *face = NULL;
    uint32_t i;
    float sum = 0;
    int k;

    if (!G_Editor_Live(entity))
        return;
    // The loop also ends once face is set, so the first matching record wins.
    for (i = 0; searchExisting && i < set->facecount && !face; i++)
        if (set->faces[i].entity == entity && set->faces[i].triangle == triangle)
            face = &set->faces[i];
    if (!face) {
        if (set->facecount >= set->facecapacity)
            G_Editor_Grow((void **)&set->faces, &set->facecapacity, sizeof(G_EditorFace), G_EDITOR_FACEGROWTH, 0);
        face = &set->faces[set->facecount++];
        memset(face, 0, sizeof(*face));
        face->entity = entity;
        face->triangle = triangle;
    }
    for (k = 0; k < G_EDITOR_FACEWEIGHTS; k++) {
        // A stored 0.75 plus 0.5 is held at 1, and a stored 0.25 minus 0.5 is held at 0.
        float w = face->weights[k] + weights[k];
        /* A NaN weight reads as 0: the clamp keeps every stored weight in 0..1. */
        face->weights[k] = w > 1 ? 1 : w > 0 ? w : 0;
        sum += face->weights[k];
    }
    // A face with no weight left does not stay in the set. This also covers subtracting from a
    // triangle that was never selected: its fresh record clamps to zeros and is removed at once.
    if (sum <= 0)
        G_Editor_RemoveFaceAt(set, (uint32_t)(face - set->faces));
}

// Finds the entity's paint record or appends an empty one, so it never returns null. The pointer
// stays good only until a record is added or removed, since either may move the records. The
// entity is not checked for being live here; G_Editor_DisplaceVertices does that.
G_EditorPaint *G_Editor_Paint_GetEntity(G_EditorSet *set, uint32_t entity)
{
    G_EditorPaint *paint;
    uint32_t i;

    for (i = 0; i < set->paintcount; i++)
        if (set->paints[i].entity == entity)
            return &set->paints[i];
    if (set->paintcount >= set->paintcapacity)
        G_Editor_Grow((void **)&set->paints, &set->paintcapacity, sizeof(G_EditorPaint), G_EDITOR_PAINTGROWTH,
                      G_EDITOR_PAINTGROWTH + 2);
    paint = &set->paints[set->paintcount++];
    memset(paint, 0, sizeof(*paint));
    paint->entity = entity;
    return paint;
}

// Adds a weight, where 1 means full, to a vertex stored as a byte from 0 to 255. The capacity is
// the model's vertex count, and the weight array is sized to it on first use.
void G_Editor_Paint_AddVertexWeight(G_EditorPaint *record, uint32_t capacity, uint32_t vertex, double weight)
{
    double scaled = weight * 255.0;
    int a;

    /* A vertex past the model's count would be written outside the array; a NaN weight adds nothing. */
    if (vertex >= capacity || isnan(scaled))
        return;
    // Limits the value before the cast, because converting an out-of-range double to int is
    // undefined. The limit of 256 either way is enough to fill or empty any byte. The cast drops
    // the fraction, so a weight of 0.003 (0.765 scaled) becomes 0 and adds nothing.
    a = scaled >= 256.0 ? 256 : scaled <= -256.0 ? -256 : (int)scaled;
    if (!a)
        return;
    if (record->weightcapacity < capacity) {
        Mem_Realloc(G_Globals.worldZone, (void **)&record->weights, capacity, __FILE__, __LINE__);
        record->weightcapacity = capacity;
    }
    a += record->weights[vertex];
    // Keeps weightlength just past the last nonzero weight, so later loops stop early. With
    // weights 10, 0, 5 and the last one reduced to 0, the length falls from 3 to 1, because the
    // zero in the middle is trimmed as well.
    if (a <= 0) {
        record->weights[vertex] = 0;
        while (record->weightlength > 0 && !record->weights[record->weightlength - 1])
            record->weightlength--;
        return;
    }
    record->weights[vertex] = (unsigned char)(a < 255 ? a : 255);
    if (record->weightlength < vertex + 1)
        record->weightlength = vertex + 1;
}

/* Entries whose pool slot became free (a placeable class may remove itself) go; the order is kept. */
static void G_Editor_DropFreeEntities(G_EditorSet *set)
{
    uint32_t i = 0;

    // The index advances only when the entry stays. After a removal the next entry has moved into
    // position i and must be tested too.
    while (i < set->entitycount) {
        if (G_Editor_Live(set->entities[i]))
            i++;
        else
            G_Editor_RemoveEntityAt(set, i);
    }
}

/* ---------------------------------------------------------------------- */
/* Tools. */

void G_Editor_TransformSelection(G_EditorSet *set, const Mat4 *m)
{
    // Applies m in world space, to the left of each entity's own transform. Dead entries are
    // dropped first, because a freed pool slot must not be moved or linked.
    uint32_t i;

    G_Editor_DropFreeEntities(set);
    for (i = 0; i < set->entitycount; i++) {
        G_Entity *entity = &G_World.entities[set->entities[i]];
        // The product goes to a separate matrix because the entity's transform is an input as well
        // as the destination.
        Mat4 moved;
        Mat4_Concat(&moved, m, &entity->motion.transform);
        entity->motion.transform = moved;
        // Linking follows the assignment, so the world files the entity by its new transform and
        // not by the old one.
        G_World_LinkEntity(entity);
        /* The transform changed: shadow caches notice, and a local server sends it to every player. */
        G_Entity_ChangeVersion(entity);
        G_Server_MarkEntityChanged(entity);
    }
}

/* A scratch array of three floats per vertex, grown as models need; freed by the tool that used it. */
static float *G_Editor_Scratch(float **scratch, uint32_t *capacity, uint32_t vertices)
{
    // Grows only when a larger model comes along, so one buffer serves all batches of a tool run.
    // The returned pointer must be fetched again after each call, as growth may move the block.
    if (vertices > *capacity) {
        Mem_Realloc(G_Globals.worldZone, (void **)scratch, sizeof(float) * 3 * vertices, __FILE__, __LINE__);
        *capacity = vertices;
    }
    return *scratch;
}

static void G_Editor_FreeScratch(float **scratch)
{
    if (*scratch)
        Mem_Free(*scratch, __FILE__, __LINE__);
    *scratch = NULL;
}

/* The entity's pose when it fits its model, else none (the bind pose). */
static const Mat4 *G_Editor_Pose(const G_Entity *entity, const Model *model)
{
    // A pose is used only if it has exactly as many transforms as the model; with fewer, animating
    // would read past its end.
    return entity->pose && entity->numposetransforms == model->numtransforms ? entity->pose : NULL;
}

static uint32_t G_Editor_FindPlaceables(uint32_t *list, const Vec3d center, double radius)
{
    // The count is cut to the list's size, so callers can loop up to it without reading past what
    // was stored.
    uint32_t n = G_World_FindEntitiesInSphere(list, G_EDITOR_MAXFOUND, center, radius, G_TRACEMASK_EDITOR);

    return n < G_EDITOR_MAXFOUND ? n : G_EDITOR_MAXFOUND;
}

/*
 * The seven samples of a triangle (corners, edge midpoints 0-1, 1-2, 2-0,
 * centroid), weighted by the falloff of their distance from the cursor.
 */
static int G_Editor_TriangleWeights(const float *positions, const uint32_t *corners, const Vec3d cursor, double ke,
                                    double exponent, double amount, const int use[3], float weights[7])
{
    // Positions and cursor must both be in entity space. ke is the inverse brush radius in that
    // space. The function returns nonzero when at least one sample got a weight, which lets the
    // caller skip triangles out of reach.
    Vec3d p[G_EDITOR_FACEWEIGHTS];
    int any = 0;
    int i, k;

    for (i = 0; i < 3; i++)
        for (k = 0; k < 3; k++)
            p[i][k] = positions[3 * (size_t)corners[i] + k];
    for (k = 0; k < 3; k++) {
        p[3][k] = (p[0][k] + p[1][k]) * 0.5;
        p[4][k] = (p[1][k] + p[2][k]) * 0.5;
        p[5][k] = (p[2][k] + p[0][k]) * 0.5;
        p[6][k] = (p[0][k] + p[1][k] + p[2][k]) * (1.0 / 3.0);
    }
    for (i = 0; i < G_EDITOR_FACEWEIGHTS; i++) {
        // base is 1 at the cursor and 0 at the brush's edge. With radius 64, scale 1 and a sample
        // 16 units away it is 0.75; with exponent 2 and amount 1 the weight is 0.5625. Testing
        // base > 0 before pow keeps negative bases out of it, which would give NaN for fractional
        // exponents.
        double base = 1 - ke * sqrt(Vec3d_DistanceSquared(p[i], cursor));
        /* Samples 0-2 are corners, 3-5 edges, 6 the face. */
        int kind = i < 3 ? 2 : i < 6 ? 1 : 0;
        weights[i] = base > 0 && use[kind] ? (float)(pow(base, exponent) * amount) : 0.0f;
        any |= weights[i] != 0;
    }
    return any;
}

// Works in two ways, chosen by the cursor's exponent. A nonzero exponent spreads weight over the
// corners of the triangles in reach; an exponent of 0 changes a single sample of a single
// triangle. The flags say which sample kinds may be picked, and sign -1 deselects.
void G_Editor_SoftSelectTriangles(G_EditorSet *set, int useFace, int useEdges, int useVertices, double sign)
{
    const double *c = G_Editor.cursorposition;
    double r = G_Editor.cursorradius;
    double exponent = G_Editor.cursorexponent;
    double amount = G_Editor.cursorstrength;
    double k, best = 0;
    uint32_t list[G_EDITOR_MAXFOUND];
    uint32_t bestEntity = G_EDITOR_NONE, bestTriangle = 0;
    int bestSample = 0;
    float *scratch = NULL;
    uint32_t capacity = 0, n, i;
    int falloff = exponent != 0;

    if (!G_Editor_Finite3(c) || !isfinite(r) || !isfinite(exponent) || !isfinite(amount))
        return;
    /* With a falloff every vertex sample takes a share; without, one best sample is picked. */
    if (falloff) {
        // Only the falloff path puts the sign into amount. The picking path compares weights
        // against a best that starts at 0, so they must stay positive there, and the sign is
        // applied at the end.
        amount *= sign;
        useFace = useEdges = 0;
    } else {
        exponent = 1;
    }
    // A zero radius gives k = 0 instead of a division by zero; base is then 1 at every distance.
    k = r != 0 ? 1 / r : 0;
    n = G_Editor_FindPlaceables(list, c, r);
    for (i = 0; i < n; i++) {
        G_Entity *entity = &G_World.entities[list[i]];
        const Model *model = Model_Get((int)entity->model);
        const G_EntityBatchNode *node;
        Vec3d cursor;
        double ke;
        if (!model || !model->numvertices)
            continue;
        // Moving the cursor once into entity space saves transforming every vertex into world
        // space. It needs inversetransform to match the current transform.
        Mat4_TransformPoint(&entity->motion.inversetransform, c, cursor);
        /* Entity space is world space over the entity's scale: the brush keeps its size in the world. */
        ke = k * Mat4_GetScale(&entity->motion.transform);
        for (node = entity->batchnodes; node; node = node->next) {
            const ModelBatch *batch;
            const int use[3] = {useFace, useEdges, useVertices};
            float *positions;
            uint32_t t;
            // Sphere against sphere in world space, compared as squares to avoid a root. The
            // negated test also skips a batch whose centre or radius is NaN.
            double reach = r + node->radius;
            if (node->batch >= model->numbatches || !(reach * reach > Vec3d_DistanceSquared(c, node->center)))
                continue;
            batch = &model->batches[node->batch];
            // Sized for the whole model and not for the batch, because the triangle corners are
            // vertex numbers counted over the whole model.
            positions = G_Editor_Scratch(&scratch, &capacity, model->numvertices);
            Model_AnimateBatch((int)entity->model, node->batch, G_Editor_Pose(entity, model), positions, NULL, NULL,
                               NULL, NULL);
            for (t = batch->firsttriangle; t < batch->firsttriangle + batch->numtriangles; t++) {
                float w[G_EDITOR_FACEWEIGHTS];
                int s;
                if (!G_Editor_TriangleWeights(positions, model->element3i + 3 * (size_t)t, cursor, ke, exponent,
                                              amount, use, w))
                    continue;
                for (s = 0; s < G_EDITOR_FACEWEIGHTS; s++) {
                    if (w[s] > best) {
                        best = w[s];
                        bestEntity = list[i];
                        bestTriangle = t;
                        bestSample = s;
                        break;
                    }
                }
                if (falloff)
                    G_Editor_SoftSelection_AddWeights(set, list[i], t, w, 1);
            }
        }
    }
    G_Editor_FreeScratch(&scratch);
    // Without a falloff the set is left alone until all entities have been searched, so a single
    // record changes per call. If nothing was in reach, bestEntity is still G_EDITOR_NONE and the
    // set stays as it was.
    if (!falloff && bestEntity != G_EDITOR_NONE) {
        float w[G_EDITOR_FACEWEIGHTS] = {0, 0, 0, 0, 0, 0, 0};
        w[bestSample] = (float)(amount * sign);
        G_Editor_SoftSelection_AddWeights(set, bestEntity, bestTriangle, w, 1);
    }
}

// Adds brush weight to every vertex within the cursor's radius, one paint record per entity.
// Unlike triangle selection, an exponent of 0 turns the tool off here. Weights add to those
// already in the set, so a caller that wants only this frame's brush must clear the set first.
void G_Editor_PaintVertices(G_EditorSet *set)
{
    const double *c = G_Editor.cursorposition;
    double r = G_Editor.cursorradius;
    double exponent = G_Editor.cursorexponent;
    double strength = G_Editor.cursorstrength;
    uint32_t list[G_EDITOR_MAXFOUND];
    float *scratch = NULL;
    uint32_t capacity = 0, n, i;
    Vec3d mins, maxs;
    Mat4 brush, inverse;

    /* A brush of no size, or one that is not finite, reaches no vertex. */
    if (exponent == 0 || !(r > 0) || !isfinite(r) || !G_Editor_Finite3(c) || !isfinite(exponent) ||
        !isfinite(strength))
        return;
    // The brush matrix maps the unit sphere to the brush in the world. Its inverse therefore turns
    // a distance in radii into a plain vector length.
    Mat4_SetFromOriginAnglesScale(&brush, c[0], c[1], c[2], 0, 0, 0, r);
    Mat4_InvertSimple(&inverse, &brush);
    Vec3d_Set(mins, c[0] - r, c[1] - r, c[2] - r);
    Vec3d_Set(maxs, c[0] + r, c[1] + r, c[2] + r);
    n = G_Editor_FindPlaceables(list, c, r);
    for (i = 0; i < n; i++) {
        G_Entity *entity = &G_World.entities[list[i]];
        const Model *model = Model_Get((int)entity->model);
        const G_EntityBatchNode *node;
        G_EditorPaint *record = NULL;
        Mat4 toBrush;
        if (!model || !model->numvertices)
            continue;
        /* Model space into brush space, where the brush has radius 1. */
        Mat4_Concat(&toBrush, &inverse, &entity->motion.transform);
        for (node = entity->batchnodes; node; node = node->next) {
            const ModelBatch *batch;
            float *positions;
            uint32_t v;
            // Batches whose world box does not touch the brush's box are skipped before the cost
            // of animating them. The index test guards the batches array read below.
            if (node->batch >= model->numbatches || node->mins[0] > maxs[0] || node->maxs[0] < mins[0] ||
                node->mins[1] > maxs[1] || node->maxs[1] < mins[1] || node->mins[2] > maxs[2] ||
                node->maxs[2] < mins[2])
                continue;
            batch = &model->batches[node->batch];
            positions = G_Editor_Scratch(&scratch, &capacity, model->numvertices);
            Model_AnimateBatch((int)entity->model, node->batch, G_Editor_Pose(entity, model), positions, NULL, NULL,
                               NULL, NULL);
            for (v = batch->firstvertex; v < batch->firstvertex + batch->numvertices; v++) {
                Vec3d p, q;
                double base;
                Vec3d_Set(p, positions[3 * (size_t)v], positions[3 * (size_t)v + 1], positions[3 * (size_t)v + 2]);
                Mat4_TransformPoint(&toBrush, p, q);
                // With radius 32, a vertex 8 units from the cursor has length 0.25 and base 0.75.
                // With exponent 2 and strength 1 it gets 0.5625, stored as 143 of 255.
                base = 1 - Vec3d_Length(q);
                if (!(base > 0))
                    continue;
                // The record is made at the first vertex in reach, so entities that were only near
                // the brush get none. It can be held over this entity's batches because no other
                // record is added meanwhile.
                if (!record)
                    record = G_Editor_Paint_GetEntity(set, list[i]);
                G_Editor_Paint_AddVertexWeight(record, model->numvertices, v, pow(base, exponent) * strength);
            }
        }
    }
    G_Editor_FreeScratch(&scratch);
}

// The weights are freed before memmove overwrites the only pointer to them. The last slot is
// zeroed because its contents now also live one slot lower, and two records must not own the same
// array.
static void G_Editor_RemovePaintAt(G_EditorSet *set, uint32_t i)
{
    if (set->paints[i].weights)
        Mem_Free(set->paints[i].weights, __FILE__, __LINE__);
    memmove(&set->paints[i], &set->paints[i + 1], sizeof(G_EditorPaint) * (set->paintcount - i - 1));
    memset(&set->paints[--set->paintcount], 0, sizeof(G_EditorPaint));
}

// Moves the painted vertices of every record in the set, in proportion to their weight, and writes
// the result into the model's own vertex array. Weights are read but not changed, so calling it
// again moves the vertices further.
void G_Editor_DisplaceVertices(G_EditorSet *set, int type, double amount, int material)
{
    uint32_t i = 0;

    (void)material;
    while (i < set->paintcount) {
        G_EditorPaint *record = &set->paints[i];
        G_Entity *entity;
        Model *model;
        double plane[4];
        uint32_t j;
        // i is not advanced here, since the removal brings the next record to the same position.
        // For live entities it is advanced before the model test, so that a missing model cannot
        // stall the loop.
        if (!G_Editor_Live(record->entity)) {
            G_Editor_RemovePaintAt(set, i);
            continue;
        }
        i++;
        entity = &G_World.entities[record->entity];
        model = Model_Get((int)entity->model);
        if (!model)
            continue;
        // Brings the grid plane into entity space, where the vertices are. plane[0..2] is the
        // normal and plane[3] the distance. Without this a rotated entity would be displaced in
        // the wrong direction.
        Mat4_TransformPlane(&entity->motion.inversetransform, G_Editor.gridnormal[0], G_Editor.gridnormal[1],
                            G_Editor.gridnormal[2], G_Editor.griddist, plane);
        // Bounded by the model's vertex count too, as the weights were recorded earlier and the
        // entity's model may have changed since.
        for (j = 0; j < record->weightlength && j < model->numvertices; j++) {
            float *position = model->vertex3f + 3 * (size_t)j;
            // Starts at zero, so a type that matches none of the branches below leaves the vertex
            // in place.
            double b, move[3] = {0, 0, 0};
            int k;
            if (!record->weights[j])
                continue;
            // Turns the stored byte back into 0..1: the factor is 1/255, so 255 gives about 1 and
            // 128 about 0.5.
            b = record->weights[j] * 0.003921569;
            if (type == G_EDITOR_DISPLACE_GRIDNORMAL) {
                Vec3d_Scale(move, plane, b * G_Editor.gridscale * amount);
            } else if (type == G_EDITOR_DISPLACE_VERTEXNORMAL) {
                for (k = 0; k < 3; k++)
                    move[k] = model->normal3f[3 * (size_t)j + k] * b * G_Editor.gridscale * amount;
            } else if (type == G_EDITOR_DISPLACE_TOGRID) {
                // The vertex goes part of the way to the plane. With normal (0, 0, 1), distance 8,
                // a vertex at z = 2, weight 128 and amount 1, it moves about 3 of the 6 units, to
                // z = 5. A full weight puts it on the plane.
                double height = plane[0] * position[0] + plane[1] * position[1] + plane[2] * position[2];
                Vec3d_Scale(move, plane, b * amount * (plane[3] - height));
            }
            for (k = 0; k < 3; k++)
                position[k] = (float)(position[k] + move[k]);
            Model_MarkVertexDirty(model, j);
        }
        // The loop only marks vertices, so the model is refreshed once per record and not once per
        // vertex. The entity is linked again afterwards, since the moved vertices may have changed
        // its extent.
        if (model->dirty) {
            Model_UpdateDirty(model);
            G_World_LinkEntity(entity);
        }
    }
}

/* ---------------------------------------------------------------------- */
/* Setters and commands. */

void G_Editor_ModeChanged(void)
{
}

void G_Editor_SettingsChanged(void)
{
    G_Editor_ModeChanged();
}

// Setters write the cvar and nothing else; G_Editor_Frame reads it back on its next run. The
// number is stored as given, because readers clamp presets through G_Editor_PresetIndex.
static void G_Editor_SetNumber(const char *cvar, int n)
{
    char text[G_EDITOR_NUMBERSIZE];

    System_snprintf(text, sizeof(text), "%i", n);
    Cvar_Set(cvar, text);
    G_Editor_SettingsChanged();
}

void G_Editor_SetMode(int n)
{
    G_Editor_SetNumber("editor_mode", n);
}

void G_Editor_SetGridPreset(int n)
{
    G_Editor_SetNumber("editor_grid_preset", n);
}

void G_Editor_SetEntityPreset(int n)
{
    G_Editor_SetNumber("editor_entity_preset", n);
}

void G_Editor_SetMaterialPreset(int n)
{
    G_Editor_SetNumber("editor_material_preset", n);
}

void G_Editor_SetCursorPreset(int n)
{
    G_Editor_SetNumber("editor_cursor_preset", n);
}

void G_Editor_ShowPanel(int flag)
{
    Cvar_Set("editor_showpanel", flag ? "1" : "0");
    G_Editor_SettingsChanged();
}

// Geometry and paint mode share the material preset. A mode outside the four known ones is
// ignored.
void G_Editor_SetPreset(int mode, int n)
{
    switch (mode) {
    case G_EDITOR_MODE_WORLD:
        G_Editor_SetGridPreset(n);
        break;
    case G_EDITOR_MODE_ENTITY:
        G_Editor_SetEntityPreset(n);
        break;
    case G_EDITOR_MODE_GEOMETRY:
    case G_EDITOR_MODE_PAINT:
        G_Editor_SetMaterialPreset(n);
        break;
    default:
        break;
    }
}

void G_Editor_Delete(void)
{
}

void G_Editor_Cut(void)
{
}

void G_Editor_Copy(void)
{
}

void G_Editor_Paste(void)
{
}

void G_Editor_Undo(void)
{
}

void G_Editor_Redo(void)
{
}

/* The command's number as atoi reads it, saturated instead of overflowing. */
static int G_Editor_ArgNumber(void)
{
    long n;

    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise be taken
    // for this call's.
    errno = 0;
    n = strtol(Shell_GetArg(1), NULL, 10);
    // Both tests are needed because long may be 32 or 64 bits. For 3000000000 a 64-bit long holds
    // the value and the comparison catches it; a 32-bit long returns its maximum with ERANGE.
    // Either way the result is 2147483647. Text without a number gives 0.
    if (n > 0x7fffffffL || (errno == ERANGE && n > 0))
        return 0x7fffffff;
    // The minimum is written as -0x7fffffff - 1 because its magnitude does not fit a 32-bit signed
    // int.
    if (n < -0x7fffffffL - 1 || (errno == ERANGE && n < 0))
        return -0x7fffffff - 1;
    return (int)n;
}

static void G_Editor_Cmd_ModeWorld(void *data)
{
    (void)data;
    G_Editor_SetMode(G_EDITOR_MODE_WORLD);
}

static void G_Editor_Cmd_ModeEntity(void *data)
{
    (void)data;
    G_Editor_SetMode(G_EDITOR_MODE_ENTITY);
}

static void G_Editor_Cmd_ModeGeometry(void *data)
{
    (void)data;
    G_Editor_SetMode(G_EDITOR_MODE_GEOMETRY);
}

static void G_Editor_Cmd_ModePaint(void *data)
{
    (void)data;
    G_Editor_SetMode(G_EDITOR_MODE_PAINT);
}

static void G_Editor_Cmd_TogglePanel(void *data)
{
    (void)data;
    G_Editor_ShowPanel(Cvar_GetValue("editor_showpanel")->intvalue == 0);
}

/* The mode the editor frame took last: a change of editor_mode acts on presets from the next frame. */
static void G_Editor_Cmd_Preset(void *data)
{
    (void)data;
    G_Editor_SetPreset(G_Editor.mode, G_Editor_ArgNumber());
}

static void G_Editor_Cmd_PresetCursor(void *data)
{
    (void)data;
    G_Editor_SetCursorPreset(G_Editor_ArgNumber());
}

static void G_Editor_Cmd_PresetGrid(void *data)
{
    (void)data;
    G_Editor_SetGridPreset(G_Editor_ArgNumber());
}

static void G_Editor_Cmd_GridNext(void *data)
{
    (void)data;
    // Wraps at the end: from preset 9 the next is (9 + 1) % 10 = 0. The index is clamped first, so
    // a cvar value out of range still leads to an existing preset.
    G_Editor_SetGridPreset((G_Editor_PresetIndex("editor_grid_preset") + 1) % G_EDITOR_PRESETS);
}

static void G_Editor_Cmd_GridPrevious(void *data)
{
    (void)data;
    // Adding one less than the preset count steps back without going negative, where % would give
    // a negative result: from 0 it is (0 + 9) % 10 = 9.
    G_Editor_SetGridPreset((G_Editor_PresetIndex("editor_grid_preset") + G_EDITOR_PRESETS - 1) % G_EDITOR_PRESETS);
}

static void G_Editor_Cmd_Delete(void *data)
{
    (void)data;
    G_Editor_Delete();
}

static void G_Editor_Cmd_Cut(void *data)
{
    (void)data;
    G_Editor_Cut();
}

static void G_Editor_Cmd_Copy(void *data)
{
    (void)data;
    G_Editor_Copy();
}

static void G_Editor_Cmd_Paste(void *data)
{
    (void)data;
    G_Editor_Paste();
}

static void G_Editor_Cmd_Undo(void *data)
{
    (void)data;
    G_Editor_Undo();
}

static void G_Editor_Cmd_Redo(void *data)
{
    (void)data;
    G_Editor_Redo();
}

// The three commands whose handlers read an argument carry "v" in the fourth field; the others
// leave it empty. The table is static, so the records outlive the registration call.
static const Shell_CommandRecord G_Editor_Commands[] = {
    {"editor_mode_world", "", "Usage: editor_mode_world", "", G_Editor_Cmd_ModeWorld, NULL, 0},
    {"editor_mode_entity", "", "Usage: editor_mode_entity", "", G_Editor_Cmd_ModeEntity, NULL, 0},
    {"editor_mode_geometry", "", "Usage: editor_mode_geometry", "", G_Editor_Cmd_ModeGeometry, NULL, 0},
    {"editor_mode_paint", "", "Usage: editor_mode_paint", "", G_Editor_Cmd_ModePaint, NULL, 0},
    {"editor_togglepanel", "", "Usage: editor_togglepanel", "", G_Editor_Cmd_TogglePanel, NULL, 0},
    {"editor_preset", "", "Usage: editor_preset number", "v", G_Editor_Cmd_Preset, NULL, 0},
    {"editor_preset_cursor", "", "Usage: editor_preset_cursor number", "v", G_Editor_Cmd_PresetCursor, NULL, 0},
    {"editor_preset_grid", "", "Usage: editor_preset_grid number", "v", G_Editor_Cmd_PresetGrid, NULL, 0},
    {"editor_grid_next", "", "Usage: editor_grid_next", "", G_Editor_Cmd_GridNext, NULL, 0},
    {"editor_grid_previous", "", "Usage: editor_grid_previous", "", G_Editor_Cmd_GridPrevious, NULL, 0},
    {"editor_delete", "", "Usage: editor_delete", "", G_Editor_Cmd_Delete, NULL, 0},
    {"editor_cut", "", "Usage: editor_cut", "", G_Editor_Cmd_Cut, NULL, 0},
    {"editor_copy", "", "Usage: editor_copy", "", G_Editor_Cmd_Copy, NULL, 0},
    {"editor_paste", "", "Usage: editor_paste", "", G_Editor_Cmd_Paste, NULL, 0},
    {"editor_undo", "", "Usage: editor_undo", "", G_Editor_Cmd_Undo, NULL, 0},
    {"editor_redo", "", "Usage: editor_redo", "", G_Editor_Cmd_Redo, NULL, 0},
};

// Zeroing the state also drops the sets' array pointers, so this belongs at startup, before any
// set owns memory. G_Editor_ClearWorld is the reset for later.
void G_Editor_Init(void)
{
    memset(&G_Editor, 0, sizeof(G_Editor));
    Shell_RegisterRecords(G_Editor_Commands, sizeof(G_Editor_Commands) / sizeof(G_Editor_Commands[0]));
}

void G_Editor_ClearWorld(void)
{
    // The sets are copied out and back because memset would otherwise lose their arrays and
    // capacities. Clearing the copies frees the paint weights and sets the counts to 0, so no
    // entity number from the old world survives.
    G_EditorSet cursor = G_Editor.cursor;
    G_EditorSet selection = G_Editor.selection;

    G_Editor_Selection_Clear(&cursor);
    G_Editor_Selection_Clear(&selection);
    memset(&G_Editor, 0, sizeof(G_Editor));
    G_Editor.cursor = cursor;
    G_Editor.selection = selection;
}

/* ---------------------------------------------------------------------- */
/* The frame. */

static void G_Editor_CastRay(void)
{
    double w = System_State.width;
    double h = System_State.height;
    double slope, cx, cy;
    Vec3d local, far;

    G_Editor.fov = Cvar_GetValue("fov")->values[0];
    // With fov 90 the slope is tan(45 degrees) = 1, so slopey is 0.75, and in a 4:3 window slopex
    // is 0.75 * 4 / 3 = 1. A wider window widens only slopex.
    slope = tan(G_Editor.fov * G_EDITOR_HALFANGLE);
    G_Editor.slopex = slope * G_EDITOR_ASPECT * w / h;
    G_Editor.slopey = slope * G_EDITOR_ASPECT;
    G_Editor.farclip = Cvar_GetValue("g_farclip")->values[0];
    /* Through the offset of the crosshair slot, which the look input moves. */
    cx = G_ClientGlobals.hudlayout.slots[G_HUDSLOT_CROSSHAIR].offsetx;
    cy = G_ClientGlobals.hudlayout.slots[G_HUDSLOT_CROSSHAIR].offsety;
    // In view space x points forward, y left and z up, hence the minus signs: screen coordinates
    // grow to the right and downwards. A crosshair at 320 of 640 gives y = 0, straight ahead. The
    // vector is not normalized.
    Vec3d_Set(local, 1, -(cx / w * 2 - 1) * G_Editor.slopex, -(cy / h * 2 - 1) * G_Editor.slopey);
    Mat4_GetOrigin(&G_Editor.camera, G_Editor.raystart);
    Mat4_Rotate3(&G_Editor.camera, local, G_Editor.raydirection);
    // The forward part of the ray's end is farclip, so towards the screen's edges the ray is
    // somewhat longer than farclip.
    Vec3d_Scale(far, local, G_Editor.farclip);
    Mat4_TransformPoint(&G_Editor.camera, far, G_Editor.rayend);
}

static void G_Editor_BuildGrid(void)
{
    int preset = G_Editor_PresetIndex("editor_grid_preset");
    Vec3d normal, side;
    double normalLength, upLength;

    // The scale is the world length of one grid step. It goes into gridtransform, so whole numbers
    // in grid space are grid lines.
    G_Editor.gridscale = G_Editor_PresetNumber("editor_grid_preset_%i_scale", preset);
    G_Editor_CvarVector("editor_grid_normal", normal);
    G_Editor_CvarVector("editor_grid_origin", G_Editor.gridorigin);
    G_Editor_CvarVector("editor_grid_side", side);
    normalLength = Vec3d_Normalize(G_Editor.gridnormal, normal);
    // Uses the normalized normal, so griddist is a true distance in world units whatever the
    // length of the cvar's vector.
    G_Editor.griddist = Vec3d_Dot(G_Editor.gridnormal, G_Editor.gridorigin);
    // The side cvar needs only to be roughly right: two cross products make the axes
    // perpendicular. With normal (0, 0, 1) and side (1, 0, 1), up becomes (0, 1, 0) and the side
    // is corrected to (1, 0, 0). A side along the normal gives an up of length 0, which the test
    // on upLength catches.
    Vec3d_Cross(G_Editor.gridup, G_Editor.gridnormal, side);
    upLength = Vec3d_Normalize(G_Editor.gridup, G_Editor.gridup);
    Vec3d_Cross(G_Editor.gridside, G_Editor.gridup, G_Editor.gridnormal);
    Vec3d_Normalize(G_Editor.gridside, G_Editor.gridside);
    Mat4_FromVectors(&G_Editor.gridtransform, G_Editor.gridside, G_Editor.gridup, G_Editor.gridnormal,
                     G_Editor.gridorigin);
    Mat4_Scale(&G_Editor.gridtransform, G_Editor.gridscale, 1);
    Mat4_InvertSimple(&G_Editor.gridinverse, &G_Editor.gridtransform);
    G_Editor.gridusable = normalLength > 0 && upLength > 0 && G_Editor.gridscale != 0 &&
                          isfinite(G_Editor.gridscale) && isfinite(normalLength) && isfinite(upLength) &&
                          G_Editor_Finite3(G_Editor.gridorigin) && isfinite(G_Editor.griddist);
}

/* The ray's meeting point with the grid plane, rounded to whole grid steps: the cursor and the grid's origin. */
static void G_Editor_SnapCursor(void)
{
    // f and g are the signed distances of the ray's two ends from the plane. Starting 64 above and
    // ending 192 below gives t = 64 / 256 = 0.25. When they are equal the ray runs parallel to the
    // plane, and t = 0 avoids dividing by zero.
    double f = Vec3d_Dot(G_Editor.raystart, G_Editor.gridnormal) - G_Editor.griddist;
    double g = Vec3d_Dot(G_Editor.rayend, G_Editor.gridnormal) - G_Editor.griddist;
    double t = f != g ? f / (f - g) : 0;
    Vec3d delta, q, snapped;
    int k;

    Vec3d_Subtract(delta, G_Editor.rayend, G_Editor.raystart);
    Vec3d_MA(G_Editor.gridpoint, G_Editor.raystart, delta, t);
    if (!G_Editor.gridusable || !G_Editor_Finite3(G_Editor.gridpoint)) {
        // Clearing the flag here stops dragging and displacement for the rest of the frame. The
        // cursor still gets a position, for the modes that set it again from a trace.
        G_Editor.gridusable = 0;
        Vec3d_Copy(G_Editor.cursorposition, G_Editor_Finite3(G_Editor.gridpoint) ? G_Editor.gridpoint
                                                                                  : G_Editor.rayend);
        return;
    }
    // Rounding happens in grid space, where a step is 1. With scale 16, a point 40 units from the
    // origin is at 2.5 and goes to 3, that is 48 units. The component along the normal is about 0
    // and rounds to 0, which keeps the cursor on the plane.
    Mat4_TransformPoint(&G_Editor.gridinverse, G_Editor.gridpoint, q);
    for (k = 0; k < 3; k++)
        q[k] = floor(q[k] + 0.5);
    Mat4_TransformPoint(&G_Editor.gridtransform, q, snapped);
    // Only the matrix origin moves; gridorigin keeps the cvar's value. The inverse has to be
    // rebuilt so that it still matches the matrix.
    Mat4_SetOrigin(&G_Editor.gridtransform, snapped[0], snapped[1], snapped[2]);
    Mat4_InvertSimple(&G_Editor.gridinverse, &G_Editor.gridtransform);
    Vec3d_Copy(G_Editor.cursorposition, snapped);
}

static void G_Editor_ReadBrush(void)
{
    int preset = G_Editor_PresetIndex("editor_cursor_preset");

    G_Editor.cursorradius = G_Editor_PresetNumber("editor_cursor_preset_%i_size", preset);
    G_Editor.cursorstrength = G_Editor_PresetNumber("editor_cursor_preset_%i_strength", preset);
    G_Editor.cursorexponent = G_Editor_PresetNumber("editor_cursor_preset_%i_exponent", preset);
}

static void G_Editor_ReadMaterial(void)
{
    const char *name = G_Editor_PresetCvar("editor_material_preset_%i_name",
                                           G_Editor_PresetIndex("editor_material_preset"))
                           ->string;

    if (!name)
        name = "";
    // Registers a material only when the name changes, as this runs every frame. Comparing no more
    // characters than the buffer can store keeps an overlong name, cut when it was copied, from
    // looking new each time.
    if (!strncmp(name, G_Editor.materialname, G_EDITOR_MATERIALNAME - 1))
        return;
    System_snprintf(G_Editor.materialname, sizeof(G_Editor.materialname), "%s", name);
    G_Editor.material = Material_Register(G_Editor.materialname, 1);
}

/* The grid moves along its normal by upgrid steps of the previous frame's grid. */
static void G_Editor_MoveGridOrigin(void)
{
    // The result goes through the cvar, and this runs before G_Editor_BuildGrid reads it, so the
    // move shows in the same frame. The finite test keeps a bad normal or scale of the previous
    // frame from being written into the cvar for good.
    double steps = G_Input_GetAxis("upgrid");
    char text[3 * G_EDITOR_CVARNAME];
    Vec3d origin;

    if (steps == 0 || !G_Editor.gridvisible)
        return;
    G_Editor_CvarVector("editor_grid_origin", origin);
    Vec3d_MA(origin, origin, G_Editor.gridnormal, steps * G_Editor.gridscale);
    if (!G_Editor_Finite3(origin))
        return;
    System_snprintf(text, sizeof(text), "%f %f %f", origin[0], origin[1], origin[2]);
    Cvar_Set("editor_grid_origin", text);
}

static void G_Editor_Trace(G_TraceResult *result, G_Entity *local, uint32_t mask)
{
    G_World_TraceLine(result, G_Editor.raystart, G_Editor.rayend, local, mask, mask);
}

static void G_Editor_PointAlongRay(double fraction, Vec3d out)
{
    Vec3d delta;

    Vec3d_Subtract(delta, G_Editor.rayend, G_Editor.raystart);
    Vec3d_MA(out, G_Editor.raystart, delta, fraction);
}

static void G_Editor_Drag(G_Entity *local)
{
    // Drags the selection if there is one, else the entity last hovered. The cursor set is not
    // refreshed while button 1 is held, so the hovered entity stays in hand even when the ray
    // leaves it.
    G_EditorSet *moved = G_Editor.selection.entitycount ? &G_Editor.selection : &G_Editor.cursor;
    Vec3d point, delta;
    Mat4 m;

    if (G_Editor.selection.entitycount)
        G_Editor_Selection_Clear(&G_Editor.cursor);
    // With modifier 1 the target is the point the trace hits instead of the snapped grid cursor.
    // If nothing is hit, the frame is skipped and the old reference kept, so the next hit makes up
    // the whole distance.
    if (G_Editor.dragtrace) {
        G_TraceResult second;
        G_Editor_Trace(&second, local, G_EDITOR_DRAGMASK);
        if (!(second.fraction < 1))
            return;
        G_Editor_PointAlongRay(second.fraction, point);
    } else {
        Vec3d_Copy(point, G_Editor.cursorposition);
    }
    if (!G_Editor.gridusable || !G_Editor_Finite3(point))
        return;
    // Each frame moves by the difference from the last point only, and the reference follows.
    // Without that update the full distance would be applied again every frame.
    Vec3d_Subtract(delta, point, G_Editor.dragreference);
    Vec3d_Copy(G_Editor.dragreference, point);
    if (!G_Editor_Finite3(delta) || (delta[0] == 0 && delta[1] == 0 && delta[2] == 0))
        return;
    Mat4_SetTranslate(&m, delta[0], delta[1], delta[2]);
    G_Editor_TransformSelection(moved, &m);
}

static void G_Editor_EntityMode(G_Entity *local, const int buttons[3])
{
    G_TraceResult trace;
    uint32_t hovered = G_EDITOR_NONE;

    G_Editor_Trace(&trace, local, G_TRACEMASK_EDITOR);
    if (trace.hitentity && trace.hitentity->eclass && trace.hitentity->eclass->placeable)
        hovered = G_Entity_GetIndex(trace.hitentity);
    // Button 3 wins over button 2, and that over button 1. With none held, the cursor set follows
    // the hovered entity and the drag reference follows the cursor, so a new drag starts from
    // where the cursor was last.
    if (buttons[2]) {
        G_Editor_Selection_Add(&G_Editor.selection, hovered);
    } else if (buttons[1]) {
        G_Editor_Selection_Remove(&G_Editor.selection, hovered);
    } else if (buttons[0]) {
        G_Editor_Drag(local);
    } else {
        G_Editor_Selection_Clear(&G_Editor.cursor);
        G_Editor_Selection_Add(&G_Editor.cursor, hovered);
        if (G_Editor.gridusable)
            Vec3d_Copy(G_Editor.dragreference, G_Editor.cursorposition);
    }
}

// Replaces the snapped grid position with the point the ray hits, so brushes sit on surfaces. The
// grid's own matrices are left as they were.
static void G_Editor_CursorOnTrace(G_Entity *local)
{
    G_TraceResult trace;

    G_Editor_Trace(&trace, local, G_TRACEMASK_EDITOR);
    G_Editor_PointAlongRay(trace.fraction, G_Editor.cursorposition);
}

// Button 3 adds weight to the selection and button 2 takes it away; otherwise the cursor set is
// used and the selection stays untouched.
static void G_Editor_GeometryMode(G_Entity *local, const int buttons[3])
{
    G_Editor_CursorOnTrace(local);
    if (buttons[2])
        G_Editor_SoftSelectTriangles(&G_Editor.selection, 1, 1, 1, 1);
    else if (buttons[1])
        G_Editor_SoftSelectTriangles(&G_Editor.selection, 1, 1, 1, -1);
    else
        G_Editor_SoftSelectTriangles(&G_Editor.cursor, 1, 1, 1, 1);
}

/* Displacement by the first held button of b2, b3, b1 and the modifiers. */
static void G_Editor_PaintMode(G_Entity *local, const int buttons[3], int m1, int m2)
{
    static const struct {
        int button;
        int type[3]; /* with m2, with m1 alone, with neither */
        double amount[3];
    } table[3] = {
        {1, {G_EDITOR_DISPLACE_TOGRID, 4, G_EDITOR_DISPLACE_NONE}, {1, 1, 1}},
        {2, {G_EDITOR_DISPLACE_GRIDNORMAL, G_EDITOR_DISPLACE_VERTEXNORMAL, G_EDITOR_DISPLACE_NONE}, {-1, -1, 1}},
        {0, {G_EDITOR_DISPLACE_GRIDNORMAL, G_EDITOR_DISPLACE_VERTEXNORMAL, G_EDITOR_DISPLACE_NONE}, {1, 1, 1}},
    };
    // Modifier 2 takes precedence, so holding both modifiers acts like modifier 2 alone.
    int column = m2 ? 0 : m1 ? 1 : 2;
    int i;

    G_Editor_CursorOnTrace(local);
    // The cursor set is painted afresh each frame, so displacement always uses the brush at its
    // present place. While a button is held the effect repeats every frame.
    G_Editor_Selection_Clear(&G_Editor.cursor);
    if (!G_Editor_Finite3(G_Editor.cursorposition))
        return;
    G_Editor_PaintVertices(&G_Editor.cursor);
    for (i = 0; i < 3; i++) {
        if (!buttons[table[i].button])
            continue;
        // An unusable grid suppresses the displacement, but the first held button still ends the
        // loop, so no later table row acts in its place.
        if (G_Editor.gridusable)
            G_Editor_DisplaceVertices(&G_Editor.cursor, table[i].type[column], table[i].amount[column],
                                      G_Editor.material);
        return;
    }
}

static int G_Editor_Held(const char *axis)
{
    return G_Input_GetAxis(axis) >= G_EDITOR_HELD;
}

// Runs one editor frame. The order matters: the inputs and grid move come first, then the ray and
// the grid, then the snapped cursor that needs both, and last the tool of the mode.
void G_Editor_Frame(double frameSeconds)
{
    G_Entity *local = G_Editor_LocalEntity();
    int buttons[3], m1, m2, mode;

    (void)frameSeconds;
    // Only an entity whose class has the editor flag may edit. The selection is kept, so it is
    // still there when the player returns to such an entity.
    if (!local || !local->eclass->editor) {
        G_Editor_Selection_Clear(&G_Editor.cursor);
        G_Editor.panel = 0;
        /* Nobody edits: no grid is left drawn over the game. */
        G_Editor.gridvisible = 0;
        return;
    }
    G_Editor.panel = Cvar_GetValue("editor_showpanel")->intvalue != 0;
    G_Editor.camera = local->eyetransform;
    mode = Cvar_GetValue("editor_mode")->intvalue;
    if (mode != G_Editor.mode) {
        G_Editor.mode = mode;
        G_Editor_ModeChanged();
    }
    buttons[0] = G_Editor_Held("editor_button1");
    buttons[1] = G_Editor_Held("editor_button2");
    buttons[2] = G_Editor_Held("editor_button3");
    m1 = G_Editor_Held("editor_modifier1");
    m2 = G_Editor_Held("editor_modifier2");
    // Modifier 2 shows the grid in the four known modes. It must be set before the grid mover,
    // which does nothing while the grid is hidden.
    G_Editor.gridvisible = m2 && G_Editor.mode >= G_EDITOR_MODE_WORLD && G_Editor.mode <= G_EDITOR_MODE_PAINT;
    G_Editor.dragtrace = m1 && G_Editor.mode == G_EDITOR_MODE_ENTITY;
    G_Editor_MoveGridOrigin();

    G_Editor_CastRay();
    G_Editor_BuildGrid();
    G_Editor_ReadBrush();
    G_Editor_ReadMaterial();
    /* A ray that is not finite (no window yet, a broken camera) is traced nowhere. */
    if (!G_Editor_Finite3(G_Editor.raystart) || !G_Editor_Finite3(G_Editor.rayend) ||
        !G_Editor_Finite3(G_Editor.raydirection)) {
        // The frame ends before any tool runs, and cursorposition keeps its earlier value.
        G_Editor.gridusable = 0;
        return;
    }
    G_Editor_SnapCursor();

    switch (G_Editor.mode) {
    case G_EDITOR_MODE_ENTITY:
        // While the grid is shown, the entity and geometry tools rest, so holding modifier 2 to
        // move the grid does not also select or drag.
        if (!G_Editor.gridvisible)
            G_Editor_EntityMode(local, buttons);
        break;
    case G_EDITOR_MODE_GEOMETRY:
        if (!G_Editor.gridvisible)
            G_Editor_GeometryMode(local, buttons);
        break;
    case G_EDITOR_MODE_PAINT:
        // Paint mode runs with the grid shown as well, because there modifier 2 also selects the
        // displacement type.
        G_Editor_PaintMode(local, buttons, m1, m2);
        break;
    default:
        break;
    }
}
