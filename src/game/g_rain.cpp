/*
 * g_rain.cpp -- the rain particle effect: drops falling through a cube of
 * 256 units around the emitter, wrapping back to its top, and splash rings
 * spreading and fading on its floor. Rain never ends by itself.
 *
 * Particle layouts, positions relative to the emitter:
 *   drops   position (3), five unused floats
 *   rings   position (3, z = 0 on the floor), three unused, alpha, size
 * At most PARTICLE_MAXQUADS drops; a quarter as many rings, none below 4 drops.
 * Depends on: particle, g_world (frame time), g_entity (random draws),
 * texture, r_view (beam quads).
 */
#include "g_entity.h"
#include "g_world.h"
#include "particle.h"
#include "r_view.h"
#include "texture.h"

// Drop and ring offsets are drawn from -128 to 128 around the emitter on each axis they use, and a
// drop wraps once it is below -128.
#define G_RAIN_HALFEXTENT 128.0
#define G_RAIN_FALLSPEED 200.0f
#define G_RAIN_DROPLENGTH 8.0f
#define G_RAIN_DROPHALFWIDTH 0.25f
// A tenth of a unit short of the half extent, so rings lie just above the height where drops wrap.
#define G_RAIN_FLOOR 127.9f
#define G_RAIN_RINGGROWTH 8.0f
#define G_RAIN_RINGFADE 1.0f

static const char G_Rain_DropTexture[] = "effects/raindrop.tga";
static const char G_Rain_RingTexture[] = "effects/rainsplash_ring.tga";

// Maps a draw of 0 to -128, 0.5 to 0 and 0.75 to 64.
static float G_Rain_RandomOffset(void)
{
    return (float)(G_Entity_Random01() * 2 * G_RAIN_HALFEXTENT - G_RAIN_HALFEXTENT);
}

// The starting alpha also sets a ring's life: at a fade of 1 a second, 0.5 lasts half a second and
// 0.1 a tenth.
static float G_Rain_RandomRingAlpha(void)
{
    return (float)(G_Entity_Random01() * 0.5);
}

// Gives null for a count of zero or when an allocation fails, so callers test the result before
// filling particles. The texture must be the one that the update function registers, since each
// update overwrites the effect's texture.
static ParticleEffect *G_Rain_NewEffect(uint32_t count, const float origin[3], const char *texture,
                                        void (*update)(ParticleEffect *, const Mat4 *),
                                        void (*draw)(ParticleEffect *))
{
    ParticleEffect *effect;

    if (!count)
        return NULL;
    effect = ParticleEffects_Alloc();
    if (!effect || !ParticleEffects_AllocArrays(effect, count))
        return NULL;
    effect->origin[0] = origin[0];
    effect->origin[1] = origin[1];
    effect->origin[2] = origin[2];
    effect->sizegrowth = 0;
    effect->alpha = 0;
    effect->alphafade = 0;
    effect->dietime = 0;
    effect->size = 0;
    effect->texture = Texture_Register(texture, 1, 0, 0);
    effect->update = update;
    effect->draw = draw;
    effect->active = 1;
    return effect;
}

void G_Rain_Create(const Vec3d point, int drops)
{
    float origin[3] = {(float)point[0], (float)point[1], (float)point[2]};
    // A negative count becomes 0 here; cast directly, it would turn into a huge unsigned number
    // and be capped to a full effect.
    uint32_t count = drops > 0 ? (uint32_t)drops : 0;
    ParticleEffect *effect;
    uint32_t i;

    if (count > PARTICLE_MAXQUADS)
        count = PARTICLE_MAXQUADS;
    effect = G_Rain_NewEffect(count, origin, G_Rain_DropTexture, G_Rain_UpdateDrops, G_Rain_DrawDrops);
    if (effect) {
        for (i = 0; i < effect->count; i++) {
            float *p = effect->particles + i * PARTICLE_FLOATS;
            p[0] = G_Rain_RandomOffset();
            p[1] = G_Rain_RandomOffset();
            // Heights are spread over the whole cube, so the rain is already falling at the start
            // instead of arriving as one sheet.
            p[2] = G_Rain_RandomOffset();
        }
        ParticleEffects_FillColours(effect, 0.25f, 0.25f, 0.25f, 1);
    }

    // Done after the drop effect has copied the origin, so only the rings move down: an emitter at
    // height 200 puts them at 72.1.
    origin[2] -= G_RAIN_FLOOR;
    // Integer division: 10 drops give 2 rings, 3 give none and so a null effect.
    effect = G_Rain_NewEffect(count / 4, origin, G_Rain_RingTexture, G_Rain_UpdateSplashes, G_Rain_DrawSplashes);
    if (effect) {
        effect->sizegrowth = G_RAIN_RINGGROWTH;
        effect->alphafade = G_RAIN_RINGFADE;
        for (i = 0; i < effect->count; i++) {
            float *p = effect->particles + i * PARTICLE_FLOATS;
            p[0] = G_Rain_RandomOffset();
            p[1] = G_Rain_RandomOffset();
            p[2] = 0;
            p[6] = G_Rain_RandomRingAlpha();
            p[7] = 0;
        }
        ParticleEffects_FillColours(effect, 0.75f, 0.75f, 1, 0);
        // The fill gave the rings one shared alpha of 0; each ring's own alpha now goes to the
        // fourth float of its four corner colours.
        for (i = 0; i < effect->count; i++) {
            float *colour = effect->colours + i * PARTICLE_COLOURFLOATS;
            int c;
            for (c = 0; c < 4; c++)
                colour[c * 4 + 3] = effect->particles[i * PARTICLE_FLOATS + 6];
        }
    }
}

void G_Rain_UpdateDrops(ParticleEffect *effect, const Mat4 *view)
{
    float dt = (float)G_World.frametime;
    uint32_t i;

    (void)view;
    effect->texture = Texture_Register(G_Rain_DropTexture, 0, 0, 0);
    for (i = 0; i < effect->count; i++) {
        float *p = effect->particles + i * PARTICLE_FLOATS;
        float x = effect->origin[0] + p[0], y = effect->origin[1] + p[1], z = effect->origin[2] + p[2];
        // The quad is built before the drop moves, so it shows the position from before this step.
        R_BuildBeamQuad((float(*)[3])(effect->vertices + i * PARTICLE_VERTEXFLOATS), x, y, z + G_RAIN_DROPLENGTH, x,
                        y, z, G_RAIN_DROPHALFWIDTH);
        p[2] -= G_RAIN_FALLSPEED * dt;
        if (p[2] < -G_RAIN_HALFEXTENT) {
            p[0] = G_Rain_RandomOffset();
            p[1] = G_Rain_RandomOffset();
            // Adding the full height keeps the overshoot: a drop at -131 continues at 125. Setting
            // it to the top would bunch together drops that wrap in the same frame.
            p[2] += (float)(2 * G_RAIN_HALFEXTENT);
        }
    }
}

// Rings are independent of the drops: each one restarts at a random floor point when its alpha
// runs out, not where a drop landed.
void G_Rain_UpdateSplashes(ParticleEffect *effect, const Mat4 *view)
{
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    float dt = (float)G_World.frametime;
    uint32_t i;

    (void)view;
    effect->texture = Texture_Register(G_Rain_RingTexture, 0, 0, 0);
    for (i = 0; i < effect->count; i++) {
        float *p = effect->particles + i * PARTICLE_FLOATS;
        float *v = effect->vertices + i * PARTICLE_VERTEXFLOATS;
        float *colour = effect->colours + i * PARTICLE_COLOURFLOATS;
        // Half the side of the square: a ring that starts at alpha 0.5 grows to about 4, a square
        // 8 units wide, before it restarts.
        float s = p[7];
        int c;
        for (c = 0; c < 4; c++) {
            v[c * 3 + 0] = effect->origin[0] + p[0] + corners[c][0] * s;
            v[c * 3 + 1] = effect->origin[1] + p[1] + corners[c][1] * s;
            v[c * 3 + 2] = effect->origin[2] + p[2];
            // Stored before the fade below, which can take the alpha under zero; the restart then
            // replaces it before the next call reads it.
            colour[c * 4 + 3] = p[6];
        }
        p[6] -= effect->alphafade * dt;
        p[7] += effect->sizegrowth * dt;
        if (p[6] <= 0) {
            p[0] = G_Rain_RandomOffset();
            p[1] = G_Rain_RandomOffset();
            p[6] = G_Rain_RandomRingAlpha();
            p[7] = 0;
        }
    }
}

void G_Rain_DrawDrops(ParticleEffect *effect)
{
    ParticleEffects_DrawQuads(effect);
}

void G_Rain_DrawSplashes(ParticleEffect *effect)
{
    ParticleEffects_DrawQuads(effect);
}
