/* The resource cache: handles, loading, unloading, the purge and the placeholder types. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "effect.h"
#include "nfile.h"
#include "nmemory.h"
#include "resource.h"
#include "test_support.h"
#include "video.h"

namespace {

// Counts CountUnload calls. The fixture's SetUp zeroes it before each test, because the tests
// compare exact totals and would otherwise depend on the order they run in.
int g_unloads;

void CountUnload(Resource_Entry *entry)
{
    (void)entry;
    g_unloads++;
}

/* Loads an entry of type 1 with a payload of bytes in its zone. */
void LoadWith(int handle, size_t bytes)
{
    // BeginLoad hands back an entry whose zone is ready but whose data is still null, so the
    // payload is filled in here. ASSERT_NE needs a void function and leaves only this helper on
    // failure; the calling test carries on.
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MODEL, handle, CountUnload);
    ASSERT_NE(entry, nullptr);
    entry->data = Mem_Alloc(entry->zone, bytes, __FILE__, __LINE__);
}

// The zone, not data, tells whether an entry is loaded. Passing 0 as the last argument reads the
// entry without marking it as used, so asking between two purge passes does not keep it alive. The
// handle must be valid, since the result is dereferenced unchecked.
bool Loaded(int handle)
{
    return Resource_Get(RESOURCE_TYPE_MODEL, handle, 0)->zone != NULL;
}

class ResourceTest : public ::testing::Test {
protected:
    // The engine comes up first and the cache last; TearDown runs in the opposite order, so the
    // cache can still use the file and memory layers while it releases its entries.
    void SetUp() override
    {
        Test_EngineUp();
        File_Init();
        Resource_Init();
        g_unloads = 0;
    }
    void TearDown() override
    {
        Resource_Shutdown();
        File_Shutdown();
        Test_EngineDown();
    }
};

} // namespace

// A plain TEST rather than the fixture, so Resource_Init is not called. Handle functions must
// answer 0 or null, and the void calls, shutdown included, must simply return.
TEST(ResourceUninitialised, RefusesEverything)
{
    Test_EngineUp();
    EXPECT_EQ(Resource_Register(RESOURCE_TYPE_MODEL, "a", 0, 0, 0, 0), 0);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_MODEL, 1, 1), nullptr);
    EXPECT_EQ(Effect_Register("e", 1), 0);
    Resource_NewFrame(0, 20);
    Resource_Flush();
    Resource_Shutdown();
    Test_EngineDown();
}

TEST_F(ResourceTest, RegistrationMatchesNameWithoutCaseAndAllParameters)
{
    int a = Resource_Register(RESOURCE_TYPE_MODEL, "Models/Tank.obj", 0, 0, 0, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(Resource_Register(RESOURCE_TYPE_MODEL, "models/tank.obj", 0, 0, 0, 0), a);
    // From here each call changes one parameter against the first registration, so a lookup that
    // ignored that parameter would return a and fail.
    EXPECT_NE(Resource_Register(RESOURCE_TYPE_MODEL, "models/tank.obj", 4, 0, 0, 0), a);
    EXPECT_NE(Resource_Register(RESOURCE_TYPE_MODEL, "models/tank.obj", 0, 0.5, 0, 0), a);
    EXPECT_NE(Resource_Register(RESOURCE_TYPE_MODEL, "models/tank.obj", 0, 0, 1, 0), a);
    EXPECT_NE(Resource_Register(RESOURCE_TYPE_MODEL, "models/tank.obj", 0, 0, 0, 1), a);
    /* Each type has its own handles. */
    EXPECT_EQ(Resource_Register(RESOURCE_TYPE_TEXTURE, "models/tank.obj", 0, 0, 0, 0), 1);
    EXPECT_EQ(Resource_Register(RESOURCE_TYPE_MODEL, "", 0, 0, 0, 0), 0);
    EXPECT_EQ(Resource_Register(RESOURCE_TYPE_MODEL, NULL, 0, 0, 0, 0), 0);
    // Lookup ignores case, but the entry keeps the spelling of its first registration.
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_MODEL, a), "Models/Tank.obj");
    EXPECT_EQ(Resource_GetName(RESOURCE_TYPE_MODEL, 0), nullptr);
    // Nothing has been loaded yet, so size and checksum are still zero.
    EXPECT_EQ(Resource_GetSize(RESOURCE_TYPE_MODEL, a), 0u);
    EXPECT_EQ(Resource_GetCRC32(RESOURCE_TYPE_MODEL, a), 0u);
}

TEST_F(ResourceTest, BadTypesAndHandlesAreRefused)
{
    int a = Resource_Register(RESOURCE_TYPE_MODEL, "a", 0, 0, 0, 0);
    int count = Resource_GetCount(RESOURCE_TYPE_MODEL);
    // Slot 0 is counted though it is not a valid handle: one registration gives a count of 2, and
    // valid handles run from 1 to count - 1.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_MODEL, 0, 1), nullptr);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_MODEL, count, 1), nullptr);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_MODEL, -1, 1), nullptr);
    EXPECT_NE(Resource_Get(RESOURCE_TYPE_MODEL, a, 1), nullptr);
    for (int type : {0, -1, 8, 1000}) {
        EXPECT_EQ(Resource_Register(type, "a", 0, 0, 0, 0), 0) << type;
        EXPECT_EQ(Resource_Get(type, 1, 1), nullptr) << type;
        EXPECT_EQ(Resource_BeginLoad(type, 1, NULL), nullptr) << type;
        // Returns nothing to check; the call only has to survive a bad type.
        Resource_Unload(type, 1);
    }
}

TEST_F(ResourceTest, LoadingALoadedEntryUnloadsItFirst)
{
    int a = Resource_Register(RESOURCE_TYPE_MODEL, "tank", 0, 0, 0, 0);
    LoadWith(a, 16);
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_MODEL, a, 0);
    // Usable only until the reload below, which destroys this zone. The later checks look the zone
    // up by name instead of comparing with this pointer, since a new zone may land at the same
    // address.
    Mem_Zone *first = entry->zone;
    EXPECT_STREQ(first->name, "Resources tank");
    EXPECT_EQ(Mem_FindZone("Resources tank"), first);
    LoadWith(a, 16);
    EXPECT_EQ(g_unloads, 1);
    EXPECT_NE(entry->zone, nullptr);
    EXPECT_EQ(Mem_FindZone("Resources tank"), entry->zone); /* only the fresh zone exists */

    /* A load that produced nothing still counts as loaded; its unload runs no callback. */
    Resource_Entry *again = Resource_BeginLoad(RESOURCE_TYPE_MODEL, a, CountUnload);
    // BeginLoad itself dropped the second payload, so the count rises before the explicit unload.
    // No payload is allocated this time, which leaves data null while the zone is set.
    EXPECT_EQ(g_unloads, 2);
    EXPECT_EQ(again->data, nullptr);
    Resource_Unload(RESOURCE_TYPE_MODEL, a);
    EXPECT_EQ(g_unloads, 2);
    EXPECT_EQ(again->zone, nullptr);
}

TEST_F(ResourceTest, FlushUnloadsEverythingAndPlaceholdersLoadAgain)
{
    int e = Effect_Register("fx/boom", 1);
    int v = Video_Register("intro", 0, 3);
    ASSERT_NE(e, 0);
    ASSERT_NE(v, 0);
    // Registering an effect loads it at once, whereas a video waits for its first Video_Get.
    EXPECT_NE(Resource_Get(RESOURCE_TYPE_EFFECT, e, 0)->zone, nullptr);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_VIDEO, v, 0)->zone, nullptr); /* not loaded until used */
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_VIDEO, v, 0)->flags, 3);
    const unsigned char *bytes = (const unsigned char *)Video_Get(v);
    ASSERT_NE(bytes, nullptr);
    // The OR is zero only if each of the four bytes is zero.
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
    bytes = (const unsigned char *)Effect_Get(e);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);

    Resource_Flush();
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_EFFECT, e, 0)->zone, nullptr);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_VIDEO, v, 0)->zone, nullptr);
    // The handle outlives the flush, and Effect_Get loads the entry again on demand. Handles that
    // were not registered give null.
    EXPECT_NE(Effect_Get(e), nullptr);
    EXPECT_EQ(Effect_Get(0), nullptr);
    EXPECT_EQ(Video_Get(99), nullptr);
}

TEST_F(ResourceTest, PurgeUnloadsLeastRecentlyUsedUntilUnderQuota)
{
    int old = Resource_Register(RESOURCE_TYPE_MODEL, "old", 0, 0, 0, 0);
    int older = Resource_Register(RESOURCE_TYPE_MODEL, "older", 0, 0, 0, 0);
    int kept = Resource_Register(RESOURCE_TYPE_MODEL, "kept", (int32_t)RESOURCE_FLAG_NOPURGE, 0, 0, 0);
    int recent = Resource_Register(RESOURCE_TYPE_MODEL, "recent", 0, 0, 0, 0);
    LoadWith(older, 100000);
    // The quota of 2^40 bytes is far above what is loaded, so these passes only age the entries.
    // After both loops, older has been idle for about 35 passes, old and kept for about 5, and
    // recent for none. This relies on loading counting as use.
    for (int i = 0; i < 30; i++)
        Resource_NewFrame(1ull << 40, 20);
    LoadWith(old, 100000);
    LoadWith(kept, 100000);
    for (int i = 0; i < 5; i++)
        Resource_NewFrame(1ull << 40, 20);
    LoadWith(recent, 100000);
    uint64_t size = Mem_ZoneSize(Mem_FindZone("Resources"), 1);

    /* Over quota by a little: the first sweep takes what was unused for 20 passes, and that is enough. */
    testing::internal::CaptureStdout();
    // Only 1000 bytes over quota, so dropping the single 100000-byte payload of older is enough
    // and the sweep can stop before reaching old.
    Resource_NewFrame(size - 1000, 20);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("^6Resource_NewFrame: purging resources to meet quota ("), std::string::npos) << out;
    EXPECT_FALSE(Loaded(older));
    EXPECT_TRUE(Loaded(old));
    EXPECT_TRUE(Loaded(kept));
    EXPECT_TRUE(Loaded(recent));

    /* A quota nothing can meet: everything purgeable that was not used in the last pass goes. */
    Resource_Get(RESOURCE_TYPE_MODEL, recent, 1);
    testing::internal::CaptureStdout();
    // The touch above belongs to the pass just ending, so recent survives this call. The next call
    // finds it one pass older and takes it.
    Resource_NewFrame(0, 20);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Loaded(old));
    EXPECT_TRUE(Loaded(kept));   /* never purged */
    EXPECT_TRUE(Loaded(recent)); /* used in the previous pass */
    testing::internal::CaptureStdout();
    Resource_NewFrame(0, 20);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Loaded(recent));
    EXPECT_TRUE(Loaded(kept));
    // One callback each for older, old and recent.
    EXPECT_EQ(g_unloads, 3);
}

TEST_F(ResourceTest, RebasedStampsClampAndStayPurgeable)
{
    int stale = Resource_Register(RESOURCE_TYPE_MODEL, "stale", 0, 0, 0, 0);
    int fresh = Resource_Register(RESOURCE_TYPE_MODEL, "fresh", 0, 0, 0, 0);
    LoadWith(stale, 64);
    // Brings the pass counter to just short of the point where stamps are rebased; the twenty
    // passes further down cross it.
    for (int i = 0; i < 1999990; i++)
        Resource_NewFrame(1ull << 40, 20);
    Resource_Get(RESOURCE_TYPE_MODEL, fresh, 1);
    LoadWith(fresh, 64);
    uint32_t before = Resource_Get(RESOURCE_TYPE_MODEL, fresh, 0)->lastUsed;
    for (int i = 0; i < 20; i++)
        Resource_NewFrame(1ull << 40, 20);
    // The stamp of stale is smaller than the 1000000 subtracted, so it must stop at 0. Plain
    // unsigned subtraction would wrap to a huge value, making the oldest entry look newly used.
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_MODEL, stale, 0)->lastUsed, 0u);
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_MODEL, fresh, 0)->lastUsed, before - 1000000u);
    testing::internal::CaptureStdout();
    Resource_NewFrame(0, 20);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Loaded(stale));
}

TEST_F(ResourceTest, EntriesStayPutWhenTheTableGrows)
{
    int first = Resource_Register(RESOURCE_TYPE_SOUND, "s0", 0, 0, 0, 0);
    // This pointer is held across 2999 more registrations, so growth must not move existing
    // entries.
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_SOUND, first, 0);
    char name[32];
    for (int i = 1; i < 3000; i++) {
        snprintf(name, sizeof(name), "s%d", i);
        // s0 took handle 1, so s1 gets 2 and s2999 gets 3000. The count is one higher, 3001,
        // because of slot 0.
        EXPECT_EQ(Resource_Register(RESOURCE_TYPE_SOUND, name, 0, 0, 0, 0), i + 1);
    }
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_SOUND, first, 0), entry);
    EXPECT_STREQ(entry->name, "s0");
    EXPECT_EQ(Resource_Register(RESOURCE_TYPE_SOUND, "S2999", 0, 0, 0, 0), 3000);
    EXPECT_EQ(Resource_GetCount(RESOURCE_TYPE_SOUND), 3001);
}

/* What may change a payload or its use stamp moves the generation on; getting and registering do not. */
TEST_F(ResourceTest, TheGenerationMovesWithLoadsUnloadsAndFrames)
{
    int a = Resource_Register(RESOURCE_TYPE_MODEL, "a", 0, 0, 0, 0);
    // The steps run in order and each starts from the state the previous one left: the second load
    // replaces a live payload, and the second unload finds nothing to do. Restart comes last
    // because it discards the registration behind a.
    struct Step {
        const char *what;
        std::function<void()> step;
        bool moves;
    } steps[] = {
        {"load", [&] { LoadWith(a, 16); }, true},
        {"get", [&] { Resource_Get(RESOURCE_TYPE_MODEL, a, 1); }, false},
        {"register", [&] { Resource_Register(RESOURCE_TYPE_MODEL, "b", 0, 0, 0, 0); }, false},
        {"load again", [&] { LoadWith(a, 16); }, true},
        {"new frame", [&] { Resource_NewFrame(1u << 30, 10); }, true},
        {"unload", [&] { Resource_Unload(RESOURCE_TYPE_MODEL, a); }, true},
        {"unload what is not loaded", [&] { Resource_Unload(RESOURCE_TYPE_MODEL, a); }, false},
        {"flush with nothing loaded", [&] { Resource_Flush(); }, false},
        {"restart", [&] { Resource_Shutdown(); Resource_Init(); }, true},
    };
    for (const Step &s : steps) {
        uint32_t before = Resource_GetGeneration();
        s.step();
        // Only a difference is checked, so a step may advance the generation by more than one. A
        // restart must not bring back the previous value, or a result remembered from before it
        // would still look current.
        EXPECT_EQ(Resource_GetGeneration() != before, s.moves) << s.what;
    }
}
