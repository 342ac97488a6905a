// Sprite resources made in memory for the sprite-node and frame tests and
// the render benchmark: frames given as RGB565 pixel grids are encoded by the
// vault writer's RLE encoder (opaque kind-2 runs), read back through the
// frame's own data reader, and handed to hand-made actions of a hand-made
// resource.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/EngineString.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxSpriteResource.h"
#include "support/VaultWriter.h"

struct FrameSpec {
    int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    std::vector<int32_t> pixels;  // RGB565 per pixel, -1 transparent; row by row

    static FrameSpec Solid(int32_t w, int32_t h, uint16_t colour, int32_t ox = 0, int32_t oy = 0)
    {
        FrameSpec f{w, h, ox, oy, {}};
        f.pixels.assign((size_t)w * h, colour);
        return f;
    }
    // One character a pixel: '.' transparent, any other an opaque Colour(c).
    static FrameSpec Rows(const std::vector<std::string>& rows, int32_t ox, int32_t oy)
    {
        FrameSpec f{rows.empty() ? 0 : (int32_t)rows[0].size(), (int32_t)rows.size(), ox, oy, {}};
        for (const std::string& row : rows)
            for (char c : row)
                f.pixels.push_back(c == '.' ? -1 : Colour(c));
        return f;
    }
    static uint16_t Colour(char c) { return (uint16_t)(0x0841u * (unsigned)(c & 0x1F) + 0x20u); }

    // The picture as 0xAARRGGBB words whose channels round-trip through RGB565.
    FrameImage Image() const
    {
        FrameImage image{width, height, {}};
        for (int32_t p : pixels) {
            if (p < 0) {
                image.argb.push_back(0);
                continue;
            }
            uint32_t r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p << 3) & 0xF8;
            image.argb.push_back(0xFF000000u | r << 16 | g << 8 | b);
        }
        return image;
    }
};

struct ActionSpec {
    std::string name;
    uint32_t id = 0;
    int16_t frameRate = 0;
    std::vector<FrameSpec> frames;
};

// Fills a zeroed frame from a spec through the frame's own data reader.
inline void BuildFrame(GxRleFrame& frame, const FrameSpec& spec)
{
    frame.offsetX = spec.offsetX;
    frame.offsetY = spec.offsetY;
    frame.width = spec.width;
    frame.height = spec.height;
    std::vector<uint8_t> block = EncodeRleBlock(spec.Image(), FrameKind::Rgb565);
    std::vector<uint8_t> data;
    VaultWriter::PutU32(data, (uint32_t)block.size());
    VaultWriter::PutU32(data, (uint32_t)block.size());
    data.insert(data.end(), block.begin(), block.end());
    ByteReader in(data.data(), data.size());
    if (!frame.ReadData(in)) {
        std::fprintf(stderr, "fixture frame %dx%d did not read back\n", spec.width, spec.height);
        std::abort();
    }
}

// The caller deletes the resource after every node that shows it.
inline GxSpriteResource* MakeSpriteResource(const std::string& name, const std::vector<ActionSpec>& actions)
{
    GxSpriteResource* resource = new GxSpriteResource(EngineString(name.c_str()));
    for (const ActionSpec& spec : actions) {
        GxSpriteAction* action =
            new GxSpriteAction(EngineString(spec.name.c_str()), EngineString(""), 0, 0, 0, 0, spec.frameRate);
        action->id = spec.id;
        if (!spec.frames.empty()) {
            size_t n = spec.frames.size();
            GxRleFrame* block = (GxRleFrame*)engine_calloc(n, sizeof(GxRleFrame));
            for (size_t i = 0; i < n; ++i)
                BuildFrame(*new (&block[i]) GxRleFrame(), spec.frames[i]);
            action->AdoptFrames(block, (int32_t)n);
        }
        resource->AddAction(action);
    }
    return resource;
}
