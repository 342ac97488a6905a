// One picture of a sprite as run-length-encoded lines: per pixel row a list
// of runs (segments), each fully opaque or translucent, with 2-, 3- or 4-byte
// pixels. The pixel data is one block in a host form of its own: line records
// and segment records as in the file, but the file's 32-bit address
// placeholders are replaced by offsets inside the block, and every count,
// run bound, pixel kind and size is checked once when the block is read, so
// drawing and hit tests trust it. Lazily stored frames keep their block in
// purgeable memory and read it again from the vault stream after a purge.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "sprite/GxColorXform.h"
#include "sprite/GxTypes.h"

class GxPaintTarget;
class GxVaultStream;
struct GxCollisionBits;

// Frame flags.
enum : uint8_t {
    kGxFrameTranslucent = 1, // some segment is translucent
    kGxFrameLinesNotOwned = 2,
    kGxFrameLazy = 4, // pixel data is fetched from the vault stream on first use
};

// Segment word: bits 0-12 last x, 13-25 first x, 26 translucent, 27 pixels not
// owned, 29-31 pixel kind (bytes per pixel).
constexpr uint32_t kGxSegTranslucent = 1u << 26;
inline int32_t GxSegLast(uint32_t w) { return (int32_t)(w & 0x1FFF); }
inline int32_t GxSegFirst(uint32_t w) { return (int32_t)((w >> 13) & 0x1FFF); }
inline int GxSegKind(uint32_t w) { return (int)(w >> 29); }
inline bool GxSegIsTranslucent(uint32_t w) { return (w & kGxSegTranslucent) != 0; }

// Host form of a line record (8 bytes, as in the file): segment count, line
// flags and, in place of the address placeholder, the index of the line's
// first segment record.
struct GxRleLine {
    uint16_t count;
    uint16_t flags;
    uint32_t firstSegment;
};
// Host form of a segment record: offset of its pixels from the block start,
// and the segment word.
struct GxRleSegment {
    uint32_t pixelOffset;
    uint32_t word;
};
static_assert(sizeof(GxRleLine) == 8 && sizeof(GxRleSegment) == 8);

// Largest frame data block accepted from a file.
constexpr uint32_t kGxMaxFrameBlock = 64u << 20;
// Frames are at most this wide (13-bit x positions).
constexpr int32_t kGxMaxFrameWidth = 8192;

class GxRleFrame {
public:
    // Reads a frame record. With VaultMinorVersion 2 or more the pixel data
    // follows: read at once, or for a lazy frame read through a vault stream,
    // its position recorded and the data skipped. Returns false for a record
    // that ends early or whose sizes or data lie; the frame is then freed.
    bool Read(SDL_RWops* stream);
    // Reads pixel data (full size, stored size, block) at the stream's
    // position into a validated data block. False on a damaged block, which
    // leaves the frame without data; the stream is always left after the
    // stored bytes when they are there.
    bool ReadData(SDL_RWops* stream);
    // Reads a lazy frame's data again from its vault stream, keeping the
    // stream's position. False without a data position or stream.
    bool Reload();

    // Screen rectangle covered under a composite transform.
    GxRect Bounds(const GxTransform& t) const;
    // Draws into a target, clipped to clip (inclusive). orderStamp is used
    // only as the depth of an OpenGL ES quad.
    void Draw(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
              const GxRect& clip, int32_t orderStamp);
    // Whether a non-transparent pixel lies at (x, y) relative to the hot spot.
    bool HitTest(int32_t x, int32_t y);
    // The frame's collision bitmap, built on first request and kept.
    GxCollisionBits* CollisionBits(GxFixed xScale, GxFixed yScale);
    // Releases everything the frame owns and clears its fields.
    void Free();

    // Builds a frame's data block from host-form parts already validated by
    // the caller (used by encoders of run-time frames): takes the block.
    bool HasData() const { return data != nullptr; }
    const GxRleLine* Lines() const { return (const GxRleLine*)data; }
    const GxRleSegment* Segments() const { return (const GxRleSegment*)(data + (size_t)height * 8); }
    const uint8_t* Pixels(const GxRleSegment& s) const { return data + s.pixelOffset; }

    uint8_t flags = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t width = 0, height = 0;
    int32_t deltaX = 0, deltaY = 0;
    GxCollisionBits* collisionBits = nullptr;
    uint8_t* data = nullptr;   // owner pointer of a purgeable block when purgeable
    uint32_t dataSize = 0;     // bytes of the data block
    uint8_t purgeable = 0;
    uint32_t dataPosition = 0; // vault stream position of a lazy frame's data
    GxVaultStream* stream = nullptr; // the vault stream a lazy frame reloads from (counted)
    void* textureSlot = nullptr;     // OpenGL ES texture, made on the first GL draw

private:
    bool EnsureData();
    void LockData();
    void UnlockData();
    void DrawScaled(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                    const GxRect& clip);
    void DrawGl(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                int32_t orderStamp);
    bool FixUp(uint32_t fullSize);
    void DropData();
};
