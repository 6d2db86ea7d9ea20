/*
 * r_dyngl_fuzz.cpp -- arbitrary GL_EXTENSIONS texts, and drivers that lack
 * some entry points, through the binding and the renderer's probes on the
 * tests' GL table. Input: a byte n (taken modulo 8), n bytes naming the
 * slots the lookup hides (each modulo the slot count), then the text.
 * Whatever the driver says, no slot of an extension the binding reports
 * may be empty, and no slot of one it does not report may be filled.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "r_dyngl_local.h"
#include "r_main.h"
#include "test_gl.h"

#define FUZZ_EXT_ID(id, text) FUZZ_EXT_##id,
enum { DYNGL_EXTENSION_NAMES(FUZZ_EXT_ID) FUZZ_NUMEXTENSIONS };
#undef FUZZ_EXT_ID
#define FUZZ_EXT_TEXT(id, text) text,
static const char *const fuzz_extensions[FUZZ_NUMEXTENSIONS] = {DYNGL_EXTENSION_NAMES(FUZZ_EXT_TEXT)};
#undef FUZZ_EXT_TEXT
#define FUZZ_SLOT_V(name, ext, params, args) FUZZ_EXT_##ext,
#define FUZZ_SLOT_R(type, name, ext, params, args) FUZZ_EXT_##ext,
static const int fuzz_slotExtension[DYNGL_NUMENTRYPOINTS] = {DYNGL_ENTRYPOINT_LIST(FUZZ_SLOT_V, FUZZ_SLOT_R)};
#undef FUZZ_SLOT_V
#undef FUZZ_SLOT_R

static int Fuzz_HasFallback(int slot)
{
    return slot == DYNGL_SLOT_glDrawRangeElements || slot == DYNGL_SLOT_glLoadTransposeMatrixd ||
           slot == DYNGL_SLOT_glMultTransposeMatrixd;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    /* The probes print before any console exists, straight to standard output. */
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::set<std::string> hidden;
    std::set<int> hiddenSlots;
    size_t count = size ? data[0] % 8 : 0;
    size_t at = 1;
    int i;

    for (; hidden.size() < count && at < size; at++) {
        hiddenSlots.insert(data[at] % DYNGL_NUMENTRYPOINTS);
        hidden.insert(DynGL_SlotName(data[at] % DYNGL_NUMENTRYPOINTS));
    }
    TestGL_Reset();
    TestGL_SetRecording(false);
    TestGL_Hide(hidden);
    TestGL_Advertise(at < size ? std::string((const char *)data + at, size - at) : std::string());
    if (!TestGL_BindTable() || !DynGL_HasExtension("GL"))
        abort();

    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++) {
        const DynGL_EntryPoint &e = DynGL_EntryPoints[i];
        int extension = fuzz_slotExtension[i];
        if (e.active != e.resolved)
            abort();
        if (Fuzz_HasFallback(i)) {
            if (!e.resolved)
                abort();
        } else if (extension == FUZZ_EXT_CORE) {
            if (!e.resolved != (hiddenSlots.count(i) != 0))
                abort();
        } else if (!e.resolved != !DynGL_HasExtension(fuzz_extensions[extension])) {
            abort();
        }
    }

    /* The renderer probes only a binding it would start on. */
    if (!DynGL_MissingRequiredFunction(0)) {
        const R_Capabilities &caps = R_State.capabilities;
        R_CheckExtensions();
        if (caps.multitexture != DynGL_HasExtension("GL_ARB_multitexture") ||
            caps.vertexBufferObject != DynGL_HasExtension("GL_ARB_vertex_buffer_object") ||
            caps.shaderObjects != DynGL_HasExtension("GL_ARB_shader_objects") ||
            caps.vertexShader != DynGL_HasExtension("GL_ARB_vertex_shader") ||
            caps.stencilTwoSide != DynGL_HasExtension("GL_EXT_stencil_two_side"))
            abort();
        if (caps.fragmentShader != (DynGL_HasExtension("GL_ARB_fragment_shader") && caps.shaderObjects &&
                                    caps.vertexShader))
            abort();
    }

    DynGL_UnloadLibrary();
    for (i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
        if (DynGL_EntryPoints[i].active || DynGL_EntryPoints[i].resolved)
            abort();
    if (DynGL_HasExtension("GL"))
        abort();
    return 0;
}
