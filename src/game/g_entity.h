/*
 * g_entity.h -- the entity pool and the operations common to every entity:
 * creation, spawning, removal with children and inventory, think and damage
 * dispatch through the code class, joint tags, render nodes, queries,
 * entities from entity-file keys, and the physical operations the code
 * classes move with (collision shapes, ground probe, sliding move, radius
 * effects).
 *
 * An entity is addressed by its index in the pool of G_MAX_ENTITIES, which
 * is also its number on the network. A record whose eclass is null is free.
 * Depends on: matrix, collision, nstring, console, sound, g_entityclass, g_world.
 */
#ifndef G_ENTITY_H
#define G_ENTITY_H

#include <stdint.h>

#include "collision.h"
#include "matrix.h"
#include "nstring.h"

#define G_MAX_ENTITIES 4096
#define G_ENTITY_MAXCHILDREN 16
#define G_ENTITY_SHAPESIZE 16
#define G_ENTITY_NOTAG 0xFFFFFFFFu

/* G_EntityFlags: copied from the code class at creation, never changed. */
#define G_ENTITYFLAG_TRACEGROUPS 0xffu
#define G_ENTITYFLAG_PLACEABLE 0x08u
#define G_ENTITYFLAG_AMBIENT 0x20000u
#define G_ENTITYFLAG_TRANSPARENT 0x40000u
#define G_ENTITYFLAG_UNLIT 0x80000u
#define G_ENTITYFLAG_CASTSHADOWS 0x100000u
#define G_ENTITYFLAG_LIT 0x200000u
#define G_ENTITYFLAG_LIGHT 0x400000u
#define G_ENTITYFLAG_NETWORKED 0x800000u
#define G_ENTITYFLAG_NETWORKED_RECORD 0x1000000u
#define G_ENTITYFLAG_SOUNDEMITTER 0x2000000u
#define G_ENTITYFLAG_GRAVITYAFFECTED 0x4000000u
/* Either network bit; always tested together. */
#define G_ENTITYFLAG_NETWORKMASK (G_ENTITYFLAG_NETWORKED | G_ENTITYFLAG_NETWORKED_RECORD)
/* What the view draws. */
#define G_ENTITYFLAG_VISIBLEMASK 0x4e0000u

struct G_EntityClass;
struct G_PacketBuffer;

/* An entity's motion, and the spawn state handed to G_Entity_New. */
typedef struct G_EntityMotion {
    Mat4 transform;        /* world from entity */
    Mat4 inversetransform; /* entity from world; refreshed by G_World_LinkEntity */
    Vec3d velocity;        /* units per second */
    Vec3d spinaxis;
    double spinrate;       /* degrees per second */
    Vec3d gravity;         /* acceleration */
} G_EntityMotion;

/* Membership in a world node's circular list of entities. */
typedef struct G_WorldLink {
    struct G_WorldLink *next;
    struct G_WorldLink **prevnext; /* the previous link's next field */
    uint32_t index;
} G_WorldLink;

/* One render node per batch of the entity's model. */
typedef struct G_EntityBatchNode {
    struct G_Entity *owner;
    struct G_EntityBatchNode *next;
    struct G_EntityBatchNode *prev;
    Vec3d mins;
    Vec3d maxs;
    Vec3d center;
    double radius;
    uint32_t batch;
} G_EntityBatchNode;

typedef struct G_Entity {
    /* What the simulation reads of every entity on every step comes first, together. */
    struct G_EntityClass *eclass;
    struct G_Entity *parent;
    uint32_t flags;
    G_WorldLink worldlink;
    double lastthinktime;
    Vec3d center;
    double radius;
    Vec3d mins;
    Vec3d maxs;
    struct G_Entity *groundentity;
    Vec3d groundnormal;
    G_EntityMotion motion;
    Collision_Brush shape; /* numpoints 0: none */
    Vec3d shapepoints[G_ENTITY_SHAPESIZE];
    struct G_Entity *children[G_ENTITY_MAXCHILDREN];
    struct G_Entity *attachentity;
    struct G_Entity *nextitem; /* on an owner: its first inventory item */
    uint32_t attachtag;
    Mat4 attachoffset;
    G_EntityBatchNode *batchnodes;
    int32_t sound;
    double soundstarttime;
    double soundvolume;
    uint32_t numsoundpoints;
    double (*soundpoints)[4]; /* time, x, y, z */
    int32_t netnumber;   /* client: the server's number of this entity, -1 none */
    int32_t playerindex; /* -1 none */
    uint32_t team;
    uint32_t model;
    int32_t version; /* changes whenever model, pose or transform change */
    uint32_t numposetransforms;
    Mat4 *pose;
    Collision_Plane shapeedgedirs[G_ENTITY_SHAPESIZE];
    Collision_Plane shapeplanes[G_ENTITY_SHAPESIZE];
    double viewangles[3];
    Mat4 eyetransform;
    Mat4 attachlightoffset;
    float lightcolor[3];
    uint32_t cubemap;
    int32_t shadow;
    float ambientcolor[3];
    float diffusecolor[3];
    float specularcolor[3];
    uint32_t lightmaptexture;
    StringPairs keyvalues;
    double lifetime;
    double impactdelay;
    uint32_t torsostate;
    double torsotime;
    int32_t legsstate;
    double legstime;
    double falltimer;
    double respawntime;
    struct G_Entity *pendingweapon;
    float fuel;
    float health;
    float pain;
    float shake;
    double gravitystrength;
    char *name;
    double score;
    uint32_t teamflags;
    double freetime; /* world time the slot was freed; 0 = unused since the world was cleared */
    float ammo[2];
    char *spawnclass;
} G_Entity;

/* Identity transforms, spin axis (1, 0, 0), everything else zero; set by G_Main. */
extern G_EntityMotion G_IdentityMotion;

/* Client side: server entity number -> local pool index, -1 when none. */
extern int16_t G_NetEntityMap[G_MAX_ENTITIES];

/* Pool and life cycle. */
G_Entity *G_Entity_New(G_Entity *parent, struct G_EntityClass *eclass, const G_EntityMotion *motion);
void G_Entity_Spawn(G_Entity *entity);
void G_Entity_Remove(G_Entity *entity);
void G_Entity_RemoveChildren(G_Entity *entity);
void G_Entity_Think(G_Entity *entity, double time);
/* kind: G_DAMAGE_KILL, G_DAMAGE_HURT or G_DAMAGE_SHAKE; point and attacker may be null. */
void G_Entity_Damage(G_Entity *entity, int kind, double amount, const double *point, G_Entity *attacker);
uint32_t G_Entity_GetIndex(const G_Entity *entity);
/* Gives the entity a fresh version from the one global counter. */
void G_Entity_ChangeVersion(G_Entity *entity);

/* Inventory: items are children of their owner, chained through nextitem. */
G_Entity *G_Entity_Inventory_AddItem(G_Entity *owner, const char *joint, struct G_EntityClass *itemclass);
void G_Entity_Inventory_SpawnItem(G_Entity *owner);
G_Entity *G_Entity_Inventory_GetItem(G_Entity *owner, uint32_t n);

/* Joint tags. */
void G_Entity_GetTagTransform(const G_Entity *entity, uint32_t joint, Mat4 *out);
void G_Entity_FollowParentTag(G_Entity *entity);

/* Model resource index (0 none): relinks the entity, rebuilds its render nodes, drops its pose. */
void G_Entity_SetModel(G_Entity *entity, uint32_t model);
/* The model registered and loaded by name, then G_Entity_SetModel. */
void G_Entity_SetModelByName(G_Entity *entity, const char *name);
/* A pose buffer of the model's joint count ("World (shared)" zone), filled with its bind pose. */
void G_Entity_AllocPose(G_Entity *entity);

/* Render nodes ("World (shared)" zone). */
G_EntityBatchNode *G_Entity_AddBatchNode(G_Entity *entity, uint32_t batch);
void G_Entity_RemoveBatchNode(G_Entity *entity, G_EntityBatchNode *node);

/* Client: reads one entity update; 0 ok, 1 error (the client then disconnects). */
int G_Entity_ReadPacket(struct G_PacketBuffer *packet, uint32_t classIndex, int debugLevel);

/*
 * An entity of eclass built from an entity-file block's pairs: origin,
 * angles, scale, velocity, spin and the light, gravity and spawn keys; all
 * pairs are kept in keyvalues. Not spawned. Null when creation fails.
 */
G_Entity *G_Entity_NewFromKeys(struct G_EntityClass *eclass, const StringPairs *keys);

/*
 * Sound emitters. An entity-file block with a "sound" key plays that WAVE
 * file once from the entity's creation, at "soundvolume" (default 1). Its
 * path (soundpoints) is the entity's position history, one {time, x, y, z}
 * point per pass in time order, kept by the client's sound output.
 */
void G_Entity_AddSoundPoint(G_Entity *entity, double time, const Vec3d origin);
/* Drops the oldest count points of the path; its block goes with the last one. */
void G_Entity_DropSoundPoints(G_Entity *entity, uint32_t count);

/* Queries over the pool: the count found (only the first max are written). */
uint32_t G_World_FindEntitiesByClass(const char *codename, uint32_t *list, uint32_t max);
uint32_t G_World_FindEntitiesByFlags(uint32_t mask, uint32_t *list, uint32_t max);

/* Movement. */
void G_Entity_CheckVelocity(G_Entity *entity, const char *file, int line);
void G_Entity_ProbeGround(G_Entity *entity, double distance, uint32_t mask);
void G_Entity_SlideMove(G_Entity *entity, double dt, uint32_t stepMask, uint32_t mask, double stepHeight,
                        double bounce, double gravityScale);
const Collision_Brush *G_CollisionShape_SetBox(const Vec3d mins, const Vec3d maxs);
void G_Entity_SetCollisionBox(G_Entity *entity, const Vec3d mins, const Vec3d maxs);
void G_Entity_SetCollisionPoint(G_Entity *entity, const Vec3d point);
void G_Entity_Touch(G_Entity *entity, uint32_t count, G_Entity **touched);
void G_Entity_ApplyForce(G_Entity *entity, const Vec3d point, const Vec3d force);
void G_Entity_MoveStepHook(G_Entity *entity);

/* A uniform draw in [0, 1], from rand(). */
double G_Entity_Random01(void);

/* Radius effects. */
double G_Entity_SampleVisibility(G_Entity *target, const Vec3d point, uint32_t mask, int samples,
                                 G_Entity *ignore);
void G_Entity_RadiusFalloff(G_Entity *target, double out[4], const Vec3d center, double inverseRadius,
                            double sampleScale, int minSamples, int maxSamples, G_Entity *ignore, uint32_t mask);
void G_Entity_RadiusDamage(const Vec3d center, G_Entity *source, struct G_EntityClass *explosion,
                           G_Entity *attacker, uint32_t queryMask, uint32_t traceMask);

#endif
