// Scaled drawing of canvas pixels against pixman and against exact means.
// pixman is given the same 16.16 steps, and a start offset that makes its
// sample positions (taken at destination pixel centres) those of the
// drawing (taken at the left and top edges):
// - nearest: equal to pixman's pixel by pixel, except where the sample
//   position lies less than 4/65536 of a pixel before a source pixel's edge
//   (a truncated step lands a hair short of an edge there, and pixman's own
//   rounding of its positions may cross it; under 1% of the pixels);
// - bilinear: every channel within kBilinearTolerance (6 of 255) of
//   pixman's, colours compared on opaque pictures, alpha through pixman's a8
//   format: pixman quantises its weights to 7 bits (up to about 4 off the
//   exact value either way), and the drawing's six truncating shifts leave
//   it up to 4 below the exact value, which is checked on its own;
// - box average: on whole-number reductions equal to the exact mean of the
//   block's visible pixels rounded down; on other reductions of gentle
//   gradients within one step of the exact area-weighted mean, plus the
//   gradient's rise over the pixel by which a whole-pixel block can miss
//   the exact footprint.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <random>

#include "DrawFixtures.h"
#include "SurfaceFixtures.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxRowInterpolator.h"

namespace {

constexpr int kBilinearTolerance = 6;

enum Method { kNearest, kBilinear, kBox };

int Scaled(GxFixed scale, int size) { return (int)(((int64_t)scale * size + 64) >> 11); }

// The picture drawn at position 0 and scale (xs, ys) into a buffer of
// exactly its destination size, words copied (flags 0).
std::vector<uint32_t> Draw(const FrameImage& img, GxFixed xs, GxFixed ys, Method m, uint32_t flags = 0)
{
    GxCanvasResource* c = CanvasOf(img, flags);
    BufferTarget out(Scaled(xs, img.width), Scaled(ys, img.height));
    const GxTransform t{0, 0, xs, ys};
    const GxColorXform id = GxColorXform::Identity();
    if (m == kNearest)
        c->block.DrawNearest(out.target, t, id, out.Whole());
    else if (m == kBilinear)
        c->block.DrawBilinear(out.target, t, id, out.Whole());
    else
        c->block.DrawBoxAverage(out.target, t, id, out.Whole());
    delete c;
    return out.pixels;
}

// pixman's resampling of img to dw x dh with the given 16.16 steps; offsets
// are added to its sample positions. a8 compares the alpha bytes.
std::vector<uint32_t> Pixman(const FrameImage& img, int dw, int dh, int64_t stepX, int64_t stepY, int64_t offX,
                             int64_t offY, pixman_filter_t filter, bool a8)
{
    const int sw = img.width, sh = img.height;
    std::vector<uint32_t> src32;
    std::vector<uint8_t> src8;
    pixman_image_t* src;
    if (a8) {
        const int stride = (sw + 3) & ~3;
        src8.assign((size_t)stride * sh, 0);
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++)
                src8[(size_t)y * stride + x] = (uint8_t)(img.argb[(size_t)y * sw + x] >> 24);
        src = pixman_image_create_bits(PIXMAN_a8, sw, sh, (uint32_t*)src8.data(), stride);
    } else {
        src32 = img.argb;
        src = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, src32.data(), sw * 4);
    }
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = (pixman_fixed_t)stepX;
    t.matrix[1][1] = (pixman_fixed_t)stepY;
    // Centre (i + 0.5) maps to stepX * i + offX.
    t.matrix[0][2] = (pixman_fixed_t)(offX - stepX / 2);
    t.matrix[1][2] = (pixman_fixed_t)(offY - stepY / 2);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, filter, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    std::vector<uint32_t> out32;
    std::vector<uint8_t> out8;
    pixman_image_t* dst;
    const int dstride8 = (dw + 3) & ~3;
    if (a8) {
        out8.assign((size_t)dstride8 * dh, 0);
        dst = pixman_image_create_bits(PIXMAN_a8, dw, dh, (uint32_t*)out8.data(), dstride8);
    } else {
        out32.assign((size_t)dw * dh, 0);
        dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, out32.data(), dw * 4);
    }
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, dw, dh);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    if (!a8)
        return out32;
    std::vector<uint32_t> alpha((size_t)dw * dh);
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++)
            alpha[(size_t)y * dw + x] = (uint32_t)out8[(size_t)y * dstride8 + x] << 24;
    return alpha;
}

FrameImage Opaque(FrameImage img)
{
    for (uint32_t& p : img.argb)
        p |= 0xFF000000u;
    return img;
}

GxFixed RandomScale(std::mt19937& rng)
{
    const GxFixed picks[] = {300, 512, 700, 1024, 1500, 2047, 2049, 3000, 4096, 5000, 8192};
    return rng() % 3 ? picks[rng() % 11] : (GxFixed)(256 + rng() % 8000);
}

int ChannelDistance(uint32_t a, uint32_t b, int shift)
{
    return std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255));
}

TEST(GxCanvasScalingTest, NearestMatchesPixman)
{
    std::mt19937 rng(1);
    int compared = 0, near = 0;
    for (int trial = 0; trial < 150; trial++) {
        FrameImage img = Opaque(RandomPicture(1 + (int)(rng() % 50), 1 + (int)(rng() % 50), rng(), false, 0));
        GxFixed xs = RandomScale(rng), ys = RandomScale(rng);
        const int dw = Scaled(xs, img.width), dh = Scaled(ys, img.height);
        if (dw < 1 || dh < 1)
            continue;
        const int64_t stepX = ((int64_t)img.width << 16) / dw, stepY = ((int64_t)img.height << 16) / dh;
        std::vector<uint32_t> ours = Draw(img, xs, ys, kNearest);
        std::vector<uint32_t> ref = Pixman(img, dw, dh, stepX, stepY, 2, 2, PIXMAN_FILTER_NEAREST, false);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                if (((x * stepX) & 0xFFFF) > 0xFFFF - 4 || ((y * stepY) & 0xFFFF) > 0xFFFF - 4) {
                    near++;
                    continue;
                }
                compared++;
                ASSERT_EQ(ours[(size_t)y * dw + x] & 0xFFFFFF, ref[(size_t)y * dw + x] & 0xFFFFFF)
                    << "trial " << trial << " at " << x << "," << y;
            }
    }
    EXPECT_GT(compared, 100 * near);
}

TEST(GxCanvasScalingTest, BilinearWithinToleranceOfPixman)
{
    std::mt19937 rng(2);
    int worst = 0;
    for (int trial = 0; trial < 150; trial++) {
        FrameImage img = RandomPicture(1 + (int)(rng() % 40), 1 + (int)(rng() % 40), rng(), true, 0);
        // One-pixel-wide and -high pictures: the last column or row is its own neighbour.
        if (trial % 10 == 0)
            img = RandomPicture(1, 1 + (int)(rng() % 10), rng(), true, 0);
        if (trial % 10 == 1)
            img = RandomPicture(1 + (int)(rng() % 10), 1, rng(), true, 0);
        GxFixed xs = RandomScale(rng), ys = RandomScale(rng);
        const int dw = Scaled(xs, img.width), dh = Scaled(ys, img.height);
        if (dw < 1 || dh < 1)
            continue;
        const int64_t stepX = ((int64_t)(img.width - 1) << 16) / dw, stepY = ((int64_t)(img.height - 1) << 16) / dh;
        std::vector<uint32_t> ours = Draw(img, xs, ys, kBilinear);
        std::vector<uint32_t> colours =
            Pixman(Opaque(img), dw, dh, stepX, stepY, 0x8000, 0x8000, PIXMAN_FILTER_BILINEAR, false);
        std::vector<uint32_t> alphas = Pixman(img, dw, dh, stepX, stepY, 0x8000, 0x8000, PIXMAN_FILTER_BILINEAR, true);
        std::vector<uint32_t> oursOpaque = Draw(Opaque(img), xs, ys, kBilinear);
        for (size_t i = 0; i < ours.size(); i++) {
            // The formula's truncations leave it at most 4 below the exact interpolation.
            const int x = (int)(i % dw), y = (int)(i / dw);
            const int64_t px = x * stepX, py = y * stepY;
            const int c = (int)(px >> 16), r = (int)(py >> 16);
            const int c1 = std::min(c + 1, img.width - 1), r1 = std::min(r + 1, img.height - 1);
            const double fx = (px & 0xFFFF) / 65536.0, fy = (py & 0xFFFF) / 65536.0;
            for (int shift : {0, 8, 16, 24}) {
                auto at = [&](int xx, int yy) { return (double)((img.argb[(size_t)yy * img.width + xx] >> shift) & 255); };
                double exact = (at(c, r) * (1 - fx) + at(c1, r) * fx) * (1 - fy) + (at(c, r1) * (1 - fx) + at(c1, r1) * fx) * fy;
                double got = (double)((ours[i] >> shift) & 255);
                ASSERT_LE(got, exact + 1e-9) << trial;
                ASSERT_GT(got, exact - 4) << trial;
            }
            for (int shift : {0, 8, 16})
                worst = std::max(worst, ChannelDistance(oursOpaque[i], colours[i], shift));
            worst = std::max(worst, ChannelDistance(ours[i], alphas[i], 24));
        }
        ASSERT_LE(worst, kBilinearTolerance) << "trial " << trial << ": " << img.width << "x" << img.height
                                             << " at " << xs << "," << ys;
    }
}

// The exact mean of the visible pixels under the destination pixel's
// footprint, each weighted by the area it covers.
void AreaMean(const FrameImage& img, double x0, double x1, double y0, double y1, double out[4])
{
    double sum[4] = {0, 0, 0, 0}, weight = 0;
    for (int y = (int)std::floor(y0); y < (int)std::ceil(y1); y++)
        for (int x = (int)std::floor(x0); x < (int)std::ceil(x1); x++) {
            uint32_t p = img.argb[(size_t)y * img.width + x];
            if (!(p >> 24))
                continue;
            double w = (std::min<double>(x + 1, x1) - std::max<double>(x, x0)) *
                       (std::min<double>(y + 1, y1) - std::max<double>(y, y0));
            for (int c = 0; c < 4; c++)
                sum[c] += w * ((p >> (8 * c)) & 255);
            weight += w;
        }
    for (int c = 0; c < 4; c++)
        out[c] = weight > 0 ? sum[c] / weight : 0;
}

TEST(GxCanvasScalingTest, BoxAverageIsTheExactMeanOfWholeBlocks)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 120; trial++) {
        const int kx = 2 + (int)(rng() % 3), ky = 2 + (int)(rng() % 3);
        const int dw = 1 + (int)(rng() % 20), dh = 1 + (int)(rng() % 20);
        FrameImage img = RandomPicture(dw * kx, dh * ky, rng(), true, (int)(rng() % 80));
        const GxFixed xs = kx == 3 ? 683 : 2048 / kx, ys = ky == 3 ? 683 : 2048 / ky;
        ASSERT_EQ(Scaled(xs, img.width), dw);
        std::vector<uint32_t> ours = Draw(img, xs, ys, kBox);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                double mean[4];
                AreaMean(img, x * kx, (x + 1) * kx, y * ky, (y + 1) * ky, mean);
                uint32_t p = ours[(size_t)y * dw + x];
                for (int c = 0; c < 4; c++)
                    ASSERT_EQ((int)((p >> (8 * c)) & 255), (int)std::floor(mean[c] + 1e-9))
                        << "trial " << trial << " at " << x << "," << y << " channel " << c;
            }
    }
}

TEST(GxCanvasScalingTest, BoxAverageFollowsTheAreaMeanOfGentleGradients)
{
    std::mt19937 rng(4);
    for (int trial = 0; trial < 60; trial++) {
        const int w = 8 + (int)(rng() % 80), h = 8 + (int)(rng() % 80);
        const double gx = (rng() % 100) / 800.0, gy = (rng() % 100) / 800.0;
        FrameImage img{w, h, {}};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t v = (uint32_t)std::lround(40 + gx * x + gy * y);
                img.argb.push_back(0xFF000000u | v << 16 | (255 - v) << 8 | (v / 2));
            }
        const GxFixed xs = (GxFixed)(200 + rng() % 824), ys = (GxFixed)(200 + rng() % 824);
        const int dw = Scaled(xs, w), dh = Scaled(ys, h);
        if (dw < 1 || dh < 1)
            continue;
        std::vector<uint32_t> ours = Draw(img, xs, ys, kBox);
        const double sx = (double)w / dw, sy = (double)h / dh;
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                double mean[4];
                AreaMean(img, x * sx, (x + 1) * sx, y * sy, (y + 1) * sy, mean);
                uint32_t p = ours[(size_t)y * dw + x];
                // The whole-pixel block may start up to a pixel off the exact
                // footprint: the gradient's rise over that comes on top.
                for (int c = 0; c < 3; c++)
                    ASSERT_LE(std::fabs(((p >> (8 * c)) & 255) - mean[c]), 1.0 + 2 * (gx + gy))
                        << "trial " << trial << " at " << x << "," << y << " channel " << c;
            }
    }
}

TEST(GxCanvasScalingTest, EveryLaneWidthGivesTheSamePixels)
{
    std::mt19937 rng(8);
    for (int trial = 0; trial < 80; trial++) {
        FrameImage img = RandomPicture(1 + (int)(rng() % 45), 1 + (int)(rng() % 30), rng(), true, 20);
        GxFixed xs = RandomScale(rng), ys = RandomScale(rng);
        std::vector<uint32_t> out[3];
        for (int level = 0; level < 3; level++) {
            GxRowInterpolator::vectorLevel = level;
            out[level] = Draw(img, xs, ys, kBilinear);
        }
        GxRowInterpolator::vectorLevel = 2;
        ASSERT_EQ(out[1], out[0]) << trial;
        ASSERT_EQ(out[2], out[0]) << trial;
    }
}

TEST(GxCanvasScalingTest, TheQualityChoosesTheMethod)
{
    FrameImage img = RandomPicture(30, 20, 9, true, 20);
    auto viaResampled = [&](GxFixed xs, GxFixed ys, int quality) {
        GxCanvasResource* c = CanvasOf(img, 0);
        BufferTarget out(Scaled(xs, 30), Scaled(ys, 20));
        c->block.DrawResampled(out.target, GxTransform{0, 0, xs, ys}, GxColorXform::Identity(), out.Whole(),
                               quality);
        delete c;
        return out.pixels;
    };
    EXPECT_EQ(viaResampled(1024, 1024, 3), Draw(img, 1024, 1024, kBox));
    EXPECT_EQ(viaResampled(1025, 1024, 3), Draw(img, 1025, 1024, kBilinear));
    EXPECT_EQ(viaResampled(1024, 1025, 0), Draw(img, 1024, 1025, kBilinear));
    EXPECT_EQ(viaResampled(700, 700, 1), Draw(img, 700, 700, kNearest));
    EXPECT_EQ(viaResampled(5000, 700, 2), Draw(img, 5000, 700, kBilinear));
    // Nearest never blends: every pixel is one of the picture's.
    for (uint32_t p : Draw(img, 3333, 1777, kNearest))
        EXPECT_NE(std::find(img.argb.begin(), img.argb.end(), p), img.argb.end());
}

TEST(GxCanvasScalingTest, TransparentPixelsStayOutOfAverages)
{
    FrameImage img{4, 2, {0x40102030u, 0x00FFFFFFu, 0x00000000u, 0x00A0A0A0u,   //
                          0x80203040u, 0xC0304050u, 0x00000000u, 0x00000000u}};
    std::vector<uint32_t> p = Draw(img, 1024, 1024, kBox);
    EXPECT_EQ(p[0], (uint32_t)((0x40 + 0x80 + 0xC0) / 3) << 24 | ((0x10 + 0x20 + 0x30) / 3) << 16 |
                        ((0x20 + 0x30 + 0x40) / 3) << 8 | (0x30 + 0x40 + 0x50) / 3);
    EXPECT_EQ(p[1], 0u);
    // With the alpha flag, a block with nothing visible leaves the destination alone.
    GxCanvasResource* c = CanvasOf(img, kGxCanvasAlpha);
    BufferTarget out(2, 1, 0x12345678u);
    c->block.DrawBoxAverage(out.target, GxTransform{0, 0, 1024, 1024}, GxColorXform::Identity(), out.Whole());
    EXPECT_EQ(out.pixels[1], 0x12345678u);
    delete c;
}

TEST(GxCanvasScalingTest, ClippedDrawingEqualsThePartOfTheWholeDrawing)
{
    std::mt19937 rng(6);
    for (int trial = 0; trial < 60; trial++) {
        FrameImage img = RandomPicture(1 + (int)(rng() % 30), 1 + (int)(rng() % 30), rng(), true, 30);
        GxCanvasResource* c = CanvasOf(img, rng() % 2 ? kGxCanvasAlpha : 0u);
        const GxTransform t{(GxFixed)(rng() % 40000) - 8000, (GxFixed)(rng() % 40000) - 8000, RandomScale(rng),
                            RandomScale(rng)};
        const int quality = 1 + (int)(rng() % 3);
        BufferTarget whole(64, 64, 0x11223344u), part(64, 64, 0x11223344u);
        GxCanvasResource::DrawScaled(c->block, whole.target, t, GxColorXform::Identity(), whole.Whole(), quality, 0);
        GxRect clip{(int)(rng() % 40), (int)(rng() % 40), 0, 0};
        clip.x1 = clip.x0 + (int)(rng() % 30);
        clip.y1 = clip.y0 + (int)(rng() % 30);
        GxCanvasResource::DrawScaled(c->block, part.target, t, GxColorXform::Identity(), clip, quality, 0);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                ASSERT_EQ(part.At(x, y), clip.Contains(x, y) ? whole.At(x, y) : 0x11223344u)
                    << "trial " << trial << " at " << x << "," << y;
        delete c;
    }
}

TEST(GxCanvasScalingTest, TheScreenGetsThePackedPixelsOfTheBuffer)
{
    FrameImage img = RandomPicture(21, 13, 12, false, 0);
    for (Method m : {kNearest, kBilinear, kBox}) {
        GxFixed xs = m == kBox ? 900 : 5100, ys = m == kBox ? 1000 : 3000;
        std::vector<uint32_t> buffer = Draw(img, xs, ys, m);
        const int dw = Scaled(xs, 21), dh = Scaled(ys, 13);
        SDL_Surface* s = Make565(dw, dh);
        GxPaintTarget screen(s);
        GxCanvasResource* c = CanvasOf(img, 0);
        c->block.DrawResampled(screen, GxTransform{0, 0, xs, ys}, GxColorXform::Identity(),
                               GxRect{0, 0, dw - 1, dh - 1}, m == kNearest ? 1 : m == kBilinear ? 2 : 3);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                uint32_t p = buffer[(size_t)y * dw + x];
                uint16_t packed = (uint16_t)(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
                ASSERT_EQ(((uint16_t*)((uint8_t*)s->pixels + y * s->pitch))[x], packed) << m;
            }
        delete c;
        SDL_FreeSurface(s);
    }
}

} // namespace
