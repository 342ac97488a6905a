/*
 * Checks the display driver from setting a mode to the pixels, points, keys and captions that come
 * out of it. A test describes a simulated screen in TheDeviceSystem(), chooses the flip, sets a
 * mode, and then reads the result from TheDisplay(), the shell and pause-screen state, and SDL's
 * own window. All of these are shared by the whole process, so the fixture resets them around each
 * test and many table loops reset them again for each row. The screen and the flip have to be in
 * place before the mode is set. The last two tests need no display and use only the platform and
 * rotation settings.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "DeviceTestSupport.h"
#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/FrameRotation.h"
#include "device/PauseScreen.h"

namespace {

// Setup and teardown both clear the global state, so no test depends on the one before it, and a
// failed assertion leaves nothing behind for the next.
class DisplayDriverTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDeviceLayer(); }
    void TearDown() override { EndDeviceLayer(); }

    // Call it after ResetDeviceLayer(), which puts the device system back to its start, and before
    // cevideo_set_mode(), whose placement depends on these values.
    static void UseScreen(int w, int h, const char* oem = "", int angle = 0)
    {
        DeviceSystem& s = TheDeviceSystem();
        s.screenWidth = w;
        s.screenHeight = h;
        s.oemText = oem;
        s.rotationAngle = angle;
    }
};

// One screen, one requested mode and the outcome. In a row with accepted false, only the refusal
// is checked, so its orientation, turn and rectangle are not compared.
struct ModeCase {
    const char* what;
    int screenW, screenH;  // 0 x 0: the desktop
    const char* oem;
    int angle;
    int flip;
    int w, h;
    // False means the mode call returns null and leaves no display.
    bool accepted;
    int orientation;  // the display's
    int turn;         // as presented
    int rotationDetect;
    // Where the frame lies in the window, in screen pixels and after turning, so a 320 x 240 mode
    // can have a 240 x 320 rectangle.
    DisplayRect rect;
};

// Sets each mode on a fresh device layer and compares the whole resulting state, or checks that a
// refused mode left none.
TEST_F(DisplayDriverTest, ModesArePlacedAndTurnedAsTheScreenAsks)
{
    // A smaller frame is centred: 240 x 320 on 480 x 640 starts at ((480 - 240) / 2, (640 - 320) /
    // 2) = (120, 160). A 320 x 240 mode on that screen is turned first and then takes the same
    // place. With a 0 x 0 screen, the window takes the size of the mode and nothing is turned,
    // even with the flip set.
    const ModeCase cases[] = {
        {"desktop landscape", 0, 0, "", 0, 0, 640, 480, true, 0, 0, 0, {0, 0, 640, 480}},
        {"desktop portrait", 0, 0, "", 0, 0, 240, 320, true, 0, 0, 0, {0, 0, 240, 320}},
        {"desktop with flip", 0, 0, "", 0, 1, 640, 480, true, 0, 0, 0, {0, 0, 640, 480}},
        {"portrait on portrait", 240, 320, "", 0, 0, 240, 320, true, 0, 0, 0, {0, 0, 240, 320}},
        {"half of a VGA screen", 480, 640, "", 0, 0, 240, 320, true, 0, 0, 0, {120, 160, 240, 320}},
        {"VGA", 480, 640, "", 0, 0, 480, 640, true, 0, 0, 0, {0, 0, 480, 640}},
        {"neither size nor half", 480, 640, "", 0, 0, 300, 400, false, 0, 0, 0, {}},
        {"landscape on portrait", 240, 320, "", 0, 0, 320, 240, true, 1, 1, 0, {0, 0, 240, 320}},
        {"landscape on portrait, flip", 240, 320, "", 0, 1, 320, 240, true, 3, 3, 0, {0, 0, 240, 320}},
        {"portrait with flip", 240, 320, "", 0, 1, 240, 320, true, 2, 2, 0, {0, 0, 240, 320}},
        {"landscape on half VGA", 480, 640, "", 0, 0, 320, 240, true, 1, 1, 0, {120, 160, 240, 320}},
        {"VGA landscape", 480, 640, "", 0, 0, 640, 480, true, 1, 1, 0, {0, 0, 480, 640}},
        {"800x480 never turned", 800, 480, "", 0, 1, 800, 480, true, 0, 0, 0, {0, 0, 800, 480}},
        {"800x600 never turned", 800, 600, "", 0, 0, 800, 600, true, 0, 0, 0, {0, 0, 800, 600}},
        {"640x240 never turned", 640, 240, "", 0, 0, 640, 240, true, 0, 0, 0, {0, 0, 640, 240}},
        // Placed turned, but the display is not: the frame cannot fit.
        {"800x480 on a portrait screen", 480, 800, "", 0, 0, 800, 480, false, 0, 0, 0, {}},
        {"landscape device", 320, 240, "MotoQ", 0, 0, 320, 240, true, 0, 0, 0, {0, 0, 320, 240}},
        {"landscape device, flip", 320, 240, "Gizmondo", 0, 1, 320, 240, true, 2, 2, 0, {0, 0, 320, 240}},
        {"portrait game on a landscape device", 320, 240, "MotoQ", 0, 0, 240, 320, false, 1, 1, 0, {}},
        // A landscape screen that the system turned: the display's turn is
        // detected against the system's rotation.
        {"system turned 270", 320, 240, "", 270, 0, 320, 240, true, 1, 0, 1, {0, 0, 320, 240}},
        {"system rotation unknown", 320, 240, "", 45, 0, 320, 240, true, 1, 0, 1, {0, 0, 320, 240}},
        {"system turned 90", 320, 240, "", 90, 0, 320, 240, true, 1, 2, 1, {0, 0, 320, 240}},
        {"system upright", 320, 240, "", 0, 0, 320, 240, true, 1, 2, 1, {0, 0, 320, 240}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each row, since the screen, the flip and the previous display would otherwise
        // carry over.
        ResetDeviceLayer();
        UseScreen(c.screenW, c.screenH, c.oem, c.angle);
        display_set_flip(c.flip);
        SDL_Surface* s = cevideo_set_mode(c.w, c.h, 16, SDL_FULLSCREEN);
        // A reference to the global state, so the checks below see what the call above left there.
        const DisplayDriverState& d = TheDisplay();
        // A refusal must be complete: no surface, no display, no hook on the task bar, and an
        // error text for the caller.
        if (!c.accepted) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(d.display, nullptr);
            EXPECT_EQ(ThePauseScreen().taskBarHooked, 0);
            EXPECT_NE(std::string(SDL_GetError()), "");
            continue;
        }
        ASSERT_NE(s, nullptr) << SDL_GetError();
        ASSERT_NE(d.display, nullptr);
        EXPECT_EQ(s->w, c.w);
        EXPECT_EQ(s->h, c.h);
        // The orientation and the presented turn are separate values. They differ in the rows with
        // rotationDetect 1: orientation 1 is presented as turn 0 when the system is at 270 or an
        // unknown angle, and as turn 2 at 90 or 0.
        EXPECT_EQ(d.display->Params().orientation, c.orientation);
        EXPECT_EQ(d.display->Turn(), c.turn);
        EXPECT_EQ(d.rotationDetect, c.rotationDetect);
        EXPECT_EQ(d.fullScreenRect, c.rect);
        // The window covers the whole screen even when the frame fills only half of each side;
        // without a set screen it has the mode's size.
        EXPECT_EQ(d.window->w, c.screenW ? c.screenW : c.w);
        EXPECT_EQ(d.window->h, c.screenH ? c.screenH : c.h);
        EXPECT_EQ(d.topmost, 1);
        EXPECT_EQ(d.windowStyle, kWindowPopup);
        EXPECT_EQ(ThePauseScreen().taskBarHooked, 1);
        EXPECT_FALSE(TheDeviceShell().taskBarVisible);
    }
}

// Each turn presents the frame exactly as pixman turns it; a frame on half
// a screen sits at the window's place.
TEST_F(DisplayDriverTest, PresentShowsTheFrameTurnedExactly)
{
    // The rows cover all four turns, a frame that does not start at the window's corner, and a
    // width of 333, whose 666-byte rows are not a multiple of four.
    const struct {
        const char* what;
        int screenW, screenH;
        const char* oem;
        int flip, w, h, turn;
    } cases[] = {
        {"desktop", 0, 0, "", 0, 320, 240, 0},
        {"turn 1", 240, 320, "", 0, 320, 240, 1},
        {"turn 3", 240, 320, "", 1, 320, 240, 3},
        {"turn 2", 320, 240, "MotoQ", 1, 320, 240, 2},
        {"turn 1 on half VGA", 480, 640, "", 0, 320, 240, 1},
        {"odd width", 0, 0, "", 0, 333, 201, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDeviceLayer();
        UseScreen(c.screenW, c.screenH, c.oem);
        display_set_flip(c.flip);
        SDL_Surface* s = cevideo_set_mode(c.w, c.h, 16, SDL_FULLSCREEN);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        // Checked first, because the expected picture below is made with the table's turn; a wrong
        // turn is reported here and not as a mass of differing pixels.
        ASSERT_EQ(TheDisplay().display->Turn(), c.turn);
        ASSERT_EQ(cevideo_lock(), 0);
        const std::vector<uint16_t> frame = TestFrame(c.w, c.h, 7);
        WriteFrame(s, frame);
        // No other driver call stands between writing the frame and reading the window, so the
        // unlock itself has to present it.
        cevideo_unlock();
        const SDL_Surface* window = SDL_GetVideoSurface();
        const DisplayRect& r = TheDisplay().fullScreenRect;
        // The rectangle has the turned size. For turn 1 on half VGA it is 240 x 320 at (120, 160),
        // which matches the sides PixmanTurn swaps.
        EXPECT_EQ(ReadRegion(window, r.x, r.y, r.width, r.height), PixmanTurn(frame, c.w, c.h, c.turn));
    }
}

// The screen surface's rows are the back buffer's rows: its pitch is the
// buffer's, not twice the mode's width.
TEST_F(DisplayDriverTest, ScreenPitchIsTheBackBuffersPitch)
{
    SDL_Surface* s = cevideo_set_mode(240, 320, 16, SDL_FULLSCREEN);
    ASSERT_NE(s, nullptr);
    const HalBackBuffer* b = TheDisplay().display->BackBuffer();
    EXPECT_EQ(s->pitch, b->pitch);
    // A caller that steps rows by width * 2 = 480 bytes would write to the wrong places; rows have
    // to be stepped by the pitch.
    EXPECT_NE(b->pitch, 240 * 2);
    EXPECT_EQ(s->pixels, (void*)b->pixels);
    // Half of a VGA screen: the frame starts at the window's place.
    ResetDeviceLayer();
    UseScreen(480, 640);
    s = cevideo_set_mode(240, 320, 16, SDL_FULLSCREEN);
    ASSERT_NE(s, nullptr);
    // Fetched again, because the reset ended the display that the earlier pointer came from.
    b = TheDisplay().display->BackBuffer();
    EXPECT_EQ(s->pitch, b->pitch);
    // The offset is in bytes: 160 whole rows down, then 120 pixels of 2 bytes each.
    EXPECT_EQ((uint8_t*)s->pixels, (uint8_t*)b->pixels + 160 * b->pitch + 120 * 2);
}

// A windowed mode draws into memory of its own size, made again at each
// size change.
TEST_F(DisplayDriverTest, WindowedModesHavePixelsOfTheirSize)
{
    // There is no reset between the sizes, so the pixel memory has to grow from 160 x 120 to 640 x
    // 480 and then change again to an odd width.
    for (const auto& size : {std::pair{160, 120}, std::pair{640, 480}, std::pair{333, 201}}) {
        SDL_Surface* s = cevideo_set_mode(size.first, size.second, 16, SDL_RESIZABLE);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        ASSERT_NE(s->pixels, nullptr);
        // Rows are rounded up to four bytes: 333 * 2 = 666 becomes 668, while 160 * 2 = 320 stays.
        EXPECT_EQ(s->pitch, (size.first * 2 + 3) & ~3);
        EXPECT_EQ(TheDisplay().windowStyle, kWindowResizable);
        const std::vector<uint16_t> frame = TestFrame(size.first, size.second, 3);
        WriteFrame(s, frame);  // reaches the last row's last pixel
        // A count of 0 with a null list stands for the whole frame, as the comparison of every
        // pixel below shows.
        display_update_rects(s, 0, nullptr);
        EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, size.first, size.second), frame);
    }
    // Back to full screen after a window: the shell hides again.
    ASSERT_TRUE(TheDisplay().shellVisible == 0);
    // The windowed modes above left the shell flag at 0. It is leaving full screen that shows the
    // shell, so a full-screen mode has to come first.
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    ASSERT_NE(cevideo_set_mode(320, 240, 16, 0), nullptr);
    EXPECT_EQ(TheDisplay().shellVisible, 1);
    EXPECT_TRUE(TheDeviceShell().taskBarVisible);
    // Flags of 0 give a captioned window, SDL_RESIZABLE gave a resizable one, and full screen uses
    // a popup.
    EXPECT_EQ(TheDisplay().windowStyle, kWindowCaptioned);
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    EXPECT_EQ(TheDisplay().shellVisible, 0);
    EXPECT_FALSE(TheDeviceShell().taskBarVisible);
}

TEST_F(DisplayDriverTest, UnusableModesAreRefused)
{
    // Besides zero and negative sides, the table has sizes whose byte counts overflow: INT_MAX * 2
    // does not fit an int, and 65535 * 65535 * 2 is 8589672450, more than 32 bits hold.
    for (const auto& size : {std::pair{0, 240}, std::pair{320, 0}, std::pair{-320, 240}, std::pair{INT_MAX, 1},
                             std::pair{65535, 65535}}) {
        EXPECT_EQ(cevideo_set_mode(size.first, size.second, 16, SDL_FULLSCREEN), nullptr);
        EXPECT_NE(std::string(SDL_GetError()), "");
    }
}

TEST_F(DisplayDriverTest, NothingIsShownWhileTheShellIsVisible)
{
    SDL_Surface* s = cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN);
    ASSERT_NE(s, nullptr);
    const std::vector<uint16_t> before = TestFrame(320, 240, 1);
    WriteFrame(s, before);
    display_update_rects(s, 0, nullptr);
    // Set by hand, without a mode change, so the display still exists and only this flag can hold
    // back the new frame.
    TheDisplay().shellVisible = 1;
    // The lock fails, yet the surface's pixels can still be written. The update and the unlock
    // that follow must leave the window alone, so it keeps the first frame.
    EXPECT_EQ(cevideo_lock(), -1);
    WriteFrame(s, TestFrame(320, 240, 2));
    display_update_rects(s, 0, nullptr);
    cevideo_unlock();
    EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 320, 240), before);
}

// Stylus points, from the screen into the frame.
TEST_F(DisplayDriverTest, StylusPointsFollowTheOrientation)
{
    int x = 10, y = 20;
    EXPECT_EQ(cevideo_rotate_point(&x, &y), 0);  // no display: unchanged
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // W and H are the mode's sides, not the screen's. For 320 x 240 in orientation 1, the point
    // (10, 20) gives (320 - 20, 10) = (300, 10). In the half VGA row, the window's place is taken
    // off first: (120, 160) becomes (0, 0) and then (320 - 0, 0).
    const struct {
        const char* what;
        int screenW, screenH, flip, w, h, angle;
        const char* oem;
        int px, py, ex, ey, orientation;
    } cases[] = {
        {"upright", 240, 320, 0, 240, 320, 0, "", 10, 20, 10, 20, 0},
        {"orientation 1: (W - y, x)", 240, 320, 0, 320, 240, 0, "", 10, 20, 300, 10, 1},
        {"orientation 3: (y, H - x)", 240, 320, 1, 320, 240, 0, "", 10, 20, 20, 230, 3},
        {"orientation 2: (W - x, H - y)", 240, 320, 1, 240, 320, 0, "", 10, 20, 230, 300, 2},
        {"detected as the system's turn", 320, 240, 0, 320, 240, 270, "", 10, 20, 10, 20, 1},
        {"detected, rotation unknown", 320, 240, 0, 320, 240, 45, "", 10, 20, 10, 20, 1},
        {"detected against the other turn", 320, 240, 0, 320, 240, 90, "", 10, 20, 310, 220, 1},
        {"half VGA, turned", 480, 640, 0, 320, 240, 0, "", 120, 160, 320, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDeviceLayer();
        UseScreen(c.screenW, c.screenH, c.oem, c.angle);
        display_set_flip(c.flip);
        ASSERT_NE(cevideo_set_mode(c.w, c.h, 16, SDL_FULLSCREEN), nullptr) << SDL_GetError();
        x = c.px, y = c.py;
        // The return value is the display's orientation, not a sign that the point moved: the rows
        // with a detected system turn return 1 and may leave the point as it was.
        EXPECT_EQ(cevideo_rotate_point(&x, &y), c.orientation);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
    }
}

// Input events as they leave the window: points into the frame (a point on
// the border around a smaller frame goes to its edge), keys to their
// extended codes; other events untouched.
TEST_F(DisplayDriverTest, EventsAreTurnedIntoTheGamesFrame)
{
    // Sends one motion event through the translation and returns the point it then holds.
    auto motion = [](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = Uint16(x);
        e.motion.y = Uint16(y);
        display_translate_event(&e);
        return std::make_pair(int(e.motion.x), int(e.motion.y));
    };
    EXPECT_EQ(motion(130, 170), std::make_pair(130, 170)) << "no display: unchanged";
    UseScreen(480, 640);
    ASSERT_NE(cevideo_set_mode(240, 320, 16, SDL_FULLSCREEN), nullptr) << SDL_GetError();
    // The frame lies at (120, 160) in the window, so (130, 170) becomes (10, 10).
    EXPECT_EQ(motion(130, 170), std::make_pair(10, 10));
    EXPECT_EQ(motion(5, 5), std::make_pair(0, 0));
    // Points beyond the frame are held to its edge: 470 - 120 = 350 becomes 239, and 630 - 160 =
    // 470 becomes 319. On the other side, 5 - 120 = -115 becomes 0.
    EXPECT_EQ(motion(470, 630), std::make_pair(239, 319));
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONUP;
    // 359 - 120 = 239 is the frame's last column, reached without any limiting.
    button.button.x = 359;
    button.button.y = 161;
    display_translate_event(&button);
    EXPECT_EQ(button.button.x, 239);
    EXPECT_EQ(button.button.y, 1);
    SDL_Event key{};
    key.type = SDL_KEYUP;
    key.key.keysym.sym = SDLK_UP;
    display_translate_event(&key);
    EXPECT_EQ(int(key.key.keysym.sym), KEY_POCKET_UP);
    SDL_Event active{};
    active.type = SDL_ACTIVEEVENT;
    // Distinct nonzero values, so that a write into this event as if it were a point or a key
    // would show.
    active.active.gain = 7;
    active.active.state = 9;
    display_translate_event(&active);
    EXPECT_EQ(active.active.gain, 7);
    EXPECT_EQ(active.active.state, 9);
}

// The hardware keys, in the list's order up, down, left, right, start, A,
// B, C, auxiliary 1 to 8, map to 400-403, 407, 404-406, 408-415.
TEST_F(DisplayDriverTest, HardwareKeysMapToTheExtendedCodes)
{
    DeviceSystem& sys = TheDeviceSystem();
    // These are SDL 1.2 key codes: the arrows, Return, a to c and F1 to F8. Left is 276 and right
    // is 275, so the list is not in numeric order.
    const uint16_t keys[kHardwareKeyCount] = {273, 274, 276, 275, 13, 97, 98, 99,
                                             282, 283, 284, 285, 286, 287, 288, 289};
    std::memcpy(sys.hardwareKeys, keys, sizeof(keys));
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    EXPECT_EQ(handheld_key_map(), 413);
    // The fifth entry, start, gets 407 and the three letters after it get 404 to 406, so an
    // entry's code is not simply 400 plus its place.
    const int expected[kHardwareKeyCount] = {400, 401, 402, 403, 407, 404, 405, 406,
                                             408, 409, 410, 411, 412, 413, 414, 415};
    for (int i = 0; i < kHardwareKeyCount; ++i)
        EXPECT_EQ(handheld_translate_key(keys[i]), expected[i]) << keys[i];
    // Other keys and codes outside the table pass unchanged.
    for (int code : {0, 32, 100, 322, 400, 438, 439, 1000, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(handheld_translate_key(code), code) << code;
}

// Changes modes without a reset, so each mode has to load the key map anew; entries left from the
// previous turn would give wrong directions.
TEST_F(DisplayDriverTest, DirectionPadTurnsWithThePicture)
{
    UseScreen(240, 320);
    const struct {
        int flip, w, h;
        int up, down, left, right;  // the key codes that act as each
    } cases[] = {
        {0, 240, 320, 273, 274, 276, 275},
        {0, 320, 240, 276, 275, 274, 273},  // turn 1: the game's up is the screen's left
        {1, 320, 240, 275, 276, 273, 274},  // turn 3
        {1, 240, 320, 274, 273, 275, 276},  // turn 2
    };
    for (const auto& c : cases) {
        // The flip has to come before the mode, which settles the turn that the keys follow.
        display_set_flip(c.flip);
        ASSERT_NE(cevideo_set_mode(c.w, c.h, 16, SDL_FULLSCREEN), nullptr);
        EXPECT_EQ(handheld_translate_key(c.up), KEY_POCKET_UP);
        EXPECT_EQ(handheld_translate_key(c.down), KEY_POCKET_DOWN);
        EXPECT_EQ(handheld_translate_key(c.left), KEY_POCKET_LEFT);
        EXPECT_EQ(handheld_translate_key(c.right), KEY_POCKET_RIGHT);
    }
}

TEST_F(DisplayDriverTest, KeyListsOutsideTheMapAreSkipped)
{
    DeviceSystem& sys = TheDeviceSystem();
    // Codes that cannot be mapped stand between usable ones, and the unnamed entries are 0. A
    // skipped entry must not shift those after it: 97 in sixth place is still A.
    const uint16_t keys[kHardwareKeyCount] = {273, 439, 65535, 500, 0, 97};
    std::memcpy(sys.hardwareKeys, keys, sizeof(keys));
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    EXPECT_EQ(handheld_translate_key(273), KEY_POCKET_UP);
    EXPECT_EQ(handheld_translate_key(97), KEY_POCKET_A);
    EXPECT_EQ(handheld_translate_key(439), 439);
    EXPECT_EQ(handheld_translate_key(0), 0);
    // A failing key query, or no display, leaves the map alone.
    sys.hardwareKeysFail = true;
    // A failed query returns 0 and keeps the map that was loaded with the mode, so 273 still acts
    // as up.
    EXPECT_EQ(handheld_key_map(), 0);
    EXPECT_EQ(handheld_translate_key(273), KEY_POCKET_UP);
    display_release();
    EXPECT_EQ(handheld_key_map(), 0);
}

TEST_F(DisplayDriverTest, CaptionTable)
{
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    // Copies SDL's title into a string, with a null title read as empty, so the result stays valid
    // when the caption changes later.
    auto title = [] {
        char* t = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&t, &icon);
        return std::string(t ? t : "");
    };
    cevideo_set_caption("My Game");
    EXPECT_EQ(title(), "My Game");
    // The longest caption that is taken and the first one that is refused.
    const std::string fits(254, 'a'), tooLong(255, 'b');
    // The order of the rows matters. A refused caption is not shortened but leaves the previous
    // title standing, so the 255-character row still expects the 254 characters set before it.
    const struct {
        const char* what;
        const char* text;
        std::string expected;
    } cases[] = {
        {"null", nullptr, "My Game"},
        {"empty", "", "My Game"},
        {"254 characters", fits.c_str(), fits},
        {"255 characters", tooLong.c_str(), fits},
        {"Latin-1 text", "Caf\xe9", "Caf\xc3\xa9"},
        {"UTF-8 text", "Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    // No caption is reset between rows. The Latin-1 row has a lone 0xe9, which is not valid UTF-8
    // and comes out as the two bytes c3 a9; text that is already UTF-8 is not converted again.
    for (const auto& c : cases) {
        cevideo_set_caption(c.text);
        EXPECT_EQ(title(), c.expected) << c.what;
    }
    // Characters, not bytes, count: 127 two-unit characters fit, 128 do not.
    std::string emoji127, emoji128;
    // This emoji takes four bytes in UTF-8 and two units in UTF-16, so 127 of them make 254 units,
    // just at the limit, and one more makes 256.
    for (int i = 0; i < 127; ++i)
        emoji127 += "\xf0\x9f\x98\x80";
    emoji128 = emoji127 + "\xf0\x9f\x98\x80";
    cevideo_set_caption(emoji127.c_str());
    EXPECT_EQ(title(), emoji127);
    cevideo_set_caption(emoji128.c_str());
    EXPECT_EQ(title(), emoji127);
    std::string accents;
    // One unit but two bytes each: 254 of them are 508 bytes and still fit.
    for (int i = 0; i < 254; ++i)
        accents += "\xc3\xa9";
    cevideo_set_caption(accents.c_str());
    EXPECT_EQ(title(), accents);
}

TEST_F(DisplayDriverTest, CaptionReachesTheTrayOrTheNavigationBar)
{
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    DeviceShell& shell = TheDeviceShell();
    cevideo_set_caption("One");
    // With the starting platform and no navigation bar, a caption reaches neither place.
    EXPECT_EQ(shell.trayCaptionMessages, 0);
    EXPECT_EQ(shell.navBarCalls, 0);  // Linux has no navigation bar
    shell.navBarAvailable = true;
    cevideo_set_caption("Two");
    EXPECT_EQ(shell.navBarText, "Two");
    // On this platform the caption goes to the tray even though the navigation bar is still
    // available, so the bar keeps its last text.
    TheDeviceSystem().platformText = "Smartphone";
    cevideo_set_caption("Three");
    EXPECT_EQ(shell.trayCaptionMessages, 1);
    EXPECT_EQ(shell.navBarText, "Two");
}

// The input panel is copied over each frame, clipped row by row to the back
// buffer, from the picture it had when it first showed.
TEST_F(DisplayDriverTest, InputPanelOverlayIsClipped)
{
    UseScreen(240, 320);
    SDL_Surface* s = cevideo_set_mode(240, 320, 16, SDL_FULLSCREEN);
    ASSERT_NE(s, nullptr);
    const std::vector<uint16_t> frame = TestFrame(240, 320, 5);
    // The rectangles cross each edge of the 240 x 320 screen, cover it completely, or, starting at
    // row 400, miss it.
    const struct {
        const char* what;
        int x, y, w, h;
    } cases[] = {
        {"bottom of the screen", 0, 214, 240, 80},
        {"past the bottom", 0, 280, 240, 80},
        {"wider than the screen", -20, 100, 300, 50},
        {"past the right edge", 200, 300, 100, 100},
        {"outside", 0, 400, 240, 80},
        {"whole and more", -5, -5, 250, 330},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellInputPanel& panel = TheDeviceShell().inputPanel;
        panel = ShellInputPanel{true, c.x, c.y, c.w, c.h, TestFrame(c.w, c.h, 9)};
        WriteFrame(s, frame);
        display_update_rects(s, 0, nullptr);
        // The expected picture is worked out pixel by pixel from the panel's rectangle. With x at
        // -20, screen column 0 shows the picture's column 20, so clipping must skip pixels and not
        // shift the picture.
        std::vector<uint16_t> expected = frame;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h)
                    expected[(size_t)y * 240 + x] = panel.picture[(size_t)(y - c.y) * c.w + (x - c.x)];
        EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 240, 320), expected);
        // The picture is held: a new one shows only after the panel hides.
        const std::vector<uint16_t> first = panel.picture;
        panel.picture = TestFrame(c.w, c.h, 10);
        // The frame is written anew before each update, so the comparison does not depend on panel
        // pixels from the update before.
        WriteFrame(s, frame);
        display_update_rects(s, 0, nullptr);
        EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 240, 320), expected);
        // The held picture is dropped at the first update that finds the panel hidden. Without
        // this step, the next row would still show the old picture.
        panel.shown = false;
        WriteFrame(s, frame);
        display_update_rects(s, 0, nullptr);
        EXPECT_FALSE(TheDisplay().panelImageHeld);
        EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 240, 320), frame);
    }
    // A picture that does not match its size is not copied.
    TheDeviceShell().inputPanel = ShellInputPanel{true, 0, 0, 100, 100, std::vector<uint16_t>(10)};
    WriteFrame(s, frame);
    display_update_rects(s, 0, nullptr);
    EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 240, 320), frame);
}

TEST_F(DisplayDriverTest, QuitShowsTheShellAndForgetsTheDisplay)
{
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    cevideo_quit();
    // Quitting has to clear the pointers to display, screen and window, since later calls tell
    // from them that no mode is set.
    const DisplayDriverState& d = TheDisplay();
    EXPECT_EQ(d.display, nullptr);
    EXPECT_EQ(d.screen, nullptr);
    EXPECT_EQ(d.window, nullptr);
    EXPECT_EQ(d.shellVisible, 1);
    EXPECT_TRUE(TheDeviceShell().taskBarVisible);
    EXPECT_EQ(ThePauseScreen().taskBarHooked, 0);
    cevideo_update();  // nothing to present, nothing happens
    // And a new mode after it works.
    EXPECT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
}

TEST(PlatformKind, Table)
{
    // Version 3 gives 1, 2 and 5 for the three platform groups, and versions 4 and 5 give 3, 4 and
    // 6. A denied query counts as a Smartphone. Names match by exact case, and an unknown, empty
    // or null name gives 0.
    const struct {
        const char* text;
        bool denied;
        int major, kind;
    } cases[] = {
        {"PocketPC", false, 3, 1}, {"Smartphone", false, 3, 2}, {"", true, 3, 2},        {"PocketPC", false, 4, 3},
        {"Smartphone", false, 5, 4}, {"", true, 5, 4},          {"HPC", false, 3, 5},    {"Handheld", false, 3, 5},
        {"HPC", false, 4, 6},        {"Handheld", false, 5, 6}, {"Linux", false, 3, 0},  {"", false, 5, 0},
        {"pocketpc", false, 3, 0},   {nullptr, false, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform_kind_of(c.text, c.denied, c.major), c.kind) << (c.text ? c.text : "null");
    // This test has no fixture, so it resets the device system itself before asking for the type
    // of the starting platform.
    device_system_reset();
    EXPECT_EQ(platform_type(), 0);
}

TEST(ScreenRotation, RotationSettingTable)
{
    // Quarter turns are counted the other way round from the angle: 90 gives 3 and 270 gives 1.
    // Other values give -1, and 360 is not folded to 0.
    const struct {
        int angle, cache;
    } cases[] = {{0, 0}, {90, 3}, {180, 2}, {270, 1}, {45, -1}, {-1, -1}, {360, -1}};
    for (const auto& c : cases) {
        TheDeviceSystem().rotationAngle = c.angle;
        EXPECT_EQ(screen_rotation_angle(), c.cache) << c.angle;
        // The function also stores its result, but each call must read the angle again, because
        // nothing clears the stored value between rows.
        EXPECT_EQ(TheDisplay().rotationCache, c.cache);
    }
    // Without a fixture, the last angle of the table would otherwise stay set for later tests.
    device_system_reset();
}

}  // namespace
