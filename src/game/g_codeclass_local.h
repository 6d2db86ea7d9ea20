/*
 * g_codeclass_local.h -- what the code-class modules share: the server's
 * side of the player classes (slots, their input, replies, viewers), the
 * shared commands, and the callbacks of the classes that live in their own
 * files (g_infantry.cpp, g_projectile.cpp), which the table names.
 * Depends on: g_codeclass, g_server, g_entity.
 */
#ifndef G_CODECLASS_LOCAL_H
#define G_CODECLASS_LOCAL_H

#include <stdint.h>

#include "g_codeclass.h"
#include "matrix.h"

struct G_PlayerSlot;

/* The slot of a player in use while the server is active, else null. */
struct G_PlayerSlot *G_CodeClass_ServerSlot(int32_t slot);
/* The slot's button mask as the last input message left it; its angle changes are taken and zeroed. */
uint32_t G_CodeClass_TakeInput(struct G_PlayerSlot *player, double changes[3]);
/* What the slot's connection is sent: the entities around the eye. */
void G_CodeClass_SetViewer(struct G_PlayerSlot *player, const Mat4 *eye);
/* A command text to the player's connection (nothing without one). */
void G_CodeClass_ServerCommand(int32_t slot, const char *text);
/* A player slot from a packet (u16): -1 unless it fits the world's player tables. */
int32_t G_CodeClass_ReadPlayerSlot(struct G_PacketBuffer *packet);
int G_CodeClass_IsPlayerSlot(int32_t slot);
/* "changeclass NAME" of a player body: a new body of a player class takes over, this one goes. */
void G_CodeClass_ChangeClass(struct G_Entity *entity, const char *classname);

/* Infantry (g_infantry.cpp). */
void Infantry_LoadAnimations(struct G_EntityClass *eclass);
void Infantry_Spawn(struct G_Entity *entity);
void Infantry_Remove(struct G_Entity *entity);
void Infantry_Think(struct G_Entity *entity, double dt);
void Infantry_ReadPacket(struct G_Entity *entity, struct G_PacketBuffer *packet, int isNew);
void Infantry_WritePacket(struct G_Entity *entity, struct G_PacketBuffer *packet);
void Infantry_Damage(struct G_Entity *entity, int kind, double amount, const double *point,
                     struct G_Entity *attacker);
int Infantry_Command(struct G_Entity *entity, struct G_PlayerState *player, const char *word, const char *rest);

/* Projectiles, explosions, gravity spheres and attached lights (g_projectile.cpp). */
void Projectile_Spawn(struct G_Entity *entity);
void Projectile_Remove(struct G_Entity *entity);
void Projectile_Think(struct G_Entity *entity, double dt);
void Projectile_ReadPacket(struct G_Entity *entity, struct G_PacketBuffer *packet, int isNew);
void Projectile_WritePacket(struct G_Entity *entity, struct G_PacketBuffer *packet);
/* Ground stop and friction, or the air stop and air friction, on the velocity. */
void Projectile_ApplyFriction(struct G_Entity *entity, double dt);
void Explosion_Spawn(struct G_Entity *entity);
void Explosion_Remove(struct G_Entity *entity);
void Explosion_Think(struct G_Entity *entity, double dt);
void Explosion_ReadPacket(struct G_Entity *entity, struct G_PacketBuffer *packet, int isNew);
void Explosion_WritePacket(struct G_Entity *entity, struct G_PacketBuffer *packet);
void GravitySphere_Think(struct G_Entity *entity, double dt);
void LightAttached_Think(struct G_Entity *entity, double dt);

#endif
