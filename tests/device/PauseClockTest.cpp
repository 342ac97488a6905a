// The pause-aware clock on a raw count the test moves, and audio suspension
// on SDL's dummy audio driver.
#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <time.h>

#include "device/PauseClock.h"

namespace {

uint32_t raw = 0;
uint32_t Raw() { return raw; }

class PauseClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        raw = 1000;
        ticks_set_raw_source(Raw);
        ticks_start();
    }
    void TearDown() override
    {
        ticks_set_raw_source(nullptr);
        ticks_start();
    }
};

} // namespace

TEST_F(PauseClock, CountsFromTheStart)
{
    EXPECT_EQ(ticks_get(), 0u);
    raw += 250;
    EXPECT_EQ(ticks_get(), 250u);
}

TEST_F(PauseClock, AFrozenSpanIsNeverSeen)
{
    raw += 100;
    ticks_freeze();
    EXPECT_TRUE(ticks_frozen());
    raw += 5000;
    EXPECT_EQ(ticks_get(), 100u);
    ticks_resume();
    EXPECT_EQ(ticks_paused_total(), 5000u);
    EXPECT_EQ(ticks_get(), 100u);
    raw += 7;
    EXPECT_EQ(ticks_get(), 107u);
}

TEST_F(PauseClock, FreezeAndResumeAreIdempotent)
{
    raw += 10;
    ticks_freeze();
    raw += 20;
    ticks_freeze(); // the second freeze changes nothing
    raw += 30;
    ticks_resume();
    EXPECT_FALSE(ticks_frozen());
    EXPECT_EQ(ticks_paused_total(), 50u);
    EXPECT_EQ(ticks_get(), 10u);
    ticks_resume(); // not frozen: nothing
    raw += 5;
    EXPECT_EQ(ticks_get(), 15u);
}

TEST_F(PauseClock, AWrappedCountCountsOnFromZero)
{
    raw = 0xFFFFFF00u;
    ticks_start();
    raw = 0x10;
    // (0xFFFFFFFF - start) + now: 0xFF + 0x10.
    EXPECT_EQ(ticks_get(), 0x10Fu);
}

TEST_F(PauseClock, TheRealCountMovesForward)
{
    // In milliseconds of the system's monotonic clock, read around it: a
    // busy machine may stretch the sleep, never the count against the clock.
    auto monotonic = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
    };
    ticks_set_raw_source(nullptr);
    uint64_t before = monotonic();
    uint32_t a = ticks_raw();
    SDL_Delay(5);
    uint32_t b = ticks_raw();
    uint64_t after = monotonic();
    EXPECT_GE(b - a, 4u);
    EXPECT_LE(b - a, after - before);
}

TEST(AudioSuspension, PausesAnOpenDeviceAndKeepsTheMixerState)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // Never opened: nothing to suspend, nothing to reopen.
    EXPECT_EQ(audio_device_suspend(1), 0);
    EXPECT_FALSE(audio_device_suspended());
    EXPECT_EQ(audio_device_suspend(0), 0);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);

    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 512), 0) << Mix_GetError();
    Mix_AllocateChannels(12);
    static uint8_t silence[22050 * 4];
    Mix_Chunk* chunk = Mix_QuickLoad_RAW(silence, sizeof silence);
    ASSERT_NE(chunk, nullptr);
    Mix_Volume(3, 40);
    ASSERT_EQ(Mix_PlayChannel(3, chunk, -1), 3);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);

    ticks_set_raw_source(nullptr);
    ticks_start();
    ticks_freeze();
    EXPECT_TRUE(audio_device_suspended());
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    ticks_resume();
    EXPECT_FALSE(audio_device_suspended());
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    // What was playing, and how, is still there.
    EXPECT_EQ(Mix_Playing(3), 1);
    EXPECT_EQ(Mix_Volume(3, -1), 40);
    EXPECT_EQ(Mix_AllocateChannels(-1), 12);

    Mix_HaltChannel(-1);
    Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_Quit();
}
