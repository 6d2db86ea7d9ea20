/*
 * r_drawmode.cpp -- draw modes, the triangle draw and batch drawing.
 *
 * Shadow volumes count z-fail around the stencil value 128 that
 * R_ClearStencil writes: back faces that fail the depth test add one,
 * front faces subtract one, so a pixel outside every volume keeps 128 and
 * mode 11 lights exactly those. Two-sided stencil does both in one draw;
 * the ATI separate functions likewise; without either a volume is drawn
 * twice with opposite culling.
 *
 * Batch lists are drawn in runs: a run is a maximal stretch of consecutive
 * listed batches with one material, drawn with one R_DrawModelBatches
 * after that material's textures and uniforms are set.
 */
#include "r_drawmode.h"

#include <stdint.h>
#include <string.h>

#include "console.h"
#include "material.h"
#include "model.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_shader.h"
#include "r_shadowcache.h"
#include "r_state.h"
#include "r_view.h"
#include "resource.h"

// What differs between modes in plain values; R_SetDrawMode applies it, and its switch adds the
// state that some modes need beyond this.
typedef struct R_DrawModeRecord {
    // Whether to draw into the shadow map's framebuffer; 0 selects the default one.
    int shadowMapFramebuffer;
    int shaderMode;
    int colorWrites;
    // Less-or-equal lets colour passes draw again on surfaces whose depth is already laid down; a
    // strict less would reject them.
    GLenum depthFunction;
} R_DrawModeRecord;

// Indexed by R_DrawMode, so the rows must stay in the order of that enumeration.
static const R_DrawModeRecord r_drawModes[R_NUMDRAWMODES] = {
    {0, R_SHADERMODE_GENERIC, 1, GL_LEQUAL},     /* generic */
    {0, R_SHADERMODE_ZFILL, 0, GL_LESS},         /* zfill */
    {0, R_SHADERMODE_TRANSPARENT, 1, GL_LEQUAL}, /* transparent */
    {0, R_SHADERMODE_AMBIENT, 1, GL_LEQUAL},     /* ambient */
    {1, R_SHADERMODE_ZFILL, 0, GL_LESS},         /* sun shadow map */
    {1, R_SHADERMODE_ZFILL, 0, GL_LESS},         /* shadow-map depth */
    {0, R_SHADERMODE_ZFILL, 0, GL_LESS},         /* shadow volume */
    {0, R_SHADERMODE_ZFILL, 0, GL_LESS},         /* shadow volume, dark side */
    {0, R_SHADERMODE_GENERIC, 1, GL_LEQUAL},     /* shown shadow volume */
    {0, R_SHADERMODE_GENERIC, 1, GL_LEQUAL},     /* shown shadow volume, dark side */
    {0, R_SHADERMODE_LIGHTSOURCE, 1, GL_LEQUAL}, /* light */
    {0, R_SHADERMODE_LIGHTSOURCE, 1, GL_LEQUAL}, /* light with stencil */
    {0, R_SHADERMODE_GENERIC, 1, GL_LEQUAL},     /* debug */
};

/* The listed batches' materials, as the check of the list being drawn found them (the first R_BATCH_MATERIALS). */
#define R_BATCH_MATERIALS 1024
/* Materials got since the resource generation last changed, by index modulo this. */
#define R_BATCH_RECENT 64

// Two separate stores: the first two members belong to the list R_Batch_Check saw last and are
// indexed by position in that list; the others are a small cache of materials that lives across
// lists until the resource generation changes.
static struct {
    const Material *materials[R_BATCH_MATERIALS];
    int count;
    uint32_t recentGeneration;
    int recentIndices[R_BATCH_RECENT]; /* 0: none */
    const Material *recent[R_BATCH_RECENT];
} r_batch;

/* ---------------------------------------------------------------------- */
/* draw modes */

/* The texture matrix of the active unit back to identity. */
static void R_ResetTextureMatrix(void)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Model view is left as the current matrix mode, so matrix calls that follow do not land in a
    // texture matrix.
    glMatrixMode(GL_MODELVIEW);
}

// Brings the state the modes change back to a common base before a mode sets its own. State that a
// mode adds and that is not put back here would carry over into the next mode.
static void R_ResetDrawState(void)
{
    const R_Capabilities *caps = &R_State.capabilities;
    int u;

    glPolygonOffset(0, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    R_CheckError();
    glCullFace(GL_BACK);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (u = 0; u < caps->maxTextureCoords; u++)
        R_SetTexCoordPointer(u, 2, GL_FLOAT, 0, NULL, 0, 0);

    // With shaders just the texture matrices need clearing. Without them the fixed-function units
    // also go back to modulate with 2D texturing off, so that no texture of the last mode takes
    // part.
    if (caps->fragmentShader) {
        glUseProgramObjectARB(0);
        for (u = 0; u < caps->maxTextureCoords; u++) {
            R_ActiveTexture(u);
            R_ResetTextureMatrix();
        }
    } else {
        for (u = 0; u < caps->textureUnits; u++) {
            R_ActiveTexture(u);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glDisable(GL_TEXTURE_2D);
            R_ResetTextureMatrix();
        }
    }

    R_CheckError();
    glEnable(GL_CULL_FACE);
    // The enum exists just with the extension; without it the call would raise a GL error.
    if (caps->stencilTwoSide)
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    // Keeping the stencil value is also what the light mode relies on: it tests the counts and
    // must not change them.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_ALWAYS, 128, ~0u);
}

/* Z-fail counting with whichever two-sided method the driver has; else R_DrawBatch draws twice. */
static void R_SetShadowVolumeStencil(void)
{
    const R_Capabilities *caps = &R_State.capabilities;

    if (caps->stencilTwoSide) {
        // Both faces must reach the stencil in the same draw, so nothing may be culled.
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        // The mask, operation and function calls reach the active face alone, which is why the
        // three are repeated for each face.
        glActiveStencilFaceEXT(GL_BACK);
        glStencilMask(~0u);
        // The middle operation is the one for a failed depth test. A surface inside a volume has
        // the back face behind it, which fails and gives 129, while the front face passes and
        // counts nothing. With the volume wholly behind the surface both fail and 128 comes back.
        // Wrapping keeps the sum right even if a count runs past an end before its opposite
        // arrives.
        glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 128, ~0u);
        // The front face comes last and so stays active: later stencil calls, such as those of
        // R_ResetDrawState, then set the front state, which is the one in use while two-sided
        // testing is off.
        glActiveStencilFaceEXT(GL_FRONT);
        glStencilMask(~0u);
        glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 128, ~0u);
    } else if (caps->separateStencilATI) {
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glStencilMask(~0u);
        // Takes the face as an argument, so there is no active face to mind; the function call
        // below covers both faces at once.
        glStencilOpSeparateATI(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        glStencilOpSeparateATI(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        glStencilFuncSeparateATI(GL_ALWAYS, GL_ALWAYS, 128, ~0u);
    } else {
        // The counting operations are left out here, because R_Batch_DrawVolume sets one before
        // each of its two draws.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glStencilMask(~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 128, ~0u);
    }
}

// Must stay the exact opposite of the first two branches of R_SetShadowVolumeStencil. If they
// disagreed, a volume would be drawn twice on a two-sided setup, or once with no counting at all.
static int R_SingleSidedStencil(void)
{
    return !R_State.capabilities.stencilTwoSide && !R_State.capabilities.separateStencilATI;
}

void R_SetDrawMode(R_DrawMode mode)
{
    const R_DrawModeRecord *record;
    GLboolean writes;

    if (!R_State.initialised)
        return;
    // The mode indexes the record table here and the statistics later, so a bad value is refused
    // before any state changes and the old mode stays in force.
    if ((int)mode < 0 || (int)mode >= R_NUMDRAWMODES) {
        Con_Printf("^1R_SetDrawMode: there is no draw mode %i\n", (int)mode);
        return;
    }
    record = &r_drawModes[mode];
    R_State.stats.setDrawMode++;
    // Comes before the framebuffer, shader and mode state, since it unbinds the program and clears
    // what the steps below set.
    R_ResetDrawState();

    R_CheckError();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, record->shadowMapFramebuffer ? (GLuint)R_State.shadowMap.framebuffer : 0);
    // No permutation bits yet: the lit modes choose a shader again for each run, once the material
    // is known.
    R_SetupShader(record->shaderMode, 0);
    switch (mode) {
    case R_DRAWMODE_TRANSPARENT:
        // For colours already multiplied by their alpha: the source is added in full and the frame
        // is scaled by 1 - alpha.
        R_SetBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        R_SetColor(1, 1, 1, 1);
        break;
    case R_DRAWMODE_SUNSHADOWMAP:
    case R_DRAWMODE_SHADOWMAPDEPTH:
        // Surfaces facing either way write their depth into the shadow map.
        glDisable(GL_CULL_FACE);
        break;
    case R_DRAWMODE_SHADOWVOLUME:
    case R_DRAWMODE_SHADOWVOLUME_DARKSIDE:
        /* The fill offset stays off (the reset disabled it): these offsets are kept, not applied. */
        glPolygonOffset(0, mode == R_DRAWMODE_SHADOWVOLUME ? 1.0f : -1.0f);
        glEnable(GL_STENCIL_TEST);
        R_SetShadowVolumeStencil();
        break;
    case R_DRAWMODE_SHOWSHADOWVOLUME:
    case R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE:
        glPolygonOffset(0, -10);
        // A white texture leaves the current colour unchanged where texture and colour are
        // multiplied.
        R_SetTexture(0, R_State.whiteTexture);
        break;
    case R_DRAWMODE_LIGHT_STENCIL:
        glEnable(GL_STENCIL_TEST);
        // Draws where the volume count came back to 128, which takes the stencil values as the
        // volume modes left them.
        glStencilFunc(GL_EQUAL, 128, ~0u);
        break;
    case R_DRAWMODE_DEBUG:
        R_SetTexture(0, R_State.whiteTexture);
        break;
    default:
        break;
    }
    writes = record->colorWrites ? GL_TRUE : GL_FALSE;
    // The depth and stencil passes leave the picture alone, alpha included.
    glColorMask(writes, writes, writes, writes);
    glDepthFunc(record->depthFunction);
    R_CheckError();
    // Set last: until here R_State.drawMode still names the previous mode. The draw functions
    // below read it to choose arrays, shaders and statistics.
    R_State.drawMode = (int)mode;
}

/* ---------------------------------------------------------------------- */
/* triangle draws */

/* R_DrawTriangles with the renderer up. */
static void R_DrawTrianglesUp(int first, int count, int triangles, const unsigned int *elements, unsigned int buffer,
                              size_t offset)
{
    R_DrawModeStats *stats = &R_State.stats.drawModes[R_State.drawMode];
    const GLvoid *indices;

    stats->vertices += (unsigned int)count;
    stats->triangles += (unsigned int)triangles;
    R_CheckError();

    // Checks the copy in client memory, also when a buffer will be drawn from. With first 10 and
    // count 4 the valid elements are 10 to 13; a single one outside refuses the whole draw.
    if (R_State.checkErrors && elements) {
        int invalid = 0;
        int i;
        for (i = 0; i < triangles * 3; i++)
            if (elements[i] < (unsigned int)first || elements[i] >= (unsigned int)first + (unsigned int)count)
                invalid++;
        if (invalid) {
            Con_Printf("^1R_DrawTriangles: %i invalid elements detected\n", invalid);
            return;
        }
    }

    /* The bind cache's own test, without the call. */
    if (R_State.bindings.elementBuffer != buffer)
        R_Buffer_BindElements(buffer);
    // With an element buffer bound, GL takes this argument as a byte offset into it; with buffer 0
    // it is a real address. The bind above must therefore come before the draw.
    indices = buffer ? (const GLvoid *)(uintptr_t)offset : (const GLvoid *)elements;
    // The ranged call is an optional entry point; the plain one draws the same triangles from the
    // same elements.
    if (DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active)
        glDrawRangeElements(GL_TRIANGLES, (GLuint)first, (GLuint)(first + count), triangles * 3, GL_UNSIGNED_INT,
                            indices);
    else
        glDrawElements(GL_TRIANGLES, triangles * 3, GL_UNSIGNED_INT, indices);
    R_CheckError();
}

void R_DrawTriangles(int first, int count, int triangles, const unsigned int *elements, unsigned int buffer,
                     size_t offset)
{
    if (R_State.initialised)
        R_DrawTrianglesUp(first, count, triangles, elements, buffer, offset);
}

void R_DrawModelBatches(const Model *model, int count, const unsigned int *indices)
{
    int i;

    if (!R_State.initialised)
        return;
    // The batch numbers are used unchecked; for R_DrawBatch they have passed R_Batch_Check, and
    // any other caller has to give valid ones.
    for (i = 0; i < count; i++) {
        const ModelBatch *b = &model->batches[indices[i]];
        // A triangle is three elements of four bytes: with firsttriangle 10 the client pointer
        // moves on by 30 elements and the buffer offset by 120 bytes. Element values count from
        // the model's first vertex, not the batch's.
        R_DrawTrianglesUp((int)b->firstvertex, (int)b->numvertices, (int)b->numtriangles,
                          model->element3i + 3 * (size_t)b->firsttriangle, model->element3i_bufferobject,
                          model->element3i_bufferoffset + 12 * (size_t)b->firsttriangle);
    }
}

/* ---------------------------------------------------------------------- */
/* scratch arrays */

/* Grows the arrays of one group to count elements (at least minimum) when they hold fewer; contents are not kept. */
static void R_Scratch_Grow(int *capacity, int count, int minimum, void **arrays[], const size_t sizes[], int n)
{
    int i;

    // The second test makes the first call allocate even for a count of 0.
    if (*capacity >= count && *capacity > 0)
        return;
    if (count < minimum)
        count = minimum;
    // The arrays of a group share one capacity, so they have to grow together. Mem_Realloc gets
    // the address of each pointer and the blocks may move: pointers read from the scratch earlier
    // are stale after this.
    for (i = 0; i < n; i++)
        Mem_Realloc(R_State.zone, arrays[i], sizes[i] * (size_t)count, __FILE__, __LINE__);
    *capacity = count;
}

/* Skinned vertex arrays for the model's vertex indices. */
static void R_Scratch_ReserveSkin(const Model *model)
{
    R_BatchScratch *s = &R_State.batchScratch;
    void **arrays[4] = {(void **)&s->positions, (void **)&s->svectors, (void **)&s->tvectors, (void **)&s->normals};
    const size_t sizes[4] = {12, 12, 12, 12};

    // Sized for the whole model, since skinned batches are written at the model's own vertex
    // numbers and its elements then work unchanged. Twelve bytes are three floats.
    R_Scratch_Grow(&s->skinVertices, (int)model->numvertices, R_SKINVERTICES, arrays, sizes, 4);
}

/* What building the model's volume needs; with a pose also the skinned positions and planes. */
static void R_Scratch_ReserveVolume(const Model *model, int skinned)
{
    R_BatchScratch *s = &R_State.batchScratch;
    void **volume[1] = {(void **)&s->volume};
    void **remap[1] = {(void **)&s->remap};
    void **build[2] = {(void **)&s->marks, (void **)&s->volumeElements};
    void **planes[1] = {(void **)&s->planes};
    const size_t volumeSize[1] = {12}, remapSize[1] = {sizeof(int)}, buildSizes[2] = {1, 24 * sizeof(int)},
                 planeSize[1] = {16};

    // Room for two volume vertices per model vertex.
    R_Scratch_Grow(&s->volumeVertices, 2 * (int)model->numvertices, R_VOLUMEVERTICES, volume, volumeSize, 1);
    R_Scratch_Grow(&s->buildVertices, (int)model->numvertices, 1, remap, remapSize, 1);
    // One mark byte and 24 ints per source triangle. The ints hold eight triangles, enough for two
    // end caps and two triangles along each of the three edges.
    R_Scratch_Grow(&s->buildTriangles, (int)model->numtriangles, 1, build, buildSizes, 2);
    if (skinned) {
        R_Scratch_ReserveSkin(model);
        // Sixteen bytes are the four floats of one plane. Planes go by triangle, not by vertex,
        // and so have a capacity of their own.
        R_Scratch_Grow(&s->planeTriangles, (int)model->numtriangles, R_SKINTRIANGLES, planes, planeSize, 1);
    }
}

/* ---------------------------------------------------------------------- */
/* batch drawing */

/* Which vertex attributes a mode reads; the rest are neither skinned nor pointed at. */
static int R_ModeUsesTexCoords(int mode)
{
    return mode == R_DRAWMODE_GENERIC || mode == R_DRAWMODE_TRANSPARENT || mode == R_DRAWMODE_AMBIENT ||
           mode == R_DRAWMODE_LIGHT || mode == R_DRAWMODE_LIGHT_STENCIL;
}

// The tangent vectors and the normal, used for lighting; other modes pass null for them when
// skinning and save that work.
static int R_ModeUsesVectors(int mode)
{
    return mode == R_DRAWMODE_AMBIENT || mode == R_DRAWMODE_LIGHT || mode == R_DRAWMODE_LIGHT_STENCIL;
}

static int R_ModeDrawsVolumes(int mode)
{
    // A range test: it relies on the four volume modes, 6 to 9, standing next to each other in
    // R_DrawMode.
    return mode >= R_DRAWMODE_SHADOWVOLUME && mode <= R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE;
}

/* A texture coordinate set the driver has; the lightmap's set 4 may be beyond a small one. */
static void R_SetCoords(int unit, int components, const float *pointer, unsigned int buffer, size_t offset)
{
    // A set the driver does not have is passed over without a message.
    if (unit < R_State.capabilities.maxTextureCoords)
        R_SetTexCoordPointer(unit, components, GL_FLOAT, components * 4, pointer, buffer, offset);
}

// Chooses arrays by the current draw mode, so it must run after R_SetDrawMode and again for each
// batch list. Positions, vectors and normals come from the scratch arrays when there is a pose,
// otherwise from the model.
static void R_Batch_SetArrays(int modelIndex, const Model *model, int count, const unsigned int *indices,
                              const Mat4 *pose)
{
    R_BatchScratch *s = &R_State.batchScratch;
    int mode = R_State.drawMode;
    int vectors = R_ModeUsesVectors(mode);
    int i;

    if (pose) {
        // Before any scratch pointer is read, since growing may move the arrays.
        R_Scratch_ReserveSkin(model);
        for (i = 0; i < count; i++)
            Model_AnimateBatch(modelIndex, indices[i], pose, s->positions, vectors ? s->svectors : NULL,
                               vectors ? s->tvectors : NULL, vectors ? s->normals : NULL, NULL);
        // Buffer 0: skinned vertices are drawn from client memory, so the scratch arrays must stay
        // as they are until the draws are issued.
        R_SetVertexPointer(3, GL_FLOAT, 12, s->positions, 0, 0);
    } else {
        R_SetVertexPointer(3, GL_FLOAT, 12, model->vertex3f, model->vertex3f_bufferobject,
                           model->vertex3f_bufferoffset);
    }
    // A pose does not move texture coordinates, so these come from the model in both cases.
    if (R_ModeUsesTexCoords(mode))
        R_SetCoords(0, 2, model->texcoord2f, model->texcoord2f_bufferobject, model->texcoord2f_bufferoffset);
    if (vectors) {
        if (pose) {
            R_SetCoords(1, 3, s->svectors, 0, 0);
            R_SetCoords(2, 3, s->tvectors, 0, 0);
            R_SetCoords(3, 3, s->normals, 0, 0);
        } else {
            R_SetCoords(1, 3, model->svector3f, model->svector3f_bufferobject, model->svector3f_bufferoffset);
            R_SetCoords(2, 3, model->tvector3f, model->tvector3f_bufferobject, model->tvector3f_bufferoffset);
            R_SetCoords(3, 3, model->normal3f, model->normal3f_bufferobject, model->normal3f_bufferoffset);
        }
    }
    // The lightmap has coordinates of its own, in set 4.
    if (mode == R_DRAWMODE_AMBIENT)
        R_SetCoords(4, 2, model->texcoordlightmap2f, model->texcoordlightmap2f_bufferobject,
                    model->texcoordlightmap2f_bufferoffset);
}

/* Length of the run of listed batches from start on that share its material. */
static int R_Batch_RunLength(const Model *model, int count, const unsigned int *indices, int start)
{
    // Materials 5, 5, 7, 5 give runs of 2, 1 and 1: a material that comes back starts a new run,
    // because the list is drawn in the order given. start must be below count.
    int material = model->batches[indices[start]].material;
    int end = start + 1;

    while (end < count && model->batches[indices[end]].material == material)
        end++;
    return end - start;
}

/* The material of listed batch i: found once by the list's check. */
static const Material *R_Batch_RunMaterial(const Model *model, const unsigned int *indices, int i)
{
    // i is a position in the list, not a batch number, and the table holds what R_Batch_Check
    // found for that same list. Positions from 1024 on are looked up again.
    if (i < r_batch.count)
        return r_batch.materials[i];
    return Material_Get(model->batches[indices[i]].material);
}

/* Binds a texture on the unit the shader gave a sampler, when it has that sampler. */
static void R_BindSampler(const R_ShaderPermutation *shader, int sampler, int texture)
{
    // A negative unit means that the shader does not use the sampler.
    if (shader->units[sampler] >= 0)
        R_SetTexture(shader->units[sampler], texture);
}

static void R_Uniform3(const R_ShaderPermutation *shader, int uniform, const float v[3])
{
    if (shader->uniforms[uniform] >= 0)
        glUniform3fARB(shader->uniforms[uniform], v[0], v[1], v[2]);
}

static void R_Uniform3d(const R_ShaderPermutation *shader, int uniform, const Vec3d v)
{
    if (shader->uniforms[uniform] >= 0)
        glUniform3fARB(shader->uniforms[uniform], (GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2]);
}

static void R_Uniform1(const R_ShaderPermutation *shader, int uniform, float v)
{
    if (shader->uniforms[uniform] >= 0)
        glUniform1fARB(shader->uniforms[uniform], v);
}

/* Mode 0: the colour texture per run. */
static void R_Batch_DrawGeneric(const Model *model, int count, const unsigned int *indices)
{
    int i = 0;

    while (i < count) {
        int run = R_Batch_RunLength(model, count, indices, i);
        // Used without a null test, since R_Batch_Check refuses a list with a missing material.
        R_SetTexture(0, R_Batch_RunMaterial(model, indices, i)->color);
        R_DrawModelBatches(model, run, indices + i);
        i += run;
    }
}

/* Mode 2: what has a background is first multiplied into the frame, then the surfaces blend over it. */
static void R_Batch_DrawTransparent(const Model *model, int count, const unsigned int *indices)
{
    const R_ShaderPermutation *shader;
    int any = 0;
    int i;

    // Stops at the first background found; a list without one saves the shader and blend changes
    // of the extra pass.
    for (i = 0; i < count && !any; i++)
        any = R_Batch_RunMaterial(model, indices, i)->background != 0;
    if (any) {
        R_SetupShader(R_SHADERMODE_GENERIC, 0);
        // Frame times texture: a white texel leaves the frame as it is and a black one makes it
        // black.
        R_SetBlendFunc(GL_ZERO, GL_SRC_COLOR);
        R_SetColor(1, 1, 1, 1);
        // All backgrounds go before the first surface. Taken run by run, the background of a later
        // run would also multiply the surfaces already blended under it.
        for (i = 0; i < count;) {
            int run = R_Batch_RunLength(model, count, indices, i);
            const Material *material = R_Batch_RunMaterial(model, indices, i);
            if (material->background) {
                R_SetTexture(0, material->background);
                R_DrawModelBatches(model, run, indices + i);
            }
            i += run;
        }
        R_SetupShader(R_SHADERMODE_TRANSPARENT, 0);
        R_SetBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }

    // Needed without backgrounds too: the call returns the permutation whose sampler units and
    // uniform slots the lines below use.
    shader = R_SetupShader(R_SHADERMODE_TRANSPARENT, 0);
    R_BindSampler(shader, R_SAMPLER_FOGBLEND, R_State.fog.texture);
    R_Uniform3d(shader, R_UNIFORM_EYEPOSITION, R_DeriveEntity(R_ENTITY_DERIVE_INVERSE)->eye);
    R_Uniform3(shader, R_UNIFORM_AMBIENTCOLOR, R_State.globalLighting.ambient);
    R_Uniform1(shader, R_UNIFORM_FOGRANGERECIP, (float)R_State.fog.reciprocal);
    // Goes over the whole list again, runs with a background included.
    for (i = 0; i < count;) {
        int run = R_Batch_RunLength(model, count, indices, i);
        R_BindSampler(shader, R_SAMPLER_COLOR, R_Batch_RunMaterial(model, indices, i)->color);
        R_DrawModelBatches(model, run, indices + i);
        i += run;
    }
}

static void R_Multiply3(float out[3], const float a[3], const float b[3])
{
    out[0] = a[0] * b[0];
    out[1] = a[1] * b[1];
    out[2] = a[2] * b[2];
}

// Tells whether a colour contributes anything, so that black terms can be left out of the shader
// choice.
static int R_NonZero3(const float v[3])
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] != 0;
}

/* Material textures by splat sampler: layers A, B, G, R; Side before Top; colour, gloss, normal. */
static int R_SplatTexture(const Material *material, int layer, int side, int kind)
{
    static const int layers[4] = {MATERIAL_SPLAT_A_TOP, MATERIAL_SPLAT_B_TOP, MATERIAL_SPLAT_G_TOP,
                                  MATERIAL_SPLAT_R_TOP};
    /* Each layer's side slot follows its top slot. */
    int slot = layers[layer] + (side == 0 ? 1 : 0);

    // Layer 2, side 0, kind 1 gives splatgloss at MATERIAL_SPLAT_G_TOP + 1, the slot after the
    // layer's top one.
    if (kind == 0)
        return material->splatcolor[slot];
    if (kind == 1)
        return material->splatgloss[slot];
    return material->splatnormal[slot];
}

/* Modes 3, 10 and 11: one shader choice, texture binds and uniforms per run. */
static void R_Batch_DrawLit(const Model *model, int count, const unsigned int *indices)
{
    const R_GlobalLightingBlock *lighting = &R_State.globalLighting;
    const R_LightBlock *light = &R_State.light;
    int ambientPass = R_State.drawMode == R_DRAWMODE_AMBIENT;
    // Asks just for what the pass uses: the sun values for ambient, the light values otherwise.
    // The inverse is needed in both cases.
    const R_EntityBlock *entity =
        R_DeriveEntity(R_ENTITY_DERIVE_INVERSE | (ambientPass ? R_ENTITY_DERIVE_SUN : R_ENTITY_DERIVE_LIGHT));
    int i = 0;
    int k;

    // Depends on the entity and the light, not on the material, so it is set once before the runs.
    if (!ambientPass)
        R_SetTextureMatrix(3, &entity->entityToLight);
    while (i < count) {
        int run = R_Batch_RunLength(model, count, indices, i);
        const Material *material = R_Batch_RunMaterial(model, indices, i);
        const R_ShaderPermutation *shader;
        float ambient[3], diffuse[3], specular[3], glow[3] = {0, 0, 0};
        int bits = 0;

        // Each term is the material's colour times the light's, component by component. The
        // products both choose the shader below and go out as uniforms. Glow belongs to the
        // ambient pass alone, or it would be added again with each light.
        if (ambientPass) {
            R_Multiply3(ambient, material->AmbientColor, lighting->ambient);
            R_Multiply3(diffuse, material->DiffuseColor, lighting->sunDiffuse);
            R_Multiply3(specular, material->SpecularColor, lighting->sunSpecular);
            R_Multiply3(glow, material->GlowColor, lighting->glowScale);
            if (lighting->sunShadowMap)
                bits |= R_SHADERPERMUTATION_SHADOWMAP;
        } else {
            R_Multiply3(ambient, material->AmbientColor, light->ambient);
            R_Multiply3(diffuse, material->DiffuseColor, light->diffuse);
            R_Multiply3(specular, material->SpecularColor, light->specular);
        }
        if (R_State.fog.texture)
            bits |= R_SHADERPERMUTATION_FOG;
        if (R_NonZero3(diffuse))
            bits |= R_SHADERPERMUTATION_DIFFUSE;
        // Specular brings the diffuse bit with it, so a specular shader without diffuse is not
        // asked for even when the diffuse product is black.
        if (R_NonZero3(specular))
            bits |= R_SHADERPERMUTATION_SPECULAR | R_SHADERPERMUTATION_DIFFUSE;
        if (ambientPass && R_NonZero3(glow))
            bits |= R_SHADERPERMUTATION_GLOW;
        if (!ambientPass && light->cubeTexture)
            bits |= R_SHADERPERMUTATION_CUBEFILTER;
        // The two exclude each other: a material with a splat map gets no offset mapping, whatever
        // its scale.
        if (material->splatmap)
            bits |= R_SHADERPERMUTATION_SPLATMAP;
        else if (R_State.offsetMapping && material->Offsetmapping_Scale != 0)
            bits |= R_SHADERPERMUTATION_OFFSETMAPPING;

        // Uniform values belong to the program object, and the bits can change from run to run, so
        // the uniforms below are set again for each run.
        shader = R_SetupShader(ambientPass ? R_SHADERMODE_AMBIENT : R_SHADERMODE_LIGHTSOURCE, bits);
        R_BindSampler(shader, R_SAMPLER_COLOR, material->color);
        R_BindSampler(shader, R_SAMPLER_GLOSS, material->gloss);
        R_BindSampler(shader, R_SAMPLER_NORMAL, material->normal);
        R_BindSampler(shader, R_SAMPLER_GLOW, material->glow);
        R_BindSampler(shader, R_SAMPLER_LIGHTMAP, entity->lightmapTexture);
        R_BindSampler(shader, R_SAMPLER_FOGBLEND, R_State.fog.texture);
        R_BindSampler(shader, R_SAMPLER_SHADOWMAP, R_State.shadowMap.texture);
        if (shader->units[R_SAMPLER_CUBE] >= 0)
            R_SetCubeTexture(shader->units[R_SAMPLER_CUBE], light->cubeTexture);
        // Four layers, two sides and three kinds make 24 textures, so the loops are skipped as a
        // whole when the shader has no splat map.
        if (shader->units[R_SAMPLER_SPLATMAP] >= 0) {
            int layer, side, kind;
            R_BindSampler(shader, R_SAMPLER_SPLATMAP, material->splatmap);
            for (layer = 0; layer < 4; layer++)
                for (side = 0; side < 2; side++)
                    for (kind = 0; kind < 3; kind++)
                        R_BindSampler(shader, R_SAMPLER_SPLAT(layer, side, kind),
                                      R_SplatTexture(material, layer, side, kind));
            R_Uniform1(shader, R_UNIFORM_SPLATMAP_SCALE, material->Splatmap_Scale);
        }

        if (!ambientPass)
            R_Uniform3d(shader, R_UNIFORM_LIGHTPOSITION, entity->lightOrigin);
        R_Uniform3d(shader, R_UNIFORM_EYEPOSITION, entity->eye);
        R_Uniform1(shader, R_UNIFORM_OFFSETMAPPING_SCALE, material->Offsetmapping_Scale);
        R_Uniform1(shader, R_UNIFORM_OFFSETMAPPING_BIAS, material->Offsetmapping_Bias);
        R_Uniform1(shader, R_UNIFORM_FOGRANGERECIP, (float)R_State.fog.reciprocal);
        R_Uniform3(shader, R_UNIFORM_AMBIENTCOLOR, ambient);
        R_Uniform3(shader, R_UNIFORM_DIFFUSECOLOR, diffuse);
        // The specular power travels as the fourth component, so this uniform cannot use the
        // three-component helper.
        if (shader->uniforms[R_UNIFORM_SPECULARCOLORPOWER] >= 0)
            glUniform4fARB(shader->uniforms[R_UNIFORM_SPECULARCOLORPOWER], specular[0], specular[1], specular[2],
                           material->SpecularPower);
        if (ambientPass) {
            R_Uniform3d(shader, R_UNIFORM_DIFFUSEDIR, entity->sunDirection);
            R_Uniform3(shader, R_UNIFORM_GLOWCOLOR, glow);
            // The ranges of the four cascades share one four-component uniform.
            if (shader->uniforms[R_UNIFORM_SHADOWMAP_LODRANGES] >= 0)
                glUniform4fARB(shader->uniforms[R_UNIFORM_SHADOWMAP_LODRANGES], R_State.cascadeViews[0].range,
                               R_State.cascadeViews[1].range, R_State.cascadeViews[2].range,
                               R_State.cascadeViews[3].range);
            if (shader->uniforms[R_UNIFORM_SHADOWMAP_MATRIX] >= 0) {
                Mat4 toCascade;
                GLfloat columns[16];
                int r, c;
                // Right to left: entity space to world, then world to the first cascade's view.
                Mat4_Concat(&toCascade, &R_State.cascadeViews[0].view, &entity->matrix);
                for (r = 0; r < 4; r++)
                    for (c = 0; c < 4; c++)
                        columns[c * 4 + r] = (GLfloat)MAT4(&toCascade, r, c);
                glUniformMatrix4fvARB(shader->uniforms[R_UNIFORM_SHADOWMAP_MATRIX], 1, GL_FALSE, columns);
            }
        }
        // The uniforms of the cascades follow one another in the numbering. A shader without the
        // first one is taken to have none of them.
        if (shader->uniforms[R_UNIFORM_SHADOWMAP_PARAMETERS0] >= 0)
            for (k = 0; k < R_MAXCASCADEVIEWS; k++) {
                const R_View *cascade = &R_State.cascadeViews[k];
                if (shader->uniforms[R_UNIFORM_SHADOWMAP_PARAMETERS0 + k] >= 0)
                    glUniform4fARB(shader->uniforms[R_UNIFORM_SHADOWMAP_PARAMETERS0 + k], cascade->shadowScaleX,
                                   cascade->shadowScaleY, cascade->tileCentreX, cascade->tileCentreY);
            }
        // The size of one texel in texture coordinates: a width of 2048 gives 1/2048.
        if (shader->uniforms[R_UNIFORM_SHADOWMAP_TEXTURESCALE] >= 0)
            glUniform2fARB(shader->uniforms[R_UNIFORM_SHADOWMAP_TEXTURESCALE], 1.0f / (float)R_State.shadowMap.width,
                           1.0f / (float)R_State.shadowMap.height);

        R_DrawModelBatches(model, run, indices + i);
        i += run;
    }
}

/* The volume of the listed batches that cast shadows, from the lit (or dark) side, into the cache entry. */
static void R_Batch_BuildVolume(int modelIndex, const Model *model, int count, const unsigned int *indices,
                                const Mat4 *pose, int darkSide, R_ShadowCacheEntry *entry)
{
    R_BatchScratch *s = &R_State.batchScratch;
    R_FrameStats *stats = &R_State.stats;
    const R_EntityBlock *entity = R_DeriveEntity(R_ENTITY_DERIVE_LIGHT | R_ENTITY_DERIVE_SHADOW);
    const float *positions;
    float *planes;
    uint32_t vertices = 0;
    uint32_t triangles;
    int i;

    /* Growing moves the arrays: nothing may point into them before this. */
    R_Scratch_ReserveVolume(model, pose != NULL);
    positions = pose ? s->positions : model->vertex3f;
    planes = pose ? s->planes : model->plane4f;
    // Filling with 0xFF bytes makes each int -1, which no vertex number can be.
    memset(s->remap, 0xFF, sizeof(int) * model->numvertices);
    // The build below goes over the whole model, so triangles of batches that are not listed must
    // hold a zero mark and not one left from an earlier volume.
    memset(s->marks, 0, model->numtriangles);
    for (i = 0; i < count; i++) {
        const ModelBatch *b = &model->batches[indices[i]];
        // A material with a background lets the frame show through, so its batches cast no shadow;
        // their marks stay zero.
        if (R_Batch_RunMaterial(model, indices, i)->background)
            continue;
        stats->shadowSourceVertices += b->numvertices;
        stats->shadowSourceTriangles += b->numtriangles;
        // Positions and planes are skinned together, because the marking needs planes that fit the
        // posed triangles.
        if (pose)
            Model_AnimateBatch(modelIndex, indices[i], pose, s->positions, NULL, NULL, NULL, s->planes);
        // Marks and planes are indexed by the model's triangle numbers, one byte and four floats
        // each, so both pointers move on by firsttriangle.
        Model_MarkLitTriangles(s->marks + b->firsttriangle, entity->lightOrigin, b->numtriangles,
                               planes + 4 * (size_t)b->firsttriangle, darkSide);
    }
    triangles = Model_BuildShadowVolume(s->marks, entity->lightOrigin, entity->shadowProjectionDistance,
                                        positions, 0, model->numtriangles, model->element3i, model->neighbor3i,
                                        &vertices, s->volume, s->volumeElements, s->remap);
    stats->shadowRebuilds++;
    stats->shadowVolumeVertices += vertices;
    stats->shadowVolumeTriangles += triangles;
    // Size first, then copy, then upload: the copies go into the arrays made here, and the upload
    // takes what they wrote. An empty volume is resized as well and copies nothing.
    R_ShadowCache_ResizeEntry(entry, (int)vertices, (int)triangles, 0);
    if (triangles)
        memcpy(entry->elements, s->volumeElements, sizeof(unsigned int) * 3 * triangles);
    if (vertices)
        memcpy(entry->vertices, s->volume, sizeof(float) * 3 * vertices);
    R_ShadowCache_Upload(entry);
}

/* Modes 6 to 9: the pair's cached volume, rebuilt when its versions, side or batch list changed. */
static void R_Batch_DrawVolume(int modelIndex, const Model *model, int count, const unsigned int *indices,
                               const Mat4 *pose)
{
    int mode = R_State.drawMode;
    // The dark side is part of the cache key and of the triangle marking, so the two sides of one
    // pair have separate volumes.
    int darkSide = mode == R_DRAWMODE_SHADOWVOLUME_DARKSIDE || mode == R_DRAWMODE_SHOWSHADOWVOLUME_DARKSIDE;
    R_ShadowCacheEntry *entry;

    // The key holds versions of the entity, light and model but no pose: a changed pose on its own
    // does not cause a rebuild here, so it has to come with a new version.
    entry = R_ShadowCache_Get(R_State.entity.shadowCacheKey, R_State.entity.id, R_State.entity.version,
                              R_State.light.id, R_State.light.version, R_State.entity.modelVersion, darkSide, count,
                              R_ShadowCache_HashBatches(count, indices));
    if (entry->rebuild) {
        entry->rebuild = 0;
        R_Batch_BuildVolume(modelIndex, model, count, indices, pose, darkSide, entry);
    }
    // An empty volume is a valid cached result and costs neither a draw nor a new build.
    if (!entry->numTriangles)
        return;
    R_SetVertexPointer(3, GL_FLOAT, 12, entry->vertices, (unsigned int)entry->vertexBuffer,
                       (size_t)entry->vertexBufferOffset);
    // Back faces first with increment, then front faces with decrement through the draw shared
    // with the other setups. Each pass sets its own operation, so it does not matter what the last
    // volume left behind. Shown volumes take just the shared draw.
    if ((mode == R_DRAWMODE_SHADOWVOLUME || mode == R_DRAWMODE_SHADOWVOLUME_DARKSIDE) && R_SingleSidedStencil()) {
        glCullFace(GL_FRONT);
        glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        R_DrawTriangles(0, entry->numVertices, entry->numTriangles, entry->elements,
                        (unsigned int)entry->elementBuffer, 0);
        // Also puts back the culling that R_SetDrawMode chose.
        glCullFace(GL_BACK);
        glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    }
    R_DrawTriangles(0, entry->numVertices, entry->numTriangles, entry->elements, (unsigned int)entry->elementBuffer,
                    0);
}

/* Material_Get, without the lookup when the same material was got since nothing was loaded or unloaded. */
static const Material *R_Batch_GetMaterial(int index)
{
    uint32_t generation = Resource_GetGeneration();
    // Indices 1 and 65 share slot 1 and push each other out; the stored index is compared, so one
    // cannot be taken for the other.
    int slot = (int)((unsigned int)index % R_BATCH_RECENT);
    const Material *material;

    // The kept pointers may no longer hold after a load or unload, so all slots are emptied at
    // once.
    if (r_batch.recentGeneration != generation) {
        memset(r_batch.recentIndices, 0, sizeof(r_batch.recentIndices));
        r_batch.recentGeneration = generation;
    }
    // Index 0 marks an empty slot, so it must not be looked up: it would match a slot that holds
    // no material.
    if (index > 0 && r_batch.recentIndices[slot] == index)
        return r_batch.recent[slot];
    material = Material_Get(index);
    /* A load moves the generation on: only what nothing changed under is kept. */
    if (material && index > 0 && Resource_GetGeneration() == generation) {
        r_batch.recentIndices[slot] = index;
        r_batch.recent[slot] = material;
    }
    return material;
}

/* The first fault of the list, before anything is drawn: its message, or null. */
static const char *R_Batch_Check(const Model *model, int count, const unsigned int *indices)
{
    int i;

    // Emptied first, so that a list refused halfway cannot leave positions from an earlier list
    // behind.
    r_batch.count = 0;
    for (i = 0; i < count; i++) {
        const ModelBatch *b;
        const Material *material;
        // Must come before the batch is read. One bad entry refuses the whole list, so a list is
        // drawn in full or not at all.
        if (indices[i] >= model->numbatches)
            return "^1R_DrawBatch batchindex out of bounds\n";
        b = &model->batches[indices[i]];
        material = R_Batch_GetMaterial(b->material);
        if (!material)
            return "^1R_DrawBatch failed to find material\n";
        // Longer lists are still checked to the end; just their later materials are not kept.
        if (i < R_BATCH_MATERIALS)
            r_batch.materials[r_batch.count++] = material;
        if (b->numtriangles < 1)
            return "^1R_DrawBatch num_triangles < 1\n";
        if (b->numvertices < 1)
            return "^1R_DrawBatch num_vertices < 1\n";
    }
    return NULL;
}

// Draws the listed batches of the current entity in the current mode, so R_SetEntity and
// R_SetDrawMode come first. The order inside matters as well: the check fills the material table
// that the run functions read, and the arrays must be set before the draws. A null pose draws the
// model unskinned.
void R_DrawBatch(int count, const unsigned int *indices, const Mat4 *pose)
{
    int modelIndex = R_State.entity.modelIndex;
    int mode = R_State.drawMode;
    const Model *model;
    const char *fault;

    // Model index 0 means that the entity has no model; that is no error and gives no message.
    if (!R_State.initialised || !modelIndex)
        return;
    /* R_SetEntity's model, when nothing was loaded or unloaded since. */
    if (R_State.entity.model && R_State.entity.modelGeneration == Resource_GetGeneration())
        model = R_State.entity.model;
    else
        model = Model_Get(modelIndex);
    if (!model) {
        Con_Printf("^1R_DrawBatch failed to find model\n");
        return;
    }
    // A negative count is treated as an empty list.
    if (count < 0)
        count = 0;
    fault = R_Batch_Check(model, count, indices);
    if (fault) {
        Con_Printf("%s", fault);
        return;
    }
    R_CheckError();
    // Counts accepted calls, not batches: a list of ten adds one, and so does an empty list.
    R_State.stats.drawModes[mode].batches++;
    if (!count)
        return;

    // A volume brings its own vertices from the cache and skins just when it is rebuilt, so the
    // model's arrays are not set up for it.
    if (R_ModeDrawsVolumes(mode)) {
        R_Batch_DrawVolume(modelIndex, model, count, indices, pose);
        return;
    }
    R_Batch_SetArrays(modelIndex, model, count, indices, pose);
    switch (mode) {
    case R_DRAWMODE_GENERIC:
        R_Batch_DrawGeneric(model, count, indices);
        break;
    case R_DRAWMODE_TRANSPARENT:
        R_Batch_DrawTransparent(model, count, indices);
        break;
    case R_DRAWMODE_AMBIENT:
    case R_DRAWMODE_LIGHT:
    case R_DRAWMODE_LIGHT_STENCIL:
        R_Batch_DrawLit(model, count, indices);
        break;
    case R_DRAWMODE_DEBUG:
        // Outlines instead of filled triangles. R_ResetDrawState does not touch the polygon mode,
        // so it must go back to fill here or later modes would draw lines.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        R_DrawModelBatches(model, count, indices);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        R_CheckError();
        break;
    // Material changes do not matter for depth, so the list is drawn in one call with the shader
    // R_SetDrawMode chose.
    default: /* depth only */
        R_DrawModelBatches(model, count, indices);
        break;
    }
}
