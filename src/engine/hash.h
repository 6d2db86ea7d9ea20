/*
 * hash.h -- chained hash tables over records that begin with a Hash_Entry.
 *
 * The table links the records themselves; it owns no copies. Callbacks give
 * an extra match test, the hash (default CRC-16 of the key) and what freeing
 * an entry means. Depends on: nmemory, crc.
 */
#ifndef HASH_H
#define HASH_H

#include <stddef.h>
#include <stdint.h>

#include "nmemory.h"

typedef struct Hash_Entry {
    const char *key;
    uint64_t keyLength;
    struct Hash_Entry *next;
} Hash_Entry;

struct Hash_Table;

typedef int (*Hash_MatchFunc)(struct Hash_Table *table, const Hash_Entry *entry, const Hash_Entry *key);
typedef int (*Hash_HashFunc)(struct Hash_Table *table, const Hash_Entry *key);
typedef void (*Hash_FreeFunc)(struct Hash_Table *table, Hash_Entry *entry);

typedef struct Hash_Callbacks {
    Hash_MatchFunc match;
    Hash_HashFunc hash;
    Hash_FreeFunc free;
} Hash_Callbacks;

typedef struct Hash_Table {
    Hash_Callbacks callbacks;
    int bits;
    uint32_t bucketCount;
    uint32_t count;
    Hash_Entry **buckets;
    Mem_Zone *zone;
} Hash_Table;

typedef struct Hash_ListNode {
    Hash_Entry *entry;
    struct Hash_ListNode *prev;
    struct Hash_ListNode *next;
} Hash_ListNode;

Hash_Table *Hash_New(int bits, Mem_Zone *zone, Hash_MatchFunc match, Hash_HashFunc hash, Hash_FreeFunc free);
void Hash_Free(Hash_Table *table);
Hash_Entry *Hash_Find(Hash_Table *table, const Hash_Entry *key);
int Hash_Insert(Hash_Table *table, Hash_Entry *entry);
int Hash_Remove(Hash_Table *table, Hash_Entry *entry);
Hash_ListNode *Hash_SortedList(Mem_Zone *zone, Hash_Table *table);
void Hash_FreeList(Hash_ListNode *first);

/* Convenience: look a key text up without building the pair by hand. */
Hash_Entry *Hash_FindKey(Hash_Table *table, const char *key);

#endif
