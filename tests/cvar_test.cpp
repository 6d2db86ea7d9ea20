/* Cvars: values, registration, limits, callbacks and the shell side. */
#include <gtest/gtest.h>

#include <math.h>
#include <string>

#include "console.h"
#include "cvar.h"
#include "shell.h"
#include "test_support.h"

namespace {

// Exercises cvars from text parsing up to their shell symbols, checking return values, stored
// values and the exact messages printed. Most tests register a cvar, change it through Cvar_Set
// and look at the result through the pointer that registration returned. Output is caught by
// running a lambda inside Test_Captured. A cvar and its shell symbol share one name and one life:
// a name taken by a command is refused, and removing either side removes the other. The fixture
// starts and stops the engine around each test, so a test that shuts the cvars down must start
// them again.
class CvarTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

TEST_F(CvarTest, ParsesNumbers)
{
    // Parsing stops at the first word that is no number and after four values, so "5 x 7" gives
    // one and "1 2 3 4 5" gives four. The integer copy cuts toward zero: 0.9 becomes 0 and -2.7
    // becomes -2. The full text is kept in each case.
    struct {
        const char *text;
        int count;
        double v0, v1, v2;
        int intvalue;
    } cases[] = {
        {"1 2 3", 3, 1, 2, 3, 1},
        {"abc", 0, 0, 0, 0, 0},
        {"0.9", 1, 0.9, 0, 0, 0},
        {"-2.7", 1, -2.7, 0, 0, -2},
        {"5 x 7", 1, 5, 0, 0, 5},
        {"1 2 3 4 5", 4, 1, 2, 3, 1},
        {"", 0, 0, 0, 0, 0},
        {"1e12", 1, 1e12, 0, 0, INT32_MAX},  /* the integer copy saturates */
        {"-1e12", 1, -1e12, 0, 0, INT32_MIN},
        {"nan", 1, NAN, 0, 0, 0},
    };
    // The parsed values take their memory from this zone, and freeing it at the end releases them
    // together.
    Mem_Zone *zone = Mem_CreateZone("parse", NULL, 0, 0, __FILE__, __LINE__);
    for (const auto &c : cases) {
        Cvar_Value value = {};
        Cvar_ParseValue(&value, zone, c.text);
        EXPECT_STREQ(value.string, c.text);
        EXPECT_EQ(value.stringLength, strlen(c.text));
        EXPECT_EQ(value.count, c.count) << c.text;
        EXPECT_EQ(value.intvalue, c.intvalue) << c.text;
        // NaN equals nothing, not even itself, so that row checks only the count and the integer.
        if (c.count >= 1 && !isnan(c.v0)) {
            EXPECT_DOUBLE_EQ(value.values[0], c.v0) << c.text;
        }
        EXPECT_DOUBLE_EQ(value.values[1], c.v1) << c.text;
        EXPECT_DOUBLE_EQ(value.values[2], c.v2) << c.text;
        // Unused values must read 0. Only the row with five numbers fills the fourth one.
        if (c.count < 4) {
            EXPECT_EQ(value.values[3], 0) << c.text;
        }
    }
    Mem_FreeZone(zone);
}

TEST_F(CvarTest, RegisterOnce)
{
    Cvar_Value *value = Cvar_Register("t_a", "3", "desc", CVAR_ENGINE | CVAR_KEEPDEFAULT);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, Cvar_GetValue("t_a"));
    // A second registration returns null and leaves the first value at 3.
    std::string out = Test_Captured([] { EXPECT_EQ(Cvar_Register("t_a", "4", "", 68), nullptr); });
    EXPECT_EQ(out, "^1Cvar ^7t_a^1 already exists!\n");
    EXPECT_EQ(value->intvalue, 3);
    /* A name that another symbol holds, or that is no symbol name, is refused too. */
    EXPECT_EQ(Cvar_Register("echo", "1", "", 68), nullptr);
    EXPECT_EQ(Cvar_Register("bad name", "1", "", 68), nullptr);
    // The refused registration left no cvar behind, although the command of that name exists.
    EXPECT_EQ(Cvar_Find("echo"), nullptr);
}

TEST_F(CvarTest, UnknownNamesReadZero)
{
    const Cvar_Value *value = nullptr;
    // An unknown name gives a zeroed value to read, not a null pointer; only its string is null.
    std::string out = Test_Captured([&] { value = Cvar_GetValue("t_missing"); });
    EXPECT_EQ(out, "^3Cvar_GetValue: no cvar named ^7t_missing\n");
    EXPECT_EQ(value->string, nullptr);
    EXPECT_EQ(value->count, 0);
    EXPECT_EQ(value->intvalue, 0);
    EXPECT_EQ(value->values[0], 0);
    // Setting does not create a cvar; Cvar_SetOrCreate does that.
    out = Test_Captured([] { EXPECT_FALSE(Cvar_Set("t_missing", "1")); });
    EXPECT_EQ(out, "^1Cvar ^7t_missing^1 doesnt exist!\n");
}

TEST_F(CvarTest, Limits)
{
    Cvar_Value *value = Cvar_Register("t_lim", "5", "", 68);
    Cvar_SetLimits("t_lim", 1, 128);
    // Both limits are inclusive, so 1 and 128 pass. The number of values is checked before the
    // range, which is why "abc" gets the count message. NaN compares false with either limit and
    // must still be refused.
    struct {
        const char *text;
        int accepted;
        const char *message;
    } cases[] = {
        {"0", 0, "^7t_lim^3 is limited to a minimum value of ^71.000000^3 and a maximum value of ^7128.000000\n"},
        {"200", 0, "^7t_lim^3 is limited to a minimum value of ^71.000000^3 and a maximum value of ^7128.000000\n"},
        {"128", 1, ""},
        {"1", 1, ""},
        {"abc", 0, "^7t_lim^3 has the wrong number of values (^70^3, should be ^71^3).\n"},
        {"2 3", 0, "^7t_lim^3 has the wrong number of values (^72^3, should be ^71^3).\n"},
        {"nan", 0, "^7t_lim^3 is limited to a minimum value of ^71.000000^3 and a maximum value of ^7128.000000\n"},
        {"inf", 0, "^7t_lim^3 is limited to a minimum value of ^71.000000^3 and a maximum value of ^7128.000000\n"},
    };
    for (const auto &c : cases) {
        // The text is copied first because an accepted set changes it; after a refusal the old
        // text must still be there.
        std::string before = value->string;
        std::string out = Test_Captured([&] { EXPECT_EQ(Cvar_Set("t_lim", c.text), c.accepted) << c.text; });
        EXPECT_EQ(out, c.message) << c.text;
        EXPECT_EQ(std::string(value->string), c.accepted ? std::string(c.text) : before) << c.text;
    }

    /* A single-precision limit of 0.1 lies above the double 0.1. */
    Cvar_Register("t_tenth", "0.5", "", 68);
    Cvar_SetLimits("t_tenth", 0.1f, 1);
    // 0.1f is about 0.1000000015 as a double, so 0.1 falls just below the minimum.
    EXPECT_FALSE(Cvar_Set("t_tenth", "0.1"));
    EXPECT_TRUE(Cvar_Set("t_tenth", "0.2"));

    Cvar_Register("t_vec", "0 0", "", 68);
    float minima[2] = {0, 0}, maxima[2] = {1, 2};
    // Each value has its own limits: in "1 3" the 1 is at its maximum and passes, but 3 exceeds 2
    // and the whole set is refused.
    Cvar_SetLimitsN("t_vec", 2, minima, maxima);
    std::string out = Test_Captured([] { EXPECT_FALSE(Cvar_Set("t_vec", "1 3")); });
    EXPECT_EQ(out, "^7t_vec^3 is limited to minimum values of^7 0.000000 0.000000^3, and maximum values of^7 "
                   "1.000000 2.000000\n");
    EXPECT_TRUE(Cvar_Set("t_vec", "1 2"));

    out = Test_Captured([] { Cvar_SetLimits("t_nothing", 0, 1); });
    EXPECT_EQ(out, "^1Cvar ^7t_nothing^1 not found!\n");
}

// Collects the callback's calls as text; a nonzero veto makes validation fail.
struct Log {
    std::string text;
    int veto = 0;
};

// Appends "name:value:reason " for each call. It returns 0, a refusal, only for validation under a
// veto.
int Record(void *user, const char *name, const Cvar_Value *value, int reason)
{
    Log *log = (Log *)user;
    log->text += std::string(name) + ":" + (value->string ? value->string : "") + ":" + std::to_string(reason) + " ";
    return !(reason == CVAR_REASON_VALIDATE && log->veto);
}

TEST_F(CvarTest, CallbacksAndLatch)
{
    // The callback keeps a pointer to this log, so the cvar is removed below while the log still
    // exists.
    Log log;
    Cvar_Value *value = Cvar_Register("t_cb", "1", "", CVAR_LATCH | 68);
    ASSERT_TRUE(Cvar_AddCallback("t_cb", Record, &log, 15));
    // A set on a latched cvar validates first (reason 1) and then reports the change (reason 2),
    // but only the latch takes the new value.
    EXPECT_TRUE(Cvar_Set("t_cb", "2"));
    EXPECT_EQ(log.text, "t_cb:2:1 t_cb:2:2 ");
    EXPECT_STREQ(value->string, "1"); /* the latched value waits */
    EXPECT_TRUE(Cvar_Find("t_cb")->flags & CVAR_LATCHPENDING);
    // Applying moves the latch into the value and ends the pending state, so a second call has
    // nothing to do and returns false.
    EXPECT_TRUE(Cvar_ApplyLatch("t_cb"));
    EXPECT_STREQ(value->string, "2");
    EXPECT_FALSE(Cvar_ApplyLatch("t_cb"));
    log.text.clear();
    log.veto = 1;
    // A veto stops the set after validation: no second call is logged and the latch stays at 2.
    EXPECT_FALSE(Cvar_Set("t_cb", "3"));
    EXPECT_EQ(log.text, "t_cb:3:1 ");
    EXPECT_STREQ(Cvar_GetLatch("t_cb")->string, "2");
    log.text.clear();
    EXPECT_TRUE(Shell_UnregisterSymbol("t_cb")); /* removing the symbol deletes the cvar */
    EXPECT_EQ(log.text, "t_cb:2:8 ");
    EXPECT_EQ(Cvar_Find("t_cb"), nullptr);
}

TEST_F(CvarTest, DummyBecomesReal)
{
    // Setting an unknown cvar creates a placeholder. Registering it later succeeds instead of
    // reporting a duplicate: it keeps 42 as the value, takes 1 as the default, adds the
    // description and clears CVAR_DUMMY.
    Cvar_SetOrCreate("t_later", "42");
    EXPECT_TRUE(Cvar_Find("t_later")->flags & CVAR_DUMMY);
    Cvar_Value *value = Cvar_Register("t_later", "1", "Real.", 68);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->string, "42");
    EXPECT_STREQ(Cvar_GetDefault("t_later")->string, "1");
    EXPECT_FALSE(Cvar_Find("t_later")->flags & CVAR_DUMMY);
    EXPECT_STREQ(Shell_GetSymbolDescription("t_later"), "Real.");
}

TEST_F(CvarTest, InfoAndSortedList)
{
    Cvar_Register("t_info", "a b", "About it.", CVAR_LATCH | CVAR_ARCHIVE | 68);
    // The latch has a line of its own, so CVAR_LATCH is missing from the other flags.
    std::string out = Test_Captured([] { Cvar_PrintInfo("t_info"); });
    EXPECT_EQ(out, " t_info = 'a b'\n latch   = 'a b' (not pending)\n default = 'a b'\n"
                   "Other flags: CVAR_ARCHIVE CVAR_ENGINE\nAbout it.\n");
    // The order ignores case. The caller frees the list.
    Hash_ListNode *list = Cvar_SortedList();
    int n = 0;
    for (Hash_ListNode *node = list; node; node = node->next, n++)
        if (node->next) {
            EXPECT_LE(strcasecmp(node->entry->key, node->next->entry->key), 0);
        }
    Hash_FreeList(list);
    EXPECT_GE(n, 7); /* the shell's and the console's cvars and this one */
}

TEST_F(CvarTest, InitAndShutdownMessages)
{
    EXPECT_EQ(Test_Captured([] { Cvar_Init(); }), "^1The Cvar system has already been initialized!\n");
    Cvar_Shutdown();
    EXPECT_EQ(Cvar_Find("shell_dumplevel"), nullptr);
    EXPECT_FALSE(Shell_SymbolExists("shell_dumplevel")); /* the symbols went with the cvars */
    EXPECT_EQ(Test_Captured([] { Cvar_Shutdown(); }), "^1The Cvar system has already been shut down!\n");
    /* The shell runs on with its defaults once its cvars are gone. */
    EXPECT_EQ(Test_Captured([] { Shell_ExecuteText("console", "echo still"); }), "still\n");
    // Brings the cvars back so that the fixture shuts down a running system.
    Cvar_Init();
}

/* A locale with a decimal comma must change neither parsing nor printing. */
TEST_F(CvarTest, NumbersIgnoreTheLocale)
{
    TestCommaLocale comma;
    // Without such a locale the test could prove nothing, so it is skipped rather than passed.
    if (!comma.ok)
        GTEST_SKIP() << "no de_DE locale can be built here";
    Cvar_Value *value = Cvar_Register("t_loc", "1.5 2.25", "", 68);
    // The two current values stay as they are, though the limits ask for one value from the next
    // set on.
    Cvar_SetLimits("t_loc", 0, 1.5f);
    EXPECT_EQ(value->count, 2);
    EXPECT_DOUBLE_EQ(value->values[0], 1.5);
    EXPECT_DOUBLE_EQ(value->values[1], 2.25);
    std::string out = Test_Captured([] { Cvar_Set("t_loc", "2.5"); });
    EXPECT_EQ(out, "^7t_loc^3 is limited to a minimum value of ^70.000000^3 and a maximum value of ^71.500000\n");
    // Covers the printing of a command's float result, which must also use a point.
    static const Shell_CommandRecord half = {"t_half", "", "", "", [](void *) { Shell_SetResultFloat(0.5); }, NULL, 0};
    Shell_RegisterRecord(&half);
    EXPECT_EQ(Test_Captured([] { Shell_ExecuteText("console", "t_half"); }), "0.500000\n");
}

} // namespace
