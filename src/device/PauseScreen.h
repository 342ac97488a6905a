// PauseScreen: the pause screen. When another window comes forward (on
// Linux: the game window loses the input focus or is iconified, which SDL
// reports as SDL_ACTIVEEVENT) the game is suspended and its window shows a
// still picture of the game under the caption "Game Paused" (or the game's
// own pause text), with the shell's task bar and a menu bar of two
// commands, "Continue Game" and "Exit". Leaving gives the screen back to the
// game and makes the display again. The shell parts (task bar, menu bar) are
// recorded state (DeviceShell); the window itself keeps its size on Linux,
// and the place the handheld would give it is recorded.
//
// The engine wires the seam: its suspend (GameEngine::Suspend, which also
// freezes and thaws the pause-aware clock and the audio), its conditions
// for pausing, and the clock's thaw for the Exit command. pause_handle_event
// is the Linux event road: it enters on focus loss or iconify and leaves on
// the Continue command (user event 30) or, since Linux shows no menu bar to
// press, when the window gets the focus back.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/DisplayDriver.h"

// Menu commands of the pause screen and the user event of "Continue Game".
inline constexpr int kPauseContinueCommand = 40001;
inline constexpr int kPauseExitCommand = 40005;
inline constexpr int kPauseContinueEvent = 30;
// Task-bar messages that announce another active window.
inline constexpr unsigned kTaskBarActivateMessage = 1024;      // WM_USER, w = 4
inline constexpr unsigned kTaskBarNotifyMessage = 1024 + 7;    // WM_USER + 7

struct PauseMenuButton {
    const char* text;
    int command;
};
inline constexpr PauseMenuButton kPauseMenuButtons[2] = {{"Continue Game", kPauseContinueCommand},
                                                         {"Exit", kPauseExitCommand}};

struct PauseSeam {
    void* context = nullptr;
    // Whether a focus loss may pause now (game running, pause on focus loss
    // on, first second over); null: always.
    int (*mayPause)(void* context) = nullptr;
    // 1 suspends the game (network, clock, audio), 0 resumes it.
    void (*suspend)(void* context, int on) = nullptr;
    // Ends a clock freeze (ticks_resume).
    void (*clockThaw)(void* context) = nullptr;
};

struct PauseScreenState {
    int taskBarHooked = 0;
    int enterCalls = 0;
    int leaveCalls = 0;
    // The still picture: the window's pixels when the pause began (RGB565).
    std::vector<uint16_t> snapshot;
    int snapshotWidth = 0, snapshotHeight = 0;
    int menuBar = 0;  // non-zero while the menu bar exists
    // Where the handheld places the window while paused, and its topmost
    // flag and extra style bit.
    DisplayRect windowRect;
    int windowTopmost = 0;
    uint32_t windowStyleBits = 0;
    std::string pauseText;      // the game's pause text; empty: "Game Paused"
    std::string savedCaption;   // the caption before the pause
    int suspended = 0;          // pause_handle_event: the game is suspended
};

PauseScreenState& ThePauseScreen();
// Back to the start (counters, seam, state); for tests and a new process.
void pause_screen_reset();
void pause_set_seam(const PauseSeam& seam);
// The game's pause text (a game property); empty for "Game Paused".
void pause_set_text(const char* text);
// The caption the pause screen shows.
const char* pause_caption();

// Caption and menu-bar heights for a screen height.
int pause_caption_height(int screenHeight);
int pause_menu_bar_height(int screenHeight);

int taskbar_hook_install();
void taskbar_hook_remove();
// The task bar's message filter: posts the inactive event for messages that
// announce another window (windows by id); always passes the message on.
void taskbar_window_proc(unsigned message, uintptr_t w, uintptr_t l);
void pause_notify_active(uintptr_t window);
void pause_snapshot();
int pause_enter();
int pause_leave();
void pause_paint();
// A menu command while the menu bar exists; 1 when it was one of the two.
int pause_menu_command(int command);
// Whether a menu bar is on screen for the player to press: never on Linux,
// so the engine leaves the pause when the window gets the focus back.
int pause_menu_bar_shown();

// The Linux event road of the pause (see above); 1 when the event entered,
// left or repainted the pause screen.
int pause_handle_event(const SDL_Event& event);
