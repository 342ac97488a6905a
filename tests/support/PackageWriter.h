// Writes game packages for test fixtures in both shapes: appended to a copy
// of an executable (prefix holds its bytes) or as a data file (no prefix).
// Layout: [prefix][vault][game file][embedded files][directory][trailer]
// ["PELX"][bytes after the magic]. The vault's index offsets are absolute, so
// the vault is built for its place; the game file follows the vault's index,
// where the vault leaves the stream. Every offset and count can be
// overridden to build damaged packages.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/VaultWriter.h"

struct EmbeddedFile {
    EmbeddedFile(std::string n = {}, std::vector<uint8_t> b = {}) : name(std::move(n)), bytes(std::move(b)) {}
    std::string name; // as the game refers to it
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> offsetOverride, sizeOverride;
};

// The embedded-file directory: u32 count, then per entry the name (in the
// game file's string form), u32 offset from the packed base and u32 size.
// entries holds each file's offset; the bytes are not part of the directory.
struct DirectoryEntry {
    std::string name;
    uint32_t offset = 0, size = 0;
};
std::vector<uint8_t> WriteDirectory(const std::vector<DirectoryEntry>& entries, uint32_t gameVersion,
                                    uint32_t vaultMinor, std::optional<uint32_t> countOverride = {});

struct PackageDescription {
    std::vector<uint8_t> prefix; // an executable's bytes; empty for a data file
    // The vault version whose string switches match the game file version:
    // lazy loads read vault records under the switches the game file set.
    VaultWriter vault{"2.1.5"};
    std::vector<uint8_t> gameFile;
    uint32_t gameVersion = 55; // selects the directory's string form
    std::vector<EmbeddedFile> files;
    std::vector<uint8_t> afterMagic;
    bool omitMagic = false;
    std::optional<uint32_t> dataOffset, packedBase, directoryOffset, directoryCount;
};

struct PackageLayout {
    uint32_t dataOffset = 0, packedBase = 0, directoryOffset = 0;
    std::vector<uint32_t> fileOffsets; // absolute offset of each embedded file's bytes
};

std::vector<uint8_t> WritePackage(const PackageDescription& package, PackageLayout* layout = nullptr);

// Sounds as a packaged game embeds them, in the packed sound form: u32 raw
// size, u32 packed size, then the packed block (packed size below raw size)
// or the plain file (packed size equal to raw size). The block is made by
// the library's own packer for the codec of the game file's version: NRV2B
// from version 20, LZO1X at 19. A file that does not shrink is stored plain,
// as a packer stores it.
enum class SoundPacking { Plain, Nrv2b, Lzo1x };
std::vector<uint8_t> PackedSoundFile(const std::vector<uint8_t>& file, SoundPacking packing);
EmbeddedFile EmbeddedSound(const std::string& name, const std::vector<uint8_t>& file, SoundPacking packing);
// Music is embedded as its plain file.
EmbeddedFile EmbeddedMusic(const std::string& name, const std::vector<uint8_t>& file);

// Bytes of a file on disk (an executable to append to); empty when unreadable.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
