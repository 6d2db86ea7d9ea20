/*
 * particle.h -- client-side particle effects outside the entity pool: a
 * fixed pool of effect slots, each with its particles, a vertex array of
 * camera-facing quads and a colour array, advanced by every world frame
 * while the client is active and drawn by the view after the scene as
 * additive quads. Two effects use it: explosions (g_explosion.cpp) and
 * rain (g_rain.cpp).
 *
 * An effect's three arrays are one block of count x 144 bytes in the zone
 * "ParticleEffects" (8 floats per particle, then 4 x 3 corner positions,
 * then 4 x RGBA corner colours); no effect holds more than
 * PARTICLE_MAXQUADS particles, the quads whose texture coordinates all
 * effects share.
 * Depends on: nmemory, console, matrix, texture, r_view (current light and
 * entity, beam quads), r_state and r_drawmode (drawing), r_dyngl,
 * g_world (clock), g_entity (random draws).
 */
#ifndef PARTICLE_H
#define PARTICLE_H

#include <stdint.h>

#include "matrix.h"

#define PARTICLE_MAXQUADS 512
#define PARTICLE_FLOATS 8       /* per particle */
#define PARTICLE_VERTEXFLOATS 12 /* 4 corners x 3 */
#define PARTICLE_COLOURFLOATS 16 /* 4 corners x RGBA */
#define PARTICLE_BYTES ((PARTICLE_FLOATS + PARTICLE_VERTEXFLOATS + PARTICLE_COLOURFLOATS) * sizeof(float))

typedef struct ParticleEffect {
    /* position (3, relative to the origin), velocity (3) or, for rings, alpha and size in the last two */
    float *particles;
    float *vertices;
    float *colours;
    float origin[3];
    float sizegrowth; /* per second */
    float alpha;
    float alphafade; /* per second */
    float dietime;   /* world time */
    float size;      /* half size of the quads */
    uint32_t count;
    int32_t texture;
    int32_t active;
    /* view: the camera matrix whose left and up columns the quads face along */
    void (*update)(struct ParticleEffect *effect, const Mat4 *view);
    void (*draw)(struct ParticleEffect *effect);
} ParticleEffect;

/* The pool of count slots; prints "Initializing Particle Effects". */
int ParticleEffects_Init(uint32_t count);
/* Frees every effect with the pool; prints "Destroyed Particle Effects". */
void ParticleEffects_Shutdown(void);
/*
 * The first inactive slot; with every slot active slot 0, whose effect is
 * freed at once. The slot is not cleared: the creator fills it and sets
 * active. Null before ParticleEffects_Init.
 */
ParticleEffect *ParticleEffects_Alloc(void);
/*
 * The block of an allocated slot's arrays for count particles, zeroed and
 * laid out; 0 (nothing allocated) for no particles or more than
 * PARTICLE_MAXQUADS.
 */
int ParticleEffects_AllocArrays(ParticleEffect *effect, uint32_t count);
/* Frees an effect's arrays and makes its slot inactive. */
void ParticleEffects_Free(ParticleEffect *effect);
/* Every active effect's update, from the world frame. */
void ParticleEffects_Update(const Mat4 *view);
/* Every active effect's draw, from the view after the scene; no light, the identity entity. */
void ParticleEffects_Draw(void);

/* The pool as it stands: slot count, high-water count (one past the last active slot), a slot. */
uint32_t ParticleEffects_GetCapacity(void);
uint32_t ParticleEffects_GetHighWater(void);
ParticleEffect *ParticleEffects_GetSlot(uint32_t slot);

/*
 * Helpers of the effects. The corners of a quad facing along the view's
 * left (column 1) and up (column 2) at centre with half size s, in the
 * order of the shared texture coordinates.
 */
void ParticleEffects_BuildQuad(float out[12], const float centre[3], const Mat4 *view, float s);
/* Every corner of every particle in one colour. */
void ParticleEffects_FillColours(ParticleEffect *effect, float r, float g, float b, float a);
/* The additive draw of an effect's quads with its texture. */
void ParticleEffects_DrawQuads(ParticleEffect *effect);

/* Explosions (g_explosion.cpp): a slow, growing fireball and fast white sparks, 64 x size particles each. */
void G_Explosion_Create(const Vec3d point, int size);
void G_Explosion_UpdateSlow(ParticleEffect *effect, const Mat4 *view);
void G_Explosion_UpdateFast(ParticleEffect *effect, const Mat4 *view);
void G_Explosion_DrawSlow(ParticleEffect *effect);
void G_Explosion_DrawFast(ParticleEffect *effect);

/* Rain (g_rain.cpp): drops falling through a 256-unit cube around the point and splash rings on its floor. */
void G_Rain_Create(const Vec3d point, int drops);
void G_Rain_UpdateDrops(ParticleEffect *effect, const Mat4 *view);
void G_Rain_UpdateSplashes(ParticleEffect *effect, const Mat4 *view);
void G_Rain_DrawDrops(ParticleEffect *effect);
void G_Rain_DrawSplashes(ParticleEffect *effect);

#endif
