/*
 * g_entity.cpp -- the entity pool and the operations common to every
 * entity, and the physical operations built on the world's traces:
 * collision shapes, ground probe, the sliding move and radius effects.
 *
 * Slot choice: never-used slots and slots freed at least 0.2 s ago are
 * preferred, so a client still holding updates for a just-freed number does
 * not apply them to its successor; failing that, the slot freed longest ago.
 */
#include "g_entity.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "g_client.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_packetbuffer.h"
#include "g_server.h"
#include "g_world.h"
#include "model.h"
#include "sound.h"
#include "texture.h"

#define G_ENTITY_REUSEDELAY 0.2
// Upper limit on traces for one move. Time still left after sixteen contacts is dropped, so an
// entity caught between surfaces cannot loop without end.
#define G_ENTITY_SLIDEITERATIONS 16
// Serves two tests in G_Entity_SlideMove: the share of the move still left, below which the loop
// ends, and the share a trace covered, below which the entity counts as stuck against a plane.
#define G_ENTITY_SLIDEEPSILON (1.0 / 65536.0)
// Smallest dot product of a surface normal with the up direction that counts as ground. The arc
// cosine of 0.7 is about 45.6 degrees, so steeper surfaces are walls.
#define G_ENTITY_GROUNDSLOPE 0.7
#define G_ENTITY_SLIDEPLANES 4
#define G_ENTITY_SOUNDCHUNK 64 /* sound path points per growth */
/* The leading fields of an entity that its sliding move reads (up to its shape's eighth point). */
#define G_ENTITY_MOVEBYTES (offsetof(G_Entity, shapepoints) + 8 * sizeof(Vec3d))

// Starting motion for entities created without one. It is copied by value into each new entity, so
// a change here would reach later entities but not existing ones.
G_EntityMotion G_IdentityMotion;
// Maps a server entity number to the local pool index, with -1 for none. It must agree with the
// entity's netnumber: G_Entity_ReadPacket sets both and G_Entity_Remove clears both.
int16_t G_NetEntityMap[G_MAX_ENTITIES];

/* Module state: the shared box of G_CollisionShape_SetBox. */
static struct {
    // One box for all callers of G_CollisionShape_SetBox, with the arrays its points, planes and
    // edge directions are built in.
    Collision_Brush box;
    Vec3d boxpoints[8];
    Collision_Plane boxplanes[6];
    Collision_Plane boxedgedirs[6];
} g_entity_state;

// Never returns NULL: a freed entity or a class without code falls back to entry 0 of the table.
// Callers therefore test only the hook they want to call.
static const G_CodeClass *G_Entity_CodeClass(const G_Entity *entity)
{
    if (entity->eclass && entity->eclass->codeclass)
        return entity->eclass->codeclass;
    return &G_CodeClasses[0];
}

/*
 * Changed entities are queued for every connected player by the server;
 * this is the one place the entity code tells it.
 */
static void G_Entity_MarkChanged(G_Entity *entity)
{
    G_Server_MarkEntityChanged(entity);
}

// The index is the distance from the start of the pool, so the pointer must lead into
// G_World.entities; nothing is checked here.
uint32_t G_Entity_GetIndex(const G_Entity *entity)
{
    return (uint32_t)(entity - G_World.entities);
}

// Versions come from one counter shared by the whole pool, so a slot given to a new entity does
// not repeat the version its predecessor had.
void G_Entity_ChangeVersion(G_Entity *entity)
{
    G_Globals.entityversion++;
    entity->version = (int32_t)G_Globals.entityversion;
}

/* ---------------------------------------------------------------------- */
/* Creation and removal. */

static int G_Entity_ChooseSlot(void)
{
    // The search never looks below freehint, so no free slot may lie under it. G_Entity_Remove
    // keeps this by lowering the hint to the slot it frees.
    uint32_t hint = G_World.freehint;
    uint32_t fallback, i;
    double fallbackTime;

    while (hint < G_World.numentities && G_World.entities[hint].eclass)
        hint++;
    if (hint >= G_MAX_ENTITIES) {
        Con_Printf("Ran out of entities (%i)\n", G_MAX_ENTITIES);
        return -1;
    }
    // Kept in case the scan finds only slots freed a moment ago. The scan then moves it to the
    // slot with the smallest free time.
    fallback = hint;
    fallbackTime = G_World.entities[hint].freetime;
    for (i = hint + 1; i < G_MAX_ENTITIES; i++) {
        const G_Entity *e = &G_World.entities[i];
        if (e->eclass)
            continue;
        // A free time of 0 marks a slot that was never used. With the world at 10.0 the limit is
        // 9.8: a slot freed at 9.75 is taken at once, one freed at 9.9 can only become the
        // fallback.
        if (e->freetime == 0 || e->freetime <= G_World.time - G_ENTITY_REUSEDELAY)
            return (int)i;
        if (e->freetime < fallbackTime) {
            fallback = i;
            fallbackTime = e->freetime;
        }
    }
    return (int)fallback;
}

// Creates the record but does not run the class's spawn hook; the caller sets its fields first and
// then calls G_Entity_Spawn. Returns NULL when the class is missing or unusable, the parent is
// full or the pool is full.
G_Entity *G_Entity_New(G_Entity *parent, G_EntityClass *eclass, const G_EntityMotion *motion)
{
    const G_CodeClass *codeclass;
    G_Entity *entity;
    int childSlot = -1;
    int slot, i;

    if (!eclass)
        return NULL;
    codeclass = eclass->codeclass ? eclass->codeclass : &G_CodeClasses[0];
    // A class not in use is refused unless it is placeable. A placeable one still gets an entity,
    // with the flags of the default code class.
    if (!eclass->inuse) {
        if (!eclass->placeable) {
            if (eclass->codename)
                Con_Printf("^1G_Entity_New: entityclass ^7%s^1 has no code class\n", eclass->codename);
            return NULL;
        }
        codeclass = &G_CodeClasses[0];
    }
    // The child slot is found before a pool slot is chosen, so a full parent is refused while
    // nothing has been changed yet.
    if (parent) {
        for (i = 0; i < G_ENTITY_MAXCHILDREN && childSlot < 0; i++)
            if (!parent->children[i])
                childSlot = i;
        if (childSlot < 0) {
            Con_Printf("G_Entity_New: parent has no free children slots\n");
            return NULL;
        }
    }
    if (!motion)
        motion = &G_IdentityMotion;
    slot = G_Entity_ChooseSlot();
    if (slot < 0)
        return NULL;
    // numentities is one past the highest slot ever handed out: taking slot 7 while it is 5 raises
    // it to 8, and slots 5 and 6 stay free inside the range. Loops over the pool therefore have to
    // test eclass.
    if (G_World.numentities < (uint32_t)slot + 1)
        G_World.numentities = (uint32_t)slot + 1;

    entity = &G_World.entities[slot];
    memset(entity, 0, sizeof(*entity));
    entity->eclass = eclass;
    entity->flags = codeclass->flags | (eclass->placeable ? G_ENTITYFLAG_PLACEABLE : 0);
    // Zero is a valid entity number, so a cleared record has to be marked as unmapped. Otherwise
    // removing this entity would erase the map entry of number 0.
    entity->netnumber = -1;
    entity->playerindex = -1;
    entity->attachtag = G_ENTITY_NOTAG;
    if (parent) {
        entity->parent = parent;
        parent->children[childSlot] = entity;
    }
    // The motion must be in place before the model is set, because G_Entity_SetModel links the
    // entity into the world.
    entity->motion = *motion;
    if (eclass->model)
        G_Entity_SetModel(entity, eclass->model);
    entity->lifetime = eclass->lifetime;
    entity->impactdelay = eclass->impactdelay;
    entity->lastthinktime = G_World.time;
    G_Entity_ChangeVersion(entity);
    G_World_NoteEntity(entity);
    return entity;
}

void G_Entity_Spawn(G_Entity *entity)
{
    // Second half of creation, run once the caller has filled in the fields the spawn hook reads.
    const G_CodeClass *codeclass = G_Entity_CodeClass(entity);

    entity->lastthinktime = G_World.time;
    if (codeclass->spawn)
        codeclass->spawn(entity);
    // The spawn hook may remove its own entity. The record is then zeroed and must not be linked
    // or reported as changed.
    if (!entity->eclass)
        return;
    G_World_LinkEntity(entity);
    if (entity->flags & G_ENTITYFLAG_NETWORKMASK)
        G_Entity_MarkChanged(entity);
}

void G_Entity_RemoveChildren(G_Entity *entity)
{
    int i;

    // The child slots are not cleared here: each child clears its own when its removal detaches it
    // from this parent.
    for (i = 0; i < G_ENTITY_MAXCHILDREN; i++)
        if (entity->children[i])
            G_Entity_Remove(entity->children[i]);
}

/* Takes the entity out of its owner's child slots and inventory chain. */
static void G_Entity_DetachFromParent(G_Entity *entity)
{
    G_Entity *parent = entity->parent;
    G_Entity **link;
    int i;

    // Requires a parent; G_Entity_Remove tests for one before calling.
    for (i = 0; i < G_ENTITY_MAXCHILDREN; i++)
        if (parent->children[i] == entity)
            parent->children[i] = NULL;
    // Walks the links rather than the items, so the first item and a later one are unlinked by the
    // same assignment.
    for (link = &parent->nextitem; *link; link = &(*link)->nextitem) {
        if (*link == entity) {
            *link = entity->nextitem;
            // Needed because G_Entity_Remove goes on to remove whatever still hangs on the
            // entity's own chain. With the old link in place, dropping one item would also remove
            // the items behind it in the owner's inventory.
            entity->nextitem = NULL;
            break;
        }
    }
    // The slot may soon hold another entity, so the owner must not keep pointing at it as the
    // weapon to switch to.
    if (parent->pendingweapon == entity)
        parent->pendingweapon = NULL;
    entity->parent = NULL;
}

void G_Entity_Remove(G_Entity *entity)
{
    const G_CodeClass *codeclass;
    uint32_t index;

    // Rejects NULL and pointers outside the used part of the pool before the index is computed
    // from the pointer.
    if (!entity || entity < G_World.entities || entity >= G_World.entities + G_World.numentities) {
        Con_Printf("G_Entity_Remove: invalid entity pointer\n");
        return;
    }
    index = G_Entity_GetIndex(entity);
    // Removing a slot that is already free does nothing, so its free time is not renewed.
    if (!entity->eclass)
        return;
    codeclass = G_Entity_CodeClass(entity);
    // Has to come before the record is cleared, since the flags that decide it are lost then.
    if (entity->flags & G_ENTITYFLAG_NETWORKMASK)
        G_Entity_MarkChanged(entity);
    // Children go while this entity is still whole, because their removal writes to its child
    // slots and item chain. Items made for an owner hold a child slot too, so they are removed
    // here.
    G_Entity_RemoveChildren(entity);
    if (codeclass->remove)
        codeclass->remove(entity);
    if (entity->parent)
        G_Entity_DetachFromParent(entity);
    // Takes whatever is still chained after the children are gone. Each item is cut loose before
    // its removal; otherwise that removal would follow the item's link and take the rest of the
    // chain as its own.
    while (entity->nextitem) {
        G_Entity *item = entity->nextitem;
        entity->nextitem = item->nextitem;
        item->nextitem = NULL;
        G_Entity_Remove(item);
    }
    // Frees the server's number, so the next update that carries it creates a new entity instead
    // of writing to this slot.
    if (entity->netnumber >= 0 && entity->netnumber < G_MAX_ENTITIES)
        G_NetEntityMap[entity->netnumber] = -1;
    entity->netnumber = -1;
    G_World_UnlinkEntity(entity);
    // The nodes, the pose, the sound path and the strings belong to the entity. They must be
    // released before the memset below wipes the only pointers to them.
    while (entity->batchnodes)
        G_Entity_RemoveBatchNode(entity, entity->batchnodes);
    if (entity->pose)
        Mem_Free(entity->pose, __FILE__, __LINE__);
    if (entity->soundpoints)
        Mem_Free(entity->soundpoints, __FILE__, __LINE__);
    String_Free(&entity->name);
    String_Free(&entity->spawnclass);
    StringPairs_Free(&entity->keyvalues);
    memset(entity, 0, sizeof(*entity));
    G_World_NoteEntity(entity);
    if (G_World.freehint > index)
        G_World.freehint = index;
    // Written after the memset, which would erase it. G_Entity_ChooseSlot reads it to keep the
    // slot out of use for a while.
    entity->freetime = G_World.time;
}

void G_Entity_Think(G_Entity *entity, double time)
{
    const G_CodeClass *codeclass = G_Entity_CodeClass(entity);
    double dt = time - entity->lastthinktime;

    // A time before the last think is skipped without moving lastthinktime, so the entity waits
    // until the clock has passed it again. A step of exactly 0 still reaches the hook.
    if (dt < 0 || !codeclass->think)
        return;
    codeclass->think(entity, dt);
    /* A think may remove its own entity; a freed record stays zero. */
    if (entity->eclass)
        entity->lastthinktime = time;
}

void G_Entity_Damage(G_Entity *entity, int kind, double amount, const double *point, G_Entity *attacker)
{
    const G_CodeClass *codeclass;

    if (!entity->eclass) {
        Con_Printf("G_Entity_Damage: can not damage a freed entity!\n");
        return;
    }
    // An attacker that has been freed in the meantime is passed on as none, so damage hooks do not
    // read a cleared record.
    if (attacker && !attacker->eclass)
        attacker = NULL;
    codeclass = G_Entity_CodeClass(entity);
    // A class without a damage hook cannot be hurt; the call is simply ignored.
    if (codeclass->damage)
        codeclass->damage(entity, kind, amount, point, attacker);
}

/* ---------------------------------------------------------------------- */
/* Inventory. */

G_Entity *G_Entity_Inventory_AddItem(G_Entity *owner, const char *joint, G_EntityClass *itemclass)
{
    G_Entity *item = G_Entity_New(owner, itemclass, &G_IdentityMotion);

    if (!item)
        return NULL;
    // Attachment and full ammunition are set before the spawn call below, so the item's spawn hook
    // already sees them.
    if (owner) {
        /* -1 for a missing joint reads as G_ENTITY_NOTAG. */
        item->attachtag = (uint32_t)Model_FindTransform((int)owner->model, joint);
        item->ammo[0] = (float)itemclass->weapons[0].max;
        item->ammo[1] = (float)itemclass->weapons[1].max;
    }
    /*
     * Spawned before it joins the chain: the spawn of a class that holds
     * items (infantry) empties the entity's chain, which would be the rest
     * of its owner's once it has joined.
     */
    G_Entity_Spawn(item);
    // The spawn hook may have removed the item, and a freed slot must not enter the chain. The
    // pointer is still returned in that case, so a caller that goes on using the item has to test
    // its eclass.
    if (owner && item->eclass) {
        item->nextitem = owner->nextitem;
        owner->nextitem = item;
    }
    return item;
}

void G_Entity_Inventory_SpawnItem(G_Entity *owner)
{
    int slot;

    /*
     * Only items have an owner, and an item's place in its owner's chain is
     * the head of its own: items hold no items. A class the spreadsheet lets
     * hold itself would otherwise spawn items without end.
     */
    if (owner->parent) {
        Con_Printf("G_Entity_Inventory_SpawnItem: %s is an item; its own items are not spawned\n",
                   owner->eclass->codename ? owner->eclass->codename : "");
        return;
    }
    // Runs backwards because G_Entity_Inventory_AddItem puts each item at the head. Entries A, B,
    // C in slots 0 to 2 are added as C, B, A, and the chain reads A, B, C again.
    for (slot = G_ENTITYCLASS_INVENTORY - 1; slot >= 0; slot--) {
        const G_EntityClassItem *entry = &owner->eclass->items[slot];
        G_EntityClass *itemclass;
        if (!entry->classname || !entry->classname[0])
            continue;
        itemclass = G_EntityClass_FindByCodeName(entry->classname);
        if (itemclass->inuse)
            G_Entity_Inventory_AddItem(owner, entry->joint, itemclass);
        else
            Con_Printf("G_Entity_Inventory_SpawnItem: Can't find entity class for %s.I%iC\n", entry->classname,
                       slot);
    }
}

G_Entity *G_Entity_Inventory_GetItem(G_Entity *owner, uint32_t n)
{
    // Counts from 0 at the head of the chain and gives NULL past the end: with two items, n = 1 is
    // the second one and n = 2 gives NULL.
    G_Entity *item = owner->nextitem;

    while (item && n--)
        item = item->nextitem;
    return item;
}

/* ---------------------------------------------------------------------- */
/* Joint tags and render nodes. */

void G_Entity_GetTagTransform(const G_Entity *entity, uint32_t joint, Mat4 *out)
{
    // The pose is relative to the entity, so it is combined with the entity's transform to reach
    // world space. G_ENTITY_NOTAG is larger than any joint count and so yields the entity's own
    // transform, as does an entity without a pose.
    if (entity->pose && joint < entity->numposetransforms)
        Mat4_Concat(out, &entity->motion.transform, &entity->pose[joint]);
    else
        *out = entity->motion.transform;
}

void G_Entity_FollowParentTag(G_Entity *entity)
{
    Mat4 tag;

    if (!entity->attachentity)
        return;
    // Reads the transform the carrier has at this moment, so the carrier must have moved and been
    // posed first; otherwise this entity trails behind it.
    G_Entity_GetTagTransform(entity->attachentity, entity->attachtag, &tag);
    Mat4_Concat(&entity->motion.transform, &tag, &entity->attachoffset);
    G_World_LinkEntity(entity);
}

G_EntityBatchNode *G_Entity_AddBatchNode(G_Entity *entity, uint32_t batch)
{
    G_EntityBatchNode *node =
        (G_EntityBatchNode *)Mem_Alloc(G_Globals.worldZone, sizeof(G_EntityBatchNode), __FILE__, __LINE__);

    node->owner = entity;
    node->batch = batch;
    // New nodes go to the head, so a model with batches 0, 1, 2 ends up chained as 2, 1, 0.
    node->next = entity->batchnodes;
    if (node->next)
        node->next->prev = node;
    entity->batchnodes = node;
    return node;
}

void G_Entity_RemoveBatchNode(G_Entity *entity, G_EntityBatchNode *node)
{
    // A node without a predecessor is the head, and the entity's pointer moves on to the next. The
    // loops that free a whole chain depend on this to come to an end.
    if (node->prev)
        node->prev->next = node->next;
    else
        entity->batchnodes = node->next;
    if (node->next)
        node->next->prev = node->prev;
    Mem_Free(node, __FILE__, __LINE__);
}

void G_Entity_SetModel(G_Entity *entity, uint32_t model)
{
    const Model *m;
    uint32_t batch;

    // The entity leaves the world while its model, batch nodes and pose change, and is linked
    // again at the end with the new ones.
    G_World_UnlinkEntity(entity);
    while (entity->batchnodes)
        G_Entity_RemoveBatchNode(entity, entity->batchnodes);
    entity->model = model;
    // The pose is sized for the joints of the old model, so it is dropped. An entity that needs
    // one must call G_Entity_AllocPose again after each model change; until then its tags give the
    // plain entity transform.
    entity->numposetransforms = 0;
    if (entity->pose)
        Mem_Free(entity->pose, __FILE__, __LINE__);
    entity->pose = NULL;
    m = Model_Get((int)model);
    // An unknown model leaves the entity without batch nodes, but it is still linked and gets a
    // new version.
    if (m)
        for (batch = 0; batch < m->numbatches; batch++)
            G_Entity_AddBatchNode(entity, batch);
    G_World_LinkEntity(entity);
    G_Entity_ChangeVersion(entity);
}

void G_Entity_SetModelByName(G_Entity *entity, const char *name)
{
    G_Entity_SetModel(entity, (uint32_t)Model_Register(name, 1));
}

void G_Entity_AllocPose(G_Entity *entity)
{
    const Model *m = Model_Get((int)entity->model);

    if (!m)
        return;
    // One matrix per joint, started from the bind pose so that tags are usable before the first
    // animation. The count must match the array, since G_Entity_GetTagTransform checks joints
    // against it.
    entity->numposetransforms = m->numtransforms;
    Mem_Realloc(G_Globals.worldZone, (void **)&entity->pose, sizeof(Mat4) * m->numtransforms, __FILE__, __LINE__);
    if (entity->numposetransforms)
        Model_GetBindPose((int)entity->model, (int)entity->numposetransforms, entity->pose);
    G_World_LinkEntity(entity);
    G_Entity_ChangeVersion(entity);
}

/* ---------------------------------------------------------------------- */
/* Client entity updates. */

/*
 * A broken update ends the connection: the client disconnects with the
 * reason. This is the one place the reader hands it over.
 */
static int G_Entity_ReadFailed(const char *reason)
{
    Con_Printf("%s\n", reason);
    G_Client_Disconnect(reason);
    return 1;
}

/*
 * An update or removal (class index 0) of the server's entity number. The
 * message kind and class bytes before the number are already read.
 */
int G_Entity_ReadPacket(G_PacketBuffer *packet, uint32_t classIndex, int debugLevel)
{
    // Offset of the message's first byte, used in the debug output. An update has a kind and a
    // class byte before the number, a removal one byte: a cursor at 40 gives 38 or 39.
    int start = (int)packet->cursor - (classIndex ? 2 : 1);
    G_EntityClass *eclass;
    const G_CodeClass *codeclass;
    G_Entity *entity;
    int number, isNew = 0;

    number = G_PacketBuffer_ReadShort(packet);
    if (packet->overflow)
        return G_Entity_ReadFailed("G_Entity_ReadPacket: read underrun on entitynumber");
    if (number >= G_MAX_ENTITIES)
        return G_Entity_ReadFailed("G_Entity_ReadPacket: entitynum >= G_MAX_ENTITIES");
    if (!classIndex) {
        if (debugLevel > 9)
            Con_Printf("%i:entity remove %i\n", start, number);
        // A removal for a number this client has no entity for is no error and is passed over.
        if (G_NetEntityMap[number] >= 0)
            G_Entity_Remove(&G_World.entities[G_NetEntityMap[number]]);
        return 0;
    }
    eclass = G_EntityClass_GetByIndex(classIndex);
    if (!eclass->inuse)
        return G_Entity_ReadFailed("G_Entity_ReadPacket: unknown entityclass");
    if (debugLevel > 9)
        Con_Printf("%i:entity %s %i\n", start, eclass->codename ? eclass->codename : "", number);
    codeclass = eclass->codeclass ? eclass->codeclass : &G_CodeClasses[0];
    if (!codeclass->readPacket)
        return G_Entity_ReadFailed("G_Entity_ReadPacket: eclass with no readpacket function\n");
    if (G_NetEntityMap[number] < 0) {
        entity = G_Entity_New(NULL, eclass, &G_IdentityMotion);
        /* The client's pool cannot mirror the server's any more. */
        if (!entity)
            return G_Entity_ReadFailed("G_Entity_ReadPacket: no entity for entitynum");
        entity->netnumber = number;
        // Both directions are recorded, so that G_Entity_Remove can find the map entry from the
        // entity alone.
        G_NetEntityMap[number] = (int16_t)G_Entity_GetIndex(entity);
        isNew = 1;
    } else {
        entity = &G_World.entities[G_NetEntityMap[number]];
        // The server may have given the number to an entity of another class. The record is kept,
        // but the reader is told it is new so that it does not build on the old class's state.
        isNew = entity->eclass != eclass;
        entity->eclass = eclass;
    }
    codeclass->readPacket(entity, packet, isNew);
    // Tested once after the class's reader instead of after each field. A short packet may leave
    // the entity half updated, but the connection ends with it.
    if (packet->overflow)
        return G_Entity_ReadFailed("G_Entity_ReadPacket: eclass read underrun\n");
    G_World_LinkEntity(entity);
    return 0;
}

/* ---------------------------------------------------------------------- */
/* Entities from entity-file keys, and queries. */

static void G_Entity_KeyFloats(const StringPairs *keys, const char *key, float out[3])
{
    String_ToFloats(StringPairs_Get(keys, key), out, 3);
}

/* The sound loads now, on the main thread: the audio thread only plays loaded sounds. */
static void G_Entity_StartSound(G_Entity *entity, const char *name, double volume)
{
    Vec3d origin;

    // The flag marks the entity as a sound source, and the path begins with one point: the current
    // time and place.
    entity->flags |= G_ENTITYFLAG_SOUNDEMITTER;
    entity->sound = Sound_Register(name, 1);
    /* A gain that is no finite number would turn the whole mix into noise or silence. */
    entity->soundvolume = isfinite(volume) ? volume : 1;
    entity->soundstarttime = G_World.time;
    Mat4_GetOrigin(&entity->motion.transform, origin);
    G_Entity_AddSoundPoint(entity, G_World.time, origin);
}

G_Entity *G_Entity_NewFromKeys(G_EntityClass *eclass, const StringPairs *keys)
{
    // Works on a copy, since the identity motion is shared. The keys fill in the copy, and
    // G_Entity_New then takes it whole.
    G_EntityMotion motion = G_IdentityMotion;
    double origin[3], angles[3], spin[4];
    const char *scaleText = StringPairs_Get(keys, "scale");
    const char *spinText = StringPairs_Get(keys, "spin");
    const char *spawnclass = StringPairs_Get(keys, "spawnclass");
    const char *soundName = StringPairs_Get(keys, "sound");
    const char *soundVolume = StringPairs_Get(keys, "soundvolume");
    const char *modelName = StringPairs_Get(keys, "model");
    // A missing key must mean size 1, as a scale of 0 would flatten the entity to a point and
    // leave its transform without an inverse.
    double scale = scaleText ? String_ToDouble(scaleText) : 1;
    G_Entity *entity;

    String_ToDoubles(StringPairs_Get(keys, "origin"), origin, 3);
    String_ToDoubles(StringPairs_Get(keys, "angles"), angles, 3);
    Mat4_SetFromOriginAnglesScale(&motion.transform, origin[0], origin[1], origin[2], angles[0], angles[1],
                                  angles[2], scale);
    Mat4_InvertSimple(&motion.inversetransform, &motion.transform);
    String_ToDoubles(StringPairs_Get(keys, "velocity"), motion.velocity, 3);
    // The first three numbers are the axis, the fourth is the rate: "0 0 1 90" turns about z at a
    // rate of 90.
    if (spinText) {
        String_ToDoubles(spinText, spin, 4);
        Vec3d_Set(motion.spinaxis, spin[0], spin[1], spin[2]);
        motion.spinrate = spin[3];
    }
    entity = G_Entity_New(NULL, eclass, &motion);
    if (!entity)
        return NULL;
    entity->shadow = String_ToDouble(StringPairs_Get(keys, "shadow")) != 0;
    G_Entity_KeyFloats(keys, "color", entity->lightcolor);
    G_Entity_KeyFloats(keys, "ambientcolor", entity->ambientcolor);
    G_Entity_KeyFloats(keys, "diffusecolor", entity->diffusecolor);
    G_Entity_KeyFloats(keys, "specularcolor", entity->specularcolor);
    if (StringPairs_Get(keys, "cubemap"))
        entity->cubemap = (uint32_t)Texture_Register(StringPairs_Get(keys, "cubemap"), 1, 0, 0);
    // G_Entity_New has already set the class's model; a model key replaces it, along with its
    // batch nodes.
    if (modelName)
        G_Entity_SetModelByName(entity, modelName);
    entity->gravitystrength = String_ToDouble(StringPairs_Get(keys, "gravitystrength"));
    // The entity keeps its own copy of the whole key set, which G_Entity_Remove frees. The
    // caller's set stays with the caller. The entity returned here has not been spawned yet.
    StringPairs_Copy(&entity->keyvalues, G_Globals.worldZone, keys);
    if (spawnclass)
        String_Set(&entity->spawnclass, G_Globals.worldZone, spawnclass, __FILE__, __LINE__);
    if (soundName && soundName[0])
        G_Entity_StartSound(entity, soundName, soundVolume ? String_ToDouble(soundVolume) : 1);
    return entity;
}

void G_Entity_AddSoundPoint(G_Entity *entity, double time, const Vec3d origin)
{
    double *point;

    /* Grown by whole chunks: a count at a chunk boundary has no room left. */
    if (entity->numsoundpoints % G_ENTITY_SOUNDCHUNK == 0)
        Mem_Realloc(G_Globals.worldZone, (void **)&entity->soundpoints,
                    sizeof(*entity->soundpoints) * (entity->numsoundpoints + G_ENTITY_SOUNDCHUNK), __FILE__,
                    __LINE__);
    point = entity->soundpoints[entity->numsoundpoints++];
    point[0] = time;
    point[1] = origin[0];
    point[2] = origin[1];
    point[3] = origin[2];
}

void G_Entity_DropSoundPoints(G_Entity *entity, uint32_t count)
{
    // Dropping everything frees the array and resets the count, so the next point starts a new
    // chunk.
    if (count >= entity->numsoundpoints) {
        if (entity->soundpoints)
            Mem_Free(entity->soundpoints, __FILE__, __LINE__);
        entity->soundpoints = NULL;
        entity->numsoundpoints = 0;
        return;
    }
    // The array is not shrunk. That suits G_Entity_AddSoundPoint, which sets a size of count + 64
    // at each chunk boundary: with 70 points and room for 128, dropping 10 leaves 60, and the
    // resize at 64 asks for 128 again.
    entity->numsoundpoints -= count;
    memmove(entity->soundpoints, entity->soundpoints + count, sizeof(*entity->soundpoints) * entity->numsoundpoints);
}

uint32_t G_World_FindEntitiesByClass(const char *codename, uint32_t *list, uint32_t max)
{
    uint32_t i, count = 0;

    // Indices come out in ascending order. The search stops at max, so a result equal to max may
    // mean that more entities match.
    for (i = 0; i < G_World.numentities && count < max; i++) {
        const G_EntityClass *eclass = G_World.entities[i].eclass;
        if (eclass && eclass->codename && codename && !strcmp(eclass->codename, codename))
            list[count++] = i;
    }
    return count;
}

uint32_t G_World_FindEntitiesByFlags(uint32_t mask, uint32_t *list, uint32_t max)
{
    uint32_t i, count = 0;

    // One common flag is enough for a match, and a mask of 0 finds nothing.
    for (i = 0; i < G_World.numentities && count < max; i++)
        if (G_World.entities[i].eclass && (G_World.entities[i].flags & mask))
            list[count++] = i;
    return count;
}

/* ---------------------------------------------------------------------- */
/* Collision shapes. */

const Collision_Brush *G_CollisionShape_SetBox(const Vec3d mins, const Vec3d maxs)
{
    Collision_Brush_BuildBox(&g_entity_state.box, g_entity_state.boxpoints, g_entity_state.boxplanes,
                              g_entity_state.boxedgedirs, mins, maxs);
    // The returned brush is overwritten by the next call, so it has to be used before then and two
    // such boxes cannot be held at once.
    return &g_entity_state.box;
}

void G_Entity_SetCollisionBox(G_Entity *entity, const Vec3d mins, const Vec3d maxs)
{
    Collision_Brush_BuildBox(&entity->shape, entity->shapepoints, entity->shapeplanes, entity->shapeedgedirs, mins,
                              maxs);
    /* Traces read the shape as the world filed it. */
    G_World_NoteEntity(entity);
}

void G_Entity_SetCollisionPoint(G_Entity *entity, const Vec3d point)
{
    // The shape points into the entity's own arrays. Copying the record elsewhere would leave the
    // copy's shape pointing at the arrays of the original.
    entity->shape.points = entity->shapepoints;
    entity->shape.planes = entity->shapeplanes;
    entity->shape.edgedirs = entity->shapeedgedirs;
    entity->shape.numpoints = 1;
    // A single point has no faces or edges, so leftovers from an earlier box must be counted out.
    entity->shape.numplanes = 0;
    entity->shape.numedgedirs = 0;
    Vec3d_Copy(entity->shapepoints[0], point);
    Collision_Brush_CalcBounds(&entity->shape);
    G_World_NoteEntity(entity);
}

void G_Entity_Touch(G_Entity *entity, uint32_t count, G_Entity **touched)
{
    (void)entity;
    (void)count;
    (void)touched;
}

void G_Entity_ApplyForce(G_Entity *entity, const Vec3d point, const Vec3d force)
{
    (void)entity;
    (void)point;
    (void)force;
}

void G_Entity_MoveStepHook(G_Entity *entity)
{
    (void)entity;
}

/* ---------------------------------------------------------------------- */
/* Movement. */

void G_Entity_CheckVelocity(G_Entity *entity, const char *file, int line)
{
    double *v = entity->motion.velocity;

    // A NaN in one component makes the whole dot product NaN, so one test covers all three.
    // Infinite components give infinity and pass.
    if (!Math_IsNaNd(Vec3d_Dot(v, v)))
        return;
    Con_Printf("NaN velocity detected at %s:%i on entity #%i (classname %s)\n", file, line,
               (int)G_Entity_GetIndex(entity),
               entity->eclass && entity->eclass->codeclassname ? entity->eclass->codeclassname : "");
    Vec3d_Set(v, 0, 0, 0);
}

void G_Entity_ProbeGround(G_Entity *entity, double distance, uint32_t mask)
{
    G_TraceResult trace;
    Vec3d direction;
    Mat4 end = entity->motion.transform;

    // Down is the direction of the entity's own gravity, not a fixed axis. The entity does not
    // move, and the slope of what was hit is not judged here, unlike in G_Entity_SlideMove.
    Vec3d_Normalize(direction, entity->motion.gravity);
    Mat4_AdjustOrigin(&end, direction[0] * distance, direction[1] * distance, direction[2] * distance);
    G_World_TraceShape(&trace, &entity->shape, &entity->motion.transform, &end, entity, mask, mask);
    entity->groundentity = trace.hitentity;
    Vec3d_Copy(entity->groundnormal, trace.hitnormal);
}

/*
 * Tries to climb what blocked the move: the move is repeated raised by the
 * step height, then the shape is traced down again; it counts when it lands
 * on walkable ground. Returns 1 and updates copy and trace when it did.
 */
static int G_Entity_TryStep(G_Entity *entity, G_EntityMotion *copy, G_TraceResult *trace, double time,
                            uint32_t stepMask, uint32_t mask, double stepHeight, const Vec3d up)
{
    // Starts from the uncommitted motion, because the blocked trace has already advanced the copy.
    G_EntityMotion raised = entity->motion;
    G_TraceResult climb, down;
    Mat4 below;

    Mat4_AdjustOrigin(&raised.transform, up[0] * stepHeight, up[1] * stepHeight, up[2] * stepHeight);
    G_World_TraceMove(&climb, &entity->shape, &raised, time, entity, stepMask, mask);
    // No headroom: raised by the step height, the shape is already inside something.
    if (climb.startsolid)
        return 0;
    // The raised trace left its end position in the transform, so the way down starts where the
    // raised move got to.
    below = raised.transform;
    Mat4_AdjustOrigin(&below, -up[0] * stepHeight, -up[1] * stepHeight, -up[2] * stepHeight);
    G_World_TraceShape(&down, &entity->shape, &raised.transform, &below, entity, stepMask, mask);
    // A full fraction means nothing lies within step height below, so the entity would be left
    // hanging in the air. A landing too steep to stand on is refused as well.
    if (down.fraction >= 1 || Vec3d_Dot(down.hitnormal, up) < G_ENTITY_GROUNDSLOPE)
        return 0;
    // Only the position and what was hit are replaced. The trace keeps the fraction of the blocked
    // move, which the caller still uses to count the time spent.
    copy->transform = down.fractiontransform;
    trace->hitentity = down.hitentity;
    Vec3d_Copy(trace->hitnormal, down.hitnormal);
    return 1;
}

/*
 * Entities move in pool order (the world frame thinks in index order), so
 * the next record is fetched while this one moves: its fields would
 * otherwise arrive from memory only when its own move begins.
 */
static void G_Entity_FetchNext(const G_Entity *entity)
{
    uint32_t index = G_Entity_GetIndex(entity);
    const char *next;
    size_t offset;

    // The last used slot has no successor to fetch. A prefetch is only a hint to the processor and
    // changes no result.
    if (index + 1 >= G_World.numentities)
        return;
    next = (const char *)&G_World.entities[index + 1];
    for (offset = 0; offset < G_ENTITY_MOVEBYTES; offset += 64)
        __builtin_prefetch(next + offset);
}

/*
 * 1 when advancing the motion by time moves it by nothing (no turn, every
 * step of the origin zero). Its copies at both ends of a trace are then
 * the same in value, every separation the sweep meets equals itself at
 * the end, and no contact can begin: the trace is free. With one mask for
 * candidates and blockers it touches nothing either.
 */
static int G_Entity_Stationary(const G_EntityMotion *motion, double time)
{
    // Tests the products, not the speeds, so a step of zero time counts as standing still too.
    return motion->spinrate * time == 0 && motion->velocity[0] * time == 0 && motion->velocity[1] * time == 0 &&
           motion->velocity[2] * time == 0;
}

// Moves the entity through dt: trace, stop at what is hit, bend the velocity along it and go on
// with the time left. Only the motion changes during the loop; the entity is linked into the world
// once, at its final place.
void G_Entity_SlideMove(G_Entity *entity, double dt, uint32_t stepMask, uint32_t mask, double stepHeight,
                        double bounce, double gravityScale)
{
    G_EntityMotion *motion = &entity->motion;
    G_EntityMotion copy;
    Vec3d reference, up, planes[G_ENTITY_SLIDEPLANES];
    int numPlanes = 0, iteration;
    double f = 1;

    G_Entity_FetchNext(entity);
    Vec3d_Copy(reference, motion->velocity);
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
    Vec3d_Scale(up, motion->gravity, -1);
    Vec3d_Normalize(up, up);
    // Half of the gravity is applied before the move and half after it, so the move runs at the
    // mean velocity of the step. For dt 0.1 and scale 1 each half covers 0.05.
    if (gravityScale != 0)
        G_Motion_ApplyGravity(motion, 0.5 * gravityScale * dt);

    /*
     * The moves below change the copy's transform only, and the loop the
     * motion's transform and velocity: the copy takes these two afresh on
     * every iteration, and committing it is taking its transform.
     */
    copy = *motion;
    for (iteration = 0; iteration < G_ENTITY_SLIDEITERATIONS && f >= G_ENTITY_SLIDEEPSILON; iteration++) {
        G_TraceResult trace;
        double *n;

        copy.transform = motion->transform;
        Vec3d_Copy(copy.velocity, motion->velocity);
        if (G_Entity_Stationary(motion, f * dt)) {
            /* What the free trace would leave: the copy advanced by nothing. */
            G_Motion_Advance(&copy, f * dt);
            motion->transform = copy.transform;
            break;
        }
        G_World_TraceMove(&trace, &entity->shape, &copy, f * dt, entity, mask, mask);
        if (trace.touchcount)
            G_Entity_Touch(entity, trace.touchcount, trace.touchentities);
        // Nothing was in the way: the end position is taken and the rest of the time is used up.
        if (trace.fraction >= 1) {
            motion->transform = copy.transform;
            break;
        }
        // Walkable ground is only recorded. A step is tried just for steeper surfaces, and only
        // when the caller allows a step height.
        if (Vec3d_Dot(trace.hitnormal, up) >= G_ENTITY_GROUNDSLOPE) {
            entity->groundentity = trace.hitentity;
            Vec3d_Copy(entity->groundnormal, trace.hitnormal);
        } else if (stepHeight > 0 &&
                   G_Entity_TryStep(entity, &copy, &trace, f * dt, stepMask, mask, stepHeight, up)) {
            entity->groundentity = trace.hitentity;
            Vec3d_Copy(entity->groundnormal, trace.hitnormal);
        }
        // The trace barely advanced, so this plane joins those that hold the entity in place. The
        // list lasts until a trace makes progress again.
        if (trace.fraction < G_ENTITY_SLIDEEPSILON) {
            if (numPlanes < G_ENTITY_SLIDEPLANES)
                Vec3d_Copy(planes[numPlanes], trace.hitnormal);
            numPlanes++;
            // Held by three planes in a row without progress, the entity sits in a corner.
            // Stopping it keeps it from trembling between them.
            if (numPlanes >= 3) {
                Vec3d_Set(motion->velocity, 0, 0, 0);
                break;
            }
            if (numPlanes == 2) {
                /* Wedged between two planes: slide along their crease. */
                Vec3d crease;
                Vec3d_Cross(crease, planes[0], planes[1]);
                Vec3d_Normalize(crease, crease);
                // The velocity from before the stuck planes is projected, since the current one
                // has already been bent by the first plane. The next pass retries from the same
                // position with the same time left.
                Vec3d_Scale(motion->velocity, crease, Vec3d_Dot(reference, crease));
                continue;
            }
        } else {
            numPlanes = 0;
            // Taken before the velocity is bent below, so a later crease works from the velocity
            // that arrived at this surface.
            Vec3d_Copy(reference, motion->velocity);
        }
        motion->transform = copy.transform;
        n = trace.hitnormal;
        // Takes away the velocity into the surface, plus a share given back as bounce. With -10
        // along the normal, bounce 0 leaves 0 along it and bounce 0.5 leaves 5 away from it.
        Vec3d_MA(motion->velocity, motion->velocity, n, -(1 + bounce) * Vec3d_Dot(motion->velocity, n));
        // Keeps the part of the remaining time not yet used: a fraction of 0.25 leaves 0.75 of the
        // step, and another of 0.5 then leaves 0.375.
        f -= f * trace.fraction;
    }

    if (gravityScale != 0)
        G_Motion_ApplyGravity(motion, 0.5 * gravityScale * dt);
    // Set after the second half, so both halves of this move use the same gravity; a change in the
    // world's gravity takes effect with the next move.
    Vec3d_Copy(motion->gravity, G_World.gravity);
    G_World_LinkEntity(entity);
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
}

/* ---------------------------------------------------------------------- */
/* Radius effects. */

double G_Entity_Random01(void)
{
    // Both ends are possible: 0 as well as exactly 1.
    return (double)rand() / (double)RAND_MAX;
}

double G_Entity_SampleVisibility(G_Entity *target, const Vec3d point, uint32_t mask, int samples, G_Entity *ignore)
{
    int visible = 0, i, k;

    // Keeps the division at the end from dividing by zero; without samples nothing counts as
    // visible.
    if (samples <= 0)
        return 0;
    for (i = 0; i < samples; i++) {
        G_TraceResult trace;
        Vec3d sample;
        for (k = 0; k < 3; k++) {
            // The first sample is the centre of the target's bounds, the others are random points
            // inside them. Repeated calls may therefore differ slightly.
            double t = i == 0 ? 0.5 : G_Entity_Random01();
            sample[k] = target->mins[k] + (target->maxs[k] - target->mins[k]) * t;
        }
        G_World_TraceLine(&trace, point, sample, ignore, mask, mask);
        // Hitting the target itself counts as seeing it. If 4 of 10 lines get through, the result
        // is 0.4.
        if (trace.fraction >= 1 || trace.hitentity == target)
            visible++;
    }
    return (double)visible / samples;
}

void G_Entity_RadiusFalloff(G_Entity *target, double out[4], const Vec3d center, double inverseRadius,
                            double sampleScale, int minSamples, int maxSamples, G_Entity *ignore, uint32_t mask)
{
    Vec3d closest;
    double strength;
    int k;

    // Clamping the centre to the bounds gives the nearest point of the box. A centre inside the
    // box is its own nearest point, with distance 0.
    for (k = 0; k < 3; k++) {
        closest[k] = center[k];
        if (closest[k] < target->mins[k])
            closest[k] = target->mins[k];
        if (closest[k] > target->maxs[k])
            closest[k] = target->maxs[k];
    }
    // Falls linearly with distance: for radius 200 and distance 50 it is 1.001 - 0.25 = 0.751. The
    // extra 0.001 leaves a trace of strength at exactly the radius, and the clamps below keep the
    // result within 0 to 1.
    strength = 1.001 - sqrt(Vec3d_DistanceSquared(center, closest)) * inverseRadius;
    if (strength < 0)
        strength = 0;
    if (strength > 1)
        strength = 1;
    // With maxSamples 0 no lines are traced, so walls do not weaken the effect.
    if (strength > 0 && maxSamples != 0) {
        int n = minSamples;
        if (minSamples != maxSamples) {
            // Stronger effects get more samples, within the limits. For scale 16, limits 1 and 4,
            // strength 0.2 gives 3, while 0.5 would give 8 and is cut to 4. The comparison is made
            // in double, so a huge value never reaches the cast.
            double wanted = trunc(strength * sampleScale);
            n = wanted < maxSamples ? (int)wanted : maxSamples;
            if (n < minSamples)
                n = minSamples;
        }
        strength *= G_Entity_SampleVisibility(target, center, mask, n, ignore);
    }
    out[0] = closest[0];
    out[1] = closest[1];
    out[2] = closest[2];
    // The first three values are the nearest point, the fourth the strength; G_Entity_RadiusDamage
    // passes the same array on as the point of damage.
    out[3] = strength;
}

void G_Entity_RadiusDamage(const Vec3d center, G_Entity *source, G_EntityClass *explosion, G_Entity *attacker,
                           uint32_t queryMask, uint32_t traceMask)
{
    uint32_t list[G_MAX_ENTITIES];
    // One query with the larger radius serves both effects; each then works out its own falloff.
    double radius = explosion->damageradius > explosion->shakeradius ? explosion->damageradius
                                                                      : explosion->shakeradius;
    uint32_t count = G_World_FindEntitiesInSphere(list, G_MAX_ENTITIES, center, radius, queryMask);
    uint32_t i;

    if (count > G_MAX_ENTITIES)
        count = G_MAX_ENTITIES;
    for (i = 0; i < count; i++) {
        G_Entity *target = &G_World.entities[list[i]];
        double falloff[4];
        // Spares the source and its direct children, such as carried items. The list was made
        // before the loop, so an entry may have been removed by the damage done to an earlier one.
        if (target == source || (source && target->parent == source) || !target->eclass)
            continue;
        if (explosion->shakeradius > 0) {
            // Shake asks for no samples and so passes through walls. The lower limit on the radius
            // keeps the inverse finite and no larger than 1000.
            G_Entity_RadiusFalloff(target, falloff, center,
                                   1 / (explosion->shakeradius > 0.001 ? explosion->shakeradius : 0.001), 0, 0, 0,
                                   NULL, traceMask);
            if (falloff[3] > 0)
                G_Entity_Damage(target, G_DAMAGE_SHAKE, falloff[3] * explosion->shake, falloff, attacker);
        }
        // The shake may have removed the target, so its class is tested again before it is read.
        if (explosion->damageradius > 0 && target->eclass) {
            // Equal limits fix the count at 10 samples, and the scale of 0 plays no part. The
            // source is ignored so that it does not block its own blast.
            G_Entity_RadiusFalloff(target, falloff, center,
                                   1 / (explosion->damageradius > 0.001 ? explosion->damageradius : 0.001), 0, 10,
                                   10, source, traceMask);
            if (falloff[3] > 0) {
                Vec3d direction, force;
                int armor = target->eclass->armortype;
                Vec3d_Subtract(direction, falloff, center);
                Vec3d_Normalize(direction, direction);
                Vec3d_Scale(force, direction, explosion->force * falloff[3]);
                G_Entity_ApplyForce(target, falloff, force);
                // An armor type outside the damage table is treated as type 0, which keeps the
                // index below in range.
                if (armor < 0 || armor >= G_ENTITYCLASS_ARMORTYPES)
                    armor = 0;
                // With falloff 0.751 and 4 of 10 lines clear the strength is about 0.3, so a
                // damage entry of 100 hurts for about 30.
                G_Entity_Damage(target, G_DAMAGE_HURT, falloff[3] * explosion->damage[armor], falloff, attacker);
            }
        }
    }
}
