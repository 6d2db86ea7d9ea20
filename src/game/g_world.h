/*
 * g_world.h -- the world shared by client and server: the clock, the entity
 * pool, gravity, the spatial tree of linked entities, the spatial queries,
 * the swept shape and line traces with the rotating move, the motion
 * helpers and the world frame run once per simulation step.
 * Depends on: matrix, collision, nmemory, cvar, g_entity, g_entityclass.
 */
#ifndef G_WORLD_H
#define G_WORLD_H

struct Cull_PlaneList;

#include <stdint.h>

#include "collision.h"
#include "g_entity.h"
#include "matrix.h"

#define G_WORLD_MAXNODES 256
#define G_WORLD_VIEWSTACK 256 /* right children a view query keeps to walk; a walk that copies it keeps as many */
#define G_WORLD_MAXPLAYERS 256
#define G_WORLD_MAXTEAMS 16
#define G_WORLD_MAXTOUCH 256
#define G_WORLD_TRACENUDGE 0.03125
#define G_WORLD_EPSILON (1.0 / 1024.0)

/* Trace masks the game passes. */
#define G_TRACEMASK_WALK 0x01u
#define G_TRACEMASK_STEP 0x101u
#define G_TRACEMASK_PROJECTILE 0x02u
#define G_TRACEMASK_EDITOR 0x08u
#define G_TRACEMASK_ALL 0xffu

typedef struct G_WorldNode {
    Vec3d planenormal;
    double planedist;
    Vec3d center;
    double radius;
    Vec3d mins;
    Vec3d maxs;
    struct G_WorldNode *left;
    struct G_WorldNode *right;
    G_WorldLink entities; /* head of the circular list */
} G_WorldNode;

/* Per player, kept by server and client alike. */
typedef struct G_PlayerState {
    int32_t inuse;
    uint16_t ping;
    uint8_t packetloss;
    G_Entity *entity; /* the controlled entity */
} G_PlayerState;

typedef struct G_WorldState {
    int32_t framecount;
    double time; /* seconds since G_World_Init */
    double previoustime;
    double frametime;
    uint32_t freehint;      /* no slot below it is free */
    uint32_t numentities;   /* high-water count: one past the highest slot used since the clear */
    G_Entity entities[G_MAX_ENTITIES];
    Vec3d gravity;
    Vec3d shapeorigin; /* always (0, 0, 0) */
    uint32_t nodecapacity;
    uint32_t nodecount;
    G_WorldNode *nodes; /* node 0 is the root */
    G_PlayerState players[G_WORLD_MAXPLAYERS];
    uint32_t playerinformation[G_WORLD_MAXPLAYERS];
    uint32_t teamcount;
    uint32_t teaminformation[G_WORLD_MAXTEAMS];
} G_WorldState;

extern G_WorldState G_World;

typedef struct G_TraceResult {
    Mat4 start;
    Mat4 end;
    double fraction;    /* nearest blocking hit, backed off by the nudge */
    double rawfraction; /* nearest blocking hit itself */
    G_Entity *hitentity;
    Vec3d hitnormal; /* unit, from the obstacle towards the mover */
    Mat4 fractiontransform; /* the transform at fraction */
    int32_t startsolid;
    uint32_t touchcount;
    G_Entity *touchentities[G_WORLD_MAXTOUCH];
    double touchfractions[G_WORLD_MAXTOUCH];
} G_TraceResult;

void G_World_Init(void);
void G_World_Clear(void);

/*
 * Bounds (center, radius, mins, maxs) are written here only: the world
 * keeps an index of every live entity by them. Traces read an entity's
 * inverse transform and collision shape as linking or G_World_NoteEntity
 * last filed them too (the inverse changes only here; setting a collision
 * shape files it).
 */
void G_World_LinkEntity(G_Entity *entity);
void G_World_UnlinkEntity(G_Entity *entity);
void G_WorldTree_Insert(G_WorldNode *node, G_Entity *entity);
/*
 * Keeps the index of live entities current: G_Entity_New, G_Entity_Remove
 * and the collision shape setters call it. Entities outside the pool are
 * passed over.
 */
void G_World_NoteEntity(G_Entity *entity);

/* Spatial queries (mask 0 takes every flag); the count found, only max written. */
uint32_t G_World_FindEntitiesInSphere(uint32_t *list, uint32_t max, const Vec3d center, double radius, uint32_t mask);
uint32_t G_World_FindEntitiesInBox(uint32_t *list, uint32_t max, const Vec3d mins, const Vec3d maxs, uint32_t mask);
uint32_t G_World_FindEntities(uint32_t *list, uint32_t max, const Vec3d mins, const Vec3d maxs, const Vec3d center,
                              double radius, uint32_t mask);
/*
 * Entities within range of origin (list must hold one entry per entity);
 * seen: one byte per entity below the high-water count, or null. With a
 * frustum (the view's planes), entities and nodes wholly outside it are
 * left out.
 */
uint32_t G_World_FindEntitiesInView(uint32_t mask, const Vec3d origin, double range, uint32_t max, uint32_t *list,
                                    const struct Cull_PlaneList *frustum, unsigned char *seen);

void G_World_TraceShape(G_TraceResult *result, const Collision_Brush *shape, const Mat4 *start, const Mat4 *end,
                        G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask);
void G_World_TraceLine(G_TraceResult *result, const Vec3d start, const Vec3d end, G_Entity *mover,
                       uint32_t candidateMask, uint32_t blockingMask);
/* Moves motion by time, spin included, as far as the shape gets (up to 16 attempts). */
void G_World_TraceMove(G_TraceResult *result, const Collision_Brush *shape, G_EntityMotion *motion, double time,
                       G_Entity *mover, uint32_t candidateMask, uint32_t blockingMask);

void G_Motion_SetIdentity(G_EntityMotion *motion);
void G_Motion_ApplyGravity(G_EntityMotion *motion, double scale);
/* Spin on the world side (the origin turns about the world origin), then velocity. */
void G_Motion_Advance(G_EntityMotion *motion, double time);

void G_World_Frame(double step);

#endif
