// A private X server for window tests: Xvfb on a display number it picks
// itself, and helpers that run the X tools (xdotool, xwd, ImageMagick's
// convert) with argument vectors. Tests skip when Xvfb is missing.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession() { Stop(); }
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Starts the server and points DISPLAY at it; false when it cannot.
    bool Start();
    void Stop();
    const std::string& Display() const { return display; }

private:
    pid_t pid = -1;
    std::string display;
};

// Runs a program (looked up on PATH) and returns its standard output;
// status gets its exit status (-1 when it could not run).
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr);
bool ToolExists(const char* name);

// Asks the window to close as a window manager does when its user closes
// it: the WM_DELETE_WINDOW message of the window's WM_PROTOCOLS, sent to
// the window on the session's display. False when the display cannot be
// opened or the id is not a number.
bool SendWindowClose(const std::string& windowId);

// Watches the session's display as a window manager does, for the
// top-level window of a process, known by the process id it carries
// (_NET_WM_PID): found as soon as it exists and carries it (before it is
// mapped), or once it is mapped. Its own connection to the display, opened
// before the process starts, sees every window come.
class WindowWatch {
public:
    WindowWatch();
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool Open() const;
    // Takes the events that came so far: the window's id once process pid's
    // window has been found (mapped, when `mapped`), else empty.
    std::string Found(pid_t pid, bool mapped);

private:
    struct Connection;
    Connection* connection_;
};

// The top-level window that carries process pid's id on the session's
// display (SDL's window manager window has its own); empty when none does.
std::string WindowOfProcess(pid_t pid);

// The X window's picture as RGB565 (each channel's top bits), through xwd;
// also written as a PNG to pictures/<name>.png. Empty on failure.
std::vector<uint16_t> CaptureWindow(const std::string& windowId, int w, int h, const std::string& name);

// The X server draws what its clients sent when it gets to it: captures the
// window again until `shows` holds for the picture (or 30 s passed, which
// only a server that never draws it takes), calling `between` (when given;
// a short sleep otherwise) before each new try, and returns the last
// picture.
std::vector<uint16_t> CaptureWindowShowing(const std::string& windowId, int w, int h, const std::string& name,
                                           const std::function<bool(const std::vector<uint16_t>&)>& shows,
                                           const std::function<void()>& between = nullptr);
