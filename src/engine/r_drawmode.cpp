/*
 * r_drawmode.cpp -- the draw-mode reset, mode 0 and the triangle draw.
 */
#include "r_drawmode.h"

#include <stdint.h>

#include "console.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"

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

void R_SetDrawMode(R_DrawMode mode)
{
    if (!R_State.initialised || (int)mode < 0 || (int)mode >= R_NUMDRAWMODES)
        return;
    R_State.stats.setDrawMode++;
    R_ResetDrawState();
    if (mode == R_DRAWMODE_GENERIC) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        R_SetupShader(R_SHADERMODE_GENERIC, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        R_CheckError();
    }
    R_State.drawMode = (int)mode;
}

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
            if (elements[i] < (unsigned int)first || elements[i] >= (unsigned int)(first + count))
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

void R_DrawBatch(int count, const unsigned int *batches, const struct Mat4 *pose)
{
    (void)count;
    (void)batches;
    (void)pose;
    if (!R_State.initialised)
        return;
    R_State.stats.drawModes[R_State.drawMode].batches++;
}
