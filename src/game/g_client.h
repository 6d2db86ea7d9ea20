/*
 * g_client.h -- the client's globals.
 */
#ifndef G_CLIENT_H
#define G_CLIENT_H

#include "nmemory.h"

typedef struct G_ClientGlobalsBlock {
    Mem_Zone *zone; /* "Client" */
    int open;
    int grabWish;
    int framesThisSecond;
    double framesPerSecond;
    double secondStart;
} G_ClientGlobalsBlock;

extern G_ClientGlobalsBlock G_ClientGlobals;

#endif
