/*
 * Input through the real program: keys and buttons typed on its X server
 * (XTEST, through xdotool) reach the console and the binds; a video mode
 * that cannot open ends the game.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

TEST(E2EInput, TypedKeysReachTheConsoleAndTheBinds)
{
    ASSERT_EQ(system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is missing (tools/setup.sh installs it)";
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+bind", "key", "none", "32", "echo space bound", "+bind", "mouse", "any", "1",
                               "nosuchword", "+bind", "key", "shift", "32", "echo shifted", "+bind", "key", "none", "98",
                               "echo after the console"}));
    ASSERT_TRUE(Test_WaitForOutput(p, "Video Mode: 800x600x32bit window opengl\n", 30)) << p.output;
    /* No window manager: the window under the pointer has the keyboard. */
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));

    ASSERT_TRUE(Test_Xdo(p, "key space"));
    ASSERT_TRUE(Test_WaitForOutput(p, "space bound\n", 10)) << p.output;
    /* A bind's text runs through the shell under the source name "bind". */
    ASSERT_TRUE(Test_Xdo(p, "click 1"));
    ASSERT_TRUE(Test_WaitForOutput(p, "bind(1): nosuchword\n^1Error: ^7nosuchword^3 not found\n", 10)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "key shift+space"));
    ASSERT_TRUE(Test_WaitForOutput(p, "shifted\n", 10)) << p.output;

    /* The console takes the keyboard: the blanks of the typed line run no bind. */
    ASSERT_TRUE(Test_Xdo(p, "key grave"));
    ASSERT_TRUE(Test_Xdo(p, "type --delay 20 'echo typed in the console'"));
    ASSERT_TRUE(Test_Xdo(p, "key Return"));
    ASSERT_TRUE(Test_WaitForOutput(p, "]echo typed in the console\ntyped in the console\n", 10)) << p.output;
    EXPECT_EQ(Count(p.output, "space bound\n"), 1u) << p.output;

    /* Escape closes it and the binds act again; Shift+Escape opens it, and a typed quit ends the game. */
    ASSERT_TRUE(Test_Xdo(p, "key Escape key b"));
    ASSERT_TRUE(Test_WaitForOutput(p, "after the console\n", 10)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "key shift+Escape type --delay 20 quit"));
    ASSERT_TRUE(Test_Xdo(p, "key Return"));
    EXPECT_EQ(Test_Wait(p, 20), 0) << p.output;
    EXPECT_FALSE(p.timedOut);
    EXPECT_NE(p.output.find("]quit\n"), std::string::npos) << p.output;
}

TEST(E2EInput, ShippedMappingsDriveThePlayersInput)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+sv_port", "0", "+map", "test", "+cl_networkdebug_send", "10"}));
    ASSERT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    ASSERT_TRUE(Test_WaitForOutput(p, "Sending input: ", 10)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));

    /* default.cfg: w forward, d sideways (both held), the mouse's x motion turns at -0.2 degrees a pixel. */
    size_t at = p.output.size();
    ASSERT_TRUE(Test_Xdo(p, "keydown w keydown d"));
    EXPECT_TRUE(Test_WaitForOutputAfter(p, "buttons:00000012", at, 10)) << p.output.substr(at);
    at = p.output.size();
    ASSERT_TRUE(Test_Xdo(p, "keyup w keyup d"));
    EXPECT_TRUE(Test_WaitForOutputAfter(p, "buttons:00000000", at, 10)) << p.output.substr(at);

    at = p.output.size();
    ASSERT_TRUE(Test_Xdo(p, "mousemove_relative -- 50 0"));
    EXPECT_TRUE(Test_WaitForOutputAfter(p, "anglechange: 0.000 -10.000  0.000", at, 10)) << p.output.substr(at);
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0);
}

/* Yaw changes of the input messages in the output: any that is not zero. */
bool TurnsInInput(const std::string &output)
{
    for (const std::string &line : Test_Lines(output)) {
        float pitch = 0, yaw = 0, roll = 0;
        size_t at = line.find("anglechange:");
        if (line.compare(0, 14, "Sending input:") == 0 && at != std::string::npos &&
            sscanf(line.c_str() + at, "anglechange:%f %f %f", &pitch, &yaw, &roll) == 3 && (pitch || yaw || roll))
            return true;
    }
    return false;
}

TEST(E2EInput, UseMouseZeroFreesTheMouse)
{
    TestProcess p;
    /* One frame a second: the passes that take the grab and the motion are not held up by drawing. */
    ASSERT_TRUE(Test_Start(p, {"+usemouse", "0", "+g_maxfps", "1", "+g_maxfps_whenidle", "1", "+sv_port", "0", "+map",
                               "test", "+cl_networkdebug_send", "10"}));
    ASSERT_TRUE(Test_WaitForOutput(p, "Sending input: ", 30)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));
    ASSERT_TRUE(Test_Xdo(p, "mousemove_relative -- 50 0"));
    size_t at = p.output.size();
    Test_WaitForOutputAfter(p, "no such text", at, 1);
    /* A free pointer only points: its motion turns nothing. */
    EXPECT_FALSE(TurnsInInput(p.output)) << p.output;

    ASSERT_TRUE(Test_Xdo(p, "key grave"));
    ASSERT_TRUE(Test_Xdo(p, "type --delay 20 'usemouse 1'"));
    ASSERT_TRUE(Test_Xdo(p, "key Return key Escape"));
    ASSERT_TRUE(Test_WaitForOutput(p, "]usemouse 1\n", 10)) << p.output;
    at = p.output.size();
    Test_WaitForOutputAfter(p, "no such text", at, 0.5);
    at = p.output.size();
    ASSERT_TRUE(Test_Xdo(p, "mousemove_relative -- 50 0"));
    EXPECT_TRUE(Test_WaitForOutputAfter(p, "anglechange: 0.000 -10.000  0.000", at, 10)) << p.output.substr(at);
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0);
}

TEST(E2EInput, NoVideoModeEndsTheGame)
{
    /* SDL's window-less driver offers no OpenGL: the cvars' mode and 640 x 480 both fail. */
    TestRunOptions options;
    options.env.push_back({"SDL_VIDEODRIVER", "dummy"});
    auto p = Test_Run({"+echo", "scripts ran"}, options);
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_FALSE(p->timedOut);
    EXPECT_EQ(Count(p->output, "Unable to load GL library: "), 2u) << p->output;
    size_t failed = p->output.find("Unable to open video!\n");
    EXPECT_NE(failed, std::string::npos) << p->output;
    EXPECT_LT(p->output.find("scripts ran\n"), failed);
    EXPECT_NE(p->output.find("Memory report:"), std::string::npos) << p->output;
}

} // namespace
