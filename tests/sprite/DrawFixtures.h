// Fixtures of the drawing tests: 32-bit buffers with a paint target over
// them, seeded random pictures (opaque, translucent and transparent pixels
// in patches, so runs of every length occur), frames encoded from pictures
// by the vault writer's encoder, hand-made sprite resources and canvases
// filled from pictures, and the opacity mask of a node as drawn.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/EngineString.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNode.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxSpriteResource.h"
#include "support/VaultWriter.h"

// A width x height buffer of 0xAARRGGBB words and a paint target over it.
struct BufferTarget {
    int width, height;
    std::vector<uint32_t> pixels;
    GxPaintTarget target;

    BufferTarget(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels((size_t)w * h, fill)
    {
        if (!GxPaintTarget::FromBuffer(target, pixels.data(), w, h)) {
            std::fprintf(stderr, "buffer target %dx%d not made\n", w, h);
            std::abort();
        }
    }
    ~BufferTarget() { SDL_FreeSurface(target.surface); }
    BufferTarget(const BufferTarget&) = delete;
    BufferTarget& operator=(const BufferTarget&) = delete;

    uint32_t& At(int x, int y) { return pixels[(size_t)y * width + x]; }
    GxRect Whole() const { return GxRect{0, 0, width - 1, height - 1}; }
};

// Random picture: patches of transparent, opaque and (when translucent)
// translucent pixels; opaque share and patch length vary with the seed.
inline FrameImage RandomPicture(int w, int h, uint32_t seed, bool translucent, int transparentPercent = 35)
{
    std::mt19937 rng(seed);
    FrameImage img{w, h, std::vector<uint32_t>((size_t)w * h)};
    for (int y = 0; y < h; y++) {
        int x = 0;
        while (x < w) {
            int len = 1 + (int)(rng() % 7);
            int kind = (int)(rng() % 100);
            for (int i = 0; i < len && x < w; i++, x++) {
                uint32_t rgb = rng() & 0xFFFFFF;
                uint32_t a = kind < transparentPercent ? 0 : (translucent && kind % 3 == 0) ? 1 + rng() % 254 : 255;
                img.At(x, y) = a == 0 ? 0 : (a << 24 | rgb);
            }
        }
    }
    return img;
}

// Reads a frame from the pixel data the vault writer encodes from image.
inline void LoadFrame(GxRleFrame& frame, const FrameImage& image, int hotX, int hotY,
                      FrameKind kind = FrameKind::Auto, int deltaX = 0, int deltaY = 0)
{
    bool translucent = false;
    std::vector<uint8_t> block = EncodeRleBlock(image, kind, &translucent);
    frame.flags = translucent ? kGxFrameTranslucent : 0;
    frame.offsetX = -hotX;
    frame.offsetY = -hotY;
    frame.width = image.width;
    frame.height = image.height;
    frame.deltaX = deltaX;
    frame.deltaY = deltaY;
    std::vector<uint8_t> data;
    VaultWriter::PutU32(data, (uint32_t)block.size());
    VaultWriter::PutU32(data, (uint32_t)block.size());
    data.insert(data.end(), block.begin(), block.end());
    ByteReader in(data.data(), data.size());
    if (!frame.ReadData(in)) {
        std::fprintf(stderr, "fixture frame %dx%d did not read back\n", image.width, image.height);
        std::abort();
    }
}

struct PictureFrame {
    FrameImage image;
    int hotX = 0, hotY = 0;
    FrameKind kind = FrameKind::Auto;
    int deltaX = 0, deltaY = 0;
};

// A hand-made sprite resource of one action; the caller deletes it after
// every node that shows it.
inline GxSpriteResource* SpriteOf(const std::string& name, const std::vector<PictureFrame>& frames,
                                  const std::string& actionName = "walk")
{
    GxSpriteResource* r = new GxSpriteResource(EngineString(name.c_str()));
    GxSpriteAction* a = new GxSpriteAction(EngineString(actionName.c_str()), EngineString(""), 0, 0, 0, 0, 0);
    GxRleFrame* block = (GxRleFrame*)engine_calloc(frames.size(), sizeof(GxRleFrame));
    for (size_t i = 0; i < frames.size(); i++) {
        const PictureFrame& f = frames[i];
        LoadFrame(*new (&block[i]) GxRleFrame(), f.image, f.hotX, f.hotY, f.kind, f.deltaX, f.deltaY);
    }
    a->AdoptFrames(block, (int32_t)frames.size());
    r->AddAction(a);
    return r;
}

// A canvas resource holding image's pixels.
inline GxCanvasResource* CanvasOf(const FrameImage& image, uint32_t flags = kGxCanvasAlpha)
{
    GxCanvasResource* c = new GxCanvasResource(EngineString("canvas"), image.width, image.height);
    c->block.flags = flags;
    std::copy(image.argb.begin(), image.argb.end(), c->block.pixels);
    return c;
}

// The pixels a node draws into an empty w x h buffer whose alpha is not 0.
inline std::vector<uint8_t> DrawnMask(GxImage* node, int w, int h)
{
    BufferTarget b(w, h);
    node->Draw(b.target, b.Whole());
    std::vector<uint8_t> mask((size_t)w * h);
    for (size_t i = 0; i < mask.size(); i++)
        mask[i] = (b.pixels[i] >> 24) != 0;
    return mask;
}

// The pixels of a rectangle clipped to w x h.
inline std::vector<uint8_t> RectMask(const GxRect& r, int w, int h)
{
    std::vector<uint8_t> mask((size_t)w * h);
    for (int y = std::max(r.y0, 0); y <= std::min(r.y1, h - 1); y++)
        for (int x = std::max(r.x0, 0); x <= std::min(r.x1, w - 1); x++)
            mask[(size_t)y * w + x] = 1;
    return mask;
}
