/*
 * resource.cpp -- the resource cache.
 *
 * Each type keeps an array of entry pointers; handle i is index i, entry 0
 * is an empty record meaning "none". Entries are never removed, and since
 * the array holds pointers, an entry stays where it is when the array grows
 * (a loader may register more resources of its own type while it holds one).
 */
#include "resource.h"

#include <string.h>

#include "console.h"
#include "cvar.h"
#include "nfile.h"
#include "nstring.h"
#include "shell.h"

// When the use counter reaches the first value, the second is taken off it and off each entry's
// stamp: the counter goes from 2000000 to 1000000 and a stamp of 1999990 to 999990, so the age of
// 10 is kept. The amount taken off must stay no larger than the threshold, or the unsigned counter
// would wrap.
#define RESOURCE_REBASE_AT 2000000u
#define RESOURCE_REBASE_BY 1000000u

// count includes the empty record at index 0, so valid handles run from 1 to count - 1 and count
// is the next handle to give out.
typedef struct Resource_TypeTable {
    int count;
    int capacity;
    Resource_Entry **entries;
} Resource_TypeTable;

static struct {
    Mem_Zone *zone; /* null: not initialised */
    Resource_TypeTable types[RESOURCE_NUMTYPES];
    uint32_t useCounter;
} resource_state;

/* See Resource_GetGeneration; outside the state block so that a restart never repeats a value. */
static uint32_t resource_generation;

// Null before Resource_Init, for RESOURCE_TYPE_NONE and for types out of range, so callers need
// only this one check.
static Resource_TypeTable *Resource_TableOf(int type)
{
    if (!resource_state.zone || type <= RESOURCE_TYPE_NONE || type >= RESOURCE_NUMTYPES)
        return NULL;
    return &resource_state.types[type];
}

// No caller sets zone, data or lastUsed on a new entry, yet a null zone is read as "not loaded":
// this relies on Mem_Alloc returning zeroed memory.
static Resource_Entry *Resource_NewEntry(void)
{
    return (Resource_Entry *)Mem_Alloc(resource_state.zone, sizeof(Resource_Entry), __FILE__, __LINE__);
}

static void Resource_Cmd_Flush(void *data)
{
    (void)data;
    Resource_Flush();
}

static const Shell_CommandRecord Resource_FlushCommand = {
    "resource_flush", "Unload all resources (models/textures/sounds/etc), useful for reloading them.",
    "Usage: resource_flush", "", Resource_Cmd_Flush, NULL, 0};

void Resource_Init(void)
{
    int type;

    if (resource_state.zone)
        return;
    memset(&resource_state, 0, sizeof(resource_state));
    resource_generation++;
    resource_state.useCounter = 1;
    resource_state.zone = Mem_CreateZone("Resources", NULL, 0, 0, __FILE__, __LINE__);
    // Each table gets its record 0, type 0 included, because the rebase in Resource_NewFrame walks
    // all of them from index 0.
    for (type = 0; type < RESOURCE_NUMTYPES; type++) {
        Resource_TypeTable *table = &resource_state.types[type];
        table->capacity = RESOURCE_INITIALCAPACITY;
        table->entries = (Resource_Entry **)Mem_Alloc(resource_state.zone, sizeof(Resource_Entry *) * table->capacity,
                                                      __FILE__, __LINE__);
        table->entries[0] = Resource_NewEntry();
        table->count = 1;
    }
    Shell_RegisterRecord(&Resource_FlushCommand);
    Cvar_Register("model_maxbatchtris", "1060",
                  "Maximum desired triangle count in a single render batch (model chunk), affects rendering performance",
                  CVAR_ENGINE | CVAR_KEEPDEFAULT);
}

void Resource_Shutdown(void)
{
    if (!resource_state.zone)
        return;
    // Must come before the zone is freed: the unload callbacks still need their entries and
    // payloads.
    Resource_Flush();
    Shell_UnregisterSymbol(Resource_FlushCommand.name);
    Shell_UnregisterSymbol("model_maxbatchtris");
    Mem_FreeZone(resource_state.zone);
    memset(&resource_state, 0, sizeof(resource_state));
    resource_generation++;
}

int Resource_Register(int type, const char *name, int32_t flags, double param, int32_t paramA, int32_t paramB)
{
    Resource_TypeTable *table = Resource_TableOf(type);
    Resource_Entry *entry;
    int i;

    if (!table || !name || !*name)
        return 0;
    // A resource is identified by its name, ignoring case, together with flags and all three
    // parameters; the same name with other flags gets a handle of its own.
    for (i = 1; i < table->count; i++) {
        entry = table->entries[i];
        if (entry->type == type && entry->flags == flags && entry->param == param && entry->paramA == paramA &&
            entry->paramB == paramB && !String_CompareNoCase(entry->name, name))
            return i;
    }
    if (table->count == table->capacity) {
        // Keeps the doubling within an int: 0x40000000 x 2 would already overflow.
        if (table->capacity > 0x3FFFFFFF)
            return 0;
        table->capacity *= 2;
        Mem_Realloc(resource_state.zone, (void **)&table->entries, sizeof(Resource_Entry *) * table->capacity,
                    __FILE__, __LINE__);
    }
    entry = Resource_NewEntry();
    String_Set(&entry->name, resource_state.zone, name, __FILE__, __LINE__);
    entry->type = type;
    entry->flags = flags;
    entry->param = param;
    entry->paramA = paramA;
    entry->paramB = paramB;
    table->entries[table->count] = entry;
    return table->count++;
}

Resource_Entry *Resource_Get(int type, int handle, int touch)
{
    Resource_TypeTable *table = Resource_TableOf(type);
    Resource_Entry *entry;

    if (!table || handle <= 0 || handle >= table->count)
        return NULL;
    entry = table->entries[handle];
    if (touch)
        entry->lastUsed = resource_state.useCounter;
    return entry;
}

Resource_Entry *Resource_Touch(int type, int handle)
{
    return Resource_Get(type, handle, 1);
}

// The entry keeps its handle, name and parameters, so it can be loaded again later. Unloading one
// that is not loaded does nothing.
void Resource_Unload(int type, int handle)
{
    // Looked up without touching, since unloading is not a use.
    Resource_Entry *entry = Resource_Get(type, handle, 0);

    if (!entry || !entry->zone)
        return;
    resource_generation++;
    // The callback runs while the entry's zone still exists, so it can read the payload; an entry
    // whose load left no data skips it.
    if (entry->data && entry->unload)
        entry->unload(entry);
    Mem_FreeZone(entry->zone);
    entry->zone = NULL;
    /*
     * A type whose payload another thread reads (sounds: the audio callback)
     * clears the pointer in its callback, under its lock; writing it again
     * here, outside that lock, would race with the reader.
     */
    if (entry->data)
        entry->data = NULL;
}

Resource_Entry *Resource_BeginLoad(int type, int handle, Resource_UnloadCallback unload)
{
    Resource_Entry *entry = Resource_Get(type, handle, 1);

    if (!entry)
        return NULL;
    // Has to happen before the new callback is stored, so that the old payload is released by the
    // callback it was loaded with.
    if (entry->zone)
        Resource_Unload(type, handle);
    resource_generation++;
    entry->lastUsed = resource_state.useCounter;
    entry->unload = unload;
    entry->zone = Mem_CreateZone(entry->name, resource_state.zone, 0, 0, __FILE__, __LINE__);
    return entry;
}

// The zone, not the data, marks an entry as loaded. A loader that began a load but set no data
// gives null here, and is not called again until the entry is unloaded.
void *Resource_GetData(int type, int handle, void (*load)(int handle))
{
    Resource_Entry *entry = Resource_Get(type, handle, 1);

    if (!entry)
        return NULL;
    if (!entry->zone)
        load(handle);
    return entry->data;
}

// The few bytes give the entry a non-null payload, so Resource_GetData returns a pointer and does
// not call the loader.
void Resource_LoadPlaceholder(int type, int handle, Resource_UnloadCallback unload)
{
    Resource_Entry *entry = Resource_BeginLoad(type, handle, unload);

    if (entry)
        entry->data = Mem_Alloc(entry->zone, 4, __FILE__, __LINE__);
}

const char *Resource_GetName(int type, int handle)
{
    Resource_Entry *entry = Resource_Get(type, handle, 0);

    return entry ? entry->name : NULL;
}

uint32_t Resource_GetSize(int type, int handle)
{
    (void)type;
    (void)handle;
    return 0;
}

uint32_t Resource_GetCRC32(int type, int handle)
{
    (void)type;
    (void)handle;
    return 0;
}

void Resource_Flush(void)
{
    int type;
    int i;

    if (!resource_state.zone)
        return;
    for (type = 1; type < RESOURCE_NUMTYPES; type++)
        for (i = 1; i < resource_state.types[type].count; i++)
            Resource_Unload(type, i);
    File_Rescan();
}

/* Unloads every purgeable entry last used before stamp. */
static void Resource_PurgeOlderThan(uint32_t stamp)
{
    int type;
    int i;

    for (type = 1; type < RESOURCE_NUMTYPES; type++) {
        Resource_TypeTable *table = &resource_state.types[type];
        for (i = 1; i < table->count; i++) {
            Resource_Entry *entry = table->entries[i];
            if (entry->zone && entry->lastUsed < stamp && !((uint32_t)entry->flags & RESOURCE_FLAG_NOPURGE))
                Resource_Unload(type, i);
        }
    }
}

// Advances the clock that stamps are taken from, then purges oldest first while the cache is over
// quota. With the counter at 500 and a window of 10, the first pass unloads what was last used
// before 490, the next before 491, and the last before 499. Entries stamped 499 or 500 survive
// even if the quota is still exceeded.
void Resource_NewFrame(uint64_t quota, uint32_t window)
{
    uint64_t size;
    uint32_t stamp;

    if (!resource_state.zone)
        return;
    // Raised each frame even if nothing was unloaded, so a generation noted in one frame does not
    // match in the next.
    resource_generation++;
    resource_state.useCounter++;
    if (resource_state.useCounter >= RESOURCE_REBASE_AT) {
        int type;
        int i;
        /* Older stamps clamp to 0 rather than wrap, so they stay the first to go. */
        resource_state.useCounter -= RESOURCE_REBASE_BY;
        for (type = 0; type < RESOURCE_NUMTYPES; type++) {
            Resource_TypeTable *table = &resource_state.types[type];
            for (i = 0; i < table->count; i++) {
                Resource_Entry *entry = table->entries[i];
                entry->lastUsed = entry->lastUsed >= RESOURCE_REBASE_BY ? entry->lastUsed - RESOURCE_REBASE_BY : 0;
            }
        }
    }
    size = Mem_ZoneSize(resource_state.zone, 1);
    if (size <= quota)
        return;
    Con_Printf("^6Resource_NewFrame: purging resources to meet quota (%llu > %llu quota bytes)\n",
               (unsigned long long)size, (unsigned long long)quota);
    // Keeps the unsigned subtraction below from wrapping. A window of 0 purges nothing.
    if (window > resource_state.useCounter)
        window = resource_state.useCounter;
    for (stamp = resource_state.useCounter - window; stamp < resource_state.useCounter && size > quota; stamp++) {
        Resource_PurgeOlderThan(stamp);
        size = Mem_ZoneSize(resource_state.zone, 1);
    }
}

uint32_t Resource_GetGeneration(void)
{
    return resource_generation;
}

// Counts the empty record too: three registered resources give 4, and a loop over handles runs
// from 1 to below this value.
int Resource_GetCount(int type)
{
    Resource_TypeTable *table = Resource_TableOf(type);

    return table ? table->count : 0;
}
