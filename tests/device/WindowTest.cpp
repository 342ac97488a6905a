// Window tests on SDL's X11 driver under a private Xvfb: the pause screen
// comes on focus loss and iconify (sent with xdotool) and goes when the
// window is back; turned frames reach the X window exactly; a close of the
// window reaches the close watch wherever SDL reads it. The X server
// passes events on and draws when it gets to it: the test waits for what it
// looks for, with ceilings that only a stalled server reaches. Pictures go
// to pictures/ in the test folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "DeviceTestSupport.h"
#include "PauseStandIns.h"
#include "support/XvfbSession.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/PauseScreen.h"
#include "device/WindowCloseWatch.h"

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert", "xwininfo"})
            if (!ToolExists(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(server.Start());
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ResetDeviceLayer();
        ASSERT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << SDL_GetError();
    }
    void TearDown() override
    {
        EndDeviceLayer();
        server.Stop();
    }

    // The X window of the game, found by its caption.
    std::string WindowOf(const std::string& caption)
    {
        for (int i = 0; i < 1500; ++i) {
            std::string out = RunTool({"xdotool", "search", "--name", "^" + caption + "$"});
            if (!out.empty())
                return out.substr(0, out.find('\n'));
            Pump(20);
        }
        return {};
    }
    std::string Name(const std::string& window)
    {
        std::string out = RunTool({"xdotool", "getwindowname", window});
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::string RootWindow()
    {
        const std::string info = RunTool({"xwininfo", "-root"});
        const size_t at = info.find("Window id: ");
        return at == std::string::npos ? "" : info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    }
    void Xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunTool(argv);
    }
    // Feeds SDL's events to the pause road for a while, or until done says
    // so; the stand-in clock follows SDL's real milliseconds.
    void Pump(int ms, bool (*done)(const StandInEngine&) = nullptr)
    {
        const Uint32 end = SDL_GetTicks() + (Uint32)ms;
        while (SDL_GetTicks() < end) {
            SDL_Event e;
            engine.clock.raw = SDL_GetTicks();
            while (SDL_PollEvent(&e))
                pause_handle_event(e);
            if (done && done(engine))
                return;
            SDL_Delay(5);
        }
    }
    static bool Suspended(const StandInEngine& e) { return e.clock.frozen; }
    static bool Running(const StandInEngine& e) { return !e.clock.frozen; }

    XvfbSession server;
    StandInEngine engine;
};

TEST_F(WindowTest, FocusLossAndIconifyBringThePauseScreen)
{
    pause_set_seam(engine.Seam());
    SDL_Surface* s = cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    cevideo_set_caption("Pelmora Window Test");
    const std::string window = WindowOf("Pelmora Window Test");
    ASSERT_FALSE(window.empty());
    const std::string root = RootWindow();
    ASSERT_FALSE(root.empty());
    const std::vector<uint16_t> frameA = TestFrame(320, 240, 11), frameB = TestFrame(320, 240, 12);
    WriteFrame(s, frameA);
    display_update_rects(s, 0, nullptr);
    Xdotool({"windowfocus", "--sync", window});
    Pump(200);

    // The first focus loss after start is passed over; the next one pauses.
    Xdotool({"windowfocus", root});
    Pump(400);
    EXPECT_FALSE(engine.clock.frozen);
    Xdotool({"windowfocus", "--sync", window});
    Pump(200);
    Xdotool({"windowfocus", root});
    Pump(30000, Suspended);
    ASSERT_TRUE(engine.clock.frozen);
    EXPECT_EQ(engine.suspendCalls, std::vector<int>{1});
    EXPECT_EQ(Name(window), "Game Paused");
    const uint32_t frozenAt = engine.clock.Get();
    Pump(300);
    EXPECT_EQ(engine.clock.Get(), frozenAt);
    // The game cannot draw; the window keeps the still picture.
    EXPECT_EQ(s->pixels, nullptr);
    display_update_rects(s, 0, nullptr);
    EXPECT_EQ(CaptureWindow(window, 320, 240, "pause-focus-loss"), frameA);

    // Back to the game: it runs on from where the clock stood.
    Xdotool({"windowfocus", "--sync", window});
    Pump(30000, Running);
    ASSERT_FALSE(engine.clock.frozen);
    EXPECT_EQ(engine.suspendCalls, (std::vector<int>{1, 0}));
    EXPECT_EQ(Name(window), "Pelmora Window Test");
    EXPECT_GE(engine.clock.Get(), frozenAt);
    EXPECT_LT(engine.clock.Get(), frozenAt + 200);
    ASSERT_NE(s->pixels, nullptr);
    WriteFrame(s, frameB);
    display_update_rects(s, 0, nullptr);
    EXPECT_EQ(CaptureWindow(window, 320, 240, "pause-resumed"), frameB);

    // Iconified (the window unmapped, as a window manager does), then back.
    Xdotool({"windowunmap", "--sync", window});
    Pump(30000, Suspended);
    ASSERT_TRUE(engine.clock.frozen);
    EXPECT_EQ(Name(window), "Game Paused");
    Xdotool({"windowmap", "--sync", window});
    Xdotool({"windowfocus", "--sync", window});
    Pump(30000, Running);
    EXPECT_FALSE(engine.clock.frozen);
    EXPECT_EQ(engine.suspendCalls, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(CaptureWindow(window, 320, 240, "pause-after-iconify"), frameB);
}

TEST_F(WindowTest, TurnedFramesReachTheWindowExactly)
{
    const struct {
        const char* name;
        const char* oem;
        int screenW, screenH, flip, turn;
    } cases[] = {
        {"turn-0", "", 0, 0, 0, 0},
        {"turn-1", "", 240, 320, 0, 1},
        {"turn-2", "MotoQ", 320, 240, 1, 2},
        {"turn-3", "", 240, 320, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDeviceLayer();
        TheDeviceSystem().screenWidth = c.screenW;
        TheDeviceSystem().screenHeight = c.screenH;
        TheDeviceSystem().oemText = c.oem;
        display_set_flip(c.flip);
        SDL_Surface* s = cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        ASSERT_EQ(TheDisplay().display->Turn(), c.turn);
        const std::string caption = std::string("Turn test ") + c.name;
        cevideo_set_caption(caption.c_str());
        const std::string window = WindowOf(caption);
        ASSERT_FALSE(window.empty());
        const std::vector<uint16_t> frame = TestFrame(320, 240, 20 + c.turn);
        WriteFrame(s, frame);
        display_update_rects(s, 0, nullptr);
        Pump(100);
        const int ww = c.screenW ? c.screenW : 320, wh = c.screenH ? c.screenH : 240;
        const std::vector<uint16_t> turned = PixmanTurn(frame, 320, 240, c.turn);
        EXPECT_EQ(CaptureWindowShowing(
                      window, ww, wh, c.name, [&](const std::vector<uint16_t>& shot) { return shot == turned; },
                      [&] { Pump(20); }),
                  turned);
    }
}

TEST_F(WindowTest, CaptionReadsAsSet)
{
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    cevideo_set_caption("Space Game");
    const std::string window = WindowOf("Space Game");
    ASSERT_FALSE(window.empty());
    const std::string tooLong(255, 'x');
    cevideo_set_caption(tooLong.c_str());
    cevideo_set_caption("");
    Pump(50);
    EXPECT_EQ(Name(window), "Space Game");
    const std::string fits(254, 'y');
    cevideo_set_caption(fits.c_str());
    Pump(50);
    EXPECT_EQ(Name(window), fits);
}

// SDL's driver throws away the events it reads as it sets a mode (its
// shared-memory image is attached with XSync's discard): a close that waits
// on the connection then never becomes SDL's quit. The close watch is told
// of every close once, as the connection is read: in the first mode (which
// maps the window), by SDL's pump between modes, and in a mode of a new
// size.
TEST_F(WindowTest, TheCloseWatchSeesEachCloseOnceThoughSdlThrowsSomeAway)
{
    static int closes;
    closes = 0;
    window_close_watch_set([] { closes++; });
    // The window a window manager would close exists from SDL's start.
    const std::string window = WindowOfProcess(getpid());
    ASSERT_FALSE(window.empty());
    // SDL's quits after a pump.
    const auto quits = [] {
        SDL_PumpEvents();
        SDL_Event e;
        int n = 0;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUITMASK) == 1)
            n++;
        return n;
    };

    // The close waits on the connection as the first mode is set.
    ASSERT_TRUE(SendWindowClose(window));
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr) << SDL_GetError();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(quits(), 0) << "SDL kept a close that it reads as it sets a mode";

    ASSERT_TRUE(SendWindowClose(window));
    int pumped = 0;
    for (int i = 0; i < 1500 && closes < 2; ++i) {
        pumped += quits();
        SDL_Delay(5);
    }
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(pumped + quits(), 1) << "SDL's pump gives the quit too";

    ASSERT_TRUE(SendWindowClose(window));
    ASSERT_NE(cevideo_set_mode(400, 300, 16, SDL_FULLSCREEN), nullptr) << SDL_GetError();
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(quits(), 0);
    window_close_watch_set(nullptr);
}

}  // namespace
