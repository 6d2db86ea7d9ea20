/*
 * nmemory.h -- zone memory: a tree of named zones that own their blocks.
 *
 * Normal zones track every block (owner, file, line, size) between 0x6996
 * sentinels; clump zones carve blocks from large fixed-size clumps. Freeing
 * a zone frees everything in it and in its descendants. Misuse is fatal.
 * Depends on: system (System_Printf), console (printing the reports).
 */
#ifndef NMEMORY_H
#define NMEMORY_H

#include <stddef.h>
#include <stdint.h>

#define MEM_ZONE_CLUMP 1
#define MEM_ZONE_LAZY 2

#define MEM_SENTINEL 0x6996u
#define MEM_SENTINEL_FREED 0x69u

typedef struct Mem_Stats {
    uint64_t used;
    uint64_t usedMax;
    uint64_t largest;
    uint64_t smallest;
    uint64_t overhead;
    uint64_t overheadMax;
    uint32_t count;
    uint32_t countMax;
} Mem_Stats;

struct Mem_Allocation;
struct Mem_Clump;

typedef struct Mem_Zone {
    const char *creatorFile;
    int creatorLine;
    char *name;
    int flags;
    struct Mem_Zone *parent;
    struct Mem_Zone *child;
    struct Mem_Zone *prev;
    struct Mem_Zone *next;
    Mem_Stats stats;
    struct Mem_Allocation *allocations;
    size_t clumpSize;
    struct Mem_Clump *clumps;
} Mem_Zone;

typedef struct Mem_Allocation {
    Mem_Zone *zone;
    const char *file;
    int line;
    size_t size;
    void *data;
    struct Mem_Allocation *prev;
    struct Mem_Allocation *next;
} Mem_Allocation;

typedef struct Mem_Clump {
    Mem_Zone *zone;
    unsigned char *begin;
    unsigned char *end;
    uint32_t count;
    struct Mem_Clump *prev;
    struct Mem_Clump *next;
} Mem_Clump;

extern Mem_Zone *Mem_GlobalZone;
extern Mem_Zone *Mem_GlobalClump;
extern Mem_Stats Mem_GlobalStats;

void Mem_Init(void);
void Mem_Shutdown(void);

Mem_Zone *Mem_CreateZone(const char *name, Mem_Zone *parent, size_t clumpSize, int flags,
                         const char *file, int line);
void Mem_FreeZone(Mem_Zone *zone);

void *Mem_Alloc(Mem_Zone *zone, size_t size, const char *file, int line);
void Mem_Free(void *data, const char *file, int line);
void Mem_Realloc(Mem_Zone *zone, void **data, size_t size, const char *file, int line);

/*
 * The zone itself, unless it is a clump zone whose clumps cannot hold a
 * block of size bytes: then the nearest normal zone above it. Texts whose
 * length comes from outside use it, so no size reaches the clump's fatal
 * error; Mem_Free releases a block of either kind.
 */
Mem_Zone *Mem_ZoneFor(Mem_Zone *zone, size_t size);

uint64_t Mem_ZoneSize(const Mem_Zone *zone, int withChildren);
void Mem_CheckSentinels(void *data, const char *file, int line);
void Mem_CheckAllSentinels(const char *file, int line);
void Mem_FreeEmptyClumps(Mem_Zone *zone);
void Mem_SelfTest(void);

/* Zone lookup by full name, without regard to case, depth first from the root. */
Mem_Zone *Mem_FindZone(const char *name);

/* Printing (through the console). */
void Mem_PrintStats(const Mem_Stats *stats);
void Mem_PrintZoneInfo(const Mem_Zone *zone, int withChildren);
void Mem_PrintZone(const Mem_Zone *zone, int withChildren);
void Mem_PrintZoneTree(void);
void Mem_PrintGlobalStats(void);

void Mem_RegisterCommands(void);
void Mem_Cmd_Report(void *data);

#define Mem_CreateZoneHere(name, parent, clumpSize, flags) \
    Mem_CreateZone((name), (parent), (clumpSize), (flags), __FILE__, __LINE__)
#define Mem_AllocHere(zone, size) Mem_Alloc((zone), (size), __FILE__, __LINE__)
#define Mem_FreeHere(data) Mem_Free((data), __FILE__, __LINE__)

#endif
