/*
 * resource.h -- the resource cache: typed entries registered by name, each
 * handing out a small integer handle, loaded on first use into a zone of its
 * own, unloaded by a flush or by the per-pass purge of the least recently
 * used entries while the cache's memory exceeds a quota.
 * Depends on: nmemory, nstring, console, nfile (rescan on flush).
 */
#ifndef RESOURCE_H
#define RESOURCE_H

#include <stdint.h>

#include "nmemory.h"

typedef enum Resource_Type {
    RESOURCE_TYPE_NONE = 0,
    RESOURCE_TYPE_MODEL = 1,
    RESOURCE_TYPE_MODELANIM = 2,
    RESOURCE_TYPE_SOUND = 3,
    RESOURCE_TYPE_MATERIAL = 4,
    RESOURCE_TYPE_TEXTURE = 5,
    RESOURCE_TYPE_VIDEO = 6,
    RESOURCE_TYPE_EFFECT = 7,
    RESOURCE_NUMTYPES = 8
} Resource_Type;

/* Entries with this flag bit are never purged (they are still flushed). */
#define RESOURCE_FLAG_NOPURGE 0x80000000u

#define RESOURCE_INITIALCAPACITY 1024

struct Resource_Entry;

/* Releases what the payload holds outside its zone; must not free the zone. */
typedef void (*Resource_UnloadCallback)(struct Resource_Entry *entry);

typedef struct Resource_Entry {
    char *name;
    int32_t type;
    int32_t flags;
    double param;
    int32_t paramA;
    int32_t paramB;
    void *data;
    Mem_Zone *zone; /* non-null while loaded */
    uint32_t lastUsed;
    Resource_UnloadCallback unload;
} Resource_Entry;

void Resource_Init(void);
void Resource_Shutdown(void);

int Resource_Register(int type, const char *name, int32_t flags, double param, int32_t paramA, int32_t paramB);
Resource_Entry *Resource_Get(int type, int handle, int touch);
Resource_Entry *Resource_BeginLoad(int type, int handle, Resource_UnloadCallback unload);
void Resource_Unload(int type, int handle);
Resource_Entry *Resource_Touch(int type, int handle);
const char *Resource_GetName(int type, int handle);
uint32_t Resource_GetSize(int type, int handle);
uint32_t Resource_GetCRC32(int type, int handle);

/*
 * The get operation every type shares: the entry with a use stamp, loaded
 * through load when it has no zone yet; its data (null for a bad handle or
 * a failed load).
 */
void *Resource_GetData(int type, int handle, void (*load)(int handle));
/* The load of the placeholder types: a payload of four zero bytes. */
void Resource_LoadPlaceholder(int type, int handle, Resource_UnloadCallback unload);

void Resource_Flush(void);
void Resource_NewFrame(uint64_t quota, uint32_t window);

/* Number of entries of a type, entry 0 included; 0 for a bad type or before Resource_Init. */
int Resource_GetCount(int type);

/*
 * Changes whenever an entry begins a load or is unloaded and when a new
 * frame's use stamp begins: while it stays the same, a payload got again
 * is the one got before and getting it again marks nothing new.
 */
uint32_t Resource_GetGeneration(void);

#endif
