// The game package's costs against their peers:
// - the trailer search (one read of the file's last 64 KiB, searched from the
//   end) against one pread of the last 64 KiB plus memmem, with the magic
//   at the end and at the far end of the span;
// - sub-stream reads of an embedded file (mapped and stdio package streams)
//   in MB/s against memcpy from a mapping of the same bytes;
// - the index load of game files with 100, 1,000 and 10,000 actors, which
//   must grow linearly (compare the per-item time across the sizes).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Trailer search: the magic at the end
// 2.6 us [2.4 - 3.1] against pread and memmem's 20.8 us [20.4 - 21.2], at the
// far end 3.6 us [3.5 - 3.7] against 4.1 us [3.9 - 4.5]. Sub-stream reads of
// 4 KiB and 64 KiB: mapped 197 ns and 1.73 us, stdio 3.0 us and 5.7 us,
// against memcpy from the mapping 127 ns and 1.74 us. Index load of 100,
// 1,000 and 10,000 actors 89 us, 8.0 ms and 46 ms [34 - 52].
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/GameEngine.h"
#include "game/PackageOpener.h"
#include "game/PackedFileStreams.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

const bool kQuietAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

std::string TempFile(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("pelbench_" + name)).string();
}

// A 4 MiB package whose magic stands `after` bytes before the end.
std::string TrailerFile(size_t after)
{
    std::string path = TempFile("trailer" + std::to_string(after));
    PackageDescription p;
    p.prefix.assign(4 << 20, 0x5A);
    p.afterMagic.assign(after, 0x33);
    WriteFileBytes(path, WritePackage(p));
    return path;
}

void BM_TrailerSearch(benchmark::State& state)
{
    std::string path = TrailerFile(static_cast<size_t>(state.range(0)));
    SDL_RWops* rw = open_mapped_or_packed(path.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(FindPackageTrailer(rw));
    SDL_RWclose(rw);
    std::filesystem::remove(path);
}

void BM_TrailerPreadMemmem(benchmark::State& state)
{
    std::string path = TrailerFile(static_cast<size_t>(state.range(0)));
    int fd = open(path.c_str(), O_RDONLY);
    off_t size = lseek(fd, 0, SEEK_END);
    std::vector<char> tail(65536);
    for (auto _ : state) {
        ssize_t got = pread(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size()));
        // memmem finds the first match; the trailer search wants the last one,
        // which here is the only one.
        benchmark::DoNotOptimize(memmem(tail.data(), static_cast<size_t>(got), "PELX", 4));
    }
    close(fd);
    std::filesystem::remove(path);
}

struct EmbeddedPackage {
    std::string path;
    PackageLayout layout;
    size_t size = 8 << 20;
    EmbeddedPackage()
    {
        path = TempFile("embedded");
        PackageDescription p;
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; i++)
            bytes[i] = static_cast<uint8_t>(i * 31);
        p.files = {{"music/long.ogg", bytes}};
        WriteFileBytes(path, WritePackage(p, &layout));
    }
    ~EmbeddedPackage() { std::filesystem::remove(path); }
};

void SubStreamRead(benchmark::State& state, bool mapped)
{
    EmbeddedPackage pkg;
    SDL_RWops* shared = mapped ? open_mapped_or_packed(pkg.path.c_str()) : rw_from_fp(fopen(pkg.path.c_str(), "rb"));
    pack_table_install(shared, pkg.layout.packedBase,
                       new PackedFileEntry{pkg.layout.fileOffsets[0] - pkg.layout.packedBase,
                                           static_cast<uint32_t>(pkg.size), "music/long.ogg"});
    SDL_RWclose(shared);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    SDL_RWops* f = pack_open("music/long.ogg", "rb");
    for (auto _ : state) {
        if (SDL_RWread(f, buffer.data(), 1, static_cast<int>(buffer.size())) <= 0)
            SDL_RWseek(f, 0, RW_SEEK_SET);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    SDL_RWclose(f);
    pack_table_uninstall();
}

void BM_SubStreamReadMapped(benchmark::State& state) { SubStreamRead(state, true); }
void BM_SubStreamReadStdio(benchmark::State& state) { SubStreamRead(state, false); }

void BM_MemcpyFromMapping(benchmark::State& state)
{
    EmbeddedPackage pkg;
    int fd = open(pkg.path.c_str(), O_RDONLY);
    size_t length = static_cast<size_t>(lseek(fd, 0, SEEK_END));
    auto* map = static_cast<uint8_t*>(mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0));
    close(fd);
    const uint8_t* file = map + pkg.layout.fileOffsets[0];
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    size_t at = 0;
    for (auto _ : state) {
        if (at + buffer.size() > pkg.size)
            at = 0;
        std::memcpy(buffer.data(), file + at, buffer.size());
        at += buffer.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    munmap(map, length);
}

void BM_IndexLoad(benchmark::State& state)
{
    GameDescription g;
    g.version = 55;
    const int actors = static_cast<int>(state.range(0));
    for (int i = 0; i < actors; i++)
        g.actors.push_back({"actor" + std::to_string(i / 4) + "." + std::to_string(i % 4), {0}});
    std::vector<uint8_t> bytes = WriteGameFile(g);
    GameEngine engine;
    for (auto _ : state) {
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        if (!engine.ReadGame(rw, 0))
            state.SkipWithError("load failed");
        SDL_RWclose(rw);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * actors);
}

} // namespace

BENCHMARK(BM_TrailerSearch)->Arg(0)->Arg(65531);
BENCHMARK(BM_TrailerPreadMemmem)->Arg(0)->Arg(65531);
BENCHMARK(BM_SubStreamReadMapped)->Arg(4096)->Arg(64 << 10);
BENCHMARK(BM_SubStreamReadStdio)->Arg(4096)->Arg(64 << 10);
BENCHMARK(BM_MemcpyFromMapping)->Arg(4096)->Arg(64 << 10);
BENCHMARK(BM_IndexLoad)->Arg(100)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
