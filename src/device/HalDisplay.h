// HalDisplay: the display kit under the display driver, on Linux. A display
// owns a 16-bit RGB565 back buffer that the game draws into, and presents it
// onto SDL's video surface (the device screen) turned by a quarter-turn code
// (FrameRotation). Asked for width and height 0, the back buffer takes the
// screen's size in the turned orientation, so that it covers the whole
// screen; its rows are padded to whole cache lines, so its pitch is its own
// and not twice its width.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "device/DeviceSystem.h"

struct HalDisplayParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t orientation = 0;  // the orientation the driver asked for
    int32_t swapEffect = 0;
};

struct HalBackBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // bytes
    uint16_t* pixels = nullptr;
};

class HalDisplay {
public:
    // A display for the screen surface window (16 bits a pixel), turning its
    // frames by turn. Null when the window is missing or not 16-bit, the size
    // does not fit the turned screen, or memory runs out (SDL's error is set).
    static HalDisplay* Create(SDL_Surface* window, const HalDisplayParams& params, int turn);
    ~HalDisplay();
    HalDisplay(const HalDisplay&) = delete;
    HalDisplay& operator=(const HalDisplay&) = delete;

    // The parameters, with width and height as made.
    const HalDisplayParams& Params() const { return params; }
    int Turn() const { return turn; }
    // True when drawing may start: the screen surface can be reached.
    bool BeginDraw();
    HalBackBuffer* BackBuffer() { return &backBuffer; }
    // Copies the back buffer onto the screen, turned, and shows it.
    void Present(int flags);

    // The hardware keys for a quarter turn: the device's keys (DeviceSystem)
    // with the direction pad turned with the picture, so that the key that
    // points up on the screen still moves up in the game. False when the
    // device's key query fails.
    static bool DefaultKeys(int turn, uint16_t keys[kHardwareKeyCount]);

private:
    HalDisplay() = default;

    SDL_Surface* window = nullptr;
    HalDisplayParams params;
    int turn = 0;
    HalBackBuffer backBuffer;
};
