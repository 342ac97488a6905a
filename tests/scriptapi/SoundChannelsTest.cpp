// The channel built-ins against the mixer: volumes read back from SDL_mixer,
// channels halted, and panning measured in the mix that SDL's disk audio
// driver records.
#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "scriptapi/ScriptTestSupport.h"

namespace {

class SoundChannelsTest : public ScriptTest {
protected:
    void OpenAudio(const std::string& recording = "")
    {
        // The engine's own device goes first: the test's is opened afresh.
        while (Mix_QuerySpec(nullptr, nullptr, nullptr))
            Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (!recording.empty()) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
            setenv("SDL_DISKAUDIODELAY", "1", 1);
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16SYS, 2, 512), 0) << Mix_GetError();
        Mix_AllocateChannels(4);
        engine->audioOpen = 1;
        engine->running = 1;
        actor = Make("ball");
        // Half a second of a constant level on both sides.
        samples.assign(22050 / 2 * 2, 8000);
        chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(samples.data()), uint32_t(samples.size() * 2));
        ASSERT_NE(chunk, nullptr);
    }
    void TearDown() override
    {
        if (engine && engine->audioOpen) {
            Mix_HaltChannel(-1);
            Mix_FreeChunk(chunk);
            Mix_CloseAudio();
            engine->audioOpen = 0;
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        TearDownScripts();
        ScriptTest::TearDown();
    }
    void Run(const std::string& text)
    {
        Script* s = Compile(text);
        ASSERT_EQ(s->compiledOK, 1) << text << CompileMessages;
        s->Execute(actor, nullptr);
    }

    Actor* actor = nullptr;
    std::vector<int16_t> samples;
    Mix_Chunk* chunk = nullptr;
};

} // namespace

TEST_F(SoundChannelsTest, VolumesOfTheMusicAndTheChannels)
{
    OpenAudio();
    struct Case {
        const char* text;
        int music, channel0, channel1;
    };
    const Case cases[] = {
        {"setVolume(1, 2.0);", 128, 100, 100},
        {"setVolume(1, 0.25);", 32, 100, 100},
        {"setVolume(0, 0.5);", 100, 64, 64},
        {"setVolume(-7, 0.75);", 100, 96, 96},
        {"setVolume(2, 0.5);", 100, 64, 100},
        {"setVolume(3, -4);", 100, 100, 0},
        {"setVolume(3, sqrt(-1.0));", 100, 100, 0},
        {"setVolume(99, 0.5);", 100, 100, 100},
    };
    for (const Case& c : cases) {
        Mix_VolumeMusic(100);
        Mix_Volume(-1, 100);
        Run(c.text);
        EXPECT_EQ(Mix_VolumeMusic(-1), c.music) << c.text;
        EXPECT_EQ(Mix_Volume(0, -1), c.channel0) << c.text;
        EXPECT_EQ(Mix_Volume(1, -1), c.channel1) << c.text;
    }
    // Without an open audio device nothing changes.
    engine->audioOpen = 0;
    Mix_VolumeMusic(100);
    Run("setVolume(1, 0.25);");
    EXPECT_EQ(Mix_VolumeMusic(-1), 100);
    engine->audioOpen = 1;
}

TEST_F(SoundChannelsTest, StopSoundHaltsItsChannels)
{
    OpenAudio();
    Mix_PlayChannel(0, chunk, -1);
    Mix_PlayChannel(1, chunk, -1);
    Run("stopSound(3);");
    EXPECT_EQ(Mix_Playing(0), 1);
    EXPECT_EQ(Mix_Playing(1), 0);
    Mix_PlayChannel(1, chunk, -1);
    Run("stopSound(0);");
    EXPECT_EQ(Mix_Playing(-1), 0);
}


namespace {

// Plays the chunk on the channels, runs the script, and gives the last
// frame of the recorded mix that holds sound (left, right).
std::pair<int16_t, int16_t> LastSoundingFrame(const std::string& file)
{
    std::ifstream f(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> mix(bytes.size() / 2);
    std::memcpy(mix.data(), bytes.data(), mix.size() * 2);
    for (size_t i = mix.size() / 2 * 2; i >= 2; i -= 2)
        if (mix[i - 2] != 0 || mix[i - 1] != 0)
            return {mix[i - 2], mix[i - 1]};
    return {0, 0};
}

} // namespace

TEST_F(SoundChannelsTest, PanningAsTheMixRecordsIt)
{
    struct Case {
        const char* text;
        std::vector<int> channels;
        int16_t left, right;
    };
    // Channel 2 is mixer channel 0; 0 and below pan every channel; channel 1
    // (the music) has no panning.
    const Case cases[] = {
        {"setPan(2, 0.5); setPan(1, -1.0);", {0}, int16_t(8000 * 127 / 255), 8000},
        {"setPan(0, -1.0);", {0, 1}, 16000, 0},
        {"setPan(-3, 0.25);", {0, 1}, int16_t(2 * 8000 * 192 / 255), 16000},
        {"setPan(3, 7.0);", {1}, 0, 8000},
        {"setPan(2, sqrt(-1.0));", {0}, 8000, 8000},
    };
    for (const Case& c : cases) {
        char name[] = "/tmp/pel_pan_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        OpenAudio(name);
        // The chunks loop, so that the mix still sounds once the script has
        // panned it however long the script takes; the recording then grows
        // by several mixing buffers, each mixed after the panning.
        for (int channel : c.channels)
            Mix_PlayChannel(channel, chunk, -1);
        Run(c.text);
        auto recorded = [&name]() -> std::streamoff {
            return std::ifstream(name, std::ios::binary | std::ios::ate).tellg();
        };
        const std::streamoff panned = recorded() + 4 * 512 * 4;
        for (int waited = 0; waited < 60000 && recorded() < panned; waited += 5)
            SDL_Delay(5);
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        engine->audioOpen = 0;
        Mix_FreeChunk(chunk);
        chunk = nullptr;
        auto [left, right] = LastSoundingFrame(name);
        std::remove(name);
        EXPECT_NEAR(left, c.left, 100) << c.text;
        EXPECT_NEAR(right, c.right, 100) << c.text;
        Actor::Destroy(actor);
        actor = nullptr;
    }
}
