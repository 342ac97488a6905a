// Fuzzes the stored canvas pixel block and everything drawn from it. The
// first byte picks the game-file version (and so the codec); a block that
// reads is drawn at several positions, scales and qualities onto the 16-bit
// screen format and a 32-bit buffer, resized, turned into collision bitmaps
// at two scales, and encoded into a frame that is decoded again.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxRleFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static std::vector<uint32_t> pixels(40 * 30);
    static SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 16, 0xF800, 0x07E0, 0x001F, 0);
    GxPaintTarget screen(surface);
    GxPaintTarget buffer;
    GxPaintTarget::FromBuffer(buffer, pixels.data(), 40, 30);

    const uint32_t versions[] = {5, 19, 20, 40};
    GameFileVersion = versions[data[0] & 3];
    GxCanvasResource canvas(EngineString("fuzz"), 0, 0);
    ByteReader in(data + 1, size - 1);
    if (canvas.block.Read(in) && (int64_t)canvas.block.width * canvas.block.height <= 1 << 16) {
        const GxTransform transforms[] = {
            {GxFixedFromPixel(3), GxFixedFromPixel(-2), 2048, 2048},
            {-3000, 5000, 700, 900},
            {1000, 1000, 5000, 1024},
            {0, 0, 0x7FFFFFFF, 300},
        };
        const GxColorXform tinted = GxColorXform::Make(100, 255, 30, 5, 0, 250, 128);
        for (const GxTransform& t : transforms)
            for (int quality = 1; quality <= 3; quality++) {
                GxCanvasResource::DrawScaled(canvas.block, screen, t, GxColorXform::Identity(), GxRect{0, 0, 39, 29},
                                             quality, 0);
                GxCanvasResource::DrawScaled(canvas.block, buffer, t, tinted, GxRect{5, 3, 30, 20}, quality, 0);
            }
        GxCanvas node(&canvas, nullptr);
        canvas.GetCollisionBits(&node);
        node.SetScale(1500, 3100);
        canvas.GetCollisionBits(&node);
        if (canvas.block.width > 0 && canvas.block.height > 0) {
            GxPaintTarget source;
            if (GxPaintTarget::FromBuffer(source, canvas.block.pixels, canvas.block.width, canvas.block.height)) {
                GxRleFrame frame;
                frame.Encode(source, canvas.block.width, canvas.block.height, 1, 2, 3, 4);
                int32_t ox, oy;
                delete frame.ToCanvas(ox, oy, 1);
                frame.Free();
                SDL_FreeSurface(source.surface);
            }
        }
        GxCanvasResource::Resize(canvas.block, 20 + data[0] % 40, 15 + data[0] % 30);
        canvas.Refresh();
    }
    SDL_FreeSurface(buffer.surface);
    GameFileVersion = 0;
    return 0;
}
