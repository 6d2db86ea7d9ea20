/*
 * Checks a 16-bit CRC on short strings, then drives an intrusive hash table whose entries are
 * embedded in items on the test's stack. The fixture starts the engine before a table is made and
 * clears the counter that the free callback raises. The table tests link items in, look them up by
 * key, and read the counter, the bucket array or a sorted list to see what the table did.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "crc.h"
#include "hash.h"
#include "test_support.h"

namespace {

// The entry comes first so that a Hash_Entry pointer can be cast back to its Item, as OddOnly
// does.
struct Item {
    Hash_Entry head;
    int id;
};

int g_freed;

// Counts the call and releases nothing, because the items are locals of the test.
void FreeItem(Hash_Table *, Hash_Entry *)
{
    g_freed++;
}

int OddOnly(Hash_Table *, const Hash_Entry *entry, const Hash_Entry *)
{
    return ((const Item *)entry)->id % 2;
}

void InitItem(Item &item, const char *key, int id)
{
    item.head.key = key;
    item.head.keyLength = strlen(key);
    item.head.next = NULL;
    item.id = id;
}

} // namespace

class HashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Test_EngineUp();
        g_freed = 0;
    }
    void TearDown() override { Test_EngineDown(); }
};

TEST(Crc16, KnownValues)
{
    EXPECT_EQ(CRC16_Block("123456789", 9), 0x29B1);
    // With no input the starting value 0xFFFF comes back unchanged.
    EXPECT_EQ(CRC16_Block("", 0), 0xFFFF);
    EXPECT_EQ(CRC16_Block("A", 1), 0xB915);
}

TEST_F(HashTest, FindInsertRemoveFree)
{
    Hash_Table *table = Hash_New(10, Mem_GlobalZone, NULL, NULL, FreeItem);
    EXPECT_EQ(table->bucketCount, 1024u);
    Item a, b, c, never;
    InitItem(a, "name", 1);
    InitItem(b, "name", 2);
    InitItem(c, "Name", 3);
    InitItem(never, "never", 4);
    Hash_Insert(table, &a.head);
    Hash_Insert(table, &b.head);
    Hash_Insert(table, &c.head);
    EXPECT_EQ(table->count, 3u);
    EXPECT_EQ(Hash_FindKey(table, "name"), &b.head); /* the last inserted hides the first */
    EXPECT_EQ(Hash_FindKey(table, "Name"), &c.head);
    EXPECT_EQ(Hash_FindKey(table, "nam"), nullptr);

    EXPECT_EQ(Hash_Remove(table, &never.head), 0);
    EXPECT_EQ(g_freed, 0);
    // Taking b out uncovers a, which has the same key. Hash_Free then hands over the two left, a
    // and c, so the count ends at 3.
    EXPECT_EQ(Hash_Remove(table, &b.head), 1);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(Hash_FindKey(table, "name"), &a.head);
    Hash_Free(table);
    EXPECT_EQ(g_freed, 3);

    Hash_Table *big = Hash_New(16, Mem_GlobalZone, NULL, NULL, FreeItem);
    EXPECT_EQ(big->bucketCount, 65536u);
    Hash_Free(big);
}

TEST_F(HashTest, MatchCallbackAndCustomHash)
{
    Hash_Table *table = Hash_New(
        4, Mem_GlobalZone, OddOnly, [](Hash_Table *, const Hash_Entry *) { return 3; }, NULL);
    Item even, odd;
    InitItem(even, "k", 2);
    InitItem(odd, "k", 1);
    Hash_Insert(table, &odd.head);
    // Inserted last, the even item heads bucket 3, so the lookup has to pass over it to reach the
    // odd one.
    Hash_Insert(table, &even.head);
    EXPECT_EQ(table->buckets[3], &even.head);
    EXPECT_EQ(Hash_FindKey(table, "k"), &odd.head); /* the even one fails the match */
    Hash_Free(table);
}

TEST_F(HashTest, SortedListIgnoresCase)
{
    Hash_Table *table = Hash_New(10, Mem_GlobalZone, NULL, NULL, NULL);
    EXPECT_EQ(Hash_SortedList(Mem_GlobalClump, table), nullptr);
    const char *keys[] = {"zeta", "Alpha", "beta", "alpha", "Gamma"};
    Item items[5];
    for (int i = 0; i < 5; i++) {
        InitItem(items[i], keys[i], i);
        Hash_Insert(table, &items[i].head);
    }
    Hash_ListNode *list = Hash_SortedList(Mem_GlobalClump, table);
    std::vector<std::string> order;
    Hash_ListNode *last = NULL;
    for (Hash_ListNode *n = list; n; n = n->next) {
        EXPECT_EQ(n->prev, last);
        order.push_back(n->entry->key);
        last = n;
    }
    ASSERT_EQ(order.size(), 5u);
    // Alpha and alpha tie when case is ignored, so either may come first.
    EXPECT_EQ(strcasecmp(order[0].c_str(), "alpha"), 0);
    EXPECT_EQ(strcasecmp(order[1].c_str(), "alpha"), 0);
    EXPECT_EQ(order[2], "beta");
    EXPECT_EQ(order[3], "Gamma");
    EXPECT_EQ(order[4], "zeta");
    Hash_FreeList(list);
    Hash_Free(table);
}
