#include "support/XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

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
    const std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                           "1024x768x24", "-nolisten", "tcp", "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Argv(args);
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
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
    while (poll(&p, 1, 60000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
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
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::string RunTool(const std::vector<std::string>& args, int* status)
{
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
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
            out.append(buffer, (size_t)n);
        int st = 0;
        waitpid(child, &st, 0);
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

bool SendWindowClose(const std::string& windowId)
{
    char* end = nullptr;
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
    RunTool({"convert", "xwd:" + xwd, "-depth", "8", "rgb:" + rgb}, &status);
    std::remove(xwd.c_str());
    FILE* f = std::fopen(rgb.c_str(), "rb");
    if (!f)
        return {};
    std::vector<uint8_t> bytes((size_t)w * h * 3);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::remove(rgb.c_str());
    if (got != bytes.size())
        return {};
    std::vector<uint16_t> out((size_t)w * h);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t r = bytes[i * 3], g = bytes[i * 3 + 1], b = bytes[i * 3 + 2];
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
        if (shows(shot) || std::chrono::steady_clock::now() >= end)
            return shot;
        if (between)
            between();
        else
            usleep(20000);
    }
}
