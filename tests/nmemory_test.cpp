/*
 * Drives the zone allocator through its public calls and compares what it returns, counts and
 * prints with values worked out by hand or by a simple model. Normal zones serve each block by
 * itself, while clump zones pack blocks into larger pieces of a fixed size; the tests cover both
 * and the way zones nest. Misuse ends the process, so those cases run in death tests, whose child
 * processes keep the damage away from the test itself. Two long random runs use a fixed seed and
 * record each live block with its size and fill byte, so that stale or overwritten memory is
 * noticed. Statistics are global as well as per zone, which is why tests compare differences or
 * free what they made.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "nmemory.h"
#include "test_support.h"

// The engine is brought up and taken down around every test, so the global zones exist before a
// test creates its own and no zone is carried over to the next.
class MemTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

/* Fatal messages go to standard output: death tests match standard error. */
#define EXPECT_MEM_FATAL(statement, pattern) \
    EXPECT_EXIT({ dup2(2, 1); statement; }, ::testing::ExitedWithCode(1), pattern)

TEST_F(MemTest, BlocksAreZeroedAlignedAndAccounted)
{
    Mem_Zone *zone = Mem_CreateZone("t", NULL, 0, 0, __FILE__, __LINE__);
    // The engine has blocks of its own by now, so only the growth from here can be predicted.
    uint64_t before = Mem_GlobalStats.used;
    unsigned char *a = (unsigned char *)Mem_Alloc(zone, 100, __FILE__, __LINE__);
    double *d = (double *)Mem_Alloc(zone, 3 * sizeof(double), __FILE__, __LINE__);

    for (int i = 0; i < 100; i++)
        ASSERT_EQ(a[i], 0);
    // The 100 bytes before it must not shift the doubles off an 8-byte boundary.
    EXPECT_EQ((uintptr_t)d % 8, 0u);
    EXPECT_EQ(zone->stats.count, 2u);
    // Only the requested bytes count as used, 100 + 3 * 8 = 124; the allocator's own records are
    // kept apart as overhead.
    EXPECT_EQ(zone->stats.used, 100u + 24u);
    EXPECT_EQ(Mem_GlobalStats.used, before + 124u);
    EXPECT_EQ(Mem_ZoneSize(zone, 0), 124u);
    EXPECT_EQ(zone->stats.largest, 100u);
    EXPECT_EQ(zone->stats.smallest, 24u);
    Mem_Free(a, __FILE__, __LINE__);
    EXPECT_EQ(zone->stats.count, 1u);
    // The peak stays at 2 after the free, unlike the current count.
    EXPECT_EQ(zone->stats.countMax, 2u);
    // The doubles are still allocated here. Freeing the zone releases them and takes their bytes
    // out of the global figure too.
    Mem_FreeZone(zone);
    EXPECT_EQ(Mem_GlobalStats.used, before);
}

// A clump block costs 12 bytes beyond its size, so a clump of 1100 holds at most 1088 in one
// block. The test goes to both sides of that limit.
TEST_F(MemTest, ClumpZoneFitsAndEmpties)
{
    Mem_Zone *zone = Mem_CreateZone("c", NULL, 1100, MEM_ZONE_CLUMP, __FILE__, __LINE__);
    EXPECT_EQ(zone->clumps, nullptr); /* non-lazy: first clump on first use */

    void *a = Mem_Alloc(zone, 1000, __FILE__, __LINE__);
    void *b = Mem_Alloc(zone, 200, __FILE__, __LINE__);
    ASSERT_NE(zone->clumps, nullptr);
    ASSERT_NE(zone->clumps->next, nullptr); /* 1012 + 212 > 1100: two clumps */
    EXPECT_EQ(zone->clumps->next->next, nullptr);
    EXPECT_EQ((uintptr_t)a % 8, 0u);
    EXPECT_EQ((uintptr_t)b % 8, 0u);
    Mem_Free(a, __FILE__, __LINE__);
    Mem_Free(b, __FILE__, __LINE__);
    // A zone that is not lazy returns a clump as soon as its last block is freed, so none remains.
    EXPECT_EQ(zone->clumps, nullptr);
    EXPECT_EQ(zone->stats.used, 0u);

    void *exact = Mem_Alloc(zone, 1088, __FILE__, __LINE__);
    // 1088 + 12 fills the clump to the last byte, filler included: the first block of a clump
    // needs none.
    EXPECT_EQ(zone->clumps->end - zone->clumps->begin, 1100);
    Mem_Free(exact, __FILE__, __LINE__);
    // One byte more can never fit, even in a new clump, so the request is fatal instead of moving
    // to another zone. Callers who want that ask Mem_ZoneFor first.
    EXPECT_MEM_FATAL(Mem_Alloc(zone, 1089, "caller.cpp", 7),
                     "Couldn't allocate 1089 bytes in clump zone 'c' .* with clumpsize 1100 \\(caller.cpp:7\\)!");
    /* What does not fit goes to the nearest normal zone above, through clump zones in between. */
    Mem_Zone *inner = Mem_CreateZone("i", zone, 500, MEM_ZONE_CLUMP, __FILE__, __LINE__);
    // Mem_ZoneFor applies the same limit without allocating. For the inner zone it is 500 - 12 =
    // 488, so 489 moves up to the zone of 1100, and 5000 passes both to reach the global zone,
    // which also stands above a zone created with NULL as its parent.
    EXPECT_EQ(Mem_ZoneFor(zone, 1088), zone);
    EXPECT_EQ(Mem_ZoneFor(zone, 1089), Mem_GlobalZone);
    EXPECT_EQ(Mem_ZoneFor(inner, 488), inner);
    EXPECT_EQ(Mem_ZoneFor(inner, 489), zone);
    EXPECT_EQ(Mem_ZoneFor(inner, 5000), Mem_GlobalZone);
    EXPECT_EQ(Mem_ZoneFor(Mem_GlobalClump, 0x200000 - 12), Mem_GlobalClump);
    EXPECT_EQ(Mem_ZoneFor(Mem_GlobalClump, 0x200000), Mem_GlobalZone);
    // The inner zone is a child and goes with its parent.
    Mem_FreeZone(zone);
}

// A lazy zone holds on to clumps that have become empty. The order of its list matters: the head
// is tried first, so a clump that has just served a block is moved there.
TEST_F(MemTest, LazyClumpZoneKeepsEmptyClumps)
{
    Mem_Zone *zone = Mem_CreateZone("lazy", NULL, 1100, MEM_ZONE_CLUMP | MEM_ZONE_LAZY, __FILE__, __LINE__);
    ASSERT_NE(zone->clumps, nullptr); /* lazy: first clump at once */
    Mem_Clump *first = zone->clumps;
    void *a = Mem_Alloc(zone, 1000, __FILE__, __LINE__);
    void *b = Mem_Alloc(zone, 1000, __FILE__, __LINE__);
    Mem_Clump *second = zone->clumps;
    // 1012 bytes are taken in the first clump and another 1012 do not fit into 1100, so a second
    // clump was made and became the head.
    EXPECT_NE(first, second);
    Mem_Free(a, __FILE__, __LINE__); /* first empties: kept, moved behind the head */
    EXPECT_EQ(zone->clumps, second);
    EXPECT_EQ(zone->clumps->next, first);
    EXPECT_EQ(first->end, first->begin);
    // The head has 1100 - 1012 = 88 bytes left, too few for 500 + 12, so the search goes on to the
    // emptied clump behind it.
    void *c = Mem_Alloc(zone, 500, __FILE__, __LINE__); /* searched and found: moves to the head */
    EXPECT_EQ(zone->clumps, first);
    Mem_Free(b, __FILE__, __LINE__);
    Mem_Free(c, __FILE__, __LINE__);
    // Both clumps are empty yet still held; this call is what gives them back while the zone lives
    // on.
    Mem_FreeEmptyClumps(zone);
    EXPECT_EQ(zone->clumps, nullptr);
    Mem_FreeZone(zone);
}

// Each fatal statement runs in a child process. The parent's blocks stay intact, which is why the
// same pointer can be freed in one case after another.
TEST_F(MemTest, MisuseIsFatal)
{
    Mem_Zone *zone = Mem_CreateZone("m", NULL, 0, 0, __FILE__, __LINE__);
    EXPECT_MEM_FATAL(Mem_Alloc(NULL, 4, "x.cpp", 3), "nmemory.cpp:[0-9]+: Null pointer passed as zone \\(x.cpp:3\\)!");
    EXPECT_MEM_FATAL(Mem_Alloc(zone, 0, "x.cpp", 4), "Bad size \\(0\\) passed \\(x.cpp:4\\)!");
    // The size is valid by itself, but adding the block's header would wrap around to a small
    // number. That has to be noticed before any memory is requested.
    EXPECT_MEM_FATAL(Mem_Alloc(zone, SIZE_MAX - 8, "x.cpp", 5), "Not enough space \\(x.cpp:5\\)!");
    EXPECT_MEM_FATAL(Mem_Free(NULL, "x.cpp", 6), "Null pointer \\(x.cpp:6\\)!");
    EXPECT_MEM_FATAL(Mem_FreeZone(NULL), "Null pointer!");
    EXPECT_MEM_FATAL(Mem_CreateZone("", NULL, 0, 0, __FILE__, __LINE__), "Name required!");
    // Realloc takes the address of the caller's pointer; here that address is null, which is
    // different from a pointer that holds null and is allowed.
    EXPECT_MEM_FATAL(Mem_Realloc(zone, NULL, 5, "x.cpp", 8), "Null pointer pointer \\(x.cpp:8\\)!");

    // An odd size: the trailing sentinel follows directly after byte 9, without padding, so that
    // an overrun by a single byte is caught.
    char *p = (char *)Mem_Alloc(zone, 10, "alloc.cpp", 11);
    EXPECT_MEM_FATAL(
        {
            p[10] = 1;
            Mem_Free(p, "free.cpp", 12);
        },
        "Trail sentinel \\(alloc at 0x[0-9a-f]+ by alloc.cpp:11\\) bad \\(free.cpp:12\\)!");
    // The first free has to spoil the header's sentinel, or the second would go unnoticed. With
    // the header gone the message can give only the address, not who allocated the block.
    EXPECT_MEM_FATAL(
        {
            Mem_Free(p, "free.cpp", 13);
            Mem_Free(p, "free.cpp", 14);
        },
        "Header sentinel \\(alloc at 0x[0-9a-f]+\\) bad \\(free.cpp:14\\)!");

    Mem_Zone *clumps = Mem_CreateZone("cz", NULL, 4096, MEM_ZONE_CLUMP, __FILE__, __LINE__);
    // This block keeps the clump in use, so that freeing the other one twice is tested while the
    // clump still exists.
    void *keep = Mem_Alloc(clumps, 16, __FILE__, __LINE__);
    void *q = Mem_Alloc(clumps, 16, __FILE__, __LINE__);
    EXPECT_MEM_FATAL(
        {
            Mem_Free(q, "free.cpp", 20);
            Mem_Free(q, "free.cpp", 21);
        },
        "Header sentinel \\(alloc at 0x[0-9a-f]+\\) bad \\(free.cpp:21\\)!");
    /* A block whose clump went back to the heap. */
    EXPECT_MEM_FATAL(
        {
            Mem_Free(q, "free.cpp", 22);
            Mem_Free(keep, "free.cpp", 23);
            Mem_Free(keep, "free.cpp", 24);
        },
        "Header sentinel \\(alloc at 0x[0-9a-f]+\\) bad \\(free.cpp:24\\)!");
    /* Sizes whose sum with the header and filler would wrap must not pass the fit test of a used head clump. */
    Mem_Alloc(clumps, 3, __FILE__, __LINE__); /* the next block needs filler */
    // SIZE_MAX - 11 plus the 12 bytes of a block is exactly 0 after wrapping, which would seem to
    // fit anywhere. The last entry does not wrap: 4085 + 12 = 4097 is one byte more than the clump
    // holds.
    const size_t huge[] = {SIZE_MAX, SIZE_MAX - 4, SIZE_MAX - 11, SIZE_MAX - 18, (size_t)4096 - 11};
    for (size_t size : huge)
        EXPECT_MEM_FATAL(Mem_Alloc(clumps, size, "x.cpp", 30), "Couldn't allocate [0-9]+ bytes in clump zone 'cz'")
            << size;
    Mem_FreeZone(clumps);
    Mem_FreeZone(zone);
}

// Realloc covers the whole life of a block: from null it allocates, with size 0 it frees and
// clears the pointer, and in between it keeps as many bytes as both sizes share.
TEST_F(MemTest, Realloc)
{
    Mem_Zone *zone = Mem_CreateZone("r", NULL, 0, 0, __FILE__, __LINE__);
    void *p = NULL;

    Mem_Realloc(zone, &p, 8, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    memcpy(p, "abcdefgh", 8);
    void *same = p;
    // An unchanged size must return the very same block, so pointers into it stay valid.
    Mem_Realloc(zone, &p, 8, __FILE__, __LINE__);
    EXPECT_EQ(p, same);
    Mem_Realloc(zone, &p, 16, __FILE__, __LINE__);
    EXPECT_EQ(memcmp(p, "abcdefgh", 8), 0);
    // The added half is zeroed like a new allocation; callers need not clear it.
    for (int i = 8; i < 16; i++)
        EXPECT_EQ(((char *)p)[i], 0);
    Mem_Realloc(zone, &p, 4, __FILE__, __LINE__);
    EXPECT_EQ(memcmp(p, "abcd", 4), 0);
    Mem_Realloc(zone, &p, 0, __FILE__, __LINE__);
    EXPECT_EQ(p, nullptr);
    // No block is left behind by the steps in between: each change of size freed the block it
    // replaced.
    EXPECT_EQ(zone->stats.count, 0u);
    Mem_FreeZone(zone);
}

// A zone's full name is its parent's full name, a space and its own. Lookup ignores case but needs
// the full name, so "Client" alone finds nothing. A zone created without a parent gets no prefix.
TEST_F(MemTest, ZoneTreeNamesSizesAndLookup)
{
    Mem_Zone *client = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    Mem_Zone *bare = Mem_CreateZone("Bare", NULL, 0, 0, __FILE__, __LINE__);
    Mem_Zone *resources = Mem_CreateZone("Resources", bare, 0, 0, __FILE__, __LINE__);
    Mem_Zone *one = Mem_CreateZone("one", resources, 0, 0, __FILE__, __LINE__);
    Mem_Zone *deep = Mem_CreateZone("deep", one, 0, 0, __FILE__, __LINE__);

    EXPECT_STREQ(client->name, "Global Zone Client");
    EXPECT_STREQ(bare->name, "Bare");
    EXPECT_EQ(Mem_FindZone("global zone client"), client);
    EXPECT_EQ(Mem_FindZone("Client"), nullptr);
    EXPECT_EQ(Mem_FindZone("bare resources one"), one);

    // The flag adds the direct children to the zone's own bytes: 10 + 20 = 30 below, without the
    // 40 of the grandchild.
    EXPECT_EQ(Mem_ZoneSize(resources, 1), 0u);
    Mem_Alloc(resources, 10, __FILE__, __LINE__);
    Mem_Alloc(one, 20, __FILE__, __LINE__);
    Mem_Alloc(deep, 40, __FILE__, __LINE__);
    EXPECT_EQ(Mem_ZoneSize(resources, 0), 10u);
    EXPECT_EQ(Mem_ZoneSize(resources, 1), 30u); /* grandchildren are not counted */

    // Taken while four zones and three blocks exist, so the drop shows that their records are
    // given back as well.
    uint64_t overhead = Mem_GlobalStats.overhead;
    Mem_FreeZone(bare); /* frees the blocks of the whole subtree */
    EXPECT_LT(Mem_GlobalStats.overhead, overhead);
    EXPECT_EQ(Mem_FindZone("Bare"), nullptr);
    Mem_FreeZone(client);
}

// The report must name the place of every block still allocated, which is how leaks are traced.
TEST_F(MemTest, ReportListsLeftAllocations)
{
    Mem_Zone *zone = Mem_CreateZone("leaky", NULL, 0, 0, __FILE__, __LINE__);
    // Left allocated on purpose, under a made-up file name that can be searched for in the output.
    Mem_Alloc(zone, 33, "leak_source.cpp", 42);

    testing::internal::CaptureStdout();
    Mem_Cmd_Report(NULL);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Memory report:\n========================\nGlobal memory stats:\nAllocation Stats:\n"),
              std::string::npos);
    EXPECT_NE(out.find("Left Allocations:\n\n"), std::string::npos);
    EXPECT_NE(out.find("Zone 'leaky'(created by "), std::string::npos);
    EXPECT_NE(out.find("leak_source.cpp                                      42        33 bytes\n"),
              std::string::npos);

    testing::internal::CaptureStdout();
    Mem_PrintZoneTree();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" +Global Zone( Totalsize: "), std::string::npos);
    // The deeper indent places the zone below the global one although it was created with NULL as
    // its parent.
    EXPECT_NE(out.find("   +leaky( Totalsize: "), std::string::npos);
    Mem_FreeZone(zone);
}

/* With the console's ring full every printed line frees the oldest one, a block the report lists. */
TEST_F(MemTest, ReportSurvivesItsOwnPrinting)
{
    testing::internal::CaptureStdout();
    // More lines than the 4096 of the ring, so it is full and has begun to drop old lines by the
    // time the report starts.
    for (int i = 0; i < 4200; i++)
        Con_Printf("filler %i\n", i);
    Mem_Cmd_Report(NULL);
    std::string out = testing::internal::GetCapturedStdout();
    size_t console = out.find("Zone 'Console'(created by ");
    ASSERT_NE(console, std::string::npos);
    // If no other zone follows, this is npos and the section runs to the end of the output.
    size_t next = out.find("Zone '", console + 1);
    std::string section = out.substr(console, next - console);
    size_t blocks = 0;
    for (size_t at = section.find("console.cpp"); at != std::string::npos; at = section.find("console.cpp", at + 1))
        blocks++;
    // A lower bound, because the zone can hold more than the lines. A report that walked the live
    // list would lose entries as its own output pushed lines out.
    EXPECT_GE(blocks, 4096u); /* every line of the ring, as it was when the report began */
}

// Totals are sums of used and overhead: 300 + 100 = 400 now and 400 + 150 = 550 at most, the two
// peaks being added even if they were not reached together. The share is 100 of 400, thus 25%.
TEST_F(MemTest, StatsBlockFormat)
{
    Mem_Stats s;
    memset(&s, 0, sizeof(s));
    s.used = 300;
    s.usedMax = 400;
    s.overhead = 100;
    s.overheadMax = 150;
    s.count = 3;
    s.countMax = 5;
    s.largest = 200;
    s.smallest = 10;
    testing::internal::CaptureStdout();
    Mem_PrintStats(&s);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Allocation Stats:\n"
                   "  Total:    Maximum:       550 bytes Currently:       400 bytes\n"
                   "  Used:     Maximum:       400 bytes Currently:       300 bytes\n"
                   "  Overhead: Maximum:       150 bytes Currently:       100 bytes ( 25% of total)\n"
                   "  Count:    Maximum:         5       Currently:         3 \n"
                   "  Blocks:   Maximum:       200 bytes Minimum:          10 bytes\n\n");
}

TEST_F(MemTest, SelfTestRuns)
{
    testing::internal::CaptureStdout();
    Mem_SelfTest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("+normal test clump test( Totalsize: "), std::string::npos);
    // The self test cleans up after itself: its parent zone can no longer be found, and a second
    // run could use the same names.
    EXPECT_EQ(Mem_FindZone("normal test"), nullptr);
}

/*
 * A random run of allocations, frees and reallocations over three normal
 * zones, checked against a plain model: every block comes back zeroed and
 * keeps its bytes, and each zone's listing (newest first) and statistics
 * are what the model says, whichever blocks the allocator reuses.
 */
TEST_F(MemTest, RandomRunMatchesAModel)
{
    // What the model knows of a block. The number of the operation serves as its source line, so
    // each entry of the printed listing can be matched to one allocation, and the low byte of that
    // number is the fill.
    struct Block {
        unsigned char *data;
        size_t size;
        int line;
        unsigned char fill;
    };
    const int zones = 3;
    Mem_Zone *zone[zones];
    std::vector<Block> live[zones];
    uint64_t usedMax[zones] = {0, 0, 0};
    uint32_t countMax[zones] = {0, 0, 0};
    uint64_t used[zones] = {0, 0, 0};
    for (int z = 0; z < zones; z++)
        zone[z] = Mem_CreateZone("model", NULL, 0, 0, __FILE__, __LINE__);
    // A fixed seed repeats the same run each time, so the operation named in a failure can be
    // reached again. The low bits of such a generator repeat quickly, hence the shift before the
    // remainder.
    unsigned state = 99;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int op = 1; op <= 6000; op++) {
        int z = (int)next(zones);
        std::vector<Block> &blocks = live[z];
        unsigned what = next(10);
        // Half of the operations allocate, three in ten free and two in ten reallocate. An empty
        // zone can only allocate.
        if (what < 5 || blocks.empty()) {
            /* mostly cached sizes, now and then a large one */
            size_t size = next(8) ? 1 + next(1100) : 1 + next(20000);
            Block b = {(unsigned char *)Mem_Alloc(zone[z], size, "model.cpp", op), size, op, (unsigned char)op};
            for (size_t i = 0; i < size; i++)
                ASSERT_EQ(b.data[i], 0) << "op " << op;
            // Filling the block makes reuse visible: if the allocator handed it out again
            // uncleared, the check for zeros would meet these bytes.
            memset(b.data, b.fill, size);
            blocks.insert(blocks.begin(), b);
            used[z] += size;
        } else if (what < 8) {
            size_t k = next((unsigned)blocks.size());
            Block b = blocks[k];
            // Checked just before the free, so damage done by any operation since the allocation
            // is found here.
            for (size_t i = 0; i < b.size; i++)
                ASSERT_EQ(b.data[i], b.fill) << "op " << op;
            Mem_Free(b.data, "model.cpp", op);
            blocks.erase(blocks.begin() + (long)k);
            used[z] -= b.size;
        } else {
            size_t k = next((unsigned)blocks.size());
            Block b = blocks[k];
            size_t size = 1 + next(1500);
            void *p = b.data;
            Mem_Realloc(zone[z], &p, size, "model.cpp", op);
            unsigned char *q = (unsigned char *)p;
            for (size_t i = 0; i < size; i++)
                ASSERT_EQ(q[i], i < b.size ? b.fill : 0) << "op " << op;
            // For a moment both blocks exist, and the peak includes them. With 100 bytes used,
            // growing a block of 40 to 60 peaks at 160 and settles at 120.
            if (size != b.size) /* the new block is made before the old one goes */
                usedMax[z] = std::max(usedMax[z], used[z] + size);
            blocks.erase(blocks.begin() + (long)k);
            used[z] -= b.size;
            if (size == b.size) {
                blocks.insert(blocks.begin() + (long)k, b); /* the same block, in its place */
            } else {
                // A changed size gives a new block: it moves to the front of the listing and
                // carries the line of the reallocation.
                Block grown = {q, size, op, (unsigned char)op};
                memset(q, grown.fill, size);
                blocks.insert(blocks.begin(), grown);
            }
            used[z] += size;
        }
        usedMax[z] = std::max(usedMax[z], used[z]);
        countMax[z] = std::max(countMax[z], (uint32_t)blocks.size());
    }
    for (int z = 0; z < zones; z++) {
        std::string expected;
        char line[128];
        for (const Block &b : live[z]) {
            // The same layout the allocator prints, built from the model in the same order, newest
            // first. Any block out of place makes the texts differ.
            snprintf(line, sizeof(line), "%-50s %4i %9lu bytes\n", "model.cpp", b.line, (unsigned long)b.size);
            expected += line;
        }
        testing::internal::CaptureStdout();
        Mem_PrintZone(zone[z], 0);
        std::string out = testing::internal::GetCapturedStdout();
        size_t start = out.find("model.cpp");
        ASSERT_NE(start, std::string::npos);
        // The output ends with one character after the last entry, which is left out of the
        // comparison.
        EXPECT_EQ(out.substr(start, out.size() - start - 1), expected) << "zone " << z;
        EXPECT_EQ(zone[z]->stats.used, used[z]);
        EXPECT_EQ(zone[z]->stats.usedMax, usedMax[z]);
        EXPECT_EQ(zone[z]->stats.count, (uint32_t)live[z].size());
        EXPECT_EQ(zone[z]->stats.countMax, countMax[z]);
        // The overhead consists of a fixed part for the zone with its name and 76 bytes for each
        // live block; ten blocks give 5 + 145 + 760 = 910. Changing the allocator's records
        // changes these numbers.
        EXPECT_EQ(zone[z]->stats.overhead, strlen("model") + 145 + 76u * live[z].size());
        Mem_FreeZone(zone[z]);
    }
}

/* A lazy clump hands out its emptied room again: every size comes back zeroed, and its neighbours keep their bytes. */
TEST_F(MemTest, ClumpBlocksComeBackZeroed)
{
    // Lazy, so the clump survives when it empties and the next round gets the same, already used
    // memory.
    Mem_Zone *zone = Mem_CreateZone("z", NULL, 4096, MEM_ZONE_CLUMP | MEM_ZONE_LAZY, __FILE__, __LINE__);
    for (size_t size = 1; size <= 300; size++) {
        // Dirties the start of the empty clump. The three blocks below, at most 3 + 300 + 5 bytes
        // with their overhead, all lie within these 512, so each must be cleared anew.
        unsigned char *dirty = (unsigned char *)Mem_Alloc(zone, 512, __FILE__, __LINE__);
        memset(dirty, 0xA5, 512);
        Mem_Free(dirty, __FILE__, __LINE__);
        // Three bytes leave the following block off its alignment, so it needs filler in front;
        // the sizes from 1 to 300 then vary how the last block is placed.
        unsigned char *before = (unsigned char *)Mem_Alloc(zone, 3, __FILE__, __LINE__);
        unsigned char *block = (unsigned char *)Mem_Alloc(zone, size, __FILE__, __LINE__);
        memset(before, 0x11, 3);
        for (size_t i = 0; i < size; i++)
            ASSERT_EQ(block[i], 0) << "size " << size << " byte " << i;
        // Written to its last byte before the next block is made, so clearing too little or too
        // much there would show in one of the checks.
        memset(block, 0x22, size);
        unsigned char *after = (unsigned char *)Mem_Alloc(zone, 5, __FILE__, __LINE__);
        for (size_t i = 0; i < 5; i++)
            ASSERT_EQ(after[i], 0) << "size " << size;
        for (size_t i = 0; i < 3; i++)
            ASSERT_EQ(before[i], 0x11) << "size " << size;
        // All three go, so the clump is empty again and the next size starts from its beginning.
        Mem_Free(before, __FILE__, __LINE__);
        Mem_Free(block, __FILE__, __LINE__);
        Mem_Free(after, __FILE__, __LINE__);
    }
    Mem_FreeZone(zone);
}

/*
 * Normal and clump blocks freed, checked and reallocated in a random order:
 * the kind of each block is told apart, including the first block of a
 * clump, which sits right behind the clump's record. Small non-lazy clumps
 * make many such first blocks; once all are freed no clump may be left.
 */
TEST_F(MemTest, RandomRunTellsBlockKindsApart)
{
    // Here clump tells which zone the block came from: 0 for the normal zone, otherwise the index
    // of the clump zone plus one. The allocator is never told and has to find out from the
    // pointer.
    struct Block {
        unsigned char *data;
        size_t size;
        int clump;
        unsigned char fill;
    };
    Mem_Zone *normal = Mem_CreateZone("kinds", NULL, 0, 0, __FILE__, __LINE__);
    // Requests of up to 400 bytes plus 12 fit into both clump sizes. In the small one two blocks
    // of 300 already need 624 bytes, more than 600, so clumps are made and dropped often.
    Mem_Zone *clumps[2] = {Mem_CreateZone("small", normal, 600, MEM_ZONE_CLUMP, __FILE__, __LINE__),
                           Mem_CreateZone("lazy", normal, 900, MEM_ZONE_CLUMP | MEM_ZONE_LAZY, __FILE__, __LINE__)};
    std::vector<Block> live;
    uint64_t used = 0;
    unsigned state = 5;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int op = 1; op <= 5000; op++) {
        unsigned what = next(10);
        if (what < 5 || live.empty()) {
            int kind = (int)next(3); /* 0: normal, 1, 2: a clump zone */
            size_t size = 1 + next(kind ? 400 : 700);
            Mem_Zone *zone = kind ? clumps[kind - 1] : normal;
            Block b = {(unsigned char *)Mem_Alloc(zone, size, __FILE__, __LINE__), size, kind, (unsigned char)op};
            for (size_t i = 0; i < size; i++)
                ASSERT_EQ(b.data[i], 0) << "op " << op;
            memset(b.data, b.fill, size);
            live.push_back(b);
            // Only normal blocks are counted: bytes handed out by the clump zones belong to those
            // zones, although they are children of the normal one.
            if (!kind)
                used += size;
        } else if (what < 8) {
            size_t k = next((unsigned)live.size());
            Block b = live[k];
            for (size_t i = 0; i < b.size; i++)
                ASSERT_EQ(b.data[i], b.fill) << "op " << op;
            // The check has to tell the kind of block by itself just as the free does, and it must
            // accept a block that is intact.
            Mem_CheckSentinels(b.data, __FILE__, __LINE__);
            Mem_Free(b.data, __FILE__, __LINE__);
            live.erase(live.begin() + (long)k);
            if (!b.clump)
                used -= b.size;
        } else {
            /* A normal block grows or shrinks; its bytes stay. */
            size_t k = next((unsigned)live.size());
            Block &b = live[k];
            // Clump blocks are only allocated and freed in this run. Nothing has changed at this
            // point, so skipping the check at the end of the round loses nothing.
            if (b.clump)
                continue;
            size_t size = 1 + next(700);
            void *p = b.data;
            Mem_Realloc(normal, &p, size, __FILE__, __LINE__);
            unsigned char *q = (unsigned char *)p;
            for (size_t i = 0; i < size; i++)
                ASSERT_EQ(q[i], i < b.size ? b.fill : 0) << "op " << op;
            // The whole block gets its old fill again, the zeroed tail included, so the next check
            // can expect a single value throughout.
            memset(q, b.fill, size);
            used = used - b.size + size;
            b.data = q;
            b.size = size;
        }
        // Compared after every operation, so a block booked to the wrong zone is reported where it
        // happens and not at the end.
        ASSERT_EQ(normal->stats.used, used) << "op " << op;
    }
    // Walks everything still allocated, of both kinds, before the blocks are freed.
    Mem_CheckAllSentinels(__FILE__, __LINE__);
    for (const Block &b : live)
        Mem_Free(b.data, __FILE__, __LINE__);
    EXPECT_EQ(normal->stats.used, 0u);
    EXPECT_EQ(normal->allocations, nullptr);
    // The small zone gave each clump back when its last block went.
    EXPECT_EQ(clumps[0]->clumps, nullptr);
    // The lazy zone may still hold clumps, but none of them may count a block.
    for (const Mem_Clump *c = clumps[1]->clumps; c; c = c->next)
        EXPECT_EQ(c->count, 0u);
    // Takes both clump zones with it, along with the empty clumps still held.
    Mem_FreeZone(normal);
}
