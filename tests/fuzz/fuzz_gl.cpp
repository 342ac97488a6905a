// Fuzzes the sprite engine's OpenGL ES path on a stand-in GL table that
// draws nothing but reads every buffer and vertex array it is handed (so
// the sanitizers see sizes that are off): textures of any size and
// maximum, with and without inset and opacity, quads and fills at any
// position and depth, and canvases and boxes drawn under any transform,
// colour transform and type onto an OpenGL surface.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/GlesLoader.h"
#include "sprite/GxBoxResource.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxPaintTarget.h"
#include "support/GlesStandIn.h"

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    template <typename T>
    T Take()
    {
        T v{};
        const size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (gles_stand_in::Install(), true);
    (void)ready;
    static SDL_Surface* surface = [] {
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, 16, 0xF800, 0x07E0, 0x001F, 0);
        s->flags |= SDL_OPENGL;
        return s;
    }();
    Input in{data, size};
    gles_stand_in::maxSize = 2 + in.Take<uint16_t>() % 600;

    // A texture of any size, from pixels the input fills.
    const int32_t w = in.Take<int16_t>() % 200, h = in.Take<int16_t>() % 200;
    const uint8_t flags = in.Take<uint8_t>();
    std::vector<uint32_t> pixels(w > 0 && h > 0 ? (size_t)w * h : 1);
    for (uint32_t& px : pixels)
        px = in.n ? in.Take<uint32_t>() : px;
    GxGlTextureRef* slot = nullptr;
    GxGlTextureSet::Store(slot, GxGlTexture::Create(pixels.data(), w, h, flags & 1, flags & 2));
    GxColorXform xform = GxColorXform::Make(in.Take<uint8_t>(), in.Take<uint8_t>(), in.Take<uint8_t>(),
                                            in.Take<uint8_t>(), in.Take<uint8_t>(), in.Take<uint8_t>(),
                                            in.Take<uint8_t>());
    GxPaintTarget target(surface);
    if (slot) {
        DrawGlQuad(target, xform, flags & 4, *slot);
        GxGlDrawTexturedQuad(in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(),
                             in.Take<int32_t>(), *slot);
    }
    GxGlFillRect(in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int32_t>(),
                 1, 2, 3, 4);

    // A canvas and a box under any transform.
    const GxTransform t{in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>()};
    const GxRect clip{0, 0, 63, 47};
    if (w > 0 && h > 0) {
        GxCanvasResource canvas(EngineString("fuzz"), w, h);
        std::memcpy(canvas.block.pixels, pixels.data(), pixels.size() * 4);
        canvas.block.flags = flags >> 4 & 1;
        GxCanvasResource::DrawScaled(canvas.block, target, t, xform, clip, 0, in.Take<int32_t>());
        GxCanvasResource::DrawScaled(canvas.block, target, t, xform, clip, 0, 0);
    }
    GxBoxResource box(EngineString("box"), in.Take<int16_t>(), in.Take<int16_t>(), in.Take<uint32_t>(),
                      in.Take<uint8_t>() % 4);
    box.Draw(target, t, xform, clip, in.Take<int32_t>());

    if (flags & 8)
        GxGlTextureSet::ReleaseAll();
    else
        GxGlTextureSet::ReleaseSlot(slot);
    return 0;
}
