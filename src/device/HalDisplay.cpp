/*
 * Keeps a back buffer in memory and shows it on SDL's 16-bit surface through RotateFrame565.
 * Create checks the surface and fixes size, pitch and turn for the display's life; Present then
 * copies the whole buffer across. DefaultKeys needs no display and turns the direction pad by the
 * same codes.
 */
#include "device/HalDisplay.h"

#include <cstdlib>
#include <cstring>

#include "device/FrameRotation.h"

namespace {
constexpr int kRowAlign = 64;
// SDL 1.2 keeps a surface's pitch in 16 bits.
constexpr int kMaxPitch = 65535;
}  // namespace

HalDisplay* HalDisplay::Create(SDL_Surface* window, const HalDisplayParams& asked, int turn)
{
    if (!window || !window->format || window->format->BytesPerPixel != 2) {
        SDL_SetError("No 16-bit screen to display on");
        return nullptr;
    }
    turn &= 3;
    const int fullWidth = RotatedWidth(window->w, window->h, turn);
    // A 320x240 window with turn 1 gives a 240x320 buffer, which the rotation turns back into
    // 320x240.
    const int fullHeight = RotatedHeight(window->w, window->h, turn);
    HalDisplayParams p = asked;
    if (p.width == 0 && p.height == 0) {
        p.width = fullWidth;
        p.height = fullHeight;
    }
    if (p.width != fullWidth || p.height != fullHeight || p.width <= 0 || p.height <= 0) {
        SDL_SetError("Display size %dx%d does not fit the screen", p.width, p.height);
        return nullptr;
    }
    // Rounds up to a multiple of 64: 250 pixels are 500 bytes, and (500 + 63) / 64 * 64 = 512.
    const int64_t pitch = ((int64_t)p.width * 2 + kRowAlign - 1) / kRowAlign * kRowAlign;
    if (pitch > kMaxPitch) {
        SDL_SetError("Display too wide");
        return nullptr;
    }
    // Zeroed memory makes a first Present black.
    void* pixels = std::calloc((size_t)p.height, (size_t)pitch);
    if (!pixels) {
        SDL_OutOfMemory();
        return nullptr;
    }
    HalDisplay* d = new HalDisplay();
    d->window = window;
    d->params = p;
    d->turn = turn;
    d->backBuffer = HalBackBuffer{p.width, p.height, (int32_t)pitch, (uint16_t*)pixels};
    return d;
}

HalDisplay::~HalDisplay() { std::free(backBuffer.pixels); }

bool HalDisplay::BeginDraw() { return window != nullptr && backBuffer.pixels != nullptr; }

void HalDisplay::Present(int /*flags*/)
{
    if (!BeginDraw())
        return;
    // If the lock fails the frame is dropped; the window's pixels are read only after it.
    if (SDL_MUSTLOCK(window) && SDL_LockSurface(window) != 0)
        return;
    RotateFrame565((uint16_t*)window->pixels, window->pitch, backBuffer.pixels, backBuffer.pitch, backBuffer.width,
                   backBuffer.height, turn);
    if (SDL_MUSTLOCK(window))
        SDL_UnlockSurface(window);
    // SDL wants the surface unlocked before an update; four zeros mean the whole screen.
    SDL_UpdateRect(window, 0, 0, 0, 0);
}

bool HalDisplay::DefaultKeys(int turn, uint16_t keys[kHardwareKeyCount])
{
    const DeviceSystem& system = TheDeviceSystem();
    if (system.hardwareKeysFail)
        return false;
    // Copies all keys; only the first four are then rearranged.
    std::memcpy(keys, system.hardwareKeys, sizeof(system.hardwareKeys));
    const uint16_t up = system.hardwareKeys[0], down = system.hardwareKeys[1];
    const uint16_t left = system.hardwareKeys[2], right = system.hardwareKeys[3];
    // Which physical key points along the game's up, down, left and right.
    switch (turn & 3) {
    case 1:  // the game's top along the screen's left edge
        keys[0] = left, keys[1] = right, keys[2] = down, keys[3] = up;
        break;
    case 2:
        keys[0] = down, keys[1] = up, keys[2] = right, keys[3] = left;
        break;
    case 3:  // the game's top along the screen's right edge
        keys[0] = right, keys[1] = left, keys[2] = up, keys[3] = down;
        break;
    default:
        break;
    }
    return true;
}
