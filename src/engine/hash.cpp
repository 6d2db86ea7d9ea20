/*
 * hash.cpp -- chained hash tables.
 */
#include "hash.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "crc.h"

// Files caller-owned records into buckets and chains them through their own next fields. Insert,
// find and remove all pick the bucket here from the key bytes, so a key must not change while its
// entry is in a table. The hash is made unsigned before the modulo, which keeps a negative
// callback result in range. Hash_Remove and Hash_Free unlink an entry before passing it to the
// free callback, which may therefore release it.
static uint32_t Hash_Bucket(Hash_Table *table, const Hash_Entry *key)
{
    int h;

    if (table->callbacks.hash)
        h = table->callbacks.hash(table, key);
    else
        h = CRC16_Block(key->key, (size_t)key->keyLength);
    return (uint32_t)h % table->bucketCount;
}

// bits has to be below 32; 16 gives 65536 buckets. The chains start empty only if Mem_Alloc
// returns zeroed memory.
Hash_Table *Hash_New(int bits, Mem_Zone *zone, Hash_MatchFunc match, Hash_HashFunc hash, Hash_FreeFunc free)
{
    Hash_Table *table = (Hash_Table *)Mem_Alloc(zone, sizeof(Hash_Table), __FILE__, __LINE__);

    table->callbacks.match = match;
    table->callbacks.hash = hash;
    table->callbacks.free = free;
    table->bits = bits;
    table->bucketCount = 1u << bits;
    table->count = 0;
    table->zone = zone;
    table->buckets = (Hash_Entry **)Mem_Alloc(zone, sizeof(Hash_Entry *) * table->bucketCount, __FILE__, __LINE__);
    return table;
}

void Hash_Free(Hash_Table *table)
{
    uint32_t i;

    if (!table)
        return;
    // The bucket head is read afresh each time, and next and count are updated before the
    // callback, so the callback sees a consistent table.
    for (i = 0; i < table->bucketCount; i++) {
        while (table->buckets[i]) {
            Hash_Entry *entry = table->buckets[i];
            table->buckets[i] = entry->next;
            entry->next = NULL;
            table->count--;
            if (table->callbacks.free)
                table->callbacks.free(table, entry);
        }
    }
    Mem_Free(table->buckets, __FILE__, __LINE__);
    Mem_Free(table, __FILE__, __LINE__);
}

Hash_Entry *Hash_Find(Hash_Table *table, const Hash_Entry *key)
{
    Hash_Entry *entry;

    for (entry = table->buckets[Hash_Bucket(table, key)]; entry; entry = entry->next) {
        if (entry->keyLength != key->keyLength || memcmp(entry->key, key->key, (size_t)key->keyLength))
            continue;
        // The callback can only reject an entry whose key bytes already match; it cannot make
        // different keys equal.
        if (table->callbacks.match && !table->callbacks.match(table, entry, key))
            continue;
        return entry;
    }
    return NULL;
}

Hash_Entry *Hash_FindKey(Hash_Table *table, const char *key)
{
    Hash_Entry pair;

    pair.key = key ? key : "";
    // Leaves out the terminator, so this finds only entries stored with that length. Keys whose
    // length counts the terminator need Hash_Find.
    pair.keyLength = strlen(pair.key);
    pair.next = NULL;
    return Hash_Find(table, &pair);
}

// Does not look for duplicates: a second entry with the same key goes in front and hides the older
// one from Hash_Find.
int Hash_Insert(Hash_Table *table, Hash_Entry *entry)
{
    uint32_t bucket = Hash_Bucket(table, entry);

    entry->next = table->buckets[bucket];
    table->buckets[bucket] = entry;
    table->count++;
    return 1;
}

// Matches by address, not by key, so an equal key in another record is left alone. Returns 0 if
// the entry is not in the table.
int Hash_Remove(Hash_Table *table, Hash_Entry *entry)
{
    Hash_Entry **link;

    for (link = &table->buckets[Hash_Bucket(table, entry)]; *link; link = &(*link)->next) {
        if (*link != entry)
            continue;
        *link = entry->next;
        entry->next = NULL;
        table->count--;
        if (table->callbacks.free)
            table->callbacks.free(table, entry);
        return 1;
    }
    return 0;
}

static int Hash_CompareNodes(const void *a, const void *b)
{
    // qsort passes pointers to array elements, which are themselves entry pointers. strcasecmp
    // needs keys that end in a zero byte.
    const Hash_Entry *ea = *(const Hash_Entry *const *)a;
    const Hash_Entry *eb = *(const Hash_Entry *const *)b;
    return strcasecmp(ea->key, eb->key);
}

// The caller releases the nodes with Hash_FreeList. They point at the table's own entries, so the
// list goes stale once one of those is removed.
Hash_ListNode *Hash_SortedList(Mem_Zone *zone, Hash_Table *table)
{
    Hash_Entry **entries;
    Hash_ListNode *first = NULL;
    Hash_ListNode *last = NULL;
    uint32_t i;
    uint32_t n = 0;

    if (!table->count)
        return NULL;
    entries = (Hash_Entry **)Mem_Alloc(Mem_GlobalClump, sizeof(Hash_Entry *) * table->count, __FILE__, __LINE__);
    for (i = 0; i < table->bucketCount; i++)
        for (Hash_Entry *e = table->buckets[i]; e && n < table->count; e = e->next)
            entries[n++] = e;
    qsort(entries, n, sizeof(Hash_Entry *), Hash_CompareNodes);
    for (i = 0; i < n; i++) {
        Hash_ListNode *node = (Hash_ListNode *)Mem_Alloc(zone, sizeof(Hash_ListNode), __FILE__, __LINE__);
        node->entry = entries[i];
        node->prev = last;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
    }
    Mem_Free(entries, __FILE__, __LINE__);
    return first;
}

void Hash_FreeList(Hash_ListNode *first)
{
    while (first) {
        Hash_ListNode *next = first->next;
        Mem_Free(first, __FILE__, __LINE__);
        first = next;
    }
}
