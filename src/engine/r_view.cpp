/*
 * r_view.cpp -- views, the shadow-map pass start, and the current light,
 * entity, global lighting and fog.
 *
 * Mat4 is row by row and GL takes column-major arrays: every matrix goes
 * through Mat4_ToDoubleArrayColumnMajor on its way to GL. Projections are
 * computed in single precision, as the shaders see them, and stored as
 * doubles. State is kept while the renderer is down too; GL is called only
 * while it is up.
 */
#include "r_view.h"

#include <math.h>
#include <string.h>

#include "model.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "resource.h"
#include "system.h"
#include "texture.h"

/* The cube sides' eye rotations, column-major: side s looks along +X, -X, +Y, -Y, +Z, -Z for s = 0..5. */
static const float r_cubeSideMatrices[6][16] = {
    {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
    {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
};

/* ---------------------------------------------------------------------- */
/* helpers */

static void R_LoadMatrix(const Mat4 *m)
{
    double columns[16];

    Mat4_ToDoubleArrayColumnMajor(m, columns);
    glLoadMatrixd(columns);
}

/*
 * The modelview, view x entity, into R_State and (while GL is up) into GL:
 * Mat4_Concat's sums in its order, computed a column at a time from the
 * view's columns (GL's order), two rows to a vector.
 */
typedef double R_Double2 __attribute__((vector_size(16)));

static void R_LoadModelview(void)
{
    const double *b = R_State.entity.matrix.m;
    R_Double2 a[4][2];
    R_Double2 product[4][2];
    double columns[16];
    int i, j;

    memcpy(a, R_State.viewColumns, sizeof(a));
    for (j = 0; j < 4; j++) {
        const R_Double2 b0 = {b[j], b[j]}, b1 = {b[4 + j], b[4 + j]}, b2 = {b[8 + j], b[8 + j]},
                        b3 = {b[12 + j], b[12 + j]};
        for (i = 0; i < 2; i++)
            product[j][i] = a[0][i] * b0 + a[1][i] * b1 + a[2][i] * b2 + a[3][i] * b3;
    }
    memcpy(columns, product, sizeof(columns));
    for (i = 0; i < 4; i++)
        for (j = 0; j < 4; j++)
            MAT4(&R_State.modelview, i, j) = columns[j * 4 + i];
    if (!R_State.initialised)
        return;
    R_CheckError();
    glLoadMatrixd(columns);
    R_CheckError();
}

static void R_SetDepthConstants(R_View *view, float nearClip, float farClip)
{
    view->depthScale = -farClip / (farClip - nearClip);
    view->depthOffset = farClip * nearClip / (farClip - nearClip);
}

/* The depth rows shared by the perspective projections; the rest of the matrix is the caller's. */
static void R_SetPerspectiveDepth(Mat4 *projection, float nearClip, float farClip)
{
    float zz = -(farClip + nearClip) / (farClip - nearClip);
    float zw = -2.0f * nearClip * farClip / (farClip - nearClip);

    MAT4(projection, 2, 2) = zz;
    MAT4(projection, 2, 3) = zw;
    MAT4(projection, 3, 2) = -1.0;
}

/* The general inverse; a singular matrix gives zeros rather than whatever was there. */
static void R_Invert(Mat4 *out, const Mat4 *in)
{
    Mat4 inverse;

    Mat4_Clear(&inverse);
    Mat4_Invert(&inverse, in);
    *out = inverse;
}

/* ---------------------------------------------------------------------- */
/* view builders */

void R_View_SetPerspective(R_View *view, int x, int y, int width, int height, const Mat4 *camera, float slopeX,
                           float slopeY, float nearClip, float farClip)
{
    Mat4 toEye;
    Mat4 inverse;

    memset(view, 0, sizeof(*view));
    view->perspective = 1;
    view->camera = *camera;

    /* Forward +X, left +Y, up +Z to GL's eye space looking down -Z with +Y up. */
    Mat4_SetRotate(&toEye, -90, 1, 0, 0);
    Mat4_ConcatRotate(&toEye, 90, 0, 0, 1);
    R_Invert(&inverse, camera);
    Mat4_Concat(&view->view, &toEye, &inverse);

    view->x = x;
    view->y = System_State.height - y - height;
    view->width = width;
    view->height = height;
    R_SetDepthConstants(view, nearClip, farClip);

    MAT4(&view->projection, 0, 0) = 1.0f / slopeX;
    MAT4(&view->projection, 1, 1) = 1.0f / slopeY;
    R_SetPerspectiveDepth(&view->projection, nearClip, farClip);
}

void R_View_SetOrtho(R_View *view, int x, int y, int width, int height, float left, float top, float rectWidth,
                     float rectHeight, float nearClip, float farClip)
{
    float right = left + rectWidth;
    float bottom = top + rectHeight;

    memset(view, 0, sizeof(*view));
    Mat4_SetIdentity(&view->camera);
    Mat4_SetIdentity(&view->view);
    view->x = x;
    view->y = System_State.height - y - height;
    view->width = width;
    view->height = height;
    R_SetDepthConstants(view, nearClip, farClip);

    MAT4(&view->projection, 0, 0) = 2.0f / rectWidth;
    MAT4(&view->projection, 1, 1) = 2.0f / (top - bottom);
    MAT4(&view->projection, 2, 2) = -2.0f / (farClip - nearClip);
    MAT4(&view->projection, 0, 3) = -(right + left) / rectWidth;
    MAT4(&view->projection, 1, 3) = -(top + bottom) / (top - bottom);
    MAT4(&view->projection, 2, 3) = -(farClip + nearClip) / (farClip - nearClip);
    MAT4(&view->projection, 3, 3) = 1.0;
}

void R_View_SetSunShadowCascade(R_View *view, unsigned int cascade, unsigned int tileSize, const Mat4 *matrix,
                                float range, float scaleRatio)
{
    float size = (float)tileSize;

    memset(view, 0, sizeof(*view));
    view->camera = *matrix;
    R_Invert(&view->view, matrix);

    /* Atlas tiles two across; shadow-map viewports are not flipped. */
    view->x = (int)((cascade & 1) * tileSize);
    view->y = (int)((cascade >> 1) * tileSize);
    view->width = (int)tileSize;
    view->height = (int)tileSize;
    view->shadowMap = 1;
    view->index = (int)cascade;
    view->depthScale = 1;
    view->depthOffset = 0;

    view->shadowScaleX = size * 0.5f * scaleRatio;
    view->shadowScaleY = view->shadowScaleX;
    view->tileCentreX = (float)view->x + 0.5f * size;
    view->tileCentreY = (float)view->y + 0.5f * size;
    view->range = range;

    /* The cascade matrix itself carries the cascade's extent. */
    Mat4_SetIdentity(&view->projection);
}

void R_View_SetCubeSide(R_View *view, unsigned int side, unsigned int tileSize, unsigned int border,
                        const Mat4 *matrix, float nearClip, float farClip)
{
    Mat4 sideRotation;
    Mat4 inverse;
    float scale;

    memset(view, 0, sizeof(*view));
    if (side >= 6)
        return;
    view->perspective = 1;
    view->camera = *matrix;
    Mat4_FromFloatArrayColumnMajor(&sideRotation, r_cubeSideMatrices[side]);
    Mat4_InvertSimple(&inverse, matrix);
    Mat4_Concat(&view->view, &sideRotation, &inverse);

    view->x = (int)((side & 1) * tileSize);
    view->y = (int)((side >> 1) * tileSize);
    view->width = (int)tileSize;
    view->height = (int)tileSize;
    view->shadowMap = 1;
    view->index = (int)side;
    R_SetDepthConstants(view, nearClip, farClip);

    scale = 1.0f - (float)border / (float)tileSize;
    MAT4(&view->projection, 0, 0) = scale;
    MAT4(&view->projection, 1, 1) = scale;
    R_SetPerspectiveDepth(&view->projection, nearClip, farClip);
}

/* ---------------------------------------------------------------------- */
/* current view and shadow-map pass */

void R_SetView(const R_View *view)
{
    double columns[16];

    R_DeriveEntity(R_ENTITY_DERIVE_INVERSE);
    R_State.view = *view;
    Mat4_ToDoubleArrayColumnMajor(&view->view, R_State.viewColumns);
    Mat4_GetOrigin(&view->camera, R_State.eye);
    Mat4_Concat(&R_State.modelview, &view->view, &R_State.entity.matrix);

    if (R_State.initialised) {
        R_CheckError();
        glViewport(view->x, view->y, view->width, view->height);
        Mat4_ToDoubleArrayColumnMajor(&view->projection, columns);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(columns);
        glMatrixMode(GL_MODELVIEW);
        R_LoadMatrix(&R_State.modelview);
        R_CheckError();
    }

    if (view->shadowMap && view->index >= 0 && view->index < R_MAXCASCADEVIEWS)
        R_State.cascadeViews[view->index] = *view;
}

void R_ShadowMap_Begin(unsigned int tileSize, unsigned int cascadeCount)
{
    GLsizei width = (GLsizei)(tileSize * (cascadeCount < 2 ? 1 : 2));
    GLsizei height = (GLsizei)(tileSize * ((cascadeCount + 1) / 2));
    const R_View *view = &R_State.view;

    if (!R_State.initialised)
        return;
    R_CheckError();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)R_State.shadowMap.framebuffer);
    glViewport(0, 0, width, height);
    /* glClear obeys the scissor box, not the viewport: clear just the cascades' area. */
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glViewport(view->x, view->y, view->width, view->height);
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* lighting, entity and fog */

void R_SetGlobalLighting(const float glowScale[3], const float ambient[3], const float sunDiffuse[3],
                         const float sunSpecular[3], const Vec3d sunDirection, int sunShadowMap)
{
    R_GlobalLightingBlock *global = &R_State.globalLighting;

    R_DeriveEntity(R_ENTITY_DERIVE_SUN);
    R_State.stats.setGlobalLighting++;
    memcpy(global->glowScale, glowScale, sizeof(global->glowScale));
    memcpy(global->ambient, ambient, sizeof(global->ambient));
    memcpy(global->sunDiffuse, sunDiffuse, sizeof(global->sunDiffuse));
    memcpy(global->sunSpecular, sunSpecular, sizeof(global->sunSpecular));
    Vec3d_Copy(global->sunDirection, sunDirection);
    global->sunShadowMap = sunShadowMap;
}

/*
 * Mat4_InvertSimple's products and sums in its order, written straight into
 * out (not aliasing in): the entity's inverse is taken thousands of times a
 * view, and the copy through an identity on the stack cost more than the
 * sums.
 */
static void R_InvertSimple(Mat4 *out, const Mat4 *in)
{
    double k = 1.0 / (MAT4(in, 0, 0) * MAT4(in, 0, 0) + MAT4(in, 0, 1) * MAT4(in, 0, 1) +
                      MAT4(in, 0, 2) * MAT4(in, 0, 2));
    int i, j;

    for (i = 0; i < 3; i++)
        for (j = 0; j < 3; j++)
            MAT4(out, i, j) = MAT4(in, j, i) * k;
    for (i = 0; i < 3; i++)
        MAT4(out, i, 3) = -(MAT4(out, i, 0) * MAT4(in, 0, 3) + MAT4(out, i, 1) * MAT4(in, 1, 3) +
                            MAT4(out, i, 2) * MAT4(in, 2, 3));
    MAT4(out, 3, 0) = 0;
    MAT4(out, 3, 1) = 0;
    MAT4(out, 3, 2) = 0;
    MAT4(out, 3, 3) = 1;
}

/*
 * The entity's derived values are computed when read. Each setter below
 * first brings them up to date where it changes an input that a pending
 * value still needs in its old state: the eye (R_SetView), the sun
 * direction (R_SetGlobalLighting) and a light that goes out (R_SetLight;
 * without a light the light's values are kept, not recomputed). A new
 * entity or a new light replaces what was pending, as an eager update
 * would have.
 */
static void R_Entity_Derive(int bits)
{
    R_EntityBlock *entity = &R_State.entity;
    const R_LightBlock *light = &R_State.light;
    int c;

    bits &= entity->pending;
    if (!bits)
        return;
    /* Every value is in entity space: the inverse comes first. */
    if (entity->pending & R_ENTITY_DERIVE_INVERSE) {
        R_InvertSimple(&entity->inverse, &entity->matrix);
        Mat4_TransformPoint(&entity->inverse, R_State.eye, entity->eye);
        entity->pending &= ~R_ENTITY_DERIVE_INVERSE;
    }
    if ((bits & R_ENTITY_DERIVE_LIGHT) && light->active) {
        Mat4_TransformPoint(&entity->inverse, light->origin, entity->lightOrigin);
        Mat4_Concat(&entity->entityToLight, &light->inverse, &entity->matrix);
    }
    if ((bits & R_ENTITY_DERIVE_SHADOW) && light->active) {
        Mat4_Concat(&entity->lightToEntity, &entity->inverse, &light->matrix);
        entity->lightAxisLongest = 0;
        for (c = 0; c < 3; c++) {
            const Mat4 *m = &entity->lightToEntity;
            double length = sqrt(MAT4(m, 0, c) * MAT4(m, 0, c) + MAT4(m, 1, c) * MAT4(m, 1, c) +
                                 MAT4(m, 2, c) * MAT4(m, 2, c));
            entity->lightAxisLength[c] = length;
            if (length > entity->lightAxisLongest)
                entity->lightAxisLongest = length;
        }
        entity->shadowProjectionDistance = entity->lightAxisLongest + 2.0 * entity->radius;
    }
    if (bits & R_ENTITY_DERIVE_SUN) {
        Mat4_Rotate3(&entity->inverse, R_State.globalLighting.sunDirection, entity->sunDirection);
        Vec3d_Normalize(entity->sunDirection, entity->sunDirection);
    }
    entity->pending &= ~bits;
}

const R_EntityBlock *R_DeriveEntity(int bits)
{
    if (R_State.entity.pending & bits)
        R_Entity_Derive(bits);
    return &R_State.entity;
}

const R_EntityBlock *R_GetEntity(void)
{
    return R_DeriveEntity(R_ENTITY_DERIVE_ALL);
}

/* One of the shadow-volume cache's 65536 chains. */
static void R_Entity_SetKey(void)
{
    R_EntityBlock *entity = &R_State.entity;

    entity->shadowCacheKey = (int)(((unsigned int)R_State.light.id * 256u + (unsigned int)entity->id) & 0xFFFFu);
}

void R_SetLight(int id, int version, const Mat4 *matrix, const float colour[3], int cubeTexture,
                const float ambientScale[3], const float diffuseScale[3], const float specularScale[3])
{
    R_LightBlock *light = &R_State.light;
    int i;

    R_State.stats.setLight++;
    if (R_State.initialised)
        R_CheckError();

    if (matrix && colour) {
        light->active = 1;
        light->id = id;
        light->version = version;
        light->matrix = *matrix;
        if (!cubeTexture)
            cubeTexture = Texture_Register("engine/default", 1, 0, 0);
        for (i = 0; i < 3; i++) {
            light->ambient[i] = ambientScale[i] * colour[i];
            light->diffuse[i] = diffuseScale[i] * colour[i];
            light->specular[i] = specularScale[i] * colour[i];
        }
        light->cubeTexture = cubeTexture;
        Mat4_InvertSimple(&light->inverse, matrix);
        Mat4_GetOrigin(matrix, light->origin);
    } else {
        /* The light's values derived for the entity stay as the last light left them. */
        if (light->active)
            R_DeriveEntity(R_ENTITY_DERIVE_LIGHT | R_ENTITY_DERIVE_SHADOW);
        /* Colours, matrices and the cube filter keep their old values. */
        light->active = 0;
        light->id = 0;
        light->version = 0;
    }
    R_UpdateEntityLighting();

    if (R_State.initialised) {
        glScissor(0, 0, System_State.width, System_State.height);
        R_CheckError();
    }
}

void R_UpdateEntityLighting(void)
{
    R_Entity_SetKey();
    R_State.entity.pending |= R_ENTITY_DERIVE_LIGHT | R_ENTITY_DERIVE_SHADOW | R_ENTITY_DERIVE_SUN;
}

void R_SetEntity(int id, int version, const Mat4 *matrix, float radius, int model, int lightmapTexture)
{
    R_EntityBlock *entity = &R_State.entity;

    R_State.stats.setEntity++;
    entity->id = id;
    entity->version = version;
    if (matrix)
        entity->matrix = *matrix;
    else
        Mat4_SetIdentity(&entity->matrix);
    entity->radius = radius;
    entity->modelIndex = model;
    entity->lightmapTexture = lightmapTexture;
    entity->model = Model_Get(model);
    entity->modelGeneration = Resource_GetGeneration();
    entity->modelVersion = entity->model ? entity->model->version : -1;

    R_LoadModelview();

    R_Entity_SetKey();
    entity->pending = R_ENTITY_DERIVE_ALL;
}

void R_SetFog(int blendTexture, float distance)
{
    R_State.stats.setFog++;
    R_State.fog.texture = blendTexture;
    R_State.fog.distance = distance;
    /* Infinite for distance 0: a reciprocal of 0 would read as no fog at all. */
    R_State.fog.reciprocal = 1.0 / (double)distance;
}

void R_ClearStencil(void)
{
    R_State.stats.clearStencil++;
    if (!R_State.initialised)
        return;
    R_CheckError();
    glStencilMask(~0u);
    /* To the clear value 128 that R_BeginFrame set. */
    glClear(GL_STENCIL_BUFFER_BIT);
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* beam quads */

static void R_CrossNormalized(float out[3], const float a[3], const float b[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    float length = sqrtf(x * x + y * y + z * z);

    if (length != 0) {
        x /= length;
        y /= length;
        z /= length;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void R_BuildBeamQuad(float out[4][3], float startX, float startY, float startZ, float endX, float endY, float endZ,
                     float halfWidth)
{
    const float start[3] = {startX, startY, startZ};
    const float end[3] = {endX, endY, endZ};
    const float eye[3] = {(float)R_State.eye[0], (float)R_State.eye[1], (float)R_State.eye[2]};
    float along[3], toEyeFromStart[3], toEyeFromEnd[3], a[3], b[3];
    int i;

    for (i = 0; i < 3; i++) {
        along[i] = end[i] - start[i];
        toEyeFromStart[i] = eye[i] - start[i];
        toEyeFromEnd[i] = eye[i] - end[i];
    }
    R_CrossNormalized(a, along, toEyeFromStart);
    R_CrossNormalized(b, along, toEyeFromEnd);
    for (i = 0; i < 3; i++) {
        out[0][i] = start[i] + halfWidth * a[i];
        out[1][i] = end[i] + halfWidth * b[i];
        out[2][i] = end[i] - halfWidth * b[i];
        out[3][i] = start[i] - halfWidth * a[i];
    }
}
