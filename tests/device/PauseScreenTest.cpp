#include <gtest/gtest.h>

#include <string>

#include "DeviceTestSupport.h"
#include "PauseStandIns.h"
#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/PauseScreen.h"

namespace {

class PauseScreenTest : public ::testing::Test {
protected:
    // The one-time refusal of the first pause request lives in the global state, so without this
    // reset a test's outcome would hang on the tests run before it.
    void SetUp() override { ResetDeviceLayer(); }
    void TearDown() override { EndDeviceLayer(); }

    SDL_Surface* OpenGame(int w = 320, int h = 240)
    {
        SDL_Surface* s = cevideo_set_mode(w, h, 16, SDL_FULLSCREEN);
        // EXPECT and not ASSERT, since gtest's fatal checks return without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_NE(s, nullptr) << SDL_GetError();
        return s;
    }
    static std::string Caption()
    {
        char* t = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&t, &icon);
        // SDL keeps ownership of the title, so it is copied into a string; a null title reads as
        // empty.
        return t ? t : "";
    }
    // Empties the SDL queue, oldest event first. Calling it and ignoring the result is how a test
    // discards events left by earlier steps.
    static std::vector<Uint8> QueuedTypes()
    {
        std::vector<Uint8> types;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            types.push_back(e.type);
        return types;
    }
    // Builds a focus or activation change: gain 0 means lost and 1 gained, while state is a mask
    // of the SDL_APP... bits that changed.
    static SDL_Event Active(int gain, int state)
    {
        SDL_Event e{};
        e.type = SDL_ACTIVEEVENT;
        e.active.gain = (Uint8)gain;
        e.active.state = (Uint8)state;
        return e;
    }
};

TEST_F(PauseScreenTest, FirstRequestIsRefusedExceptOnSmartphones)
{
    OpenGame();
    EXPECT_EQ(pause_enter(), 0);
    EXPECT_EQ(TheDisplay().shellVisible, 0);
    EXPECT_EQ(pause_enter(), 1);
    EXPECT_EQ(TheDisplay().shellVisible, 1);
    for (const char* text : {"Smartphone", ""}) {
        // Without a new reset the request would meet a screen that is already paused and be
        // answered 0.
        ResetDeviceLayer();
        TheDeviceSystem().platformText = text;
        // Covers both ways past the refusal: the first pass names the platform, the second has an
        // empty text and a denied query.
        TheDeviceSystem().platformQueryDenied = *text == 0;
        OpenGame();
        EXPECT_EQ(pause_enter(), 1) << text;
    }
}

TEST_F(PauseScreenTest, EnteringShowsTheShellTheSnapshotAndTheMenuBar)
{
    SDL_Surface* s = OpenGame();
    cevideo_set_caption("Space Game");
    const std::vector<uint16_t> frame = TestFrame(320, 240, 4);
    // The frame has to be written before the pause, because pausing takes the surface's pixels
    // away.
    WriteFrame(s, frame);
    display_update_rects(s, 0, nullptr);
    // Uses up the one-time refusal; the asserted call below is the one that pauses.
    pause_enter();
    ASSERT_EQ(pause_enter(), 1);
    const PauseScreenState& p = ThePauseScreen();
    const DisplayDriverState& d = TheDisplay();
    EXPECT_EQ(d.display, nullptr);
    EXPECT_EQ(s->pixels, nullptr);  // the game draws nothing while paused
    EXPECT_EQ(cevideo_lock(), -1);
    EXPECT_EQ(p.taskBarHooked, 0);
    EXPECT_TRUE(TheDeviceShell().taskBarVisible);
    EXPECT_TRUE(TheDeviceShell().sipButtonVisible);
    EXPECT_TRUE(TheDeviceShell().startIconVisible);
    EXPECT_TRUE(TheDeviceShell().doneButtonHidden);
    EXPECT_NE(p.menuBar, 0);
    EXPECT_STREQ(kPauseMenuButtons[0].text, "Continue Game");
    EXPECT_EQ(kPauseMenuButtons[0].command, 40001);
    EXPECT_STREQ(kPauseMenuButtons[1].text, "Exit");
    EXPECT_EQ(kPauseMenuButtons[1].command, 40005);
    EXPECT_EQ(p.windowTopmost, 0);
    EXPECT_EQ(p.windowStyleBits & 0x10000u, 0x10000u);
    EXPECT_EQ(Caption(), "Game Paused");
    EXPECT_EQ(pause_menu_bar_shown(), 0);
    // The still picture is the frame as shown, and stays through repaints.
    EXPECT_EQ(p.snapshot, frame);
    pause_paint();
    EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 320, 240), frame);
    // A second request changes nothing.
    const int calls = TheDeviceShell().fullScreenCalls;
    EXPECT_EQ(pause_enter(), 0);
    EXPECT_EQ(TheDeviceShell().fullScreenCalls, calls);
    EXPECT_EQ(p.snapshot, frame);
}

TEST_F(PauseScreenTest, PauseWindowLeavesRoomForCaptionAndMenuBar)
{
    // The strips kept free follow the screen, not the mode. A 240x320 mode on a 480x640 screen is
    // centred at (120, 160), then loses 52 rows at the top and 52 at the bottom: y = 212, height =
    // 320 - 104 = 216. The same mode on a 240x320 screen loses 26 and 24, giving height 270. With
    // no screen size known, 26 and 24 apply as well: 480 - 50 = 430.
    const struct {
        int screenW, screenH, w, h;
        DisplayRect rect;
    } cases[] = {
        {176, 220, 176, 220, {0, 20, 176, 180}},
        {480, 640, 480, 640, {0, 52, 480, 536}},
        {480, 640, 240, 320, {120, 160 + 52, 240, 216}},
        {240, 320, 240, 320, {0, 26, 240, 270}},
        {0, 0, 640, 480, {0, 26, 640, 430}},
    };
    for (const auto& c : cases) {
        ResetDeviceLayer();
        // Set after the reset and before the mode is opened, so that the whole case runs on this
        // screen.
        TheDeviceSystem().screenWidth = c.screenW;
        TheDeviceSystem().screenHeight = c.screenH;
        OpenGame(c.w, c.h);
        pause_enter();
        ASSERT_EQ(pause_enter(), 1);
        EXPECT_EQ(ThePauseScreen().windowRect, c.rect) << c.screenH;
    }
}

TEST_F(PauseScreenTest, PauseTextReplacesTheDefaultCaption)
{
    OpenGame();
    pause_set_text("Take a break");
    pause_enter();
    ASSERT_EQ(pause_enter(), 1);
    EXPECT_EQ(Caption(), "Take a break");
    ASSERT_EQ(pause_leave(), 1);
    pause_set_text("");
    // One request is enough here: leaving a pause does not bring the first refusal back.
    ASSERT_EQ(pause_enter(), 1);
    EXPECT_EQ(Caption(), "Game Paused");
}

TEST_F(PauseScreenTest, LeavingGivesTheScreenBack)
{
    SDL_Surface* s = OpenGame();
    cevideo_set_caption("Space Game");
    EXPECT_EQ(pause_leave(), 0);  // not paused
    pause_enter();
    ASSERT_EQ(pause_enter(), 1);
    ASSERT_EQ(pause_leave(), 1);
    const DisplayDriverState& d = TheDisplay();
    EXPECT_EQ(d.shellVisible, 0);
    ASSERT_NE(d.display, nullptr);
    // The game keeps its surface pointer across the pause, but the pixels pointer was null in
    // between and must be read again from the surface afterwards.
    EXPECT_EQ(s->pixels, (void*)d.display->BackBuffer()->pixels);
    EXPECT_EQ(ThePauseScreen().taskBarHooked, 1);
    EXPECT_EQ(ThePauseScreen().menuBar, 0);
    EXPECT_TRUE(ThePauseScreen().snapshot.empty());
    EXPECT_EQ(ThePauseScreen().windowRect, d.fullScreenRect);
    EXPECT_EQ(ThePauseScreen().windowTopmost, 1);
    EXPECT_FALSE(TheDeviceShell().taskBarVisible);
    EXPECT_EQ(Caption(), "Space Game");
    EXPECT_EQ(pause_leave(), 0);
    // The game draws and presents again.
    const std::vector<uint16_t> frame = TestFrame(320, 240, 8);
    ASSERT_EQ(cevideo_lock(), 0);
    WriteFrame(s, frame);
    // No update call follows, so the unlock itself has to bring the frame to the screen.
    cevideo_unlock();
    EXPECT_EQ(ReadRegion(SDL_GetVideoSurface(), 0, 0, 320, 240), frame);
}

TEST_F(PauseScreenTest, FirstLeaveWithoutMenuBarIsRefused)
{
    OpenGame();
    // Setting the flag by hand gives a visible shell with no menu bar, a state that pause_enter
    // does not leave behind. The first leave is then refused and changes nothing; the second goes
    // through.
    TheDisplay().shellVisible = 1;  // a windowed shell, no pause screen
    EXPECT_EQ(pause_leave(), 0);
    EXPECT_EQ(TheDisplay().shellVisible, 1);
    EXPECT_EQ(pause_leave(), 1);
}

TEST_F(PauseScreenTest, MenuCommands)
{
    // The seam stores this object's address as its context, so the engine must stay in place while
    // pause calls go through it.
    StandInEngine engine;
    pause_set_seam(engine.Seam());
    OpenGame();
    EXPECT_EQ(pause_menu_command(kPauseContinueCommand), 0);  // no menu bar yet
    pause_enter();
    ASSERT_EQ(pause_enter(), 1);
    // Drops whatever opening and pausing queued, so the comparisons below see just the event of
    // each command.
    QueuedTypes();
    // The command only queues an event; resuming is the work of pause_handle_event when it
    // receives that event.
    EXPECT_EQ(pause_menu_command(kPauseContinueCommand), 1);
    EXPECT_EQ(QueuedTypes(), std::vector<Uint8>{kPauseContinueEvent});
    // Stopped by hand so that the exit command's thaw has a visible effect. The exit must let the
    // clock run again as well as queue the quit.
    engine.clock.Freeze();
    EXPECT_EQ(pause_menu_command(kPauseExitCommand), 1);
    EXPECT_EQ(QueuedTypes(), std::vector<Uint8>{SDL_QUIT});
    EXPECT_EQ(engine.thawCalls, 1);
    EXPECT_FALSE(engine.clock.frozen);
    EXPECT_EQ(pause_menu_command(12345), 0);
}

TEST_F(PauseScreenTest, TaskBarMessagesAnnounceOtherWindows)
{
    OpenGame();
    const uintptr_t game = TheDisplay().windowId;
    TheDeviceShell().windowNames = {{77, "Phone"}, {78, ""}};
    // The two messages carry their arguments differently: 1024 wants w to be 4 and has the window
    // in l, while 1031 has the window in w and flag bits in l. An unnamed window counts under 1024
    // only on a Smartphone, but under 1031 it counts once a bit matches.
    const struct {
        const char* what;
        const char* platform;
        unsigned message;
        uintptr_t w, l;
        bool posts;
        uintptr_t foreground;
    } cases[] = {
        {"a named window", "", 1024, 4, 77, true, 77},
        {"the game window itself", "", 1024, 4, game, false, 0},
        {"an unnamed window", "", 1024, 4, 78, false, 0},
        {"an unnamed window on a Smartphone", "Smartphone", 1024, 4, 78, true, 78},
        {"no window", "Smartphone", 1024, 4, 0, false, 0},
        {"another w", "", 1024, 5, 77, false, 0},
        {"notify with bit 0x4", "", 1031, 77, 0x4, true, 77},
        {"notify with bit 0x10", "", 1031, 78, 0x10, true, 78},
        {"notify without the bits", "", 1031, 77, 0x2, false, 0},
        {"notify from the game", "", 1031, game, 0x1, false, 0},
    };
    for (const auto& c : cases) {
        TheDeviceSystem().platformText = c.platform;
        // Cleared for each case, so a window brought forward by an earlier one cannot pass for
        // this one's result.
        TheDeviceShell().foregroundWindow = 0;
        taskbar_window_proc(c.message, c.w, c.l);
        SDL_Event e;
        const bool posted = SDL_PollEvent(&e) == 1;
        EXPECT_EQ(posted, c.posts) << c.what;
        if (posted) {
            EXPECT_EQ(e.type, SDL_ACTIVEEVENT);
            EXPECT_EQ(e.active.gain, 0);
            EXPECT_EQ(e.active.state, SDL_APPINPUTFOCUS | SDL_APPACTIVE);
        }
        EXPECT_EQ(TheDeviceShell().foregroundWindow, c.foreground) << c.what;
    }
}

TEST_F(PauseScreenTest, TaskBarHookNeedsATaskBar)
{
    EXPECT_EQ(taskbar_hook_install(), 1);
    EXPECT_EQ(taskbar_hook_install(), 0);
    // The hook must be gone first, or the 0 below could come from its still being installed.
    taskbar_hook_remove();
    TheDeviceShell().taskBarExists = false;
    EXPECT_EQ(taskbar_hook_install(), 0);
}

// The event road with stand-ins for the engine and the clock: focus loss
// suspends (the clock stops), focus back or Continue resumes it where it
// stood.
TEST_F(PauseScreenTest, EventRoadSuspendsAndResumesThroughTheSeam)
{
    StandInEngine engine;
    pause_set_seam(engine.Seam());
    OpenGame();
    engine.clock.raw = 1000;
    // The first focus loss after start is refused, like the first request.
    EXPECT_EQ(pause_handle_event(Active(0, SDL_APPINPUTFOCUS)), 0);
    EXPECT_TRUE(engine.suspendCalls.empty());
    // Moved on from 1000 so that the frozen time shows the clock stopped at the accepted loss, not
    // at the refused one.
    engine.clock.raw = 2000;
    EXPECT_EQ(pause_handle_event(Active(0, SDL_APPINPUTFOCUS)), 1);
    EXPECT_EQ(engine.suspendCalls, std::vector<int>{1});
    EXPECT_TRUE(engine.clock.frozen);
    EXPECT_EQ(ThePauseScreen().suspended, 1);
    // Paused for five seconds: the clock shows none of it.
    engine.clock.raw = 7000;
    EXPECT_EQ(engine.clock.Get(), 2000u);
    EXPECT_EQ(pause_handle_event(Active(0, SDL_APPACTIVE)), 0);  // already paused
    // Regaining the mouse alone does not resume; input focus does, further down.
    EXPECT_EQ(pause_handle_event(Active(1, SDL_APPMOUSEFOCUS)), 0);
    SDL_Event expose{};
    expose.type = SDL_VIDEOEXPOSE;
    // A repaint request is handled while paused but leaves the pause up, or the focus event after
    // it would have nothing to resume.
    EXPECT_EQ(pause_handle_event(expose), 1);
    EXPECT_EQ(pause_handle_event(Active(1, SDL_APPINPUTFOCUS)), 1);
    EXPECT_EQ(engine.suspendCalls, (std::vector<int>{1, 0}));
    EXPECT_FALSE(engine.clock.frozen);
    EXPECT_EQ(engine.clock.Get(), 2000u);
    // The pause ran from raw 2000 to 7000, so 5000 is taken off from now on: 7000 - 5000 = 2000 at
    // the resume, and 7500 - 5000 = 2500 later.
    EXPECT_EQ(engine.clock.pausedTotal, 5000u);
    engine.clock.raw = 7500;
    EXPECT_EQ(engine.clock.Get(), 2500u);
    // Iconified: the window is no longer active; Continue brings it back.
    EXPECT_EQ(pause_handle_event(Active(0, SDL_APPACTIVE)), 1);
    SDL_Event cont{};
    cont.type = kPauseContinueEvent;
    EXPECT_EQ(pause_handle_event(cont), 1);
    EXPECT_EQ(engine.suspendCalls, (std::vector<int>{1, 0, 1, 0}));
    // With the game running again, a second Continue finds no pause to end.
    EXPECT_EQ(pause_handle_event(cont), 0);
    // The engine may forbid the pause (first second, option off).
    engine.mayPause = 0;
    EXPECT_EQ(pause_handle_event(Active(0, SDL_APPINPUTFOCUS)), 0);
    EXPECT_EQ(ThePauseScreen().suspended, 0);
}

TEST_F(PauseScreenTest, WindowedModesDoNotPause)
{
    StandInEngine engine;
    pause_set_seam(engine.Seam());
    ASSERT_NE(cevideo_set_mode(320, 240, 16, SDL_FULLSCREEN), nullptr);
    ASSERT_NE(cevideo_set_mode(320, 240, 16, 0), nullptr);
    // The answer is ignored because a 0 here might be just the one-time refusal. The second loss
    // is the one that shows a windowed mode does not pause.
    pause_handle_event(Active(0, SDL_APPINPUTFOCUS));
    EXPECT_EQ(pause_handle_event(Active(0, SDL_APPINPUTFOCUS)), 0);
    EXPECT_TRUE(engine.suspendCalls.empty());
}

}  // namespace
