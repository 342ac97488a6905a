// Sound, music and saved variables against their peers:
// - the first play of a packed sound (open the embedded file, unpack NRV2B or
//   LZO1X, let SDL_mixer load the unpacked file) against SDL_mixer loading
//   the plain file from disk through SDL's own stream; WAV and Ogg;
// - the longest hold of the packed-stream lock while music streams from the
//   package on SDL's audio thread and the main thread reads the package
//   directly in blocks of 64 KiB to 8 MiB (mapped and stdio streams); the
//   mixer asks for data every 11.6 ms (512 samples at 44.1 kHz), so a hold
//   must stay far below that;
// - saving and loading 10,000 variables, against writing the same bytes to
//   a temporary file, flushing it and renaming it (the floor of a safe save).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. First play, WAV: plain 20 us [18 - 20],
// NRV2B 1.45 ms [1.15 - 1.51], LZO1X 0.98 ms [0.96 - 1.28], against SDL_mixer
// on the plain file 37 us [36 - 41]; Ogg: 4.4, 4.5 and 4.4 ms against 4.5 ms
// [3.5 - 4.7]. Saving 10,000 variables 90 ms [67 - 91] against 2.1 ms
// [1.6 - 2.3] writing, flushing and renaming the bytes (42 times); loading
// 16.5 ms [13.1 - 17.4].
#include <SDL/SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "game/MediaLoader.h"
#include "game/PackedFileStreams.h"
#include "game/SavedVariables.h"
#include "sprite/GxVault.h"
#include "support/AudioFixtures.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

const bool kQuietAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

std::string Folder()
{
    static std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelbenchXXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return folder;
}

GameEngine& Engine()
{
    static GameEngine* engine = new GameEngine;
    return *engine;
}

// Two seconds of a chord with a little noise: a sound effect's worth.
std::vector<uint8_t> EffectWav()
{
    std::mt19937 rng(3);
    std::vector<int16_t> s;
    for (int i = 0; i < 88200; i++) {
        double t = i / 44100.0;
        double v = 5000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 660 * t) +
                   static_cast<double>(rng() % 64) - 32;
        s.push_back(static_cast<int16_t>(v));
        s.push_back(static_cast<int16_t>(v));
    }
    return WavFile(s, 44100, 2);
}

struct Media {
    std::vector<uint8_t> wav, ogg;
    std::string package;
};

// The media package: the effect as plain, NRV2B and LZO1X sounds, in WAV and
// Ogg, a minute of Ogg music, and 16 MiB of filler read directly.
const Media& TheMedia()
{
    static Media m = [] {
        Media out;
        out.wav = EffectWav();
        out.ogg = OggFromWav(out.wav, Folder());
        // Music with noise in it streams at a music's bit rate.
        std::vector<uint8_t> minute;
        {
            std::mt19937 rng(5);
            std::vector<int16_t> s;
            for (int i = 0; i < 44100 * 60; i++) {
                double t = i / 44100.0;
                s.push_back(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330 * t) + int(rng() % 4000) - 2000));
                s.push_back(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 495 * t) + int(rng() % 4000) - 2000));
            }
            minute = OggFromWav(WavFile(s, 44100, 2), Folder());
        }
        PackageDescription p;
        GameDescription g;
        p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
        p.files.push_back(EmbeddedSound("wav.plain", out.wav, SoundPacking::Plain));
        p.files.push_back(EmbeddedSound("wav.nrv2b", out.wav, SoundPacking::Nrv2b));
        p.files.push_back(EmbeddedSound("wav.lzo1x", out.wav, SoundPacking::Lzo1x));
        if (!out.ogg.empty()) {
            p.files.push_back(EmbeddedSound("ogg.plain", out.ogg, SoundPacking::Plain));
            p.files.push_back(EmbeddedSound("ogg.nrv2b", out.ogg, SoundPacking::Nrv2b));
            p.files.push_back(EmbeddedSound("ogg.lzo1x", out.ogg, SoundPacking::Lzo1x));
        }
        p.files.push_back(EmbeddedMusic("music.ogg", minute));
        std::vector<uint8_t> filler(16 << 20);
        std::mt19937 rng(9);
        for (uint8_t& b : filler)
            b = static_cast<uint8_t>(rng());
        p.files.push_back(EmbeddedFile("filler", filler));
        out.package = Folder() + "/media.dat";
        WriteFileBytes(out.package, WritePackage(p));
        WriteFileBytes(Folder() + "/plain.wav", out.wav);
        if (!out.ogg.empty())
            WriteFileBytes(Folder() + "/plain.ogg", out.ogg);
        return out;
    }();
    return m;
}

// Loads the media package as the game, from a mapped or a stdio stream.
void LoadMediaGame(bool mapped)
{
    GameEngine& e = Engine();
    if (!e.vault)
        e.vault = new GxVault;
    const Media& m = TheMedia();
    SDL_RWops* stream = mapped ? open_mapped_or_packed(m.package.c_str()) : rw_from_fp(fopen(m.package.c_str(), "rb"));
    if (e.LoadPackage(stream, EngineString(m.package.c_str())) != 1)
        std::abort();
}

// args: 0 WAV, 1 Ogg; 0 plain, 1 NRV2B, 2 LZO1X.
void BM_FirstPlayPackedSound(benchmark::State& state)
{
    const char* kinds[] = {"wav", "ogg"};
    const char* packings[] = {"plain", "nrv2b", "lzo1x"};
    if (state.range(0) == 1 && TheMedia().ogg.empty()) {
        state.SkipWithError("oggenc is missing");
        return;
    }
    LoadMediaGame(true);
    GameFileVersion = state.range(1) == 2 ? 19 : 55;
    std::string name = std::string(kinds[state.range(0)]) + "." + packings[state.range(1)];
    state.SetLabel(name);
    for (auto _ : state) {
        Mix_Chunk* chunk = LoadSoundFile(name.c_str(), true);
        if (!chunk)
            std::abort();
        Mix_FreeChunk(chunk);
    }
}
BENCHMARK(BM_FirstPlayPackedSound)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The peer: SDL_mixer loading the plain file from disk by itself.
void BM_PlainFileSdlMixer(benchmark::State& state)
{
    const char* kinds[] = {"wav", "ogg"};
    if (state.range(0) == 1 && TheMedia().ogg.empty()) {
        state.SkipWithError("oggenc is missing");
        return;
    }
    Engine();
    std::string path = Folder() + "/plain." + kinds[state.range(0)];
    state.SetLabel(kinds[state.range(0)]);
    for (auto _ : state) {
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
        if (!chunk)
            std::abort();
        Mix_FreeChunk(chunk);
    }
}
BENCHMARK(BM_PlainFileSdlMixer)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// args: block bytes; 1 mapped package stream, 0 stdio. Each iteration reads
// one block of the filler directly while the music streams; the counter is
// the longest hold of the stream lock by anyone during the run.
void BM_StreamLockHoldWhileMusicStreams(benchmark::State& state)
{
    LoadMediaGame(state.range(1) != 0);
    GameEngine& e = Engine();
    if (e.PlayMusicOrSound(true, EngineString("music.ogg"), 128, 0, 0, 0) != 1) {
        state.SkipWithError("the music does not load");
        return;
    }
    size_t block = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> buffer(block);
    SDL_RWops* filler = pack_open("filler", "rb");
    SDL_Delay(50);
    stream_lock_measure(true);
    size_t at = 0;
    for (auto _ : state) {
        if (at + block > (16u << 20))
            at = 0;
        SDL_RWseek(filler, static_cast<int>(at), RW_SEEK_SET);
        if (SDL_RWread(filler, buffer.data(), 1, static_cast<int>(block)) != static_cast<int>(block))
            std::abort();
        at += block;
        // Leave the stream to the mixer between reads, as a game loop does.
        SDL_Delay(1);
    }
    uint64_t longest = stream_lock_longest_hold_ns();
    stream_lock_measure(false);
    SDL_RWclose(filler);
    e.StopMusic();
    state.counters["longest_hold_ms"] = static_cast<double>(longest) / 1e6;
    state.counters["budget_ms"] = 11.6;
    state.SetLabel(state.range(1) ? "mapped" : "stdio");
}
BENCHMARK(BM_StreamLockHoldWhileMusicStreams)
    ->ArgsProduct({{64 << 10, 1 << 20, 8 << 20}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// The longest hold while the music streams and the main thread does nothing
// with the package: the mixer's own reads.
void BM_StreamLockHoldMusicAlone(benchmark::State& state)
{
    LoadMediaGame(state.range(0) != 0);
    GameEngine& e = Engine();
    if (e.PlayMusicOrSound(true, EngineString("music.ogg"), 128, 0, 0, 0) != 1) {
        state.SkipWithError("the music does not load");
        return;
    }
    SDL_Delay(50);
    stream_lock_measure(true);
    for (auto _ : state)
        SDL_Delay(10);
    uint64_t longest = stream_lock_longest_hold_ns();
    stream_lock_measure(false);
    e.StopMusic();
    state.counters["longest_hold_ms"] = static_cast<double>(longest) / 1e6;
    state.SetLabel(state.range(0) ? "mapped" : "stdio");
}
BENCHMARK(BM_StreamLockHoldMusicAlone)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(300);

// 10,000 variables of one group: longs, doubles and texts in turn.
void DeclareVariables(GameEngine& e, int n)
{
    e.gameVariables.Clear();
    e.gameFolder = EngineString(Folder().c_str());
    for (int i = 0; i < n; i++) {
        std::string name = "v" + std::to_string(i);
        e.Services().DeclareGlobalVar(e, EngineString(name.c_str()), static_cast<uint8_t>(i % 3), i % 7 == 0 ? 4 : 0,
                                      EngineString("scores"));
    }
}

void BM_SaveVars(benchmark::State& state)
{
    GameEngine& e = Engine();
    DeclareVariables(e, static_cast<int>(state.range(0)));
    std::filesystem::remove(Folder() + "/bench.sav");
    for (auto _ : state)
        if (!e.SaveVars("bench.sav", "scores"))
            std::abort();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(Folder() + "/bench.sav"));
}
BENCHMARK(BM_SaveVars)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadVars(benchmark::State& state)
{
    GameEngine& e = Engine();
    DeclareVariables(e, static_cast<int>(state.range(0)));
    e.SaveVars("bench.sav", "scores");
    for (auto _ : state)
        if (!e.LoadVars("bench.sav", "scores"))
            std::abort();
}
BENCHMARK(BM_LoadVars)->Arg(10000)->Unit(benchmark::kMillisecond);

// The peer: the same bytes written to a temporary file, flushed, renamed.
void BM_WriteFlushRenamePeer(benchmark::State& state)
{
    GameEngine& e = Engine();
    DeclareVariables(e, static_cast<int>(state.range(0)));
    e.SaveVars("bench.sav", "scores");
    std::vector<uint8_t> bytes(std::filesystem::file_size(Folder() + "/bench.sav"), 0x5A);
    std::string path = Folder() + "/peer.sav", temporary = path + ".tmp";
    for (auto _ : state) {
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
            std::abort();
        close(fd);
        rename(temporary.c_str(), path.c_str());
    }
}
BENCHMARK(BM_WriteFlushRenamePeer)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The vault is this program's (LoadMediaGame), not the engine's.
    delete Engine().vault;
    Engine().vault = nullptr;
    delete &Engine();
    std::filesystem::remove_all(Folder());
    return 0;
}
