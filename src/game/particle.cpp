/*
 * particle.cpp -- the particle effect pool and what its effects share:
 * camera-facing quads, colour fills and the additive draw.
 *
 * The pool is one block of the zone "ParticleEffects": the slots, then the
 * texture coordinates of PARTICLE_MAXQUADS quads, (1, 1), (1, 0), (0, 0),
 * (0, 1) each. A high-water count (one past the last slot that was active)
 * bounds the loops; update and draw trim it as they go.
 */
#include "particle.h"

#include <string.h>

#include "console.h"
#include "nmemory.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "r_view.h"

// Both ParticleEffects_Init and ParticleEffects_Shutdown zero this, so without a pool slots is
// null and capacity and highwater are 0, which the functions below test for.
static struct {
    Mem_Zone *zone;
    ParticleEffect *slots;
    float *texcoords; /* PARTICLE_MAXQUADS x 4 corners x (s, t), after the slots */
    uint32_t capacity;
    uint32_t highwater;
} particle_state;

static const float Particle_CornerTexCoords[8] = {1, 1, 1, 0, 0, 0, 0, 1};

// A count of 0 becomes one slot, so ParticleEffects_Alloc has a slot 0 to fall back on. The state
// is cleared first, so shut an existing pool down before calling this again.
int ParticleEffects_Init(uint32_t count)
{
    size_t slotBytes;
    uint32_t q;

    Con_Printf("Initializing Particle Effects\n");
    memset(&particle_state, 0, sizeof(particle_state));
    if (!count)
        count = 1;
    particle_state.zone = Mem_CreateZone("ParticleEffects", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    slotBytes = count * sizeof(ParticleEffect);
    // Nothing here clears the slots: the pool counts on zeroed memory, since ParticleEffects_Alloc
    // reads active before any effect has been made.
    particle_state.slots = (ParticleEffect *)Mem_Alloc(
        particle_state.zone, slotBytes + PARTICLE_MAXQUADS * sizeof(Particle_CornerTexCoords), __FILE__, __LINE__);
    particle_state.texcoords = (float *)((char *)particle_state.slots + slotBytes);
    for (q = 0; q < PARTICLE_MAXQUADS; q++)
        memcpy(particle_state.texcoords + q * 8, Particle_CornerTexCoords, sizeof(Particle_CornerTexCoords));
    particle_state.capacity = count;
    return 1;
}

void ParticleEffects_Shutdown(void)
{
    if (particle_state.zone) {
        // Arrays of effects still running are not freed one by one; they came from this zone and
        // are left to Mem_FreeZone.
        Mem_Free(particle_state.slots, __FILE__, __LINE__);
        Mem_FreeZone(particle_state.zone);
        Con_Printf("Destroyed Particle Effects\n");
    }
    memset(&particle_state, 0, sizeof(particle_state));
}

// The slot stays inactive until the caller sets active, so a second call before that returns the
// same slot. With slots 0 and 1 busy, slot 2 is returned and the high-water count becomes 3.
ParticleEffect *ParticleEffects_Alloc(void)
{
    uint32_t i;

    if (!particle_state.slots)
        return NULL;
    for (i = 0; i < particle_state.capacity; i++) {
        if (!particle_state.slots[i].active) {
            if (particle_state.highwater < i + 1)
                particle_state.highwater = i + 1;
            return &particle_state.slots[i];
        }
    }
    /* Every slot is busy: the effect in slot 0 gives way, and its block goes with it. */
    ParticleEffects_Free(&particle_state.slots[0]);
    if (particle_state.highwater < 1)
        particle_state.highwater = 1;
    return &particle_state.slots[0];
}

// With 64 particles the vertices start at float 512 and the colours at float 1280 of a 2304-float
// block. The old pointers are overwritten, so the slot must not own a block; a refused count
// leaves it untouched.
int ParticleEffects_AllocArrays(ParticleEffect *effect, uint32_t count)
{
    if (!count || count > PARTICLE_MAXQUADS)
        return 0;
    effect->particles = (float *)Mem_Alloc(particle_state.zone, count * PARTICLE_BYTES, __FILE__, __LINE__);
    effect->vertices = effect->particles + count * PARTICLE_FLOATS;
    effect->colours = effect->vertices + count * PARTICLE_VERTEXFLOATS;
    effect->count = count;
    return 1;
}

void ParticleEffects_Free(ParticleEffect *effect)
{
    // particles is the start of the shared block, so this one call releases all three arrays.
    // Clearing active below makes a second call free nothing.
    if (effect->active && effect->particles)
        Mem_Free(effect->particles, __FILE__, __LINE__);
    effect->particles = NULL;
    effect->vertices = NULL;
    effect->colours = NULL;
    effect->count = 0;
    effect->active = 0;
}

void ParticleEffects_Update(const Mat4 *view)
{
    uint32_t i, last = 0;

    for (i = 0; i < particle_state.highwater; i++) {
        ParticleEffect *effect = &particle_state.slots[i];
        if (!effect->active)
            continue;
        effect->update(effect, view);
        // An update may end its own effect, hence the second look at active. If slots 0 and 4 run
        // and 4 ends here, the count drops from 5 to 1.
        if (effect->active)
            last = i + 1;
    }
    particle_state.highwater = last;
}

void ParticleEffects_Draw(void)
{
    uint32_t i, last = 0;

    if (!particle_state.highwater)
        return;
    R_SetLight(0, 0, NULL, NULL, 0, NULL, NULL, NULL);
    R_SetEntity(0, 0, NULL, 0, 0, 0);
    for (i = 0; i < particle_state.highwater; i++) {
        ParticleEffect *effect = &particle_state.slots[i];
        if (!effect->active)
            continue;
        effect->draw(effect);
        last = i + 1;
    }
    particle_state.highwater = last;
}

uint32_t ParticleEffects_GetCapacity(void)
{
    return particle_state.capacity;
}

uint32_t ParticleEffects_GetHighWater(void)
{
    return particle_state.highwater;
}

ParticleEffect *ParticleEffects_GetSlot(uint32_t slot)
{
    return slot < particle_state.capacity ? &particle_state.slots[slot] : NULL;
}

// Under an identity view, with centre at the origin and s = 2, the corners are (0, -2, -2), (0,
// -2, 2), (0, 2, 2) and (0, 2, -2): in order around the outline, as GL_QUADS needs.
void ParticleEffects_BuildQuad(float out[12], const float centre[3], const Mat4 *view, float s)
{
    /* Corner signs of (left, up), matching the shared texture coordinates. */
    static const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    float left[3], up[3];
    int c, k;

    for (k = 0; k < 3; k++) {
        left[k] = (float)MAT4(view, k, 1) * s;
        up[k] = (float)MAT4(view, k, 2) * s;
    }
    for (c = 0; c < 4; c++)
        for (k = 0; k < 3; k++)
            out[c * 3 + k] = centre[k] + left[k] * signs[c][0] + up[k] * signs[c][1];
}

void ParticleEffects_FillColours(ParticleEffect *effect, float r, float g, float b, float a)
{
    uint32_t i;

    for (i = 0; i < effect->count * 4; i++) {
        float *colour = effect->colours + i * 4;
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
        colour[3] = a;
    }
}

void ParticleEffects_DrawQuads(ParticleEffect *effect)
{
    if (!R_State.initialised)
        return;
    // These factors do not weight by alpha, so an effect that fades has to darken its red, green
    // and blue.
    R_SetBlendFunc(GL_ONE, GL_ONE);
    R_SetDrawMode(R_DRAWMODE_GENERIC);
    R_SetTexture(0, effect->texture);
    R_SetColorPointer(4, GL_FLOAT, 0, effect->colours, 0, 0);
    R_SetVertexPointer(3, GL_FLOAT, 0, effect->vertices, 0, 0);
    // The first count quads of the shared block are read, which is why ParticleEffects_AllocArrays
    // caps count.
    R_SetTexCoordPointer(0, 2, GL_FLOAT, 0, particle_state.texcoords, 0, 0);
    glDrawArrays(GL_QUADS, 0, (GLsizei)(effect->count * 4));
    R_CheckError();
    // Later draws must not keep reading this effect's colours, whose block goes when the effect
    // ends.
    R_SetColorPointer(4, GL_FLOAT, 0, NULL, 0, 0);
}
