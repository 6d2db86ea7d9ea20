/*
 * g_projectile.cpp -- the code classes "projectile", "explosion",
 * "gravitysphere" and "light_attached".
 *
 * A projectile flies under its class's gravity and friction, is stopped by
 * what is in trace group 2 (never by its shooter), and once its impact
 * delay has run out deals its damage to what it hit and leaves an
 * explosion of its class's ExplosionCodeName, which deals radius damage
 * once and lingers for its LifeTime. Gravity spheres pull the entities of
 * G_ENTITYFLAG_GRAVITYAFFECTED for one move; an attached light follows its
 * parent. Server and clients run these thinks alike; only the server ends
 * a projectile.
 *
 * Entity update fields, after the connection layer's header:
 *   projectile  motion (origin, axes, velocity, spin)
 *   explosion   motion (origin); lifetime x 256 (u16)
 * Gravity spheres send none; attached lights are not networked.
 * Depends on: g_entity (shapes, damage, radius effects), g_world (traces,
 * queries, motion), g_server (changes, whether it runs), g_packetbuffer,
 * model (bounds).
 */
#include "g_codeclass.h"
#include "g_codeclass_local.h"

#include <math.h>
#include <string.h>

#include "g_entity.h"
#include "g_entityclass.h"
#include "g_packetbuffer.h"
#include "g_server.h"
#include "g_world.h"
#include "model.h"

static double G_Projectile_Clamp01(double value)
{
    if (value < 0)
        return 0;
    if (value > 1)
        return 1;
    return value;
}

/* ---------------------------------------------------------------------- */
/* Projectiles. */

/* The box of the model's bounds, or a single point at the origin without a model. */
static void Projectile_SetShape(G_Entity *entity)
{
    if (entity->model && Model_Get((int)entity->model)) {
        Vec3d mins, maxs;
        Mat4 identity;
        Mat4_SetIdentity(&identity);
        Model_GetBounds((int)entity->model, &identity, NULL, mins, maxs, NULL, NULL);
        G_Entity_SetCollisionBox(entity, mins, maxs);
        return;
    }
    G_Entity_SetCollisionPoint(entity, G_World.shapeorigin);
}

void Projectile_Spawn(G_Entity *entity)
{
    Projectile_SetShape(entity);
    G_Server_MarkEntityChanged(entity);
}

void Projectile_Remove(G_Entity *entity)
{
    G_Server_MarkEntityChanged(entity);
}

void Projectile_ApplyFriction(G_Entity *entity, double dt)
{
    const G_EntityClass *eclass = entity->eclass;
    double *velocity = entity->motion.velocity;

    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
    if (entity->groundentity) {
        const double *n = entity->groundnormal;
        const double *carried = entity->groundentity->motion.velocity;
        Vec3d u, delta;
        double brake, k;
        /* A stop along the sliding direction, then a pull towards the ground's own velocity. */
        Vec3d_MA(u, velocity, n, -Vec3d_Dot(velocity, n));
        Vec3d_Normalize(u, u);
        brake = eclass->stopspeed * dt;
        if (Vec3d_Dot(velocity, u) < brake)
            brake = Vec3d_Dot(velocity, u);
        if (brake > 0)
            Vec3d_MA(velocity, velocity, u, -brake);
        k = G_Projectile_Clamp01(dt * eclass->friction);
        Vec3d_Subtract(delta, carried, velocity);
        Vec3d_MA(velocity, velocity, delta, k);
    } else {
        double speed = Vec3d_Length(velocity);
        /* Held within [0, 1]: a step longer than speed / AirStopSpeed stops the shot, never turns it. */
        if (speed > eclass->airstopspeed)
            Vec3d_Scale(velocity, velocity, G_Projectile_Clamp01(1 - eclass->airstopspeed * dt / speed));
        else
            Vec3d_Set(velocity, 0, 0, 0);
        Vec3d_Scale(velocity, velocity, G_Projectile_Clamp01(1 - dt * eclass->airfriction));
    }
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
}

/* Shake, push and damage to what the projectile hit, at the point of impact. */
static void Projectile_Hit(G_Entity *entity, G_Entity *hit, const Vec3d point)
{
    const G_EntityClass *eclass = entity->eclass;
    int armor;

    if (eclass->shake != 0)
        G_Entity_Damage(hit, G_DAMAGE_SHAKE, eclass->shake, point, entity->parent);
    if (eclass->force != 0) {
        Vec3d force;
        Vec3d_Normalize(force, entity->motion.velocity);
        Vec3d_Scale(force, force, eclass->force);
        G_Entity_ApplyForce(hit, point, force);
    }
    if (!hit->eclass)
        return;
    armor = hit->eclass->armortype;
    if (armor < 0 || armor >= G_ENTITYCLASS_ARMORTYPES)
        armor = 0;
    G_Entity_Damage(hit, G_DAMAGE_HURT, eclass->damage[armor], point, entity->parent);
}

void Projectile_Think(G_Entity *entity, double dt)
{
    const G_EntityClass *eclass = entity->eclass;
    double gravity = eclass->gravity;
    G_TraceResult trace;
    G_EntityClass *explosionclass;

    Projectile_ApplyFriction(entity, dt);
    if (gravity != 0)
        G_Motion_ApplyGravity(&entity->motion, 0.5 * gravity * dt);
    G_World_TraceMove(&trace, &entity->shape, &entity->motion, dt, entity, G_TRACEMASK_PROJECTILE,
                      G_TRACEMASK_PROJECTILE);
    if (gravity != 0)
        G_Motion_ApplyGravity(&entity->motion, 0.5 * gravity * dt);
    Vec3d_Copy(entity->motion.gravity, G_World.gravity);
    G_World_LinkEntity(entity);
    G_Entity_ChangeVersion(entity);

    if (!G_ServerState.active)
        return;
    entity->lifetime -= dt;
    entity->impactdelay -= dt;
    /* Still held by its impact delay, a shot rests where it touched until the delay has run out. */
    if (entity->lifetime > 0 && !(trace.fraction < 1 && entity->impactdelay <= 0))
        return;

    G_World_UnlinkEntity(entity);
    if (trace.fraction < 1 && trace.hitentity) {
        Vec3d point;
        Mat4_GetOrigin(&trace.fractiontransform, point);
        Projectile_Hit(entity, trace.hitentity, point);
    }
    explosionclass = eclass->explosionclass;
    if (explosionclass && explosionclass->inuse) {
        G_Entity *explosion = G_Entity_New(NULL, explosionclass, &entity->motion);
        if (explosion) {
            explosion->parent = entity->parent && entity->parent->eclass ? entity->parent : NULL;
            G_Entity_Spawn(explosion);
        }
    }
    G_Entity_Remove(entity);
}

void Projectile_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    G_PacketBuffer_WriteMotion(packet, &entity->motion, 1, 1, 1, 1, 1);
}

void Projectile_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    (void)isNew;
    G_PacketBuffer_ReadMotion(packet, &entity->motion, 1, 1, 1, 1, 1);
    Projectile_SetShape(entity);
}

/* ---------------------------------------------------------------------- */
/* Explosions: radius damage once, then they linger without moving. */

void Explosion_Spawn(G_Entity *entity)
{
    Vec3d origin;

    G_Server_MarkEntityChanged(entity);
    Mat4_GetOrigin(&entity->motion.transform, origin);
    G_Entity_RadiusDamage(origin, entity, entity->eclass, entity->parent, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
}

void Explosion_Remove(G_Entity *entity)
{
    G_Server_MarkEntityChanged(entity);
}

void Explosion_Think(G_Entity *entity, double dt)
{
    entity->lifetime -= dt;
    if (entity->lifetime <= 0)
        G_Entity_Remove(entity);
}

void Explosion_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    G_PacketBuffer_WriteMotion(packet, &entity->motion, 1, 0, 0, 0, 0);
    G_PacketBuffer_WriteShortClamped(packet, entity->lifetime * 256);
}

void Explosion_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    (void)isNew;
    G_PacketBuffer_ReadMotion(packet, &entity->motion, 1, 0, 0, 0, 0);
    entity->lifetime = G_PacketBuffer_ReadShortAsDouble(packet) / 256;
}

/* ---------------------------------------------------------------------- */
/* Gravity spheres and attached lights. */

/*
 * An inverse-square pull towards the centre within the sphere (its radius
 * is its transform's scale), linear within 1 unit of the centre. The
 * entities use it in their next move, which resets their gravity.
 */
void GravitySphere_Think(G_Entity *entity, double dt)
{
    static uint32_t list[G_MAX_ENTITIES]; /* main thread only; kept off the stack for its size */
    Vec3d center;
    double radius = Mat4_GetScale(&entity->motion.transform);
    uint32_t count, i;

    (void)dt;
    Mat4_GetOrigin(&entity->motion.transform, center);
    count = G_World_FindEntitiesInSphere(list, G_MAX_ENTITIES, center, radius, G_ENTITYFLAG_GRAVITYAFFECTED);
    if (count > G_MAX_ENTITIES)
        count = G_MAX_ENTITIES;
    for (i = 0; i < count; i++) {
        G_Entity *pulled = &G_World.entities[list[i]];
        Vec3d d;
        double r3;
        Mat4_GetOrigin(&pulled->motion.transform, d);
        Vec3d_Subtract(d, d, center);
        r3 = Vec3d_Dot(d, d) * Vec3d_Length(d);
        if (r3 < 1)
            r3 = 1;
        Vec3d_MA(pulled->motion.gravity, pulled->motion.gravity, d, -entity->gravitystrength / r3);
    }
}

void LightAttached_Think(G_Entity *entity, double dt)
{
    (void)dt;
    if (!entity->parent || !entity->parent->eclass) {
        G_Entity_Remove(entity);
        return;
    }
    Mat4_Concat(&entity->motion.transform, &entity->parent->motion.transform, &entity->attachlightoffset);
    G_World_LinkEntity(entity);
    G_Entity_ChangeVersion(entity);
}
