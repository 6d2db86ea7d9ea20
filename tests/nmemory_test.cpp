#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "console.h"
#include "nmemory.h"
#include "test_support.h"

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
    uint64_t before = Mem_GlobalStats.used;
    unsigned char *a = (unsigned char *)Mem_Alloc(zone, 100, __FILE__, __LINE__);
    double *d = (double *)Mem_Alloc(zone, 3 * sizeof(double), __FILE__, __LINE__);

    for (int i = 0; i < 100; i++)
        ASSERT_EQ(a[i], 0);
    EXPECT_EQ((uintptr_t)d % 8, 0u);
    EXPECT_EQ(zone->stats.count, 2u);
    EXPECT_EQ(zone->stats.used, 100u + 24u);
    EXPECT_EQ(Mem_GlobalStats.used, before + 124u);
    EXPECT_EQ(Mem_ZoneSize(zone, 0), 124u);
    EXPECT_EQ(zone->stats.largest, 100u);
    EXPECT_EQ(zone->stats.smallest, 24u);
    Mem_Free(a, __FILE__, __LINE__);
    EXPECT_EQ(zone->stats.count, 1u);
    EXPECT_EQ(zone->stats.countMax, 2u);
    Mem_FreeZone(zone);
    EXPECT_EQ(Mem_GlobalStats.used, before);
}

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
    EXPECT_EQ(zone->clumps, nullptr);
    EXPECT_EQ(zone->stats.used, 0u);

    void *exact = Mem_Alloc(zone, 1088, __FILE__, __LINE__);
    EXPECT_EQ(zone->clumps->end - zone->clumps->begin, 1100);
    Mem_Free(exact, __FILE__, __LINE__);
    EXPECT_MEM_FATAL(Mem_Alloc(zone, 1089, "caller.cpp", 7),
                     "Couldn't allocate 1089 bytes in clump zone 'c' .* with clumpsize 1100 \\(caller.cpp:7\\)!");
    /* What does not fit goes to the nearest normal zone above, through clump zones in between. */
    Mem_Zone *inner = Mem_CreateZone("i", zone, 500, MEM_ZONE_CLUMP, __FILE__, __LINE__);
    EXPECT_EQ(Mem_ZoneFor(zone, 1088), zone);
    EXPECT_EQ(Mem_ZoneFor(zone, 1089), Mem_GlobalZone);
    EXPECT_EQ(Mem_ZoneFor(inner, 488), inner);
    EXPECT_EQ(Mem_ZoneFor(inner, 489), zone);
    EXPECT_EQ(Mem_ZoneFor(inner, 5000), Mem_GlobalZone);
    EXPECT_EQ(Mem_ZoneFor(Mem_GlobalClump, 0x200000 - 12), Mem_GlobalClump);
    EXPECT_EQ(Mem_ZoneFor(Mem_GlobalClump, 0x200000), Mem_GlobalZone);
    Mem_FreeZone(zone);
}

TEST_F(MemTest, LazyClumpZoneKeepsEmptyClumps)
{
    Mem_Zone *zone = Mem_CreateZone("lazy", NULL, 1100, MEM_ZONE_CLUMP | MEM_ZONE_LAZY, __FILE__, __LINE__);
    ASSERT_NE(zone->clumps, nullptr); /* lazy: first clump at once */
    Mem_Clump *first = zone->clumps;
    void *a = Mem_Alloc(zone, 1000, __FILE__, __LINE__);
    void *b = Mem_Alloc(zone, 1000, __FILE__, __LINE__);
    Mem_Clump *second = zone->clumps;
    EXPECT_NE(first, second);
    Mem_Free(a, __FILE__, __LINE__); /* first empties: kept, moved behind the head */
    EXPECT_EQ(zone->clumps, second);
    EXPECT_EQ(zone->clumps->next, first);
    EXPECT_EQ(first->end, first->begin);
    void *c = Mem_Alloc(zone, 500, __FILE__, __LINE__); /* searched and found: moves to the head */
    EXPECT_EQ(zone->clumps, first);
    Mem_Free(b, __FILE__, __LINE__);
    Mem_Free(c, __FILE__, __LINE__);
    Mem_FreeEmptyClumps(zone);
    EXPECT_EQ(zone->clumps, nullptr);
    Mem_FreeZone(zone);
}

TEST_F(MemTest, MisuseIsFatal)
{
    Mem_Zone *zone = Mem_CreateZone("m", NULL, 0, 0, __FILE__, __LINE__);
    EXPECT_MEM_FATAL(Mem_Alloc(NULL, 4, "x.cpp", 3), "nmemory.cpp:[0-9]+: Null pointer passed as zone \\(x.cpp:3\\)!");
    EXPECT_MEM_FATAL(Mem_Alloc(zone, 0, "x.cpp", 4), "Bad size \\(0\\) passed \\(x.cpp:4\\)!");
    EXPECT_MEM_FATAL(Mem_Alloc(zone, SIZE_MAX - 8, "x.cpp", 5), "Not enough space \\(x.cpp:5\\)!");
    EXPECT_MEM_FATAL(Mem_Free(NULL, "x.cpp", 6), "Null pointer \\(x.cpp:6\\)!");
    EXPECT_MEM_FATAL(Mem_FreeZone(NULL), "Null pointer!");
    EXPECT_MEM_FATAL(Mem_CreateZone("", NULL, 0, 0, __FILE__, __LINE__), "Name required!");
    EXPECT_MEM_FATAL(Mem_Realloc(zone, NULL, 5, "x.cpp", 8), "Null pointer pointer \\(x.cpp:8\\)!");

    char *p = (char *)Mem_Alloc(zone, 10, "alloc.cpp", 11);
    EXPECT_MEM_FATAL(
        {
            p[10] = 1;
            Mem_Free(p, "free.cpp", 12);
        },
        "Trail sentinel \\(alloc at 0x[0-9a-f]+ by alloc.cpp:11\\) bad \\(free.cpp:12\\)!");
    EXPECT_MEM_FATAL(
        {
            Mem_Free(p, "free.cpp", 13);
            Mem_Free(p, "free.cpp", 14);
        },
        "Header sentinel \\(alloc at 0x[0-9a-f]+\\) bad \\(free.cpp:14\\)!");

    Mem_Zone *clumps = Mem_CreateZone("cz", NULL, 4096, MEM_ZONE_CLUMP, __FILE__, __LINE__);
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
    Mem_FreeZone(clumps);
    Mem_FreeZone(zone);
}

TEST_F(MemTest, Realloc)
{
    Mem_Zone *zone = Mem_CreateZone("r", NULL, 0, 0, __FILE__, __LINE__);
    void *p = NULL;

    Mem_Realloc(zone, &p, 8, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    memcpy(p, "abcdefgh", 8);
    void *same = p;
    Mem_Realloc(zone, &p, 8, __FILE__, __LINE__);
    EXPECT_EQ(p, same);
    Mem_Realloc(zone, &p, 16, __FILE__, __LINE__);
    EXPECT_EQ(memcmp(p, "abcdefgh", 8), 0);
    for (int i = 8; i < 16; i++)
        EXPECT_EQ(((char *)p)[i], 0);
    Mem_Realloc(zone, &p, 4, __FILE__, __LINE__);
    EXPECT_EQ(memcmp(p, "abcd", 4), 0);
    Mem_Realloc(zone, &p, 0, __FILE__, __LINE__);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(zone->stats.count, 0u);
    Mem_FreeZone(zone);
}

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

    EXPECT_EQ(Mem_ZoneSize(resources, 1), 0u);
    Mem_Alloc(resources, 10, __FILE__, __LINE__);
    Mem_Alloc(one, 20, __FILE__, __LINE__);
    Mem_Alloc(deep, 40, __FILE__, __LINE__);
    EXPECT_EQ(Mem_ZoneSize(resources, 0), 10u);
    EXPECT_EQ(Mem_ZoneSize(resources, 1), 30u); /* grandchildren are not counted */

    uint64_t overhead = Mem_GlobalStats.overhead;
    Mem_FreeZone(bare); /* frees the blocks of the whole subtree */
    EXPECT_LT(Mem_GlobalStats.overhead, overhead);
    EXPECT_EQ(Mem_FindZone("Bare"), nullptr);
    Mem_FreeZone(client);
}

TEST_F(MemTest, ReportListsLeftAllocations)
{
    Mem_Zone *zone = Mem_CreateZone("leaky", NULL, 0, 0, __FILE__, __LINE__);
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
    EXPECT_NE(out.find("   +leaky( Totalsize: "), std::string::npos);
    Mem_FreeZone(zone);
}

/* With the console's ring full every printed line frees the oldest one, a block the report lists. */
TEST_F(MemTest, ReportSurvivesItsOwnPrinting)
{
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4200; i++)
        Con_Printf("filler %i\n", i);
    Mem_Cmd_Report(NULL);
    std::string out = testing::internal::GetCapturedStdout();
    size_t console = out.find("Zone 'Console'(created by ");
    ASSERT_NE(console, std::string::npos);
    size_t next = out.find("Zone '", console + 1);
    std::string section = out.substr(console, next - console);
    size_t blocks = 0;
    for (size_t at = section.find("console.cpp"); at != std::string::npos; at = section.find("console.cpp", at + 1))
        blocks++;
    EXPECT_GE(blocks, 4096u); /* every line of the ring, as it was when the report began */
}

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
    EXPECT_EQ(Mem_FindZone("normal test"), nullptr);
}
