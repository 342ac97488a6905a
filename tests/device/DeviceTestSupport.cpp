/*
 * Brings the device layer to a known start and end around a test, and supplies 16-bit frames with
 * the means to copy and turn them. A frame is a packed vector of rows without padding, so the
 * copies to and from surfaces and pixman images go row by row, each side stepping by its own
 * stride. A test typically writes a TestFrame into the driver's surface, lets the driver present
 * it, and compares ReadRegion of the window with PixmanTurn of the same frame.
 */
#include "DeviceTestSupport.h"

#include <pixman.h>

#include <cstring>

#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/KeyNames.h"
#include "device/PauseScreen.h"

void ResetDeviceLayer()
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // The old mode is ended while TheDisplay() still describes it; only then is that state
    // overwritten.
    cevideo_quit();
    TheDisplay() = DisplayDriverState();
    device_system_reset();
    device_shell_reset();
    pause_screen_reset();
    key_names_init();
    // Events left in SDL's queue would otherwise reach the next test.
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

void EndDeviceLayer()
{
    cevideo_quit();
    TheDisplay() = DisplayDriverState();
    SDL_Quit();
}

std::vector<uint16_t> TestFrame(int w, int h, uint32_t seed)
{
    // A picture a person can read (red grows rightwards, green downwards, a
    // blue block marks the top-left corner) with noise in the low bits, so
    // that every pixel differs from its neighbours almost surely.
    std::vector<uint16_t> f((size_t)w * h);
    uint32_t s = seed * 2654435761u + 12345u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The noise is taken from bit 16 up, because the lowest bits of such a generator
            // repeat after a few steps.
            s = s * 1103515245u + 12345u;
            const uint32_t r = w > 1 ? (uint32_t)x * 31 / (w - 1) : 0;
            const uint32_t g = h > 1 ? (uint32_t)y * 63 / (h - 1) : 0;
            const uint32_t b = (x < w / 4 && y < h / 4) ? 31 : 4;
            const uint32_t noise = s >> 16;
            // Each XOR stays inside its colour's field, as 31 ^ 1 is 30 and 63 ^ 3 is 60, so noise
            // never spills into a neighbouring colour.
            f[(size_t)y * w + x] = (uint16_t)((((r ^ (noise & 1)) << 11) | ((g ^ ((noise >> 1) & 3)) << 5) |
                                               (b ^ ((noise >> 3) & 1))));
        }
    return f;
}

void WriteFrame(SDL_Surface* surface, const std::vector<uint16_t>& frame)
{
    for (int y = 0; y < surface->h; ++y)
        std::memcpy((uint8_t*)surface->pixels + (size_t)y * surface->pitch, frame.data() + (size_t)y * surface->w,
                    (size_t)surface->w * 2);
}

std::vector<uint16_t> ReadRegion(const SDL_Surface* surface, int x, int y, int w, int h)
{
    std::vector<uint16_t> out((size_t)w * h);
    // The pitch counts bytes and x counts pixels, hence x * 2.
    for (int r = 0; r < h; ++r)
        std::memcpy(out.data() + (size_t)r * w, (const uint8_t*)surface->pixels + (size_t)(y + r) * surface->pitch + x * 2,
                    (size_t)w * 2);
    return out;
}

std::vector<uint16_t> PixmanTurn(const std::vector<uint16_t>& frame, int w, int h, int turn)
{
    const int dw = (turn & 1) ? h : w, dh = (turn & 1) ? w : h;
    // pixman wants 4-byte aligned rows.
    const int srcStride = (w * 2 + 3) & ~3, dstStride = (dw * 2 + 3) & ~3;
    std::vector<uint32_t> src((size_t)srcStride * h / 4 + 1), dst((size_t)dstStride * dh / 4 + 1);
    for (int y = 0; y < h; ++y)
        std::memcpy((uint8_t*)src.data() + (size_t)y * srcStride, frame.data() + (size_t)y * w, (size_t)w * 2);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_r5g6b5, w, h, src.data(), srcStride);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_r5g6b5, dw, dh, dst.data(), dstStride);
    // Destination (dx, dy) samples the source at the matrix times it.
    pixman_transform_t t;
    // pixman samples at pixel centres, so the offsets are W and H, not one less: in turn 1 the
    // centre (0.5, 0.5) maps to (W - 0.5, 0.5), the frame's top-right pixel.
    const pixman_fixed_t one = pixman_fixed_1, W = pixman_int_to_fixed(w), H = pixman_int_to_fixed(h);
    switch (turn & 3) {
    case 1: pixman_transform_init_identity(&t);
        t.matrix[0][0] = 0, t.matrix[0][1] = -one, t.matrix[0][2] = W;
        t.matrix[1][0] = one, t.matrix[1][1] = 0, t.matrix[1][2] = 0;
        break;
    case 2: pixman_transform_init_identity(&t);
        t.matrix[0][0] = -one, t.matrix[0][2] = W;
        t.matrix[1][1] = -one, t.matrix[1][2] = H;
        break;
    case 3: pixman_transform_init_identity(&t);
        t.matrix[0][0] = 0, t.matrix[0][1] = one, t.matrix[0][2] = 0;
        t.matrix[1][0] = -one, t.matrix[1][1] = 0, t.matrix[1][2] = H;
        break;
    default: pixman_transform_init_identity(&t); break;
    }
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
    pixman_image_unref(s);
    pixman_image_unref(d);
    // Drops the row padding: a 333-pixel row takes 668 bytes in pixman's image but 666 here.
    std::vector<uint16_t> out((size_t)dw * dh);
    for (int y = 0; y < dh; ++y)
        std::memcpy(out.data() + (size_t)y * dw, (uint8_t*)dst.data() + (size_t)y * dstStride, (size_t)dw * 2);
    return out;
}
