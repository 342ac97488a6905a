// Music starts: requests of the three priorities in any order end with the
// music of the latest one playing; a thousand requests run on one worker
// (the process's thread count stays bounded); stops and clears never leave
// music behind a start in progress; the worker is joined with the engine.
#include <SDL/SDL_mixer.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "GameTestSupport.h"
#include "game/MusicPlayer.h"
#include "support/AudioFixtures.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

int ThreadCount()
{
    int n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* e = readdir(tasks))
            n += e->d_name[0] != '.';
        closedir(tasks);
    }
    return n;
}

std::vector<uint8_t> MusicWav(double hz)
{
    return WavFile(SineSamples(4410, 44100, hz, 6000, 2), 44100, 2);
}

} // namespace

class Music : public EngineTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        EngineTest::SetUp();
        engine->gameFolder = EngineString(dir.path.c_str());
        ASSERT_EQ(engine->audioOpen, 1) << SDL_GetError();
        PackageDescription p;
        GameDescription g;
        g.version = 55;
        p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
        for (const char* name : {"a", "b", "c", "d", "e"})
            p.files.push_back(EmbeddedMusic(std::string("music\\") + name + ".wav", MusicWav(200 + 100 * (name[0] - 'a'))));
        std::string path = dir / "music.dat";
        ASSERT_TRUE(WriteFileBytes(path, WritePackage(p)));
        ASSERT_EQ(1, engine->LoadPackage(open_mapped_or_packed(path.c_str()), EngineString(path.c_str())))
            << SDL_GetError();
    }
    int Request(int priority, const std::string& name, int volume = -1)
    {
        return engine->PlayMusicOrSound(true, EngineString(("music/" + name + ".wav").c_str()), volume, 0, priority, 0);
    }
    std::string Current()
    {
        engine->music->WaitIdle();
        return engine->music->CurrentName().GetChars();
    }

    ScratchFolder dir;
};

TEST_F(Music, TheLatestRequestWinsWhateverItsPriority)
{
    struct Step {
        int priority;
        const char* name;
        int result;
    };
    struct Case {
        std::vector<Step> steps;
        const char* playing; // "" for none
    };
    const Case cases[] = {
        {{{1, "a", 1}, {2, "b", 1}}, "music/b.wav"},
        {{{2, "a", 1}, {0, "b", 1}}, "music/b.wav"},
        {{{0, "a", 1}, {1, "b", 1}}, "music/b.wav"},
        {{{1, "a", 1}, {1, "b", 1}, {0, "c", 1}}, "music/c.wav"},
        {{{0, "a", 1}, {2, "c", 1}, {1, "d", 1}, {2, "e", 1}}, "music/e.wav"},
        // A request returns 1 at once even for a missing file; the music
        // then simply stops.
        {{{0, "a", 1}, {2, "missing", 1}}, ""},
        {{{1, "a", 1}, {0, "missing", 0}}, ""},
        {{{0, "missing", 0}}, ""},
        {{{0, "missing", 0}, {2, "d", 1}}, "music/d.wav"},
    };
    for (const Case& c : cases) {
        engine->StopMusic();
        std::string trace;
        for (const Step& s : c.steps) {
            trace += std::to_string(s.priority) + s.name + " ";
            EXPECT_EQ(Request(s.priority, s.name), s.result) << trace;
        }
        EXPECT_EQ(Current(), c.playing) << trace;
        EXPECT_EQ(engine->music->HasMusic(), *c.playing != 0) << trace;
        EXPECT_EQ(Mix_PlayingMusic() != 0, *c.playing != 0) << trace;
    }
}

TEST_F(Music, VolumeOfAWorkerStartIsCappedAt128)
{
    ASSERT_EQ(Request(2, "a", 300), 1);
    EXPECT_EQ(Current(), "music/a.wav");
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
    ASSERT_EQ(Request(1, "b", 40), 1);
    EXPECT_EQ(Current(), "music/b.wav");
    EXPECT_EQ(Mix_VolumeMusic(-1), 40);
    ASSERT_EQ(Request(0, "c", -1), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 40) << "-1 keeps the volume";
    // A worker start sets the volume even when its file is missing.
    ASSERT_EQ(Request(2, "missing", 70), 1);
    EXPECT_EQ(Current(), "");
    EXPECT_EQ(Mix_VolumeMusic(-1), 70);
}

TEST_F(Music, AThousandRequestsRunOnOneWorker)
{
    int before = ThreadCount();
    std::mt19937 rng(7);
    const char* names[] = {"a", "b", "c", "d", "e"};
    std::string last;
    int most = before;
    for (int i = 0; i < 1000; i++) {
        int priority = rng() % 10 == 0 ? 0 : 1 + static_cast<int>(rng() % 2);
        last = names[rng() % 5];
        ASSERT_EQ(Request(priority, last), 1);
        most = std::max(most, ThreadCount());
    }
    EXPECT_EQ(Current(), "music/" + last + ".wav");
    EXPECT_LE(most, before + 1) << "one worker, whatever the number of requests";
    EXPECT_TRUE(engine->music->WorkerRunning());
    EXPECT_LE(ThreadCount(), before + 1);
}

TEST_F(Music, AStopOrAClearLeavesNoMusicBehindAStartInProgress)
{
    for (int i = 0; i < 50; i++) {
        Request(1 + i % 2, i % 3 ? "a" : "b");
        if (i % 2)
            engine->StopMusic();
        else
            engine->ClearGame();
        engine->music->WaitIdle();
        EXPECT_FALSE(engine->music->HasMusic()) << i;
        EXPECT_EQ(Mix_PlayingMusic(), 0) << i;
    }
}

TEST(MusicWorker, IsJoinedWithTheEngine)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A thread made and joined first, so that a sanitizer's helper thread,
    // started with the first thread, is in the count before.
    std::thread([] {}).join();
    int before = ThreadCount();
    ScratchFolder dir;
    WriteFileBytes(dir / "m.wav", MusicWav(300));
    auto* engine = new GameEngine;
    ASSERT_EQ(engine->audioOpen, 1);
    engine->gameFolder = EngineString(dir.path.c_str());
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(engine->PlayMusicOrSound(true, EngineString("m.wav"), 100, 1, 1 + i % 2, 0), 1);
    EXPECT_TRUE(engine->music->WorkerRunning());
    // Deleted with requests possibly still pending: nothing survives it.
    delete engine;
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(OpenStreamCount(), 0);
}
