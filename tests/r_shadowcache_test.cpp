/*
 * The shadow-volume cache on the CPU alone: pool growth with its chains,
 * pairs sharing a key, what marks a volume for rebuild, aging, unlinking and
 * the entries' arrays. The renderer zone is made by the fixture; no GL.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "nmemory.h"
#include "r_main.h"
#include "r_shadowcache.h"

namespace {

int KeyOf(int lightId, int entityId)
{
    return (int)(((unsigned int)lightId * 256u + (unsigned int)entityId) & 0xFFFFu);
}

class ShadowCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(&R_State, 0, sizeof(R_State));
        R_State.zone = Mem_CreateZone("renderer", NULL, 0, 0, __FILE__, __LINE__);
        R_ShadowCache_NewFrame(1);
    }
    void TearDown() override
    {
        R_ShadowCache_NewFrame(0);
        EXPECT_EQ(R_State.shadowCache.usedCount, 0);
        Mem_FreeZone(R_State.zone);
        memset(&R_State, 0, sizeof(R_State));
    }

    R_ShadowCache &cache = R_State.shadowCache;

    /* The pair's entry at versions 1, 1, 1, light side, batch list {0}. */
    static R_ShadowCacheEntry *Use(int lightId, int entityId, int version = 1)
    {
        static const unsigned int list[1] = {0};
        return R_ShadowCache_Get(KeyOf(lightId, entityId), entityId, version, lightId, 1, 1, 0, 1,
                                 R_ShadowCache_HashBatches(1, list));
    }
    int IndexOf(const R_ShadowCacheEntry *entry) const { return (int)(entry - cache.entries); }
    /* The chain of a key as entry indices, head first. */
    std::vector<int> Chain(int key) const
    {
        std::vector<int> chain;
        for (int i = cache.heads[key]; i >= 0 && chain.size() <= (size_t)cache.capacity; i = cache.entries[i].next)
            chain.push_back(i);
        return chain;
    }
};

TEST_F(ShadowCache, FirstFrameMakesThePoolAndEmptyChains)
{
    EXPECT_EQ(cache.capacity, 1024);
    EXPECT_EQ(cache.usedCount, 0);
    EXPECT_EQ(cache.frame, 1u);
    for (int key : {0, 1, 256, 65535})
        EXPECT_EQ(cache.heads[key], -1) << key;
}

/* Four lights over a row of entity ids: keys collide (light 1 with entity e is light 0 with e + 256). */
TEST_F(ShadowCache, GrowsAt1022EntriesWithEveryChainIntact)
{
    auto lightOf = [](int i) { return i % 4; };
    for (int i = 0; i < 1022; i++)
        Use(lightOf(i), i)->rebuild = 0;
    EXPECT_EQ(cache.capacity, 1024);
    EXPECT_EQ(cache.usedCount, 1022);

    R_ShadowCacheEntry *grown = Use(7, 5000);
    EXPECT_EQ(cache.capacity, 2048);
    EXPECT_EQ(IndexOf(grown), 1022);
    EXPECT_EQ(grown->rebuild, 1);
    grown->rebuild = 0;

    for (int i = 0; i < 1022; i++) {
        R_ShadowCacheEntry *entry = Use(lightOf(i), i);
        ASSERT_EQ(IndexOf(entry), i) << "pair " << i;
        EXPECT_EQ(entry->entityId, i);
        EXPECT_EQ(entry->lightId, lightOf(i));
        EXPECT_EQ(entry->rebuild, 0) << "pair " << i;
    }
    EXPECT_EQ(IndexOf(Use(7, 5000)), 1022);
    EXPECT_EQ(cache.usedCount, 1023);
    /* The new half of the pool is free. */
    for (int i = 1023; i < 2048; i++)
        ASSERT_EQ(cache.entries[i].state, R_SHADOWCACHE_FREE) << i;
}

TEST_F(ShadowCache, PairsWithOneKeyShareAChainAndAreToldApartByIds)
{
    ASSERT_EQ(KeyOf(0, 256), KeyOf(1, 0));
    int a = IndexOf(Use(0, 256));
    int b = IndexOf(Use(1, 0));
    ASSERT_NE(a, b);
    EXPECT_EQ(Chain(256), (std::vector<int>{b, a}));
    cache.entries[a].rebuild = 0;
    cache.entries[b].rebuild = 0;

    R_ShadowCacheEntry *found = Use(0, 256);
    EXPECT_EQ(IndexOf(found), a);
    EXPECT_EQ(found->entityId, 256);
    EXPECT_EQ(found->lightId, 0);
    EXPECT_EQ(IndexOf(Use(1, 0)), b);
    EXPECT_EQ(Chain(256).size(), 2u);
    EXPECT_EQ(cache.entries[a].rebuild + cache.entries[b].rebuild, 0);
}

/* What a second lookup of a built volume changes; every difference but none means a new volume. */
TEST_F(ShadowCache, RebuildsOnVersionsDarkSideAndBatchList)
{
    const unsigned int list[3] = {3, 5, 9};
    const unsigned int culled[2] = {3, 9};
    const unsigned int moved[3] = {3, 5, 10};
    const uint64_t hash = R_ShadowCache_HashBatches(3, list);
    struct Case {
        const char *what;
        int entityVersion, lightVersion, modelVersion, darkSide, count;
        uint64_t hash;
        int rebuild;
    } cases[] = {
        {"same", 4, 5, 6, 0, 3, hash, 0},
        {"entity version", 7, 5, 6, 0, 3, hash, 1},
        {"light version", 4, 7, 6, 0, 3, hash, 1},
        {"model version", 4, 5, 7, 0, 3, hash, 1},
        {"dark side", 4, 5, 6, 1, 3, hash, 1},
        {"a batch culled", 4, 5, 6, 0, 2, R_ShadowCache_HashBatches(2, culled), 1},
        {"another batch, same count", 4, 5, 6, 0, 3, R_ShadowCache_HashBatches(3, moved), 1},
    };
    for (const Case &c : cases) {
        R_ShadowCacheEntry *entry = R_ShadowCache_Get(KeyOf(2, 9), 9, 4, 2, 5, 6, 0, 3, hash);
        entry->rebuild = 0;
        int index = IndexOf(entry);
        entry = R_ShadowCache_Get(KeyOf(2, 9), 9, c.entityVersion, 2, c.lightVersion, c.modelVersion, c.darkSide,
                                  c.count, c.hash);
        EXPECT_EQ(IndexOf(entry), index) << c.what;
        EXPECT_EQ(entry->rebuild, c.rebuild) << c.what;
        /* The entry now records this use: asking again the same way needs nothing. */
        entry->rebuild = 0;
        entry = R_ShadowCache_Get(KeyOf(2, 9), 9, c.entityVersion, 2, c.lightVersion, c.modelVersion, c.darkSide,
                                  c.count, c.hash);
        EXPECT_EQ(entry->rebuild, 0) << c.what;
    }
    EXPECT_EQ(cache.usedCount, 1);
}

TEST_F(ShadowCache, IdsOnAnotherKeyAreAnotherPair)
{
    R_ShadowCacheEntry *first = Use(1, 2);
    first->rebuild = 0;
    int index = IndexOf(first);
    /* The same ids looked up under another key: a volume of its own, new and to be built. */
    R_ShadowCacheEntry *other = R_ShadowCache_Get(KeyOf(1, 3), 2, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_NE(IndexOf(other), index);
    EXPECT_EQ(other->rebuild, 1);
    EXPECT_EQ(cache.usedCount, 2);
}

TEST_F(ShadowCache, AgeLimitKeepsUnusedVolumesThatManyFrames)
{
    int used = IndexOf(Use(0, 1));
    int fresh = IndexOf(Use(0, 2));
    for (int frame = 1; frame <= 3; frame++) {
        R_ShadowCache_NewFrame(3);
        ASSERT_EQ(cache.entries[used].state, R_SHADOWCACHE_VOLUME) << "unused for " << frame << " frames";
        Use(0, 2);
    }
    R_ShadowCache_NewFrame(3);
    EXPECT_EQ(cache.entries[used].state, R_SHADOWCACHE_FREE);
    EXPECT_EQ(cache.entries[fresh].state, R_SHADOWCACHE_VOLUME);
    EXPECT_EQ(Chain(KeyOf(0, 1)), std::vector<int>{});

    /* The default limit of 1 keeps what the previous frame drew, and only that. */
    Use(0, 2);
    R_ShadowCache_NewFrame(1);
    EXPECT_EQ(cache.entries[fresh].state, R_SHADOWCACHE_VOLUME);
    R_ShadowCache_NewFrame(1);
    EXPECT_EQ(cache.entries[fresh].state, R_SHADOWCACHE_FREE);
}

TEST_F(ShadowCache, FreeingUnlinksAndReusesTheLowestEntry)
{
    /* Three pairs in key 256's chain (head first: c, b, a), two more in chains of their own. */
    int a = IndexOf(Use(0, 256));
    int b = IndexOf(Use(1, 0));
    int c = IndexOf(R_ShadowCache_Get(256, 512, 1, 0, 1, 1, 0, 0, 0));
    int d = IndexOf(Use(3, 3));
    int e = IndexOf(Use(4, 4));
    ASSERT_EQ(Chain(256), (std::vector<int>{c, b, a}));

    R_ShadowCache_FreeEntry(c); /* the head */
    EXPECT_EQ(Chain(256), (std::vector<int>{b, a}));
    R_ShadowCache_FreeEntry(a); /* the tail */
    EXPECT_EQ(Chain(256), (std::vector<int>{b}));
    EXPECT_EQ(cache.freeStart, a);
    EXPECT_EQ(cache.usedCount, 5);

    R_ShadowCache_FreeEntry(d);
    EXPECT_EQ(cache.usedCount, 5);
    R_ShadowCache_FreeEntry(e); /* the top entry: the used count drops past d and c to b */
    EXPECT_EQ(cache.usedCount, b + 1);
    EXPECT_EQ(Chain(KeyOf(4, 4)), std::vector<int>{});

    /* Freeing twice, or what was never used, changes nothing. */
    R_ShadowCache_FreeEntry(e);
    R_ShadowCache_FreeEntry(-1);
    R_ShadowCache_FreeEntry(100000);
    EXPECT_EQ(cache.usedCount, b + 1);

    EXPECT_EQ(IndexOf(Use(9, 9)), a);
    EXPECT_EQ(IndexOf(Use(9, 10)), c);
    EXPECT_EQ(cache.usedCount, c + 1);
}

TEST_F(ShadowCache, EntryArraysFollowTheVolumeAndGoWithTheEntry)
{
    uint64_t bare = Mem_ZoneSize(R_State.zone, 0);
    R_ShadowCacheEntry *entry = Use(0, 1);

    R_ShadowCache_ResizeEntry(entry, 6, 8, 0);
    ASSERT_NE(entry->elements, nullptr);
    ASSERT_NE(entry->vertices, nullptr);
    EXPECT_EQ(entry->svectors, nullptr);
    EXPECT_EQ(entry->numVertices, 6);
    EXPECT_EQ(entry->numTriangles, 8);
    for (int i = 0; i < 24; i++)
        entry->elements[i] = (unsigned int)i;
    for (int i = 0; i < 18; i++)
        entry->vertices[i] = (float)i;

    /* Larger: the old contents stay in front, the rest is zeroed. */
    R_ShadowCache_ResizeEntry(entry, 10, 12, 1);
    EXPECT_EQ(entry->elements[23], 23u);
    EXPECT_EQ(entry->elements[35], 0u);
    EXPECT_EQ(entry->vertices[17], 17.0f);
    EXPECT_EQ(entry->vertices[29], 0.0f);
    EXPECT_NE(entry->svectors, nullptr);
    EXPECT_NE(entry->tvectors, nullptr);
    EXPECT_NE(entry->normals, nullptr);

    R_ShadowCache_ResizeEntry(entry, 10, 12, 0);
    EXPECT_EQ(entry->svectors, nullptr);
    EXPECT_EQ(entry->normals, nullptr);

    /* An empty volume owns nothing. */
    R_ShadowCache_ResizeEntry(entry, 0, 0, 1);
    EXPECT_EQ(entry->elements, nullptr);
    EXPECT_EQ(entry->vertices, nullptr);
    EXPECT_EQ(entry->svectors, nullptr);

    R_ShadowCache_ResizeEntry(entry, 100, 200, 1);
    R_ShadowCache_FreeEntry(IndexOf(entry));
    EXPECT_EQ(Mem_ZoneSize(R_State.zone, 0), bare);
}

} // namespace
