/*
 * g_codeclass.cpp -- the code-class table and the behaviour of the simple
 * classes: lights, static models and rooms, the team and player
 * information records, the spectator, vehicles, spawn pads, inventory
 * items and pickups.
 *
 * Rows are in the order the table lists them; the row after the last has
 * a null name. "empty" slots hold callbacks that do nothing, so the entity
 * code can tell "does nothing" (the class thinks, is sent, ...) from "has
 * no such slot" (never thinks, is sent as a removal, ...). Infantry lives
 * in g_infantry.cpp; projectiles, explosions, gravity spheres and attached
 * lights in g_projectile.cpp (their update fields are listed there).
 *
 * Entity updates: after the header of the connection layer (class index,
 * entity number) each class writes its fields, big-endian. Motions are
 * floats in the packet buffer's layout, with the parts named here.
 *   light       motion (origin, axes); colour (3 x u16, 8.8 fixed point);
 *               cube-map texture name (string); shadow (u8); ambient,
 *               diffuse and specular colours (3 x 8.8 each)
 *   model, model_noshadow, model_sky, room
 *               motion (origin, axes); model name (string)
 *   teaminformation
 *               team (u8); name (string); team flags (u16); score (u16)
 *   playerinformation
 *               player slot (u16); name (string); when the name is not
 *               empty: ping (u16), packet loss (u8), controlled entity
 *               (u16), team (u8), score (u16)
 *   spectator   player slot (u16, 0xFFFF none); motion (origin,
 *               velocity); view angles (3 x u16)
 * Vehicles, spawn pads, items, pickups and gravity spheres send no fields.
 * Scores are sent saturated to 0..65535. A player slot or team that does
 * not fit the world's tables reads as none.
 */
#include "g_codeclass.h"
#include "g_codeclass_local.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include "g_client.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_network.h"
#include "g_packetbuffer.h"
#include "g_server.h"
#include "g_world.h"
#include "resource.h"

#define G_SPECTATOR_RESPAWNDELAY 0.2
#define G_SPECTATOR_BOXSIZE 0.25

/* ---------------------------------------------------------------------- */
/* The server's side of the player classes: slots, their input and connections. */

#define G_CODECLASS_VIEWRADIUS 1000000

G_PlayerSlot *G_CodeClass_ServerSlot(int32_t slot)
{
    if (!G_ServerState.active || slot < 0 || slot >= G_ServerState.maxplayers || slot >= G_SERVER_MAXPLAYERS)
        return NULL;
    return G_ServerState.players[slot].inuse ? &G_ServerState.players[slot] : NULL;
}

uint32_t G_CodeClass_TakeInput(G_PlayerSlot *player, double changes[3])
{
    changes[0] = player->pitchchange;
    changes[1] = player->yawchange;
    changes[2] = player->rollchange;
    player->pitchchange = player->yawchange = player->rollchange = 0;
    return player->buttons;
}

void G_CodeClass_SetViewer(G_PlayerSlot *player, const Mat4 *eye)
{
    if (!player->connection)
        return;
    Mat4_GetOrigin(eye, player->connection->viewerorigin);
    player->connection->viewradius = G_CODECLASS_VIEWRADIUS;
}

void G_CodeClass_ServerCommand(int32_t slot, const char *text)
{
    G_PlayerSlot *player = G_CodeClass_ServerSlot(slot);

    if (player && player->connection)
        G_NetConnection_ServerCommand(player->connection, "%s", text);
}

/* ---------------------------------------------------------------------- */
/* Callbacks shared by rows that do nothing in a slot. */

static void G_CodeClass_EmptyEntity(G_Entity *entity)
{
    (void)entity;
}

static void G_CodeClass_EmptyThink(G_Entity *entity, double dt)
{
    (void)entity;
    (void)dt;
}

static void G_CodeClass_EmptyRead(G_Entity *entity, struct G_PacketBuffer *packet, int isNew)
{
    (void)entity;
    (void)packet;
    (void)isNew;
}

static void G_CodeClass_EmptyWrite(G_Entity *entity, struct G_PacketBuffer *packet)
{
    (void)entity;
    (void)packet;
}

int G_CodeClass_IsPlayerSlot(int32_t slot)
{
    return slot >= 0 && slot < G_WORLD_MAXPLAYERS;
}

void G_CodeClass_TurnView(double viewangles[3], const double changes[3])
{
    double pitch = viewangles[0] + changes[0];
    double yaw = viewangles[1] + changes[1];

    if (pitch > 90)
        pitch = 90;
    if (pitch < -90)
        pitch = -90;
    yaw -= 360 * floor(yaw / 360);
    /* A tiny negative yaw rounds up to 360 itself. */
    if (yaw >= 360)
        yaw = 0;
    viewangles[0] = pitch;
    viewangles[1] = yaw;
    viewangles[2] = 0;
}

/* ---------------------------------------------------------------------- */
/* Lights. */

static void Light_Spawn(G_Entity *entity)
{
    double sum = 0;
    int i;

    for (i = 0; i < 3; i++)
        sum += (double)entity->ambientcolor[i] * entity->ambientcolor[i] +
               (double)entity->diffusecolor[i] * entity->diffusecolor[i] +
               (double)entity->specularcolor[i] * entity->specularcolor[i];
    if (sum != 0)
        return;
    for (i = 0; i < 3; i++) {
        entity->ambientcolor[i] = 0;
        entity->diffusecolor[i] = 1;
        entity->specularcolor[i] = 1;
    }
}

static void Light_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    G_PacketBuffer_WriteMotion(packet, &entity->motion, 1, 1, 1, 0, 0);
    G_PacketBuffer_WriteVector8_8(packet, entity->lightcolor);
    G_PacketBuffer_WriteResourceName(packet, RESOURCE_TYPE_TEXTURE, (int)entity->cubemap);
    G_PacketBuffer_WriteBool(packet, entity->shadow);
    G_PacketBuffer_WriteVector8_8(packet, entity->ambientcolor);
    G_PacketBuffer_WriteVector8_8(packet, entity->diffusecolor);
    G_PacketBuffer_WriteVector8_8(packet, entity->specularcolor);
}

static void Light_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    (void)isNew;
    G_PacketBuffer_ReadMotion(packet, &entity->motion, 1, 1, 1, 0, 0);
    G_PacketBuffer_ReadVector8_8(packet, entity->lightcolor);
    entity->cubemap = (uint32_t)G_PacketBuffer_ReadResourceIndex_NoCache(packet, RESOURCE_TYPE_TEXTURE);
    entity->shadow = G_PacketBuffer_ReadBool(packet);
    G_PacketBuffer_ReadVector8_8(packet, entity->ambientcolor);
    G_PacketBuffer_ReadVector8_8(packet, entity->diffusecolor);
    G_PacketBuffer_ReadVector8_8(packet, entity->specularcolor);
}

/* ---------------------------------------------------------------------- */
/* Static models and rooms: the rows differ only in their flags. */

static void ModelEntity_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    G_PacketBuffer_WriteMotion(packet, &entity->motion, 1, 1, 1, 0, 0);
    G_PacketBuffer_WriteResourceName(packet, RESOURCE_TYPE_MODEL, (int)entity->model);
}

/* Every update sets the model again, so render nodes, links and version follow. */
static void ModelEntity_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    (void)isNew;
    G_PacketBuffer_ReadMotion(packet, &entity->motion, 1, 1, 1, 0, 0);
    G_Entity_SetModel(entity, (uint32_t)G_PacketBuffer_ReadResourceIndex_NoCache(packet, RESOURCE_TYPE_MODEL));
}

/* ---------------------------------------------------------------------- */
/* Team and player information records. */

/* A name from a packet, cut to what a record keeps. */
static void G_CodeClass_ReadName(G_PacketBuffer *packet, char **name, Mem_Zone *zone)
{
    char text[G_CODECLASS_NAMESIZE];

    G_PacketBuffer_ReadString(packet, text, sizeof(text));
    String_Set(name, zone, text, __FILE__, __LINE__);
}

static void TeamInformation_Spawn(G_Entity *entity)
{
    if (entity->team < G_WORLD_MAXTEAMS)
        G_World.teaminformation[entity->team] = G_Entity_GetIndex(entity);
}

static void TeamInformation_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    G_PacketBuffer_WriteByte(packet, (int)entity->team);
    G_PacketBuffer_WriteString(packet, entity->name);
    G_PacketBuffer_WriteShort(packet, (int)entity->teamflags);
    G_PacketBuffer_WriteShortClamped(packet, entity->score);
}

static void TeamInformation_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    (void)isNew;
    entity->team = (uint32_t)G_PacketBuffer_ReadByte(packet);
    if (entity->team < G_WORLD_MAXTEAMS)
        G_World.teaminformation[entity->team] = G_Entity_GetIndex(entity);
    G_CodeClass_ReadName(packet, &entity->name, G_ClientGlobals.zone);
    entity->teamflags = (uint32_t)G_PacketBuffer_ReadShort(packet);
    entity->score = G_PacketBuffer_ReadShort(packet);
}

static void PlayerInformation_Spawn(G_Entity *entity)
{
    if (G_CodeClass_IsPlayerSlot(entity->playerindex))
        G_World.playerinformation[entity->playerindex] = G_Entity_GetIndex(entity);
}

static void PlayerInformation_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    static const G_PlayerState nobody = {0, 0, 0, NULL};
    const G_PlayerState *player =
        G_CodeClass_IsPlayerSlot(entity->playerindex) ? &G_World.players[entity->playerindex] : &nobody;

    G_PacketBuffer_WriteShort(packet, entity->playerindex);
    G_PacketBuffer_WriteString(packet, entity->name);
    if (!entity->name || !entity->name[0])
        return;
    G_PacketBuffer_WriteShort(packet, player->ping);
    G_PacketBuffer_WriteByte(packet, player->packetloss);
    G_PacketBuffer_WriteEntity(packet, player->entity);
    G_PacketBuffer_WriteByte(packet, (int)entity->team);
    G_PacketBuffer_WriteShortClamped(packet, entity->score);
}

int32_t G_CodeClass_ReadPlayerSlot(G_PacketBuffer *packet)
{
    int slot = G_PacketBuffer_ReadShort(packet);

    return G_CodeClass_IsPlayerSlot(slot) ? slot : -1;
}

static void PlayerInformation_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    G_PlayerState ignored, *player = &ignored;

    (void)isNew;
    entity->playerindex = G_CodeClass_ReadPlayerSlot(packet);
    if (entity->playerindex >= 0) {
        G_World.playerinformation[entity->playerindex] = G_Entity_GetIndex(entity);
        player = &G_World.players[entity->playerindex];
    }
    G_CodeClass_ReadName(packet, &entity->name, G_Globals.worldZone);
    if (!entity->name[0]) {
        entity->team = 0;
        entity->score = 0;
        memset(player, 0, sizeof(*player));
        return;
    }
    player->inuse = 1;
    player->ping = (uint16_t)G_PacketBuffer_ReadShort(packet);
    player->packetloss = (uint8_t)G_PacketBuffer_ReadByte(packet);
    player->entity = G_PacketBuffer_ReadEntity(packet);
    entity->team = (uint32_t)G_PacketBuffer_ReadByte(packet);
    entity->score = G_PacketBuffer_ReadShort(packet);
}

/* ---------------------------------------------------------------------- */
/* Spectators: free-flying bodies of players between lives and of the editor. */

static void Spectator_SetBox(G_Entity *entity)
{
    const Vec3d mins = {-G_SPECTATOR_BOXSIZE, -G_SPECTATOR_BOXSIZE, -G_SPECTATOR_BOXSIZE};
    const Vec3d maxs = {G_SPECTATOR_BOXSIZE, G_SPECTATOR_BOXSIZE, G_SPECTATOR_BOXSIZE};

    G_Entity_SetCollisionBox(entity, mins, maxs);
}

static void Spectator_Spawn(G_Entity *entity)
{
    entity->torsotime = G_SPECTATOR_RESPAWNDELAY;
    Spectator_SetBox(entity);
}

static void Spectator_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    G_PacketBuffer_WriteShort(packet, entity->playerindex);
    G_PacketBuffer_WriteMotion(packet, &entity->motion, 1, 0, 0, 1, 0);
    G_PacketBuffer_WriteAngles(packet, entity->viewangles);
}

static void Spectator_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    entity->playerindex = G_CodeClass_ReadPlayerSlot(packet);
    if (entity->playerindex >= 0)
        G_World.players[entity->playerindex].entity = entity;
    G_PacketBuffer_ReadMotion(packet, &entity->motion, 1, 0, 0, 1, 0);
    G_PacketBuffer_ReadAngles(packet, entity->viewangles);
    if (isNew)
        Spectator_SetBox(entity);
}

/*
 * The player leaves the spectator for a new body. The spectator goes only
 * once the new body exists; otherwise the player keeps flying.
 */
static void Spectator_Respawn(G_Entity *entity, const char *classname)
{
    int32_t slot = entity->playerindex;
    G_Entity *body;

    if (!G_CodeClass_ServerSlot(slot))
        return;
    G_Server_SpawnPlayer(slot, 1, classname);
    if (!entity->eclass)
        return;
    body = G_World.players[slot].entity;
    if (body && body != entity) {
        G_Entity_Remove(entity);
        return;
    }
    entity->playerindex = slot;
    G_World.players[slot].entity = entity;
}

static void Spectator_Think(G_Entity *entity, double dt)
{
    G_PlayerSlot *player = G_CodeClass_ServerSlot(entity->playerindex);
    double changes[3] = {0, 0, 0};
    uint32_t buttons = 0;
    Vec3d origin, wish = {0, 0, 0};
    Mat4 view;

    if (player)
        buttons = G_CodeClass_TakeInput(player, changes);
    G_CodeClass_TurnView(entity->viewangles, changes);

    if (buttons & G_BUTTON_FORWARD)
        wish[0] += 1;
    if (buttons & G_BUTTON_BACK)
        wish[0] -= 1;
    if (buttons & G_BUTTON_LEFT)
        wish[1] += 1;
    if (buttons & G_BUTTON_RIGHT)
        wish[1] -= 1;
    if (buttons & G_BUTTON_UP)
        wish[2] += 1;
    if (buttons & G_BUTTON_DOWN)
        wish[2] -= 1;
    Mat4_GetOrigin(&entity->motion.transform, origin);
    Mat4_SetFromOriginAnglesScale(&view, origin[0], origin[1], origin[2], entity->viewangles[0],
                                  entity->viewangles[1], entity->viewangles[2], entity->eclass->speed);
    Mat4_Rotate3(&view, wish, entity->motion.velocity);

    /* Masks 0: the spectator flies through everything. */
    if (G_ServerState.active)
        G_Entity_SlideMove(entity, dt, 0, 0, 0, 0, 0);
    G_Entity_ChangeVersion(entity);
    Mat4_GetOrigin(&entity->motion.transform, origin);
    Mat4_SetFromOriginAnglesScale(&entity->eyetransform, origin[0], origin[1], origin[2], entity->viewangles[0],
                                  entity->viewangles[1], entity->viewangles[2], 1);
    if (player) {
        G_CodeClass_SetViewer(player, &entity->eyetransform);
        G_Server_MarkEntityChanged(entity);
    }

    if (entity->torsotime > 0) {
        entity->torsotime -= dt;
        return;
    }
    if (entity->eclass->editor)
        return;
    if (buttons & G_BUTTON_ATTACK1)
        Spectator_Respawn(entity, NULL);
}

void G_CodeClass_ChangeClass(G_Entity *entity, const char *classname)
{
    int32_t slot = entity->playerindex;
    G_EntityClass *eclass = G_EntityClass_FindByCodeName(classname);
    G_Entity *body;

    if (!eclass->playerclassname || eclass->itemclassname) {
        G_CodeClass_ServerCommand(slot, "print No such player class.\n");
        return;
    }
    body = G_Entity_New(NULL, eclass, &entity->motion);
    if (!body)
        return;
    body->playerindex = slot;
    memcpy(body->viewangles, entity->viewangles, sizeof(body->viewangles));
    if (G_CodeClass_IsPlayerSlot(slot))
        G_World.players[slot].entity = body;
    G_Entity_Remove(entity);
    G_Entity_Spawn(body);
}

static int Spectator_Command(G_Entity *entity, G_PlayerState *player, const char *word, const char *rest)
{
    (void)player;
    if (!strcmp(word, "respawn")) {
        Spectator_Respawn(entity, entity->eclass->playerclassname);
        return 1;
    }
    if (strcmp(word, "changeclass"))
        return 0;
    G_CodeClass_ChangeClass(entity, rest);
    return 1;
}

/* ---------------------------------------------------------------------- */
/* Vehicles: they only take damage. */

static void Vehicle_Damage(G_Entity *entity, int kind, double amount, const double *point, G_Entity *attacker)
{
    (void)kind;
    (void)point;
    (void)attacker;
    entity->health -= (float)amount;
    entity->pain += (float)amount;
}

/* ---------------------------------------------------------------------- */
/* Inventory items and pickups. */

/* Ammunition regenerates once per world frame, whatever the frame's length. */
static void Item_Think(G_Entity *entity, double dt)
{
    int i;

    (void)dt;
    for (i = 0; i < G_ENTITYCLASS_WEAPONS; i++) {
        const G_EntityClassWeapon *weapon = &entity->eclass->weapons[i];
        double ammo = entity->ammo[i] + weapon->regen;
        if (ammo > weapon->max)
            ammo = weapon->max;
        if (ammo < 0)
            ammo = 0;
        entity->ammo[i] = (float)ammo;
    }
}

/* A pickup shows its class's model again once its respawn time has run out. */
static void Pickup_Think(G_Entity *entity, double dt)
{
    if (entity->respawntime < 0)
        return;
    entity->respawntime -= dt;
    if (entity->respawntime < 0)
        G_Entity_SetModel(entity, entity->eclass->model);
}

/* ---------------------------------------------------------------------- */

/* Rows that share their callbacks. */
#define G_CODECLASS_MODEL(name, flags, description)                                                 \
    {name, NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, NULL, ModelEntity_ReadPacket,    \
     ModelEntity_WritePacket, NULL, NULL, flags, description}
#define G_CODECLASS_VEHICLE(name, description)                                                      \
    {name, NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, G_CodeClass_EmptyThink,          \
     G_CodeClass_EmptyRead, G_CodeClass_EmptyWrite, Vehicle_Damage, NULL, 0x5b200ff, description}

#define G_CODECLASS_MODELTEXT                                                                       \
    "Provides a place to rest one's head when tired of shooting things\nTODO: explain fields\n"
#define G_CODECLASS_WEAPONTEXT "Provides a means of self defense, but you die anyway\nTODO: explain fields\n"
#define G_CODECLASS_VEHICLETEXT "Provides protection from the hail of gunfire\nTODO: explain fields\n"

const G_CodeClass G_CodeClasses[] = {
    {"null", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, "Nothing\n"},
    {"light", NULL, Light_Spawn, G_CodeClass_EmptyEntity, G_CodeClass_EmptyThink, Light_ReadPacket, Light_WritePacket,
     NULL, NULL, 0xc00000,
     "Provides illumination in the otherwise total darkness\nTODO: explain fields\n"},
    G_CODECLASS_MODEL("model", 0xb200ff, G_CODECLASS_MODELTEXT),
    G_CODECLASS_MODEL("model_noshadow", 0xa200ff, G_CODECLASS_MODELTEXT),
    G_CODECLASS_MODEL("model_sky", 0x8800ff, "Provides the scenery to keep you going\nTODO: explain fields\n"),
    G_CODECLASS_MODEL("room", 0xb200ff, "Provides shelter from the void\nTODO: explain fields\n"),
    {"teaminformation", NULL, TeamInformation_Spawn, G_CodeClass_EmptyEntity, NULL, TeamInformation_ReadPacket,
     TeamInformation_WritePacket, NULL, NULL, 0x1000000, "Contains information about a team\nNOT PLACABLE\n"},
    {"playerinformation", NULL, PlayerInformation_Spawn, G_CodeClass_EmptyEntity, NULL,
     PlayerInformation_ReadPacket, PlayerInformation_WritePacket, NULL, NULL, 0x1000000,
     "Contains information about a player\nNOT PLACABLE\n"},
    {"spectator", NULL, Spectator_Spawn, G_CodeClass_EmptyEntity, Spectator_Think, Spectator_ReadPacket,
     Spectator_WritePacket, NULL, Spectator_Command, 0x1000000,
     "A flying spirit observing the carnage\nNOT PLACABLE\n"},
    {"infantry", Infantry_LoadAnimations, Infantry_Spawn, Infantry_Remove, Infantry_Think, Infantry_ReadPacket,
     Infantry_WritePacket, Infantry_Damage, Infantry_Command, 0x5b200ff, "A player\nNOT PLACABLE\n"},
    G_CODECLASS_VEHICLE("vehicle_apc", G_CODECLASS_VEHICLETEXT),
    G_CODECLASS_VEHICLE("vehicle_tank", G_CODECLASS_VEHICLETEXT),
    G_CODECLASS_VEHICLE("vehicle_dropship", G_CODECLASS_VEHICLETEXT),
    G_CODECLASS_VEHICLE("vehicle_turret", "Provides a hail of gunfire\nTODO: explain fields\n"),
    {"spawnpad", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, G_CodeClass_EmptyThink,
     G_CodeClass_EmptyRead, G_CodeClass_EmptyWrite, NULL, NULL, 0xb20000,
     "Provides a place for newbies to stand\nTODO: explain fields\n"},
    {"item", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, Item_Think, G_CodeClass_EmptyRead,
     G_CodeClass_EmptyWrite, NULL, NULL, 0xb200ff, G_CODECLASS_WEAPONTEXT},
    {"pickup", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, Pickup_Think, G_CodeClass_EmptyRead,
     G_CodeClass_EmptyWrite, NULL, NULL, 0xb200ff, G_CODECLASS_WEAPONTEXT},
    {"projectile", NULL, Projectile_Spawn, Projectile_Remove, Projectile_Think, Projectile_ReadPacket,
     Projectile_WritePacket, NULL, NULL, 0x4b200ff, G_CODECLASS_WEAPONTEXT},
    {"explosion", NULL, Explosion_Spawn, Explosion_Remove, Explosion_Think, Explosion_ReadPacket,
     Explosion_WritePacket, NULL, NULL, 0x4b200ff, G_CODECLASS_WEAPONTEXT},
    {"gravitysphere", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, GravitySphere_Think,
     G_CodeClass_EmptyRead, G_CodeClass_EmptyWrite, NULL, NULL, 0x1000000,
     "A spherical region affected by gravity emenating from the center\n"},
    {"light_attached", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, LightAttached_Think, NULL, NULL,
     NULL, NULL, 0x400000, "A headlight or similar light on a vehicle\nNOT PLACABLE\n"},
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, "Unclassified\n"},
};

const G_CodeClass *G_CodeClass_FindByName(const char *name)
{
    const G_CodeClass *row;

    if (!name)
        return NULL;
    for (row = G_CodeClasses; row->name; row++)
        if (!strcasecmp(row->name, name))
            return row;
    return NULL;
}
