// Fuzzes the resource vault and the frame reader with arbitrary bytes. The
// first byte picks the reader and the format switches; a vault that loads has
// every indexed resource loaded, and every frame that reads is drawn (plain,
// clipped, scaled and through a colour transform) on the 16-bit screen
// format, a 32-bit buffer and an OpenGL ES surface (a stand-in GL table that
// reads what it is handed), hit-tested, turned into a collision bitmap,
// counted and decoded; every sprite's frames are also shown by sprite nodes,
// plain, scaled through a scale cache and tiled, which are drawn, hit-tested
// and collided with an opaque sprite and a box-collision box. Small frames
// are also copied at two scales, and fonts measure texts.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "sprite/GxBox.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxResource.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"
#include "support/GlesStandIn.h"

namespace {

struct Targets {
    GxPaintTarget& screen;
    GxPaintTarget& buffer;
    GxPaintTarget& gl;
};

void Exercise(GxRleFrame& f, const Targets& targets)
{
    GxPaintTarget& screen = targets.screen;
    GxPaintTarget& buffer = targets.buffer;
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
        f.Draw(targets.gl, t, tinted, clip, 3);
    }
    f.PixelCount();
    if ((int64_t)f.width * f.height <= 4096) {
        int32_t ox, oy;
        delete f.ToCanvas(ox, oy, 1);
    }
    f.HitTest(0, 0);
    // One pixel inside the frame's corner, in 64 bits: any offset the reader
    // keeps is a valid input here.
    auto inside = [](int32_t v) { return (int32_t)std::min<int64_t>((int64_t)v + 1, INT32_MAX); };
    f.HitTest(inside(f.offsetX), inside(f.offsetY));
    f.CollisionBits(2048, 2048);
}

// Sprite nodes of every frame of a sprite, plain, scaled (through a scale
// cache when the frames are small) and tiled: drawn, hit-tested, and
// collided with an opaque sprite and a box-collision box. The nodes are not
// in a tree.
void ExerciseNodes(GxSpriteResource& sprite, GxSpriteResource& rock, GxPaintTarget& buffer)
{
    bool small = true;
    for (int32_t a = 0; a < sprite.ActionCount(); a++)
        for (int32_t i = 0; i < sprite.ActionAt(a)->frameCount; i++)
            small = small && (int64_t)sprite.ActionAt(a)->frames[i].width * sprite.ActionAt(a)->frames[i].height <= 1024;
    if (small)
        sprite.CacheScale(3000, 1500);
    GxSprite other(&rock, nullptr);
    other.SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(8));
    other.ComputeTransform();
    GxBox box(20, 12, 0xFF00FF00u, GxBoxResource::kFilled);
    box.boxCollision = 1;
    box.SetPosition(GxFixedFromPixel(4), GxFixedFromPixel(4));
    box.ComputeTransform();
    const GxRect clip{0, 0, 31, 23};
    for (int32_t a = 0; a < sprite.ActionCount(); a++) {
        for (int32_t i = 0; i < sprite.ActionAt(a)->frameCount; i++) {
            for (int way = 0; way < 4; way++) {
                GxSprite node(&sprite, nullptr);
                node.SetActionById(sprite.ActionAt(a)->id);
                node.SetFrame(i);
                node.SetPosition(GxFixedFromPixel(12), GxFixedFromPixel(9));
                if (way == 1)
                    node.SetScale(3000, 1500);
                else if (way >= 2)
                    node.tilingMode = way == 2 ? GxSprite::kTileHorizontal : GxSprite::kTileVertical;
                node.ComputeTransform();
                node.Draw(buffer, clip);
                node.HitTest(12, 9, 0, nullptr);
                node.HitTest(3, 20, 0, nullptr);
                GxNode::Collide(&node, &other);
                GxNode::Collide(&other, &node);
                GxNode::Collide(&node, &box);
                int32_t dx, dy;
                GxNode::MoveAndCollide(&node, &other, dx, dy, false);
            }
        }
    }
    sprite.FreeScaleCache();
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
    static SDL_Surface* glSurface = [] {
        gles_stand_in::Install();
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 24, 16, 0xF800, 0x07E0, 0x001F, 0);
        s->flags |= SDL_OPENGL;
        return s;
    }();
    // An opaque 16 x 12 sprite with its hot spot at its centre.
    static GxSpriteResource* rock = [] {
        std::vector<uint8_t> block;
        for (int y = 0; y < 12; y++) {
            const uint8_t line[8] = {1, 0, 0, 0, 0, 0, 0, 0};
            block.insert(block.end(), line, line + 8);
        }
        for (int y = 0; y < 12; y++) {
            const uint32_t word = 15u | 3u << 29;
            const uint8_t seg[8] = {0, 0, 0, 0, (uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16),
                                    (uint8_t)(word >> 24)};
            block.insert(block.end(), seg, seg + 8);
        }
        block.resize(block.size() + 12 * 16 * 3, 0x80);
        GxSpriteResource* r = new GxSpriteResource(EngineString("rock"));
        GxSpriteAction* a = new GxSpriteAction(EngineString("a"), EngineString(""), 0, 0, 0, 0, 0);
        GxRleFrame* frame = new (engine_calloc(1, sizeof(GxRleFrame))) GxRleFrame();
        frame->offsetX = -8;
        frame->offsetY = -6;
        frame->width = 16;
        frame->height = 12;
        frame->data = engine_malloc(block.size());
        memcpy(frame->data, block.data(), block.size());
        frame->dataSize = (uint32_t)block.size();
        if (!GxRleFrame::FixUp((uint8_t*)frame->data, frame->dataSize, 16, 12))
            abort();
        a->AdoptFrames(frame, 1);
        r->AddAction(a);
        return r;
    }();
    GxPaintTarget screen(surface);
    GxPaintTarget buffer;
    GxPaintTarget::FromBuffer(buffer, pixels.data(), 32, 24);
    GxPaintTarget gl(glSurface);
    const Targets targets{screen, buffer, gl};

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
            Exercise(frame, targets);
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
                                Exercise(s->ActionAt(a)->frames[i], targets);
                                ExerciseScaledCopy(s->ActionAt(a)->frames[i]);
                            }
                        if (s)
                            ExerciseNodes(*s, *rock, buffer);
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
    GxGlTextureSet::ReleaseAll();
    SDL_FreeSurface(buffer.surface);
    VaultMinorVersion = 0;
    CountedStrings = 0;
    StringsScrambled = 0;
    return 0;
}
