/*
 * Keeps the process's one shell record, which the calls here change or read.
 */
#include "device/DeviceShell.h"

namespace {
DeviceShell theShell;
}

DeviceShell& TheDeviceShell() { return theShell; }

void device_shell_reset() { theShell = DeviceShell(); }

void shell_full_screen(uint32_t flags)
{
    ++theShell.fullScreenCalls;
    theShell.lastFullScreenFlags = flags;
    // In each pair hide is tested last, so it wins over show; with neither bit set the old state
    // stays.
    if (flags & kShowTaskBar) theShell.taskBarVisible = true;
    if (flags & kHideTaskBar) theShell.taskBarVisible = false;
    if (flags & kShowSipButton) theShell.sipButtonVisible = true;
    if (flags & kHideSipButton) theShell.sipButtonVisible = false;
    if (flags & kShowStartIcon) theShell.startIconVisible = true;
    if (flags & kHideStartIcon) theShell.startIconVisible = false;
}

std::string shell_window_name(uintptr_t window)
{
    // The first entry with this id wins, and its name is cut to 32 bytes.
    for (const auto& [id, name] : theShell.windowNames)
        if (id == window)
            return name.substr(0, 32);
    return std::string();
}
