/* The audio device and its callback on SDL's disk driver, which writes the mix to a file. */
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include "mixer.h"
#include "system.h"
#include "test_support.h"

namespace {

class SystemAudioTest : public ::testing::Test {
protected:
    std::string dir;
    std::string stream;

    void SetUp() override
    {
        dir = Test_MakeTempDir("brasmok-audio-");
        ASSERT_FALSE(dir.empty());
        stream = dir + "/stream.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", stream.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1); /* milliseconds between buffers */
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Test_EngineUp();
        System_InitMixer();
    }
    void TearDown() override
    {
        System_ShutdownAudio();
        Test_EngineDown();
        SDL_Quit();
        Test_RemoveTree(dir);
    }
};

} // namespace

TEST_F(SystemAudioTest, CallbackStreamsWholeFramesOfTheMix)
{
    ASSERT_EQ(System_OpenAudio(22050, 2), 1);
    EXPECT_EQ(System_State.audioOpen, 1);
    EXPECT_EQ(System_State.audioRate, 22050);
    EXPECT_EQ(System_State.audioChannels, 2);
    EXPECT_EQ(System_State.sampleType, MIXER_SHORT);
    EXPECT_EQ(System_State.frameBytes, 4);

    /* Main-thread changes to the sources, kept apart from the callback by the lock. */
    for (int i = 0; i < 50; i++) {
        unsigned int ids[4];
        short samples[64] = {1000};
        System_LockAudio();
        ASSERT_EQ(Mixer_GenSources(4, ids), 1);
        for (unsigned int id : ids) {
            Mixer_BindSource(id);
            Mixer_SourceData(64, MIXER_SHORT, 1, samples);
        }
        Mixer_BindSource(0);
        Mixer_DeleteSources(4, ids);
        System_UnlockAudio();
        SDL_Delay(4);
    }

    /* SDL accepts 1, 2, 4 or 6 channels: a refused reopen keeps the running device. */
    EXPECT_EQ(System_OpenAudio(22050, 3), 0);
    EXPECT_EQ(System_State.audioOpen, 1);
    EXPECT_EQ(System_State.audioChannels, 2);
    SDL_Delay(100);

    EXPECT_EQ(System_OpenAudio(0, 5), 1); /* closes and flushes the stream file */
    EXPECT_EQ(System_State.audioOpen, 0);
    EXPECT_EQ(Mixer_GetError(), MIXER_NO_ERROR); /* every buffer opened and read back */

    /* Whole 4096-frame buffers of signed 16-bit stereo; nothing is drawn into the mix yet. */
    std::string data = Test_ReadFile(stream);
    ASSERT_GT(data.size(), 0u);
    EXPECT_EQ(data.size() % (4096 * 4), 0u) << data.size();
    EXPECT_EQ(data.find_first_not_of('\0'), std::string::npos);
}

TEST_F(SystemAudioTest, ReopenWithOtherChannelCount)
{
    ASSERT_EQ(System_OpenAudio(48000, 2), 1);
    ASSERT_EQ(System_OpenAudio(44100, 6), 1);
    EXPECT_EQ(System_State.audioRate, 44100);
    EXPECT_EQ(System_State.audioChannels, 6);
    EXPECT_EQ(System_State.frameBytes, 12);
    SDL_Delay(100);
    System_ShutdownAudio();
    EXPECT_EQ(System_State.audioOpen, 0);
    std::string data = Test_ReadFile(stream);
    ASSERT_GT(data.size(), 0u);
    EXPECT_EQ(data.size() % (4096 * 12), 0u) << data.size();
}
