// Presenting a 640x480 frame: the display's present with each turn (the
// turned copy onto SDL's dummy video surface, which shows nothing itself)
// against a plain memcpy of the frame's bytes, and the turn alone against
// pixman compositing the same quarter turn.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Against memcpy of the frame, 13.6 us
// [12.7 - 13.9]: present unturned 19.5 us [18.1 - 20.1] (1.4 times), turns 1,
// 2, 3 149, 67 and 142 us. The turn alone against pixman: turn 0 18.6 us
// [17.9 - 19.7] against 19.3 us [17.7 - 22.2]; turn 1 139 us [108 - 155]
// against 282 us [222 - 303]; turn 2 61 us [50 - 70] against 179 us
// [139 - 196]; turn 3 141 us [98 - 155] against 186 us [127 - 213].
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/FrameRotation.h"

namespace {

constexpr int kW = 640, kH = 480;

// Turns 0 and 1 on the desktop shape and a portrait screen; 2 and 3 by the
// flip option on the same screens.
void OpenMode(int turn)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    cevideo_quit();
    TheDisplay() = DisplayDriverState();
    device_system_reset();
    DeviceSystem& s = TheDeviceSystem();
    if (turn == 1 || turn == 3) {
        s.screenWidth = kH;
        s.screenHeight = kW;
    } else if (turn == 2) {
        s.screenWidth = kW;
        s.screenHeight = kH;
        s.oemText = "MotoQ";
    }
    display_set_flip(turn >= 2);
}

void BM_Present(benchmark::State& state)
{
    const int turn = (int)state.range(0);
    OpenMode(turn);
    SDL_Surface* screen = cevideo_set_mode(kW, kH, 16, SDL_FULLSCREEN);
    if (!screen || TheDisplay().display->Turn() != turn) {
        state.SkipWithError("mode not set");
        return;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ((uint16_t*)((uint8_t*)screen->pixels + y * screen->pitch))[x] = (uint16_t)(x * 31 + y);
    for (auto _ : state) {
        display_update_rects(screen, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kW * kH * 2);
    cevideo_quit();
    SDL_Quit();
}
BENCHMARK(BM_Present)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint16_t> src((size_t)kW * kH, 0x1234), dst((size_t)kW * kH);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 2);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kW * kH * 2);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_Turn(benchmark::State& state)
{
    const int turn = (int)state.range(0);
    std::vector<uint16_t> src((size_t)kW * kH, 0x1234), dst((size_t)kW * kH);
    const int dstPitch = RotatedWidth(kW, kH, turn) * 2;
    for (auto _ : state) {
        RotateFrame565(dst.data(), dstPitch, src.data(), kW * 2, kW, kH, turn);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kW * kH * 2);
}
BENCHMARK(BM_Turn)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_PixmanTurn(benchmark::State& state)
{
    const int turn = (int)state.range(0);
    std::vector<uint16_t> src((size_t)kW * kH, 0x1234), dst((size_t)kW * kH);
    const int dw = RotatedWidth(kW, kH, turn), dh = RotatedHeight(kW, kH, turn);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, (uint32_t*)src.data(), kW * 2);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_r5g6b5, dw, dh, (uint32_t*)dst.data(), dw * 2);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    const pixman_fixed_t one = pixman_fixed_1;
    if (turn == 1) {
        t.matrix[0][0] = 0, t.matrix[0][1] = -one, t.matrix[0][2] = pixman_int_to_fixed(kW);
        t.matrix[1][0] = one, t.matrix[1][1] = 0;
    } else if (turn == 2) {
        t.matrix[0][0] = -one, t.matrix[0][2] = pixman_int_to_fixed(kW);
        t.matrix[1][1] = -one, t.matrix[1][2] = pixman_int_to_fixed(kH);
    } else if (turn == 3) {
        t.matrix[0][0] = 0, t.matrix[0][1] = one;
        t.matrix[1][0] = -one, t.matrix[1][1] = 0, t.matrix[1][2] = pixman_int_to_fixed(kH);
    }
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetBytesProcessed(state.iterations() * (int64_t)kW * kH * 2);
}
BENCHMARK(BM_PixmanTurn)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
