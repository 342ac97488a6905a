// Scaled drawing. Canvas pixels resampled by nearest neighbour, bilinear
// interpolation and box averaging into a 32-bit buffer, against pixman
// doing the same resampling (nearest, bilinear, and a box kernel through
// its separable convolution) from an x8r8g8b8 picture into an x8r8g8b8
// buffer in the same run. And scaled RLE frames on the RGB565 screen format:
// the drawing as built (each run of destination pixels stepped into a
// scratch run and blitted in one call) against one blitter call per
// destination pixel, which is what the frame code did before.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Canvas from 320 wide against pixman, at
// 50, 75, 150 and 200 %: nearest 9.2, 21, 78 and 140 us against 13, 31, 115
// and 201 us (0.66 to 0.70 of pixman's time); bilinear 37, 57, 135 and 198 us
// against 32, 69, 277 and 493 us (1.15 down to 0.40). Box average from 640
// wide at 25 and 50 %: 0.71 and 1.12 ms against pixman's box kernel 1.68 and
// 2.36 ms. Scaled RLE frames at 150 and 300 %: 26 us and 90 us against 70 us
// and 262 us a blitter call a pixel. Every spread within 15 % of its median.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "sprite/DrawFixtures.h" // in tests/: pictures, buffers, frames
#include "sprite/GxCanvasResource.h"
#include "sprite/GxRleFrame.h"

namespace {

enum Method { kNearest, kBilinear, kBox };

// Args: source width (height 3/4 of it), destination scale in 1/100.
struct Case {
    int sw, sh, dw, dh;
    GxFixed xs, ys;
    explicit Case(const benchmark::State& state)
    {
        sw = (int)state.range(0);
        sh = sw * 3 / 4;
        xs = ys = (GxFixed)(state.range(1) * 2048 / 100);
        dw = (int)(((int64_t)xs * sw + 64) >> 11);
        dh = (int)(((int64_t)ys * sh + 64) >> 11);
    }
};

FrameImage Opaque(int w, int h)
{
    FrameImage img = RandomPicture(w, h, 7, false, 0);
    for (uint32_t& p : img.argb)
        p |= 0xFF000000u;
    return img;
}

void Canvas(benchmark::State& state, Method m)
{
    Case c(state);
    GxCanvasResource* canvas = CanvasOf(Opaque(c.sw, c.sh), 0);
    BufferTarget out(c.dw, c.dh);
    const GxTransform t{0, 0, c.xs, c.ys};
    for (auto _ : state) {
        if (m == kNearest)
            canvas->block.DrawNearest(out.target, t, GxColorXform::Identity(), out.Whole());
        else if (m == kBilinear)
            canvas->block.DrawBilinear(out.target, t, GxColorXform::Identity(), out.Whole());
        else
            canvas->block.DrawBoxAverage(out.target, t, GxColorXform::Identity(), out.Whole());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)c.dw * c.dh);
    delete canvas;
}

void Pixman(benchmark::State& state, Method m)
{
    Case c(state);
    FrameImage img = Opaque(c.sw, c.sh);
    std::vector<uint32_t> out((size_t)c.dw * c.dh);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, c.sw, c.sh, img.argb.data(), c.sw * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, c.dw, c.dh, out.data(), c.dw * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed((double)c.sw / c.dw),
                                pixman_double_to_fixed((double)c.sh / c.dh));
    pixman_image_set_transform(src, &t);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    if (m == kBox) {
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, t.matrix[0][0], t.matrix[1][1], PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX,
            PIXMAN_KERNEL_BOX, 1, 1);
        pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        free(params);
    } else {
        pixman_image_set_filter(src, m == kNearest ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, c.dw, c.dh);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)c.dw * c.dh);
    state.SetLabel("peer: pixman");
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_CanvasNearest(benchmark::State& s) { Canvas(s, kNearest); }
void BM_PixmanNearest(benchmark::State& s) { Pixman(s, kNearest); }
void BM_CanvasBilinear(benchmark::State& s) { Canvas(s, kBilinear); }
void BM_PixmanBilinear(benchmark::State& s) { Pixman(s, kBilinear); }
void BM_CanvasBoxAverage(benchmark::State& s) { Canvas(s, kBox); }
void BM_PixmanBox(benchmark::State& s) { Pixman(s, kBox); }

#define SCALES ArgNames({"src_width", "scale%"})->ArgsProduct({{320}, {50, 75, 150, 200}})
BENCHMARK(BM_CanvasNearest)->SCALES;
BENCHMARK(BM_PixmanNearest)->SCALES;
BENCHMARK(BM_CanvasBilinear)->SCALES;
BENCHMARK(BM_PixmanBilinear)->SCALES;
BENCHMARK(BM_CanvasBoxAverage)->ArgNames({"src_width", "scale%"})->ArgsProduct({{640}, {25, 50}});
BENCHMARK(BM_PixmanBox)->ArgNames({"src_width", "scale%"})->ArgsProduct({{640}, {25, 50}});

// A 64 x 64 sprite frame with translucent patches, drawn scaled onto an
// RGB565 surface: Arg 0 is the scale in 1/100, Arg 1 is 0 for the drawing as
// built and 1 for one blitter call per destination pixel.
void BM_FrameScaled(benchmark::State& state)
{
    const GxFixed scale = (GxFixed)(state.range(0) * 2048 / 100);
    const bool perPixel = state.range(1) != 0;
    GxRleFrame frame;
    LoadFrame(frame, RandomPicture(64, 64, 5, true, 20), 32, 32, FrameKind::Rgb565);
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    GxPaintTarget target(screen);
    const GxTransform t{GxFixedFromPixel(160), GxFixedFromPixel(120), scale, scale};
    const GxRect clip{0, 0, 319, 239};
    const GxColorXform xform = GxColorXform::Make(255, 255, 255, 0, 0, 0, 200);
    const GxRect b = frame.Bounds(t);
    for (auto _ : state) {
        if (!perPixel) {
            frame.Draw(target, t, xform, clip, 0);
        } else {
            // The walk of the frame code before: one blitter call a pixel.
            const GxRect area = b.Intersect(clip);
            const int64_t xStep = ((int64_t)frame.width << 16) / b.Width();
            const int64_t yStep = ((int64_t)frame.height << 16) / b.Height();
            const GxBlitFn picked[2] = {target.PickBlitter(false, xform), target.PickBlitter(true, xform)};
            for (int32_t row = area.y0; row <= area.y1; row++) {
                const int64_t line = (((int64_t)row - b.y0) * yStep) >> 16;
                const GxRleLine& l = frame.Lines()[line];
                uint8_t* base = target.pixels + (ptrdiff_t)row * target.pitch;
                int64_t dx = area.x0, s = ((int64_t)area.x0 - b.x0) * xStep;
                const GxRleSegment* seg = frame.Segments() + l.firstSegment;
                for (uint32_t i = 0; i < l.count && dx <= area.x1; i++, seg++) {
                    const int32_t first = GxSegFirst(seg->word), last = GxSegLast(seg->word);
                    const int kind = GxSegKind(seg->word);
                    for (; (s >> 16) < first && dx <= area.x1; dx++, s += xStep) {
                    }
                    for (; (s >> 16) <= last && dx <= area.x1; dx++, s += xStep)
                        picked[GxSegIsTranslucent(seg->word)](target, base + dx * 2,
                                                              frame.Pixels(*seg) + ((s >> 16) - first) * kind, kind, 1,
                                                              xform);
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * b.Width() * b.Height());
    state.SetLabel(perPixel ? "one call a pixel (before)" : "a call a run");
    SDL_FreeSurface(screen);
    frame.Free();
}

BENCHMARK(BM_FrameScaled)->ArgNames({"scale%", "per_pixel"})->ArgsProduct({{150, 300}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
