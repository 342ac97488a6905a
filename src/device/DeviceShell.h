// DeviceShell: the handheld shell on Linux, as recorded state. There is no
// task bar, start icon, input panel or navigation bar here; the calls that
// would steer them record what they asked for, so that the pause screen and
// the display driver keep their behaviour and tests can observe it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Full-screen control bits.
inline constexpr uint32_t kShowTaskBar = 0x01;
inline constexpr uint32_t kHideTaskBar = 0x02;
inline constexpr uint32_t kShowSipButton = 0x04;
inline constexpr uint32_t kHideSipButton = 0x08;
inline constexpr uint32_t kShowStartIcon = 0x10;
inline constexpr uint32_t kHideStartIcon = 0x20;
inline constexpr uint32_t kShowShell = kShowTaskBar | kShowSipButton | kShowStartIcon;  // 0x15
inline constexpr uint32_t kHideShell = kHideTaskBar | kHideSipButton | kHideStartIcon;  // 0x2A

// The soft input panel: its place on the screen and its picture (RGB565,
// width * height pixels, rows top-down), recorded by whoever raises it.
struct ShellInputPanel {
    bool shown = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint16_t> picture;
};

struct DeviceShell {
    bool taskBarExists = true;  // the shell's task-bar window can be found
    bool taskBarVisible = false;
    bool sipButtonVisible = false;
    bool startIconVisible = false;
    int fullScreenCalls = 0;
    uint32_t lastFullScreenFlags = 0;
    // The navigation-bar call is looked up by name; Linux has none.
    bool navBarAvailable = false;
    std::string navBarText;
    int navBarCalls = 0;
    int trayCaptionMessages = 0;  // caption notices posted to the tray window
    bool doneButtonHidden = false;
    ShellInputPanel inputPanel;
    // Window names by window id, as the platform's window-name query reads
    // them (the task-bar messages name windows by id).
    std::vector<std::pair<uintptr_t, std::string>> windowNames;
    uintptr_t foregroundWindow = 0;
};

DeviceShell& TheDeviceShell();
void device_shell_reset();

// Shows and hides the task bar, input-panel button and start icon.
void shell_full_screen(uint32_t flags);
// The name of a window (empty when it has none or is unknown).
std::string shell_window_name(uintptr_t window);
