/*
 * bench_noopgl.h -- a GL entry-point table of no-ops, so a benchmark of the
 * renderer measures the renderer's own work. Each benchmark is one program
 * of one source file, which includes this once.
 * Depends on: the run-time GL binding's entry-point list.
 */
#ifndef BENCH_NOOPGL_H
#define BENCH_NOOPGL_H

#include "r_dyngl.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define NOOP_V(name, ext, params, args)                                                                               \
    static void DYNGL_APIENTRY Noop_##name params {}
#define NOOP_R(type, name, ext, params, args)                                                                         \
    static type DYNGL_APIENTRY Noop_##name params { return (type)0; }
DYNGL_ENTRYPOINT_LIST(NOOP_V, NOOP_R)
#undef NOOP_V
#undef NOOP_R
#pragma GCC diagnostic pop

#define SLOT_V(name, ext, params, args) (DynGL_Proc)Noop_##name,
#define SLOT_R(type, name, ext, params, args) (DynGL_Proc)Noop_##name,
static const DynGL_Proc Bench_NoopGL[DYNGL_NUMENTRYPOINTS] = {DYNGL_ENTRYPOINT_LIST(SLOT_V, SLOT_R)};
#undef SLOT_V
#undef SLOT_R

#endif
