// DisplayDriver: the display driver on Linux. The game draws into a 16-bit
// RGB565 screen surface; in a full-screen mode its pixels are the window's
// place inside the display's back buffer (HalDisplay), which is presented
// onto SDL's video surface, turned when the game's orientation and the
// screen's differ. The driver places the mode on the device screen
// (DeviceSystem), maps the hardware keys to the extended key codes
// (KeyNames), copies the shell's input panel over each frame and sets the
// caption. One display and one window at a time; main thread only.
//
// SDL's video subsystem must be up before a mode is set. The engine sets its
// modes through cevideo_set_mode in place of SDL_SetVideoMode, sends its
// update rectangles to display_update_rects, and turns every input event
// with display_translate_event (a mouse position it reads itself with
// display_translate_point) before handling it.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>

#include "device/HalDisplay.h"
#include "device/KeyNames.h"

struct DisplayRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DisplayRect&) const = default;
};

// Window styles.
enum DisplayWindowStyle : int {
    kWindowPopup = 0,      // no caption and no frame
    kWindowCaptioned = 1,
    kWindowResizable = 2,  // captioned, with a sizing frame
};

struct DisplayDriverState {
    SDL_Surface* window = nullptr;  // SDL's video surface: the device screen
    uintptr_t windowId = 0;         // the window's system id (1 without one)
    HalDisplay* display = nullptr;
    int displayOpen = 0;
    int modeWidth = 0, modeHeight = 0;
    DisplayRect fullScreenRect;     // the window's place on the screen
    int shellVisible = 0;           // 1 while the shell is shown: nothing is drawn
    int orientation = 0;            // current orientation (0 to 3)
    int rotationDetect = 0;
    int rotationCache = -1;         // the system's rotation (0 to 3), -1 unknown
    int flip = 0;                   // the game's flip option
    SDL_Surface* screen = nullptr;  // the game's screen surface
    int fullScreen = 0;             // the screen draws into the back buffer
    uint8_t* ownPixels = nullptr;   // a windowed screen's own pixels
    int windowStyle = kWindowPopup;
    int topmost = 0;
    // Virtual key (the keyboard's key code) -> extended key code; 0 none.
    uint16_t keyMap[kKeyCodeCount] = {};
    // The input panel's picture as last copied, kept while the panel shows.
    bool panelImageHeld = false;
    DisplayRect panelRect;
    std::string caption;            // the window text
};

DisplayDriverState& TheDisplay();

// Sets the game's flip option (it turns orientation 0 into 2 and 1 into 3).
void display_set_flip(int flip);

// Refreshes the rotation cache from the system's rotation; returns it.
int screen_rotation_angle();
// Makes the display for a w x h mode, choosing its orientation; 1 made.
int phal_display_open(int w, int h);
// Releases the display (the screen surface keeps no pixels until the next
// one is made).
void display_release();
// Points the screen surface at the current display's back buffer (after the
// display was made again).
void display_attach_screen();
// Fills the virtual-key map from the display's hardware keys; 413 when
// filled, 0 without a display or keys.
int handheld_key_map();
// The extended key code of a key the keyboard reported, or the code itself
// when it is no hardware key (or lies outside the key table).
int handheld_translate_key(int code);

// Sets a video mode; the game's screen surface, or null with SDL's error set
// (a size that matches neither the screen nor half of it, no 16-bit screen,
// no memory). The window's close is watched on SDL's X display first
// (WindowCloseWatch.h).
// With SDL_OPENGL the mode asks for OpenGL ES (GlesLoader): when the
// libraries load and a context is made, the surface carries SDL_OPENGL and
// has no pixels; otherwise it is an ordinary surface and SDL's error says
// why OpenGL ES was not had.
SDL_Surface* cevideo_set_mode(int w, int h, int depth, uint32_t flags);
// The screen surface's lock: -1 while the shell is shown; 0 otherwise, with
// the pixels pointing into the back buffer (or none without a display).
int cevideo_lock();
// Ends a lock: presents, unless the shell is shown.
void cevideo_unlock();
// Presents the current frame: the input panel over it, then the display.
void cevideo_update();
// The engine's update-rectangle hook: presents the frame.
void display_update_rects(SDL_Surface* surface, int count, SDL_Rect* rects);
// Copies the shell's input panel into a back buffer, clipped to it.
void sip_overlay(HalBackBuffer* buffer);
// Turns a stylus point on the screen into the game's frame; returns the
// display's orientation (0 without a display, the point unchanged).
int cevideo_rotate_point(int* x, int* y);
// Turns a point of the window (an event's, or SDL's mouse position) into a
// point of the game's frame (cevideo_rotate_point), kept inside the frame;
// without a display the point is left alone.
void display_translate_point(int* x, int* y);
// Turns an input event as it leaves the window, before anything else sees
// it: a key's code becomes its extended code (handheld_translate_key), a
// stylus point of a motion or a button becomes a point of the game's frame
// (display_translate_point). Other events are left alone.
void display_translate_event(SDL_Event* event);
// Sets the window caption (and the navigation-bar text). A null or empty
// title, or one over 254 characters, changes nothing.
void cevideo_set_caption(const char* title);
// Ends the video: releases the display and the screen surface.
void cevideo_quit();

// The display-lost flag: raised when the drawing context was lost (any
// thread); the engine takes it (reading and clearing it) once per frame and
// makes the screen again.
void display_mark_lost();
bool display_take_lost();
