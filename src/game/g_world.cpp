/*
 * g_world.cpp -- the world state, linking, spatial queries, swept traces,
 * the rotating move, motion integration and the world frame.
 *
 * Two spheres meet when (r1 + r2)² exceeds the squared distance of their
 * centres; queries, traces and the view query all use this one test.
 *
 * The spatial tree has a node pool, but only its root is ever used: every
 * linked entity sits in the root's circular list. Traces and sphere queries
 * consider the live entities of the pool in index order; to find them
 * without scanning the whole pool, every live entity is also kept in a hash
 * grid of 2-unit columns by its current box (entities covering more than 16
 * columns, or with bounds outside the grid, in a list of large entities).
 * A query gathers the entities of the columns its box covers plus the
 * large ones, sorts them by index and applies the same tests a scan would;
 * a query box too wide for the grid scans the pool instead.
 */
#include "g_world.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "model.h"
#include "particle.h"

#define G_WORLD_ROOTSIZE 1e9
#define G_WORLD_TRACEATTEMPTS 16
#define G_WORLD_CELLSIZE 2.0
#define G_WORLD_CELLLIMIT 1e9    /* coordinates beyond it make an entity large */
#define G_WORLD_ENTITYCELLS 16   /* columns an entity may cover before it counts as large */
#define G_WORLD_QUERYCELLS 256    /* columns a query may cover before it scans the pool */
#define G_WORLD_BUCKETROW 128
#define G_WORLD_BUCKETS (G_WORLD_BUCKETROW * G_WORLD_BUCKETROW)
#define G_WORLD_CELLENTRIES (G_MAX_ENTITIES * G_WORLD_ENTITYCELLS)

enum { G_WORLD_UNTRACKED, G_WORLD_INCELLS, G_WORLD_LARGE };

G_WorldState G_World;

/*
 * One entity in one grid column; indices are 1-based, 0 = none. A query
 * takes an entity from one column only: the first of the entity's columns
 * that the query covers, found from the first flags without marks.
 */
#define G_WORLD_FIRSTCOLUMN 1u /* cx is the entity's first column */
#define G_WORLD_FIRSTROW 2u    /* cy is its first row */
typedef struct G_WorldCellEntry {
    int32_t cx;
    int32_t cy;
    uint32_t entity;
    uint32_t first;   /* G_WORLD_FIRST* */
    uint32_t prev;    /* in the bucket's list */
    uint32_t next;
    uint32_t sibling; /* the entity's next column */
} G_WorldCellEntry;

/* An entity's bounds as the grid filed them: the queries' first tests read these. */
typedef struct G_WorldBounds {
    Vec3d mins;
    Vec3d maxs;
    Vec3d center;
    double radius;
} G_WorldBounds;

/*
 * What traces read of a tracked entity's shape and inverse transform, filed
 * with its bounds: a compact record, where the entity's own fields lie
 * scattered over many lines.
 */
typedef struct G_WorldShapeRecord {
    uint32_t box; /* 1: staticbox holds the entity's shape */
    Collision_StaticBox staticbox;
} G_WorldShapeRecord;

/*
 * What the last grid query of a mover gave, kept while nothing in the
 * buckets it read changed: a resting entity asks the same every step.
 */
#define G_WORLD_KEPTQUERY 8
typedef struct G_WorldKeptQuery {
    uint64_t stamp; /* the clock when it was kept; 0: nothing kept */
    Vec3d mins;
    Vec3d maxs;
    Vec3d center;
    double radius;
    uint32_t count;
    uint32_t list[G_WORLD_KEPTQUERY];
} G_WorldKeptQuery;

/* Module state: the hash grid over the live entities, zeroed with the world. */
static struct {
    uint32_t buckets[G_WORLD_BUCKETS];
    G_WorldCellEntry entries[G_WORLD_CELLENTRIES + 1];
    uint32_t unusedentry; /* entries above it were never handed out */
    uint32_t freeentry;
    uint8_t state[G_MAX_ENTITIES];
    uint32_t firstentry[G_MAX_ENTITIES];
    int32_t range[G_MAX_ENTITIES][4]; /* columns cx0, cy0, cx1, cy1 of a tracked entity */
    G_WorldBounds bounds[G_MAX_ENTITIES]; /* copies of the tracked entities' bounds */
    G_WorldShapeRecord shapes[G_MAX_ENTITIES];
    Mat4 linked[G_MAX_ENTITIES];         /* the transform of the last link that filed bounds from the shape */
    uint8_t linkvalid[G_MAX_ENTITIES];   /* 1: linked holds it, and nothing was filed since */
    uint64_t clock;                    /* counts changes to what queries read */
    uint64_t changed[G_WORLD_BUCKETS]; /* the clock at the last change to a bucket's entries or their bounds */
    uint64_t largechanged;             /* and to the large entities or their bounds */
    G_WorldKeptQuery kept[G_MAX_ENTITIES]; /* by mover */
    uint32_t large[G_MAX_ENTITIES];
    uint32_t largeslot[G_MAX_ENTITIES];
    uint32_t numlarge;
} g_world_state;

/* A brush with storage for the largest moving shape a trace takes. */
typedef struct G_WorldShapeCopy {
    Collision_Brush brush;
    Vec3d points[COLLISION_TRACE_MAX];
    Collision_Plane planes[COLLISION_TRACE_MAX];
    Collision_Plane edgedirs[COLLISION_TRACE_MAX];
} G_WorldShapeCopy;

/* The volume a trace sweeps, and who moves through it. */
typedef struct G_WorldSweep {
    Vec3d mins;
    Vec3d maxs;
    Vec3d center;
    double radius;
    const G_Entity *mover;
    uint32_t candidateMask;
} G_WorldSweep;

/*
 * What a trace moves: brushes at its start and end, or a shape whose
 * copies are built only when a candidate needs them (an axis box under
 * translations is traced from its corners).
 */
typedef struct G_WorldMoving {
    const Collision_Brush *start; /* null until built */
    const Collision_Brush *end;
    const Collision_Brush *shape;
    const Mat4 *startTransform;
    const Mat4 *endTransform;
    G_WorldShapeCopy *startCopy;
    G_WorldShapeCopy *endCopy;
    int isbox;
    int boxpath; /* isbox, and boxes filed as such take the short path */
    Collision_BoxMove box;
} G_WorldMoving;

static void G_WorldShapeCopy_Init(G_WorldShapeCopy *copy)
{
    copy->brush.points = copy->points;
    copy->brush.planes = copy->planes;
    copy->brush.edgedirs = copy->edgedirs;
}

static void G_WorldMoving_BuildCopies(G_WorldMoving *moving)
{
    G_WorldShapeCopy_Init(moving->startCopy);
    G_WorldShapeCopy_Init(moving->endCopy);
    Collision_Brush_CopyForTrace(&moving->startCopy->brush, moving->shape, moving->startTransform);
    Collision_Brush_CopyForTrace(&moving->endCopy->brush, moving->shape, moving->endTransform);
    moving->start = &moving->startCopy->brush;
    moving->end = &moving->endCopy->brush;
}

/* Collision_Trace_begin against a candidate, from the box's corners where that applies. */
static void G_WorldMoving_BeginTrace(G_WorldMoving *moving, Collision_Trace *trace, const G_Entity *e)
{
    if (moving->isbox && Collision_Trace_beginBoxMove(trace, &e->motion.transform, &e->motion.inversetransform,
                                                      &moving->box, G_WORLD_TRACENUDGE))
        return;
    if (!moving->start)
        G_WorldMoving_BuildCopies(moving);
    Collision_Trace_begin(trace, &e->motion.transform, &e->motion.inversetransform, moving->start, moving->end,
                          G_WORLD_TRACENUDGE);
}

/* The world gravity: the first three numbers of sv_gravityvector (its default while it is not registered). */
static void G_World_ReadGravity(Vec3d out)
{
    const Cvar_Value *value;

    if (!Cvar_Find("sv_gravityvector")) {
        Vec3d_Set(out, 0, 0, -9.82);
        return;
    }
    value = Cvar_GetValue("sv_gravityvector");
    Vec3d_Set(out, value->values[0], value->values[1], value->values[2]);
}

static int G_World_SpheresMeet(const Vec3d a, double ra, const Vec3d b, double rb)
{
    double reach = ra + rb;

    return reach * reach > Vec3d_DistanceSquared(a, b);
}

static int G_World_BoxesMeet(const Vec3d amins, const Vec3d amaxs, const Vec3d bmins, const Vec3d bmaxs)
{
    return amins[0] <= bmaxs[0] && amaxs[0] >= bmins[0] && amins[1] <= bmaxs[1] && amaxs[1] >= bmins[1] &&
           amins[2] <= bmaxs[2] && amaxs[2] >= bmins[2];
}

/* The pool index of an entity, G_MAX_ENTITIES for null or anything outside the pool. */
static uint32_t G_World_PoolIndex(const G_Entity *e)
{
    uintptr_t offset = (uintptr_t)e - (uintptr_t)G_World.entities;

    if (!e || offset >= sizeof(G_World.entities) || offset % sizeof(G_Entity))
        return G_MAX_ENTITIES;
    return (uint32_t)(offset / sizeof(G_Entity));
}

/* ---------------------------------------------------------------------- */
/* The hash grid. */

/* The columns wrap every 128 in each direction: neighbours share no bucket within 256 units, and lie close. */
static uint32_t G_WorldGrid_Bucket(int32_t cx, int32_t cy)
{
    return ((uint32_t)cx & (G_WORLD_BUCKETROW - 1)) | (((uint32_t)cy & (G_WORLD_BUCKETROW - 1)) * G_WORLD_BUCKETROW);
}

/* floor(x / G_WORLD_CELLSIZE) for |x| within the grid, without the library call. */
static int32_t G_WorldGrid_Column(double x)
{
    double v = x / G_WORLD_CELLSIZE;
    int32_t c = (int32_t)v;

    return (double)c > v ? c - 1 : c;
}

/* Columns covered by a box; 0 when it lies (partly) outside the grid or is not a number. */
static int G_WorldGrid_Range(const Vec3d mins, const Vec3d maxs, int32_t range[4])
{
    int k;

    for (k = 0; k < 2; k++) {
        if (!(mins[k] >= -G_WORLD_CELLLIMIT && maxs[k] <= G_WORLD_CELLLIMIT && mins[k] <= maxs[k]))
            return 0;
        range[k] = G_WorldGrid_Column(mins[k]);
        range[k + 2] = G_WorldGrid_Column(maxs[k]);
    }
    return 1;
}

/* In 64 bits: two spans of 2^24 columns would multiply to 0 in 32. */
static uint64_t G_WorldGrid_Cells(const int32_t range[4])
{
    return (uint64_t)((int64_t)range[2] - range[0] + 1) * (uint64_t)((int64_t)range[3] - range[1] + 1);
}

static void G_WorldGrid_Changed(uint32_t bucket)
{
    g_world_state.changed[bucket] = ++g_world_state.clock;
}

/* The buckets of a tracked entity's columns, once its filed bounds changed. */
static void G_WorldGrid_EntityChanged(uint32_t index)
{
    uint32_t e;

    if (g_world_state.state[index] == G_WORLD_LARGE) {
        g_world_state.largechanged = ++g_world_state.clock;
        return;
    }
    for (e = g_world_state.firstentry[index]; e; e = g_world_state.entries[e].sibling)
        G_WorldGrid_Changed(G_WorldGrid_Bucket(g_world_state.entries[e].cx, g_world_state.entries[e].cy));
}

static void G_World_ForgetEntity(uint32_t index)
{
    uint32_t e, next;

    if (g_world_state.state[index] == G_WORLD_INCELLS) {
        for (e = g_world_state.firstentry[index]; e; e = next) {
            G_WorldCellEntry *entry = &g_world_state.entries[e];
            uint32_t bucket = G_WorldGrid_Bucket(entry->cx, entry->cy);
            next = entry->sibling;
            G_WorldGrid_Changed(bucket);
            if (entry->prev)
                g_world_state.entries[entry->prev].next = entry->next;
            else
                g_world_state.buckets[bucket] = entry->next;
            if (entry->next)
                g_world_state.entries[entry->next].prev = entry->prev;
            entry->sibling = g_world_state.freeentry;
            g_world_state.freeentry = e;
        }
        g_world_state.firstentry[index] = 0;
    } else if (g_world_state.state[index] == G_WORLD_LARGE) {
        uint32_t slot = g_world_state.largeslot[index];
        uint32_t last = g_world_state.large[--g_world_state.numlarge];
        g_world_state.large[slot] = last;
        g_world_state.largeslot[last] = slot;
        g_world_state.largechanged = ++g_world_state.clock;
    }
    g_world_state.state[index] = G_WORLD_UNTRACKED;
}

static uint32_t G_WorldGrid_NewEntry(void)
{
    uint32_t e = g_world_state.freeentry;

    if (e) {
        g_world_state.freeentry = g_world_state.entries[e].sibling;
        return e;
    }
    return ++g_world_state.unusedentry;
}

/* Files a live entity under its current box. */
static void G_World_TrackEntity(const G_Entity *entity)
{
    uint32_t index = G_Entity_GetIndex(entity);
    int32_t range[4];
    int32_t cx, cy;
    int inGrid = G_WorldGrid_Range(entity->mins, entity->maxs, range) &&
                 G_WorldGrid_Cells(range) <= G_WORLD_ENTITYCELLS;
    G_WorldBounds *bounds = &g_world_state.bounds[index];
    int changed = memcmp(bounds->mins, entity->mins, sizeof(Vec3d)) || memcmp(bounds->maxs, entity->maxs, sizeof(Vec3d)) ||
                  memcmp(bounds->center, entity->center, sizeof(Vec3d)) ||
                  memcmp(&bounds->radius, &entity->radius, sizeof(double));

    Vec3d_Copy(bounds->mins, entity->mins);
    Vec3d_Copy(bounds->maxs, entity->maxs);
    Vec3d_Copy(bounds->center, entity->center);
    bounds->radius = entity->radius;
    g_world_state.shapes[index].box =
        entity->shape.numpoints && Collision_StaticBox_Set(&g_world_state.shapes[index].staticbox,
                                                          &entity->motion.inversetransform, &entity->shape);
    if ((inGrid && g_world_state.state[index] == G_WORLD_INCELLS &&
         !memcmp(range, g_world_state.range[index], sizeof(range))) ||
        (!inGrid && g_world_state.state[index] == G_WORLD_LARGE)) {
        if (changed)
            G_WorldGrid_EntityChanged(index);
        return;
    }
    G_World_ForgetEntity(index);
    if (!inGrid) {
        g_world_state.largeslot[index] = g_world_state.numlarge;
        g_world_state.large[g_world_state.numlarge++] = index;
        g_world_state.state[index] = G_WORLD_LARGE;
        g_world_state.largechanged = ++g_world_state.clock;
        return;
    }
    memcpy(g_world_state.range[index], range, sizeof(range));
    for (cy = range[1]; cy <= range[3]; cy++) {
        for (cx = range[0]; cx <= range[2]; cx++) {
            uint32_t e = G_WorldGrid_NewEntry();
            uint32_t bucket = G_WorldGrid_Bucket(cx, cy);
            G_WorldCellEntry *entry = &g_world_state.entries[e];
            entry->cx = cx;
            entry->cy = cy;
            entry->entity = index;
            entry->first = (cx == range[0] ? G_WORLD_FIRSTCOLUMN : 0) | (cy == range[1] ? G_WORLD_FIRSTROW : 0);
            entry->prev = 0;
            entry->next = g_world_state.buckets[bucket];
            if (entry->next)
                g_world_state.entries[entry->next].prev = e;
            g_world_state.buckets[bucket] = e;
            G_WorldGrid_Changed(bucket);
            entry->sibling = g_world_state.firstentry[index];
            g_world_state.firstentry[index] = e;
        }
    }
    g_world_state.state[index] = G_WORLD_INCELLS;
}

void G_World_NoteEntity(G_Entity *entity)
{
    if (G_World_PoolIndex(entity) == G_MAX_ENTITIES)
        return;
    g_world_state.linkvalid[G_World_PoolIndex(entity)] = 0;
    if (entity->eclass) {
        G_World_TrackEntity(entity);
    } else {
        G_World_ForgetEntity(G_Entity_GetIndex(entity));
        g_world_state.shapes[G_Entity_GetIndex(entity)].box = 0;
    }
}

/* The sphere and box a query's candidates must meet. */
typedef struct G_WorldQuery {
    const double *mins;
    const double *maxs;
    const double *center;
    double radius;
    uint32_t skip; /* an index the caller never takes (a trace's mover), else G_MAX_ENTITIES */
} G_WorldQuery;

static int G_World_SpheresMeet(const Vec3d a, double ra, const Vec3d b, double rb);
static int G_World_BoxesMeet(const Vec3d amins, const Vec3d amaxs, const Vec3d bmins, const Vec3d bmaxs);

/*
 * 1 when an entity's filed bounds pass the query's box and sphere tests
 * (G_World_BoxesMeet, G_World_SpheresMeet): the box test is the cheaper and
 * goes first.
 */
static inline int G_WorldGrid_Meets(const G_WorldQuery *query, const G_WorldBounds *b)
{
    const double *mins = query->mins, *maxs = query->maxs;
    double reach, x, y, z;

    if (!(mins[0] <= b->maxs[0] && maxs[0] >= b->mins[0] && mins[1] <= b->maxs[1] && maxs[1] >= b->mins[1] &&
          mins[2] <= b->maxs[2] && maxs[2] >= b->mins[2]))
        return 0;
    reach = query->radius + b->radius;
    x = query->center[0] - b->center[0];
    y = query->center[1] - b->center[1];
    z = query->center[2] - b->center[2];
    return reach * reach > x * x + y * y + z * z;
}

/* 1 when the mover's kept query is this one and nothing it read changed since. */
static int G_WorldGrid_KeptAnswers(const G_WorldQuery *query, const int32_t range[4])
{
    const G_WorldKeptQuery *kept = &g_world_state.kept[query->skip];
    int32_t cx, cy;

    if (!kept->stamp || g_world_state.largechanged >= kept->stamp || memcmp(kept->mins, query->mins, sizeof(Vec3d)) ||
        memcmp(kept->maxs, query->maxs, sizeof(Vec3d)) || memcmp(kept->center, query->center, sizeof(Vec3d)) ||
        memcmp(&kept->radius, &query->radius, sizeof(double)))
        return 0;
    for (cy = range[1]; cy <= range[3]; cy++)
        for (cx = range[0]; cx <= range[2]; cx++)
            if (g_world_state.changed[G_WorldGrid_Bucket(cx, cy)] >= kept->stamp)
                return 0;
    return 1;
}

static void G_WorldGrid_Keep(const G_WorldQuery *query, const uint32_t *list, uint32_t count)
{
    G_WorldKeptQuery *kept = &g_world_state.kept[query->skip];

    if (count > G_WORLD_KEPTQUERY) {
        kept->stamp = 0;
        return;
    }
    kept->stamp = ++g_world_state.clock;
    Vec3d_Copy(kept->mins, query->mins);
    Vec3d_Copy(kept->maxs, query->maxs);
    Vec3d_Copy(kept->center, query->center);
    kept->radius = query->radius;
    kept->count = count;
    memcpy(kept->list, list, count * sizeof(list[0]));
}

/*
 * The tracked entities that may meet the query, ascending by index, in list
 * (G_MAX_ENTITIES entries). Returns -1 when the box is too wide for the grid
 * and the caller must scan the pool.
 */
static int G_WorldGrid_Gather(const G_WorldQuery *query, uint32_t *list)
{
    const G_WorldCellEntry *entries = g_world_state.entries;
    const G_WorldBounds *bounds = g_world_state.bounds;
    uint32_t count = 0, skip = query->skip, i, j;
    int32_t range[4], cx, cy;

    if (!G_WorldGrid_Range(query->mins, query->maxs, range) || G_WorldGrid_Cells(range) > G_WORLD_QUERYCELLS)
        return -1;
    if (skip < G_MAX_ENTITIES && G_WorldGrid_KeptAnswers(query, range)) {
        const G_WorldKeptQuery *kept = &g_world_state.kept[skip];
        memcpy(list, kept->list, kept->count * sizeof(list[0]));
        return (int)kept->count;
    }
    for (cy = range[1]; cy <= range[3]; cy++) {
        /* Past the first row only entities that begin in it are new. */
        uint32_t rowfirst = cy == range[1] ? 0 : G_WORLD_FIRSTROW;
        for (cx = range[0]; cx <= range[2]; cx++) {
            uint32_t need = rowfirst | (cx == range[0] ? 0 : G_WORLD_FIRSTCOLUMN);
            uint32_t e;
            for (e = g_world_state.buckets[G_WorldGrid_Bucket(cx, cy)]; e; e = entries[e].next) {
                const G_WorldCellEntry *entry = &entries[e];
                uint32_t index = entry->entity;
                if (((entry->cx ^ cx) | (entry->cy ^ cy)) == 0 && (entry->first & need) == need && index != skip &&
                    G_WorldGrid_Meets(query, &bounds[index]))
                    list[count++] = index;
            }
        }
    }
    for (i = 0; i < g_world_state.numlarge; i++) {
        uint32_t index = g_world_state.large[i];
        if (index != skip && G_WorldGrid_Meets(query, &bounds[index]))
            list[count++] = index;
    }
    /* Few entries: insertion sort. */
    for (i = 1; i < count; i++) {
        uint32_t v = list[i];
        for (j = i; j > 0 && list[j - 1] > v; j--)
            list[j] = list[j - 1];
        list[j] = v;
    }
    if (skip < G_MAX_ENTITIES)
        G_WorldGrid_Keep(query, list, count);
    return (int)count;
}

/*
 * The entities a query must consider, in index order: from the grid, or
 * every slot below the high-water count. Returns the count; *all is set
 * when list was not filled and the caller takes the slots 0 .. count-1.
 */
static uint32_t G_World_Consider(const Vec3d mins, const Vec3d maxs, const Vec3d center, double radius,
                                 uint32_t skip, uint32_t *list, int *all)
{
    G_WorldQuery query = {mins, maxs, center, radius, skip};
    int count = G_WorldGrid_Gather(&query, list);

    *all = count < 0;
    return count < 0 ? G_World.numentities : (uint32_t)count;
}

/* ---------------------------------------------------------------------- */
/* World state. */

void G_World_Init(void)
{
    G_WorldNode *root;

    memset(&G_World, 0, sizeof(G_World));
    G_World.nodecapacity = G_WORLD_MAXNODES;
    G_World.nodecount = 0;
    G_World.nodes = (G_WorldNode *)Mem_Alloc(G_Globals.worldZone, sizeof(G_WorldNode) * G_WORLD_MAXNODES, __FILE__,
                                             __LINE__);
    root = &G_World.nodes[0];
    root->radius = G_WORLD_ROOTSIZE;
    Vec3d_Set(root->mins, -G_WORLD_ROOTSIZE, -G_WORLD_ROOTSIZE, -G_WORLD_ROOTSIZE);
    Vec3d_Set(root->maxs, G_WORLD_ROOTSIZE, G_WORLD_ROOTSIZE, G_WORLD_ROOTSIZE);
    root->entities.next = &root->entities;
    root->entities.prevnext = &root->entities.next;
    memset(&g_world_state, 0, sizeof(g_world_state));
    memset(G_NetEntityMap, 0xff, sizeof(G_NetEntityMap));
    G_EntityClass_LoadAll();
}

void G_World_Clear(void)
{
    uint32_t i;

    for (i = 0; i < G_World.numentities; i++)
        G_Entity_Remove(&G_World.entities[i]);
    /* The next G_World_Init allocates a fresh pool. */
    if (G_World.nodes)
        Mem_Free(G_World.nodes, __FILE__, __LINE__);
    memset(&G_World, 0, sizeof(G_World));
    memset(&g_world_state, 0, sizeof(g_world_state));
}

/* ---------------------------------------------------------------------- */
/* Linking. */

/* Bounds of an entity without light radius: its model's, its own shape's, else its origin. */
static void G_World_ShapeBounds(G_Entity *entity, const Model *model)
{
    const Mat4 *m = &entity->motion.transform;
    Vec3d mins, maxs, center;
    double radius;
    int k;

    if (model) {
        /* A pose read with another joint count would be read past its end. */
        const Mat4 *pose = entity->pose && entity->numposetransforms == model->numtransforms ? entity->pose : NULL;
        Model_GetBounds((int)entity->model, m, pose, entity->mins, entity->maxs, entity->center, &entity->radius);
        if (!entity->shape.numpoints)
            return;
        /* Traces meet an entity with a shape of its own by that shape: the bounds must cover it too. */
        Collision_Brush_TransformedBounds(&entity->shape, m, mins, maxs, center, &radius);
        for (k = 0; k < 3; k++) {
            entity->mins[k] = mins[k] < entity->mins[k] ? mins[k] : entity->mins[k];
            entity->maxs[k] = maxs[k] > entity->maxs[k] ? maxs[k] : entity->maxs[k];
        }
        Vec3d_Add(entity->center, entity->mins, entity->maxs);
        Vec3d_Scale(entity->center, entity->center, 0.5);
        entity->radius = sqrt(Vec3d_DistanceSquared(entity->maxs, entity->center));
        return;
    }
    if (!entity->shape.numpoints) {
        Mat4_GetOrigin(m, entity->center);
        entity->radius = 0;
        Vec3d_Copy(entity->mins, entity->center);
        Vec3d_Copy(entity->maxs, entity->center);
        return;
    }
    Collision_Brush_TransformedBounds(&entity->shape, m, entity->mins, entity->maxs, entity->center,
                                      &entity->radius);
}

/*
 * 1 when linking would file what is filed already: a tracked entity whose
 * bounds come from its shape alone (no light, model or render nodes), whose
 * transform is the one it was last linked with, whose shape nobody set
 * since, and whose bounds nobody wrote since.
 */
static int G_World_LinkedAsBefore(const G_Entity *entity, uint32_t index)
{
    const G_WorldBounds *b = &g_world_state.bounds[index];

    return g_world_state.linkvalid[index] && g_world_state.state[index] != G_WORLD_UNTRACKED &&
           !memcmp(&g_world_state.linked[index], &entity->motion.transform, sizeof(Mat4)) &&
           !memcmp(b->mins, entity->mins, sizeof(Vec3d)) && !memcmp(b->maxs, entity->maxs, sizeof(Vec3d)) &&
           !memcmp(b->center, entity->center, sizeof(Vec3d)) && !memcmp(&b->radius, &entity->radius, sizeof(double));
}

void G_World_LinkEntity(G_Entity *entity)
{
    const Model *model = entity->model ? Model_Get((int)entity->model) : NULL;
    uint32_t index = G_World_PoolIndex(entity);
    int plain = index < G_MAX_ENTITIES && entity->eclass && !(entity->flags & G_ENTITYFLAG_LIGHT) &&
                !entity->model && !entity->batchnodes;

    Mat4_InvertSimple(&entity->motion.inversetransform, &entity->motion.transform);
    if (plain && G_World_LinkedAsBefore(entity, index)) {
        /* Bounds, grid and records would come out as they are: only the list position changes. */
        G_World_UnlinkEntity(entity);
        if (G_World.nodes)
            G_WorldTree_Insert(&G_World.nodes[0], entity);
        return;
    }
    if (entity->flags & G_ENTITYFLAG_LIGHT) {
        Mat4_GetOrigin(&entity->motion.transform, entity->center);
        entity->radius = Mat4_GetScale(&entity->motion.transform);
        Vec3d_Set(entity->mins, entity->center[0] - entity->radius, entity->center[1] - entity->radius,
                  entity->center[2] - entity->radius);
        Vec3d_Set(entity->maxs, entity->center[0] + entity->radius, entity->center[1] + entity->radius,
                  entity->center[2] + entity->radius);
    } else {
        G_World_ShapeBounds(entity, model);
    }
    if (entity->batchnodes) {
        G_EntityBatchNode *node;
        for (node = entity->batchnodes; node; node = node->next) {
            if (entity->pose || !model) {
                Vec3d_Copy(node->mins, entity->mins);
                Vec3d_Copy(node->maxs, entity->maxs);
                Vec3d_Copy(node->center, entity->center);
                node->radius = entity->radius;
            } else {
                Model_GetBatchBounds((int)entity->model, node->batch, &entity->motion.transform, NULL, node->mins,
                                     node->maxs, node->center, &node->radius);
            }
        }
    }
    if (entity->eclass)
        G_World_TrackEntity(entity);
    if (plain)
        g_world_state.linked[index] = entity->motion.transform;
    if (index < G_MAX_ENTITIES)
        g_world_state.linkvalid[index] = (uint8_t)plain;
    G_World_UnlinkEntity(entity);
    if (G_World.nodes)
        G_WorldTree_Insert(&G_World.nodes[0], entity);
}

void G_World_UnlinkEntity(G_Entity *entity)
{
    G_WorldLink *link = &entity->worldlink;

    if (!link->prevnext)
        return;
    *link->prevnext = link->next;
    link->next->prevnext = link->prevnext;
    link->next = NULL;
    link->prevnext = NULL;
}

void G_WorldTree_Insert(G_WorldNode *node, G_Entity *entity)
{
    G_WorldLink *link = &entity->worldlink;
    G_WorldLink *head;

    while (node->left) {
        double d = Vec3d_Dot(node->planenormal, entity->center) - node->planedist;
        if (d > entity->radius)
            node = node->left;
        else if (d < -entity->radius)
            node = node->right;
        else
            break;
    }
    head = &node->entities;
    link->index = G_Entity_GetIndex(entity);
    link->next = head;
    link->prevnext = head->prevnext;
    *head->prevnext = link;
    head->prevnext = &link->next;
}

/* ---------------------------------------------------------------------- */
/* Queries. */

uint32_t G_World_FindEntities(uint32_t *list, uint32_t max, const Vec3d mins, const Vec3d maxs, const Vec3d center,
                              double radius, uint32_t mask)
{
    uint32_t gathered[G_MAX_ENTITIES];
    uint32_t i, n, count = 0;
    int all;

    n = G_World_Consider(mins, maxs, center, radius, G_MAX_ENTITIES, gathered, &all);
    for (i = 0; i < n; i++) {
        uint32_t index = all ? i : gathered[i];
        const G_Entity *e = &G_World.entities[index];
        if (!e->eclass || (mask && !(e->flags & mask)))
            continue;
        if (!G_World_SpheresMeet(center, radius, e->center, e->radius) ||
            !G_World_BoxesMeet(mins, maxs, e->mins, e->maxs))
            continue;
        if (count < max)
            list[count] = index;
        count++;
    }
    return count;
}

uint32_t G_World_FindEntitiesInSphere(uint32_t *list, uint32_t max, const Vec3d center, double radius, uint32_t mask)
{
    Vec3d mins = {center[0] - radius, center[1] - radius, center[2] - radius};
    Vec3d maxs = {center[0] + radius, center[1] + radius, center[2] + radius};

    return G_World_FindEntities(list, max, mins, maxs, center, radius, mask);
}

uint32_t G_World_FindEntitiesInBox(uint32_t *list, uint32_t max, const Vec3d mins, const Vec3d maxs, uint32_t mask)
{
    Vec3d center, half;

    Vec3d_Add(center, mins, maxs);
    Vec3d_Scale(center, center, 0.5);
    Vec3d_Subtract(half, maxs, center);
    return G_World_FindEntities(list, max, mins, maxs, center, Vec3d_Length(half), mask);
}

uint32_t G_World_FindEntitiesInView(uint32_t mask, const Vec3d origin, double range, uint32_t max, uint32_t *list,
                                    const struct Cull_PlaneList *frustum, unsigned char *seen)
{
    G_WorldNode *stack[G_WORLD_VIEWSTACK];
    G_WorldNode *node = G_World.nodes;
    int depth = 0;
    uint32_t count = 0;

    if (seen)
        memset(seen, 0, G_World.numentities);
    while (node) {
        if (G_World_SpheresMeet(node->center, node->radius, origin, range) &&
            (!frustum || !Cull_BoxOutsidePlanes(frustum, node->mins, node->maxs))) {
            G_WorldLink *link;
            for (link = node->entities.next; link != &node->entities; link = link->next) {
                const G_Entity *e = &G_World.entities[link->index];
                if (!e->eclass || !(e->flags & mask) || !G_World_SpheresMeet(e->center, e->radius, origin, range))
                    continue;
                if (frustum && (Cull_SphereOutsidePlanes(frustum, e->center, e->radius) ||
                                Cull_BoxOutsidePlanes(frustum, e->mins, e->maxs)))
                    continue;
                if (seen)
                    seen[link->index] = 1;
                if (count < max)
                    list[count++] = link->index;
            }
        }
        if (node->left) {
            if (node->right && depth < G_WORLD_VIEWSTACK)
                stack[depth++] = node->right;
            node = node->left;
        } else {
            node = depth ? stack[--depth] : NULL;
        }
    }
    return count;
}

/* ---------------------------------------------------------------------- */
/* Traces. */

/* tested: the grid has applied the sphere and box tests to these very bounds. */
static int G_World_IsCandidate(const G_Entity *e, const G_WorldSweep *sweep, int tested)
{
    const G_Entity *mover = sweep->mover;

    if (!e->eclass || !(e->flags & sweep->candidateMask))
        return 0;
    if (!tested && (!G_World_SpheresMeet(sweep->center, sweep->radius, e->center, e->radius) ||
                    !G_World_BoxesMeet(sweep->mins, sweep->maxs, e->mins, e->maxs)))
        return 0;
    if (mover && (e == mover || e->parent == mover || e == mover->parent))
        return 0;
    return 1;
}

/* The triangles of each of the entity's render nodes that the swept volume reaches. */
static void G_World_TraceModel(Collision_Trace *trace, const G_WorldSweep *sweep, const G_Entity *e)
{
    const Model *model = Model_Get((int)e->model);
    const G_EntityBatchNode *node;

    if (!model || !model->collisionbrushes)
        return;
    for (node = e->batchnodes; node; node = node->next) {
        const ModelBatch *batch;
        if (node->batch >= model->numbatches || !G_World_SpheresMeet(sweep->center, sweep->radius, node->center, node->radius) ||
            !G_World_BoxesMeet(sweep->mins, sweep->maxs, node->mins, node->maxs))
            continue;
        batch = &model->batches[node->batch];
        if (batch->brushindex)
            Collision_Trace_BrushIndex(trace, batch->brushindex);
        else
            Collision_Trace_Brushes(trace, batch->numtriangles, model->collisionbrushes + batch->firsttriangle,
                                    model->collisionbrushes + batch->firsttriangle);
    }
}

/* The moving shape swept against one candidate. */
static void G_World_TraceEntity(Collision_Contact *contact, const G_WorldSweep *sweep, G_WorldMoving *moving,
                                const G_Entity *e)
{
    Collision_Trace trace;

    G_WorldMoving_BeginTrace(moving, &trace, e);
    /* Entities without a shape of their own collide with their model's triangles. */
    if (e->shape.numpoints)
        Collision_Trace_Brushes(&trace, 1, &e->shape, &e->shape);
    else if (e->batchnodes)
        G_World_TraceModel(&trace, sweep, e);
    Collision_Trace_end(&trace);
    contact->fraction = trace.fraction;
    contact->nudgedfraction = trace.nudgedfraction;
    Vec3d_Copy(contact->normal, trace.normal);
    contact->startsolid = trace.startsolid;
}

/* Sweeps start-end against every candidate; blocking hits and touches go to result. */
static void G_World_TraceCandidates(G_TraceResult *result, const G_WorldSweep *sweep, G_WorldMoving *moving,
                                    uint32_t blockingMask, int keepFractions)
{
    uint32_t gathered[G_MAX_ENTITIES];
    uint32_t i, n;
    int all;

    /* The mover is never a candidate. */
    n = G_World_Consider(sweep->mins, sweep->maxs, sweep->center, sweep->radius, G_World_PoolIndex(sweep->mover),
                         gathered, &all);
    for (i = 0; i < n; i++) {
        uint32_t index = all ? i : gathered[i];
        G_Entity *e = &G_World.entities[index];
        Collision_Contact contact;
        if (!G_World_IsCandidate(e, sweep, !all))
            continue;
        /* A box moving into a box, the common case, from the records alone. */
        if (moving->boxpath && g_world_state.shapes[index].box)
            Collision_BoxMove_TraceStaticBox(&moving->box, &g_world_state.shapes[index].staticbox,
                                             &e->motion.transform, G_WORLD_TRACENUDGE, &contact);
        else
            G_World_TraceEntity(&contact, sweep, moving, e);
        if (e->flags & blockingMask) {
            if (contact.startsolid)
                result->startsolid = 1;
            if (contact.fraction < result->rawfraction) {
                result->rawfraction = contact.fraction;
                result->fraction = contact.nudgedfraction;
                result->hitentity = e;
                Vec3d_Copy(result->hitnormal, contact.normal);
            }
        } else if ((contact.startsolid || contact.fraction < result->rawfraction) &&
                   result->touchcount < G_WORLD_MAXTOUCH) {
            result->touchentities[result->touchcount] = e;
            if (keepFractions)
                result->touchfractions[result->touchcount] = contact.nudgedfraction;
            result->touchcount++;
        }
    }
    if (result->hitnormal[0] != 0 || result->hitnormal[1] != 0 || result->hitnormal[2] != 0)
        Vec3d_Normalize(result->hitnormal, result->hitnormal);
}

/* The transform G_Motion_Advance gives the motion after time, into out (which may be the motion's own). */
static void G_Motion_AdvancedTransform(const G_EntityMotion *motion, double time, Mat4 *out)
{
    double angle = motion->spinrate * time;

    if (out != &motion->transform)
        *out = motion->transform;
    if (angle != 0) {
        /* The axes turn about the entity's own origin, which stays where it is. */
        Mat4 rotation, turned;
        Vec3d origin;
        Mat4_GetOrigin(out, origin);
        Mat4_SetRotate(&rotation, angle, motion->spinaxis[0], motion->spinaxis[1], motion->spinaxis[2]);
        Mat4_Concat(&turned, &rotation, out);
        Mat4_SetOrigin(&turned, origin[0], origin[1], origin[2]);
        *out = turned;
    }
    /* Mat4_AdjustOrigin's sums. */
    MAT4(out, 0, 3) += motion->velocity[0] * time;
    MAT4(out, 1, 3) += motion->velocity[1] * time;
    MAT4(out, 2, 3) += motion->velocity[2] * time;
}

/* What a caller can read of a result: everything up to the touch lists, and the touches made. */
static void G_World_CopyResult(G_TraceResult *dst, const G_TraceResult *src)
{
    memcpy(dst, src, offsetof(G_TraceResult, touchentities));
    memcpy(dst->touchentities, src->touchentities, src->touchcount * sizeof(src->touchentities[0]));
    memcpy(dst->touchfractions, src->touchfractions, src->touchcount * sizeof(src->touchfractions[0]));
}

static void G_World_BeginResult(G_TraceResult *result, const Mat4 *start, const Mat4 *end)
{
    /* The touch lists are valid up to touchcount only, the end transform is written last; the rest is set here. */
    result->start = *start;
    result->end = *end;
    result->fraction = 1;
    result->rawfraction = 1;
    result->hitentity = NULL;
    Vec3d_Set(result->hitnormal, 0, 0, 0);
    result->startsolid = 0;
    result->touchcount = 0;
}

void G_World_TraceShape(G_TraceResult *result, const Collision_Brush *shape, const Mat4 *start, const Mat4 *end,
                        G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask)
{
    G_WorldShapeCopy startCopy, endCopy;
    G_WorldMoving moving;
    G_WorldSweep sweep;
    const double *mins[2], *maxs[2];
    double radiusSquared;
    uint32_t i, kept;
    int k;

    G_World_BeginResult(result, start, end);
    if (!shape->numpoints || shape->numpoints > COLLISION_TRACE_MAX || shape->numplanes > COLLISION_TRACE_MAX ||
        shape->numedgedirs > COLLISION_TRACE_MAX) {
        if (shape->numpoints)
            Con_Printf("^3G_World_TraceShape: shape too large (%i/%i/%i > %i)\n", (int)shape->numpoints,
                       (int)shape->numedgedirs, (int)shape->numplanes, COLLISION_TRACE_MAX);
        Mat4_Copy(&result->fractiontransform, end);
        return;
    }
    moving.start = moving.end = NULL;
    moving.shape = shape;
    moving.startTransform = start;
    moving.endTransform = end;
    moving.startCopy = &startCopy;
    moving.endCopy = &endCopy;
    moving.isbox = Collision_BoxMove_Set(&moving.box, shape, start, end);
    moving.boxpath = moving.isbox && Collision_BoxMove_Bounded(&moving.box);
    if (moving.isbox) {
        mins[0] = moving.box.mins[0];
        mins[1] = moving.box.mins[1];
        maxs[0] = moving.box.maxs[0];
        maxs[1] = moving.box.maxs[1];
    } else {
        G_WorldMoving_BuildCopies(&moving);
        mins[0] = startCopy.brush.mins;
        mins[1] = endCopy.brush.mins;
        maxs[0] = startCopy.brush.maxs;
        maxs[1] = endCopy.brush.maxs;
    }
    for (k = 0; k < 3; k++) {
        sweep.mins[k] = (mins[0][k] < mins[1][k] ? mins[0][k] : mins[1][k]) - G_WORLD_EPSILON;
        sweep.maxs[k] = (maxs[0][k] > maxs[1][k] ? maxs[0][k] : maxs[1][k]) + G_WORLD_EPSILON;
        sweep.center[k] = (sweep.mins[k] + sweep.maxs[k]) * 0.5;
    }
    if (moving.isbox) {
        radiusSquared = Collision_BoxMove_RadiusSquared(&moving.box, sweep.center, 0);
    } else {
        radiusSquared = Collision_Brush_RadiusSquared(&startCopy.brush, sweep.center, 0);
        radiusSquared = Collision_Brush_RadiusSquared(&endCopy.brush, sweep.center, radiusSquared);
    }
    sweep.radius = sqrt(radiusSquared) + G_WORLD_EPSILON;
    sweep.mover = mover;
    sweep.candidateMask = candidateMask;

    G_World_TraceCandidates(result, &sweep, &moving, blockingMask, 1);
    Mat4_Blend(&result->fractiontransform, start, end, result->fraction);

    /* Touches beyond the blocking hit did not happen. */
    for (i = 0, kept = 0; i < result->touchcount; i++) {
        if (result->touchfractions[i] > result->fraction)
            continue;
        result->touchentities[kept] = result->touchentities[i];
        result->touchfractions[kept] = result->touchfractions[i];
        kept++;
    }
    result->touchcount = kept;
}

void G_World_TraceLine(G_TraceResult *result, const Vec3d start, const Vec3d end, G_Entity *mover,
                       uint32_t candidateMask, uint32_t blockingMask)
{
    Collision_Brush startPoint, endPoint;
    Vec3d startCopy, endCopy;
    G_WorldMoving moving;
    G_WorldSweep sweep;
    Mat4 identity;
    int k;

    Mat4_SetIdentity(&identity);
    G_World_BeginResult(result, &identity, &identity);
    memset(&startPoint, 0, sizeof(startPoint));
    memset(&endPoint, 0, sizeof(endPoint));
    Vec3d_Copy(startCopy, start);
    Vec3d_Copy(endCopy, end);
    startPoint.numpoints = 1;
    startPoint.points = &startCopy;
    endPoint.numpoints = 1;
    endPoint.points = &endCopy;
    for (k = 0; k < 3; k++) {
        sweep.mins[k] = (start[k] < end[k] ? start[k] : end[k]) - G_WORLD_EPSILON;
        sweep.maxs[k] = (start[k] > end[k] ? start[k] : end[k]) + G_WORLD_EPSILON;
        sweep.center[k] = (start[k] + end[k]) * 0.5;
    }
    sweep.radius = sqrt(Vec3d_DistanceSquared(start, end)) + G_WORLD_EPSILON;
    sweep.mover = mover;
    sweep.candidateMask = candidateMask;
    moving.start = &startPoint;
    moving.end = &endPoint;
    moving.isbox = 0;
    moving.boxpath = 0;
    G_World_TraceCandidates(result, &sweep, &moving, blockingMask, 0);
    result->fractiontransform = identity;
}

void G_World_TraceMove(G_TraceResult *result, const Collision_Brush *shape, G_EntityMotion *motion, double time,
                       G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask)
{
    Mat4 advanced; /* advancing changes the transform only */
    G_TraceResult *attempt = result;
    G_TraceResult scratch;
    double t = time;
    int i;

    for (i = 0; i < G_WORLD_TRACEATTEMPTS; i++) {
        G_Motion_AdvancedTransform(motion, t, &advanced);
        G_World_TraceShape(attempt, shape, &motion->transform, &advanced, mover, candidateMask, blockingMask);
        if (attempt->fraction >= 1) {
            /* Free: the move is done; a blocked attempt before it stays the result. */
            motion->transform = advanced;
            return;
        }
        /* Blocked: this becomes the result, and the next attempt goes as far as it got. */
        if (attempt != result)
            G_World_CopyResult(result, attempt);
        attempt = &scratch;
        t *= result->fraction;
        if (t == 0) {
            /* A move of length 0 is always free: it would leave the motion where it is. */
            return;
        }
    }
    /* Every attempt was blocked: the motion stays where it was, clear of the obstacle. */
}

/* ---------------------------------------------------------------------- */
/* Motion. */

void G_Motion_SetIdentity(G_EntityMotion *motion)
{
    memset(motion, 0, sizeof(*motion));
    Mat4_SetIdentity(&motion->transform);
    Mat4_SetIdentity(&motion->inversetransform);
    Vec3d_Set(motion->spinaxis, 1, 0, 0);
}

void G_Motion_ApplyGravity(G_EntityMotion *motion, double scale)
{
    Vec3d_MA(motion->velocity, motion->velocity, motion->gravity, scale);
}

void G_Motion_Advance(G_EntityMotion *motion, double time)
{
    G_Motion_AdvancedTransform(motion, time, &motion->transform);
}

/* ---------------------------------------------------------------------- */

void G_World_Frame(double step)
{
    uint32_t i;

    G_World.framecount++;
    G_World.frametime = step;
    G_World.previoustime = G_World.time;
    G_World.time += step;
    G_World_ReadGravity(G_World.gravity);
    for (i = 0; i < G_World.numentities; i++) {
        G_Entity *e = &G_World.entities[i];
        if (e->eclass && e->eclass->codeclass && e->eclass->codeclass->think)
            G_Entity_Think(e, G_World.time);
    }
    if (G_ClientGlobals.open)
        ParticleEffects_Update(&G_ClientGlobals.world.viewtransform);
}
