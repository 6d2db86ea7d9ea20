/*
 * g_explosion.cpp -- the explosion particle effect: two systems of
 * 64 x size particles flying out of one point, a slow fireball whose quads
 * grow and fast white sparks, both fading out within a second.
 *
 * Particle layout: position relative to the origin (3), velocity (3), two
 * unused floats. Larger explosions are held to PARTICLE_MAXQUADS
 * particles per system; their speed still grows with the size.
 * Depends on: particle, g_world (clock and frame time), g_entity (random
 * draws), texture.
 */
#include <string.h>

#include "g_entity.h"
#include "g_world.h"
#include "particle.h"
#include "texture.h"

#define G_EXPLOSION_PERSIZE 64
#define G_EXPLOSION_LIFETIME 2.0f
#define G_EXPLOSION_HALFSIZE 0.5f

/* A direction drawn uniformly in the unit ball, each component scaled by size x (random x spread + base). */
static void G_Explosion_DrawVelocity(float velocity[3], int size, double spread, double base)
{
    double d[3], lengthSquared;
    int k;

    do {
        for (k = 0; k < 3; k++)
            d[k] = G_Entity_Random01() * 2 - 1;
        lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    } while (lengthSquared > 1);
    for (k = 0; k < 3; k++)
        velocity[k] = (float)(d[k] * size * (G_Entity_Random01() * spread + base));
}

/* One system: every field set, all particles at the origin; null when it has no particles. */
static ParticleEffect *G_Explosion_NewSystem(const Vec3d point, int size, float growth,
                                             void (*update)(ParticleEffect *, const Mat4 *),
                                             void (*draw)(ParticleEffect *))
{
    ParticleEffect *effect;
    long count = size > 0 ? (long)size * G_EXPLOSION_PERSIZE : 0;

    if (count > PARTICLE_MAXQUADS)
        count = PARTICLE_MAXQUADS;
    if (count <= 0)
        return NULL;
    effect = ParticleEffects_Alloc();
    if (!effect || !ParticleEffects_AllocArrays(effect, (uint32_t)count))
        return NULL;
    effect->origin[0] = (float)point[0];
    effect->origin[1] = (float)point[1];
    effect->origin[2] = (float)point[2];
    effect->sizegrowth = growth;
    effect->alpha = 1;
    effect->alphafade = 1;
    effect->dietime = (float)(G_World.time + G_EXPLOSION_LIFETIME);
    effect->size = G_EXPLOSION_HALFSIZE;
    effect->texture = Texture_Register("effects/dot.tga", 1, 0, 0);
    effect->update = update;
    effect->draw = draw;
    effect->active = 1;
    return effect;
}

void G_Explosion_Create(const Vec3d point, int size)
{
    ParticleEffect *effect;
    uint32_t i;

    effect = G_Explosion_NewSystem(point, size, (float)(2.0 * size), G_Explosion_UpdateSlow, G_Explosion_DrawSlow);
    if (effect) {
        for (i = 0; i < effect->count; i++) {
            float *p = effect->particles + i * PARTICLE_FLOATS;
            float *colour = effect->colours + i * PARTICLE_COLOURFLOATS;
            float u = (float)(G_Entity_Random01() * 0.5);
            int c;
            G_Explosion_DrawVelocity(p + 3, size, 6, 2);
            for (c = 0; c < 4; c++) {
                colour[c * 4 + 0] = 0.5f + u;
                colour[c * 4 + 1] = 0.25f + u;
                colour[c * 4 + 2] = 0.25f - u / 4;
                colour[c * 4 + 3] = effect->alpha;
            }
        }
    }
    effect = G_Explosion_NewSystem(point, size, 0, G_Explosion_UpdateFast, G_Explosion_DrawFast);
    if (effect) {
        for (i = 0; i < effect->count; i++)
            G_Explosion_DrawVelocity(effect->particles + i * PARTICLE_FLOATS + 3, size, 24, 8);
        ParticleEffects_FillColours(effect, 1, 1, 1, effect->alpha);
    }
}

/* Both systems: move, face the camera, fade; the block goes when the alpha or the time runs out. */
static void G_Explosion_Update(ParticleEffect *effect, const Mat4 *view)
{
    float dt = (float)G_World.frametime;
    uint32_t i;

    for (i = 0; i < effect->count; i++) {
        float *p = effect->particles + i * PARTICLE_FLOATS;
        float *colour = effect->colours + i * PARTICLE_COLOURFLOATS;
        float centre[3];
        int k;
        for (k = 0; k < 3; k++) {
            p[k] += p[3 + k] * dt;
            centre[k] = effect->origin[k] + p[k];
        }
        ParticleEffects_BuildQuad(effect->vertices + i * PARTICLE_VERTEXFLOATS, centre, view, effect->size);
        for (k = 0; k < 4; k++)
            colour[k * 4 + 3] = effect->alpha;
    }
    effect->size += effect->sizegrowth * dt;
    effect->alpha -= effect->alphafade * dt;
    if (G_World.time > effect->dietime || effect->alpha <= 0)
        ParticleEffects_Free(effect);
}

void G_Explosion_UpdateSlow(ParticleEffect *effect, const Mat4 *view)
{
    G_Explosion_Update(effect, view);
}

void G_Explosion_UpdateFast(ParticleEffect *effect, const Mat4 *view)
{
    G_Explosion_Update(effect, view);
}

void G_Explosion_DrawSlow(ParticleEffect *effect)
{
    ParticleEffects_DrawQuads(effect);
}

void G_Explosion_DrawFast(ParticleEffect *effect)
{
    ParticleEffects_DrawQuads(effect);
}
