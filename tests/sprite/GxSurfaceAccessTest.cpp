// Pixel accessor: writes and reads in 16-, 24- and 32-bit formats, the colour
// key on 16- and 24-bit surfaces only, transparent runs, and positions
// outside the surface.
#include "sprite/GxSurfaceAccess.h"

#include <gtest/gtest.h>

#include <vector>

#include "sprite/GxPaintTarget.h"

namespace {

// Rows of 16,384 pixels or more are wider than SDL's 16-bit pitch field:
// the accessor steps rows by the buffer's own pitch.
TEST(GxSurfaceAccess, RowsOfVeryWideBuffersAreTheirOwn)
{
    // At 4 bytes a pixel, 16383 gives a pitch of 65532, the last that fits 16 bits. 16384 gives
    // 65536, which would wrap to 0, and 20000 gives 80000, which would wrap to 14464.
    for (int width : {16383, 16384, 20000}) {
        SCOPED_TRACE(width);
        std::vector<uint32_t> buf((size_t)width * 3, 0);
        GxPaintTarget t;
        ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), width, 3));
        GxSurfaceAccess access(t);
        access.PutPixel(5, 2, 0xFF445566);
        EXPECT_EQ(buf[(size_t)width * 2 + 5], 0xFF445566u);
        // With a pitch wrapped to 0, the write to row 2 would land here in row 0.
        EXPECT_EQ(buf[5], 0u);
        uint8_t r = 0, g = 0, b = 0, a = 0;
        access.GetPixel(5, 2, r, g, b, a);
        EXPECT_EQ(r, 0x44);
        EXPECT_EQ(a, 0xFF);
        // The arguments are the last row and the column. Rows 0 and 1 are clear and row 2 holds
        // the pixel, so the run is 2.
        EXPECT_EQ(access.TransparentRunInColumn(2, 5), 2);
        SDL_FreeSurface(t.surface);
    }
}

TEST(GxSurfaceAccess, BufferPixelsAndRuns)
{
    std::vector<uint32_t> buf(5 * 3, 0);
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 5, 3));
    const uint32_t key = 0x00102030;
    t.colorKey = &key;
    {
        GxSurfaceAccess access(t);
        // The colour equals the key but alpha is 0x80, so the read below shows which of the two
        // decides.
        access.PutPixel(1, 0, 0x80102030);
        access.PutPixel(3, 0, 0xFF000000);
        access.PutPixel(-1, 0, 0xFFFFFFFF); // outside: ignored
        access.PutPixel(5, 2, 0xFFFFFFFF);
        EXPECT_EQ(buf[1], 0x80102030u);
        uint8_t r = 1, g = 1, b = 1, a = 1;
        access.GetPixel(1, 0, r, g, b, a);
        EXPECT_EQ(r, 0x10);
        EXPECT_EQ(g, 0x20);
        EXPECT_EQ(b, 0x30);
        EXPECT_EQ(a, 0x80); // 4-byte pixels never consult the key
        access.GetPixel(9, 9, r, g, b, a);
        EXPECT_EQ(a, 0x80); // untouched
        // Arguments are first column, last column (included) and row. Pixels 1 and 3 of row 0 are
        // set, so each run stops after one pixel; pixel 3 is black, yet its alpha ends the run.
        EXPECT_EQ(access.TransparentRunInRow(0, 4, 0), 1);
        EXPECT_EQ(access.TransparentRunInRow(2, 4, 0), 1);
        EXPECT_EQ(access.TransparentRunInRow(4, 4, 0), 1);
        EXPECT_EQ(access.TransparentRunInRow(0, 4, 1), 5);
        EXPECT_EQ(access.TransparentRunInColumn(2, 1), 0);
        EXPECT_EQ(access.TransparentRunInColumn(2, 0), 3);
    }
    // The writes outside used 0xFFFFFFFF, a value stored nowhere else, so one that was clamped or
    // wrapped into the buffer would be found here.
    for (uint32_t v : buf)
        EXPECT_TRUE(v == 0 || v == 0x80102030u || v == 0xFF000000u);
    SDL_FreeSurface(t.surface);
}

TEST(GxSurfaceAccess, KeyedSixteenAndTwentyFourBitSurfaces)
{
    struct Format {
        int depth;
        uint32_t r, g, b;
    } formats[] = {{16, 0xF800, 0x07E0, 0x001F}, {24, 0xFF0000, 0x00FF00, 0x0000FF}};
    for (const auto& f : formats) {
        // The alpha mask is 0, so the surface stores no alpha and a pixel can only read as
        // transparent through the key.
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 1, f.depth, f.r, f.g, f.b, 0);
        // Clearing gives pixels 2 and 3, which are never written, a known value.
        memset(s->pixels, 0, (size_t)s->pitch);
        GxPaintTarget t(s);
        const uint32_t key = 0x00FFFFFF;
        t.colorKey = &key;
        GxSurfaceAccess access(t);
        access.PutPixel(0, 0, 0xFFFFFFFF);
        access.PutPixel(1, 0, 0xFF804020);
        uint8_t r, g, b, a;
        access.GetPixel(0, 0, r, g, b, a);
        // White matches the key even at 16 bits, where it is stored as 0xFFFF and not as
        // 0x00FFFFFF.
        EXPECT_EQ(a, 0) << f.depth;
        access.GetPixel(1, 0, r, g, b, a);
        EXPECT_EQ(a, 255) << f.depth;
        if (f.depth == 24) {
            EXPECT_EQ(r, 0x80);
            EXPECT_EQ(g, 0x40);
            EXPECT_EQ(b, 0x20);
        } else {
            uint16_t v;
            memcpy(&v, (uint8_t*)s->pixels + 2, 2);
            // Pixel 1 starts at byte 2. Its channels are cut to 5, 6 and 5 bits: 16 << 11, 16 << 5
            // and 4 make 0x8204.
            EXPECT_EQ(v, (0x80 >> 3) << 11 | (0x40 >> 2) << 5 | 0x20 >> 3);
        }
        EXPECT_EQ(access.TransparentRunInRow(0, 3, 0), 1);
        SDL_FreeSurface(s);
    }
}

} // namespace
