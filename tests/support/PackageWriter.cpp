// Game packages for fixtures, written from the package layout.
#include "support/PackageWriter.h"

#include <fstream>
#include <iterator>

#include "support/GameFileWriter.h"
#include "support/PackedBlockWriter.h"

// Lays out a game package as bytes: prefix, vault with the game file, embedded files, directory,
// then three offsets and the magic. WritePackage tracks the true positions as `out` grows, while
// the description's overrides change only the numbers written, so a fixture can state places or
// counts that don't match its bytes. The sound and music helpers prepare entries for the list of
// embedded files.
std::vector<uint8_t> WriteDirectory(const std::vector<DirectoryEntry>& entries, uint32_t gameVersion,
                                    uint32_t vaultMinor, std::optional<uint32_t> countOverride)
{
    GameStrings s(gameVersion, vaultMinor);
    std::vector<uint8_t> out;
    AppendU32(out, countOverride.value_or(static_cast<uint32_t>(entries.size())));
    for (const DirectoryEntry& e : entries) {
        s.Name(out, e.name);
        AppendU32(out, e.offset);
        AppendU32(out, e.size);
    }
    return out;
}

std::vector<uint8_t> WritePackage(const PackageDescription& p, PackageLayout* layoutOut)
{
    PackageLayout layout;
    std::vector<uint8_t> out = p.prefix;
    layout.dataOffset = static_cast<uint32_t>(out.size());
    // The vault is told where it will start, so the prefix must already be in `out`.
    std::vector<uint8_t> vault = p.vault.Build(layout.dataOffset, p.gameFile);
    out.insert(out.end(), vault.begin(), vault.end());
    // A plain vault has no continue offset: the game file follows its header.
    if (!p.vault.indexed)
        out.insert(out.end(), p.gameFile.begin(), p.gameFile.end());

    layout.packedBase = static_cast<uint32_t>(out.size());
    std::vector<DirectoryEntry> entries;
    for (const EmbeddedFile& f : p.files) {
        uint32_t at = static_cast<uint32_t>(out.size());
        layout.fileOffsets.push_back(at);
        // Directory offsets count from packedBase, layout.fileOffsets from the start of `out`:
        // with a base of 1000 and a first file of 50 bytes, the second is at 50 here and at 1050
        // there.
        entries.push_back({f.name, f.offsetOverride.value_or(at - layout.packedBase),
                           f.sizeOverride.value_or(static_cast<uint32_t>(f.bytes.size()))});
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    }
    layout.directoryOffset = static_cast<uint32_t>(out.size());
    std::vector<uint8_t> directory = WriteDirectory(entries, p.gameVersion, p.vault.MinorVersion(), p.directoryCount);
    out.insert(out.end(), directory.begin(), directory.end());

    AppendU32(out, p.dataOffset.value_or(layout.dataOffset));
    AppendU32(out, p.packedBase.value_or(layout.packedBase));
    AppendU32(out, p.directoryOffset.value_or(layout.directoryOffset));
    if (!p.omitMagic)
        out.insert(out.end(), {'P', 'E', 'L', 'X'});
    out.insert(out.end(), p.afterMagic.begin(), p.afterMagic.end());
    // Reports the true positions, not the overrides.
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> PackedSoundFile(const std::vector<uint8_t>& file, SoundPacking packing)
{
    std::vector<uint8_t> block;
    if (packing == SoundPacking::Nrv2b)
        block = PackNrv2b(file);
    else if (packing == SoundPacking::Lzo1x)
        block = PackLzo1x(file, true);
    // Plain leaves `block` empty and so needs its own test. A block no smaller than the file gives
    // way to the file itself: 1000 bytes packed to 600 write the sizes 1000 and 600, packed to
    // 1010 they write 1000 and 1000.
    if (packing == SoundPacking::Plain || block.size() >= file.size())
        block = file;
    std::vector<uint8_t> out;
    AppendU32(out, static_cast<uint32_t>(file.size()));
    AppendU32(out, static_cast<uint32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

EmbeddedFile EmbeddedSound(const std::string& name, const std::vector<uint8_t>& file, SoundPacking packing)
{
    return EmbeddedFile(name, PackedSoundFile(file, packing));
}

EmbeddedFile EmbeddedMusic(const std::string& name, const std::vector<uint8_t>& file)
{
    // Music goes in as it is, without the two sizes that precede a sound.
    return EmbeddedFile(name, file);
}
