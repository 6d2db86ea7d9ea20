/* The client's sound output: device fallbacks, speaker layouts, and entity sounds mixed from the snapshots. */
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cvar.h"
#include "g_client.h"
#include "g_main.h"
#include "mixer.h"
#include "nfile.h"
#include "nstring.h"
#include "resource.h"
#include "shell.h"
#include "sound.h"
#include "system.h"
#include "test_support.h"
#include "test_world.h"

/* A device that takes one rate only, when a test sets it: SDL's opening, standing in front of the real one. */
static int OnlyRate = 0;

extern "C" int SDL_OpenAudio(SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    typedef int (*Open)(SDL_AudioSpec *, SDL_AudioSpec *);
    static Open sdl = (Open)dlsym(RTLD_NEXT, "SDL_OpenAudio");
    if (OnlyRate && desired->freq != OnlyRate) {
        SDL_SetError("rate refused by the device");
        return -1;
    }
    return sdl(desired, obtained);
}

namespace {

const double Step = 0.01; /* world seconds per simulated pass */

/* The ramp sound: sample k is (k + 1) x 100, 200 samples at 1000 Hz. */
const int RampRate = 1000;
const int RampFrames = 200;

std::vector<int16_t> RampSamples()
{
    std::vector<int16_t> samples;
    for (int k = 0; k < RampFrames; k++)
        samples.push_back((int16_t)((k + 1) * 100));
    return samples;
}

/* What the mixer reads at sample position u of the ramp (linear, silence outside). */
double RampAt(double u)
{
    auto sample = [](double k) { return k >= 0 && k < RampFrames ? (k + 1) * 100 / 32768.0 : 0.0; };
    double k = floor(u);
    return sample(k) + (u - k) * (sample(k + 1) - sample(k));
}

class ClientSoundTest : public ::testing::Test {
protected:
    std::unique_ptr<TestGameFolders> folders;
    G_EntityClass *prop = nullptr;

    void SetUp() override
    {
        memset(&System_State, 0, sizeof(System_State));
        Test_GameUp();
        folders.reset(new TestGameFolders());
        File_Init();
        File_SetBaseDirs(folders->work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Mixer_Init();
        Resource_Init();
        prop = Test_DefineClass("prop", "model");
        Put("sounds/ramp.wav", Test_MonoWave16(RampRate, RampSamples()));
        Put("sounds/half.wav", Test_MonoWave16(8000, std::vector<int16_t>(8000, 16384)));
    }
    void TearDown() override
    {
        if (SDL_WasInit(SDL_INIT_AUDIO)) {
            System_OpenAudio(0, 0);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        G_Client_StopSounds();
        Resource_Shutdown();
        Mixer_Shutdown();
        File_Shutdown();
        folders.reset();
        Test_GameDown();
        memset(&System_State, 0, sizeof(System_State));
    }

    void Put(const char *name, const std::string &contents)
    {
        ASSERT_EQ(Test_WriteFile(folders->base + name, contents), 1);
    }

    /* An entity-file block with a sound, as the server builds it. */
    G_Entity *Emitter(double x, double y, double z, const char *sound, const char *volume = nullptr)
    {
        StringPairs keys;
        char origin[128];
        snprintf(origin, sizeof(origin), "%.17g %.17g %.17g", x, y, z);
        StringPairs_Init(&keys, G_Globals.worldZone, 0);
        StringPairs_Set(&keys, G_Globals.worldZone, "origin", origin);
        StringPairs_Set(&keys, G_Globals.worldZone, "sound", sound);
        if (volume)
            StringPairs_Set(&keys, G_Globals.worldZone, "soundvolume", volume);
        G_Entity *e = G_Entity_NewFromKeys(prop, &keys);
        StringPairs_Free(&keys);
        return e;
    }

    /* Passes of the main loop: the world steps on and the snapshot follows. */
    void Advance(double seconds)
    {
        for (int i = 0; i < (int)lround(seconds / Step); i++) {
            G_World.time += Step;
            G_Client_UpdateSounds();
        }
    }

    /* A fresh world holding the test's class, and no snapshot. */
    void ResetWorld()
    {
        Test_WorldReset();
        G_Client_StopSounds();
        prop = &G_EntityClasses.classes[G_EntityClasses.count - 1];
    }

    /* Opens a device on the dummy driver for its layout, then closes it so that only the test mixes. */
    void SelectLayout(int speakers, int rate)
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Cvar_Set("s_speakers", std::to_string(speakers).c_str());
        Cvar_Set("s_speed", std::to_string(rate).c_str());
        G_Client_OpenAudio();
        System_OpenAudio(0, 0);
        ASSERT_EQ(System_State.audioChannels, speakers);
    }
};

/* One audio callback: each channel's buffer mixed and read back as floats. */
std::vector<std::vector<float>> Callback(int n)
{
    int channels = System_State.audioChannels > 0 ? System_State.audioChannels : 1;
    std::vector<std::vector<float>> out(channels, std::vector<float>(n));
    for (int c = 0; c < channels; c++) {
        Mixer_BeginBuffer(n);
        G_Client_MixEntitySounds(n);
        Mixer_ReadBuffer(n, MIXER_FLOAT, sizeof(float), out[c].data());
    }
    return out;
}

bool Silent(const std::vector<float> &samples)
{
    for (float v : samples)
        if (v != 0)
            return false;
    return true;
}

} // namespace

TEST_F(ClientSoundTest, LayoutRowsByChannelCount)
{
    const struct {
        int channels;
        const char *name;
    } cases[] = {{8, "7.1 Surround"}, {6, "5.1 Surround"}, {4, "4.0 Surround"}, {2, "Stereo"},
                 {3, nullptr},        {1, nullptr},        {0, nullptr}};
    for (const auto &c : cases) {
        const G_ClientSpeakerLayout *layout = G_Client_FindSpeakerLayout(c.channels);
        EXPECT_STREQ(layout->name, c.name) << c.channels;
        EXPECT_EQ(layout->channels, c.name ? c.channels : 0) << c.channels;
    }
    /* 7.1: the two side speakers follow the silent centre and low-frequency ones. */
    const G_ClientSpeakerLayout *surround = G_Client_FindSpeakerLayout(8);
    EXPECT_EQ(surround->speakers[4].gain[0], 0);
    EXPECT_EQ(surround->speakers[5].gain[1], 0);
    EXPECT_EQ(surround->speakers[6].direction[1], 1);
    EXPECT_EQ(surround->speakers[7].direction[1], -1);
    EXPECT_EQ(surround->speakers[2].direction[0], -0.7071);
    EXPECT_EQ(surround->speakers[2].gain[0], 0.9);
    EXPECT_EQ(surround->speakers[2].gain[1], 0.1);
}

TEST_F(ClientSoundTest, OpenAudioFallsBackAndSelectsTheLayout)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    const struct {
        const char *speakers, *speed;
        const char *printed;
        const char *layout;
    } cases[] = {
        /* The default 8 speakers are more than the device takes: stereo at 48000 Hz follows. */
        {"8", "48000", "Audio Mode: 2 channels 48000hz\n", "Stereo"},
        {"6", "22050", "Audio Mode: 6 channels 22050hz\n", "5.1 Surround"},
        /* 8 speakers after a 6-channel open: SDL refuses 8, the 6 channels come back at their rate. */
        {"8", "11025", "Audio Mode: 6 channels 22050hz\n", "5.1 Surround"},
        /* Refused: the mode opened before comes back. */
        {"3", "11025", "Audio Mode: 6 channels 22050hz\n", "5.1 Surround"},
        {"4", "11025", "Audio Mode: 4 channels 11025hz\n", "4.0 Surround"},
    };
    for (const auto &c : cases) {
        Cvar_Set("s_speakers", c.speakers);
        Cvar_Set("s_speed", c.speed);
        EXPECT_EQ(Test_RunScript("s_restart"), c.printed) << c.speakers;
        EXPECT_EQ(System_State.audioOpen, 1);
        EXPECT_STREQ(G_Client_GetSpeakerLayout()->name, c.layout) << c.speakers;
    }
}

TEST_F(ClientSoundTest, ADeviceOfOneRateGetsTheLastFallback)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    OnlyRate = 44100;
    Cvar_Set("s_speakers", "6");
    Cvar_Set("s_speed", "22050");
    /* The settings, then stereo at 48000 Hz are refused; nothing opened before. */
    std::string printed = Test_Captured([] { G_Client_OpenAudio(); });
    OnlyRate = 0;
    EXPECT_EQ(printed, "Audio Mode: 2 channels 44100hz\n");
    EXPECT_EQ(System_State.audioOpen, 1);
    EXPECT_EQ(System_State.audioRate, 44100);
    EXPECT_STREQ(G_Client_GetSpeakerLayout()->name, "Stereo");
}

TEST_F(ClientSoundTest, NoDeviceAtAllIsReportedOnceAndSelectsNoLayout)
{
    /* SDL's audio is not started, and this driver does not exist: every try fails. */
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    EXPECT_EQ(Test_Captured([] { G_Client_OpenAudio(); }), "Unable to open audio!\n");
    EXPECT_EQ(System_State.audioOpen, 0);
    EXPECT_EQ(G_Client_GetSpeakerLayout()->name, nullptr);
    EXPECT_EQ(G_Client_GetSpeakerLayout()->channels, 0);
}

TEST_F(ClientSoundTest, EmittersAreHeardTheirDistanceAtTheSpeedOfSoundLater)
{
    System_State.audioRate = RampRate;
    System_State.audioChannels = 1; /* no layout: the sound plays whole */
    const struct {
        double distance;
        double delay;
    } cases[] = {{0, 0}, {G_CLIENT_SPEEDOFSOUND, 1}, {2 * G_CLIENT_SPEEDOFSOUND, 2}};
    for (const auto &c : cases) {
        ResetWorld();
        G_Entity *e = Emitter(c.distance, 0, 0, "sounds/ramp.wav");
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->flags & G_ENTITYFLAG_SOUNDEMITTER, 0u);
        EXPECT_EQ(e->soundvolume, 1);

        /* Buffers of 0.1 s, the first trailing the newest world time by the lag. */
        std::vector<float> stream;
        double start = 0;
        for (int b = 0; b < 32; b++) {
            Advance(0.1);
            if (b == 0)
                start = G_World.time - G_CLIENT_SOUNDLAG - 0.1;
            std::vector<float> out = Callback(100)[0];

            stream.insert(stream.end(), out.begin(), out.end());
        }
        int wrong = 0;
        for (size_t i = 0; i < stream.size() && wrong < 5; i++) {
            double heard = (start + i / (double)RampRate - c.delay) * RampRate;
            if (fabs(stream[i] - RampAt(heard)) > 1e-4) {
                ADD_FAILURE() << "distance " << c.distance << " sample " << i << ": " << stream[i] << " instead of "
                              << RampAt(heard);
                wrong++;
            }
        }

        /*
         * At 3.2 s what was heard before 1.2 s is gone: the near path wholly,
         * the next one up to its last stretches. The path ends with the first
         * point a sample past the sound.
         */
        if (c.delay == 0) {
            EXPECT_EQ(e->numsoundpoints, 0u);
            EXPECT_EQ(e->soundpoints, nullptr);
        } else {
            ASSERT_GE(e->numsoundpoints, 2u);
            EXPECT_EQ(e->soundpoints[0][0] < 0.1, c.delay == 2) << c.delay;
            EXPECT_GT(e->soundpoints[e->numsoundpoints - 1][0], 0.201);
            EXPECT_LE(e->soundpoints[e->numsoundpoints - 2][0], 0.201);
        }
    }
    EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);
}

TEST_F(ClientSoundTest, PathsHeardWhollyBeforeOrAfterTheBufferDrawNothing)
{
    System_State.audioRate = RampRate;
    System_State.audioChannels = 1;
    /* Heard from 1 s to 1.2 s: buffers of 0.1 s before and after stay silent, the one across is not. */
    Emitter(G_CLIENT_SPEEDOFSOUND, 0, 0, "sounds/ramp.wav");
    std::vector<bool> silent;
    for (int b = 0; b < 20; b++) {
        Advance(0.1);
        silent.push_back(Silent(Callback(100)[0]));
    }
    /* Buffer b covers world time b/10 - 0.05 to b/10 + 0.05. */
    for (int b = 0; b < 20; b++)
        EXPECT_EQ(silent[b], b < 10 || b > 12) << b;
}

TEST_F(ClientSoundTest, SpeakersWeighASoundByItsDirection)
{
    const double d = 0.7071 * sqrt(2.0); /* a diagonal speaker's share of an axis, and the reverse */
    const struct {
        int speakers;
        double x, y;
        std::vector<double> gains;
    } cases[] = {
        {2, 10, 0, {0.5, 0.5}},
        {2, 0, 10, {0.9, 0.1}},
        {2, 0, -10, {0.1, 0.9}},
        {4, -10, 0, {0.1 + 0.4 * (1 - d / sqrt(2.0)), 0.1 + 0.4 * (1 - d / sqrt(2.0)), 0.1 + 0.4 * (1 + d / sqrt(2.0)),
                     0.1 + 0.4 * (1 + d / sqrt(2.0))}},
        /* Front left: the centre and low-frequency channels stay silent. */
        {6, 7, 7, {0.1 + 0.4 * (1 + d), 0.5, 0.5, 0.1 + 0.4 * (1 - d), 0, 0}},
    };
    for (const auto &c : cases) {
        ResetWorld();
        SelectLayout(c.speakers, 8000);
        /* Half of full scale at volume 0.5. */
        ASSERT_NE(Emitter(c.x, c.y, 0, "sounds/half.wav", "0.5"), nullptr);
        std::vector<std::vector<float>> out;
        for (int b = 0; b < 3; b++) {
            Advance(0.1);
            out = Callback(800);
        }
        for (int ch = 0; ch < c.speakers; ch++)
            for (int i = 0; i < 800; i += 97)
                EXPECT_NEAR(out[ch][i], 0.25 * c.gains[ch], 1e-5) << c.speakers << " " << c.x << " " << c.y << " "
                                                                   << ch << " " << i;
    }
}

TEST_F(ClientSoundTest, APausedWorldMixesNothing)
{
    System_State.audioRate = 8000;
    System_State.audioChannels = 1;
    ASSERT_NE(Emitter(3, 0, 0, "sounds/half.wav"), nullptr);
    Advance(0.5);
    EXPECT_FALSE(Silent(Callback(800)[0]));

    /* World time stands still (sv_servertimescale 0, or no steps): the window closes up and spans no time. */
    std::vector<float> last;
    for (int b = 0; b < 20; b++) {
        G_Client_UpdateSounds();
        last = Callback(800)[0];
        for (float v : last)
            ASSERT_TRUE(isfinite(v)) << "buffer " << b;
    }
    EXPECT_TRUE(Silent(last));
    EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);

    /* Time goes on again, and so does the sound. */
    Advance(0.2);
    EXPECT_FALSE(Silent(Callback(800)[0]));
}

TEST_F(ClientSoundTest, TheAudioThreadPlaysOnlySoundsTheMainThreadLoaded)
{
    System_State.audioRate = 8000;
    System_State.audioChannels = 1;
    System_State.mainThread = SDL_ThreadID();
    G_Entity *e = Emitter(0, 0, 0, "sounds/half.wav");
    Advance(0.5);
    auto mixOnAnotherThread = [] {
        std::vector<float> out;
        std::thread audio([&out] { out = Callback(800)[0]; });
        audio.join();
        return out;
    };

    /* The cache let the sound go after the snapshot named it: the callback hears nothing and loads nothing. */
    Resource_Flush();
    int mark = Test_ConsoleMark();
    EXPECT_TRUE(Silent(mixOnAnotherThread()));
    EXPECT_EQ(Resource_Get(RESOURCE_TYPE_SOUND, e->sound, 0)->zone, nullptr);
    EXPECT_EQ(Test_ConsoleSince(mark), "");

    /* The next pass loads it again on the main thread. */
    Advance(0.1);
    EXPECT_NE(Resource_Get(RESOURCE_TYPE_SOUND, e->sound, 0)->zone, nullptr);
    std::vector<float> heard = mixOnAnotherThread();
    EXPECT_NEAR(heard[400], 0.5, 1e-6);
    System_State.mainThread = 0;
}

TEST_F(ClientSoundTest, EmitterKeysOfTheEntityFile)
{
    const struct {
        const char *sound, *volume;
        bool emits;
        double gain;
    } cases[] = {
        {"sounds/half.wav", nullptr, true, 1}, {"sounds/half.wav", "0.25", true, 0.25},
        {"sounds/half.wav", "nan", true, 1},   {"sounds/half.wav", "inf", true, 1},
        {"", "0.5", false, 0},
    };
    for (const auto &c : cases) {
        G_World.time = 1.5;
        G_Entity *e = Emitter(1, 2, 3, c.sound, c.volume);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ((e->flags & G_ENTITYFLAG_SOUNDEMITTER) != 0, c.emits) << c.sound;
        if (!c.emits)
            continue;
        EXPECT_EQ(e->soundvolume, c.gain) << c.volume;
        EXPECT_EQ(e->soundstarttime, 1.5);
        ASSERT_EQ(e->numsoundpoints, 1u);
        EXPECT_EQ(std::vector<double>(e->soundpoints[0], e->soundpoints[0] + 4), (std::vector<double>{1.5, 1, 2, 3}));
    }
}

TEST_F(ClientSoundTest, MissingSoundsAreReportedAndSkipped)
{
    System_State.audioRate = 8000;
    System_State.audioChannels = 1;
    std::string printed = Test_Captured([this] { ASSERT_NE(Emitter(0, 0, 0, "sounds/none.wav"), nullptr); });
    EXPECT_EQ(printed, "^6Failed to load sound ^7sounds/none.wav^6 - error: ^7\n");
    Advance(0.2);
    EXPECT_TRUE(Silent(Callback(800)[0]));
}

TEST_F(ClientSoundTest, TheRealCallbackMixesWhileTheMainThreadChangesTheWorld)
{
    std::string stream = folders->work + "/stream.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", stream.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    System_State.mainThread = SDL_ThreadID();
    Cvar_Set("s_speakers", "2");
    Cvar_Set("s_speed", "8000");
    G_Client_OpenAudio();
    ASSERT_EQ(System_State.audioOpen, 1);

    /* Emitters come and go, the cache drops their sounds and the device reopens, all while it plays. */
    for (int i = 0; i < 300; i++) {
        G_Entity *e = Emitter(i % 7, i % 5, 0, i % 2 ? "sounds/half.wav" : "sounds/ramp.wav");
        Advance(0.02);
        if (i % 3 == 0)
            G_Entity_Remove(e);
        if (i % 50 == 25)
            Resource_Flush();
        if (i % 100 == 49) /* the stream file starts again with each opening */
            G_Client_OpenAudio();
        SDL_Delay(1);
    }
    System_OpenAudio(0, 0);
    System_State.mainThread = 0;
    EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR);
    std::string data = Test_ReadFile(stream);
    EXPECT_NE(data.find_first_not_of('\0'), std::string::npos); /* something was heard */
}
