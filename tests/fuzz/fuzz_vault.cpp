// Fuzzes the resource vault and the frame reader with arbitrary bytes. The
// first byte picks the reader and the format switches; a vault that loads has
// every indexed resource loaded, and every frame that reads is drawn (plain,
// clipped, scaled and through a colour transform), hit-tested and turned
// into a collision bitmap, on the 16-bit screen format and a 32-bit buffer;
// small frames are also copied at two scales, and fonts measure texts.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxResource.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"

namespace {

void Exercise(GxRleFrame& f, GxPaintTarget& screen, GxPaintTarget& buffer)
{
    const GxRect clip{0, 0, 31, 23};
    const GxColorXform tinted = GxColorXform::Make(100, 255, 30, 5, 0, 250, 128);
    const GxTransform transforms[] = {
        {GxFixedFromPixel(3), GxFixedFromPixel(2), 2048, 2048},
        {GxFixedFromPixel(-7), GxFixedFromPixel(20), 2048, 2048},
        {1000, -5000, 3000, 1500},
        {GxFixedFromPixel(30), 0, 90000, 70000},
    };
    for (const GxTransform& t : transforms) {
        f.Draw(screen, t, GxColorXform::Identity(), clip, 0);
        f.Draw(buffer, t, tinted, GxRect{2, 1, 20, 15}, 0);
    }
    f.HitTest(0, 0);
    // One pixel inside the frame's corner, in 64 bits: any offset the reader
    // keeps is a valid input here.
    auto inside = [](int32_t v) { return (int32_t)std::min<int64_t>((int64_t)v + 1, INT32_MAX); };
    f.HitTest(inside(f.offsetX), inside(f.offsetY));
    f.CollisionBits(2048, 2048);
}

// A font's glyph lookups and widths, and scaled copies of small frames.
void ExerciseFont(GxFontResource& font)
{
    font.TextWidth("Az \x80\xFF");
    font.TextWidthWideN(u"\u263A q", 3);
    font.GlyphFrame(0xFFFF);
}

void ExerciseScaledCopy(GxRleFrame& f)
{
    if ((int64_t)f.width * f.height > 4096)
        return;
    for (GxFixed scale : {700, 3000}) {
        GxRleFrame* copy = f.MakeScaled(scale, 4096 - scale);
        copy->Free();
        delete copy;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static std::vector<uint32_t> pixels(32 * 24);
    static SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 24, 16, 0xF800, 0x07E0, 0x001F, 0);
    GxPaintTarget screen(surface);
    GxPaintTarget buffer;
    GxPaintTarget::FromBuffer(buffer, pixels.data(), 32, 24);

    const uint8_t mode = data[0];
    const uint32_t gameVersions[] = {0, 19, 20, 40};
    GameFileVersion = gameVersions[(mode >> 1) & 3];
    if (mode & 1) {
        // A single frame record under the chosen minor version.
        const uint32_t minors[] = {0, 1, 2, 5};
        VaultMinorVersion = minors[(mode >> 3) & 3];
        ByteReader in(data + 1, size - 1);
        GxRleFrame frame;
        if (frame.Read(in, nullptr))
            Exercise(frame, screen, buffer);
        frame.Free();
    } else {
        SDL_RWops* rw = SDL_RWFromConstMem(data + 1, (int)(size - 1));
        {
            GxVault vault;
            // The vault takes the stream whatever the outcome.
            if (vault.LoadIndex(rw) && vault.IsIndexed()) {
                std::vector<EngineString> names;
                for (auto& node : vault.index)
                    names.push_back(node.key);
                for (const EngineString& name : names) {
                    for (uint32_t tag : {kGxTagSprite, kGxTagFont, kGxTagTextData, kGxTagBinaryData}) {
                        GxResource* r = vault.GetResource(tag, name);
                        GxSpriteResource* s = r ? r->ToSpriteResource() : nullptr;
                        for (int32_t a = 0; s && a < s->ActionCount(); a++)
                            for (int32_t i = 0; i < s->ActionAt(a)->frameCount; i++) {
                                Exercise(s->ActionAt(a)->frames[i], screen, buffer);
                                ExerciseScaledCopy(s->ActionAt(a)->frames[i]);
                            }
                        if (GxFontResource* f = r ? r->ToFontResource() : nullptr)
                            ExerciseFont(*f);
                    }
                    if (mode & 0x80)
                        PurgeMemory(0x100000);
                }
            }
        }
        PurgeMemory(1);
    }
    SDL_FreeSurface(buffer.surface);
    VaultMinorVersion = 0;
    CountedStrings = 0;
    StringsScrambled = 0;
    return 0;
}
