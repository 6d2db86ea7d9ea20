/*
 * r_dyngl.cpp -- the run-time OpenGL binding.
 *
 * Binding a context resolves every slot by name, then reads the driver's
 * extension string into the supported list (the core "GL" first) and vets
 * the slots: an advertised extension with a missing entry point moves to
 * the disabled list (every copy of its name), a missing core function
 * with a fallback gets the fallback, and every slot of an extension that
 * is not (or no longer) supported is cleared, so the program never calls
 * a function whose extension the driver did not advertise.
 *
 * The extension string comes from the driver: it is copied with a bound,
 * and names are cut at blanks inside the copy only.
 * Depends on: SDL (library loading, lookup, error text), matrix.
 */
#include "r_dyngl.h"

#include <SDL.h>
#include <stdlib.h>
#include <string.h>

#include "matrix.h"
#include "r_dyngl_local.h"

/* Longest extension string taken from a driver; real ones are a few tens of kilobytes. */
#define DYNGL_MAX_EXTENSIONS_LENGTH (1u << 20)

#define DYNGL_EXTENSION_ID(id, text) DYNGL_EXT_##id,
enum DynGL_Extension { DYNGL_EXTENSION_NAMES(DYNGL_EXTENSION_ID) DYNGL_NUMEXTENSIONS };
#undef DYNGL_EXTENSION_ID

#define DYNGL_EXTENSION_TEXT(id, text) text,
static const char *const dyngl_extensionNames[DYNGL_NUMEXTENSIONS] = {DYNGL_EXTENSION_NAMES(DYNGL_EXTENSION_TEXT)};
#undef DYNGL_EXTENSION_TEXT

typedef struct DynGL_SlotInfo {
    const char *name;
    int extension;
} DynGL_SlotInfo;

#define DYNGL_INFO_V(name, ext, params, args) {#name, DYNGL_EXT_##ext},
#define DYNGL_INFO_R(type, name, ext, params, args) {#name, DYNGL_EXT_##ext},
static const DynGL_SlotInfo dyngl_slots[DYNGL_NUMENTRYPOINTS] = {DYNGL_ENTRYPOINT_LIST(DYNGL_INFO_V, DYNGL_INFO_R)};
#undef DYNGL_INFO_V
#undef DYNGL_INFO_R

static_assert(DYNGL_NUMENTRYPOINTS == 135, "the entry-point table has 135 slots");

DynGL_EntryPoint DynGL_EntryPoints[DYNGL_NUMENTRYPOINTS];

/* Lists are circular through their header: an empty list's header points at itself. */
static struct {
    int loaded;
    char *extensionString; /* the driver's text, cut into names in place */
    char *coreName;        /* the heap copy of "GL" that names the supported list's first node */
    DynGL_ExtensionNode supported;
    DynGL_ExtensionNode disabled;
    Mat4 transposeScratch;
} dyngl_state;

/* ---------------------------------------------------------------------- */
/* extension lists */

static void DynGL_ListClear(DynGL_ExtensionNode *list)
{
    list->next = list;
    list->previous = list;
    list->name = NULL;
}

static void DynGL_ListUnlink(DynGL_ExtensionNode *node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
}

static void DynGL_ListAppend(DynGL_ExtensionNode *list, DynGL_ExtensionNode *node)
{
    node->previous = list->previous;
    node->next = list;
    list->previous->next = node;
    list->previous = node;
}

static void DynGL_ListFree(DynGL_ExtensionNode *list)
{
    while (list->next != list) {
        DynGL_ExtensionNode *node = list->next;
        DynGL_ListUnlink(node);
        free(node);
    }
}

static void DynGL_AddSupported(const char *name)
{
    DynGL_ExtensionNode *node = (DynGL_ExtensionNode *)calloc(1, sizeof(*node));

    if (!node)
        return;
    node->name = name;
    DynGL_ListAppend(&dyngl_state.supported, node);
}

static DynGL_ExtensionNode *DynGL_ListFind(DynGL_ExtensionNode *list, DynGL_ExtensionNode *from, const char *name)
{
    DynGL_ExtensionNode *node;

    for (node = from; node != list; node = node->next)
        if (!strcmp(node->name, name))
            return node;
    return NULL;
}

static void DynGL_FreeExtensions(void)
{
    DynGL_ListFree(&dyngl_state.supported);
    DynGL_ListFree(&dyngl_state.disabled);
    free(dyngl_state.extensionString);
    free(dyngl_state.coreName);
    dyngl_state.extensionString = NULL;
    dyngl_state.coreName = NULL;
}

/*
 * Reads GL_EXTENSIONS through the freshly resolved glGetString. A text
 * longer than the bound loses its last, cut name rather than keep a
 * shortened one that might match another extension.
 */
static void DynGL_ReadExtensions(void)
{
    DynGL_PFN_glGetString getString = (DynGL_PFN_glGetString)DynGL_EntryPoints[DYNGL_SLOT_glGetString].resolved;
    const char *text = getString ? (const char *)getString(GL_EXTENSIONS) : NULL;
    size_t length = text ? strnlen(text, DYNGL_MAX_EXTENSIONS_LENGTH) : 0;
    char *p;
    char *end;

    if (length == DYNGL_MAX_EXTENSIONS_LENGTH && text[length]) {
        while (length > 0 && text[length - 1] != ' ')
            length--;
    }
    dyngl_state.extensionString = (char *)malloc(length + 1);
    dyngl_state.coreName = (char *)malloc(sizeof("GL"));
    if (dyngl_state.coreName) {
        memcpy(dyngl_state.coreName, "GL", sizeof("GL"));
        DynGL_AddSupported(dyngl_state.coreName);
    }
    if (!dyngl_state.extensionString)
        return;
    if (length)
        memcpy(dyngl_state.extensionString, text, length);
    dyngl_state.extensionString[length] = 0;

    /* Each blank ends a name: a trailing blank adds nothing, doubled or leading blanks add empty names. */
    p = dyngl_state.extensionString;
    end = p + length;
    while (p < end) {
        char *blank = (char *)memchr(p, ' ', (size_t)(end - p));
        if (!blank)
            blank = end;
        *blank = 0;
        DynGL_AddSupported(p);
        p = blank + 1;
    }
}

/* ---------------------------------------------------------------------- */
/* slots */

const char *DynGL_SlotName(int slot)
{
    if (slot < 0 || slot >= DYNGL_NUMENTRYPOINTS)
        return "";
    return dyngl_slots[slot].name;
}

static int DynGL_FindSlot(const char *name)
{
    int i;

    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        if (!strcmp(dyngl_slots[i].name, name))
            return i;
    return -1;
}

static DynGL_Proc DynGL_Fallback(int slot)
{
    switch (slot) {
    case DYNGL_SLOT_glDrawRangeElements:
        return (DynGL_Proc)DynGL_Emulate_DrawRangeElements;
    case DYNGL_SLOT_glLoadTransposeMatrixd:
        return (DynGL_Proc)DynGL_Emulate_LoadTransposeMatrixd;
    case DYNGL_SLOT_glMultTransposeMatrixd:
        return (DynGL_Proc)DynGL_Emulate_MultTransposeMatrixd;
    default:
        return NULL;
    }
}

static int DynGL_SlotSupported(int slot)
{
    return DynGL_HasExtension(dyngl_extensionNames[dyngl_slots[slot].extension]);
}

/* ---------------------------------------------------------------------- */
/* public operations */

int DynGL_LoadLibrary(const char *path)
{
    if (dyngl_state.loaded) {
        SDL_SetError("DynGL_LoadLibrary: Library already loaded");
        return 0;
    }
    DynGL_ListClear(&dyngl_state.supported);
    DynGL_ListClear(&dyngl_state.disabled);
    if (SDL_GL_LoadLibrary(path) == -1) {
        SDL_SetError("DynGL_LoadLibrary: Can't load %s", path ? path : "the default OpenGL library");
        dyngl_state.loaded = 0;
        return 0;
    }
    dyngl_state.loaded = 1;
    return 1;
}

void DynGL_UnloadLibrary(void)
{
    if (!dyngl_state.loaded)
        return;
    DynGL_FreeExtensions();
    memset(DynGL_EntryPoints, 0, sizeof(DynGL_EntryPoints));
    memset(&dyngl_state, 0, sizeof(dyngl_state));
}

int DynGL_GetFuncs(DynGL_ReportFunc report)
{
    int i;

    if (!dyngl_state.loaded) {
        SDL_SetError("DynGL_GetFuncs: no OpenGL library loaded");
        return 0;
    }
    /* A second binding of one load starts over instead of stacking a second list on the first. */
    DynGL_FreeExtensions();

    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        DynGL_EntryPoints[i].resolved = (DynGL_Proc)SDL_GL_GetProcAddress(dyngl_slots[i].name);
    DynGL_ReadExtensions();

    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        if (DynGL_EntryPoints[i].resolved || !DynGL_SlotSupported(i))
            continue;
        if (DynGL_Fallback(i)) {
            DynGL_EntryPoints[i].resolved = DynGL_Fallback(i);
            continue;
        }
        /*
         * Each call disables one node of the extension: one the driver names
         * twice must go whole, or its other slots stay beside an empty one.
         */
        do
            DynGL_BadFunction(dyngl_slots[i].name, report);
        while (dyngl_slots[i].extension != DYNGL_EXT_CORE && DynGL_SlotSupported(i));
    }
    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        if (!DynGL_SlotSupported(i))
            DynGL_EntryPoints[i].resolved = NULL;

    DynGL_UseStubs(0);
    return 1;
}

int DynGL_HasExtension(const char *name)
{
    if (!dyngl_state.loaded || !name)
        return 0;
    return DynGL_ListFind(&dyngl_state.supported, dyngl_state.supported.next, name) != NULL;
}

void DynGL_DisableExtension(const char *name)
{
    DynGL_ExtensionNode *core;
    DynGL_ExtensionNode *node;

    if (!dyngl_state.loaded || !name)
        return;
    /* The core node stays: "GL" is never disabled. */
    core = dyngl_state.supported.next;
    if (core == &dyngl_state.supported)
        return;
    node = DynGL_ListFind(&dyngl_state.supported, core->next, name);
    if (!node)
        return;
    DynGL_ListUnlink(node);
    DynGL_ListAppend(&dyngl_state.disabled, node);
}

int DynGL_BadFunction(const char *name, DynGL_ReportFunc report)
{
    DynGL_EntryPoint *entry;
    DynGL_Proc fallback;
    int slot;

    if (!dyngl_state.loaded) {
        SDL_SetError("DynGL_BadFunction: no OpenGL library loaded");
        return 0;
    }
    slot = name ? DynGL_FindSlot(name) : -1;
    if (slot < 0)
        return 0;
    entry = &DynGL_EntryPoints[slot];
    fallback = DynGL_Fallback(slot);
    if (fallback) {
        if (entry->active == entry->resolved)
            entry->active = fallback;
        entry->resolved = fallback;
        return 1;
    }
    if (dyngl_slots[slot].extension != DYNGL_EXT_CORE) {
        DynGL_DisableExtension(dyngl_extensionNames[dyngl_slots[slot].extension]);
        return 0;
    }
    if (report)
        report("DynGL_BadFunction: Bad required function %s\n", name);
    return 0;
}

int DynGL_UseStubs(int on)
{
    int i;

    if (!dyngl_state.loaded) {
        SDL_SetError("DynGL_UseStubs: no OpenGL library loaded");
        return 0;
    }
    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        DynGL_EntryPoint *entry = &DynGL_EntryPoints[i];
        /* The stubs read the error through glGetError's slot, so it never gets one itself. */
        if (!on || i == DYNGL_SLOT_glGetError)
            entry->active = entry->resolved;
        else
            entry->active = entry->resolved ? DynGL_StubFor(i) : NULL;
    }
    return 1;
}

const char *DynGL_MissingRequiredFunction(int n)
{
    int i;

    if (!dyngl_state.loaded)
        return NULL;
    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        if (dyngl_slots[i].extension == DYNGL_EXT_CORE && !DynGL_EntryPoints[i].resolved && n-- == 0)
            return dyngl_slots[i].name;
    return NULL;
}

const char *DynGL_ErrorName(GLenum code)
{
    switch (code) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_TABLE_TOO_LARGE:
        return "GL_TABLE_TOO_LARGE";
    default:
        return NULL;
    }
}

/* ---------------------------------------------------------------------- */
/* fallbacks */

void DYNGL_APIENTRY DynGL_Emulate_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                                    const GLvoid *indices)
{
    if (DynGL_EntryPoints[DYNGL_SLOT_glDrawRangeElementsEXT].active)
        glDrawRangeElementsEXT(mode, start, end, count, type, indices);
    else
        glDrawElements(mode, count, type, indices);
}

/* GL's transpose form is our row-by-row Mat4; its plain form is the transpose of that. */
static const GLdouble *DynGL_Transpose(const GLdouble *m)
{
    memcpy(dyngl_state.transposeScratch.m, m, sizeof(dyngl_state.transposeScratch.m));
    Mat4_Transpose(&dyngl_state.transposeScratch, &dyngl_state.transposeScratch);
    return dyngl_state.transposeScratch.m;
}

void DYNGL_APIENTRY DynGL_Emulate_LoadTransposeMatrixd(const GLdouble *m)
{
    if (DynGL_EntryPoints[DYNGL_SLOT_glLoadTransposeMatrixdARB].active)
        glLoadTransposeMatrixdARB(m);
    else
        glLoadMatrixd(DynGL_Transpose(m));
}

void DYNGL_APIENTRY DynGL_Emulate_MultTransposeMatrixd(const GLdouble *m)
{
    if (DynGL_EntryPoints[DYNGL_SLOT_glMultTransposeMatrixdARB].active)
        glMultTransposeMatrixdARB(m);
    else
        glMultMatrixd(DynGL_Transpose(m));
}
