/*
 * r_dyngl_stubs.cpp -- the checking stubs of the OpenGL binding: one per
 * entry point, with its signature, calling the resolved function and then
 * reporting the GL error under the function's name. Between glBegin and
 * glEnd GL forbids glGetError, so there the stubs only count; glEnd's stub
 * reads the error once the pair is closed.
 * Depends on: r_dyngl (the table), console.
 */
#include <stdint.h>

#include "console.h"
#include "r_dyngl_local.h"

/* Calls per entry point since program start; never reset, not even by an unload. */
static struct {
    uint32_t calls[DYNGL_NUMENTRYPOINTS];
} dyngl_stubs;

void DynGL_ReportError(GLenum code, const char *function)
{
    const char *name = DynGL_ErrorName(code);

    if (name)
        Con_Printf("^1%s from ^7%s\n", name, function);
    else
        Con_Printf("^1GL UNKNOWN (%i) from ^7%s\n", (int)code, function);
}

static void DynGL_StubCheck(int slot)
{
    GLenum code;

    dyngl_stubs.calls[slot]++;
    if (dyngl_stubs.calls[DYNGL_SLOT_glBegin] != dyngl_stubs.calls[DYNGL_SLOT_glEnd])
        return;
    if (!DynGL_EntryPoints[DYNGL_SLOT_glGetError].active)
        return;
    code = glGetError();
    if (code != GL_NO_ERROR)
        DynGL_ReportError(code, DynGL_SlotName(slot));
}

/* The name is pasted, never passed on: passed on, it would expand to its call macro. */
#define DYNGL_STUB_V(name, ext, params, args)                                                                         \
    static void DYNGL_APIENTRY DynGL_Stub_##name params                                                               \
    {                                                                                                                 \
        ((DynGL_PFN_##name)DynGL_EntryPoints[DYNGL_SLOT_##name].resolved) args;                                       \
        DynGL_StubCheck(DYNGL_SLOT_##name);                                                                           \
    }
#define DYNGL_STUB_R(type, name, ext, params, args)                                                                   \
    static type DYNGL_APIENTRY DynGL_Stub_##name params                                                               \
    {                                                                                                                 \
        type result = ((DynGL_PFN_##name)DynGL_EntryPoints[DYNGL_SLOT_##name].resolved) args;                         \
        DynGL_StubCheck(DYNGL_SLOT_##name);                                                                           \
        return result;                                                                                                \
    }
DYNGL_ENTRYPOINT_LIST(DYNGL_STUB_V, DYNGL_STUB_R)
#undef DYNGL_STUB_V
#undef DYNGL_STUB_R

#define DYNGL_STUB_ENTRY_V(name, ext, params, args) (DynGL_Proc)DynGL_Stub_##name,
#define DYNGL_STUB_ENTRY_R(type, name, ext, params, args) (DynGL_Proc)DynGL_Stub_##name,
static const DynGL_Proc dyngl_stubTable[DYNGL_NUMENTRYPOINTS] = {
    DYNGL_ENTRYPOINT_LIST(DYNGL_STUB_ENTRY_V, DYNGL_STUB_ENTRY_R)};
#undef DYNGL_STUB_ENTRY_V
#undef DYNGL_STUB_ENTRY_R

DynGL_Proc DynGL_StubFor(int slot)
{
    if (slot < 0 || slot >= DYNGL_NUMENTRYPOINTS)
        return NULL;
    return dyngl_stubTable[slot];
}
