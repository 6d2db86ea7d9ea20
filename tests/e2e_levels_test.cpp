/* The shipped levels through the real program: the classes load, the level starts, the local player joins. */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "test_support.h"

namespace {

/* What a broken level or spreadsheet prints. */
const char *const LevelFaults[] = {
    "G_EntityClass_LoadAll", "no field named", "Parse error in entityclass", "No entityclass found",
    "G_SpawnFromEntityFile", "G_Entity_New", "no valid spawnclass", "Map has no",
};

void ExpectLevelJoined(const char *level, const char *spawnAt)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+sv_port", "0", "+map", level}));
    /* The local client's spectator appears on the level's spawn pad. */
    EXPECT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    EXPECT_NE(p.output.find("number of teaminformation entities is 3\n"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find(spawnAt), std::string::npos) << p.output;
    for (const char *fault : LevelFaults)
        EXPECT_EQ(p.output.find(fault), std::string::npos) << fault << "\n" << p.output;
}

} // namespace

TEST(E2ELevels, TestLevelStartsAndThePlayerJoinsOnItsPad)
{
    ExpectLevelJoined("test", "spawning player entityclass \"player\" at origin 0.000000 0.000000 0.000000\n");
}

TEST(E2ELevels, DemoLevelStartsAndThePlayerJoinsOnAPad)
{
    ExpectLevelJoined("demo", "spawning player entityclass \"player\" at origin ");
}

TEST(E2ELevels, MenuLevelsStartAndThePlayerJoinsOnAPad)
{
    for (const char *level : {"planetoid2", "islands"}) {
        SCOPED_TRACE(level);
        ExpectLevelJoined(level, "spawning player entityclass \"player\" at origin ");
    }
}
