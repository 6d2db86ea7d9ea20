/*
 * r_main.h -- the renderer's state, start and stop, frame bracket,
 * extension probes, GL error check points, scissor and screenshots.
 *
 * The renderer starts once a GL window and its binding exist (R_Init from
 * the video-mode change) and stops before every mode change and at exit, so
 * its GL objects never outlive their context. In a window without GL it
 * stays down.
 * Depends on: r_dyngl, r_state, system (video mode, command line), nmemory,
 * console, cvar, resource (flushed on start and stop), texture (font, white
 * and shadow-map textures), r_shader (the shader cache), nfile (screenshots).
 */
#ifndef R_MAIN_H
#define R_MAIN_H

#include "nmemory.h"
#include "r_drawmode.h"
#include "r_shader.h"
#include "r_shadowcache.h"
#include "r_view.h"

/* Draw modes, each with its own batch, triangle and vertex counts. */
#define R_NUMDRAWMODES 13
/* Quads the quad index table covers. */
#define R_MAXQUADS 256
/* Vertices the scratch arrays hold. */
#define R_SCRATCHVERTICES 65536

/* Extension probe results; a flag is 1 when the extension is there and not switched off. */
typedef struct R_Capabilities {
    int multitexture;
    int textureUnits; /* 1 without multitexture */
    int textureEnvCombine;
    int textureCubeMap;
    int vertexBufferObject;
    int shaderObjects;
    int vertexShader;
    int maxVertexUniformComponents;
    int maxVaryingFloats;
    int maxVertexAttribs;
    int maxTextureImageUnits;
    int maxVertexTextureImageUnits;
    int maxCombinedTextureImageUnits;
    int maxTextureCoords;
    int fragmentShader;
    int maxFragmentUniformComponents;
    int textureFilterAnisotropic;
    int stencilTwoSide;
    int separateStencilATI;
} R_Capabilities;

typedef struct R_DrawModeStats {
    unsigned int batches;
    unsigned int triangles;
    unsigned int vertices;
} R_DrawModeStats;

/* Per-frame counters, zeroed by R_BeginFrame. */
typedef struct R_FrameStats {
    unsigned int setLight;
    unsigned int setEntity;
    unsigned int setDrawMode;
    unsigned int setFog;
    unsigned int setGlobalLighting;
    unsigned int clearStencil;
    unsigned int shadowRebuilds;
    unsigned int shadowSourceVertices;
    unsigned int shadowSourceTriangles;
    unsigned int shadowVolumeVertices;
    unsigned int shadowVolumeTriangles;
    R_DrawModeStats drawModes[R_NUMDRAWMODES];
} R_FrameStats;

/* The 2D screen rectangle (R_Set2DScreen): text stops at its width. */
typedef struct R_Screen2D {
    float x;
    float y;
    float width;
    float height;
} R_Screen2D;

/* What GL has bound, so redundant binds are skipped; kept true across deletes. */
typedef struct R_BindCache {
    int activeUnit;
    int clientUnit;
    unsigned int vertexBuffer;
    unsigned int elementBuffer;
} R_BindCache;

typedef struct R_ShadowMapInfo {
    int width;
    int height;
    int tileSize;
    int texture; /* texture resource index */
    int framebuffer;
} R_ShadowMapInfo;

/* Zeroed as a whole by R_Init before it fills it and by R_Shutdown after it has released everything. */
typedef struct R_StateBlock {
    int initialised;
    int checkErrors; /* check points read and report the GL error */
    int traceErrors; /* check points print where they are */
    double frameTime;
    R_Screen2D screen2D;
    Mem_Zone *zone; /* "renderer" */
    int whiteTexture;
    int fontTexture;
    int drawMode; /* the R_DrawMode entered last */
    int offsetMapping; /* lets the lit passes choose offset mapping; nothing turns it on */
    R_ShaderCache shaders;
    R_Capabilities capabilities;
    int lastError; /* what the last check point that looked read */
    R_BindCache bindings;
    R_ShadowMapInfo shadowMap;
    /* The current view, light, entity, lighting and fog (r_view). */
    R_View view;
    Mat4 modelview; /* view matrix x entity matrix, as loaded into GL */
    double viewColumns[16]; /* the current view's view matrix, column-major */
    Vec3d eye;      /* world position of the current view's camera */
    R_LightBlock light;
    R_GlobalLightingBlock globalLighting;
    R_EntityBlock entity;
    R_FogBlock fog;
    R_View cascadeViews[R_MAXCASCADEVIEWS];
    double previousSpeedsTime;
    R_FrameStats stats;
    int screenshotCounter;
    unsigned int quadIndices[R_MAXQUADS * 6];
    float scratchPositions[R_SCRATCHVERTICES * 3];
    float scratchTexCoords[R_SCRATCHVERTICES * 2];
    /* R_Init found the bound GL unusable and said so; cleared when the window goes. */
    int startRefused;
    R_BatchScratch batchScratch;
    R_ShadowCache shadowCache;
} R_StateBlock;

extern R_StateBlock R_State;

/* The renderer's cvars; at program start, so that start-up scripts and '+' commands find them. */
void R_RegisterCvars(void);
void R_Init(void);
void R_Shutdown(void);
void R_BeginFrame(double time);
void R_EndFrame(void);

/* A check point after GL work: two flag tests while checking and tracing are off. */
#define R_CheckError()                                                                                                \
    do {                                                                                                              \
        if (R_State.checkErrors || R_State.traceErrors)                                                               \
            R_CheckErrorAt(__FILE__, __LINE__);                                                                       \
    } while (0)
void R_CheckErrorAt(const char *file, int line);
void R_ReportError(int code, const char *file, int line);

void R_RegisterCommands(void);
/* Attaches the "SHADOWMAP" texture (loading it if needed) to the shadow-map framebuffer. */
void R_ShadowMap_SetupFBO(void);

void R_CheckExtensions(void);
void R_CheckExtension(const char *name, int *flag, const char *commandLineSwitch);
void R_InitNoop(void);

/* Scissor on a rectangle of the window, y counted down from its top edge. */
void R_SetScissor(int x, int y, int width, int height);

/* The "screenshot" command: the next drawn frame is saved. The request survives R_Init and R_Shutdown. */
void R_RequestScreenshot(void);
/* 1 once for a pending request, which it clears (the platform's frame end). */
int R_TakeScreenshotRequest(void);
void R_WriteScreenshot(void);

#endif
