#include <gtest/gtest.h>

#include <cstring>

#include "DeviceTestSupport.h"
#include "device/FrameRotation.h"

namespace {

// Odd sizes and sizes that are not multiples of the copy's tiles, with
// padded pitches on both sides, against pixman.
TEST(FrameRotation, EveryTurnMatchesPixman)
{
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {31, 33}, {64, 32}, {97, 65}, {320, 240}, {240, 320}};
    for (const auto& s : sizes) {
        const std::vector<uint16_t> frame = TestFrame(s.w, s.h, (uint32_t)(s.w * 1000 + s.h));
        const int srcPitch = s.w * 2 + 6;
        std::vector<uint8_t> src((size_t)srcPitch * s.h, 0xEE);
        for (int y = 0; y < s.h; ++y)
            std::memcpy(src.data() + (size_t)y * srcPitch, frame.data() + (size_t)y * s.w, (size_t)s.w * 2);
        for (int turn = 0; turn < 4; ++turn) {
            const int dw = RotatedWidth(s.w, s.h, turn), dh = RotatedHeight(s.w, s.h, turn);
            const int dstPitch = dw * 2 + 10;
            std::vector<uint8_t> dst((size_t)dstPitch * dh, 0x5A);
            RotateFrame565((uint16_t*)dst.data(), dstPitch, (const uint16_t*)src.data(), srcPitch, s.w, s.h, turn);
            const std::vector<uint16_t> expected = PixmanTurn(frame, s.w, s.h, turn);
            std::vector<uint16_t> got((size_t)dw * dh);
            for (int y = 0; y < dh; ++y) {
                std::memcpy(got.data() + (size_t)y * dw, dst.data() + (size_t)y * dstPitch, (size_t)dw * 2);
                // The padding past each row stays untouched.
                for (int b = dw * 2; b < dstPitch; ++b)
                    ASSERT_EQ(dst[(size_t)y * dstPitch + b], 0x5A);
            }
            EXPECT_EQ(got, expected) << s.w << "x" << s.h << " turn " << turn;
        }
    }
}

TEST(FrameRotation, CornerLandsWhereTheTurnSays)
{
    // The frame's top-left pixel: turn 1 puts it at the bottom-left of the
    // screen, turn 3 at the top-right, turn 2 at the bottom-right.
    const int w = 4, h = 3;
    std::vector<uint16_t> frame((size_t)w * h, 0);
    frame[0] = 0xFFFF;
    const struct {
        int turn, x, y;
    } cases[] = {{0, 0, 0}, {1, 0, 3}, {2, 3, 2}, {3, 2, 0}};
    for (const auto& c : cases) {
        const int dw = RotatedWidth(w, h, c.turn), dh = RotatedHeight(w, h, c.turn);
        std::vector<uint16_t> dst((size_t)dw * dh, 0);
        RotateFrame565(dst.data(), dw * 2, frame.data(), w * 2, w, h, c.turn);
        EXPECT_EQ(dst[(size_t)c.y * dw + c.x], 0xFFFF) << "turn " << c.turn;
    }
}

}  // namespace
