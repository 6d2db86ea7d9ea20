/* The game's cvar table and the commands that need no running game. */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_server.h"
#include "hash.h"
#include "shell.h"
#include "test_support.h"
#include "test_world.h"

namespace {

// Checks the cvar table and the console commands against a game that is brought up afresh for each
// test and taken down after it. Most tests feed a line to the shell as a user would type it, then
// look at the captured console text, the cvar values or the client and server globals. The table
// test instead looks up cvars directly and then counts them by prefix, so that a setting added or
// dropped without a matching change here shows up as a wrong total.
class GameCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { Test_GameUp(); }
    // Some tests end with work still open: one leaves a connect to "local:7" pending and another
    // leaves the server active. Neither closes it itself, so they depend on this step to keep that
    // state from the next test.
    void TearDown() override { Test_GameDown(); }
};

// Counts by leading text, not by whole name: "g_" takes in g_farclip but not editor_grid_preset,
// and "thirdperson" takes in thirdperson_viewoffset as well. An empty prefix would count the whole
// table.
int CountCvars(const char *prefix)
{
    int count = 0;
    Hash_ListNode *list = Cvar_SortedList();
    for (Hash_ListNode *n = list; n; n = n->next) {
        const Cvar *cvar = (const Cvar *)n->entry;
        if (!strncmp(cvar->entry.key, prefix, strlen(prefix)))
            count++;
    }
    // The caller has to free the list, and only after the walk, since the loop reads each node's
    // next pointer.
    Hash_FreeList(list);
    return count;
}

TEST_F(GameCommandsTest, EveryCvarOfTheTableIsRegisteredWithItsDefaultAndFlags)
{
    struct {
        const char *name;
        const char *value;
        // A null description means that the row checks value and flags only; it does not claim
        // that the cvar has no description.
        const char *description;
    } cases[] = {
        {"name", "Player", "Your player name"},
        {"rate", "10000", "Network bandwidth in bytes per second"},
        {"thirdperson_viewoffset", "-2 0 0", "Offset the view point this much when out of body"},
        {"motd", "", "Message of the day to be shown to people joining your server"},
        {"s_speed", "48000", "Sound rate in hz"},
        {"cl_port", "0", nullptr},
        {"sv_serverframerate", "60", "Maximum framerate to run world physics and network updates at"},
        {"sv_gravityvector", "0 0 -9.82", "Direction and speed of gravity"},
        {"sv_port", "27300", nullptr},
        {"sv_maxplayers", "16", "Number of players to allow on the server at once"},
        {"g_gamedef", "gamedefs/entities.csv", "Selects which game to load (spreadsheet file)"},
        {"g_sunshadowlodranges", "8 32 128 1024", nullptr},
        {"g_farclip", "10000000", "Maximum visible distance in meters, counting shadow projections"},
        {"g_fogdistance", "4000", nullptr},
        {"editor_showpanel", "1", "Editor settings"},
        {"editor_grid_preset_0_scale", "0.0009765625", "Editor settings"},
        {"editor_grid_preset_9_scale", "1024", "Editor settings"},
        {"editor_grid_preset", "6", "Editor settings"},
        {"editor_entity_preset_0_classname", "spawninfantry", "Editor settings"},
        {"editor_entity_preset_6_classname", "spawninfantry", nullptr},
        {"editor_entity_preset_7_classname", "light", nullptr},
        {"editor_entity_preset_8_classname", "model_sky", nullptr},
        {"editor_entity_preset_9_classname", "model", nullptr},
        {"editor_entity_preset_7_keys_0_key", "color", nullptr},
        {"editor_entity_preset_7_keys_0_value", "1 1 1", nullptr},
        {"editor_entity_preset_7_keys_1_key", "scale", nullptr},
        {"editor_entity_preset_7_keys_1_value", "10 10 10", nullptr},
        {"editor_entity_preset_8_keys_0_value", "models/sky/", nullptr},
        {"editor_entity_preset_9_keys_0_value", "models/props/", nullptr},
        {"editor_entity_preset_9_keys_9_value", "", nullptr},
        {"editor_material_preset_4_name", "textures/test", nullptr},
        {"editor_material_preset_9_size", "1", nullptr},
        {"editor_cursor_preset_0_exponent", "0", nullptr},
        {"editor_cursor_preset_1_exponent", "1", nullptr},
        {"editor_cursor_preset_0_size", "4", nullptr},
        {"editor_cursor_preset_2_size", "0.00390625", nullptr},
        {"editor_cursor_preset_9_size", "256", nullptr},
        {"editor_cursor_preset", "0", "Editor settings"},
    };
    for (const auto &c : cases) {
        const Cvar *cvar = Cvar_Find(c.name);
        // Must be an ASSERT, because the next lines dereference the pointer. A missing cvar
        // therefore ends the whole test, and neither the later rows nor the totals are checked.
        ASSERT_NE(cvar, nullptr) << c.name;
        // One flags value is expected of every row, so a cvar registered with other flags would
        // need a column of its own.
        EXPECT_EQ(cvar->flags, 68u) << c.name;
        EXPECT_STREQ(cvar->current.string, c.value) << c.name;
        // Comparing both strings separates two failures: a wrong default means a wrong
        // registration, while a wrong current value with a right default means something changed
        // the cvar during start-up.
        EXPECT_STREQ(cvar->defaultValue.string, c.value) << c.name;
        if (c.description) {
            EXPECT_STREQ(Shell_GetSymbolDescription(c.name), c.description) << c.name;
        }
    }
    /* 47 outside the editor, 284 editor settings; 210 of those are entity presets. */
    EXPECT_EQ(CountCvars("editor_"), 284);
    // Ten presets, each with one classname and ten key and value pairs: 10 * (1 + 10 * 2) = 210.
    // These are also part of the 284 above, which leaves 74 other editor settings.
    EXPECT_EQ(CountCvars("editor_entity_preset_"), 210);
    // No entry here may be the start of another, or the cvars they share would be added twice.
    // That is why s_speed and s_speakers are spelled out: neither begins the other.
    const char *outside[] = {"name", "rate", "usemouse", "invertmouse", "fov", "thirdperson", "motd", "vid_",
                             "g_", "s_speed", "s_speakers", "cl_", "sv_"};
    int count = 0;
    for (const char *prefix : outside)
        count += CountCvars(prefix);
    /* thirdperson counts its two offsets too; sv_accountservice is the one setting beyond the table. */
    EXPECT_EQ(count, 47 + 1);
}

TEST_F(GameCommandsTest, RangesRefuseValuesOutsideThem)
{
    // Limits are tested in pairs on either side of the edge: for sv_maxplayers 0 and 257 are
    // refused while 1 and 256 are accepted. "2000 3000" is refused for rate although each number
    // alone lies in its range.
    struct {
        const char *name;
        const char *value;
        bool accepted;
    } cases[] = {
        {"rate", "500", false},          {"rate", "1000", true},          {"rate", "1000000", true},
        {"rate", "1000001", false},      {"rate", "2000 3000", false},    {"sv_maxplayers", "0", false},
        {"sv_maxplayers", "1", true},    {"sv_maxplayers", "256", true},  {"sv_maxplayers", "257", false},
        {"g_sunshadowdepth", "0", false}, {"g_sunshadowdepth", "1", true}, {"g_sunshadowdepth", "1000000", true},
        {"g_sunshadowdepth", "1000001", false}, {"usemouse", "2", false}, {"fov", "170", true},
        {"fov", "171", false},           {"sv_port", "65536", false},     {"cl_port", "65535", true},
        {"sv_serverframerate", "129", false}, {"g_network_dumppackets", "2", true},
        {"editor_grid_preset", "11", false}, {"editor_autosave_interval", "0", false},
        {"editor_mode", "4", true},      {"editor_mode", "5", false},     {"g_farclip", "1e29", true},
        {"thirdperson_eyeoffset", "1 2 3", true}, {"sv_test", "-5", true},
    };
    for (const auto &c : cases) {
        // Copied into a std::string because the Cvar_Set below may change or replace the text that
        // the pointer refers to.
        std::string before = Cvar_GetValue(c.name)->string;
        Cvar_Set(c.name, c.value);
        if (c.accepted) {
            // The text is compared, not the number, so an accepted value has to be kept as typed:
            // "1e29" must read back as "1e29".
            EXPECT_STREQ(Cvar_GetValue(c.name)->string, c.value) << c.name << " " << c.value;
        } else {
            EXPECT_EQ(before, Cvar_GetValue(c.name)->string) << c.name << " " << c.value;
        }
        // Each row starts from the default. Rate 1000001, for example, is tried against 10000 and
        // not against the 1000000 accepted in the row before.
        Cvar_Set(c.name, Cvar_GetDefault(c.name)->string);
    }
}

TEST_F(GameCommandsTest, SettingsReadByNoModuleStillListReadAndSet)
{
    // A cvar's name followed by a value acts as a command that sets it and prints the result.
    std::string shown = Test_Captured([] { Shell_ExecuteText("console", "editor_entity_preset_3_keys_2_key origin\n"); });
    EXPECT_STREQ(Cvar_GetValue("editor_entity_preset_3_keys_2_key")->string, "origin");
    EXPECT_NE(shown.find("editor_entity_preset_3_keys_2_key = 'origin'"), std::string::npos) << shown;
}

TEST_F(GameCommandsTest, CommandsWithoutAGameSayWhyTheyDoNothing)
{
    struct {
        const char *line;
        const char *printed;
    } cases[] = {
        {"changeclass infantry\n", "Can't change class: no client or server running.\n"},
        {"respawn\n", "Can't change class: no client or server running.\n"},
        {"changeweapon rifle\n", "Can't change weapon: no client or server running.\n"},
        {"nextweapon\n", "Can't change weapon: no client or server running.\n"},
        {"prevweapon\n", "Can't change weapon: no client or server running.\n"},
        {"say \"hi everyone\"\n", "Can't \"say\": no client or server running.\n"},
        {"connect \"not an address:99999\"\n", "connect: could not decode address\n"},
        {"map nosuchlevel\n", "G_World_SpawnLevel: no such entity file \"maps/nosuchlevel.ent\"\n"},
    };
    for (const auto &c : cases) {
        std::string out = Test_Captured([&] { Shell_ExecuteText("console", c.line); });
        // The whole output must match, so an extra line of text fails the row too.
        EXPECT_EQ(out, c.printed) << c.line;
    }
    // Looked at once, after all the rows: the failed connect and the failed map load must leave no
    // connection, no pending attempt and no active server behind.
    EXPECT_EQ(G_ClientGlobals.connection, nullptr);
    EXPECT_FALSE(G_ClientGlobals.connecting);
    EXPECT_FALSE(G_ServerState.active);
}

TEST_F(GameCommandsTest, ConnectWithoutAPortUsesTheServersDefault)
{
    Shell_ExecuteText("console", "connect 127.0.0.1\n");
    EXPECT_TRUE(G_ClientGlobals.open);
    // The flag is read straight after the command, so connect only has to start the attempt, not
    // complete it.
    EXPECT_TRUE(G_ClientGlobals.connecting);
    // The address names no port, so the expected number is the default of sv_port from the table
    // above.
    EXPECT_EQ(VXNET_GetAddressPort(&G_ClientGlobals.connectaddress), 27300);
    Shell_ExecuteText("console", "disconnect\n");
    EXPECT_FALSE(G_ClientGlobals.connecting);

    /* "local" is this process's server on loopback port 1; with a port it is taken as given. */
    Shell_ExecuteText("console", "connect local\n");
    EXPECT_EQ(VXNET_GetAddressType(&G_ClientGlobals.connectaddress), VXNET_ADDRESSTYPE_LOOPBACK);
    EXPECT_EQ(VXNET_GetAddressPort(&G_ClientGlobals.connectaddress), G_SERVER_LOOPBACKPORT);
    // Sent without a disconnect first, so a new connect must replace the address of the attempt
    // already started.
    Shell_ExecuteText("console", "connect local:7\n");
    EXPECT_EQ(VXNET_GetAddressPort(&G_ClientGlobals.connectaddress), 7);
}

TEST_F(GameCommandsTest, SayOnAServerWithoutClientAnnouncesOnTheConsole)
{
    // Set before the server is activated, so that it starts with port 0 in place of the default
    // 27300.
    Cvar_Set("sv_port", "0");
    G_Server_SetActive(1);
    std::string out = Test_Captured([] { Shell_ExecuteText("console", "say \"hi everyone\"\n"); });
    // The quotes keep the two words together as one argument and are not printed. With no server
    // active, the same line gives the "Can't" message tested earlier.
    EXPECT_EQ(out, "SERVER: hi everyone\n");
}

} // namespace
