/*
 * Checks how the tab-separated class spreadsheet becomes the table G_EntityClasses, from single
 * cells up to the shipped file and levels. Most tests write a small sheet into a temporary game
 * folder, load it through the g_gamedef cvar and compare both the printed messages and the
 * resulting classes. Class 0 is the null class that failed lookups return, so the first data row
 * becomes class 1. The last two tests point the file system at the source tree instead and check
 * that the real data loads, spawns and runs without a message.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <sys/stat.h>

#include "cvar.h"
#include "g_main.h"
#include "nfile.h"
#include "test_support.h"
#include "test_world.h"
#include "util.h"

namespace {

/* A game folder of its own holding the fixture spreadsheets; g_gamedef names the one loaded. */
class EntityClassTest : public ::testing::Test {
protected:
    // Root of the temporary folder. TearDown deletes this tree and not whichever folder is in use,
    // so a test may switch to the source tree without putting it at risk.
    std::string work;

    void SetUp() override
    {
        /* The game's cvars (g_gamedef among them) with the zones their registration needs. */
        Test_GameUp();
        work = Test_MakeTempDir("brasmok-classes-");
        // One level at a time, since mkdir does not create missing parents.
        mkdir((work + "/base").c_str(), 0777);
        mkdir((work + "/base/gamedefs").c_str(), 0777);
        UseFolder(work.c_str());
    }
    void TearDown() override
    {
        // The file system lets go of the folder before the tree is deleted.
        File_Shutdown();
        Test_GameDown();
        Test_RemoveTree(work);
    }
    void UseFolder(const char *root)
    {
        // Starts the file system over, so that a test which switches folders no longer finds files
        // of the earlier one.
        File_Shutdown();
        File_Init();
        // The same root serves as both base directories, so nothing outside it is searched.
        File_SetBaseDirs(root, root);
        File_AddGameDir("base/");
    }
    /* Loads text as the spreadsheet; returns what the load printed. */
    std::string Load(const std::string &text, const char *name = "gamedefs/fixture.csv")
    {
        // Calls without a name overwrite the same file, so a second Load in one test replaces the
        // first sheet. The name matters, as it appears in some messages.
        Test_WriteFile(work + "/base/" + name, text);
        Cvar_Set("g_gamedef", name);
        testing::internal::CaptureStdout();
        G_EntityClass_LoadAll();
        return testing::internal::GetCapturedStdout();
    }
    // Indexes the array directly without looking at the count, so tests can also inspect slots
    // behind the last class. G_EntityClass_GetByIndex would give class 0 there.
    G_EntityClass *Class(uint32_t i) { return &G_EntityClasses.classes[i]; }
};

std::string Text(const char *s)
{
    // A std::string must not be built from a null pointer, so a null name becomes visible text and
    // the comparison fails with a readable message.
    return s ? s : "<null>";
}

TEST_F(EntityClassTest, ReadCellSplitsCellsAndRows)
{
    // The end of the file is not preceded by an end of row when the last line has no break, so a
    // loader has to finish a row on both. A tab right before a line break adds no empty cell,
    // while one at the start of a row does.
    struct {
        const char *text;
        const char *cells; /* cells as read, "|" ends a row, "$" the file */
    } cases[] = {
        {"a\tb\n", "a,b,|$"},
        {"a\tb", "a,b,$"},
        {"\tb\n", ",b,|$"},          /* an empty first cell is a cell */
        {"a\t\tc\r\nd", "a,,c,|d,$"}, /* empty middle cell; CR LF is one break */
        {"a\rb\n\n", "a,|b,||$"},    /* a lone CR ends a row; an empty line is a row */
        {"a\t\n", "a,|$"},
        {"", "$"},
    };
    for (auto &c : cases) {
        const char *cursor = c.text, *end = c.text + strlen(c.text);
        char cell[8];
        std::string got;
        // Bounds the loop, so a reader that stops advancing gives a wrong string instead of
        // hanging the run.
        for (int guard = 0; guard < 20; guard++) {
            int r = G_EntityClass_ReadCell(&cursor, end, cell, sizeof(cell));
            // The buffer is used for this result alone; the two end results carry no cell text.
            if (r == G_ENTITYCLASS_CELL_READ)
                got += std::string(cell) + ",";
            else if (r == G_ENTITYCLASS_CELL_ENDOFROW)
                got += "|";
            else {
                got += "$";
                break;
            }
        }
        EXPECT_EQ(got, c.cells) << c.text;
    }

    /* A long cell keeps size - 1 characters and is consumed whole. */
    const char *text = "abcdefghij\tz", *cursor = text;
    // Room for three characters and the terminator, so abcdefghij is cut to abc.
    char cell[4];
    EXPECT_EQ(G_EntityClass_ReadCell(&cursor, text + strlen(text), cell, sizeof(cell)), G_ENTITYCLASS_CELL_READ);
    EXPECT_STREQ(cell, "abc");
    // The cursor stands behind the tab. Had it stopped after the third character, the rest of the
    // long cell would be read as a cell of its own.
    EXPECT_STREQ(cursor, "z");
    /* The end bound stops a read as the terminator does. */
    cursor = text;
    // With the end two characters in, the cell is ab, and the next read reports the end of the
    // file although the string goes on.
    EXPECT_EQ(G_EntityClass_ReadCell(&cursor, text + 2, cell, sizeof(cell)), G_ENTITYCLASS_CELL_READ);
    EXPECT_STREQ(cell, "ab");
    EXPECT_EQ(G_EntityClass_ReadCell(&cursor, text + 2, cell, sizeof(cell)), G_ENTITYCLASS_CELL_ENDOFFILE);
}

TEST_F(EntityClassTest, HeaderCellsMatchIgnoringCaseAndUnknownOnesAreSkipped)
{
    // The numbers in column names count differently: 1max is weapons[0], while I3c is items[3] and
    // c09 is carriernames[9].
    std::string out = Load("codename\tCLASS\tBogus\thealth\t1max\tI3c\tc09\n"
                           "grunt\tInfantry\tignored\t75\t30\tgun\tnull\n");
    /* The infantry class's own set-up runs once the table is read. */
    EXPECT_EQ(out, "^5no field named ^7Bogus\ninfantry class grunt with no AnimationPrefix\n");
    ASSERT_EQ(G_EntityClasses.count, 2u);
    G_EntityClass *c = Class(1);
    EXPECT_STREQ(c->codename, "grunt");
    EXPECT_STREQ(c->codeclassname, "Infantry");
    EXPECT_EQ(c->codeclass, G_CodeClass_FindByName("infantry")); /* matched ignoring case */
    EXPECT_EQ(c->inuse, 1);
    // Health stands behind the unknown column, so 75 shows that the skipped cell still used up its
    // place.
    EXPECT_EQ(c->health, 75.0);
    EXPECT_EQ(c->weapons[0].max, 30.0);
    EXPECT_STREQ(c->items[3].classname, "gun");
    EXPECT_STREQ(c->carriernames[9], "null");
    // The name null is a real code name, that of class 0, so it resolves without a message.
    EXPECT_EQ(c->carriers[9], Class(0));
}

TEST_F(EntityClassTest, CellTypes)
{
    struct {
        const char *cell;
        // Just TRUE and yes count, in any case. A 1 is not true, and neither is TRUE with a space
        // behind it.
        int placeable;
    } bools[] = {{"TRUE", 1}, {"true", 1}, {"yes", 1}, {"YeS", 1}, {"1", 0}, {"TRUE ", 0}, {"no", 0}, {"", 0}};
    std::string text = "CodeName\tClass\tPlaceable\tArmorType\tSpeed\tModel\n";
    // The rows share the name b, which is allowed: each still gets a class of its own. Each row
    // ends in a tab, so its Model cell is empty.
    for (auto &b : bools)
        text += std::string("b\tlight\t") + b.cell + "\t3.9\t1.5e1\t\n";
    EXPECT_EQ(Load(text), "");
    // The null class comes on top of the eight rows, which makes 9.
    ASSERT_EQ(G_EntityClasses.count, 1 + sizeof(bools) / sizeof(bools[0]));
    for (size_t i = 0; i < sizeof(bools) / sizeof(bools[0]); i++) {
        EXPECT_EQ(Class(1 + i)->placeable, bools[i].placeable) << "'" << bools[i].cell << "'";
        EXPECT_EQ(Class(1 + i)->armortype, 3);   /* integers are cut like atoi */
        EXPECT_EQ(Class(1 + i)->speed, 15.0);
        EXPECT_EQ(Class(1 + i)->modelname, nullptr); /* an empty text cell stays null */
    }

    struct {
        const char *cell;
        // A number outside the valid range becomes 0 and is not pulled to the nearest limit: 12
        // and -1 both give 0, as does text that is no number.
        int armortype;
    } armors[] = {{"9", 9}, {"12", 0}, {"-1", 0}, {"x", 0}};
    text = "CodeName\tArmorType\n";
    for (auto &a : armors)
        text += std::string("a\t") + a.cell + "\n";
    Load(text);
    for (size_t i = 0; i < sizeof(armors) / sizeof(armors[0]); i++)
        EXPECT_EQ(Class(1 + i)->armortype, armors[i].armortype) << armors[i].cell;
}

/* Server and clients must read one file alike, whatever locale a library switched the process to. */
TEST_F(EntityClassTest, NumbersIgnoreTheLocale)
{
    // Has to stay in scope during the load, as the switched locale is what is being tried.
    TestCommaLocale comma;
    if (!comma.ok)
        GTEST_SKIP() << "no de_DE locale can be built here";
    // Under a comma locale strtod would read 1.5 as 1 and 0,5 as 0.5. The expected values are 1.5
    // and 0, the same as everywhere else.
    EXPECT_EQ(Load("CodeName\tSpeed\tGravity\na\t1.5\t0,5\n"), "");
    EXPECT_EQ(Class(1)->speed, 1.5);
    EXPECT_EQ(Class(1)->gravity, 0.0); /* a decimal comma ends the number */
}

TEST_F(EntityClassTest, RowsShortLongEmptyAndLast)
{
    /* The last row has no line break, the first cell of one row is empty, one line is empty. */
    std::string out = Load("CodeName\tClass\tHealth\tMass\r\n"
                           "short\tlight\r\n"
                           "long\tlight\t5\t6\t7\t8\r\n"
                           "\tlight\t9\r\n"
                           "\r\n"
                           "last\tspectator\t10");
    EXPECT_EQ(out, "");
    // Five rows and the null class, with the nameless and the blank row counted. Dropping either
    // would shift the numbers of the classes after it, and entity messages name a class by its
    // number.
    ASSERT_EQ(G_EntityClasses.count, 6u);
    EXPECT_STREQ(Class(1)->codename, "short");
    // Columns that a short row does not reach keep their zero value.
    EXPECT_EQ(Class(1)->health, 0.0);
    EXPECT_EQ(Class(2)->health, 5.0);
    // The cells 7 and 8 lie beyond the header and are ignored, and they do not spill into the next
    // row.
    EXPECT_EQ(Class(2)->mass, 6.0);
    /* The empty first cell keeps the row in place: no name, so not in use, and no message. */
    EXPECT_EQ(Class(3)->codename, nullptr);
    EXPECT_STREQ(Class(3)->codeclassname, "light");
    EXPECT_EQ(Class(3)->health, 9.0);
    EXPECT_EQ(Class(3)->inuse, 0);
    EXPECT_EQ(Class(4)->codename, nullptr); /* the empty line keeps its class number */
    EXPECT_STREQ(Class(5)->codename, "last");
    EXPECT_EQ(Class(5)->health, 10.0);
    EXPECT_EQ(Class(5)->inuse, 1);
    // The end of the file completes the row, so this class is finished and can be found by name
    // like the others.
    EXPECT_EQ(G_EntityClass_FindByCodeName("last"), Class(5));
}

TEST_F(EntityClassTest, UnknownCodeClassesAndReferences)
{
    // Trooper names bolt, which stands in a later row, so names can be resolved only after the
    // whole table has been read.
    std::string out = Load("CodeName\tClass\tPlayerClass\tItemClass\tExplosionCodeName\t1Projectile\t2ClipName\n"
                           "ghost\tphantom\n"
                           "trooper\tinfantry\tTrooper\tnothing\t\tbolt\n"
                           "bolt\tprojectile\n"
                           "BOLT\tlight\n");
    // The order shows three stages: code classes are matched first, then the names of other
    // classes, and the set-up of the code classes runs last.
    EXPECT_EQ(out, "^3Parse error in entityclass ^7ghost^3 - no codeclass named ^7phantom\n"
                   "^1No entityclass found for codename ^7nothing\n"
                   "infantry class trooper with no AnimationPrefix\n");
    G_EntityClass *ghost = Class(1), *trooper = Class(2), *bolt = Class(3);
    EXPECT_EQ(ghost->inuse, 0);
    // A failed match leaves the first code class and not a null pointer. Check inuse to tell such
    // a class from a good one.
    EXPECT_EQ(ghost->codeclass, &G_CodeClasses[0]);
    EXPECT_EQ(trooper->playerclass, trooper); /* resolved ignoring case */
    // A name that is not found gives class 0, as an empty cell does; the difference is the
    // message.
    EXPECT_EQ(trooper->itemclass, Class(0));
    EXPECT_EQ(trooper->explosionclass, Class(0)); /* empty: class 0 without a message */
    EXPECT_EQ(trooper->weapons[0].projectileclass, bolt); /* the first of two names that differ in case */
    EXPECT_EQ(trooper->weapons[1].clipclass, Class(0));
    EXPECT_EQ(G_EntityClass_FindByCodeName("Bolt"), bolt);

    // Indexes past the end fall back to class 0, both for 5000, beyond the whole array, and for
    // the count itself, the first index not in use.
    EXPECT_EQ(G_EntityClass_GetByIndex(5000), Class(0));
    EXPECT_EQ(G_EntityClass_GetByIndex(G_EntityClasses.count), Class(0));
    EXPECT_EQ(G_EntityClass_GetByIndex(3), bolt);
    EXPECT_EQ(G_EntityClass_GetIndex(bolt), 3u);
    EXPECT_EQ(G_EntityClass_GetIndex(NULL), 0u);
    EXPECT_STREQ(Class(0)->codename, "null");
    // Class 0 has a name but is not in use, so callers can test inuse instead of comparing
    // pointers.
    EXPECT_EQ(Class(0)->inuse, 0);
}

TEST_F(EntityClassTest, MissingFileLeavesTheNullClass)
{
    // Fills slot 1 first, so the checks below can tell an emptied table from one that was never
    // filled.
    Load("CodeName\tClass\na\tlight\n");
    Cvar_Set("g_gamedef", "gamedefs/none.csv");
    testing::internal::CaptureStdout();
    G_EntityClass_LoadAll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "^6G_EntityClass_LoadAll: can not read entity class file ^7gamedefs/none.csv\n");
    EXPECT_EQ(G_EntityClasses.count, 1u);
    EXPECT_STREQ(Class(0)->codename, "null");
    // The failed load has cleared the old classes too, not merely lowered the count.
    EXPECT_EQ(Class(1)->codename, nullptr);
}

TEST_F(EntityClassTest, RowsPastTheTableAreReported)
{
    std::string text = "CodeName\n";
    for (int i = 1; i <= G_MAX_ENTITYCLASSES + 2; i++)
        text += "c" + std::to_string(i) + "\n";
    EXPECT_EQ(Load(text), "^6G_EntityClass_LoadAll: ^7gamedefs/fixture.csv^6 has more than 4095 entity classes; "
                          "rows from line 4097 on are ignored\n");
    EXPECT_EQ(G_EntityClasses.count, (uint32_t)G_MAX_ENTITYCLASSES);
    EXPECT_STREQ(Class(G_MAX_ENTITYCLASSES - 1)->codename, "c4095");
    /* Exactly full, with nothing after: no message. */
    text = "CodeName\n";
    for (int i = 1; i < G_MAX_ENTITYCLASSES; i++)
        text += "c\n";
    EXPECT_EQ(Load(text), "");
}

TEST_F(EntityClassTest, ReloadingFreesThePreviousTable)
{
    const std::string text = "CodeName\tClass\tModel\tI0C\nplayer\tinfantry\tmodels/p.md5mesh\tgun\ngun\titem\n";
    Load(text);
    // Taken after the first load, so the second can be measured against it: if the old table were
    // kept, the zone would grow by its strings.
    uint64_t size = Mem_ZoneSize(G_Globals.worldZone, 1);
    Load(text);
    EXPECT_EQ(Mem_ZoneSize(G_Globals.worldZone, 1), size);
    G_EntityClass_FreeAll();
    // Freeing leaves nothing, not even the null class, whereas a load that fails still leaves a
    // count of 1.
    EXPECT_EQ(G_EntityClasses.count, 0u);
}

/* The game's own spreadsheet: every class a level needs, loading without a message. */
TEST_F(EntityClassTest, ShippedSpreadsheetLoadsCleanly)
{
    // From here on files come from the source tree. They are only read, as the test writes no
    // sheet of its own.
    UseFolder(BRASMOK_SOURCE_DIR);
    Cvar_Set("g_gamedef", G_ENTITYCLASS_GAMEDEF);
    testing::internal::CaptureStdout();
    G_EntityClass_LoadAll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    struct {
        const char *codename;
        const char *codeclass;
        int placeable;
    } needed[] = {
        {"spectator", "spectator", 0}, {"editor", "spectator", 0},
        {"player", "infantry", 0},     {"player_launcher", "infantry", 0},
        {"launcher", "item", 0},       {"rocket", "projectile", 0},
        {"rocket_explosion", "explosion", 0}, {"teaminformation", "teaminformation", 0},
        {"playerinformation", "playerinformation", 0}, {"spawnplayer", "spawnpad", 1},
        {"light", "light", 1},         {"room", "room", 1},
        {"model", "model", 1},         {"model_sky", "model_sky", 1},
        {"model_noshadow", "model_noshadow", 1}, {"gravitysphere", "gravitysphere", 1},
        {"pickup_launcher", "pickup", 1}, {"apc", "vehicle_apc", 1},
        {"tank", "vehicle_tank", 1},   {"dropship", "vehicle_dropship", 1},
        {"turret", "vehicle_turret", 1},
    };
    for (auto &n : needed) {
        G_EntityClass *c = G_EntityClass_FindByCodeName(n.codename);
        // The lookup returns class 0 for an unknown name, so a null check would not notice a
        // missing class.
        ASSERT_NE(c, Class(0)) << n.codename;
        EXPECT_EQ(c->inuse, 1) << n.codename;
        EXPECT_EQ(c->codeclass, G_CodeClass_FindByName(n.codeclass)) << n.codename;
        EXPECT_EQ(c->placeable, n.placeable) << n.codename;
    }

    /* The chain a shot follows: player -> launcher item -> armed body -> rocket -> explosion. */
    G_EntityClass *player = G_EntityClass_FindByCodeName("player");
    // The item column holds a name and not a pointer, so it needs a lookup here; carriers,
    // projectiles and explosions were already resolved by the load.
    G_EntityClass *launcher = G_EntityClass_FindByCodeName(player->items[0].classname);
    G_EntityClass *armed = launcher->carriers[0];
    EXPECT_EQ(Text(launcher->codename), "launcher");
    EXPECT_EQ(launcher->holdable, 1);
    EXPECT_EQ(armed->playerclass, player->playerclass);
    EXPECT_EQ(armed->itemclass, launcher); /* "changeclass" refuses the armed body */
    EXPECT_GT(launcher->weapons[0].max, 0);
    EXPECT_EQ(Text(armed->weapons[0].projectileclass->codename), "rocket");
    EXPECT_EQ(Text(armed->weapons[0].projectileclass->explosionclass->codename), "rocket_explosion");
    EXPECT_GT(player->health, 0);
    EXPECT_GT(player->speed, 0);
    EXPECT_EQ(G_EntityClass_FindByCodeName("editor")->editor, 1);
    EXPECT_EQ(G_EntityClass_FindByCodeName("spectator")->playerclass, player);
}

/* The shipped levels: every block names a class of the shipped spreadsheet, and the level runs. */
TEST_F(EntityClassTest, ShippedLevelsBuildFromTheShippedClasses)
{
    UseFolder(BRASMOK_SOURCE_DIR);
    Cvar_Set("g_gamedef", G_ENTITYCLASS_GAMEDEF);
    G_EntityClass_LoadAll();
    const char *levels[] = {"maps/test.ent", "maps/demo.ent"};
    for (const char *level : levels) {
        // Each level gets an empty world. The classes are loaded once before the loop and survive
        // the reset.
        Test_WorldReset();
        size_t size = 0;
        char *text = (char *)File_LoadFile(level, &size);
        ASSERT_NE(text, nullptr) << level;
        Util_ParseC parse;
        Util_ParseC_Begin(&parse, text, size, 1);
        int blocks = 0, lights = 0, pads = 0;
        // The capture covers parsing, spawning and the frames that follow, so a message from any
        // of these steps fails the level.
        testing::internal::CaptureStdout();
        /* Begin reads the first token. */
        for (; parse.tokenType != UTIL_PARSEC_TOKENTYPE_EOF; Util_ParseC_Next(&parse)) {
            EXPECT_EQ(parse.tokenType, UTIL_PARSEC_TOKENTYPE_NAME) << level << ":" << parse.tokenLine;
            EXPECT_STREQ(parse.token, "{");
            StringPairs keys;
            StringPairs_Init(&keys, G_Globals.worldZone, 0);
            // Takes pairs of strings until a token that is no string turns up, which has to be the
            // closing brace.
            for (Util_ParseC_Next(&parse); parse.tokenType == UTIL_PARSEC_TOKENTYPE_STRING; Util_ParseC_Next(&parse)) {
                // Copied, because the next call replaces the token while the key is still needed.
                std::string key = parse.token;
                Util_ParseC_Next(&parse);
                EXPECT_EQ(parse.tokenType, UTIL_PARSEC_TOKENTYPE_STRING) << level << ":" << parse.tokenLine;
                StringPairs_Set(&keys, G_Globals.worldZone, key.c_str(), parse.token);
            }
            EXPECT_STREQ(parse.token, "}") << level << ":" << parse.tokenLine;
            const char *classname = StringPairs_Get(&keys, "classname");
            G_EntityClass *eclass = G_EntityClass_FindByCodeName(classname);
            EXPECT_NE(eclass, Class(0)) << level << ": " << Text(classname);
            G_Entity *e = G_Entity_NewFromKeys(eclass, &keys);
            EXPECT_NE(e, nullptr) << level << ": " << Text(classname);
            lights += e && (e->flags & G_ENTITYFLAG_LIGHT);
            // A pad counts only if its spawnclass leads to a usable class. An unknown name would
            // give class 0, whose inuse is 0.
            pads += e && !strcmp(eclass->codename, "spawnplayer") && e->spawnclass &&
                    G_EntityClass_FindByCodeName(e->spawnclass)->inuse;
            StringPairs_Free(&keys);
            blocks++;
        }
        Util_ParseC_End(&parse);
        // Freed only after the parser has ended, since it was set up on this text.
        Mem_Free(text, __FILE__, __LINE__);
        // Spawning waits until every block of the level has become an entity. Slots without a
        // class, such as the empty slot 0, are skipped.
        for (uint32_t i = 0; i < G_World.numentities; i++)
            if (G_World.entities[i].eclass)
                G_Entity_Spawn(&G_World.entities[i]);
        // Half a second of game time, enough for the spawned entities to think and move
        // repeatedly.
        for (int i = 0; i < 30; i++)
            G_World_Frame(1.0 / 60);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << level;
        // Lower limits, not exact counts, so levels may grow. They catch a file that parses to
        // almost nothing and would pass the silence check above.
        EXPECT_GE(blocks, 3) << level;
        EXPECT_GE(lights, 1) << level;
        EXPECT_GE(pads, 1) << level;
    }
}

} // namespace
