/*
 * r_drawmode.cpp -- draw modes and the triangle draw.
 *
 * Shadow volumes count z-fail around the stencil value 128 that
 * R_ClearStencil writes: back faces that fail the depth test add one,
 * front faces subtract one, so a pixel outside every volume keeps 128 and
 * mode 11 lights exactly those. Two-sided stencil does both in one draw;
 * the ATI separate functions likewise; without either a volume is drawn
 * twice with opposite culling.
 */
#include "r_drawmode.h"

#include <stdint.h>

#include "console.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_shader.h"
#include "r_state.h"

typedef struct R_DrawModeRecord {
    int shadowMapFramebuffer;
    int shaderMode;
    int colorWrites;
    GLenum depthFunction;
} R_DrawModeRecord;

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

/* ---------------------------------------------------------------------- */
/* draw modes */

/* The texture matrix of the active unit back to identity. */
static void R_ResetTextureMatrix(void)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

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
    if (caps->stencilTwoSide)
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_ALWAYS, 128, ~0u);
}

/* Z-fail counting with whichever two-sided method the driver has; else R_DrawBatch draws twice. */
static void R_SetShadowVolumeStencil(void)
{
    const R_Capabilities *caps = &R_State.capabilities;

    if (caps->stencilTwoSide) {
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        glActiveStencilFaceEXT(GL_BACK);
        glStencilMask(~0u);
        glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 128, ~0u);
        glActiveStencilFaceEXT(GL_FRONT);
        glStencilMask(~0u);
        glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 128, ~0u);
    } else if (caps->separateStencilATI) {
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glStencilMask(~0u);
        glStencilOpSeparateATI(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        glStencilOpSeparateATI(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        glStencilFuncSeparateATI(GL_ALWAYS, GL_ALWAYS, 128, ~0u);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glStencilMask(~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc(GL_ALWAYS, 128, ~0u);
    }
}

void R_SetDrawMode(R_DrawMode mode)
{
    const R_DrawModeRecord *record;
    GLboolean writes;

    if (!R_State.initialised)
        return;
    if ((int)mode < 0 || (int)mode >= R_NUMDRAWMODES) {
        Con_Printf("^1R_SetDrawMode: there is no draw mode %i\n", (int)mode);
        return;
    }
    record = &r_drawModes[mode];
    R_State.stats.setDrawMode++;
    R_ResetDrawState();

    R_CheckError();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, record->shadowMapFramebuffer ? (GLuint)R_State.shadowMap.framebuffer : 0);
    R_SetupShader(record->shaderMode, 0);
    switch (mode) {
    case R_DRAWMODE_TRANSPARENT:
        R_SetBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        R_SetColor(1, 1, 1, 1);
        break;
    case R_DRAWMODE_SUNSHADOWMAP:
    case R_DRAWMODE_SHADOWMAPDEPTH:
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
        R_SetTexture(0, R_State.whiteTexture);
        break;
    case R_DRAWMODE_LIGHT_STENCIL:
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_EQUAL, 128, ~0u);
        break;
    case R_DRAWMODE_DEBUG:
        R_SetTexture(0, R_State.whiteTexture);
        break;
    default:
        break;
    }
    writes = record->colorWrites ? GL_TRUE : GL_FALSE;
    glColorMask(writes, writes, writes, writes);
    glDepthFunc(record->depthFunction);
    R_CheckError();
    R_State.drawMode = (int)mode;
}

/* ---------------------------------------------------------------------- */
/* triangle draws */

void R_DrawTriangles(int first, int count, int triangles, const unsigned int *elements, unsigned int buffer,
                     size_t offset)
{
    R_DrawModeStats *stats;
    const GLvoid *indices;

    if (!R_State.initialised)
        return;
    stats = &R_State.stats.drawModes[R_State.drawMode];
    stats->vertices += (unsigned int)count;
    stats->triangles += (unsigned int)triangles;
    R_CheckError();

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

    R_Buffer_BindElements(buffer);
    indices = buffer ? (const GLvoid *)(uintptr_t)offset : (const GLvoid *)elements;
    if (DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElements].active)
        glDrawRangeElements(GL_TRIANGLES, (GLuint)first, (GLuint)(first + count), triangles * 3, GL_UNSIGNED_INT,
                            indices);
    else
        glDrawElements(GL_TRIANGLES, triangles * 3, GL_UNSIGNED_INT, indices);
    R_CheckError();
}
