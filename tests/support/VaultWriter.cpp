// Vault fixtures, written field by field in the order the readers expect.
#include "support/VaultWriter.h"

#include <algorithm>
#include <cstring>

#include "support/PackedBlockWriter.h"
#include "support/StoredStringWriter.h"

namespace {

// Only alpha 255 counts as opaque; 254 already makes a translucent pixel.
bool IsOpaque(uint32_t p) { return (p >> 24) == 255; }

} // namespace

void VaultWriter::PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void VaultWriter::PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void VaultWriter::PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, (uint16_t)v);
    PutU16(out, (uint16_t)(v >> 16));
}

// Two passes. The first scans the rows into segments and gathers the pixels in the same order; the
// second writes all line records, then all segment records, then the pixels. The records hold no
// pixel positions, only zero placeholders, so both passes must keep the same order of lines and
// segments.
std::vector<uint8_t> EncodeRleBlock(const FrameImage& image, FrameKind kind, bool* translucentOut)
{
    struct Seg {
        int first, last, kind;
        bool translucent;
    };
    std::vector<std::vector<Seg>> lines((size_t)image.height);
    std::vector<uint8_t> pixels;
    bool anyTranslucent = false;
    for (int y = 0; y < image.height; y++) {
        const uint32_t* row = &image.argb[(size_t)y * image.width];
        int x = 0;
        while (x < image.width) {
            // A row without visible pixels gets no segment, but it still gets its line record,
            // with count 0.
            if ((row[x] >> 24) == 0) {
                x++;
                continue;
            }
            bool opaque = kind == FrameKind::Rgb565 || IsOpaque(row[x]);
            int end = x;
            // Alphas 255, 255, 128, 0, 255 give the runs 0-1, 2-2 and 4-4. As Rgb565 the first two
            // join into 0-2, since only alpha 0 ends a run there. Bgra splits as Auto does,
            // because the translucent bit belongs to a whole segment.
            while (end < image.width && (row[end] >> 24) != 0 &&
                   (kind == FrameKind::Rgb565 || IsOpaque(row[end]) == opaque))
                end++;
            int k = kind == FrameKind::Rgb565 ? 2 : (kind == FrameKind::Bgra || !opaque) ? 4 : 3;
            lines[(size_t)y].push_back({x, end - 1, k, !opaque});
            anyTranslucent |= !opaque;
            for (int i = x; i < end; i++) {
                uint32_t p = row[i];
                uint8_t b = (uint8_t)p, g = (uint8_t)(p >> 8), r = (uint8_t)(p >> 16), a = (uint8_t)(p >> 24);
                if (k == 2) {
                    // Drops the low bits of each channel: 0xFF804020 has r 128, g 64, b 32, which
                    // become 16, 16 and 4, together 0x8204.
                    uint16_t v = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                    VaultWriter::PutU16(pixels, v);
                } else {
                    pixels.insert(pixels.end(), {b, g, r});
                    if (k == 4)
                        pixels.push_back(a);
                }
            }
            // The pixel at x belongs to its own run, so end is past x and the loop moves on.
            x = end;
        }
    }
    std::vector<uint8_t> block;
    for (auto& line : lines) {
        bool t = false;
        for (auto& s : line)
            t |= s.translucent;
        // Eight bytes per line: segment count, a flag set when at least one segment is
        // translucent, and the placeholder.
        VaultWriter::PutU16(block, (uint16_t)line.size());
        VaultWriter::PutU16(block, t ? 1 : 0);
        VaultWriter::PutU32(block, 0);
    }
    for (auto& line : lines)
        for (auto& s : line) {
            VaultWriter::PutU32(block, 0);
            // Bits 0-12 hold the last column (inclusive), 13-25 the first, 26 the translucent flag
            // and 29-31 the kind. First 2, last 5, translucent, kind 4 gives 0x84004005. A column
            // above 8191 would spill into the neighbouring field.
            VaultWriter::PutU32(block, (uint32_t)s.last | (uint32_t)s.first << 13 | (s.translucent ? 1u << 26 : 0) |
                                           (uint32_t)s.kind << 29);
        }
    block.insert(block.end(), pixels.begin(), pixels.end());
    if (translucentOut)
        *translucentOut = anyTranslucent;
    return block;
}

FrameRecord FrameRecord::FromImage(const FrameImage& image, int hotX, int hotY, FrameKind kind)
{
    FrameRecord f;
    bool translucent = false;
    f.block = EncodeRleBlock(image, kind, &translucent);
    f.flags = translucent ? 1 : 0;
    // The offset is the negated hot spot: (3, 5) is stored as (-3, -5).
    f.offsetX = -hotX;
    f.offsetY = -hotY;
    f.width = image.width;
    f.height = image.height;
    // The horizontal delta is the whole width, while deltaY keeps its default 0.
    f.deltaX = image.width;
    return f;
}

VaultWriter::VaultWriter(std::string v, bool i) : version(std::move(v)), indexed(i) {}

// Exact matches only: every other version string, even an unknown one, selects counted strings.
bool VaultWriter::CountedStrings() const { return !(version == "2.0.2" || version == "2.0.4"); }

// Holds for "2.1.1" to "2.1.5". The length test comes first, so version[4] exists when it is read,
// and "2.1.10" fails.
bool VaultWriter::Scrambled() const { return version.size() == 5 && version.compare(0, 4, "2.1.") == 0 && version[4] >= '1' && version[4] <= '5'; }

// "2.1.1" is scrambled yet reports 0, like the versions that are not scrambled, so a test for less
// than 2 covers them all. "2.1.2" to "2.1.5" report 2 to 5.
uint32_t VaultWriter::MinorVersion() const
{
    if (Scrambled() && version[4] != '1')
        return (uint32_t)(version[4] - '0');
    return 0;
}

void VaultWriter::PutString(std::vector<uint8_t>& out, const std::string& text) const
{
    // This form ends at its zero byte, so a zero inside the text would end it early for a reader.
    if (!CountedStrings()) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return;
    }
    StoredStringOptions o;
    o.scrambled = Scrambled();
    uint32_t minor = MinorVersion();
    o.chars = minor >= 4   ? StoredStringOptions::Chars::FlaggedNarrow
              : minor == 3 ? StoredStringOptions::Chars::Wide
                           : StoredStringOptions::Chars::Narrow;
    StoredStringWriter(out).WriteNarrow(text, o);
}

// The layout depends on the minor version: below 2 the flags take two bytes and the pixel part is
// left out even when withData is set; from 2 on the flags take one byte.
void VaultWriter::PutFrame(std::vector<uint8_t>& out, const FrameRecord& f) const
{
    if (MinorVersion() < 2)
        PutU16(out, f.flags);
    else
        PutU8(out, f.flags);
    for (int32_t v : {f.offsetX, f.offsetY, f.width, f.height, f.deltaX, f.deltaY})
        PutU32(out, (uint32_t)v);
    if (MinorVersion() < 2 || !f.withData)
        return;
    std::vector<uint8_t> stored = f.packed ? PackNrv2b(f.block) : f.block;
    // An override changes only the number written; the bytes that follow keep their real length.
    PutU32(out, f.fullSizeOverride.value_or((uint32_t)f.block.size()));
    PutU32(out, f.storedSizeOverride.value_or((uint32_t)stored.size()));
    out.insert(out.end(), stored.begin(), stored.end());
}

std::vector<uint8_t> VaultWriter::SpriteBody(const std::string& name, uint32_t id,
                                             const std::vector<SpriteActionRecord>& actions) const
{
    std::vector<uint8_t> out;
    PutString(out, name);
    PutU32(out, id);
    PutU32(out, (uint32_t)actions.size());
    for (const auto& a : actions) {
        PutString(out, a.name);
        PutU32(out, a.id);
        PutU32(out, (uint32_t)a.frames.size());
        for (const auto& f : a.frames)
            PutFrame(out, f);
    }
    return out;
}

std::vector<uint8_t> VaultWriter::TextDataBody(const std::string& name, uint32_t id, const std::string& text) const
{
    std::vector<uint8_t> out;
    PutString(out, name);
    PutU32(out, id);
    PutString(out, text);
    return out;
}

std::vector<uint8_t> VaultWriter::BinaryDataBody(const std::string& name, uint32_t id,
                                                 const std::vector<uint8_t>& bytes) const
{
    std::vector<uint8_t> out;
    PutString(out, name);
    PutU32(out, id);
    PutU32(out, (uint32_t)bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void VaultWriter::Add(const std::string& indexName, uint32_t tag, const std::vector<uint8_t>& body, bool packed)
{
    std::vector<uint8_t> stored = packed ? PackNrv2b(body) : body;
    AddRecord(indexName, tag, (uint32_t)stored.size(), (uint32_t)body.size(), stored);
}

// The record is turned into bytes here, but its index name only in Build. The version must
// therefore stay the same from making a body to Build, or the vault mixes string forms.
void VaultWriter::AddRecord(const std::string& indexName, uint32_t tag, uint32_t storedSize, uint32_t fullSize,
                            const std::vector<uint8_t>& bytes)
{
    Record r{indexName, {}};
    PutU32(r.bytes, tag);
    PutU32(r.bytes, storedSize);
    PutU32(r.bytes, fullSize);
    r.bytes.insert(r.bytes.end(), bytes.begin(), bytes.end());
    records_.push_back(std::move(r));
}

// Body offsets are known only once the whole index is written, so the index first gets zeros that
// are patched later. The stored records stay untouched, so one writer can build again with another
// base.
std::vector<uint8_t> VaultWriter::Build(uint32_t base, const std::vector<uint8_t>& trailing) const
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'P', 'E', 'L', indexed ? (uint8_t)'I' : (uint8_t)'P'});
    // The version is zero-terminated in every vault, whichever string form it selects for the
    // rest.
    out.insert(out.end(), version.begin(), version.end());
    out.push_back(0);
    for (int i = 0; i < 3; i++)
        PutU32(out, 0x1234u + (uint32_t)i);
    // A plain vault ends after the header; added records and trailing bytes are not written.
    if (!indexed)
        return out;
    size_t continueAt = out.size();
    PutU32(out, 0);
    PutU32(out, (uint32_t)records_.size());
    std::vector<size_t> offsetFields;
    for (const auto& r : records_) {
        PutString(out, r.indexName);
        // Kept as a position, not a pointer, because the vector may move its storage as it grows.
        offsetFields.push_back(out.size());
        PutU32(out, 0);
    }
    for (size_t i = 0; i < records_.size(); i++) {
        // Offsets count from the stream's start: with base 100, a body at byte 60 of this vault
        // gets 160.
        uint32_t at = base + (uint32_t)out.size();
        memcpy(&out[offsetFields[i]], &at, 4);
        out.insert(out.end(), records_[i].bytes.begin(), records_[i].bytes.end());
    }
    // Taken before the trailing bytes are added, so it names the first of them, or the vault's end
    // when there are none.
    uint32_t cont = base + (uint32_t)out.size();
    memcpy(&out[continueAt], &cont, 4);
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

std::vector<uint8_t> VaultWriter::FontBody(const std::string& name, uint32_t id,
                                           const std::vector<SpriteActionRecord>& actions, uint32_t firstCode,
                                           uint16_t fontType, uint32_t spaceCode,
                                           const std::vector<uint16_t>& codes) const
{
    std::vector<uint8_t> out = SpriteBody(name, id, actions);
    PutU32(out, firstCode);
    PutU16(out, fontType);
    PutU32(out, spaceCode);
    if (MinorVersion() >= 3) {
        // Frames of later actions get no code. With first code 32, codes {65} and three frames,
        // the codes are 65, 33, 34.
        size_t n = actions.empty() ? 0 : actions[0].frames.size();
        for (size_t i = 0; i < n; i++)
            PutU16(out, i < codes.size() ? codes[i] : (uint16_t)(firstCode + i));
    }
    return out;
}

std::vector<uint8_t> CanvasBlockRecord::Build(uint32_t gameVersion) const
{
    std::vector<uint8_t> raw;
    for (uint32_t p : argb)
        VaultWriter::PutU32(raw, p);
    std::vector<uint8_t> packed;
    if (gameVersion >= 20)
        packed = PackNrv2b(raw);
    else if (gameVersion == 19)
        packed = PackLzo1x(raw, true);
    else
        packed = PackArithmetic(raw).value_or(std::vector<uint8_t>{});
    // The min keeps the subtraction from wrapping: cutting 10 bytes from 4 leaves none. The size
    // written below is the size after the cut, so a header that promises more bytes than follow
    // also needs packedSizeOverride.
    packed.resize(packed.size() - std::min(cutPacked, packed.size()));
    std::vector<uint8_t> out;
    VaultWriter::PutU32(out, flags);
    VaultWriter::PutU32(out, width);
    VaultWriter::PutU32(out, height);
    VaultWriter::PutU32(out, packedSizeOverride.value_or((uint32_t)packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}
