/* Entity sounds through the real program: a level's emitters heard in the stream of SDL's disk driver. */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const int Rate = 32000;
/* One 4096-frame buffer every 128 ms: the disk driver plays at about the real rate. */
const char *const BufferDelay = "128";

/* Stretches of the stream where either channel is not silent: first and one-past-last frame. */
struct Stretch {
    size_t begin, end;
};

std::vector<Stretch> Heard(const std::vector<int16_t> &frames)
{
    std::vector<Stretch> heard;
    bool on = false;
    for (size_t i = 0; i < frames.size() / 2; i++) {
        bool loud = abs(frames[2 * i]) > 100 || abs(frames[2 * i + 1]) > 100;
        if (loud && !on)
            heard.push_back({i, i});
        if (loud)
            heard.back().end = i + 1;
        on = loud;
    }
    return heard;
}

} // namespace

TEST(E2ESound, EmittersAreHeardAfterTheirDistanceAndFromTheirSide)
{
    TestGameFolders g;
    std::string stream = g.work + "/stream.raw";
    ASSERT_EQ(Test_WriteFile(g.base + "gamedefs/entities.csv",
                             Test_ReadFile(BRASMOK_SOURCE_DIR "/base/gamedefs/entities.csv")),
              1);
    /* Half a second of silence, then 0.2 s at half of full scale. */
    std::vector<int16_t> beep(Rate / 2, 0);
    beep.insert(beep.end(), Rate / 5, 16384);
    ASSERT_EQ(Test_WriteFile(g.base + "sounds/beep.wav", Test_MonoWave16(Rate, beep)), 1);
    /* The player stands at the origin facing +X; one beep 10 units ahead, one a second of sound further, left. */
    ASSERT_EQ(Test_WriteFile(g.base + "maps/sound.ent",
                             "{\n\"classname\" \"spawnplayer\"\n\"origin\" \"0 0 0\"\n\"angles\" \"0 0 0\"\n"
                             "\"spawnclass\" \"player\"\n}\n"
                             "{\n\"classname\" \"model\"\n\"origin\" \"10 0 0\"\n\"sound\" \"sounds/beep.wav\"\n}\n"
                             "{\n\"classname\" \"model\"\n\"origin\" \"0 341.46 0\"\n\"sound\" \"sounds/beep.wav\"\n}\n"),
              1);

    TestRunOptions options;
    options.workDir = g.work;
    options.home = g.home;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", stream}, {"SDL_DISKAUDIODELAY", BufferDelay}};
    TestProcess p;
    /* One frame a second: drawing the level takes no time from the world's steps, even on a loaded machine. */
    ASSERT_TRUE(Test_Start(p,
                           {"+sv_port", "0", "+s_speed", "32000", "+s_speakers", "2", "+g_maxfps_whenidle", "1",
                            "+g_maxfps", "1", "+map", "sound"},
                           options));
    EXPECT_TRUE(Test_WaitForOutput(p, "Audio Mode: 2 channels 32000hz\n", 30)) << p.output;
    EXPECT_TRUE(Test_WaitForOutput(p, "clientaccept", 30)) << p.output;
    /* Both beeps are over after about 1.8 s of world time: wait for 3 s of stream. */
    for (int i = 0; i < 300; i++) {
        struct stat st;
        if (stat(stream.c_str(), &st) == 0 && st.st_size >= (off_t)Rate * 4 * 3)
            break;
        usleep(100000);
    }
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;
    EXPECT_EQ(p.output.find("Failed to load sound"), std::string::npos) << p.output;

    std::string data = Test_ReadFile(stream);
    std::vector<int16_t> frames(data.size() / 2);
    memcpy(frames.data(), data.data(), frames.size() * 2);
    std::vector<Stretch> heard = Heard(frames);
    ASSERT_EQ(heard.size(), 2u) << data.size() << " bytes";

    /* Each beep lasts its 0.2 s; the far one comes a second after the near one (steps of the world may jitter). */
    for (const Stretch &s : heard)
        EXPECT_NEAR((double)(s.end - s.begin), Rate / 5, Rate / 50) << s.begin;
    EXPECT_NEAR((double)(heard[1].begin - heard[0].begin), Rate, Rate / 20);
    EXPECT_GT(heard[0].begin, 0u);

    /* Ahead: half on each side. On the left: 0.9 left, 0.1 right. Half scale at 0.5 x gain. */
    size_t near = (heard[0].begin + heard[0].end) / 2, far = (heard[1].begin + heard[1].end) / 2;
    EXPECT_NEAR(frames[2 * near], 8191, 2);
    EXPECT_NEAR(frames[2 * near + 1], 8191, 2);
    EXPECT_NEAR(frames[2 * far], 14745, 2);
    EXPECT_NEAR(frames[2 * far + 1], 1638, 2);
}
