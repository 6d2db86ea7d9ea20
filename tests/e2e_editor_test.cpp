/*
 * The level editor through the real program, as a mapper uses it: a level
 * with a crate is started, editor.cfg is run from the console, and with the
 * mouse (XTEST, through xdotool) the crate is hovered and dragged in entity
 * mode, then selected and moved by a drag that starts beside it. A second
 * client of the test, joined over UDP, reads the crate's entity updates: it
 * moves in whole grid steps. In paint mode the brush over the crate paints
 * its vertices, which the view draws brighter.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_targa.h"
#include "test_udpclient.h"

namespace {

/* The spawn pad 4 units behind the crate: the body floats 2 units over it, looking along +X. */
const char *const Level = "{\n\"classname\" \"spawnplayer\"\n\"origin\" \"-4 0 0\"\n}\n"
                          "{\n\"classname\" \"model\"\n\"origin\" \"0 0 0\"\n\"model\" \"models/props/crate.obj\"\n}\n"
                          "{\n\"classname\" \"light\"\n\"origin\" \"0 0 6\"\n\"scale\" \"20\"\n}\n";

/* Class numbers of the shipped spreadsheet by code name (row 1 is the first class). */
std::map<std::string, uint32_t> ShippedClasses(std::map<uint32_t, std::string> &codeclass)
{
    std::map<std::string, uint32_t> rows;
    std::vector<std::string> lines = Test_Lines(Test_ReadFile(BRASMOK_SOURCE_DIR "/base/gamedefs/entities.csv"));
    for (size_t i = 1; i < lines.size(); i++) {
        std::string name = lines[i].substr(0, lines[i].find('\t'));
        size_t second = lines[i].find('\t', lines[i].find('\t') + 1);
        size_t third = lines[i].find('\t', second + 1);
        rows[name] = (uint32_t)i;
        codeclass[(uint32_t)i] = lines[i].substr(second + 1, third - second - 1);
    }
    return rows;
}

size_t StringField(const unsigned char *at, size_t left)
{
    return strnlen((const char *)at, left) + 1;
}

struct Position {
    float x, y, z;
};

/* The mean of r + g + b over a rectangle. */
double Brightness(const TestImage &image, int x, int y, int w, int h)
{
    double sum = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            TestPixel p = image.At(i, j);
            sum += p.r + p.g + p.b;
        }
    return sum / (w * h);
}

} // namespace

TEST(E2EEditor, AMapperMovesACrateByWholeGridStepsAndAnotherClientSeesIt)
{
    ASSERT_EQ(system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is missing (tools/setup.sh installs it)";
    std::map<uint32_t, std::string> codeclass;
    std::map<std::string, uint32_t> classes = ShippedClasses(codeclass);
    ASSERT_TRUE(classes.count("editor") && classes.count("model"));

    TestGameFolders g;
    ASSERT_EQ(Test_WriteFile(g.user + "maps/editfix.ent", Level), 1);
    TestRunOptions options;
    options.home = g.home;
    options.timeLimit = 60;
    TestProcess p;
    /* usemouse 0: the pointer never turns the view, so the body keeps looking along +X. */
    ASSERT_TRUE(Test_Start(p, {"+sv_port", "0", "+usemouse", "0", "+map", "editfix"}, options));
    ASSERT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    int port = TestUdp_ListeningPort(p.output);
    ASSERT_GT(port, 0) << p.output;

    TestUdpClient c(port);
    c.fieldLength = [&](uint32_t classIndex, const unsigned char *fields, size_t left) -> int {
        const std::string &kind = codeclass.count(classIndex) ? codeclass[classIndex] : std::string();
        if (kind == "spectator")
            return 2 + 6 * 4 + 6;
        if (kind == "model" || kind == "room")
            return left < 48 ? -1 : (int)(48 + StringField(fields + 48, left - 48));
        if (kind == "light") {
            if (left < 54)
                return -1;
            size_t cube = StringField(fields + 54, left - 54);
            return (int)(54 + cube + 1 + 18);
        }
        if (kind == "spawnpad")
            return 0;
        if (kind == "teaminformation")
            return left < 2 ? -1 : (int)(1 + StringField(fields + 1, left - 1) + 4);
        if (kind == "playerinformation") {
            if (left < 3)
                return -1;
            size_t name = StringField(fields + 2, left - 2);
            return (int)(2 + name + (name > 1 ? 8 : 0));
        }
        return -1;
    };
    ASSERT_EQ(c.Connect("Probe", 100000).find("clientaccept\\sv_maxclients\\"), 0u);
    auto crates = [&] {
        std::vector<Position> seen;
        for (const TestUdpEntity &e : c.entities)
            if (e.classIndex == classes["model"] && e.fields.size() >= 12) {
                const unsigned char *f = (const unsigned char *)e.fields.data();
                seen.push_back({TestUdp_Float(f), TestUdp_Float(f + 4), TestUdp_Float(f + 8)});
            }
        return seen;
    };
    ASSERT_TRUE(c.Play(10000, 0, [&] { return !crates().empty(); })) << p.output;
    EXPECT_EQ(crates()[0].x, 0);

    /* The console, as a mapper opens it: the local player (slot 0) becomes the editor body. */
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));
    ASSERT_TRUE(Test_Xdo(p, "key grave"));
    ASSERT_TRUE(Test_Xdo(p, "type --delay 20 'exec editor.cfg; editor_mode_entity'"));
    ASSERT_TRUE(Test_Xdo(p, "key Return key Escape"));
    auto editing = [&] {
        for (const TestUdpEntity &e : c.entities)
            if (e.classIndex == classes["editor"] && e.fields.size() >= 2 &&
                TestUdp_U16((const unsigned char *)e.fields.data()) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(c.Play(10000, 0, editing)) << p.output;
    auto pump = [&](int ms) { c.Play(ms, 0, [] { return false; }); };

    /* The pointer below the middle aims at the crate's foot, (0, 0, 0); the drag takes it 1.33 units on and to the right. */
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 500"));
    pump(500);
    ASSERT_TRUE(Test_Xdo(p, "mousedown 1"));
    pump(300);
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 450"));
    pump(400);
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 500 450"));
    pump(400);
    ASSERT_TRUE(Test_Xdo(p, "mouseup 1"));
    bool moved = c.Play(5000, 0, [&] {
        std::vector<Position> seen = crates();
        return !seen.empty() && seen.back().x == 1 && seen.back().y == -1;
    });
    if (!moved)
        Test_WaitForOutput(p, "\001", 1); /* what the game printed, for the message */
    ASSERT_TRUE(moved) << p.output;

    std::vector<Position> seen = crates();
    ASSERT_FALSE(seen.empty());
    for (const Position &at : seen) {
        EXPECT_EQ(at.x, floorf(at.x)) << at.x << " " << at.y;
        EXPECT_EQ(at.y, floorf(at.y)) << at.x << " " << at.y;
        EXPECT_EQ(at.z, 0);
    }
    EXPECT_EQ(seen.back().x, 1) << p.output;
    EXPECT_EQ(seen.back().y, -1);
    bool halfway = false;
    for (const Position &at : seen)
        halfway |= at.x == 1 && at.y == 0;
    EXPECT_TRUE(halfway);

    /* The middle button selects the crate; a drag that starts beside it then moves the selection. */
    ASSERT_TRUE(Test_Xdo(p, "click 2"));
    pump(300);
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 300 450"));
    pump(400);
    ASSERT_TRUE(Test_Xdo(p, "mousedown 1"));
    pump(300);
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 300 500"));
    pump(400);
    ASSERT_TRUE(Test_Xdo(p, "mouseup 1"));
    moved = c.Play(5000, 0, [&] {
        std::vector<Position> seen = crates();
        return !seen.empty() && seen.back().x == 0 && seen.back().y == -1;
    });
    if (!moved)
        Test_WaitForOutput(p, "\001", 1);
    EXPECT_TRUE(moved) << p.output;

    ASSERT_TRUE(Test_Xdo(p, "key grave type --delay 20 quit"));
    ASSERT_TRUE(Test_Xdo(p, "key Return"));
    EXPECT_EQ(Test_Wait(p, 20), 0) << p.output;
}

TEST(E2EEditor, PaintingACratesVerticesBrightensItOnScreen)
{
    ASSERT_EQ(system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is missing (tools/setup.sh installs it)";
    TestGameFolders g;
    ASSERT_EQ(Test_WriteFile(g.user + "maps/editfix.ent", Level), 1);
    TestRunOptions options;
    options.home = g.home;
    options.timeLimit = 60;
    TestProcess p;
    /* F11 takes a screenshot in the editor's input mode. */
    ASSERT_TRUE(Test_Start(p, {"+sv_port", "0", "+usemouse", "0", "+con_notify", "0", "+inputmode", "editor", "+bind",
                               "key", "none", "292", "screenshot", "+inputmode", "game", "+map", "editfix"},
                           options));
    ASSERT_TRUE(Test_WaitForOutput(p, "Message of the Day:", 30)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));
    ASSERT_TRUE(Test_Xdo(p, "key grave"));
    ASSERT_TRUE(Test_Xdo(p, "type --delay 20 'exec editor.cfg; editor_preset_cursor 6; echo editing'"));
    ASSERT_TRUE(Test_Xdo(p, "key Return key Escape"));
    ASSERT_TRUE(Test_WaitForOutput(p, "editing\n", 10)) << p.output;

    /* The pointer on the crate's near face: first in world mode, then in paint mode. */
    ASSERT_TRUE(Test_Xdo(p, "mousemove 400 471 sleep 0.5 key F11"));
    ASSERT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000000.tga\n", 10)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "key F4 sleep 0.5 key F11"));
    ASSERT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000001.tga\n", 10)) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "key F12 key grave type --delay 20 quit"));
    ASSERT_TRUE(Test_Xdo(p, "key Return"));
    EXPECT_EQ(Test_Wait(p, 20), 0) << p.output;

    TestImage before, painted;
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(g.user + "brasmok000000.tga"), &before));
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(g.user + "brasmok000001.tga"), &painted));
    ASSERT_EQ(before.width, 800);
    ASSERT_EQ(painted.width, 800);
    /* The face brightens where its painted corners are drawn over it; the dark beside the crate stays dark. */
    double face = Brightness(before, 380, 450, 40, 40), paintedFace = Brightness(painted, 380, 450, 40, 40);
    EXPECT_GT(paintedFace, face + 90) << face << " " << paintedFace;
    EXPECT_NEAR(Brightness(painted, 40, 440, 40, 40), Brightness(before, 40, 440, 40, 40), 6);
}
