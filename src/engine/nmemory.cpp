/*
 * nmemory.cpp -- zone memory.
 *
 * Normal block, one heap block (the tracking record shares it):
 *     Mem_Allocation record (56) | filler (4) | owner pointer (8) |
 *     header sentinel 0x6996 (4) | data (size) | trail sentinel 0x6996 (4)
 * The filler puts the data on an 8-byte boundary; it is counted as overhead
 * (76 bytes per block).
 *
 * Clump block, carved from a clump's data area without a trail sentinel:
 *     [filler 0..7] | owner pointer (8, to the clump) | header sentinel (4) | data
 * The filler keeps every block's data 8-aligned; the fit test counts it. The
 * clump's data area starts 4 bytes past an 8-byte boundary, so a block in an
 * empty clump needs no filler and size + 12 bytes fit exactly.
 *
 * Both owner records begin with their zone pointer, which tells the kinds
 * apart. A freed block's header sentinel is overwritten with 0x69.
 */
#include "nmemory.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "shell.h"
#include "system.h"

#if defined(__SANITIZE_ADDRESS__)
#define MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_ASAN 1
#endif
#endif
#ifdef MEM_ASAN
#include <sanitizer/asan_interface.h>
#endif

#define MEM_NORMAL_PREFIX 72 /* record + filler + owner + sentinel, in front of the data */
#define MEM_NORMAL_OVERHEAD 76
// Owner pointer (8) plus header sentinel (4). Mem_CheckHeader steps back by this much for both
// kinds of block, so the 12 bytes in front of the data must have the same layout in each.
#define MEM_CLUMP_HEADER 12
#define MEM_CLUMP_RECORD 48
#define MEM_CLUMP_FILLER 4 /* in front of the data area */
// 48 + 4 = 52 bytes in front of the data area. 52 is 4 mod 8, so the first block's 12-byte header
// ends at offset 64, already 8-aligned.
#define MEM_CLUMP_OVERHEAD (MEM_CLUMP_RECORD + MEM_CLUMP_FILLER)
#define MEM_ZONE_OVERHEAD 145

/*
 * Freed normal blocks of up to 1 KiB are kept for reuse, per 16-byte class
 * of their heap block: a steady churn of small blocks then stays out of the
 * heap's slow paths. At most MEM_CACHE_DEPTH per class; under the address
 * sanitizer none, so that it sees every use of a freed block.
 */
#define MEM_CACHE_CLASSES 64
#ifdef MEM_ASAN
// Zero also compiles the caching step out of Mem_Free, so the lists stay empty and Mem_NormalAlloc
// falls through to malloc for each block.
#define MEM_CACHE_DEPTH 0
#else
#define MEM_CACHE_DEPTH 64
#endif

// Root of the zone tree and the parent of zones created without one. Null before Mem_Init and
// after Mem_Shutdown.
Mem_Zone *Mem_GlobalZone;
Mem_Zone *Mem_GlobalClump;
// Totals over the zones. Mem_Account and Mem_Unaccount change them together with a zone's own
// stats; the overhead of a zone record is also entered here.
Mem_Stats Mem_GlobalStats;

// One last-in first-out list per class, shared by all normal zones: a block's class depends on its
// size alone, so a block freed in one zone can serve another.
static struct {
    unsigned char *head[MEM_CACHE_CLASSES]; /* each block's first bytes link the next */
    uint32_t count[MEM_CACHE_CLASSES];
} mem_cache;

/* ---------------------------------------------------------------------- */

/* Misuse of the allocator ends the process; analysers follow that no caller goes on. */
[[noreturn]] static void Mem_Fatal(int line, const char *format, ...)
{
    // The line argument names the check in this file that failed. The caller's file and line,
    // where known, come in through format.
    char message[8192];
    va_list args;
    int length;

    va_start(args, format);
    length = vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so 8192 or more means it was cut.
    // A fixed text then replaces it.
    if (length < 0 || length >= (int)sizeof(message))
        System_snprintf(message, sizeof(message), "Error string too long!");
    System_Printf("%s:%i: ", __FILE__, line);
    System_Printf("%s\n", message);
    fflush(stdout);
    exit(1);
}

// memcpy, not a cast, because the address need not be aligned: a trail sentinel sits directly
// behind the data, so a block of 5 bytes has it at an odd address. The pointer versions below need
// the same, as an owner pointer lies at 4 mod 8.
static inline uint32_t Mem_ReadU32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static inline void Mem_WriteU32(unsigned char *p, uint32_t v)
{
    memcpy(p, &v, sizeof(v));
}

static inline void *Mem_ReadPtr(const unsigned char *p)
{
    void *v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static inline void Mem_WritePtr(unsigned char *p, void *v)
{
    memcpy(p, &v, sizeof(v));
}

// Used, overhead and count peak independently of each other. A count of 0 books overhead alone and
// leaves largest and smallest untouched, which Mem_CreateZone relies on for the zone record
// itself.
static void Mem_StatsAdd(Mem_Stats *s, uint64_t used, uint64_t overhead, uint32_t count, uint64_t block)
{
    s->used += used;
    s->overhead += overhead;
    s->count += count;
    if (s->used > s->usedMax)
        s->usedMax = s->used;
    if (s->overhead > s->overheadMax)
        s->overheadMax = s->overhead;
    if (s->count > s->countMax)
        s->countMax = s->count;
    if (count) {
        if (block > s->largest)
            s->largest = block;
        if (block < s->smallest)
            s->smallest = block;
    }
}

// Takes back current values only; the peaks and the largest and smallest sizes stay as history.
// The amounts must equal those added before, or the unsigned counters wrap.
static void Mem_StatsRemove(Mem_Stats *s, uint64_t used, uint64_t overhead, uint32_t count)
{
    s->used -= used;
    s->overhead -= overhead;
    s->count -= count;
}

// Books into the zone and the global totals, but not into parent zones, so a zone's stats never
// include its children.
static void Mem_Account(Mem_Zone *zone, uint64_t used, uint64_t overhead, uint32_t count, uint64_t block)
{
    Mem_StatsAdd(&zone->stats, used, overhead, count, block);
    Mem_StatsAdd(&Mem_GlobalStats, used, overhead, count, block);
}

static void Mem_Unaccount(Mem_Zone *zone, uint64_t used, uint64_t overhead, uint32_t count)
{
    Mem_StatsRemove(&zone->stats, used, overhead, count);
    Mem_StatsRemove(&Mem_GlobalStats, used, overhead, count);
}

static void Mem_ResetStats(Mem_Stats *s)
{
    memset(s, 0, sizeof(*s));
    // The highest value, so that the first block booked becomes the smallest.
    s->smallest = ~(uint64_t)0;
}

/* ---------------------------------------------------------------------- */
/* clumps */

static Mem_Clump *Mem_NewClump(Mem_Zone *zone)
{
    // A clump is one heap block holding record, filler and data area. The data area is not zeroed
    // here; Mem_ClumpCarve zeroes each block as it is handed out.
    unsigned char *block = (unsigned char *)malloc(zone->clumpSize + MEM_CLUMP_OVERHEAD);
    Mem_Clump *clump;

    if (!block)
        Mem_Fatal(__LINE__, "Not enough memory!");
    clump = (Mem_Clump *)block;
    clump->zone = zone;
    clump->begin = block + MEM_CLUMP_RECORD + MEM_CLUMP_FILLER;
    clump->end = clump->begin;
    clump->count = 0;
    clump->prev = NULL;
    clump->next = zone->clumps;
    if (zone->clumps)
        zone->clumps->prev = clump;
    // The new clump becomes the head because allocation tries the head first.
    zone->clumps = clump;
    // The whole capacity is booked as used at once. Carving and releasing single blocks therefore
    // change no stats; only creating and freeing clumps does.
    Mem_Account(zone, zone->clumpSize, MEM_CLUMP_OVERHEAD, 1, zone->clumpSize);
    return clump;
}

// Changes the links only. Count, contents and stats stay, so the caller either links the clump
// again or unbooks and frees it.
static void Mem_UnlinkClump(Mem_Clump *clump)
{
    Mem_Zone *zone = clump->zone;

    if (clump->prev)
        clump->prev->next = clump->next;
    else
        zone->clumps = clump->next;
    if (clump->next)
        clump->next->prev = clump->prev;
    clump->prev = clump->next = NULL;
}

// Expects a clump that is in no list. A null after means the head position; otherwise after must
// belong to the same zone.
static void Mem_LinkClumpAfter(Mem_Clump *clump, Mem_Clump *after)
{
    Mem_Zone *zone = clump->zone;

    if (!after) {
        clump->prev = NULL;
        clump->next = zone->clumps;
        if (zone->clumps)
            zone->clumps->prev = clump;
        zone->clumps = clump;
        return;
    }
    clump->prev = after;
    clump->next = after->next;
    if (after->next)
        after->next->prev = clump;
    after->next = clump;
}

/* Bytes of filler that put the owner pointer of a block at end on 4 mod 8. */
static inline size_t Mem_ClumpFiller(const unsigned char *end)
{
    // For an end at 4 mod 8: 12 - 4 = 8, masked to 0. At 0 mod 8 it gives 4, at 5 mod 8 it gives
    // 7. The 12-byte header then ends on a multiple of 8.
    return (size_t)((12 - ((uintptr_t)end & 7)) & 7);
}

/* Written so that no sum can wrap: a fit also means size + 12 <= clumpSize. */
static inline int Mem_ClumpFits(const Mem_Clump *clump, size_t clumpSize, size_t size)
{
    // Room is measured up to the clump's capacity. With a clumpSize of 1100 and one block of 1000
    // carved, 1012 bytes are taken and 88 remain; the end is at 0 mod 8, so 4 + 12 are needed and
    // at most 72 data bytes still fit.
    size_t room = clumpSize - (size_t)(clump->end - clump->begin);
    size_t need = Mem_ClumpFiller(clump->end) + MEM_CLUMP_HEADER;

    return room >= need && size <= room - need;
}

/* Zeroes n bytes; the short blocks that clumps mostly hold take a few overlapping stores, not a call. */
static inline void Mem_Zero(unsigned char *p, size_t n)
{
    const uint64_t zero = 0;

    if (n > 256) {
        memset(p, 0, n);
    } else if (n > 64) {
        /* 32 bytes a round, the last 32 overlapping */
        for (size_t i = 0; i + 32 < n; i += 32) {
            memcpy(p + i, &zero, 8);
            memcpy(p + i + 8, &zero, 8);
            memcpy(p + i + 16, &zero, 8);
            memcpy(p + i + 24, &zero, 8);
            __asm__("" ::: "memory"); /* keeps the compiler from making the loop a memset call */
        }
        // The rounds stop before the last 1 to 32 bytes, which these stores cover by ending
        // exactly at n. For n = 70 the rounds clear 0 to 63 and this part 38 to 69, so nothing
        // past n is written.
        memcpy(p + n - 32, &zero, 8);
        memcpy(p + n - 24, &zero, 8);
        memcpy(p + n - 16, &zero, 8);
        memcpy(p + n - 8, &zero, 8);
    } else if (n >= 16) {
        /* 16..64 bytes: the first and last 16, and the middle when there is one */
        memcpy(p, &zero, 8);
        memcpy(p + 8, &zero, 8);
        memcpy(p + n - 16, &zero, 8);
        memcpy(p + n - 8, &zero, 8);
        // For n = 40 the ends cover 0 to 15 and 24 to 39; these stores add 16 to 31 and 8 to 23,
        // closing the gap. Up to 32 bytes the two ends already meet.
        if (n > 32) {
            memcpy(p + 16, &zero, 8);
            memcpy(p + 24, &zero, 8);
            memcpy(p + n - 32, &zero, 8);
            memcpy(p + n - 24, &zero, 8);
        }
    } else if (n >= 8) {
        memcpy(p, &zero, 8);
        memcpy(p + n - 8, &zero, 8);
    } else if (n >= 4) {
        memcpy(p, &zero, 4);
        memcpy(p + n - 4, &zero, 4);
    } else {
        for (size_t i = 0; i < n; i++)
            p[i] = 0;
    }
}

// Takes the next block from the clump's end and returns its zeroed data. It does not check the
// room: the caller must have had a yes from Mem_ClumpFits for the same size, or have just made the
// clump.
static inline void *Mem_ClumpCarve(Mem_Clump *clump, size_t size)
{
    unsigned char *p = clump->end + Mem_ClumpFiller(clump->end);

    Mem_WritePtr(p, clump);
    Mem_WriteU32(p + 8, MEM_SENTINEL);
    clump->count++;
    clump->end = p + MEM_CLUMP_HEADER + size;
    // Must happen on each carve: malloc leaves a clump's memory undefined, and a lazy clump that
    // was rewound still holds the data of its earlier blocks.
    Mem_Zero(p + MEM_CLUMP_HEADER, size);
    return p + MEM_CLUMP_HEADER;
}

static void *Mem_ClumpAlloc(Mem_Zone *zone, size_t size, const char *file, int line)
{
    Mem_Clump *clump = zone->clumps;

    // The first test keeps the subtraction from wrapping for tiny clump sizes. A size that passes
    // is sure to fit an empty clump.
    if (zone->clumpSize < MEM_CLUMP_HEADER || size > zone->clumpSize - MEM_CLUMP_HEADER)
        Mem_Fatal(__LINE__, "Couldn't allocate %lu bytes in clump zone '%s' (%s:%i) with clumpsize %lu (%s:%i)!",
                  (unsigned long)size, zone->name, zone->creatorFile, zone->creatorLine,
                  (unsigned long)zone->clumpSize, file, line);

    /* Both kinds try the head first; only lazy zones search the rest. */
    if (clump && Mem_ClumpFits(clump, zone->clumpSize, size))
        return Mem_ClumpCarve(clump, size);
    // A lazy zone looks through its older clumps before it grows. The one found moves to the head,
    // so that following requests hit it on the first try; a zone that is not lazy goes straight to
    // a new clump.
    if (clump && (zone->flags & MEM_ZONE_LAZY)) {
        for (clump = clump->next; clump; clump = clump->next)
            if (Mem_ClumpFits(clump, zone->clumpSize, size))
                break;
        if (clump) {
            Mem_UnlinkClump(clump);
            Mem_LinkClumpAfter(clump, NULL);
            return Mem_ClumpCarve(clump, size);
        }
    }
    // No fit test is needed: an empty clump needs 12 bytes and no filler, and the size was checked
    // against clumpSize - 12 above.
    return Mem_ClumpCarve(Mem_NewClump(zone), size);
}

// Releasing a block only lowers the count. Its space is not reused on its own; the clump becomes
// free as a whole once its last block is gone.
static void Mem_ClumpRelease(Mem_Clump *clump)
{
    Mem_Zone *zone = clump->zone;

    if (--clump->count)
        return;
    if (!(zone->flags & MEM_ZONE_LAZY)) {
        Mem_UnlinkClump(clump);
        Mem_Unaccount(zone, zone->clumpSize, MEM_CLUMP_OVERHEAD, 1);
        free(clump);
        return;
    }
    // A lazy clump is kept and rewound. Its blocks are all released, so carving can start at the
    // beginning again.
    clump->end = clump->begin;
    // An emptied clump goes directly behind the head, where the search in Mem_ClumpAlloc comes to
    // it first when the head is full. The head itself stays in place.
    if (clump != zone->clumps) {
        Mem_UnlinkClump(clump);
        Mem_LinkClumpAfter(clump, zone->clumps);
    }
}

/* ---------------------------------------------------------------------- */
/* normal blocks */

static inline Mem_Allocation *Mem_RecordOf(unsigned char *block)
{
    return (Mem_Allocation *)block;
}

/* The cache class of a block's heap block; MEM_CACHE_CLASSES or more: not cached. */
static inline size_t Mem_CacheClass(size_t size)
{
    // Rounds the heap block up to 16-byte units: 100 data bytes give (100 + 76 + 15) >> 4 = 11, a
    // block of 176 bytes, and 101 give 12. The largest cached data size is 932 bytes, in class 63.
    return (size + MEM_NORMAL_OVERHEAD + 15) >> 4;
}

static void Mem_CacheFlush(void)
{
    for (size_t c = 0; c < MEM_CACHE_CLASSES; c++) {
        while (mem_cache.head[c]) {
            unsigned char *block = mem_cache.head[c];
            // The link lies in the block itself, so it has to be read before the block is freed.
            mem_cache.head[c] = (unsigned char *)Mem_ReadPtr(block);
            free(block);
        }
        mem_cache.count[c] = 0;
    }
}

// Returns zeroed, 8-aligned data and puts the record at the front of the zone's list. The file
// pointer is kept, not copied, so its text must outlive the block; a __FILE__ literal does.
static void *Mem_NormalAlloc(Mem_Zone *zone, size_t size, const char *file, int line)
{
    unsigned char *block;
    unsigned char *data;
    Mem_Allocation *rec;
    size_t cls;

    // 76 + 15 is the most that Mem_CacheClass adds, so neither that sum nor the malloc size can
    // wrap after this test.
    if (size > SIZE_MAX - MEM_NORMAL_OVERHEAD - 15)
        Mem_Fatal(__LINE__, "Not enough space (%s:%i)!", file, line);
    cls = Mem_CacheClass(size);
    if (cls < MEM_CACHE_CLASSES && mem_cache.head[cls]) {
        block = mem_cache.head[cls];
        mem_cache.head[cls] = (unsigned char *)Mem_ReadPtr(block);
        mem_cache.count[cls]--;
    } else {
        /* Cached sizes are taken whole, so that any block of the class can serve again. */
        block = (unsigned char *)malloc(cls < MEM_CACHE_CLASSES ? cls << 4 : size + MEM_NORMAL_OVERHEAD);
    }
    if (!block)
        Mem_Fatal(__LINE__, "Not enough space (%s:%i)!", file, line);
    data = block + MEM_NORMAL_PREFIX;
    memset(data - 16, 0, 4); /* the filler */
    // Needed for both sources: malloc gives undefined bytes, and a block from the cache still
    // holds its previous contents.
    memset(data, 0, size);
    rec = Mem_RecordOf(block);
    Mem_WritePtr(data - 12, rec);
    Mem_WriteU32(data - 4, MEM_SENTINEL);
    // Directly behind the requested size, not at the end of the rounded heap block, so that even a
    // write one byte too far changes it.
    Mem_WriteU32(data + size, MEM_SENTINEL);
    rec->zone = zone;
    rec->file = file;
    rec->line = line;
    rec->size = size;
    rec->data = data;
    rec->prev = NULL;
    rec->next = zone->allocations;
    if (zone->allocations)
        zone->allocations->prev = rec;
    zone->allocations = rec;
    Mem_Account(zone, size, MEM_NORMAL_OVERHEAD, 1, size);
    return data;
}

// Takes the record out of its zone's list. It reads the record's zone and links, so it must run
// before Mem_Free reuses the record's first bytes for the cache link.
static void Mem_NormalUnlink(Mem_Allocation *rec)
{
    Mem_Zone *zone = rec->zone;

    if (rec->prev)
        rec->prev->next = rec->next;
    else
        zone->allocations = rec->next;
    if (rec->next)
        rec->next->prev = rec->prev;
}

/* The owner of a block: a Mem_Allocation or a Mem_Clump; both begin with the zone. */
static void *Mem_CheckHeader(void *data, const char *file, int line, int checkLine)
{
    // checkLine is the calling function's line in this file, while file and line belong to the
    // code that passed the block in. Mem_Free overwrites the word tested here, so a second free of
    // a block stops at this check while that word is intact.
    unsigned char *p = (unsigned char *)data;

    if (!data)
        Mem_Fatal(checkLine, "Null pointer (%s:%i)!", file, line);
#ifdef MEM_ASAN
    /* A block freed to the heap is poisoned: reading it would be the fault itself. */
    if (__asan_region_is_poisoned(p - MEM_CLUMP_HEADER, MEM_CLUMP_HEADER))
        Mem_Fatal(checkLine, "Header sentinel (alloc at %p) bad (%s:%i)!", data, file, line);
#endif
    if (Mem_ReadU32(p - 4) != MEM_SENTINEL)
        Mem_Fatal(checkLine, "Header sentinel (alloc at %p) bad (%s:%i)!", data, file, line);
    return Mem_ReadPtr(p - MEM_CLUMP_HEADER);
}

/*
 * A normal block's owner is its own record, MEM_NORMAL_PREFIX bytes in front
 * of the data. A clump block's owner is its clump, which never lies there: the
 * first block's data starts 64 bytes into the clump, every later one at least
 * 77. So the address tells the kinds apart without reading the zone.
 */
static inline int Mem_OwnerIsClump(const void *owner, const void *data)
{
    return (const unsigned char *)owner != (const unsigned char *)data - MEM_NORMAL_PREFIX;
}

/* ---------------------------------------------------------------------- */
/* public */

void Mem_Init(void)
{
    // Comes first because creating the clump zone below already books into these totals.
    Mem_ResetStats(&Mem_GlobalStats);
    // Built by hand, not through Mem_CreateZone, as it has no parent and is left out of the
    // overhead totals. calloc leaves its flags 0, which makes it a normal zone.
    Mem_GlobalZone = (Mem_Zone *)calloc(1, sizeof(Mem_Zone));
    if (!Mem_GlobalZone)
        Mem_Fatal(__LINE__, "Not enough memory to allocate a memory zone!");
    Mem_GlobalZone->name = strdup("Global Zone");
    if (!Mem_GlobalZone->name)
        Mem_Fatal(__LINE__, "Not enough memory to allocate a memory zone!");
    Mem_GlobalZone->creatorFile = __FILE__;
    Mem_GlobalZone->creatorLine = __LINE__;
    Mem_ResetStats(&Mem_GlobalZone->stats);
    // Only possible once Mem_GlobalZone is set, since a null parent hangs the zone below it. Being
    // a lazy clump zone, it takes its first clump of 2 MiB right here.
    Mem_GlobalClump = Mem_CreateZone("Global Clump", NULL, 0x200000, MEM_ZONE_CLUMP | MEM_ZONE_LAZY,
                                     __FILE__, __LINE__);
}

void Mem_Shutdown(void)
{
    if (!Mem_GlobalZone)
        return;
    Mem_FreeZone(Mem_GlobalZone);
    // Cleared after the zone is freed, not before: Mem_FreeZoneRecords compares against this
    // pointer to leave the global zone out of the overhead it takes back.
    Mem_GlobalZone = NULL;
    Mem_GlobalClump = NULL;
    // Cached blocks belong to no zone any more, so freeing the zone tree does not reach them.
    Mem_CacheFlush();
}

// The zone hangs below parent, or below the global zone when parent is null. The name is copied,
// but the file pointer is only kept. An empty or null name ends the process.
Mem_Zone *Mem_CreateZone(const char *name, Mem_Zone *parent, size_t clumpSize, int flags,
                         const char *file, int line)
{
    Mem_Zone *zone;
    Mem_Zone *up = parent ? parent : Mem_GlobalZone;
    size_t length;

    if (!name || !*name)
        Mem_Fatal(__LINE__, "Name required!");
    zone = (Mem_Zone *)calloc(1, sizeof(Mem_Zone));
    if (!zone)
        Mem_Fatal(__LINE__, "Not enough memory to allocate a memory zone!");
    // The stored name starts with the parent's: "clump test" below "normal test" becomes "normal
    // test clump test", and Mem_FindZone needs that full form. A zone without a given parent keeps
    // its plain name.
    if (parent) {
        length = strlen(parent->name) + 1 + strlen(name);
        zone->name = (char *)malloc(length + 1);
        if (zone->name)
            System_snprintf(zone->name, length + 1, "%s %s", parent->name, name);
    } else {
        zone->name = strdup(name);
    }
    if (!zone->name)
        Mem_Fatal(__LINE__, "Not enough memory to allocate a memory zone!");
    zone->creatorFile = file;
    zone->creatorLine = line;
    zone->flags = flags;
    zone->clumpSize = clumpSize;
    Mem_ResetStats(&zone->stats);

    zone->parent = up;
    if (up) {
        zone->next = up->child;
        if (up->child)
            up->child->prev = zone;
        up->child = zone;
    }
    // Booked with a count of 0, as this is no block. Mem_FreeZoneRecords computes the same sum
    // from the name again, so the name must not change in between.
    Mem_Account(zone, 0, strlen(zone->name) + MEM_ZONE_OVERHEAD, 0, 0);

    // A lazy zone holds a clump from the start; one that is not lazy gets its first on the first
    // allocation.
    if ((flags & MEM_ZONE_CLUMP) && (flags & MEM_ZONE_LAZY))
        Mem_NewClump(zone);
    return zone;
}

/* Frees the blocks and clumps of a zone and its subtree; the zones stay. */
static void Mem_FreeContents(Mem_Zone *zone)
{
    Mem_Zone *child;

    // Blocks go straight to the heap, past the cache and without a look at their sentinels. The
    // links are not repaired one by one, because the whole list goes.
    while (zone->allocations) {
        Mem_Allocation *rec = zone->allocations;
        zone->allocations = rec->next;
        Mem_Unaccount(zone, rec->size, MEM_NORMAL_OVERHEAD, 1);
        free(rec);
    }
    while (zone->clumps) {
        Mem_Clump *clump = zone->clumps;
        zone->clumps = clump->next;
        Mem_Unaccount(zone, zone->clumpSize, MEM_CLUMP_OVERHEAD, 1);
        free(clump);
    }
    for (child = zone->child; child; child = child->next)
        Mem_FreeContents(child);
}

// Children go first, and each is taken off the list before its record is freed. Only the global
// totals are corrected, as the zone's own stats vanish with it.
static void Mem_FreeZoneRecords(Mem_Zone *zone)
{
    while (zone->child) {
        Mem_Zone *child = zone->child;
        zone->child = child->next;
        Mem_FreeZoneRecords(child);
    }
    if (zone != Mem_GlobalZone)
        Mem_StatsRemove(&Mem_GlobalStats, 0, strlen(zone->name) + MEM_ZONE_OVERHEAD, 0);
    free(zone->name);
    free(zone);
}

// Frees the zone with its whole subtree. All pointers to its blocks and child zones are invalid
// afterwards.
void Mem_FreeZone(Mem_Zone *zone)
{
    if (!zone)
        Mem_Fatal(__LINE__, "Null pointer!");
    // The contents go while the zone tree and its stats are still in place; the zone is then taken
    // out of its parent's list, and the records follow last.
    Mem_FreeContents(zone);
    if (zone->parent) {
        if (zone->prev)
            zone->prev->next = zone->next;
        else
            zone->parent->child = zone->next;
        if (zone->next)
            zone->next->prev = zone->prev;
    }
    if (zone == Mem_GlobalClump)
        Mem_GlobalClump = NULL;
    Mem_FreeZoneRecords(zone);
}

/* Everything but a clump block that fits the head clump. */
__attribute__((noinline)) static void *Mem_AllocSlow(Mem_Zone *zone, size_t size, const char *file, int line)
{
    if (!zone)
        Mem_Fatal(__LINE__, "Null pointer passed as zone (%s:%i)!", file, line);
    if (!size)
        Mem_Fatal(__LINE__, "Bad size (0) passed (%s:%i)!", file, line);
    if (zone->flags & MEM_ZONE_CLUMP)
        return Mem_ClumpAlloc(zone, size, file, line);
    return Mem_NormalAlloc(zone, size, file, line);
}

// Returns zeroed, 8-aligned memory and never null: each failure ends the process. The quick path
// serves a clump zone whose head has room; a null zone or a size of 0 falls through to
// Mem_AllocSlow, which reports it.
void *Mem_Alloc(Mem_Zone *zone, size_t size, const char *file, int line)
{
    if (zone && size && (zone->flags & MEM_ZONE_CLUMP)) {
        Mem_Clump *clump = zone->clumps;
        if (clump && Mem_ClumpFits(clump, zone->clumpSize, size))
            return Mem_ClumpCarve(clump, size);
    }
    return Mem_AllocSlow(zone, size, file, line);
}

// Works out the kind of block from the data pointer alone, so no zone is needed. The header is
// checked first, and for normal blocks the trail too, before any list is changed.
void Mem_Free(void *data, const char *file, int line)
{
    void *owner = Mem_CheckHeader(data, file, line, __LINE__);
    unsigned char *p = (unsigned char *)data;

    // Written before the release, since releasing the last block of a clump may give the memory
    // back to the heap.
    Mem_WriteU32(p - 4, MEM_SENTINEL_FREED);
    if (Mem_OwnerIsClump(owner, data)) {
        Mem_ClumpRelease((Mem_Clump *)owner);
        return;
    }
    /*
     * A normal block's record lies at a fixed place in front of its data: its
     * size and links are read from there, not through the owner pointer, so
     * that on the predicted path the trail's line and the neighbours' records
     * are fetched while the header line is still on its way.
     */
    {
        const unsigned char *guess = p - MEM_NORMAL_PREFIX;
        size_t size;
        memcpy(&size, guess + offsetof(Mem_Allocation, size), sizeof(size));
        __builtin_prefetch(p + size);
        __builtin_prefetch(Mem_ReadPtr(guess + offsetof(Mem_Allocation, prev)), 1);
        __builtin_prefetch(Mem_ReadPtr(guess + offsetof(Mem_Allocation, next)), 1);
    }
    Mem_Allocation *rec = (Mem_Allocation *)owner;
    if (Mem_ReadU32(p + rec->size) != MEM_SENTINEL)
        Mem_Fatal(__LINE__, "Trail sentinel (alloc at %p by %s:%i) bad (%s:%i)!", data, rec->file, rec->line,
                  file, line);
    Mem_NormalUnlink(rec);
    Mem_Unaccount(rec->zone, rec->size, MEM_NORMAL_OVERHEAD, 1);
#if MEM_CACHE_DEPTH > 0
    // The same size gives the same class as at allocation, so each block in a list has the full
    // cls * 16 bytes and fits any later request of that class.
    size_t cls = Mem_CacheClass(rec->size);
    if (cls < MEM_CACHE_CLASSES && mem_cache.count[cls] < MEM_CACHE_DEPTH) {
        unsigned char *block = (unsigned char *)rec;
        // Overwrites the record's first bytes, the zone pointer, so the unlinking and the stats
        // above must be finished by now.
        Mem_WritePtr(block, mem_cache.head[cls]);
        mem_cache.head[cls] = block;
        mem_cache.count[cls]++;
        return;
    }
#endif
    free(rec);
}

// Replaces the block behind *data: a null block is allocated, a size of 0 frees it and stores
// null, and otherwise the contents move to a new block. The new block comes from the zone given,
// wherever the old one was, and pointers to the old block become invalid.
void Mem_Realloc(Mem_Zone *zone, void **data, size_t size, const char *file, int line)
{
    size_t oldSize;
    void *fresh;
    void *owner;

    if (!data)
        Mem_Fatal(__LINE__, "Null pointer pointer (%s:%i)!", file, line);
    if (!size) {
        if (*data)
            Mem_Free(*data, file, line);
        *data = NULL;
        return;
    }
    if (!*data) {
        *data = Mem_Alloc(zone, size, file, line);
        return;
    }
    owner = Mem_CheckHeader(*data, file, line, __LINE__);
    if (Mem_OwnerIsClump(owner, *data)) {
        /* No size is kept for clump blocks: copy what the clump can hold from there. */
        Mem_Clump *clump = (Mem_Clump *)owner;
        // The distance from the data to the end of the clump's capacity: an upper bound of the old
        // size that keeps the copy inside the clump.
        oldSize = (size_t)(clump->begin + clump->zone->clumpSize - (unsigned char *)*data);
    } else {
        oldSize = ((Mem_Allocation *)owner)->size;
        // Only a normal block of unchanged size stays where it is; a clump block moves each time.
        if (oldSize == size)
            return;
    }
    fresh = Mem_Alloc(zone, size, file, line);
    // The old block is still live here, so both exist for a moment. When a normal block grows, the
    // part behind the old data keeps the zeroes from Mem_Alloc.
    memcpy(fresh, *data, oldSize < size ? oldSize : size);
    Mem_Free(*data, file, line);
    *data = fresh;
}

// For clump zones the stats show capacity, so the carved part of each clump is added up instead,
// with headers, fillers and blocks already released from a clump still in use. Normal zones count
// data bytes only.
static uint64_t Mem_ZoneOwnSize(const Mem_Zone *zone)
{
    uint64_t total = 0;
    const Mem_Clump *clump;

    if (zone->flags & MEM_ZONE_CLUMP) {
        for (clump = zone->clumps; clump; clump = clump->next)
            total += (uint64_t)(clump->end - clump->begin);
        return total;
    }
    return zone->stats.used;
}

// Climbs from a clump zone that is too small to the nearest zone that can take the size. With a
// clumpSize of 1100 the limit is 1088, so 2000 bytes go to the parent. The climb ends at the
// latest at the global zone, a normal zone, which has no limit.
Mem_Zone *Mem_ZoneFor(Mem_Zone *zone, size_t size)
{
    while (zone && (zone->flags & MEM_ZONE_CLUMP) &&
           (zone->clumpSize < MEM_CLUMP_HEADER || size > zone->clumpSize - MEM_CLUMP_HEADER))
        zone = zone->parent ? zone->parent : Mem_GlobalZone;
    return zone;
}

// withChildren adds the direct children only; zones further down are not counted. A null zone
// gives 0.
uint64_t Mem_ZoneSize(const Mem_Zone *zone, int withChildren)
{
    uint64_t total;
    const Mem_Zone *child;

    if (!zone)
        return 0;
    total = Mem_ZoneOwnSize(zone);
    if (withChildren)
        for (child = zone->child; child; child = child->next)
            total += Mem_ZoneOwnSize(child);
    return total;
}

// Ends the process when a sentinel is damaged and returns otherwise. Clump blocks have no trail
// sentinel, so for them only the header is checked.
void Mem_CheckSentinels(void *data, const char *file, int line)
{
    void *owner = Mem_CheckHeader(data, file, line, __LINE__);
    Mem_Allocation *rec;

    if (Mem_OwnerIsClump(owner, data))
        return;
    rec = (Mem_Allocation *)owner;
    if (Mem_ReadU32((unsigned char *)data + rec->size) != MEM_SENTINEL)
        Mem_Fatal(__LINE__, "Trail sentinel (alloc at %p by %s:%i) bad (%s:%i)!", data, rec->file, rec->line,
                  file, line);
}

// Walks the subtree. Clump zones keep no list of their blocks, so they are passed over, but their
// child zones are still visited.
static void Mem_CheckZoneSentinels(Mem_Zone *zone, const char *file, int line)
{
    Mem_Allocation *rec;
    Mem_Zone *child;

    if (!(zone->flags & MEM_ZONE_CLUMP))
        for (rec = zone->allocations; rec; rec = rec->next)
            Mem_CheckSentinels(rec->data, file, line);
    for (child = zone->child; child; child = child->next)
        Mem_CheckZoneSentinels(child, file, line);
}

void Mem_CheckAllSentinels(const char *file, int line)
{
    if (Mem_GlobalZone)
        Mem_CheckZoneSentinels(Mem_GlobalZone, file, line);
}

// Also takes the last clump of a lazy zone; the next allocation then makes a new one. Clumps with
// live blocks stay as they are.
void Mem_FreeEmptyClumps(Mem_Zone *zone)
{
    Mem_Clump *clump;
    Mem_Clump *next;

    if (!zone)
        return;
    for (clump = zone->clumps; clump; clump = next) {
        // Read before the clump may be freed, as the loop goes on from it.
        next = clump->next;
        if (clump->count)
            continue;
        Mem_UnlinkClump(clump);
        Mem_Unaccount(zone, zone->clumpSize, MEM_CLUMP_OVERHEAD, 1);
        free(clump);
    }
}

// Depth first and without regard to case. Names need not be unique: the first match wins, and as
// new zones are put at the front of the child list, that is the youngest among siblings of the
// same name.
static Mem_Zone *Mem_FindZoneBelow(Mem_Zone *zone, const char *name)
{
    Mem_Zone *child;
    Mem_Zone *found;

    if (!strcasecmp(zone->name, name))
        return zone;
    for (child = zone->child; child; child = child->next)
        if ((found = Mem_FindZoneBelow(child, name)) != NULL)
            return found;
    return NULL;
}

Mem_Zone *Mem_FindZone(const char *name)
{
    if (!Mem_GlobalZone || !name)
        return NULL;
    return Mem_FindZoneBelow(Mem_GlobalZone, name);
}

/* ---------------------------------------------------------------------- */
/*
 * Printing. The texts are collected first and printed afterwards: printing
 * changes the console's own blocks, which must not happen while a block
 * list is being walked.
 */

typedef struct Mem_Text {
    // Grown with realloc, not from a zone, so that collecting a report does not change the lists
    // and stats being reported. Once data is set, it ends in a 0 at length, and length stays below
    // capacity.
    char *data;
    size_t length;
    size_t capacity;
} Mem_Text;

static void Mem_TextPrintf(Mem_Text *text, const char *format, ...)
{
    va_list args;
    int needed;

    // Usually a single pass. With no buffer yet, or too little room, vsnprintf only tells the
    // length needed; the buffer grows and the next pass writes the text. The argument list is
    // started anew each time, as vsnprintf uses it up.
    for (;;) {
        size_t room = text->capacity - text->length;
        va_start(args, format);
        needed = vsnprintf(text->data ? text->data + text->length : NULL, text->data ? room : 0, format, args);
        va_end(args);
        if (needed < 0)
            return;
        if (text->data && (size_t)needed < room) {
            text->length += (size_t)needed;
            return;
        }
        // Doubles until the text and its closing 0 fit: with 4000 of 4096 bytes used and 200 more
        // needed, the capacity becomes 8192.
        size_t capacity = text->capacity ? text->capacity * 2 : 4096;
        while (capacity < text->length + (size_t)needed + 1)
            capacity *= 2;
        char *grown = (char *)realloc(text->data, capacity);
        if (!grown)
            Mem_Fatal(__LINE__, "Not enough memory!");
        text->data = grown;
        text->capacity = capacity;
    }
}

// Prints the text and leaves it empty, ready to be filled again. A last line without a line break
// is printed as well.
static void Mem_TextFlush(Mem_Text *text)
{
    char *line;
    char *end;

    if (!text->data)
        return;
    /* One line at a time keeps every print well inside the console's buffer. */
    for (line = text->data; *line; line = end) {
        end = strchr(line, '\n');
        end = end ? end + 1 : line + strlen(line);
        Con_Printf("%.*s", (int)(end - line), line);
    }
    free(text->data);
    text->data = NULL;
    text->length = text->capacity = 0;
}

static void Mem_TextStats(Mem_Text *t, const Mem_Stats *s)
{
    uint64_t total = s->overhead + s->used;
    // Whole percent, rounded down: 76 bytes of overhead and 100 used give 7600 / 176 = 43. With
    // nothing booked, 100 is shown and the division by zero avoided.
    unsigned long share = total ? (unsigned long)(s->overhead * 100 / total) : 100;

    // The total maximum is the sum of two separate peaks, which may come from different moments,
    // so it can be higher than the total ever was.
    Mem_TextPrintf(t,
                   "Allocation Stats:\n"
                   "  Total:    Maximum: %9lu bytes Currently: %9lu bytes\n"
                   "  Used:     Maximum: %9lu bytes Currently: %9lu bytes\n"
                   "  Overhead: Maximum: %9lu bytes Currently: %9lu bytes (%3lu%% of total)\n"
                   "  Count:    Maximum: %9lu       Currently: %9lu \n"
                   "  Blocks:   Maximum: %9lu bytes Minimum:   %9lu bytes\n\n",
                   (unsigned long)(s->overheadMax + s->usedMax), (unsigned long)total, (unsigned long)s->usedMax,
                   (unsigned long)s->used, (unsigned long)s->overheadMax, (unsigned long)s->overhead, share,
                   (unsigned long)s->countMax, (unsigned long)s->count, (unsigned long)s->largest,
                   (unsigned long)s->smallest);
}

static void Mem_TextZoneInfo(Mem_Text *t, const Mem_Zone *zone)
{
    Mem_TextPrintf(t, "Zone '%s'(created by %s:%i):\n", zone->name, zone->creatorFile, zone->creatorLine);
    Mem_TextPrintf(t, "Flags:%s%s\n", (zone->flags & MEM_ZONE_CLUMP) ? " MEM_ZONE_CLUMP" : "",
                   (zone->flags & MEM_ZONE_LAZY) ? " MEM_ZONE_LAZY" : "");
    Mem_TextStats(t, &zone->stats);
}

static void Mem_TextZoneInfoTree(Mem_Text *t, const Mem_Zone *zone, int withChildren)
{
    const Mem_Zone *child;

    Mem_TextZoneInfo(t, zone);
    if (withChildren)
        for (child = zone->child; child; child = child->next)
            Mem_TextZoneInfoTree(t, child, 1);
}

// Clump zones get one line per clump, as their blocks are not recorded singly; normal zones get
// one line per block with the place that allocated it, newest first.
static void Mem_TextZone(Mem_Text *t, const Mem_Zone *zone, int withChildren)
{
    const Mem_Zone *child;

    Mem_TextZoneInfo(t, zone);
    if (zone->allocations || zone->clumps) {
        if (zone->flags & MEM_ZONE_CLUMP) {
            Mem_TextPrintf(t, "Clumpsize: %lu bytes\n\n", (unsigned long)zone->clumpSize);
            for (const Mem_Clump *c = zone->clumps; c; c = c->next)
                Mem_TextPrintf(t, "%lu bytes used (%lu allocations)\n", (unsigned long)(c->end - c->begin),
                               (unsigned long)c->count);
        } else {
            for (const Mem_Allocation *a = zone->allocations; a; a = a->next)
                Mem_TextPrintf(t, "%-50s %4i %9lu bytes\n", a->file, a->line, (unsigned long)a->size);
        }
        Mem_TextPrintf(t, "\n");
    }
    if (withChildren)
        for (child = zone->child; child; child = child->next)
            Mem_TextZone(t, child, 1);
}

// The width pads a single space, so each level is indented by two more columns than its parent.
// The size printed is the zone's own, without its children.
static void Mem_TextZoneTree(Mem_Text *t, const Mem_Zone *zone, int width)
{
    const Mem_Zone *child;

    Mem_TextPrintf(t, "%*c+%s( Totalsize: %lu )\n", width, ' ', zone->name,
                   (unsigned long)(zone->stats.used + zone->stats.overhead));
    for (child = zone->child; child; child = child->next)
        Mem_TextZoneTree(t, child, width + 2);
}

void Mem_PrintStats(const Mem_Stats *stats)
{
    Mem_Text t = {NULL, 0, 0};
    Mem_TextStats(&t, stats);
    Mem_TextFlush(&t);
}

void Mem_PrintZoneInfo(const Mem_Zone *zone, int withChildren)
{
    Mem_Text t = {NULL, 0, 0};
    if (!zone)
        return;
    Mem_TextZoneInfoTree(&t, zone, withChildren);
    Mem_TextFlush(&t);
}

void Mem_PrintZone(const Mem_Zone *zone, int withChildren)
{
    Mem_Text t = {NULL, 0, 0};
    if (!zone)
        return;
    Mem_TextZone(&t, zone, withChildren);
    Mem_TextFlush(&t);
}

void Mem_PrintZoneTree(void)
{
    Mem_Text t = {NULL, 0, 0};
    if (!Mem_GlobalZone)
        return;
    Mem_TextZoneTree(&t, Mem_GlobalZone, 1);
    Mem_TextFlush(&t);
}

void Mem_PrintGlobalStats(void)
{
    Mem_Text t = {NULL, 0, 0};
    Mem_TextPrintf(&t, "Global memory stats:\n");
    Mem_TextStats(&t, &Mem_GlobalStats);
    Mem_TextFlush(&t);
}

// Prints the global totals even when there is no zone tree; the list of zones and blocks follows
// only if there is one.
void Mem_Cmd_Report(void *data)
{
    Mem_Text t = {NULL, 0, 0};

    (void)data;
    Mem_TextPrintf(&t, "Memory report:\n========================\n");
    Mem_TextPrintf(&t, "Global memory stats:\n");
    Mem_TextStats(&t, &Mem_GlobalStats);
    Mem_TextPrintf(&t, "Left Allocations:\n\n");
    if (Mem_GlobalZone)
        Mem_TextZone(&t, Mem_GlobalZone, 1);
    Mem_TextFlush(&t);
}

/* ---------------------------------------------------------------------- */
/* commands */

static void Mem_Cmd_GlobalStats(void *data)
{
    (void)data;
    Mem_PrintGlobalStats();
}

static void Mem_Cmd_ZoneTree(void *data)
{
    (void)data;
    Mem_PrintZoneTree();
}

/* mem_zone and mem_zoneinfo: "single" first limits the print to the zone itself. */
static void Mem_Cmd_Zone(void *data)
{
    // Counts the command itself, so 3 means command, "single" and name. With one argument, the
    // word "single" is taken as a zone name.
    int single = Shell_GetArgCount() == 3 && !strcasecmp(Shell_GetArg(1), "single");
    const char *name = Shell_GetArg(single ? 2 : 1);
    Mem_Zone *zone = Mem_FindZone(name);

    (void)data;
    if (!zone) {
        Con_Printf("Couldn't find zone '%s'!\n", name);
        return;
    }
    // Both commands share this handler, and the name they were called by picks the print.
    if (!strcmp(Shell_GetArg(0), "mem_zoneinfo"))
        Mem_PrintZoneInfo(zone, !single);
    else
        Mem_PrintZone(zone, !single);
}

static const Shell_CommandRecord Mem_Commands[] = {
    {"mem_globalstats", "Outputs the global memory stats.", "Usage: mem_globalstats", "", Mem_Cmd_GlobalStats,
     NULL, 0},
    {"mem_report", "Display a memory report.", "Usage: mem_report", "", Mem_Cmd_Report, NULL, 0},
    {"mem_zonetree", "Display a structured tree of all zones.", "Usage: mem_zonetree", "", Mem_Cmd_ZoneTree, NULL,
     0},
    {"mem_zone", "Outputs everything known about a zone.", "Usage: mem_zone [single] zonename", "s[s",
     Mem_Cmd_Zone, NULL, 0},
    {"mem_zoneinfo", "Outputs the stats of a zone.", "Usage: mem_zoneinfo [single] zonename", "s[s", Mem_Cmd_Zone,
     NULL, 0},
};

void Mem_RegisterCommands(void)
{
    size_t i;

    // The count comes from the table, so a new command needs only a new row.
    for (i = 0; i < sizeof(Mem_Commands) / sizeof(Mem_Commands[0]); i++)
        Shell_RegisterSymbol(&Mem_Commands[i], NULL);
}

// Returns no result: a damaged block ends the process through the checks in Mem_Free.
void Mem_SelfTest(void)
{
    Mem_Zone *normal = Mem_CreateZone("normal test", NULL, 0, 0, __FILE__, __LINE__);
    Mem_Zone *clump = Mem_CreateZone("clump test", normal, 1100, MEM_ZONE_CLUMP, __FILE__, __LINE__);
    void *a;
    void *b;
    int i;

    // Far above the cached sizes, so both blocks come from malloc and go back to it. Freeing the
    // older one first unlinks from the tail of the list, then from its head.
    a = Mem_Alloc(normal, 1024 * 1024, __FILE__, __LINE__);
    b = Mem_Alloc(normal, 2 * 1024 * 1024, __FILE__, __LINE__);
    Mem_Free(a, __FILE__, __LINE__);
    Mem_Free(b, __FILE__, __LINE__);
    // The first block leaves room for 72 bytes, so the second needs a clump of its own. The zone
    // is not lazy, so both clumps are freed again, and the second round starts without one.
    for (i = 0; i < 2; i++) {
        a = Mem_Alloc(clump, 1000, __FILE__, __LINE__);
        b = Mem_Alloc(clump, 200, __FILE__, __LINE__);
        Mem_Free(a, __FILE__, __LINE__);
        Mem_Free(b, __FILE__, __LINE__);
    }
    Mem_PrintZoneTree();
    // Takes the clump zone along, as it was created below this one.
    Mem_FreeZone(normal);
}
