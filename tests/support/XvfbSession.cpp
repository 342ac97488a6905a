/*
 * Runs a private X server as a child process and finds, closes and photographs windows on it.
 * Start reads the display number from the server through a pipe and puts it in DISPLAY; the window
 * functions and the tools they run take the display from there, so they come after it. Window ids
 * pass between the functions as strings. WindowWatch follows events as they come, while
 * WindowOfProcess looks once at the windows present; both compare the process id property.
 * Pictures are made by outside tools and read back from files in the pictures directory.
 */
#include "support/XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The pointers lead into the strings of args, so args must stay alive and unchanged until the
// spawn has returned. The null pointer marks the end of the vector.
std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> v;
    for (const std::string& a : args)
        v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

}  // namespace

bool XvfbSession::Start()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The server inherits the pipe's write end under the same descriptor number, so that number
    // can go on its command line.
    const std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                           "1024x768x24", "-nolisten", "tcp", "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Argv(args);
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this close the pipe would never report its end, and a server that died early would
    // be waited for until the poll times out.
    close(fds[1]);
    if (rc != 0) {
        // A failed spawn leaves pid unspecified; -1 keeps Stop from signalling a stranger.
        pid = -1;
        close(fds[0]);
        return false;
    }
    // The server writes its display number once it accepts clients. Its
    // start (a keymap compiled by a child of its own) can take many seconds
    // on a machine whose every core is busy: the ceiling is a stalled
    // server's.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 60 seconds apply to each byte's wait, not to the whole number. A server that exits
    // closes the pipe, so poll returns and the read gives 0, which ends the loop.
    while (poll(&p, 1, 60000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    // No digit came, through a timeout or an exit: Stop ends the child if it still runs and reaps
    // it.
    if (number.empty()) {
        Stop();
        return false;
    }
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

void XvfbSession::Stop()
{
    // The guard matters, since kill with -1 would signal every process the user may reach.
    // Resetting pid lets the destructor follow an explicit Stop harmlessly.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::string RunTool(const std::vector<std::string>& args, int* status)
{
    // Set first, so that each early way out reports -1.
    if (status)
        *status = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Argv(args);
    pid_t child;
    const int rc = posix_spawnp(&child, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the reading, or the read loop would never
    // see the end of the output.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // The output is drained before the wait: a child blocked on a full pipe would never exit.
        while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
            out.append(buffer, (size_t)n);
        int st = 0;
        waitpid(child, &st, 0);
        // A child ended by a signal has no exit status and gives -1.
        if (status)
            *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    close(fds[0]);
    return out;
}

bool ToolExists(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" start goes 0, 3, 6, and 6 is past the length 5, so the loop ends after the last
    // directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

namespace {

// The process id a window carries, or -1 (also for a window already gone).
long PidOfWindow(Display* display, Atom pidAtom, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const int got =
        XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data);
    long pid = -1;
    // Xlib hands out format 32 items as longs, even where a long has 64 bits, hence the cast.
    if (got == Success && data && n == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    // Data can be allocated even when the checks above fail, so freeing depends on the pointer
    // alone.
    if (data)
        XFree(data);
    return pid;
}

// A window gone before it was looked at gives an error, which Xlib's own
// handler would end the test with: it is no window of the process's.
int PassOverErrors(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

struct WindowWatch::Connection {
    Display* display = nullptr;
    Atom pidAtom = None;
    XErrorHandler previous = nullptr;
};

// The error handler belongs to the whole process, not to this connection, and stays in place until
// the destructor. Watches that overlap must therefore end in reverse order, or a wrong handler is
// put back.
WindowWatch::WindowWatch() : connection_(new Connection)
{
    Connection& c = *connection_;
    c.previous = XSetErrorHandler(PassOverErrors);
    c.display = XOpenDisplay(nullptr);
    if (!c.display)
        return;
    c.pidAtom = XInternAtom(c.display, "_NET_WM_PID", False);
    XSelectInput(c.display, DefaultRootWindow(c.display), SubstructureNotifyMask);
    // Waits until the server has handled the selection, so a process started after the constructor
    // cannot create its window unseen.
    XSync(c.display, False);
}

WindowWatch::~WindowWatch()
{
    // Closed while the tolerant handler is still set, since closing can deliver errors that are
    // still on their way.
    if (connection_->display)
        XCloseDisplay(connection_->display);
    XSetErrorHandler(connection_->previous);
    delete connection_;
}

bool WindowWatch::Open() const
{
    return connection_->display != nullptr;
}

// Needs Open() to hold. It does not wait for events, and it returns at the first match, leaving
// later ones queued. Events taken are gone: a mapping read while `mapped` is false is not seen by
// a later call with it true.
std::string WindowWatch::Found(pid_t pid, bool mapped)
{
    Connection& c = *connection_;
    while (XPending(c.display)) {
        XEvent e;
        XNextEvent(c.display, &e);
        Window w = None;
        if (e.type == CreateNotify && !e.xcreatewindow.override_redirect && !mapped) {
            // The id is a property set after the window is made: it is
            // looked for now, and again as the window's properties change.
            w = e.xcreatewindow.window;
            // Selected before the property is read below: an id set in between then arrives as an
            // event, where the other order could miss it.
            XSelectInput(c.display, w, PropertyChangeMask);
        } else if (e.type == PropertyNotify && e.xproperty.atom == c.pidAtom && !mapped) {
            w = e.xproperty.window;
        } else if (e.type == MapNotify && mapped) {
            w = e.xmap.window;
        }
        if (w != None && PidOfWindow(c.display, c.pidAtom, w) == pid)
            return std::to_string(w);
    }
    return {};
}

std::string WindowOfProcess(pid_t pid)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    std::string found;
    // Looks at the root's direct children only, mapped or not, and stops at the first match.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found.empty(); i++)
            if (PidOfWindow(display, pidAtom, children[i]) == pid)
                found = std::to_string(children[i]);
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

bool SendWindowClose(const std::string& windowId)
{
    char* end = nullptr;
    // Base 0 takes decimal ids as well as hexadecimal ones with 0x.
    const unsigned long window = std::strtoul(windowId.c_str(), &end, 0);
    if (windowId.empty() || *end != '\0')
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. Success means
    // that it was sent, not that the window closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &close) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

std::vector<uint16_t> CaptureWindow(const std::string& windowId, int w, int h, const std::string& name)
{
    mkdir("pictures", 0755);
    const std::string xwd = "pictures/" + name + ".xwd", rgb = "pictures/" + name + ".rgb";
    int status = 0;
    RunTool({"xwd", "-silent", "-id", windowId, "-out", xwd}, &status);
    if (status != 0)
        return {};
    RunTool({"convert", "xwd:" + xwd, "png:pictures/" + name + ".png"}, &status);
    // The status is not looked at: a failed conversion shows as a missing or short file below.
    RunTool({"convert", "xwd:" + xwd, "-depth", "8", "rgb:" + rgb}, &status);
    std::remove(xwd.c_str());
    FILE* f = std::fopen(rgb.c_str(), "rb");
    if (!f)
        return {};
    std::vector<uint8_t> bytes((size_t)w * h * 3);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::remove(rgb.c_str());
    // The raw file has no header to tell its dimensions; a window smaller than w x h shows by too
    // few bytes.
    if (got != bytes.size())
        return {};
    std::vector<uint16_t> out((size_t)w * h);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t r = bytes[i * 3], g = bytes[i * 3 + 1], b = bytes[i * 3 + 2];
        // Same packing as the vault's Rgb565 pixels, so pictures compare directly: pure red gives
        // 0xF800.
        out[i] = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
    return out;
}

std::vector<uint16_t> CaptureWindowShowing(const std::string& windowId, int w, int h, const std::string& name,
                                           const std::function<bool(const std::vector<uint16_t>&)>& shows,
                                           const std::function<void()>& between)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::vector<uint16_t> shot = CaptureWindow(windowId, w, h, name);
        // Tested after the capture, so at least one picture is taken. `shows` also gets the empty
        // vector of a failed capture and must cope with it.
        if (shows(shot) || std::chrono::steady_clock::now() >= end)
            return shot;
        if (between)
            between();
        else
            usleep(20000);
    }
}
