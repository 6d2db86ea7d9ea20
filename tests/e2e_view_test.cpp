/*
 * The game's view in the real program under Xvfb. A test level in the
 * user copy of the game folder: an inward box of six walls of one colour
 * each, drawn fullbright, 32 units long on X and 16 across and high, its
 * spawn pad 2 units below the origin so the local spectator's eye is at
 * the origin, looking along +X. Screenshots are read back and compared by
 * regions and colours; a UDP client of the test joins as a second player.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

#include "test_support.h"
#include "test_targa.h"
#include "test_udpclient.h"

namespace {

struct Wall {
    const char *name;
    unsigned char r, g, b;
    /* Corners in the game's Z-up space, in the order that faces the inside. */
    double corners[4][3];
};

/* The box from (-16, -8, -8) to (16, 8, 8); each wall's corners run so that it faces the origin. */
const Wall kWalls[] = {
    {"px", 255, 0, 0, {{16, -8, -8}, {16, 8, -8}, {16, 8, 8}, {16, -8, 8}}},
    {"nx", 255, 255, 0, {{-16, 8, -8}, {-16, -8, -8}, {-16, -8, 8}, {-16, 8, 8}}},
    {"py", 0, 255, 0, {{16, 8, -8}, {-16, 8, -8}, {-16, 8, 8}, {16, 8, 8}}},
    {"ny", 255, 0, 255, {{-16, -8, -8}, {16, -8, -8}, {16, -8, 8}, {-16, -8, 8}}},
    {"pz", 0, 0, 255, {{-16, -8, 8}, {16, -8, 8}, {16, 8, 8}, {-16, 8, 8}}},
    {"nz", 0, 255, 255, {{-16, 8, -8}, {16, 8, -8}, {16, -8, -8}, {-16, -8, -8}}},
};

/* An uncompressed 24-bit Targa image of one colour. */
std::string SolidTarga(unsigned char r, unsigned char g, unsigned char b)
{
    const int size = 8;
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = size;
    file[14] = size;
    file[16] = 24;
    for (int i = 0; i < size * size; i++) {
        file += (char)b;
        file += (char)g;
        file += (char)r;
    }
    return file;
}

/*
 * The level "viewbox" in the user copy of home: the walls as one OBJ model
 * with a material per wall, its image beside it, a room entity and the pad,
 * and what extra adds. OBJ files are Y-up: y and z trade places on reading.
 */
void WriteViewBox(const std::string &home, const std::string &extra = "")
{
    const std::string base = home + "/.brasmok/base/";
    std::string obj, ent;
    int v = 1;
    for (const Wall &w : kWalls) {
        for (const auto &c : w.corners) {
            char line[96];
            snprintf(line, sizeof(line), "v %g %g %g\n", c[0], c[2], c[1]);
            obj += line;
        }
        char faces[128];
        snprintf(faces, sizeof(faces), "usemtl %s\nf %d %d %d\nf %d %d %d\n", w.name, v, v + 1, v + 2, v, v + 2,
                 v + 3);
        obj += faces;
        v += 4;
        const std::string name = std::string("models/viewbox/") + w.name;
        ASSERT_EQ(Test_WriteFile(base + name + ".tga", SolidTarga(w.r, w.g, w.b)), 1);
        ASSERT_EQ(Test_WriteFile(base + name + ".bkmaterial", "texture color " + name + ".tga\n"), 1);
    }
    ASSERT_EQ(Test_WriteFile(base + "models/viewbox/box.obj", obj), 1);
    ent = "{\n\"classname\" \"room\"\n\"origin\" \"0 0 0\"\n\"model\" \"models/viewbox/box.obj\"\n}\n"
          "{\n\"classname\" \"spawnplayer\"\n\"origin\" \"0 0 -2\"\n\"angles\" \"0 0 0\"\n\"spawnclass\" \"player\"\n}\n" +
          extra;
    ASSERT_EQ(Test_WriteFile(base + "maps/viewbox.ent", ent), 1);
}

/* Runs until the first screenshot is written (after the level's first frames), reads it back and stops. */
TestImage ScreenshotOf(const std::vector<std::string> &settings, std::string *output = nullptr)
{
    TestRunOptions options;
    options.home = Test_MakeTempDir("brasmok-view-");
    WriteViewBox(options.home);
    std::vector<std::string> args = {"+con_notify", "0", "+g_fullbright", "1"};
    args.insert(args.end(), settings.begin(), settings.end());
    for (const char *a : {"+map", "viewbox", "+screenshot"})
        args.push_back(a);
    TestProcess p;
    TestImage image;
    EXPECT_TRUE(Test_Start(p, args, options));
    EXPECT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000000.tga\n", 30)) << p.output;
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(options.home + "/.brasmok/base/brasmok000000.tga"), &image));
    if (output)
        *output = p.output;
    Test_RemoveTree(options.home);
    return image;
}

struct Region {
    const char *what;
    int x, y, w, h;
    const Wall *wall;
};

} // namespace

/* The level's loading frame comes before any window: the start-up still opens the window and then the sound. */
TEST(E2EView, ALevelStartedOnTheCommandLineLeavesTheSoundToTheStartUp)
{
    auto p = Test_Run({"+map", "demo", "+quit"});
    EXPECT_EQ(p->exitCode, 0) << p->output;
    EXPECT_EQ(Test_Count(p->output, "Video Mode: "), 1u) << p->output;
    EXPECT_EQ(Test_Count(p->output, "Audio Mode: "), 1u) << p->output;
    EXPECT_LT(p->output.find("Video Mode: "), p->output.find("Audio Mode: ")) << p->output;
}

/*
 * At fov 90 in 800 x 600 the far wall, twice as far as the side walls,
 * spans the middle half of the window: its edges at x 200 and 600, its top
 * and bottom at y 100 and 500. At fov 60 its sides reach x 54 and 746 and
 * it fills the height.
 */
TEST(E2EView, TheBoxSeenFromItsMiddle)
{
    const Wall &far = kWalls[0], &left = kWalls[2], &right = kWalls[3], &top = kWalls[4], &floor = kWalls[5];
    struct Case {
        const char *fov;
        std::vector<Region> regions;
    } cases[] = {
        {"90",
         {{"centre", 380, 280, 40, 40, &far},
          {"left of the left edge", 180, 280, 16, 40, &left},
          {"right of the left edge", 204, 280, 16, 40, &far},
          {"left of the right edge", 580, 280, 16, 40, &far},
          {"right of the right edge", 604, 280, 16, 40, &right},
          {"above the top edge", 380, 80, 40, 16, &top},
          {"below the top edge", 380, 104, 40, 16, &far},
          {"above the bottom edge", 380, 480, 40, 16, &far},
          {"below the bottom edge", 300, 504, 40, 16, &floor}}},
        {"60",
         {{"centre", 380, 280, 40, 40, &far},
          {"left of the left edge", 40, 280, 10, 40, &left},
          {"right of the left edge", 58, 280, 16, 40, &far},
          {"right of the right edge", 750, 280, 10, 40, &right},
          {"top", 380, 2, 40, 16, &far},
          {"bottom", 300, 500, 40, 40, &far}}},
    };
    for (const Case &c : cases) {
        TestImage image = ScreenshotOf({"+fov", c.fov});
        ASSERT_EQ(image.width, 800);
        for (const Region &r : c.regions)
            EXPECT_EQ(Test_RegionDiffers(image, r.x, r.y, r.w, r.h, r.wall->r, r.wall->g, r.wall->b, 24), "")
                << "fov " << c.fov << ": " << r.what;
    }
}

namespace {

/* Pixels of the rectangle near the colour, within a tolerance. */
int CountNear(const TestImage &image, int x, int y, int w, int h, int r, int g, int b, int tolerance)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            TestPixel p = image.At(i, j);
            n += abs(p.r - r) <= tolerance && abs(p.g - g) <= tolerance && abs(p.b - b) <= tolerance;
        }
    return n;
}

bool FileExists(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

} // namespace

/*
 * Alone in the box, the local spectator fills the window and its HUD reads
 * 0 for fuel and health in red, its score in white and the two listed
 * teams' scores in red. A second player joining over UDP takes a view in
 * the strip along the bottom edge: the same box, from the same pad.
 */
TEST(E2EView, ASecondPlayerTakesAViewInTheStrip)
{
    const Wall &far = kWalls[0], &floor = kWalls[5];
    TestRunOptions options;
    options.home = Test_MakeTempDir("brasmok-view-");
    options.timeLimit = 60;
    WriteViewBox(options.home);
    const std::string user = options.home + "/.brasmok/base/";
    TestProcess p;
    ASSERT_TRUE(Test_Start(p,
                           {"+con_notify", "0", "+g_fullbright", "1", "+usemouse", "0", "+sv_port", "0", "+bind",
                            "key", "any", "293", "screenshot", "+map", "viewbox", "+screenshot"},
                           options));
    ASSERT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000000.tga\n", 30)) << p.output;
    int port = TestUdp_ListeningPort(p.output);
    ASSERT_GT(port, 0) << p.output;
    TestImage alone;
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(user + "brasmok000000.tga"), &alone));

    TestUdpClient c(port);
    ASSERT_EQ(c.Connect("Probe", 100000).find("clientaccept\\sv_maxclients\\"), 0u);
    c.Play(1000, 0, [] { return false; });
    /* No window manager: the window under the pointer has the keyboard. */
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));
    ASSERT_TRUE(Test_Xdo(p, "key F12"));
    EXPECT_TRUE(c.Play(10000, 0, [&] { return FileExists(user + "brasmok000001.tga"); }));
    c.Play(500, 0, [] { return false; });
    TestImage joined;
    ASSERT_TRUE(Test_ReadTarga(Test_ReadFile(user + "brasmok000001.tga"), &joined));
    c.SendEndOfConnection("done");
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    Test_RemoveTree(options.home);

    /* The HUD: fuel's and health's last digit cells (32 pixels) in red on the floor, the score's in white. */
    const struct {
        const char *what;
        int x, y, size;
        int r, g, b;
    } digits[] = {
        {"fuel", 512 + 96, 568, 32, 255, 0, 0},   {"health", 272 + 96, 568, 32, 255, 0, 0},
        {"score", 48, 512, 16, 255, 255, 255},   {"team 1", 48, 552, 16, 255, 0, 0},
        {"team 2", 48, 568, 16, 255, 0, 0},
    };
    for (const auto &d : digits)
        EXPECT_GT(CountNear(alone, d.x, d.y, d.size, d.size, d.r, d.g, d.b, 48), d.size * d.size / 8) << d.what;
    /* Team 0 is not listed. */
    EXPECT_EQ(CountNear(alone, 0, 536, 64, 16, 255, 0, 0, 48), 0);

    /* Alone: the floor near the bottom edge. Joined: the main view ends at 525, the strip view is 100 x 75. */
    EXPECT_EQ(Test_RegionDiffers(alone, 220, 540, 40, 20, floor.r, floor.g, floor.b, 24), "");
    EXPECT_EQ(Test_RegionDiffers(joined, 380, 250, 40, 40, far.r, far.g, far.b, 24), "");
    EXPECT_EQ(Test_RegionDiffers(joined, 30, 548, 12, 28, far.r, far.g, far.b, 24), "");
    EXPECT_EQ(Test_RegionDiffers(joined, 220, 540, 40, 20, 0, 0, 0, 0), "");
    EXPECT_EQ(Test_RegionDiffers(joined, 2, 527, 10, 10, kWalls[2].r, kWalls[2].g, kWalls[2].b, 24), "");
}

/* Checking GL after every call, with the lights' passes, shadow volumes and every overlay drawn: no error. */
TEST(E2EView, EveryPassAndOverlayDrawsWithoutAGLError)
{
    TestRunOptions options;
    options.home = Test_MakeTempDir("brasmok-view-");
    WriteViewBox(options.home, "{\n\"classname\" \"light\"\n\"origin\" \"4 2 4\"\n\"scale\" \"20\"\n\"color\" \"1 1 1\"\n"
                               "\"shadow\" \"1\"\n}\n{\n\"classname\" \"model\"\n\"origin\" \"8 0 -8\"\n"
                               "\"model\" \"models/props/crate.obj\"\n}\n");
    TestProcess p;
    ASSERT_TRUE(Test_Start(p,
                           {"+r_paranoid", "1", "+con_notify", "0", "+g_showtris", "1", "+g_showboxes", "1",
                            "+g_showpositions", "1", "+g_showshadowvolumes", "1", "+g_showfps", "1",
                            "+g_showspeeds", "1", "+map", "viewbox", "+screenshot"},
                           options));
    ASSERT_TRUE(Test_WaitForOutput(p, "^3wrote ^7brasmok000000.tga\n", 30)) << p.output;
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    TestImage image;
    EXPECT_TRUE(Test_ReadTarga(Test_ReadFile(options.home + "/.brasmok/base/brasmok000000.tga"), &image));
    Test_RemoveTree(options.home);
    EXPECT_EQ(Test_Count(p.output, "^1"), 0u) << p.output;
    EXPECT_EQ(Test_Count(p.output, "invalid elements"), 0u) << p.output;
    /* Lit by the light: the far wall is red but not the full red of the fullbright box. */
    int reddish = 0;
    for (int y = 150; y < 450; y += 10)
        for (int x = 250; x < 550; x += 10) {
            TestPixel px = image.At(x, y);
            reddish += px.r > px.g + 20 && px.r > px.b + 20;
        }
    EXPECT_GT(reddish, 100);
}

/* The explosion's fireball: orange to yellow, neither the red nor the yellow of the walls. */
bool IsFire(const TestPixel &p)
{
    return p.r > 200 && p.g > 60 && p.g < 235 && p.b < 160;
}

/* Neither a wall's colour, black nor fire: something standing in the box. */
bool IsThing(const TestPixel &p)
{
    if ((p.r < 16 && p.g < 16 && p.b < 16) || IsFire(p))
        return false;
    for (const Wall &w : kWalls)
        if (abs(p.r - w.r) < 40 && abs(p.g - w.g) < 40 && abs(p.b - w.b) < 40)
            return false;
    return true;
}

int CountIf(const TestImage &image, int x, int y, int w, int h, bool (*test)(const TestPixel &))
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += test(image.At(i, j));
    return n;
}

/*
 * The local spectator backs away from the pad; a UDP client joins, taps
 * attack and comes back from its spectator as infantry on the pad, then
 * fires a rocket at the far wall. The local view shows the body, the rocket
 * stuck in the wall and its explosion; the strip view along the bottom
 * shows the box from the pad.
 */
TEST(E2EView, TheLocalViewShowsASecondPlayersBodyRocketAndExplosion)
{
    TestRunOptions options;
    options.home = Test_MakeTempDir("brasmok-view-");
    options.timeLimit = 60;
    WriteViewBox(options.home);
    const std::string user = options.home + "/.brasmok/base/";
    TestProcess p;
    ASSERT_TRUE(Test_Start(p,
                           {"+con_notify", "0", "+g_fullbright", "1", "+usemouse", "0", "+sv_port", "0", "+bind",
                            "key", "any", "293", "screenshot", "+map", "viewbox"},
                           options));
    ASSERT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    int port = TestUdp_ListeningPort(p.output);
    ASSERT_GT(port, 0) << p.output;
    ASSERT_TRUE(Test_Xdo(p, "search --sync --name '^Brasmok$' mousemove --window %1 400 300"));
    /* Backwards at 10 units a second for about a second: some 9 units behind the pad. */
    ASSERT_TRUE(Test_Xdo(p, "keydown s sleep 0.9 keyup s"));

    /* The second player's spectator on the pad: the strip view, and the empty box. */
    TestUdpClient c(port);
    ASSERT_EQ(c.Connect("Probe", 100000).find("clientaccept\\sv_maxclients\\"), 0u);
    c.Play(800, 0, [] { return false; });
    ASSERT_TRUE(Test_Xdo(p, "key F12"));
    c.Play(300, 0, [] { return false; });
    /*
     * Attack held: the spectator gives way to infantry on the pad, whose
     * first think fires a rocket at the far wall; a screenshot every 50 ms.
     */
    const char *const spawn = "spawning player entityclass \"player\" at origin 0.000000 0.000000 -2.000000\n";
    ASSERT_TRUE(Test_WaitForOutput(p, std::string("@ip 127.0.0.1\n") + spawn, 10)) << p.output;
    size_t joined = p.output.size();
    c.Play(250, 0x80, [] { return false; });
    for (int i = 0; i < 24; i++) {
        ASSERT_TRUE(Test_Xdo(p, "key F12"));
        c.Play(50, 0, [] { return false; });
    }
    /* The explosion has ended even on a loaded machine; the rocket, whose life is 6 s, is still in the wall. */
    c.Play(1800, 0, [] { return false; });
    ASSERT_TRUE(Test_Xdo(p, "key F12"));
    c.Play(500, 0, [] { return false; });
    std::vector<TestImage> images;
    for (int shot = 0;; shot++) {
        char name[64];
        snprintf(name, sizeof(name), "brasmok%06d.tga", shot);
        TestImage image;
        if (!Test_ReadTarga(Test_ReadFile(user + name), &image))
            break;
        images.push_back(image);
    }
    c.SendEndOfConnection("done");
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    Test_RemoveTree(options.home);
    ASSERT_GE(images.size(), 10u) << p.output;
    EXPECT_NE(p.output.find(spawn, joined), std::string::npos) << p.output;

    /* Before the spawn: the box, the pad and no fire. */
    const TestImage &before = images[0], &last = images.back();
    EXPECT_EQ(CountIf(before, 0, 0, 800, 520, IsFire), 0);
    /* The body on the pad ahead, and the fireball on the far wall, each in one of the shots after the spawn. */
    const int empty = CountIf(before, 340, 180, 120, 260, IsThing);
    int body = 0, fire = 0;
    for (size_t i = 1; i + 1 < images.size(); i++) {
        body = std::max(body, CountIf(images[i], 340, 180, 120, 260, IsThing));
        fire = std::max(fire, CountIf(images[i], 0, 0, 800, 520, IsFire));
    }
    EXPECT_GT(body, empty + 100);
    EXPECT_GT(fire, 200);
    /* Long after: the fire is gone and the rocket sits in the far wall ahead, where nothing was. */
    EXPECT_EQ(CountIf(last, 0, 0, 800, 520, IsFire), 0);
    EXPECT_EQ(CountIf(before, 370, 220, 60, 70, IsThing), 0);
    EXPECT_GT(CountIf(last, 370, 220, 60, 70, IsThing), 4);
    /* The strip view: the box from the pad at the bottom left, black beside it. */
    EXPECT_EQ(Test_RegionDiffers(last, 220, 540, 40, 20, 0, 0, 0, 0), "");
    EXPECT_GT(CountNear(last, 0, 525, 100, 75, kWalls[0].r, kWalls[0].g, kWalls[0].b, 24), 500);
}
