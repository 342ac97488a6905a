#include "device/DisplayDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/GlesLoader.h"
#include "device/PauseScreen.h"
#include "device/WindowCloseWatch.h"
#include "foundation/LeakChecked.h"

#if PEL_LEAK_CHECKED
// SDL's X11 driver leaves a few strings that libX11 duplicated (its input
// method set-up) unfreed at exit; they are not ours to free, and the leak
// check of a sanitized build passes over them and them only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }
#endif

namespace {

DisplayDriverState theDisplay;
std::vector<uint16_t> panelImage;
std::atomic<int> displayLost{0};

constexpr Uint32 kRmask = 0xF800, kGmask = 0x07E0, kBmask = 0x001F;
constexpr int kMaxSide = 16383;  // keeps every pitch within SDL's 16 bits

bool IsDesktop(const DeviceSystem& s) { return s.screenWidth <= 0 || s.screenHeight <= 0; }

void ScreenSize(int w, int h, int& sw, int& sh)
{
    const DeviceSystem& s = TheDeviceSystem();
    sw = IsDesktop(s) ? w : s.screenWidth;
    sh = IsDesktop(s) ? h : s.screenHeight;
}

// SDL's video surface at the screen's size, 16 bits a pixel.
SDL_Surface* EnsureWindow(int sw, int sh, Uint32 flags)
{
    SDL_Surface* current = SDL_GetVideoSurface();
    const Uint32 frame = flags & SDL_NOFRAME;
    if (current && current->w == sw && current->h == sh && current->format->BytesPerPixel == 2 &&
        (current->flags & SDL_NOFRAME) == frame)
        return current;
    return SDL_SetVideoMode(sw, sh, 16, SDL_SWSURFACE | frame);
}

void FreeOwnPixels()
{
    std::free(theDisplay.ownPixels);
    theDisplay.ownPixels = nullptr;
}

// Where the game's w x h frame sits in the back buffer: centred, as the
// window is on the screen. False when it does not fit.
bool FrameOrigin(const HalBackBuffer* b, int w, int h, int& ox, int& oy)
{
    if (!b || !b->pixels || w > b->width || h > b->height)
        return false;
    ox = (b->width - w) / 2;
    oy = (b->height - h) / 2;
    return true;
}

bool IsGlSurface(const SDL_Surface* s) { return s && (s->flags & SDL_OPENGL) != 0; }

// The OpenGL ES mode on the window: the libraries (loaded once), a context
// and the mode's entry points. False, with SDL's error saying why, leaves
// no context.
bool OpenGlMode()
{
    GlesDriverState& g = TheGlesDriver();
    if (!g.libraryLoaded && gles_load_library() != 0)
        return false;
    if (!g.contextCreated && !gles_create_context()) {
        SDL_SetError("Couldn't create an OpenGL ES context");
        return false;
    }
    if (gles_load_functions() != 0) {
        gles_release_context();
        return false;
    }
    return true;
}

void SetSurfaceGeometry(SDL_Surface* s, int w, int h, int pitch, void* pixels)
{
    s->w = w;
    s->h = h;
    s->pitch = (Uint16)pitch;
    s->pixels = pixels;
    SDL_SetClipRect(s, nullptr);
}

}  // namespace

DisplayDriverState& TheDisplay() { return theDisplay; }

void display_set_flip(int flip) { theDisplay.flip = flip ? 1 : 0; }

int screen_rotation_angle()
{
    DisplayDriverState& d = theDisplay;
    d.rotationCache = -1;
    // No display-settings query on Linux; the rotation setting answers.
    switch (TheDeviceSystem().rotationAngle) {
    case 0: d.rotationCache = 0; break;
    case 90: d.rotationCache = 3; break;
    case 180: d.rotationCache = 2; break;
    case 270: d.rotationCache = 1; break;
    default: break;
    }
    return d.rotationCache;
}

int phal_display_open(int w, int h)
{
    DisplayDriverState& d = theDisplay;
    delete d.display;
    d.display = nullptr;
    d.rotationDetect = 0;
    screen_rotation_angle();
    const DeviceSystem& sys = TheDeviceSystem();
    int sw, sh;
    ScreenSize(w, h, sw, sh);
    const bool landscapeMode = h < w;
    const int upright = d.flip ? 2 : 0, turned = d.flip ? 3 : 1;
    int o = 0;
    if (IsDesktop(sys)) {
        // The desktop window takes the mode's size: nothing to turn.
        d.orientation = 0;
    } else if (sys.oemText == "MotoQ" || sys.oemText == "Gizmondo") {
        if (landscapeMode) {
            o = upright;
            d.orientation = o;
        } else {
            o = turned;
            if (sh < sw) d.orientation = o;
            else d.rotationDetect = 1;
        }
    } else if ((w == 640 && h == 240) || (w == 800 && h == 480) || (w == 800 && h == 600)) {
        d.orientation = 0;
    } else if (landscapeMode) {
        o = turned;
        if (sw < sh) d.orientation = o;
        else d.rotationDetect = 1;
    } else {
        o = upright;
        d.orientation = o;
    }
    // The window is the screen as the system shows it, so the display is
    // asked for the turn relative to it: with rotation-detect that is the
    // turn the stylus sees (cevideo_rotate_point).
    int turn = o;
    if (d.rotationDetect)
        turn = (d.rotationCache == -1 || d.rotationCache == o) ? 0 : 2;
    HalDisplayParams params;
    params.orientation = o;
    params.swapEffect = 2;
    d.display = d.window ? HalDisplay::Create(d.window, params, turn) : nullptr;
    return d.display != nullptr;
}

void display_release()
{
    DisplayDriverState& d = theDisplay;
    delete d.display;
    d.display = nullptr;
    if (d.screen && d.fullScreen)
        d.screen->pixels = nullptr;
}

int handheld_key_map()
{
    DisplayDriverState& d = theDisplay;
    if (!d.display)
        return 0;
    uint16_t keys[kHardwareKeyCount];
    if (!HalDisplay::DefaultKeys(d.display->Turn(), keys))
        return 0;
    // The list's order: up, down, left, right, start, A, B, C, auxiliary 1-8.
    static const uint16_t codes[kHardwareKeyCount] = {
        KEY_POCKET_UP, KEY_POCKET_DOWN, KEY_POCKET_LEFT, KEY_POCKET_RIGHT, KEY_POCKET_START, KEY_POCKET_A,
        KEY_POCKET_B,  KEY_POCKET_C,    408,             409,              410,              411,
        412,           413,             414,             415};
    std::memset(d.keyMap, 0, sizeof(d.keyMap));
    for (int i = 0; i < kHardwareKeyCount; ++i) {
        const int vk = keys[i];
        if (vk <= 0 || vk >= kKeyCodeCount)
            continue;  // no such key, or a code the map has no room for
        d.keyMap[vk] = codes[i];
    }
    return 413;
}

int handheld_translate_key(int code)
{
    if (code <= 0 || code >= kKeyCodeCount)
        return code;
    const int mapped = theDisplay.keyMap[code];
    return mapped ? mapped : code;
}

// Points the screen surface at its pixels: the frame's place in the back
// buffer (full screen), or its own memory (windowed).
static void AttachScreen()
{
    DisplayDriverState& d = theDisplay;
    SDL_Surface* s = d.screen;
    if (!s)
        return;
    const int w = d.modeWidth, h = d.modeHeight;
    if (IsGlSurface(s)) {
        // OpenGL ES draws the frame; the surface has no pixels.
        SetSurfaceGeometry(s, w, h, (w * 2 + 3) & ~3, nullptr);
        return;
    }
    if (!d.fullScreen) {
        SetSurfaceGeometry(s, w, h, (w * 2 + 3) & ~3, d.ownPixels);
        return;
    }
    HalBackBuffer* b = d.display ? d.display->BackBuffer() : nullptr;
    int ox = 0, oy = 0;
    if (!FrameOrigin(b, w, h, ox, oy)) {
        SetSurfaceGeometry(s, w, h, (w * 2 + 3) & ~3, nullptr);
        return;
    }
    // The back buffer's own pitch: its rows are longer than the frame's.
    SetSurfaceGeometry(s, w, h, b->pitch, (uint8_t*)b->pixels + (size_t)oy * b->pitch + (size_t)ox * 2);
}

void display_attach_screen() { AttachScreen(); }

SDL_Surface* cevideo_set_mode(int w, int h, int /*depth*/, uint32_t flags)
{
    DisplayDriverState& d = theDisplay;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        SDL_SetError("Invalid video mode %dx%d", w, h);
        return nullptr;
    }
    if (IsGlSurface(d.screen)) {
        // A new mode starts without the old one's OpenGL objects.
        gles_release_context();
        d.screen->flags &= ~(Uint32)SDL_OPENGL;
    }
    const bool wasFullScreen = d.screen && d.fullScreen;
    const bool full = (flags & SDL_FULLSCREEN) != 0;
    int sw, sh;
    ScreenSize(w, h, sw, sh);

    // SDL throws away the window's events as it sets the mode: a close
    // among them is seen as it is read.
    window_close_watch_attach();
    display_release();
    SDL_Surface* window = EnsureWindow(sw, sh, flags);
    if (!window)
        return nullptr;
    d.window = window;
    if (!d.windowId)
        d.windowId = 1;
    d.modeWidth = w;
    d.modeHeight = h;
    phal_display_open(w, h);
    handheld_key_map();
    d.displayOpen = 1;
    taskbar_hook_install();

    if (!d.screen) {
        d.screen = SDL_CreateRGBSurfaceFrom(nullptr, w, h, 16, (w * 2 + 3) & ~3, kRmask, kGmask, kBmask, 0);
        if (!d.screen) {
            SDL_OutOfMemory();
            return nullptr;
        }
    }

    if (full && !wasFullScreen) {
        shell_full_screen(kHideShell);
        d.shellVisible = 0;
    } else if (!full && wasFullScreen) {
        shell_full_screen(kShowShell);
        d.shellVisible = 1;
    }
    if (full || (flags & SDL_NOFRAME))
        d.windowStyle = kWindowPopup;
    else
        d.windowStyle = (flags & SDL_RESIZABLE) ? kWindowResizable : kWindowCaptioned;

    // A landscape mode on a portrait screen is shown turned.
    const bool rotated = h < w && sw < sh;
    const int mw = rotated ? h : w, mh = rotated ? w : h;
    int ox, oy;
    const bool fits = d.display && FrameOrigin(d.display->BackBuffer(), w, h, ox, oy);
    if (!((sw == mw || sw == 2 * mw) && (sh == mh || sh == 2 * mh)) || (full && !fits)) {
        display_release();
        taskbar_hook_remove();
        d.fullScreen = 0;
        SetSurfaceGeometry(d.screen, w, h, (w * 2 + 3) & ~3, nullptr);
        SDL_SetError("Couldn't set a %dx%d video mode on a %dx%d screen", w, h, sw, sh);
        return nullptr;
    }
    d.fullScreenRect = DisplayRect{(sw - mw) / 2, (sh - mh) / 2, mw, mh};
    d.topmost = full ? 1 : 0;

    FreeOwnPixels();
    d.fullScreen = full ? 1 : 0;
    if (!full) {
        // A windowed screen draws into memory of its own, of its new size.
        d.ownPixels = (uint8_t*)std::calloc((size_t)h, (size_t)((w * 2 + 3) & ~3));
        if (!d.ownPixels) {
            SDL_OutOfMemory();
            return nullptr;
        }
    }
    // Asked for OpenGL ES, the surface becomes an OpenGL surface when a
    // context exists; otherwise it stays an ordinary one.
    const bool gl = (flags & SDL_OPENGL) && OpenGlMode();
    d.screen->flags = (d.screen->flags & ~(Uint32)(SDL_FULLSCREEN | SDL_NOFRAME | SDL_RESIZABLE | SDL_OPENGL)) |
                      (flags & (SDL_FULLSCREEN | SDL_NOFRAME | SDL_RESIZABLE)) | (gl ? (Uint32)SDL_OPENGL : 0);
    AttachScreen();
    return d.screen;
}

int cevideo_lock()
{
    DisplayDriverState& d = theDisplay;
    if (d.shellVisible)
        return -1;
    AttachScreen();
    return 0;
}

void cevideo_unlock()
{
    if (theDisplay.shellVisible || IsGlSurface(theDisplay.screen))
        return;
    cevideo_update();
}

void cevideo_update()
{
    DisplayDriverState& d = theDisplay;
    if (!d.display || !d.display->BeginDraw())
        return;
    HalBackBuffer* b = d.display->BackBuffer();
    if (!b || !b->pixels)
        return;
    int ox, oy;
    if (!d.fullScreen && d.ownPixels && FrameOrigin(b, d.modeWidth, d.modeHeight, ox, oy)) {
        const int pitch = (d.modeWidth * 2 + 3) & ~3;
        for (int y = 0; y < d.modeHeight; ++y)
            std::memcpy((uint8_t*)b->pixels + (size_t)(oy + y) * b->pitch + (size_t)ox * 2,
                        d.ownPixels + (size_t)y * pitch, (size_t)d.modeWidth * 2);
    }
    sip_overlay(b);
    d.display->Present(3);
}

void display_update_rects(SDL_Surface* surface, int count, SDL_Rect* rects)
{
    DisplayDriverState& d = theDisplay;
    if (!surface || surface != d.screen) {
        if (surface)
            SDL_UpdateRects(surface, count, rects);
        return;
    }
    if ((d.fullScreen && d.shellVisible) || IsGlSurface(surface))
        return;
    cevideo_update();
}

void sip_overlay(HalBackBuffer* b)
{
    DisplayDriverState& d = theDisplay;
    const ShellInputPanel& panel = TheDeviceShell().inputPanel;
    if (!panel.shown) {
        if (d.panelImageHeld) {
            panelImage.clear();
            panelImage.shrink_to_fit();
            d.panelImageHeld = false;
        }
        return;
    }
    if (!b || !b->pixels)
        return;
    if (!d.panelImageHeld) {
        // The panel's picture is taken once, when it first shows.
        if (panel.width <= 0 || panel.height <= 0 ||
            panel.picture.size() != (size_t)panel.width * (size_t)panel.height)
            return;
        panelImage = panel.picture;
        d.panelRect = DisplayRect{panel.x, panel.y, panel.width, panel.height};
        d.panelImageHeld = true;
    }
    // Each row is clipped to the back buffer: a panel wider or lower than
    // the buffer leaves the memory past it alone.
    const DisplayRect& r = d.panelRect;
    const int x0 = r.x < 0 ? 0 : r.x, x1 = r.x + r.width > b->width ? b->width : r.x + r.width;
    const int y0 = r.y < 0 ? 0 : r.y, y1 = r.y + r.height > b->height ? b->height : r.y + r.height;
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        const uint16_t* src = panelImage.data() + (size_t)(y - r.y) * r.width + (x0 - r.x);
        uint16_t* dst = (uint16_t*)((uint8_t*)b->pixels + (size_t)y * b->pitch) + x0;
        std::memcpy(dst, src, (size_t)(x1 - x0) * 2);
    }
}

int cevideo_rotate_point(int* x, int* y)
{
    DisplayDriverState& d = theDisplay;
    if (!d.display || !x || !y)
        return 0;
    const HalDisplayParams& p = d.display->Params();
    int o = d.orientation;
    if (d.rotationDetect) {
        o = (d.rotationCache == -1 || d.rotationCache == p.orientation) ? 0 : 2;
        d.orientation = o;
    }
    const int W = p.width, H = p.height, px = *x, py = *y;
    switch (o & 3) {
    case 1: *x = W - py, *y = px; break;
    case 2: *x = W - px, *y = H - py; break;
    case 3: *x = py, *y = H - px; break;
    default: break;
    }
    // Points arrive in screen coordinates; the frame sits centred in the
    // back buffer, as the window does on the screen.
    int ox, oy;
    if (FrameOrigin(d.display->BackBuffer(), d.modeWidth, d.modeHeight, ox, oy)) {
        *x -= ox;
        *y -= oy;
    }
    return p.orientation;
}

void display_translate_point(int* x, int* y)
{
    const DisplayDriverState& d = theDisplay;
    if (!d.display || !x || !y)
        return;
    cevideo_rotate_point(x, y);
    // Points beyond the frame (a border around a smaller mode) go to its edge.
    const int w = d.modeWidth > 0 ? d.modeWidth : 1, h = d.modeHeight > 0 ? d.modeHeight : 1;
    *x = std::clamp(*x, 0, std::min(w - 1, 65535));
    *y = std::clamp(*y, 0, std::min(h - 1, 65535));
}

static void TranslatePoint(Uint16& x, Uint16& y)
{
    int px = x, py = y;
    display_translate_point(&px, &py);
    x = static_cast<Uint16>(px);
    y = static_cast<Uint16>(py);
}

void display_translate_event(SDL_Event* event)
{
    if (!event)
        return;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event->key.keysym.sym = static_cast<SDLKey>(handheld_translate_key(event->key.keysym.sym));
        break;
    case SDL_MOUSEMOTION:
        TranslatePoint(event->motion.x, event->motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslatePoint(event->button.x, event->button.y);
        break;
    default:
        break;
    }
}

namespace {

// The number of UTF-16 units of a UTF-8 text, or -1 when it is not UTF-8.
long Utf16Length(const unsigned char* s)
{
    long units = 0;
    while (*s) {
        unsigned c = *s;
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
            return -1;
        for (int i = 1; i <= extra; ++i)
            if ((s[i] & 0xC0) != 0x80)
                return -1;
        units += extra == 3 ? 2 : 1;
        s += extra + 1;
    }
    return units;
}

// A text that is not UTF-8 is read as Latin-1, one character a byte.
std::string Latin1ToUtf8(const unsigned char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (*s < 0x80) {
            out += (char)*s;
        } else {
            out += (char)(0xC0 | (*s >> 6));
            out += (char)(0x80 | (*s & 0x3F));
        }
    }
    return out;
}

}  // namespace

void cevideo_set_caption(const char* title)
{
    if (!title || !*title)
        return;
    // The window text holds 255 wide characters with the terminator.
    constexpr long kMaxUnits = 254;
    const unsigned char* t = (const unsigned char*)title;
    long units = Utf16Length(t);
    std::string text;
    if (units >= 0) {
        text = title;
    } else {
        units = (long)std::strlen(title);
        text = Latin1ToUtf8(t);
    }
    if (units > kMaxUnits)
        return;
    DisplayDriverState& d = theDisplay;
    d.caption = text;
    char* oldTitle = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&oldTitle, &icon);
    const std::string iconName = icon ? icon : text;
    SDL_WM_SetCaption(text.c_str(), iconName.c_str());
    DeviceShell& shell = TheDeviceShell();
    if (IsSmartphoneKind(platform_type())) {
        ++shell.trayCaptionMessages;
    } else if (shell.navBarAvailable) {
        ++shell.navBarCalls;
        shell.navBarText = text;
    }
}

void cevideo_quit()
{
    DisplayDriverState& d = theDisplay;
    if (d.window) {
        if (d.screen && d.fullScreen) {
            shell_full_screen(kShowShell);
            d.shellVisible = 1;
        }
        if (d.screen)
            d.screen->pixels = nullptr;
        d.window = nullptr;
        display_release();
        taskbar_hook_remove();
    }
    if (d.screen) {
        SDL_FreeSurface(d.screen);
        d.screen = nullptr;
    }
    FreeOwnPixels();
    // The OpenGL objects and the libraries go with the video.
    gles_shutdown();
    panelImage.clear();
    d.panelImageHeld = false;
    d.displayOpen = 0;
    d.fullScreen = 0;
    shell_full_screen(kShowShell);
}

void display_mark_lost() { displayLost.store(1); }

bool display_take_lost() { return displayLost.exchange(0) != 0; }
