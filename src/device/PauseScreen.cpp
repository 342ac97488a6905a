/*
 * Turns focus events into entering and leaving a paused state, with one global state record and a
 * set of callbacks into the engine. pause_handle_event drives it: a loss of focus goes through
 * pause_enter, which saves the picture and marks the shell visible, and a gain or the continue
 * event goes through pause_leave, which undoes this and opens the display again. The engine's
 * suspend callback runs only after the screen change has succeeded. Menu commands and task-bar
 * messages merely queue SDL events, so their effect comes when those events are handled.
 */
#include "device/PauseScreen.h"

#include <cstring>

#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"

namespace {

PauseScreenState thePause;
PauseSeam theSeam;

constexpr const char* kDefaultCaption = "Game Paused";
constexpr uint32_t kPauseStyleBit = 0x00010000;

// Uses the system's screen height only when both of its dimensions are set, then the window's
// height, and the full-screen rectangle when there is no window.
int ScreenHeight()
{
    const DeviceSystem& s = TheDeviceSystem();
    if (s.screenWidth > 0 && s.screenHeight > 0)
        return s.screenHeight;
    const DisplayDriverState& d = TheDisplay();
    return d.window ? d.window->h : d.fullScreenRect.height;
}

void PushEvent(Uint8 type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    SDL_PushEvent(&e);
}

void Leave()
{
    // When pause_leave refuses, suspended stays set and the engine is not resumed;
    // pause_handle_event reads that flag to tell whether leaving worked.
    if (!pause_leave())
        return;
    thePause.suspended = 0;
    if (theSeam.suspend)
        theSeam.suspend(theSeam.context, 0);
}

}  // namespace

PauseScreenState& ThePauseScreen() { return thePause; }

void pause_screen_reset()
{
    thePause = PauseScreenState();
    theSeam = PauseSeam();
}

void pause_set_seam(const PauseSeam& seam) { theSeam = seam; }

void pause_set_text(const char* text) { thePause.pauseText = text ? text : ""; }

const char* pause_caption() { return thePause.pauseText.empty() ? kDefaultCaption : thePause.pauseText.c_str(); }

int pause_caption_height(int screenHeight)
{
    if (screenHeight == 220) return 20;
    if (screenHeight == 640) return 52;
    return 26;
}

int pause_menu_bar_height(int screenHeight)
{
    if (screenHeight == 220) return 20;
    if (screenHeight == 640) return 52;
    return 24;
}

int taskbar_hook_install()
{
    if (thePause.taskBarHooked || !TheDeviceShell().taskBarExists)
        return 0;
    thePause.taskBarHooked = 1;
    return 1;
}

void taskbar_hook_remove()
{
    // Runs whether or not a hook is recorded, so this does more than clear a flag: pause_leave
    // opens the display again right after calling it.
    display_release();
    thePause.taskBarHooked = 0;
}

void taskbar_window_proc(unsigned message, uintptr_t w, uintptr_t l)
{
    const uintptr_t game = TheDisplay().windowId;
    // The two messages carry the other window's id in different words: l for activation, w for
    // notification. A nameless window counts only on a Smartphone. In a notification l holds
    // flags, so 4 passes and 2 is ignored.
    if (message == kTaskBarActivateMessage && w == 4 && l != game && l != 0) {
        if (IsSmartphoneKind(platform_type()) || !shell_window_name(l).empty())
            pause_notify_active(l);
    } else if (message == kTaskBarNotifyMessage && w != game && (l & (0x1 | 0x4 | 0x10)) != 0) {
        pause_notify_active(w);
    }
}

void pause_notify_active(uintptr_t window)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    // Has the same shape as a real focus loss, so pause_handle_event treats both alike.
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = 0;
    e.active.state = SDL_APPINPUTFOCUS | SDL_APPACTIVE;
    SDL_PushEvent(&e);
    if (window)
        TheDeviceShell().foregroundWindow = window;
}

void pause_snapshot()
{
    const SDL_Surface* window = TheDisplay().window;
    thePause.snapshot.clear();
    thePause.snapshotWidth = thePause.snapshotHeight = 0;
    // The snapshot holds 16-bit pixels, so any other depth leaves it empty and pause_paint then
    // skips the copy.
    if (!window || !window->pixels || window->format->BytesPerPixel != 2)
        return;
    // The window's own size: a turned game's screen surface has the other
    // shape, and would cut the picture.
    thePause.snapshotWidth = window->w;
    thePause.snapshotHeight = window->h;
    thePause.snapshot.resize((size_t)window->w * window->h);
    // Copied row by row because the surface's pitch may be wider than its pixels, while the
    // snapshot is packed: at width 240, row 2 starts at element 480.
    for (int y = 0; y < window->h; ++y)
        std::memcpy(thePause.snapshot.data() + (size_t)y * window->w,
                    (const uint8_t*)window->pixels + (size_t)y * window->pitch, (size_t)window->w * 2);
}

int pause_enter()
{
    DisplayDriverState& d = TheDisplay();
    ++thePause.enterCalls;
    // The first request comes while the shell settles after start-up;
    // only a Smartphone has no such request.
    if (thePause.enterCalls == 1 && !IsSmartphoneKind(platform_type()))
        return 0;
    if (d.shellVisible)
        return 0;
    // Taken before the display is released and the shell is shown, while the window still holds
    // the game's picture.
    pause_snapshot();
    taskbar_hook_remove();
    shell_full_screen(kShowShell);
    // Must be set before pause_paint below, which returns at once while the shell is not visible.
    d.shellVisible = 1;
    const int sh = ScreenHeight();
    const int top = pause_caption_height(sh), bottom = pause_menu_bar_height(sh);
    const DisplayRect& full = d.fullScreenRect;
    // With a screen and full-screen height of 320 the bars take 26 and 24, so the window starts 26
    // lower and is 270 high.
    thePause.windowRect = DisplayRect{full.x, full.y + top, full.width, full.height - top - bottom};
    thePause.windowTopmost = 0;
    thePause.windowStyleBits |= kPauseStyleBit;
    // Read before the caption is replaced; pause_leave puts this one back.
    thePause.savedCaption = d.caption;
    cevideo_set_caption(pause_caption());
    TheDeviceShell().doneButtonHidden = true;
    thePause.menuBar = 1;
    pause_paint();
    return 1;
}

void pause_paint()
{
    DisplayDriverState& d = TheDisplay();
    if (!d.shellVisible)
        return;
    SDL_Surface* window = d.window;
    // The size check keeps the copy within both buffers if the window has changed since the
    // snapshot.
    if (window && window->pixels && !thePause.snapshot.empty() && window->w == thePause.snapshotWidth &&
        window->h == thePause.snapshotHeight) {
        // The window stays where it was, so the whole picture stays too.
        for (int y = 0; y < window->h; ++y)
            std::memcpy((uint8_t*)window->pixels + (size_t)y * window->pitch,
                        thePause.snapshot.data() + (size_t)y * window->w, (size_t)window->w * 2);
        SDL_UpdateRect(window, 0, 0, 0, 0);
    }
    shell_full_screen(kShowShell);
    cevideo_set_caption(pause_caption());
}

int pause_menu_command(int command)
{
    if (!thePause.menuBar)
        return 0;
    if (command == kPauseContinueCommand) {
        // Only queued: the pause ends when pause_handle_event receives this event.
        PushEvent(kPauseContinueEvent);
        return 1;
    }
    if (command == kPauseExitCommand) {
        PushEvent(SDL_QUIT);
        if (theSeam.clockThaw)
            theSeam.clockThaw(theSeam.context);
        return 1;
    }
    return 0;
}

int pause_menu_bar_shown() { return 0; }

int pause_leave()
{
    DisplayDriverState& d = TheDisplay();
    ++thePause.leaveCalls;
    // The call is counted even when refused. The first call also needs the menu bar; later ones
    // need only a visible shell.
    if (!d.shellVisible || (thePause.leaveCalls == 1 && !thePause.menuBar))
        return 0;
    shell_full_screen(kHideShell);
    thePause.windowRect = d.fullScreenRect;
    thePause.windowTopmost = 1;
    d.shellVisible = 0;
    if (d.displayOpen) {
        taskbar_hook_remove();
        phal_display_open(d.modeWidth, d.modeHeight);
        handheld_key_map();
        d.displayOpen = 1;
        taskbar_hook_install();
        display_attach_screen();
    }
    thePause.menuBar = 0;
    thePause.snapshot.clear();
    // clear alone keeps the vector's storage, so this asks for the picture's memory back.
    thePause.snapshot.shrink_to_fit();
    thePause.snapshotWidth = thePause.snapshotHeight = 0;
    // The Linux window keeps its caption bar in sight: give it back the
    // caption it had.
    if (!thePause.savedCaption.empty())
        cevideo_set_caption(thePause.savedCaption.c_str());
    return 1;
}

int pause_handle_event(const SDL_Event& e)
{
    if (e.type == SDL_ACTIVEEVENT && (e.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE))) {
        if (e.active.gain == 0) {
            // A second loss during a pause stops here, so the engine is not suspended twice. An
            // unset mayPause permits the pause.
            if (thePause.suspended || (theSeam.mayPause && !theSeam.mayPause(theSeam.context)))
                return 0;
            // A refusal leaves suspended at 0 and the engine running, as with the first request on
            // a device that is not a Smartphone.
            if (!pause_enter())
                return 0;
            thePause.suspended = 1;
            if (theSeam.suspend)
                theSeam.suspend(theSeam.context, 1);
            return 1;
        }
        if (thePause.suspended && !pause_menu_bar_shown()) {
            Leave();
            return thePause.suspended ? 0 : 1;
        }
        return 0;
    }
    if (e.type == kPauseContinueEvent && thePause.suspended) {
        Leave();
        return thePause.suspended ? 0 : 1;
    }
    if (e.type == SDL_VIDEOEXPOSE && TheDisplay().shellVisible && thePause.suspended) {
        pause_paint();
        return 1;
    }
    return 0;
}
