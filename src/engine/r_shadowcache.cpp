/*
 * r_shadowcache.cpp -- the shadow-volume cache.
 *
 * Chains link entries by index, so the pool may move when it grows. Freed
 * entries are reused lowest first, which keeps the pool dense and the aging
 * walk short (it stops at the used count).
 */
#include "r_shadowcache.h"

#include <string.h>

#include "nmemory.h"
#include "r_main.h"

// Masks a key to 16 bits, so a masked key indexes one of the R_SHADOWCACHE_HEADS chain heads
// directly.
#define R_SHADOWCACHE_KEYMASK 0xFFFFu

static R_ShadowCache *R_ShadowCache_State(void)
{
    return &R_State.shadowCache;
}

// Goes through unsigned so that a negative key also lands in range: -1 becomes 65535. Get and
// Alloc both mask, and an entry stores the masked key, so freeing finds the same chain again.
static int R_ShadowCache_MaskKey(int key)
{
    return (int)((unsigned int)key & R_SHADOWCACHE_KEYMASK);
}

/* The pool and the chain heads appear on first use. */
static void R_ShadowCache_Start(void)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    int i;

    // The entries pointer doubles as the "already started" flag, so a repeated call costs one test
    // and leaves the live chains alone.
    if (cache->entries)
        return;
    cache->capacity = R_SHADOWCACHE_MINCAPACITY;
    cache->entries = (R_ShadowCacheEntry *)Mem_Alloc(R_State.zone, sizeof(R_ShadowCacheEntry) * (size_t)cache->capacity,
                                                     __FILE__, __LINE__);
    cache->freeStart = 0;
    cache->usedCount = 0;
    // 0 is a valid pool index, so an empty chain needs -1; zeroed heads would make each chain
    // begin at entry 0.
    for (i = 0; i < R_SHADOWCACHE_HEADS; i++)
        cache->heads[i] = -1;
}

/* Doubles the pool; the zone allocator zeroes the new entries, which makes them free. */
static void R_ShadowCache_Grow(void)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    int capacity = cache->capacity * 2;

    if (capacity < R_SHADOWCACHE_MINCAPACITY)
        capacity = R_SHADOWCACHE_MINCAPACITY;
    // The array may move here. Heads and next links are indices and stay valid, but an
    // R_ShadowCacheEntry pointer taken before the call does not.
    Mem_Realloc(R_State.zone, (void **)&cache->entries, sizeof(R_ShadowCacheEntry) * (size_t)capacity, __FILE__,
                __LINE__);
    cache->capacity = capacity;
}

// Returns the lowest free index or -1. Starting at freeStart is enough because no entry below it
// is free.
static int R_ShadowCache_FindFree(void)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    int i;

    for (i = cache->freeStart; i < cache->capacity; i++)
        if (cache->entries[i].state == R_SHADOWCACHE_FREE)
            return i;
    return -1;
}

void R_ShadowCache_NewFrame(int maxAge)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    int i;

    // The frame advances before the walk, so an entry used in the previous frame has age 1: maxAge
    // 0 drops it, maxAge 1 keeps it.
    cache->frame++;
    R_ShadowCache_Start();
    // usedCount is read again on each turn because FreeEntry may lower it. Freeing clears an entry
    // in place and moves no other, so walking upwards skips none.
    for (i = 0; i < cache->usedCount; i++) {
        const R_ShadowCacheEntry *entry = &cache->entries[i];
        // The unsigned difference stays right when the frame counter wraps. At frame 10 an entry
        // last used in frame 7 has age 3: freed with maxAge 2, kept with maxAge 3.
        if (entry->state != R_SHADOWCACHE_FREE && cache->frame - entry->lastUsedFrame > (unsigned int)maxAge)
            R_ShadowCache_FreeEntry(i);
    }
}

R_ShadowCacheEntry *R_ShadowCache_Get(int key, int entityId, int entityVersion, int lightId, int lightVersion,
                                      int modelVersion, int darkSide, int numBatches, uint64_t batchHash)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    R_ShadowCacheEntry *entry = NULL;
    int index;

    R_ShadowCache_Start();
    key = R_ShadowCache_MaskKey(key);
    // Different pairs can share a chain: light 1 with entity 0 and light 0 with entity 256 both
    // give key 256. That is why both ids are compared and not just the key.
    for (index = cache->heads[key]; index >= 0; index = cache->entries[index].next) {
        entry = &cache->entries[index];
        if (entry->state == R_SHADOWCACHE_VOLUME && entry->entityId == entityId && entry->lightId == lightId)
            break;
    }
    if (index >= 0) {
        /*
         * The volume holds only the batches it was built from and one side:
         * a new list (the view culls and splits them per camera) or the
         * other side needs a new volume just as a new version does.
         */
        if (entry->entityVersion != entityVersion || entry->lightVersion != lightVersion ||
            entry->modelVersion != modelVersion || entry->darkSide != (darkSide != 0) ||
            entry->numBatches != numBatches || entry->batchHash != batchHash)
            entry->rebuild = 1;
    } else {
        // Alloc may move the pool, so it hands back an index and the entry's address is taken only
        // afterwards. A new entry comes with rebuild already set.
        index = R_ShadowCache_Alloc(key, R_SHADOWCACHE_VOLUME, entityId, lightId, R_State.entity.modelIndex);
        entry = &cache->entries[index];
    }
    // The request is stored even on a mismatch, so the next identical lookup compares equal. The
    // rebuild flag is never cleared here; it stays set until the code that builds the volume
    // resets it.
    entry->entityVersion = entityVersion;
    entry->lightVersion = lightVersion;
    entry->modelVersion = modelVersion;
    entry->lastUsedFrame = cache->frame;
    entry->darkSide = darkSide != 0;
    entry->numBatches = numBatches;
    entry->batchHash = batchHash;
    return entry;
}

int R_ShadowCache_Alloc(int key, int state, int entityId, int lightId, int modelIndex)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    R_ShadowCacheEntry *entry;
    int index;

    R_ShadowCache_Start();
    key = R_ShadowCache_MaskKey(key);
    // Grows a little early, judged by freeStart alone: a pool of 1024 doubles once freeStart
    // reaches 1022.
    if (cache->freeStart + 2 >= cache->capacity)
        R_ShadowCache_Grow();
    index = R_ShadowCache_FindFree();
    // Reusing a low entry leaves freeStart small even when everything above it is in use, so the
    // early growth can miss a full pool. The search then fails, and growing adds free entries at
    // the end.
    if (index < 0) {
        R_ShadowCache_Grow();
        index = R_ShadowCache_FindFree();
    }
    // The search took the lowest free entry, so everything up to and including index is now in
    // use.
    cache->freeStart = index + 1;
    if (cache->usedCount < index + 1)
        cache->usedCount = index + 1;

    entry = &cache->entries[index];
    memset(entry, 0, sizeof(*entry));
    entry->rebuild = 1;
    entry->state = state;
    entry->key = key;
    entry->entityId = entityId;
    entry->lightId = lightId;
    entry->modelIndex = modelIndex;
    // The new entry goes to the front of its chain. The key must already be masked, since it
    // indexes heads.
    entry->next = cache->heads[key];
    cache->heads[key] = index;
    return index;
}

void R_ShadowCache_FreeEntry(int index)
{
    R_ShadowCache *cache = R_ShadowCache_State();
    R_ShadowCacheEntry *entry;
    int *link;

    // Freeing a free entry or an index out of range does nothing, so a second free cannot unlink
    // or release anything twice.
    if (!cache->entries || index < 0 || index >= cache->capacity ||
        cache->entries[index].state == R_SHADOWCACHE_FREE)
        return;
    entry = &cache->entries[index];
    Mem_Realloc(R_State.zone, (void **)&entry->elements, 0, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->vertices, 0, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->svectors, 0, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->tvectors, 0, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->normals, 0, __FILE__, __LINE__);

    // Walks the links themselves rather than the entries, so the head and a middle link are
    // patched the same way. It must run before the memset below, which wipes key and next.
    for (link = &cache->heads[entry->key]; *link >= 0; link = &cache->entries[*link].next)
        if (*link == index) {
            *link = entry->next;
            break;
        }

    memset(entry, 0, sizeof(*entry));
    if (cache->freeStart > index)
        cache->freeStart = index;
    // Steps down over trailing free entries. With entries 0 and 2 in use, freeing 2 takes
    // usedCount from 3 to 1, because entry 1 was free already.
    while (cache->usedCount > 0 && cache->entries[cache->usedCount - 1].state == R_SHADOWCACHE_FREE)
        cache->usedCount--;
}

void R_ShadowCache_ResizeEntry(R_ShadowCacheEntry *entry, int numVertices, int numTriangles, int withVectors)
{
    size_t vectorSize;
    // svectors stands for all three vector arrays, which are always resized together below.
    int hasVectors = entry->svectors != NULL;

    if (numVertices < 0)
        numVertices = 0;
    if (numTriangles < 0)
        numTriangles = 0;
    // Triangles and vertices are checked apart, so a change in one does not reallocate the other's
    // arrays.
    if (entry->numTriangles != numTriangles) {
        entry->numTriangles = numTriangles;
        Mem_Realloc(R_State.zone, (void **)&entry->elements, (size_t)numTriangles * 3 * sizeof(unsigned int),
                    __FILE__, __LINE__);
    }
    // Reduced to 0 or 1 so that it can be compared with hasVectors.
    withVectors = withVectors != 0;
    /* An empty volume owns no vector arrays even when they were asked for. */
    if (entry->numVertices == numVertices && hasVectors == (withVectors && numVertices > 0))
        return;
    entry->numVertices = numVertices;
    // Three floats per vertex for each array: 200 vertices take 2400 bytes. A size of 0 releases
    // the vector arrays when they are not wanted.
    vectorSize = (size_t)numVertices * 3 * sizeof(float);
    Mem_Realloc(R_State.zone, (void **)&entry->vertices, vectorSize, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->svectors, withVectors ? vectorSize : 0, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->tvectors, withVectors ? vectorSize : 0, __FILE__, __LINE__);
    Mem_Realloc(R_State.zone, (void **)&entry->normals, withVectors ? vectorSize : 0, __FILE__, __LINE__);
}

void R_ShadowCache_Upload(R_ShadowCacheEntry *entry)
{
    (void)entry;
}

uint64_t R_ShadowCache_HashBatches(int count, const unsigned int *indices)
{
    /* FNV-1a over the indices' bytes; order counts too, callers list batches in a stable order. */
    uint64_t hash = 14695981039346656037ull;
    int i;
    int b;

    for (i = 0; i < count; i++)
        for (b = 0; b < 4; b++) {
            // Takes the low byte first by shifting, so the result does not depend on the machine's
            // byte order: 0x0102 feeds 02, 01, 00, 00. An empty list returns the starting value.
            hash ^= (indices[i] >> (8 * b)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    return hash;
}
