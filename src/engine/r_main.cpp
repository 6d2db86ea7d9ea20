/*
 * r_main.cpp -- the renderer's life cycle, extension probes, GL error
 * check points, scissor and screenshots.
 *
 * Checking is on from R_Init to the first R_BeginFrame, so start-up's GL
 * errors are always reported; from then on r_paranoid and r_errortrace
 * decide, read every frame.
 *
 * Screenshots are uncompressed Targa files "brasmok%06i.tga" in the user
 * copy of the game folder, the first free number from the counter on
 * (little-endian fields):
 *
 *   offset  size  value
 *   0       1     identification length 0
 *   1       1     colour-map type 0
 *   2       1     image type 2 (uncompressed true colour)
 *   3       5     colour-map fields, all 0
 *   8       2     x origin 0
 *   10      2     y origin 0
 *   12      2     width (u16)
 *   14      2     height (u16)
 *   16      1     bits per pixel 24
 *   17      1     descriptor 0 (no alpha, first row at the bottom)
 *   18      w*h*3 pixels blue, green, red; rows bottom to top, no padding
 */
#include "r_main.h"

#include <string.h>

#include "console.h"
#include "cvar.h"
#include "nfile.h"
#include "r_dyngl.h"
#include "r_state.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "texture.h"

#define R_SHADOWMAP_TILESIZE 2048
#define R_TARGA_HEADER 18

R_StateBlock R_State;

/* Outside R_State, which every start and stop zeroes: a request waits for the next drawn frame. */
static struct {
    int screenshot;
} r_requests;

typedef struct R_CvarRecord {
    const char *name;
    const char *defaultText;
    float minimum;
    float maximum;
    const char *description;
} R_CvarRecord;

static const R_CvarRecord r_cvars[] = {
    {"r_fontwidth", "8", 8, 32, "Width of system Font in pixels."},
    {"r_fontheight", "8", 8, 32, "Height of system Font in pixels."},
    {"r_paranoid", "0", 0, 1, "Checks for GL error reports during rendering"},
    {"r_errortrace", "0", 0, 1, "Prints all error checks during rendering, used to find driver crashs"},
    {"r_cacheframes", "1", 1, 1e9f, "How long shadow volume cache and animation cache should persist"},
};

/* ---------------------------------------------------------------------- */
/* error check points */

void R_ReportError(int code, const char *file, int line)
{
    const char *name = DynGL_ErrorName((GLenum)code);

    if (name)
        Con_Printf("^1%s at ^7%s:%i\n", name, file, line);
    else
        Con_Printf("^1GL UNKNOWN (%i) at ^7%s:%i\n", code, file, line);
}

void R_CheckErrorAt(const char *file, int line)
{
    if (R_State.traceErrors)
        Con_Printf("R_CheckError called at %s:%i\n", file, line);
    if (!R_State.checkErrors)
        return;
    R_State.lastError = (int)glGetError();
    if (R_State.lastError != GL_NO_ERROR)
        R_ReportError(R_State.lastError, file, line);
}

/* ---------------------------------------------------------------------- */
/* extension probes */

void R_CheckExtension(const char *name, int *flag, const char *commandLineSwitch)
{
    Con_Printf("Checking for %s: ", name);
    if (System_CheckParm(commandLineSwitch, 0)) {
        Con_Printf("Disabled. (Commandline)\n");
        *flag = 0;
        return;
    }
    *flag = DynGL_HasExtension(name);
    Con_Printf(*flag ? "Yes.\n" : "No.\n");
}

void R_CheckExtensions(void)
{
    R_Capabilities *caps = &R_State.capabilities;

    R_CheckError();
    caps->textureUnits = 1;

    R_CheckExtension("GL_ARB_multitexture", &caps->multitexture, "-nomtex");
    if (caps->multitexture) {
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &caps->textureUnits);
        caps->maxTextureImageUnits = caps->textureUnits;
        caps->maxTextureCoords = caps->textureUnits;
        R_CheckError();
        Con_Printf("(%d TMUs)\n", caps->textureUnits);
    }
    R_CheckExtension("GL_ARB_texture_env_combine", &caps->textureEnvCombine, "-nocombine");
    R_CheckExtension("GL_ARB_texture_cube_map", &caps->textureCubeMap, "-nocubemap");
    R_CheckExtension("GL_ARB_vertex_buffer_object", &caps->vertexBufferObject, "-novbo");
    R_CheckExtension("GL_ARB_shader_objects", &caps->shaderObjects, "-noshader");
    R_CheckExtension("GL_ARB_vertex_shader", &caps->vertexShader, "-noshader");
    if (caps->vertexShader) {
        glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB, &caps->maxVertexUniformComponents);
        glGetIntegerv(GL_MAX_VARYING_FLOATS_ARB, &caps->maxVaryingFloats);
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS_ARB, &caps->maxVertexAttribs);
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &caps->maxTextureImageUnits);
        glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB, &caps->maxVertexTextureImageUnits);
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB, &caps->maxCombinedTextureImageUnits);
        glGetIntegerv(GL_MAX_TEXTURE_COORDS_ARB, &caps->maxTextureCoords);
        R_CheckError();
    }
    R_CheckExtension("GL_ARB_fragment_shader", &caps->fragmentShader, "-noshader");
    if (caps->fragmentShader)
        glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB, &caps->maxFragmentUniformComponents);
    R_CheckExtension("GL_EXT_texture_filter_anisotropic", &caps->textureFilterAnisotropic, "-noanisotropic");
    R_CheckExtension("GL_EXT_stencil_two_side", &caps->stencilTwoSide, "-nostenciltwoside");
    R_CheckExtension("GL_ATI_separate_stencil", &caps->separateStencilATI, "-noseparatestencil");
    /* A program needs all three: the binding drops an incomplete extension while its siblings may stay. */
    if (!caps->shaderObjects || !caps->vertexShader)
        caps->fragmentShader = 0;
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* life cycle */

void R_RegisterCvars(void)
{
    size_t i;

    for (i = 0; i < sizeof(r_cvars) / sizeof(r_cvars[0]); i++) {
        const R_CvarRecord *record = &r_cvars[i];
        Cvar *existing = Cvar_Find(record->name);

        /* Registered at program start or by an earlier start (every mode change starts the renderer again). */
        if (existing && !(existing->flags & CVAR_DUMMY))
            continue;
        if (Cvar_Register(record->name, record->defaultText, record->description, CVAR_ENGINE | CVAR_KEEPDEFAULT))
            Cvar_SetLimits(record->name, record->minimum, record->maximum);
    }
}

/*
 * 1 when the bound GL can carry the renderer. Without a binding (a window
 * without GL, or none) it stays down quietly. A binding that lacks a core
 * function or the framebuffer objects it draws with is refused with one
 * line per missing item, once per window: no null slot is ever called.
 */
static int R_CanStart(void)
{
    const char *missing;
    int usable = 1;
    int n;

    if (!DynGL_HasExtension("GL"))
        return 0;
    for (n = 0; (missing = DynGL_MissingRequiredFunction(n)) != NULL; n++) {
        usable = 0;
        if (!R_State.startRefused)
            DynGL_BadFunction(missing, Con_Printf);
    }
    if (!DynGL_HasExtension("GL_EXT_framebuffer_object")) {
        usable = 0;
        if (!R_State.startRefused)
            Con_Printf("^1R_Init: the OpenGL driver lacks ^7GL_EXT_framebuffer_object\n");
    }
    if (!usable)
        R_State.startRefused = 1;
    return usable;
}

void R_RegisterCommands(void)
{
    Shell_Symbol *existing = Shell_FindSymbol(R_ReloadShadersCommand.name);

    /* Registered by an earlier start; a name some other symbol took is reported by the shell. */
    if (existing && existing->handler == R_ReloadShadersCommand.handler)
        return;
    Shell_RegisterSymbol(&R_ReloadShadersCommand, NULL);
}

void R_ShadowMap_SetupFBO(void)
{
    GLenum status;

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)R_State.shadowMap.framebuffer);
    R_CheckError();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D,
                              Texture_GetTexNum(R_State.shadowMap.texture), 0);
    R_CheckError();
    glDrawBuffer(GL_NONE);
    R_CheckError();
    glReadBuffer(GL_NONE);
    R_CheckError();
    status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    R_CheckError();
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
        Con_Printf("glCheckFramebufferStatus returned %i while setting up shadowmap fbo!\n", (int)status);
    /* Back to the window, so that a frame's clear and drawing outside the draw modes reach it. */
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void R_InitNoop(void)
{
}

void R_Init(void)
{
    GLuint framebuffer = 0;
    int q;

    if (R_State.initialised || !R_CanStart())
        return;
    memset(&R_State, 0, sizeof(R_State));
    R_State.initialised = 1;
    R_State.checkErrors = 1;
    R_State.traceErrors = 0;
    R_State.zone = Mem_CreateZone("renderer", NULL, 0, 0, __FILE__, __LINE__);

    R_RegisterCommands();
    R_RegisterCvars();
    R_CheckExtensions();
    R_State_Init();
    /* What loaded while the renderer was down holds no GL objects: it loads again on its next use. */
    Resource_Flush();
    R_State.fontTexture = Texture_Register("vxfont.tga", 1, 0, 0);
    R_State.whiteTexture = Texture_Register("white.tga", 1, 0, 0);

    for (q = 0; q < R_MAXQUADS; q++) {
        unsigned int *quad = &R_State.quadIndices[q * 6];
        unsigned int corner = (unsigned int)q * 4;
        quad[0] = corner;
        quad[1] = corner + 1;
        quad[2] = corner + 2;
        quad[3] = corner;
        quad[4] = corner + 2;
        quad[5] = corner + 3;
    }
    R_InitNoop();

    /* A 2 x 4 atlas of cascade tiles. */
    R_State.shadowMap.tileSize = R_SHADOWMAP_TILESIZE;
    R_State.shadowMap.width = 2 * R_SHADOWMAP_TILESIZE;
    R_State.shadowMap.height = 4 * R_SHADOWMAP_TILESIZE;
    R_State.shadowMap.texture = Texture_RegisterRenderTarget("SHADOWMAP", TEXTUREFLAG_DEPTH | TEXTUREFLAG_NEAREST,
                                                             R_State.shadowMap.width, R_State.shadowMap.height);

    R_CheckError();
    glGenFramebuffersEXT(1, &framebuffer);
    R_State.shadowMap.framebuffer = (int)framebuffer;
    R_CheckError();
    R_ShadowMap_SetupFBO();
}

void R_Shutdown(void)
{
    GLuint framebuffer;

    if (!R_State.initialised) {
        R_State.startRefused = 0;
        return;
    }
    R_CheckError();
    framebuffer = (GLuint)R_State.shadowMap.framebuffer;
    glDeleteFramebuffersEXT(1, &framebuffer);
    R_ShadowCache_NewFrame(0);
    /* Unloaded while the context still exists, so GL objects go with it. */
    Resource_Flush();
    R_ReloadShaders();
    R_CheckError();
    R_State.initialised = 0;
    Mem_FreeZone(R_State.zone);
    memset(&R_State, 0, sizeof(R_State));
}

void R_BeginFrame(double time)
{
    if (!R_State.initialised)
        R_Init();
    if (!R_State.initialised)
        return;
    R_State.checkErrors = Cvar_GetValue("r_paranoid")->intvalue;
    R_State.traceErrors = Cvar_GetValue("r_errortrace")->intvalue;

    memset(&R_State.stats, 0, sizeof(R_State.stats));
    R_CheckError();
    R_ShadowCache_NewFrame(Cvar_GetValue("r_cacheframes")->intvalue);

    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, System_State.width, System_State.height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    /* The HUD leaves depth writes off: the clear needs them on. */
    R_SetDepthTest(1);
    R_SetDepthMask(1);
    glClearDepth(1);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glClearStencil(128);
    glStencilMask(~0u);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    R_CheckError();

    R_State.frameTime = time;
    /* A flush unloaded the depth texture: load it again and attach it. */
    if (!Texture_IsLoaded(R_State.shadowMap.texture))
        R_ShadowMap_SetupFBO();
}

void R_EndFrame(void)
{
    R_CheckError();
}

/* ---------------------------------------------------------------------- */
/* scissor and screenshots */

void R_SetScissor(int x, int y, int width, int height)
{
    if (!R_State.initialised)
        return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, System_State.height - y - height, width, height);
}

void R_RequestScreenshot(void)
{
    r_requests.screenshot = 1;
}

int R_TakeScreenshotRequest(void)
{
    int requested = r_requests.screenshot;

    r_requests.screenshot = 0;
    return requested;
}

static void R_PutShort(unsigned char *p, int value)
{
    p[0] = (unsigned char)(value & 0xff);
    p[1] = (unsigned char)((value >> 8) & 0xff);
}

void R_WriteScreenshot(void)
{
    char name[32];
    size_t w = (size_t)System_State.width;
    size_t h = (size_t)System_State.height;
    size_t row = w * 3;
    size_t paddedRow;
    size_t length = R_TARGA_HEADER + row * h;
    GLint alignment = 4;
    unsigned char *buffer;
    unsigned char *pixels;
    size_t i;

    if (!R_State.initialised) {
        Con_Printf("^1R_WriteScreenshot: no OpenGL window to read\n");
        return;
    }
    R_CheckError();
    System_snprintf(name, sizeof(name), "brasmok%06i.tga", R_State.screenshotCounter);
    while (File_DoesFileExist(name)) {
        R_State.screenshotCounter++;
        System_snprintf(name, sizeof(name), "brasmok%06i.tga", R_State.screenshotCounter);
    }

    /* GL pads every packed row to its pack alignment; read padded, then close the gaps. */
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment < 1)
        alignment = 1;
    paddedRow = (row + (size_t)alignment - 1) / (size_t)alignment * (size_t)alignment;
    buffer = (unsigned char *)Mem_Alloc(R_State.zone, R_TARGA_HEADER + paddedRow * h, __FILE__, __LINE__);
    buffer[2] = 2;
    R_PutShort(buffer + 12, System_State.width);
    R_PutShort(buffer + 14, System_State.height);
    buffer[16] = 24;
    pixels = buffer + R_TARGA_HEADER;
    glReadPixels(0, 0, System_State.width, System_State.height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    R_CheckError();
    if (paddedRow != row)
        for (i = 1; i < h; i++)
            memmove(pixels + i * row, pixels + i * paddedRow, row);

    for (i = 0; i < w * h; i++) {
        unsigned char red = pixels[i * 3];
        pixels[i * 3] = pixels[i * 3 + 2];
        pixels[i * 3 + 2] = red;
    }

    Con_Printf("^6Writing ^7%s\n", name);
    File_WriteFile(name, buffer, length);
    Mem_Free(buffer, __FILE__, __LINE__);
    R_State.screenshotCounter++;
}
