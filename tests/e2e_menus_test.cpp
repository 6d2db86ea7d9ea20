/*
 * The menus in the real program: Escape and menu_main open the main menu,
 * the mouse (moved and clicked on the program's X server through xdotool)
 * highlights and chooses buttons, the buttons open the other menus, start a
 * level or quit, and a menu opened before the window exists sits at the top
 * left. Screenshots are taken by a bind, so that no console covers the menu.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "test_targa.h"

namespace {

/* The main menu in the 800 x 600 window: 242 x 233 at (279, 183). */
struct Box {
    int x, y, w, h;
};
const Box kSingleplayer = {304, 303, 192, 16};
const Box kMultiplayer = {312, 323, 176, 16};
const Box kExit = {304, 375, 192, 16};
const Box kCornerUL = {279, 183, 50, 50};
const Box kLogo = {331, 208, 138, 81};
/* The single-player menu, 414 x 122 at (193, 239), and the multiplayer menu, 382 x 162 at (209, 219). */
const Box kSinglePlayerTitle = {208, 254, 384, 32};
const Box kStartAGame = {304, 300, 192, 16};
const Box kSingleBack = {368, 330, 64, 16};
const Box kMultiplayerTitle = {224, 234, 352, 32};
const Box kStartAServer = {288, 300, 224, 16};

const std::vector<std::string> kArgs = {"+con_notify", "0", "+bind", "key", "none", "112", "screenshot"};

/* Pixels of a box within 60 of a colour in every channel. */
int Near(const TestImage &image, const Box &b, int r, int g, int bl)
{
    int n = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            TestPixel p = image.At(x, y);
            if (abs(p.r - r) <= 60 && abs(p.g - g) <= 60 && abs(p.b - bl) <= 60)
                n++;
        }
    return n;
}

int NotBlack(const TestImage &image, const Box &b)
{
    return b.w * b.h - Near(image, b, 0, 0, 0);
}

/* Text in white: some white pixels and no red ones; highlighted, the other way round. */
void ExpectText(const TestImage &image, const Box &b, bool red)
{
    int white = Near(image, b, 255, 255, 255);
    int redPixels = Near(image, b, 255, 0, 0);
    EXPECT_GT(red ? redPixels : white, b.w * b.h / 20) << b.x << ", " << b.y;
    EXPECT_EQ(red ? white : redPixels, 0) << b.x << ", " << b.y;
}

class MenusE2E : public ::testing::Test {
protected:
    TestProcess p;
    int shots = 0;

    void Start(const std::vector<std::string> &extra = {})
    {
        ASSERT_EQ(system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is missing (tools/setup.sh installs it)";
        std::vector<std::string> args = kArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(Test_Start(p, args));
        ASSERT_TRUE(Test_WaitForOutput(p, "Video Mode: 800x600x32bit window opengl\n", 30)) << p.output;
        /* No window manager: the window under the pointer has the keyboard. */
        ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));
    }
    /* Points at the middle of a box; the pause lets a frame find the new hover focus. */
    void Point(const Box &b)
    {
        char arguments[160];
        snprintf(arguments, sizeof(arguments), "search --name '^Brasmok$' mousemove --window %%1 %d %d sleep 0.3",
                 b.x + b.w / 2, b.y + b.h / 2);
        ASSERT_TRUE(Test_Xdo(p, arguments));
    }
    void Click(const Box &b)
    {
        Point(b);
        ASSERT_TRUE(Test_Xdo(p, "click 1 sleep 0.3"));
    }
    /* The next frame as the bound screenshot key saves it. */
    TestImage Shot(void)
    {
        TestImage image;
        char name[32];
        snprintf(name, sizeof(name), "brasmok%06d.tga", shots++);
        size_t at = p.output.size();
        EXPECT_TRUE(Test_Xdo(p, "key p"));
        EXPECT_TRUE(Test_WaitForOutputAfter(p, std::string("^3wrote ^7") + name + "\n", at, 10)) << p.output.substr(at);
        EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(p.home + "/.brasmok/base/" + name), &image)) << name;
        if (image.width != 800 || image.height != 600) {
            ADD_FAILURE() << name << " is " << image.width << " x " << image.height;
            image.width = image.height = 0;
        }
        return image;
    }
};

TEST_F(MenusE2E, EscapeAndMenuMainOpenTheMainMenuAndTheMouseHighlightsAButton)
{
    Start();
    ASSERT_TRUE(Test_Xdo(p, "key Escape"));
    Point(kSingleplayer);
    TestImage open = Shot();
    ASSERT_EQ(open.width, 800);
    ExpectText(open, kSingleplayer, true);
    ExpectText(open, kMultiplayer, false);
    ExpectText(open, kExit, false);
    EXPECT_GT(NotBlack(open, kCornerUL), 50 * 50 / 10);
    EXPECT_GT(NotBlack(open, kLogo), 138 * 81 / 10);
    EXPECT_EQ(NotBlack(open, {0, 0, 270, 600}), 0); /* nothing left of the menu, no notify lines */

    /* Escape over the menu closes it. */
    ASSERT_TRUE(Test_Xdo(p, "key Escape sleep 0.3"));
    TestImage closed = Shot();
    ASSERT_EQ(closed.width, 800);
    EXPECT_EQ(NotBlack(closed, {279, 183, 242, 233}), 0);

    /* menu_main typed into the console opens it again. */
    ASSERT_TRUE(Test_Xdo(p, "key grave type --delay 20 menu_main"));
    ASSERT_TRUE(Test_Xdo(p, "key Return sleep 0.3 key Escape sleep 0.3"));
    TestImage again = Shot();
    ASSERT_EQ(again.width, 800);
    EXPECT_GT(Near(again, kMultiplayer, 255, 255, 255) + Near(again, kMultiplayer, 255, 0, 0),
              kMultiplayer.w * kMultiplayer.h / 20);
    EXPECT_GT(NotBlack(again, kLogo), 138 * 81 / 10);
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
}

TEST_F(MenusE2E, SingleplayerThenBackThenMultiplayerStartsAServer)
{
    Start({"+sv_port", "0"});
    ASSERT_TRUE(Test_Xdo(p, "key Escape"));
    Click(kSingleplayer);
    Point({0, 0, 10, 10});
    TestImage single = Shot();
    ASSERT_EQ(single.width, 800);
    ExpectText(single, kSinglePlayerTitle, false);
    ExpectText(single, kStartAGame, false);
    ExpectText(single, kSingleBack, false);
    EXPECT_EQ(NotBlack(single, {kLogo.x, kLogo.y, kLogo.w, 239 - kLogo.y}), 0); /* the main menu's logo went */

    Click(kSingleBack);
    Click(kMultiplayer);
    Point(kStartAServer);
    TestImage multi = Shot();
    ASSERT_EQ(multi.width, 800);
    ExpectText(multi, kMultiplayerTitle, false);
    ExpectText(multi, kStartAServer, true);

    size_t at = p.output.size();
    Click(kStartAServer);
    EXPECT_TRUE(Test_WaitForOutputAfter(p, "clientaccept", at, 30)) << p.output.substr(at);
    EXPECT_NE(p.output.find("spawning player entityclass \"player\"", at), std::string::npos) << p.output.substr(at);
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
}

TEST_F(MenusE2E, ExitBrasmokEndsTheGame)
{
    Start();
    ASSERT_TRUE(Test_Xdo(p, "key Escape"));
    Click(kExit);
    EXPECT_EQ(Test_Wait(p, 20), 0) << p.output;
    EXPECT_FALSE(p.timedOut);
    EXPECT_NE(p.output.find("Memory report:"), std::string::npos) << p.output;
}

TEST_F(MenusE2E, AMenuOpenedBeforeTheWindowSitsAtTheTopLeft)
{
    TestRunOptions options;
    options.home = Test_MakeTempDir("brasmok-home-");
    TestImage image;
    {
        TestProcess q;
        ASSERT_TRUE(Test_Start(q, {"+con_notify", "0", "+menu_main", "+screenshot"}, options));
        EXPECT_TRUE(Test_WaitForOutput(q, "^3wrote ^7brasmok000000.tga\n", 30)) << q.output;
        EXPECT_EQ(Test_Stop(q, SIGTERM, 20), 0) << q.output;
    }
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(options.home + "/.brasmok/base/brasmok000000.tga"), &image));
    Test_RemoveTree(options.home);
    ASSERT_EQ(image.width, 800);
    EXPECT_GT(NotBlack(image, {0, 0, 50, 50}), 50 * 50 / 10);
    ExpectText(image, {25, 120, 192, 16}, false);
    EXPECT_EQ(NotBlack(image, {270, 180, 530, 420}), 0);
}

} // namespace
