/*
 * r_dyngl_local.h -- what the binding (r_dyngl.cpp) and its checking stubs
 * (r_dyngl_stubs.cpp) share.
 */
#ifndef R_DYNGL_LOCAL_H
#define R_DYNGL_LOCAL_H

#include "r_dyngl.h"

/* The GL name of a slot ("glBegin" for slot 0). */
const char *DynGL_SlotName(int slot);
/* The checking stub of a slot, with the slot's signature. */
DynGL_Proc DynGL_StubFor(int slot);

#endif
