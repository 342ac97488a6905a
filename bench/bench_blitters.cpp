// Peers: SDL 1.2's RLE-accelerated SDL_BlitSurface of the same sprite, and
// the copy limit: a plain loop of memcpy calls copying the same 64 x 64
// rectangles row by row, against which the opaque square (every pixel of
// the rectangle drawn, as the copy writes it) compares.
//
// Drawing RLE sprites onto the RGB565 screen through the paint target's
// blitters, and the speed of reading (validating, unpacking) frame data.
// Each drawing benchmark blits a 64 x 64 sprite at 20 places over a
// 320 x 240 screen; the rate counter is sprite area per second. The rows
// of the engine's own drawing come at each width of its lanes: /level:0
// the plain loops, /level:1 SSE2, /level:2 AVX2 (the player's choice where
// the processor has it).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core Intel Xeon virtual machine at 2.6 GHz
// at a load average of 1.9 to 2.7 from other builds. Against the copy
// limit, 5.5 us [5.4 - 7.1] for the twenty rectangles, the opaque square
// takes 5.9 us [5.8 - 6.2] with the plain loops, 6.7 us [6.1 - 8.3] with
// SSE2 and 5.9 us [5.7 - 8.3] with AVX2: 0.82 to 0.93 of the copy limit's
// speed. Against SDL's RLE blits (AVX2 lanes): the opaque disc 5.4 us
// [5.2 - 5.9] against 34.5 us [34.4 - 34.9] (0.16 of SDL's time), as 24-bit
// runs 6.0 us [5.8 - 6.3] against SDL's 32-bit 344 us [339 - 345], the
// translucent rim 19.5 us [19.4 - 23.0] against 56.4 us [56.0 - 58.6]
// (0.35), the colour transform 14.9 us [14.6 - 15.1] against the plain
// colour-keyed 34.5 us (0.43), the alpha transform 21.6 us [21.5 - 21.7]
// against surface alpha 46.4 us [46.0 - 62.1] (0.47).
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxBlitters.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxRleFrame.h"
#include "support/VaultWriter.h"

namespace {

constexpr int kScreenW = 320, kScreenH = 240, kSize = 64, kPlaces = 20;

// A disc with a soft rim: transparent outside, opaque inside, translucent
// on the rim when soft is set.
FrameImage Disc(bool soft)
{
    FrameImage img{kSize, kSize, std::vector<uint32_t>((size_t)kSize * kSize)};
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            double d = std::hypot(x - 31.5, y - 31.5);
            uint32_t rgb = (uint32_t)((x * 4) << 16 | (y * 4) << 8 | ((x + y) * 2 & 0xFF));
            uint32_t a = d < 26 ? 255 : d < 32 ? (soft ? (uint32_t)(255 * (32 - d) / 6) & 0xF8 : 255) : 0;
            if (rgb == 0xFF00FF)
                rgb = 0xFE00FF;
            img.At(x, y) = a ? a << 24 | rgb : 0x00FF00FF;
        }
    return img;
}

// An opaque square of the same colours: one run a line, the whole rectangle.
FrameImage Square()
{
    FrameImage img = Disc(false);
    for (uint32_t& pixel : img.argb)
        pixel |= 0xFF000000u;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++)
            if (img.At(x, y) == 0xFFFF00FFu)
                img.At(x, y) = 0xFFFE00FFu;
    return img;
}

double DiscArea() { return (double)kSize * kSize; }

struct Screen {
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, kScreenW, kScreenH, 16, 0xF800, 0x07E0, 0x001F, 0);
    ~Screen() { SDL_FreeSurface(surface); }
};

void Place(int i, int& x, int& y)
{
    x = (i * 53) % (kScreenW - kSize);
    y = (i * 37) % (kScreenH - kSize);
}

GxRleFrame ReadFrame(const FrameImage& img, FrameKind kind, bool packed = false)
{
    VaultMinorVersion = 5;
    VaultWriter w("2.1.5");
    FrameRecord rec = FrameRecord::FromImage(img, 0, 0, kind);
    rec.packed = packed;
    std::vector<uint8_t> b;
    w.PutFrame(b, rec);
    ByteReader in(b.data(), b.size());
    GxRleFrame f;
    f.Read(in, nullptr);
    return f;
}

void Ours(benchmark::State& state, const FrameImage& img, FrameKind kind, const GxColorXform& xform)
{
    Screen screen;
    GxRleFrame frame = ReadFrame(img, kind);
    const int level = (int)state.range(0);
    if (level == 2 && !GxBlitters::HasAvx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    GxBlitters::vectorLevel = level;
    GxPaintTarget target(screen.surface);
    GxBlitters::vectorLevel = 2;
    const GxRect clip{0, 0, kScreenW - 1, kScreenH - 1};
    for (auto _ : state) {
        for (int i = 0; i < kPlaces; i++) {
            int x, y;
            Place(i, x, y);
            frame.Draw(target, GxTransform{GxFixedFromPixel(x), GxFixedFromPixel(y), 2048, 2048}, xform, clip, 0);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(DiscArea() * kPlaces * (double)state.iterations(), benchmark::Counter::kIsRate);
    frame.Free();
}

// SDL's peer: the same picture as a 32-bit or RGB565 surface, colour-keyed
// or with per-pixel alpha, RLE-accelerated.
void Sdl(benchmark::State& state, bool soft, int depth, uint8_t surfaceAlpha)
{
    Screen screen;
    FrameImage img = Disc(soft);
    SDL_Surface* src = SDL_CreateRGBSurface(SDL_SWSURFACE, kSize, kSize, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                            0xFF000000);
    memcpy(src->pixels, img.argb.data(), img.argb.size() * 4);
    if (depth == 16) {
        SDL_Surface* s16 = SDL_CreateRGBSurface(SDL_SWSURFACE, kSize, kSize, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_SetAlpha(src, 0, 255);
        SDL_BlitSurface(src, nullptr, s16, nullptr);
        SDL_FreeSurface(src);
        src = s16;
    }
    if (soft) {
        SDL_SetAlpha(src, SDL_SRCALPHA | SDL_RLEACCEL, 255);
    } else {
        SDL_SetColorKey(src, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(src->format, 0xFF, 0x00, 0xFF));
        SDL_SetAlpha(src, surfaceAlpha != 255 ? SDL_SRCALPHA | SDL_RLEACCEL : 0, surfaceAlpha);
    }
    for (auto _ : state) {
        for (int i = 0; i < kPlaces; i++) {
            int x, y;
            Place(i, x, y);
            SDL_Rect to = {(Sint16)x, (Sint16)y, 0, 0};
            SDL_BlitSurface(src, nullptr, screen.surface, &to);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(DiscArea() * kPlaces * (double)state.iterations(), benchmark::Counter::kIsRate);
    SDL_FreeSurface(src);
}

// The copy limit: the sprite's whole 64 x 64 rectangle as an RGB565 picture,
// copied row by row to the same places by glibc's memcpy (the row length is
// read at run time, so the compiler cannot turn the call into inline moves).
void BM_CopyLimit(benchmark::State& state)
{
    Screen screen;
    std::vector<uint16_t> picture((size_t)kSize * kSize, 0x1234);
    uint8_t* pixels = (uint8_t*)screen.surface->pixels;
    const int pitch = screen.surface->pitch;
    volatile size_t rowBytesAtRunTime = kSize * 2;
    const size_t rowBytes = rowBytesAtRunTime;
    for (auto _ : state) {
        for (int i = 0; i < kPlaces; i++) {
            int x, y;
            Place(i, x, y);
            for (int row = 0; row < kSize; row++)
                memcpy(pixels + (size_t)(y + row) * pitch + (size_t)x * 2, &picture[(size_t)row * kSize], rowBytes);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(DiscArea() * kPlaces * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyLimit);

const GxColorXform kColour = GxColorXform::Make(200, 180, 255, 20, 0, 10, 255);
const GxColorXform kAlpha = GxColorXform::Make(255, 255, 255, 0, 0, 0, 128);

// The opaque square as RGB565 runs: the same rectangles as the copy limit.
void BM_OpaqueSquare565_Ours(benchmark::State& s) { Ours(s, Square(), FrameKind::Rgb565, GxColorXform::Identity()); }
// Opaque sprite, pixels stored as RGB565 runs / as 24-bit runs.
void BM_Opaque565_Ours(benchmark::State& s) { Ours(s, Disc(false), FrameKind::Rgb565, GxColorXform::Identity()); }
void BM_Opaque565_SdlRle(benchmark::State& s) { Sdl(s, false, 16, 255); }
void BM_Opaque24_Ours(benchmark::State& s) { Ours(s, Disc(false), FrameKind::Auto, GxColorXform::Identity()); }
void BM_Opaque32_SdlRle(benchmark::State& s) { Sdl(s, false, 32, 255); }
// Sprite with a translucent rim.
void BM_Translucent_Ours(benchmark::State& s) { Ours(s, Disc(true), FrameKind::Auto, GxColorXform::Identity()); }
void BM_Translucent_SdlRleAlpha(benchmark::State& s) { Sdl(s, true, 32, 255); }
// Colour transforms: SDL has no colour transform; its nearest peers are the
// plain colour-keyed blit and a colour-keyed blit at surface alpha 128.
void BM_ColourXform565_Ours(benchmark::State& s) { Ours(s, Disc(false), FrameKind::Rgb565, kColour); }
void BM_AlphaXform565_Ours(benchmark::State& s) { Ours(s, Disc(false), FrameKind::Rgb565, kAlpha); }
void BM_SurfaceAlpha565_SdlRle(benchmark::State& s) { Sdl(s, false, 16, 128); }

void Levels(benchmark::internal::Benchmark* b) { b->ArgName("level")->Arg(0)->Arg(1)->Arg(2); }

BENCHMARK(BM_OpaqueSquare565_Ours)->Apply(Levels);
BENCHMARK(BM_Opaque565_Ours)->Apply(Levels);
BENCHMARK(BM_Opaque565_SdlRle);
BENCHMARK(BM_Opaque24_Ours)->Apply(Levels);
BENCHMARK(BM_Opaque32_SdlRle);
BENCHMARK(BM_Translucent_Ours)->Apply(Levels);
BENCHMARK(BM_Translucent_SdlRleAlpha);
BENCHMARK(BM_ColourXform565_Ours)->Apply(Levels);
BENCHMARK(BM_AlphaXform565_Ours)->Apply(Levels);
BENCHMARK(BM_SurfaceAlpha565_SdlRle);

// Reading frame data: validation and fix-up of a raw block, or NRV2B
// unpacking plus the same; rate in bytes of frame data.
void Decode(benchmark::State& state, bool packed)
{
    VaultMinorVersion = 5;
    FrameImage img = Disc(true);
    VaultWriter w("2.1.5");
    FrameRecord rec = FrameRecord::FromImage(img, 0, 0);
    rec.packed = packed;
    std::vector<uint8_t> b;
    w.PutFrame(b, rec);
    for (auto _ : state) {
        ByteReader in(b.data(), b.size());
        GxRleFrame f;
        benchmark::DoNotOptimize(f.Read(in, nullptr));
        f.Free();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rec.block.size());
}
void BM_ReadFrameRaw(benchmark::State& s) { Decode(s, false); }
void BM_ReadFramePacked(benchmark::State& s) { Decode(s, true); }
BENCHMARK(BM_ReadFrameRaw);
BENCHMARK(BM_ReadFramePacked);

} // namespace

BENCHMARK_MAIN();
