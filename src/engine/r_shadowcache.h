/*
 * r_shadowcache.h -- the shadow-volume cache: one entry per pair of a
 * shadow-casting entity and a light, holding the stencil volume built for
 * them on the CPU, reused until a version, the dark side or the list of
 * batches it was built from changes, dropped when unused for too long.
 *
 * Entries live in one array in the renderer zone that doubles as it fills,
 * so an entry's address changes whenever an entry is created: keep indices,
 * never pointers, across R_ShadowCache_Get and R_ShadowCache_Alloc.
 * Depends on: nmemory, r_main (R_State: the zone and the cache block).
 */
#ifndef R_SHADOWCACHE_H
#define R_SHADOWCACHE_H

#include <stdint.h>

/* Chains the keys (light id x 256 + entity id) & 0xFFFF fall into. */
#define R_SHADOWCACHE_HEADS 65536
/* Entries the pool starts with; it never holds fewer. */
#define R_SHADOWCACHE_MINCAPACITY 1024

#define R_SHADOWCACHE_FREE 0
#define R_SHADOWCACHE_VOLUME 2

typedef struct R_ShadowCacheEntry {
    int state;
    int key;
    int entityId;
    int entityVersion;
    int lightId;
    int lightVersion;
    int modelVersion;
    unsigned int lastUsedFrame;
    int next; /* -1 ends the chain */
    int rebuild;
    int darkSide;
    int modelIndex;
    int numTriangles;
    /* Owned arrays, each with its buffer name (0: client memory; none is ever created). */
    unsigned int *elements; /* 3 per triangle */
    int elementBuffer;
    int numVertices;
    float *vertices; /* 3 per vertex */
    int vertexBuffer;
    int vertexBufferOffset;
    float *svectors;
    int svectorBuffer;
    float *tvectors;
    int tvectorBuffer;
    float *normals;
    int normalBuffer;
    /* The batch list the volume was built from: a lookup with another list rebuilds it. */
    int numBatches;
    uint64_t batchHash;
} R_ShadowCacheEntry;

typedef struct R_ShadowCache {
    int capacity;
    int freeStart; /* every entry below it is in use */
    int usedCount; /* one past the highest entry that may be in use */
    R_ShadowCacheEntry *entries;
    int heads[R_SHADOWCACHE_HEADS]; /* -1: empty chain */
    unsigned int frame;
} R_ShadowCache;

/* Advance the cache frame and drop every entry not used in the last maxAge frames (0: all). */
void R_ShadowCache_NewFrame(int maxAge);
/*
 * The entry of the pair (created when missing), marked for rebuild when new
 * or when a version, the dark-side flag or the batch list differs from what
 * the volume was built for. The pointer is good until the next lookup.
 */
R_ShadowCacheEntry *R_ShadowCache_Get(int key, int entityId, int entityVersion, int lightId, int lightVersion,
                                      int modelVersion, int darkSide, int numBatches, uint64_t batchHash);
int R_ShadowCache_Alloc(int key, int state, int entityId, int lightId, int modelIndex);
void R_ShadowCache_FreeEntry(int index);
void R_ShadowCache_ResizeEntry(R_ShadowCacheEntry *entry, int numVertices, int numTriangles, int withVectors);
void R_ShadowCache_Upload(R_ShadowCacheEntry *entry);
/* What a lookup compares of a batch list besides its count. */
uint64_t R_ShadowCache_HashBatches(int count, const unsigned int *indices);

#endif
