/* Input modes, mappings, binds, the router and the look input, on the game's registration. */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_hud.h"
#include "g_input.h"
#include "g_main.h"
#include "nstring.h"
#include "r_main.h"
#include "shell.h"
#include "system.h"
#include "test_support.h"
#include "test_video.h"
#include "test_world.h"

namespace {

const int KEY = SYSTEM_BUTTON_KEY;
const int SHIFT = 0x0001; /* left Shift in the platform's mask */

void Key(int number, int pressed, int modifiers = 0, int unicode = 0)
{
    G_Input_KeyEvent(KEY, modifiers, number, unicode, pressed);
}

void Tap(int number, int modifiers = 0)
{
    Key(number, 1, modifiers, number < 128 ? number : 0);
    Key(number, 0, modifiers);
}

std::string Script(const char *text)
{
    return Test_RunScript(text);
}

/* The game's registration: the Client zone, the mode table, the commands and cvars. */
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { Test_GameUp(); }
    void TearDown() override
    {
        if (Con_State.open)
            Con_Cmd_ToggleConsole(NULL);
        Test_GameDown();
    }
};

TEST_F(InputTest, StartsInAnEmptyGameModeAndModesAreFoundOrMade)
{
    ASSERT_EQ(G_InputState.modeCount, 4);
    EXPECT_EQ(G_InputState.active, 0);
    EXPECT_STREQ(G_InputState.modes[0].name, "game");
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(G_InputState.modes[i].name, nullptr);
    EXPECT_EQ(Script("inputlist; bindlist"), "");
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);

    Script("inputmode editor\n");
    EXPECT_EQ(G_InputState.active, 1);
    Script("inputmode \"\"\n"); /* an empty name changes nothing */
    EXPECT_EQ(G_InputState.active, 1);
    Script("inputmode GAME\n");
    EXPECT_EQ(G_InputState.active, 0);
    Script("inputmode a; inputmode b");
    EXPECT_EQ(G_InputState.modeCount, 4);
    Script("inputmode c\n");
    EXPECT_EQ(G_InputState.modeCount, 5);
    EXPECT_EQ(G_InputState.active, 4);
    EXPECT_STREQ(G_InputState.modes[4].name, "c");

    /* Commands and events act on the active mode only. */
    Script("input forward 1 key 119\n");
    Key(119, 1);
    EXPECT_EQ(G_Input_GetAxis("forward"), 1);
    Script("inputmode game\n");
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);
    EXPECT_EQ(Script("inputlist\n"), "");
}

TEST_F(InputTest, ButtonsSumTheirMultipliersAndTapsReadOnce)
{
    Script("input forward 1 key 119 -1 key 115\n");
    Key(119, 1);
    Key(115, 1);
    EXPECT_EQ(G_Input_GetAxis("forward"), 0); /* both held */
    EXPECT_EQ(G_Input_GetAxis("FORWARD"), 0);
    Key(115, 0);
    EXPECT_EQ(G_Input_GetAxis("forward"), 1);
    EXPECT_EQ(G_Input_GetAxis("forward"), 1); /* held: every read */
    Key(119, 0);
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);

    Tap(119); /* pressed and released between two reads */
    EXPECT_EQ(G_Input_GetAxis("forward"), 1);
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);
    Tap(115);
    Tap(115);
    EXPECT_EQ(G_Input_GetAxis("forward"), -1); /* a tap counts once however often */

    /* A repeated press of a held key latches nothing new. */
    Key(119, 1);
    EXPECT_EQ(G_Input_GetAxis("forward"), 1);
    Key(119, 1);
    Key(119, 0);
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);
}

TEST_F(InputTest, RelativeAxesReadTheirMotionOnceAbsoluteOnesKeepTheirValue)
{
    Script("input mouseyaw -0.5 mouseaxis 0; input stick 2 joyaxis 1");
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, 4, 1);
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, 6, 1);
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 1, 100, 1); /* another axis */
    EXPECT_EQ(G_Input_GetAxis("mouseyaw"), -5);
    EXPECT_EQ(G_Input_GetAxis("mouseyaw"), 0);

    G_Input_AxisEvent(SYSTEM_BUTTON_JOYAXIS, 1, 0.25, 0);
    G_Input_AxisEvent(SYSTEM_BUTTON_JOYAXIS, 1, -0.5, 0);
    EXPECT_EQ(G_Input_GetAxis("stick"), -1);
    EXPECT_EQ(G_Input_GetAxis("stick"), -1);
}

TEST_F(InputTest, MappingTripletsAreCheckedAndAMappingWithoutOneIsFreed)
{
    /* A zero multiplier, an unknown type, numbers outside 0..4095 and a cut triplet are skipped. */
    Script("input a 0 key 1 1 nokey 2 1 key 4096 0.5 MOUSE 3 1 key\n");
    EXPECT_EQ(Script("inputlist\n"), "^3input ^7a 0.500 mouse 3\n");
    Script("input a 1 key -1 -2 key 4095\n");
    EXPECT_EQ(Script("inputlist\n"), "^3input ^7a -2.000 key 4095\n");

    /* Redefining keeps the slot and replaces every entry; the shell passes an axis and four triplets. */
    Script("input A 1 key 1 2 key 2 3 key 3 4 key 4\n");
    EXPECT_EQ(Script("inputlist\n"), "^3input ^7a 1.000 key 1 2.000 key 2 3.000 key 3 4.000 key 4\n");

    Script("input a 1 nokey 5\n");
    EXPECT_EQ(Script("inputlist\n"), "");
    EXPECT_EQ(G_Input_GetAxis("a"), 0);

    Script("input b 1 key 5; input c 1 key 6; inputunbind B");
    EXPECT_EQ(Script("inputlist\n"), "^3input ^7c 1.000 key 6\n");
    Key(5, 1);
    EXPECT_EQ(G_Input_GetAxis("b"), 0);

    /* More mappings than one block of the array. */
    for (int i = 0; i < 40; i++) {
        std::string line = "input m" + std::to_string(i) + " 1 key " + std::to_string(100 + i) + "\n";
        Script(line.c_str());
    }
    Key(139, 1);
    EXPECT_EQ(G_Input_GetAxis("m39"), 1);
    EXPECT_EQ(G_Input_GetAxis("m38"), 0);
}

TEST_F(InputTest, BindsRunTheirScriptUnderTheirModifier)
{
    Script("bind key none 32 \"echo none\"; bind key any 32 \"echo any\"; bind key shift 32 \"echo shift\"");
    EXPECT_EQ(Test_Captured([] { Key(32, 1); }), "none\nany\n"); /* in array order */
    EXPECT_EQ(Test_Captured([] { Key(32, 0); }), "");             /* releases run nothing */
    EXPECT_EQ(Test_Captured([] { Key(32, 1, SHIFT); }), "any\nshift\n");
    EXPECT_EQ(Test_Captured([] { Key(32, 1, 0x0040); }), "any\n"); /* ctrl */
    EXPECT_EQ(Test_Captured([] { Key(33, 1); }), "");

    /* The script runs through the shell under the source name "bind". */
    Script("bind mouse none 1 nosuchcommand");
    std::string out = Test_Captured([] { G_Input_KeyEvent(SYSTEM_BUTTON_MOUSE, 0, 1, 0, 1); });
    EXPECT_EQ(out, "bind(1): nosuchcommand\n^1Error: ^7nosuchcommand^3 not found\n\n^3Signal thrown: ^7error\n");
}

TEST_F(InputTest, BindArgumentsAreCheckedAndListed)
{
    struct {
        const char *line;
        const char *printed;
    } cases[] = {
        {"bind keyboard none 32 x", "^3No such button type known\n"},
        {"bind key meta 32 x", "^3No such modifier known\n"},
        {"bind key none 4097 x", "^3Bogus button index\n"},
        {"bind key none -1 x", "^3Bogus button index\n"},
        {"bind key none 4294967328 x", "^3Bogus button index\n"}, /* no wrap into the range */
        {"unbind nokey 32", "^3No such button type known\n"},
        {"unbind key 5000", "^3Bogus button index\n"},
        {"bind key none 4096 edge", ""},
        {"bind JOYHAT ALT_CTRL_SHIFT 3 { echo hat }", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Script(c.line), c.printed) << c.line;
    EXPECT_EQ(Script("bindlist"), "^3bind key none 4096 ^7edge\n^3bind joyhat alt_ctrl_shift 3 ^7 echo hat \n");

    /* The same button and modifier replace the script; unbind takes every modifier of that button only. */
    Script("bind key none 4096 again; bind key ctrl 32 a; bind key shift 32 b; bind key none 33 c; unbind key 32");
    EXPECT_EQ(Script("bindlist"),
              "^3bind key none 4096 ^7again\n^3bind joyhat alt_ctrl_shift 3 ^7 echo hat \n^3bind key none 33 ^7c\n");

    Script("input forward 1 key 119; inputclear all");
    EXPECT_EQ(Script("inputlist; bindlist"), "");
    EXPECT_STREQ(G_InputState.modes[0].name, "game");
    EXPECT_EQ(G_InputState.modes[0].bindCount, 0);
}

TEST_F(InputTest, EveryBindThatMatchedThePressRunsEvenWhenAnEarlierOneChangesTheBinds)
{
    /* The first bind removes itself and the second: both matched the press, so both run. */
    Script("bind key any 32 { echo first; unbind key 32 }; bind key none 32 { echo second }");
    EXPECT_EQ(Test_Captured([] { Key(32, 1); }), "first\nsecond\n");
    EXPECT_EQ(Script("bindlist"), "");
    EXPECT_EQ(Test_Captured([] { Key(32, 1); }), "");

    /* The array is freed and grown again under the walk; a bind made by the script did not match the press. */
    std::string grow = "bind key none 40 { echo cleared; inputclear x";
    for (int i = 0; i < 20; i++)
        grow += "; bind key none " + std::to_string(41 + i) + " x";
    grow += "; bind key none 40 { echo new } }; bind key any 40 { echo gone }";
    Script(grow.c_str());
    EXPECT_EQ(Test_Captured([] { Key(40, 1); }), "cleared\ngone\n");
    EXPECT_EQ(G_InputState.modes[0].bindCount, 32);

    /* A bind that switches modes: the binds of the press still run, the button lands in the new mode. */
    Script("inputclear x; bind key none 50 { echo leave; inputmode other }; bind key any 50 { echo after }");
    EXPECT_EQ(Test_Captured([] { Key(50, 1); }), "leave\nafter\n");
    EXPECT_EQ(G_InputState.active, 1);
}

TEST_F(InputTest, LeavingAModeReleasesItsButtons)
{
    Script("input forward 1 key 119; input yaw 1 mouseaxis 0; input stick 1 joyaxis 0");
    Key(119, 1);
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, 7, 1);
    G_Input_AxisEvent(SYSTEM_BUTTON_JOYAXIS, 0, 0.5, 0);
    Tap(119); /* a latch pending too */
    Key(119, 1);
    Script("inputmode editor\n");
    Key(119, 0); /* the release reaches the editor mode only */
    Script("inputmode game\n");
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);
    EXPECT_EQ(G_Input_GetAxis("yaw"), 0);
    EXPECT_EQ(G_Input_GetAxis("stick"), 0);

    /* Staying in a mode is no change: what is held stays held. */
    Key(119, 1);
    Script("inputmode GAME\n");
    EXPECT_EQ(G_Input_GetAxis("forward"), 1);
    /* Leaving for a mode made just now releases too. */
    Script("inputmode editor; input forward 1 key 119");
    Key(119, 1);
    Script("inputmode fresh; inputmode editor");
    EXPECT_EQ(G_Input_GetAxis("forward"), 0);
}

TEST_F(InputTest, TheConsoleTakesTheKeyboardAndZeroesWhatIsMapped)
{
    Script("input forward 1 key 119; input yaw 1 mouseaxis 0; input stick 1 joyaxis 0; bind key any 119 \"echo hit\"");
    EXPECT_EQ(Test_Captured([] { Key(119, 1, 0, 'w'); }), "hit\n");
    G_Input_AxisEvent(SYSTEM_BUTTON_JOYAXIS, 0, 0.5, 0);

    Tap(96); /* backquote opens it */
    ASSERT_TRUE(Con_State.open);
    EXPECT_EQ(G_Input_GetAxis("forward"), 1); /* held until its own next event */
    std::string typed = Test_Captured([] {
        Key(119, 1, 0, 'w');
        Key(96, 1, 0, '`'); /* typed, not a toggle, while open */
    });
    EXPECT_EQ(typed, "");
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, 7, 1);
    G_Input_AxisEvent(SYSTEM_BUTTON_JOYAXIS, 0, 0.75, 0);
    EXPECT_EQ(G_Input_GetAxis("forward"), 0); /* a press the console took reads as a release */
    EXPECT_EQ(G_Input_GetAxis("yaw"), 0);
    EXPECT_EQ(G_Input_GetAxis("stick"), 0);
    EXPECT_STREQ(Con_State.input, "w`");

    Tap(27); /* Escape goes to the console, which closes */
    EXPECT_FALSE(Con_State.open);
    Tap(27, SHIFT); /* Shift+Escape toggles it whatever is open */
    EXPECT_TRUE(Con_State.open);
    Tap(27, SHIFT);
    EXPECT_FALSE(Con_State.open);
    EXPECT_STREQ(Con_State.input, "w`");

    EXPECT_EQ(Test_Captured([] { Key(119, 1); }), "hit\n");
    EXPECT_EQ(G_Input_GetAxis("forward"), 1);
}

TEST_F(InputTest, TheConsoleRunsATypedLineOnItsNextPass)
{
    Tap(96);
    for (const char *c = "echo typed"; *c; c++)
        Tap(*c);
    EXPECT_EQ(Test_Captured([] { Tap(13); }), "]echo typed\n");
    EXPECT_EQ(String_Length(Con_State.input), 0u);
    EXPECT_EQ(Test_Captured([] { Con_RunPending(); }), "typed\n");
}

TEST_F(InputTest, ModifierMasksMapToTheirIndex)
{
    struct {
        int mask;
        int index;
    } cases[] = {
        {0x0000, 0}, {0x0001, 1}, {0x0002, 1}, {0x0040, 2}, {0x0080, 2}, {0x0043, 3},
        {0x0100, 4}, {0x0200, 4}, {0x0101, 5}, {0x02c0, 6}, {0x03c3, 7}, {0x1000, 0}, /* Num Lock */
    };
    for (const auto &c : cases)
        EXPECT_EQ(G_Input_ModifierIndex(c.mask), c.index) << std::hex << c.mask;
}

TEST_F(InputTest, LookAddsKeyRatesAlwaysAndMouseMotionWhileGrabbed)
{
    Script("input keyyaw 90 key 276; input mousepitch 0.5 mouseaxis 1");
    Key(276, 1);
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 1, 10, 1);
    G_ClientGlobals.grabWish = 0;
    G_Input_UpdateLook(0.5);
    EXPECT_EQ(G_ClientGlobals.anglechanges[1], 45);
    EXPECT_EQ(G_ClientGlobals.anglechanges[0], 0);

    G_ClientGlobals.grabWish = 1;
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 1, 2, 1);
    G_Input_UpdateLook(0.25);
    EXPECT_EQ(G_ClientGlobals.anglechanges[1], 67.5);
    EXPECT_EQ(G_ClientGlobals.anglechanges[0], 6); /* all motion since the last read */
    G_Input_UpdateLook(0.25);
    EXPECT_EQ(G_ClientGlobals.anglechanges[0], 6);
}

TEST_F(InputTest, TheCrosshairFollowsThePointerUnlessTheMouseIsHeld)
{
    const G_HudSlot &crosshair = G_ClientGlobals.hudlayout.slots[G_HUDSLOT_CROSSHAIR];
    R_Screen2D saved = R_State.screen2D;
    int savedX = System_State.mouseX, savedY = System_State.mouseY;
    R_State.screen2D.width = 640;
    R_State.screen2D.height = 480;
    System_State.mouseX = 17;
    System_State.mouseY = 230;

    G_ClientGlobals.grabWish = 0;
    G_Input_UpdateLook(0);
    EXPECT_EQ(crosshair.offsetx, 17);
    EXPECT_EQ(crosshair.offsety, 230);
    /* Held, it sits in the middle of the 2D screen, its own size taken off. */
    G_ClientGlobals.grabWish = 1;
    G_Input_UpdateLook(0);
    EXPECT_EQ(crosshair.offsetx, (640 - crosshair.width) * 0.5);
    EXPECT_EQ(crosshair.offsety, (480 - crosshair.height) * 0.5);
    EXPECT_EQ(crosshair.width, 2);

    R_State.screen2D = saved;
    System_State.mouseX = savedX;
    System_State.mouseY = savedY;
}

TEST_F(InputTest, ClientButtonsReadEachAxisOnce)
{
    Script("input forward 1 key 119 -1 key 115; input side 1 key 100 -1 key 97; input attack1 1 mouse 1; "
        "input jet 0.4 key 32");
    Tap(115); /* a tap backwards between two messages */
    Key(100, 1);
    Key(32, 1);
    G_Input_KeyEvent(SYSTEM_BUTTON_MOUSE, 0, 1, 0, 1);
    EXPECT_EQ(G_Client_InputButtons(), 0x4u | 0x10u | 0x80u);
    EXPECT_EQ(G_Client_InputButtons(), 0x10u | 0x80u);
}

/* SDL's window-less driver has no OpenGL: every GL mode fails. */
class VideoOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Test_GameUp();
        memset(&System_State, 0, sizeof(System_State));
        G_Globals.quit = 0;
    }
    void TearDown() override
    {
        Test_GameDown();
        SDL_Quit();
        memset(&System_State, 0, sizeof(System_State));
        unsetenv("SDL_VIDEODRIVER");
    }
};

TEST_F(VideoOpenTest, NoModeOpeningQuitsAfterTheWindowedFallback)
{
    std::string out = Test_Captured([] { EXPECT_EQ(G_Video_Open(), 0); });
    std::vector<std::string> lines = Test_Lines(out);
    ASSERT_EQ(lines.size(), 3u) << out; /* the cvars' mode, then 640 x 480 */
    EXPECT_EQ(lines[0].rfind("Unable to load GL library: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Unable to load GL library: ", 0), 0u);
    EXPECT_EQ(lines[2], "Unable to open video!");
    EXPECT_EQ(G_Globals.quit, 1);
}

TEST_F(VideoOpenTest, AFailedModeFallsBackToTheOpenOne)
{
    ASSERT_EQ(System_SetVideoMode(320, 240, 16, 0, 0), 1);
    std::string out = Test_Captured([] { EXPECT_EQ(G_Video_Open(), 1); });
    EXPECT_NE(out.find("Video Mode: 320x240x16bit window console\n"), std::string::npos) << out;
    EXPECT_EQ(G_Globals.quit, 0);
}

/* On the tests' X server with OpenGL. */
class VideoRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Test_VideoUp()) << SDL_GetError();
        Test_EngineDown(); /* the game's registration brings the engine services up itself */
        Test_GameUp();
    }
    void TearDown() override
    {
        /* The renderer's zone goes before the zones' system does. */
        R_Shutdown();
        Test_GameDown();
        Test_EngineUp();
        Test_VideoDown();
    }
};

TEST_F(VideoRestartTest, VidRestartOpensTheModeOfTheCvars)
{
    std::string out = Test_Captured([] { EXPECT_EQ(G_Video_Open(), 1); });
    EXPECT_NE(out.find("Video Mode: 800x600x32bit window opengl\n"), std::string::npos) << out;
    out = Script("vid_width 640; vid_height 480; vid_restart");
    EXPECT_NE(out.find("Video Mode: 640x480x32bit window opengl\n"), std::string::npos) << out;
    EXPECT_EQ(System_State.width, 640);
    EXPECT_TRUE(R_State.initialised);
}

} // namespace
