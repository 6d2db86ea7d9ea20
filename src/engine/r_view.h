/*
 * r_view.h -- views (perspective camera, orthographic 2D screen, sun
 * shadow-map cascade, light cube side) and the current view, light,
 * entity, global lighting and fog of the renderer, with the entity-space
 * values that batch drawing and the shadow-volume builder read.
 *
 * Views are plain records filled by the builders and made current by
 * R_SetView; GL sees the view matrix times the current entity matrix as
 * its modelview whichever of the two is set last.
 * Depends on: matrix, r_main (R_State, check points), r_dyngl, system
 * (window size), texture (the default cube filter), model (Model_Get).
 */
#ifndef R_VIEW_H
#define R_VIEW_H

#include "matrix.h"

struct Model;

/* Cascade views R_SetView keeps for the shaders. */
#define R_MAXCASCADEVIEWS 8

typedef struct R_View {
    Mat4 camera;     /* the camera in the world: forward, left, up, origin */
    Mat4 view;       /* world to GL eye space */
    Mat4 projection;
    /* GL window coordinates, y from the bottom edge; atlas texels for shadow-map views */
    int x;
    int y;
    int width;
    int height;
    int perspective;
    int shadowMap; /* renders into the shadow-map atlas */
    int index;     /* cascade number or cube side */
    /* -far / (far - near) and far x near / (far - near); 1 and 0 for sun cascades */
    float depthScale;
    float depthOffset;
    /* sun cascades only */
    float shadowScaleX;
    float shadowScaleY;
    float tileCentreX;
    float tileCentreY;
    float range;
} R_View;

typedef struct R_LightBlock {
    int active;
    int id;
    int version;
    Vec3d origin; /* world */
    int cubeTexture;
    float ambient[3]; /* scales already multiplied by the light's colour */
    float diffuse[3];
    float specular[3];
    Mat4 matrix;
    Mat4 inverse;
} R_LightBlock;

typedef struct R_GlobalLightingBlock {
    float ambient[3];
    float sunDiffuse[3];
    float sunSpecular[3];
    Vec3d sunDirection; /* world */
    float glowScale[3];
    int sunShadowMap;
} R_GlobalLightingBlock;

/* The entity matrix is all zeros from R_Init until the first R_SetEntity. */
typedef struct R_EntityBlock {
    struct Model *model; /* null when none */
    uint32_t modelGeneration; /* Resource_GetGeneration when the model was got */
    int modelIndex;
    int shadowCacheKey; /* (light id x 256 + entity id) & 0xFFFF */
    int id;
    int version;
    int modelVersion; /* -1 without a model */
    double radius;
    Vec3d eye;         /* entity space */
    Vec3d lightOrigin; /* entity space */
    Mat4 matrix;
    Mat4 inverse;
    Mat4 entityToLight; /* light inverse x entity matrix */
    Mat4 lightToEntity; /* entity inverse x light matrix */
    double lightAxisLength[3]; /* lengths of the light-to-entity matrix's columns 0, 1, 2 */
    double lightAxisLongest;
    double shadowProjectionDistance; /* longest axis + 2 x radius */
    int lightmapTexture;
    Vec3d sunDirection; /* entity space, unit length unless the sun direction is zero */
    /*
     * R_ENTITY_DERIVE_* bits: derived values not yet computed from the
     * inputs they were last set from; R_GetEntity brings them up to date.
     */
    int pending;
} R_EntityBlock;

#define R_ENTITY_DERIVE_INVERSE 1 /* inverse, eye */
#define R_ENTITY_DERIVE_LIGHT 2   /* with a light: light origin, entity-to-light matrix */
#define R_ENTITY_DERIVE_SHADOW 4  /* with a light: light-to-entity matrix, its axes, projection distance */
#define R_ENTITY_DERIVE_SUN 8     /* sun direction */
#define R_ENTITY_DERIVE_ALL 15

typedef struct R_FogBlock {
    int texture; /* blend texture; 0 = no fog */
    float distance;
    double reciprocal; /* infinite for distance 0 */
} R_FogBlock;

/* x and y count from the window's top-left corner; slopes are tangents of the half field of view. */
void R_View_SetPerspective(R_View *view, int x, int y, int width, int height, const Mat4 *camera, float slopeX,
                           float slopeY, float nearClip, float farClip);
/* A projected rectangle whose y grows downward. */
void R_View_SetOrtho(R_View *view, int x, int y, int width, int height, float left, float top, float rectWidth,
                     float rectHeight, float nearClip, float farClip);
void R_View_SetSunShadowCascade(R_View *view, unsigned int cascade, unsigned int tileSize, const Mat4 *matrix,
                                float range, float scaleRatio);
/* Sides 0-5 look along +X, -X, +Y, -Y, +Z, -Z of the light matrix; another side gives a zeroed view. */
void R_View_SetCubeSide(R_View *view, unsigned int side, unsigned int tileSize, unsigned int border,
                        const Mat4 *matrix, float nearClip, float farClip);

void R_SetView(const R_View *view);
/* Binds the shadow-map framebuffer and clears the cascades' area of the atlas; it stays bound. */
void R_ShadowMap_Begin(unsigned int tileSize, unsigned int cascadeCount);

void R_SetGlobalLighting(const float glowScale[3], const float ambient[3], const float sunDiffuse[3],
                         const float sunSpecular[3], const Vec3d sunDirection, int sunShadowMap);
/* A null matrix or colour means no light; a cube texture of 0 means "engine/default". */
void R_SetLight(int id, int version, const Mat4 *matrix, const float colour[3], int cubeTexture,
                const float ambientScale[3], const float diffuseScale[3], const float specularScale[3]);
void R_UpdateEntityLighting(void);
/*
 * A null matrix means identity. The entity-space values (inverse, eye,
 * light and sun) are derived when first read through R_GetEntity, from the
 * inputs as they stood at this call: a pass that reads none of them (sun
 * cascades, cached shadow volumes) does not pay for them.
 */
void R_SetEntity(int id, int version, const Mat4 *matrix, float radius, int model, int lightmapTexture);
/* The current entity with every derived value up to date; with those of the R_ENTITY_DERIVE_* bits. */
const R_EntityBlock *R_GetEntity(void);
const R_EntityBlock *R_DeriveEntity(int bits);
void R_SetFog(int blendTexture, float distance);
/* To 128, within the scissor rectangle in force. */
void R_ClearStencil(void);
/* Corners of a quad along start-end that faces the current eye. */
void R_BuildBeamQuad(float out[4][3], float startX, float startY, float startZ, float endX, float endY, float endZ,
                     float halfWidth);

#endif
