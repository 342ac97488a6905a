// A package of four embedded files (one of them empty) written to a scratch
// folder, with the bytes it was made of and its pack-table entries, and a
// reader of whole streams.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "game/PackedFileStreams.h"
#include "support/PackageWriter.h"

inline std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

struct PackageFixture {
    std::vector<uint8_t> bytes;
    PackageLayout layout;
    std::vector<EmbeddedFile> files;
    std::string path;

    PackageFixture(const ScratchFolder& dir, const std::string& name)
    {
        PackageDescription p;
        p.prefix = Noise(300, 1);
        p.gameFile = Noise(50, 2);
        p.files = {{"sounds\\hit.wav", Noise(1000, 3)}, {"music/theme.ogg", Noise(4097, 4)}, {"empty.bin", {}},
                   {"img\\a.png", Noise(77, 5)}};
        files = p.files;
        bytes = WritePackage(p, &layout);
        path = dir / name;
        WriteFileBytes(path, bytes);
    }
    // The pack table's list of the embedded files, first to last.
    PackedFileEntry* TableEntries() const
    {
        PackedFileEntry* list = nullptr;
        for (size_t i = files.size(); i-- > 0;)
            list = new PackedFileEntry{layout.fileOffsets[i] - layout.packedBase,
                                       static_cast<uint32_t>(files[i].bytes.size()), files[i].name, list};
        return list;
    }
    // n bytes of embedded file `file` from offset `from`.
    std::vector<uint8_t> Slice(size_t file, int64_t from, int64_t n) const
    {
        const auto& f = files[file].bytes;
        return std::vector<uint8_t>(f.begin() + from, f.begin() + from + n);
    }
};

inline std::vector<uint8_t> ReadAll(SDL_RWops* rw)
{
    std::vector<uint8_t> out;
    uint8_t buf[333];
    int n;
    while ((n = SDL_RWread(rw, buf, 1, sizeof buf)) > 0)
        out.insert(out.end(), buf, buf + n);
    return out;
}
