// Sounds: packed sounds decode to the samples SDL_mixer gives the plain file
// (WAV and Ogg, NRV2B and LZO1X), damaged sounds are refused, the cache, the
// volume and channel rules; with the mix recorded by SDL's disk driver, the
// level of each channel under volume and pan, the number of plays, and real
// media (WAV written here and by sox, Ogg by oggenc, a module written here)
// played from a package. Ogg samples are checked against Tremor's decoding.
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioCapture.h"
#include "GameTestSupport.h"
#include "foundation/LoadSwitches.h"
#include "game/MediaLoader.h"
#include "game/MusicPlayer.h"
#include "support/AudioFixtures.h"
#include "support/DemoGame.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

constexpr int kRate = 44100;

// A sine whose length holds whole periods: looped, it plays on without a
// seam, and its RMS is exactly amplitude / sqrt(2).
std::vector<uint8_t> ToneWav(int frames, double amplitude = 12000, int channels = 1)
{
    return WavFile(SineSamples(frames, kRate, 1000, amplitude, channels), kRate, channels);
}

std::vector<uint8_t> ChunkBytes(const Mix_Chunk* chunk)
{
    return chunk ? std::vector<uint8_t>(chunk->abuf, chunk->abuf + chunk->alen) : std::vector<uint8_t>();
}

} // namespace

class Sounds : public EngineTest {
protected:
    void SetUp() override
    {
        // SDL's dummy driver always opens (the disk driver when recording).
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        EngineTest::SetUp();
        engine->gameFolder = EngineString(dir.path.c_str());
        ASSERT_EQ(engine->audioOpen, 1) << SDL_GetError();
    }
    // Loads a packaged game of these embedded files, as the player does.
    void LoadGamePackage(const std::vector<EmbeddedFile>& files, uint16_t channels = 8)
    {
        PackageDescription p;
        GameDescription g;
        g.version = 55;
        g.properties.channels = channels;
        p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
        p.files = files;
        std::string path = dir / "media.dat";
        ASSERT_TRUE(WriteFileBytes(path, WritePackage(p)));
        ASSERT_EQ(1, engine->LoadPackage(open_mapped_or_packed(path.c_str()), EngineString(path.c_str())))
            << SDL_GetError();
        ASSERT_EQ(engine->fromPackage, 1);
    }
    int Play(const char* name, int volume = -1, int loops = 1, int pan = 0)
    {
        return engine->PlayMusicOrSound(false, EngineString(name), volume, loops, 0, pan);
    }
    // The chunk SDL_mixer makes of a file on disk, opened by SDL itself.
    Mix_Chunk* FromDisk(const std::vector<uint8_t>& file)
    {
        std::string path = dir / "plain.snd";
        WriteFileBytes(path, file);
        return Mix_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
    }

    ScratchFolder dir;
};

TEST_F(Sounds, PackedSoundsDecodeToTheSamplesOfThePlainFile)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> media = {
        {"wav", ToneWav(22050, 9000, 2)}};
    std::vector<uint8_t> ogg = OggFromWav(ToneWav(44100, 9000, 2), dir.path);
    if (!ogg.empty())
        media.push_back({"ogg", ogg});
    std::vector<EmbeddedFile> files;
    const std::pair<const char*, SoundPacking> packings[] = {
        {"plain", SoundPacking::Plain}, {"nrv2b", SoundPacking::Nrv2b}, {"lzo1x", SoundPacking::Lzo1x}};
    for (const auto& [kind, bytes] : media)
        for (const auto& [label, packing] : packings)
            files.push_back(EmbeddedSound("snd\\" + std::string(label) + "." + kind, bytes, packing));
    LoadGamePackage(files);
    ASSERT_LT(files[1].bytes.size(), files[0].bytes.size()) << "the NRV2B fixture does not shrink";

    for (const auto& [kind, bytes] : media) {
        Mix_Chunk* oracle = FromDisk(bytes);
        ASSERT_NE(oracle, nullptr) << kind << ": " << SDL_GetError();
        for (const auto& [label, packing] : packings) {
            SCOPED_TRACE(std::string(label) + " " + kind);
            // The codec of a versioned block follows the game file's version.
            GameFileVersion = packing == SoundPacking::Lzo1x ? 19 : 55;
            std::string name = "snd/" + std::string(label) + "." + kind;
            Mix_Chunk* chunk = LoadSoundFile(name.c_str(), true);
            ASSERT_NE(chunk, nullptr);
            EXPECT_EQ(ChunkBytes(chunk), ChunkBytes(oracle));
            EXPECT_STREQ(SDL_GetError(), "");
            Mix_FreeChunk(chunk);
        }
        Mix_FreeChunk(oracle);
    }
    if (ogg.empty())
        GTEST_SKIP() << "oggenc is missing: only the WAV was compared";
}

TEST_F(Sounds, OggSamplesEqualTremorsDecoding)
{
    std::vector<uint8_t> ogg = OggFromWav(ToneWav(30000, 10000, 2), dir.path);
    if (ogg.empty())
        GTEST_SKIP() << "oggenc is missing";
    LoadGamePackage({EmbeddedSound("tone.ogg", ogg, SoundPacking::Nrv2b)});
    Mix_Chunk* chunk = LoadSoundFile("tone.ogg", true);
    ASSERT_NE(chunk, nullptr);

    WriteFileBytes(dir / "tone.ogg", ogg);
    std::string command = std::string(PEL_TREMOR_DECODE) + " '" + (dir / "tone.ogg") + "' '" + (dir / "tone.raw") +
                          "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> tremor = ReadFileBytes(dir / "tone.raw");
    ASSERT_EQ(static_cast<size_t>(chunk->alen), tremor.size());
    // Tremor decodes in integers, SDL_mixer's vorbisfile in floats: the
    // samples agree to within rounding.
    int worst = 0;
    for (size_t i = 0; i + 1 < tremor.size(); i += 2) {
        int a = static_cast<int16_t>(chunk->abuf[i] | chunk->abuf[i + 1] << 8);
        int b = static_cast<int16_t>(tremor[i] | tremor[i + 1] << 8);
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 4);
    Mix_FreeChunk(chunk);
}

TEST_F(Sounds, DamagedPackedSoundsAreRefused)
{
    std::vector<uint8_t> wav = ToneWav(8000);
    std::vector<uint8_t> good = PackedSoundFile(wav, SoundPacking::Nrv2b);
    ASSERT_LT(good.size(), wav.size());
    auto withWords = [&](uint32_t raw, uint32_t packed) {
        std::vector<uint8_t> f = good;
        for (int i = 0; i < 4; i++) {
            f[i] = static_cast<uint8_t>(raw >> (8 * i));
            f[4 + i] = static_cast<uint8_t>(packed >> (8 * i));
        }
        return f;
    };
    uint32_t raw = static_cast<uint32_t>(wav.size());
    uint32_t packed = static_cast<uint32_t>(good.size() - 8);
    std::vector<uint8_t> flipped = good;
    for (size_t i = 8 + packed / 3; i < 8 + packed / 3 + 16; i++)
        flipped[i] ^= 0x5A;
    std::vector<uint8_t> notASound(64, 0x33);
    std::vector<uint8_t> plainGarbage = withWords(64, 64);
    plainGarbage.resize(8 + 64, 0x33);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"raw size larger than the block unpacks to", withWords(raw + 100, packed)},
        {"raw size smaller than the block unpacks to", withWords(raw - 100, packed)},
        {"raw size beyond the cap", withWords(0xFFFFFFF0u, packed)},
        {"packed size beyond the file", withWords(raw, packed + 1000)},
        {"packed bytes damaged", flipped},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"empty", {}},
        {"plain form that is no sound", plainGarbage},
    };
    std::vector<EmbeddedFile> files;
    for (size_t i = 0; i < std::size(cases); i++)
        files.push_back(EmbeddedFile("bad" + std::to_string(i), cases[i].second));
    files.push_back(EmbeddedFile("good", good));
    LoadGamePackage(files);
    int streams = OpenStreamCount();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].first);
        std::string name = "bad" + std::to_string(i);
        EXPECT_EQ(LoadSoundFile(name.c_str(), true), nullptr);
        EXPECT_EQ(Play(name.c_str()), 0);
        EXPECT_STREQ(SDL_GetError(), "");
        EXPECT_EQ(OpenStreamCount(), streams);
    }
    EXPECT_EQ(engine->sounds.count, 0);
    EXPECT_GE(Play("good"), 2);
}

TEST_F(Sounds, TheCacheLoadsASoundOnceAndKeepsItWhenNoChannelIsFree)
{
    LoadGamePackage({EmbeddedSound("a.wav", ToneWav(44100), SoundPacking::Nrv2b),
                     EmbeddedSound("b.wav", ToneWav(44100), SoundPacking::Plain)},
                    4);
    EXPECT_EQ(engine->mixChannels, 4);
    std::vector<int> results;
    for (int i = 0; i < 4; i++)
        results.push_back(Play(i % 2 ? "b.wav" : "a.wav"));
    EXPECT_EQ(results, (std::vector<int>{2, 3, 4, 5})) << "channel + 2, first free channel first";
    EXPECT_EQ(engine->sounds.count, 2);
    Mix_Chunk* a = *engine->sounds.Find(EngineString("a.wav"));
    EXPECT_EQ(Mix_GetChunk(0), a);
    EXPECT_EQ(Mix_GetChunk(2), a) << "the second play of a.wav plays the cached chunk";
    EXPECT_EQ(Play("a.wav"), 0) << "a fifth sound on four channels";
    EXPECT_STREQ(SDL_GetError(), "");
    EXPECT_EQ(engine->sounds.count, 2);
    EXPECT_EQ(Play("missing.wav"), 0);
    EXPECT_STREQ(SDL_GetError(), "");
    EXPECT_EQ(Play(""), 0);
    Mix_HaltChannel(-1);
    engine->FreeSounds();
    EXPECT_EQ(engine->sounds.count, 0);
}

TEST_F(Sounds, VolumeSetsTheChunksOwnVolumeUpTo128)
{
    LoadGamePackage({EmbeddedSound("v.wav", ToneWav(4410), SoundPacking::Nrv2b)});
    const std::pair<int, int> cases[] = {{64, 64}, {-1, 64}, {200, 128}, {0, 0}, {-5, 0}, {128, 128}};
    for (const auto& [volume, expected] : cases) {
        ASSERT_GE(Play("v.wav", volume), 2);
        EXPECT_EQ(Mix_VolumeChunk(*engine->sounds.Find(EngineString("v.wav")), -1), expected) << volume;
    }
    Mix_HaltChannel(-1);
}

TEST_F(Sounds, AStopsMixerResetPutsEveryChannelAndTheMusicAtFullVolume)
{
    ASSERT_EQ(engine->mixChannels, 8);
    for (int channel = 0; channel < 8; channel++)
        Mix_Volume(channel, channel * 3);
    Mix_VolumeMusic(9);
    engine->ResetMixerVolumes();
    for (int channel = 0; channel < 8; channel++)
        EXPECT_EQ(Mix_Volume(channel, -1), 128) << channel;
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
}

TEST_F(Sounds, AudioClosedPlaysNothing)
{
    WriteFileBytes(dir / "x.wav", ToneWav(441));
    engine->audioOpen = 0;
    EXPECT_EQ(engine->PlayMusicOrSound(false, EngineString("x.wav"), -1, 1, 0, 0), 0);
    EXPECT_EQ(engine->PlayMusicOrSound(true, EngineString("x.wav"), -1, 1, 0, 0), 0);
    EXPECT_EQ(engine->PlayMusicOrSound(true, EngineString("x.wav"), -1, 1, 2, 0), 0);
    EXPECT_EQ(engine->sounds.count, 0);
    engine->audioOpen = 1;
    // Not packaged: the file is read as it is on disk, in the game folder.
    EXPECT_GE(engine->PlayMusicOrSound(false, EngineString("x.wav"), -1, 1, 0, 0), 2);
    Mix_HaltChannel(-1);
}

TEST_F(Sounds, SoundsAndMusicComeFromTheGameFolderAlone)
{
    ScratchFolder outside;
    WriteFileBytes(outside / "x.wav", ToneWav(441));
    WriteFileBytes(dir / "in.wav", ToneWav(441));
    ASSERT_EQ(symlink((outside / "x.wav").c_str(), (dir / "linked.wav").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), (dir / "snd").c_str()), 0);
    ASSERT_EQ(symlink("in.wav", (dir / "alias.wav").c_str()), 0);
    // The game folder is the current folder too, so that no name can miss
    // the links by being looked up elsewhere.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    for (const std::string& name : {std::string("linked.wav"), std::string("snd/x.wav"), std::string("snd\\x.wav"),
                                    outside / "x.wav"}) {
        EXPECT_EQ(engine->PlayMusicOrSound(false, EngineString(name.c_str()), -1, 1, 0, 0), 0) << name;
        EXPECT_EQ(engine->PlayMusicOrSound(true, EngineString(name.c_str()), -1, 1, 0, 0), 0) << name;
    }
    EXPECT_EQ(engine->sounds.count, 0);
    EXPECT_GE(engine->PlayMusicOrSound(false, EngineString("alias.wav"), -1, 1, 0, 0), 2);
    EXPECT_EQ(engine->PlayMusicOrSound(true, EngineString("alias.wav"), -1, 1, 0, 0), 1);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    std::filesystem::current_path(before);
}

TEST_F(Sounds, FindScriptTriesTheOldExPrefix)
{
    auto* a = reinterpret_cast<Script*>(0x1000);
    auto* b = reinterpret_cast<Script*>(0x2000);
    engine->scripts.Add(EngineString("move"), a);
    engine->scripts.Add(EngineString("exjump"), b);
    EXPECT_EQ(engine->FindScript(EngineString("move")), a);
    EXPECT_EQ(engine->FindScript(EngineString("jump")), b);
    EXPECT_EQ(engine->FindScript(EngineString("exjump")), b);
    EXPECT_EQ(engine->FindScript(EngineString("fly")), nullptr);
    engine->scripts.Clear();
}

// The mix recorded by SDL's disk driver.
class RecordedSounds : public Sounds {
protected:
    void SetUp() override
    {
        DiskAudio::RecordTo(dir / "mix.raw");
        Sounds::SetUp();
    }
    void TearDown() override
    {
        Sounds::TearDown();
        DiskAudio::Restore();
    }
    static void WaitWhilePlaying(int channel)
    {
        for (int waited = 0; Mix_Playing(channel) && waited < 20000; waited += 2)
            SDL_Delay(2);
    }
    size_t RecordedFrames() const
    {
        std::error_code error;
        return static_cast<size_t>(std::filesystem::file_size(dir / "mix.raw", error)) / 4;
    }
    // Waits until frames more have been recorded: a gap of silence of known
    // length, however slowly the mixer's thread runs.
    void Pause(size_t frames = 4410)
    {
        size_t until = RecordedFrames() + frames;
        for (int waited = 0; RecordedFrames() < until && waited < 20000; waited += 2)
            SDL_Delay(2);
    }
    // Ends the recording and reads it.
    Recording Stop()
    {
        Pause();
        engine->FreeSounds();
        engine->StopMusic();
        Mix_CloseAudio();
        engine->audioOpen = 0;
        return Recording::FromFile(dir / "mix.raw");
    }
};

TEST_F(RecordedSounds, EachChannelsLevelFollowsVolumeAndPan)
{
    const double amplitude = 12000;
    LoadGamePackage({EmbeddedSound("tone.wav", ToneWav(8820, amplitude), SoundPacking::Nrv2b)});
    struct Case {
        int volume, pan;
        int left, right; // the panning the mixer is given
    };
    // Pan is a signed 16-bit value; each side keeps its low 8 bits, so pans
    // beyond 255 wrap, and 65636 is 100.
    const Case cases[] = {
        {128, 0, 255, 255},   {64, 0, 255, 255},  {128, 100, 155, 255}, {128, -100, 255, 155},
        {96, 200, 55, 255},   {128, 300, 211, 255}, {128, -300, 255, 211}, {128, 65636, 155, 255},
        {200, -255, 255, 0},
    };
    for (const Case& c : cases) {
        int result = Play("tone.wav", c.volume, 1, c.pan);
        ASSERT_GE(result, 2);
        WaitWhilePlaying(result - 2);
        Pause();
    }
    Recording mix = Stop();
    std::vector<SoundRun> runs = mix.Runs();
    ASSERT_EQ(runs.size(), std::size(cases));
    for (size_t i = 0; i < runs.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE("volume " + std::to_string(c.volume) + ", pan " + std::to_string(c.pan));
        EXPECT_NEAR(static_cast<double>(runs[i].Frames()), 8820, 2);
        double full = amplitude / std::sqrt(2.0) * std::min(c.volume, 128) / 128.0;
        ChannelRms rms = mix.Rms(runs[i]);
        // Within 0.5 % of the full level (the mixer scales in integer steps).
        EXPECT_NEAR(rms.left, full * c.left / 255.0, 0.005 * full);
        EXPECT_NEAR(rms.right, full * c.right / 255.0, 0.005 * full);
    }
}

// What a new user hears first: every sound of the demo game, played from
// its package as the demo plays it, is heard.
TEST_F(RecordedSounds, TheDemosSoundsAreHeard)
{
    const std::string path = dir / "demo.dat";
    ASSERT_TRUE(WriteFileBytes(path, DemoPackageBytes()));
    ASSERT_EQ(1, engine->LoadPackage(open_mapped_or_packed(path.c_str()), EngineString(path.c_str())))
        << SDL_GetError();
    const std::vector<EmbeddedFile> sounds = MakeDemoGame().package.files;
    ASSERT_FALSE(sounds.empty());
    for (const EmbeddedFile& sound : sounds) {
        int result = Play(sound.name.c_str());
        ASSERT_GE(result, 2) << sound.name;
        WaitWhilePlaying(result - 2);
        Pause();
    }
    Recording mix = Stop();
    std::vector<SoundRun> runs = mix.Runs(300);
    ASSERT_EQ(runs.size(), sounds.size());
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(sounds[i].name);
        EXPECT_GT(runs[i].Frames(), 1000u);
        ChannelRms rms = mix.Rms(runs[i]);
        // A tenth of full scale at least: clearly heard.
        EXPECT_GT(rms.left, 3276.0);
        EXPECT_GT(rms.right, 3276.0);
    }
}

TEST_F(RecordedSounds, LoopsCountPlaysAndZeroPlaysOnAndOn)
{
    const int frames = 4410; // 0.1 s, 100 whole periods
    LoadGamePackage({EmbeddedSound("beep.wav", ToneWav(frames), SoundPacking::Lzo1x)});
    GameFileVersion = 19;
    for (int loops : {1, 3, 2}) {
        int result = Play("beep.wav", 128, loops);
        ASSERT_GE(result, 2);
        WaitWhilePlaying(result - 2);
        Pause();
    }
    // 0 (and below) asks for 1,000,000 plays: still playing after 15.
    int endless = Play("beep.wav", 128, 0);
    ASSERT_GE(endless, 2);
    int negative = Play("beep.wav", 128, -3);
    ASSERT_GE(negative, 2);
    // The disk driver runs faster than real time: wait for 16 plays' worth.
    Pause(16 * frames);
    EXPECT_TRUE(Mix_Playing(endless - 2));
    EXPECT_TRUE(Mix_Playing(negative - 2));
    Mix_HaltChannel(-1);
    Recording mix = Stop();
    std::vector<SoundRun> runs = mix.Runs();
    ASSERT_GE(runs.size(), 4u);
    EXPECT_NEAR(static_cast<double>(runs[0].Frames()), frames, 2);
    EXPECT_NEAR(static_cast<double>(runs[1].Frames()), 3 * frames, 2);
    EXPECT_NEAR(static_cast<double>(runs[2].Frames()), 2 * frames, 2);
    EXPECT_GT(runs[3].Frames(), 15u * frames);
}

TEST_F(RecordedSounds, RealMediaPlayFromThePackage)
{
    std::vector<uint8_t> soxWav = SoxWav("synth 0.3 sine 440 vol 0.4", 22050, dir.path);
    std::vector<uint8_t> oggSound = OggFromWav(ToneWav(13230, 9000, 2), dir.path);
    std::vector<uint8_t> oggMusic = OggFromWav(ToneWav(44100, 9000, 2), dir.path);
    if (soxWav.empty() || oggSound.empty() || oggMusic.empty())
        GTEST_SKIP() << "sox or oggenc is missing";
    LoadGamePackage({EmbeddedSound("sfx\\tone.wav", ToneWav(8820, 9000, 2), SoundPacking::Nrv2b),
                     EmbeddedSound("sfx\\sox.wav", soxWav, SoundPacking::Plain),
                     EmbeddedSound("sfx\\tone.ogg", oggSound, SoundPacking::Nrv2b),
                     EmbeddedMusic("mus\\theme.ogg", oggMusic), EmbeddedMusic("mus\\song.mod", SquareWaveModule())});
    for (const char* sound : {"sfx/tone.wav", "sfx/sox.wav", "sfx/tone.ogg"}) {
        int result = Play(sound, 128);
        ASSERT_GE(result, 2) << sound;
        WaitWhilePlaying(result - 2);
        Pause();
    }
    // Music streams from the package on the mixer's thread.
    ASSERT_EQ(engine->PlayMusicOrSound(true, EngineString("mus/theme.ogg"), 128, 1, 0, 0), 1);
    for (int waited = 0; Mix_PlayingMusic() && waited < 20000; waited += 2)
        SDL_Delay(2);
    Pause();
    ASSERT_EQ(engine->PlayMusicOrSound(true, EngineString("mus/song.mod"), 128, 1, 2, 0), 1);
    engine->music->WaitIdle();
    ASSERT_EQ(std::string(engine->music->CurrentName().GetChars()), "mus/song.mod");
    Pause(22050);
    Recording mix = Stop();

    std::vector<SoundRun> runs = mix.Runs(200, 2000);
    ASSERT_EQ(runs.size(), 5u);
    // Lengths and levels of the three sounds and the Ogg music: a 9000 sine,
    // and sox's at 0.4 of full scale (resampled from 22050 Hz).
    const double seconds[] = {0.2, 0.3, 0.3, 1.0};
    const double levels[] = {9000 / std::sqrt(2.0), 0.4 * 32767 / std::sqrt(2.0), 9000 / std::sqrt(2.0),
                             9000 / std::sqrt(2.0)};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(static_cast<double>(runs[i].Frames()), seconds[i] * kRate, 0.01 * kRate);
        ChannelRms rms = mix.Rms(runs[i]);
        EXPECT_NEAR(rms.left, levels[i], 0.015 * levels[i]);
        EXPECT_NEAR(rms.right, levels[i], 0.015 * levels[i]);
    }
    // The module's one voice is on its first channel, which the module
    // player puts to the left.
    ChannelRms rms = mix.Rms(runs[4]);
    EXPECT_GT(runs[4].Frames(), 20000u);
    EXPECT_GT(rms.left, 2000);
    EXPECT_GT(rms.left, 2 * rms.right);
}
