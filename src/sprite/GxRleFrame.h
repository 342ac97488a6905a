// One picture of a sprite as run-length-encoded lines: per pixel row a list
// of runs (segments), each fully opaque or translucent, with 2-, 3- or 4-byte
// pixels. The pixel data is one block in a host form of its own: line records
// and segment records as in the file, but the file's 32-bit address
// placeholders are replaced by offsets inside the block, and every count,
// run bound, pixel kind and size is checked once when the block is read, so
// drawing and hit tests trust it. Lazily stored frames keep their block in
// purgeable memory and read it again from the vault stream after a purge.
//
// The invariant every operation relies on: a frame either has a data block,
// validated by FixUp for exactly its width and height (height line records,
// runs inside the width, pixels inside the block), or it has none and shows
// nothing: it draws nothing, hits nothing, collides with nothing and decodes
// to transparent pixels. A frame has none when its record carries no pixel
// data (old vaults, a full size of 0, sizes of 0 x 0), when the data was
// damaged, and while a lazy frame's block is not loaded or was purged and
// cannot be read again. AcquireData is the one road to the block: it
// answers true only with the block present (and, when purgeable, locked),
// and Lines, Segments and Pixels are read only between it and UnlockData.
// Width and height alone promise nothing about the block.
#pragma once
#include <cstdint>

#include "sprite/GxColorXform.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxTypes.h"

class ByteReader;
class GxVaultStream;
struct GxCollisionBits;
struct GxGlTextureRef;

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
// Farthest frame offset from the hot spot, in pixels either way: node
// positions (GxFixed) reach 2^20 pixels, and offset plus width stays inside.
constexpr int32_t kGxMaxFrameOffset = 1 << 19;

class GxRleFrame {
public:
    // Reads a frame record. With VaultMinorVersion 2 or more the pixel data
    // follows. A lazy frame read straight from the vault stream (vault given,
    // in reading vault->rw) records its data position and skips the data,
    // unless its full size is 0 (nothing to fetch: a frame without pixels);
    // a lazy frame read from anywhere else (an unpacked body) is read at once.
    // A frame whose size, offsets or pixel data are damaged is kept without
    // pixels and marked damaged. False, leaving the frame freed, only for a
    // record that ends early or storage that cannot be had.
    bool Read(ByteReader& in, GxVaultStream* vault);
    // Reads pixel data (full size, stored size, block) into a validated data
    // block. False when the stream ends early, storage cannot be had, or the
    // block is damaged (which also sets damaged); the frame is then without
    // data, and the stored bytes are consumed whenever they are there. A
    // full size of 0 reads as true without a block. A purgeable block (a
    // lazy frame's) is left locked for the caller.
    bool ReadData(ByteReader& in);

    // Screen rectangle covered under a composite transform.
    GxRect Bounds(const GxTransform& t) const;
    // Draws into a target, clipped to clip (inclusive). orderStamp is used
    // only as the depth of an OpenGL ES quad.
    void Draw(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
              int32_t orderStamp);
    // Whether a non-transparent pixel lies at (x, y) relative to the hot spot.
    bool HitTest(int32_t x, int32_t y);
    // The number of pixels the runs draw; 0 for a frame without pixel data.
    // Loads a lazy frame's data.
    int32_t PixelCount();
    // The frame's collision bitmap, built on first request and kept; none
    // when the frame has no pixel data or the bitmap would be larger than
    // the largest data block (kGxMaxFrameBlock).
    GxCollisionBits* CollisionBits(GxFixed xScale, GxFixed yScale);
    // Releases everything the frame owns and clears its fields.
    void Free();

    // Decoding and encoding (GxRleFrameEncode.cpp). ToCanvas: a new scratch
    // canvas ("fromSprite", not in the vault) of the frame's pixels inside a
    // border of 0 or 1 transparent pixels; origin receives -offset. None
    // for a frame beyond the canvas limits.
    class GxCanvasResource* ToCanvas(int32_t& originX, int32_t& originY, int32_t border);
    // A new frame: this one scaled, through box averaging or interpolation.
    GxRleFrame* MakeScaled(GxFixed xScale, GxFixed yScale);
    // Builds the frame from the top-left width x height pixels of a target,
    // trimming the transparent border; false (an empty frame) when no pixel
    // is visible or the visible part is wider than a frame can be.
    bool Encode(const GxPaintTarget& source, int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                int32_t deltaX, int32_t deltaY);

    // Whether the pixel data is present; a snapshot for the owning thread,
    // which a purge on another thread may change at any moment.
    bool HasData() const { return data != nullptr; }
    // The block's parts: only while the block is held (AcquireData), or for
    // a frame whose block is not purgeable (made by Encode or read at once).
    const GxRleLine* Lines() const { return (const GxRleLine*)data; }
    const GxRleSegment* Segments() const { return (const GxRleSegment*)((const uint8_t*)data + (size_t)height * 8); }
    const uint8_t* Pixels(const GxRleSegment& s) const { return (const uint8_t*)data + s.pixelOffset; }

    uint8_t flags = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t width = 0, height = 0;
    int32_t deltaX = 0, deltaY = 0;
    GxCollisionBits* collisionBits = nullptr;
    void* data = nullptr;      // the data block; the owner pointer of a purgeable block
    uint32_t dataSize = 0;     // bytes of the data block
    uint8_t purgeable = 0;
    uint8_t damaged = 0;       // size, offsets or pixel data damaged: shown without pixels
    uint32_t dataPosition = 0; // vault stream position of a lazy frame's data; 0 none
    GxVaultStream* stream = nullptr; // the counted vault stream a lazy frame reloads from
    GxGlTextureRef* textureSlot = nullptr; // OpenGL ES texture, made on the first GL draw
    // The opaque runs of other kinds than RGB565 as the 16-bit screen's
    // blitter writes them without a transform, made on the first such draw:
    // width x height pixels, a run at its row and first column; shadowBlitter
    // is the blitter that made it. The frame's pixels never change, so it
    // stays right until the frame is freed.
    uint16_t* shadow = nullptr;
    GxBlitFn shadowBlitter = nullptr;
    uint32_t shadowSize = 0;
    uint8_t shadowRefused = 0; // nothing to convert, or the blitter's result depends on the screen
    // Whether every row is one opaque run across the whole width, found on
    // the first draw (0 not yet known, 1 yes, 2 no); the pixels never change.
    uint8_t opaqueRectangle = 0;
    bool IsOpaqueRectangle() const { return opaqueRectangle == 1; }

    // Validates a host-form block of size bytes for a frame of the given
    // size, replacing the placeholders by offsets. Shared with encoders.
    static bool FixUp(uint8_t* block, uint32_t size, int32_t width, int32_t height);

private:
    // Reads a lazy frame's data again from its vault stream, restoring the
    // stream's position; a block read is left locked for the caller. False
    // without a data position or an open stream, and for a damaged frame
    // (reported on stderr the one time it is found); true without a block
    // for data of full size 0.
    bool Reload();
    // The data block present and locked, loading a lazy frame's when it is
    // missing; false, with nothing to unlock, when the frame has none.
    bool AcquireData();
    void UnlockData();
    // A new scratch canvas of the frame's pixels inside a border of 0 or 1
    // transparent pixels; none beyond the canvas limits, and with
    // pixelsOnly none for a frame without a run to show.
    class GxCanvasResource* Decode(int32_t border, bool pixelsOnly);
    // Whether some line has a run. The block must be held.
    bool HasRuns() const;
    // Draws the held block's runs into a 32-bit canvas target, inside a
    // border of border pixels.
    void DecodeHeld(GxPaintTarget& target, int32_t border) const;
    void DrawRuns(GxPaintTarget& target, const GxRect& bounds, const GxColorXform& xform, const GxRect& clip);
    void DrawScaled(GxPaintTarget& target, const GxRect& bounds, const GxColorXform& xform, const GxRect& clip);
    // One textured quad over the frame's bounds; the texture is decoded
    // from the runs on the first GL draw and kept.
    void DrawGl(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, int32_t orderStamp);
    void DropData();
    // The shadow for drawing with the opaque blitter, made when missing;
    // none when the frame has none to give. The block must be held.
    const uint16_t* Shadow(const GxPaintTarget& target, const GxColorXform& xform, GxBlitFn opaque);
    void DropShadow();
    // The block must be held.
    bool FindOpaqueRectangle() const;
};
