// Fuzz target over the display driver: screens, modes, flip and rotation
// settings, hardware-key lists, input-panel rectangles and stylus points
// from the input; every frame is written in full and presented, so an
// overlay, a pitch or a placement that reaches past a buffer shows up
// under the sanitizers.
#include <SDL/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/PauseScreen.h"

namespace {

struct Reader {
    const uint8_t* p;
    // Bytes left; once it reaches 0, Take yields 0 and Signed yields -span.
    size_t n;
    // Joins up to two bytes, high one first, and reduces them below limit; a limit of 0 keeps the
    // full 16 bits. Bytes 04 B0 make 1200, which Take(1100) turns into 100.
    uint32_t Take(uint32_t limit)
    {
        uint32_t v = 0;
        for (int i = 0; i < 2 && n > 0; ++i, ++p, --n)
            v = (v << 8) | *p;
        return limit ? v % limit : v;
    }
    int Signed(int span) { return (int)Take((uint32_t)span * 2 + 1) - span; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A failed start leaves started false, so the next input tries again.
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return 0;
        started = true;
    }
    Reader in{data, size};
    // Driver state lasts as long as the process, so all of it is reset here to make a result
    // depend on this input alone. The quit comes first, while the old display state is still in
    // place.
    cevideo_quit();
    TheDisplay() = DisplayDriverState();
    device_system_reset();
    device_shell_reset();
    pause_screen_reset();
    DeviceSystem& sys = TheDeviceSystem();
    static const char* const oems[] = {"", "MotoQ", "Gizmondo"};
    sys.oemText = oems[in.Take(3)];
    static const int angles[] = {0, 90, 180, 270, 45, -1};
    sys.rotationAngle = angles[in.Take(6)];
    // Otherwise the screen size stays as the reset left it.
    if (in.Take(2)) {
        sys.screenWidth = (int)in.Take(1100);
        sys.screenHeight = (int)in.Take(1100);
    }
    for (int i = 0; i < kHardwareKeyCount; ++i)
        sys.hardwareKeys[i] = (uint16_t)in.Take(0);
    display_set_flip((int)in.Take(2));
    // A round that runs out of input still finishes, on the values Take gives for an empty reader.
    for (int round = 0; round < 3 && in.n > 0; ++round) {
        // Sizes may be zero or negative, so the mode can be refused; hence the test of s before
        // the fill.
        const int w = in.Signed(1200), h = in.Signed(1200);
        static const uint32_t flagSets[] = {SDL_FULLSCREEN, 0, SDL_RESIZABLE, SDL_NOFRAME};
        SDL_Surface* s = cevideo_set_mode(w, h, 16, flagSets[in.Take(4)]);
        ShellInputPanel& panel = TheDeviceShell().inputPanel;
        panel.shown = in.Take(2) != 0;
        panel.x = in.Signed(1200);
        panel.y = in.Signed(1200);
        panel.width = (int)in.Take(1300);
        panel.height = (int)in.Take(1300);
        // Sized after width and height are set, so the picture holds exactly one entry for each
        // panel pixel.
        panel.picture.assign((size_t)panel.width * (size_t)panel.height, 0x07E0);
        // Fills two bytes per 16-bit pixel and steps by pitch, which may be wider than the visible
        // row.
        if (s && s->pixels)
            for (int y = 0; y < s->h; ++y)
                std::memset((uint8_t*)s->pixels + (size_t)y * s->pitch, 0x5A, (size_t)s->w * 2);
        display_update_rects(s, 0, nullptr);
        int x = in.Signed(2000), y = in.Signed(2000);
        cevideo_rotate_point(&x, &y);
        handheld_translate_key(in.Signed(70000));
        if (in.Take(2)) {
            // The second enter arrives while already paused, and a single leave follows both.
            pause_enter();
            pause_enter();
            pause_paint();
            pause_leave();
        }
    }
    return 0;
}
