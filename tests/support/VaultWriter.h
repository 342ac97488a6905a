// Writes resource vaults for test fixtures: the "PELI" indexed and "PELP"
// plain headers under any version string, resource records (raw or packed
// with NRV2B), and the bodies of sprite, text data and binary data
// resources, with RLE frames encoded from 32-bit images. Strings are written
// in the form the version string selects, so a vault reads back as written.
// Every size can be overridden to build damaged fixtures.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A picture to encode: width x height words 0xAARRGGBB, row by row.
struct FrameImage {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t& At(int x, int y) { return argb[(size_t)y * width + x]; }
};

// How runs store their pixels.
enum class FrameKind {
    Auto,   // opaque runs kind 3 (blue, green, red), translucent runs kind 4
    Rgb565, // every run kind 2 and solid; alpha only tells transparent from not
    Bgra,   // every run kind 4; translucent runs as in Auto
};

// RLE data block in the file form (placeholders 0): line records, segment
// records, pixels. Transparent pixels (alpha 0) are left out; a run ends
// where the pixel class (opaque or translucent) changes.
std::vector<uint8_t> EncodeRleBlock(const FrameImage& image, FrameKind kind, bool* translucent = nullptr);

struct FrameRecord {
    uint8_t flags = 0; // bit 0 translucent, bit 2 lazy
    int32_t offsetX = 0, offsetY = 0, width = 0, height = 0, deltaX = 0, deltaY = 0;
    std::vector<uint8_t> block; // the RLE data block, full size bytes
    bool packed = false;
    bool withData = true; // write the pixel-data part (vaults of minor version 2 and up)
    std::optional<uint32_t> fullSizeOverride, storedSizeOverride;

    // A frame of the whole image with its hot spot at (hotX, hotY).
    static FrameRecord FromImage(const FrameImage& image, int hotX, int hotY, FrameKind kind = FrameKind::Auto);
};

struct SpriteActionRecord {
    std::string name;
    uint32_t id = 0;
    std::vector<FrameRecord> frames;
};

class VaultWriter {
public:
    explicit VaultWriter(std::string version = "2.1.5", bool indexed = true);

    // The three switches the version string selects.
    bool CountedStrings() const;
    bool Scrambled() const;
    uint32_t MinorVersion() const;

    // Bodies of resource records.
    std::vector<uint8_t> SpriteBody(const std::string& name, uint32_t id, const std::vector<SpriteActionRecord>& actions) const;
    std::vector<uint8_t> TextDataBody(const std::string& name, uint32_t id, const std::string& text) const;
    std::vector<uint8_t> BinaryDataBody(const std::string& name, uint32_t id, const std::vector<uint8_t>& bytes) const;
    // A font: the sprite record, first code, font type and space code, and
    // (minor version 3 and up) one code per frame of action 0: codes when
    // given, else first code + i.
    std::vector<uint8_t> FontBody(const std::string& name, uint32_t id, const std::vector<SpriteActionRecord>& actions,
                                  uint32_t firstCode, uint16_t fontType, uint32_t spaceCode,
                                  const std::vector<uint16_t>& codes = {}) const;

    // Adds a record under an index name. Packed bodies are NRV2B blocks.
    void Add(const std::string& indexName, uint32_t tag, const std::vector<uint8_t>& body, bool packed = false);
    // Adds a record with its sizes and body bytes exactly as given.
    void AddRecord(const std::string& indexName, uint32_t tag, uint32_t storedSize, uint32_t fullSize,
                   const std::vector<uint8_t>& bytes);

    // The vault bytes, as if it began at absolute stream position base;
    // trailing bytes follow the records (where the game file would start),
    // and the continue offset points at them.
    std::vector<uint8_t> Build(uint32_t base = 0, const std::vector<uint8_t>& trailing = {}) const;

    // A name or text in the vault's own string form.
    void PutString(std::vector<uint8_t>& out, const std::string& text) const;
    void PutFrame(std::vector<uint8_t>& out, const FrameRecord& frame) const;

    static void PutU8(std::vector<uint8_t>& out, uint8_t v);
    static void PutU16(std::vector<uint8_t>& out, uint16_t v);
    static void PutU32(std::vector<uint8_t>& out, uint32_t v);

    std::string version;
    bool indexed;

private:
    struct Record {
        std::string indexName;
        std::vector<uint8_t> bytes; // tag, sizes, body
    };
    std::vector<Record> records_;
};

// The stored canvas pixel block of a canvas actor's record: flags, width,
// height, packed size and the 0xAARRGGBB pixels (blue, green, red, alpha
// bytes) packed with the codec of the game-file version (below 19 the
// arithmetic code, 19 LZO1X, from 20 NRV2B). Sizes can be overridden and
// the packed bytes cut short to build damaged blocks. Boxes have no stored
// form: they are made at run time only.
struct CanvasBlockRecord {
    uint32_t flags = 1;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    std::optional<uint32_t> packedSizeOverride;
    size_t cutPacked = 0; // bytes dropped from the end of the packed pixels

    std::vector<uint8_t> Build(uint32_t gameVersion) const;
};
