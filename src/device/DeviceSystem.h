// DeviceSystem: the answers that the handheld's system queries give on
// Linux. The display driver and the pause screen ask these instead of the
// system: the platform-type and OEM texts, the OS version, the display
// rotation the system reports, the screen's size and the hardware-key list.
// The defaults describe a Linux desktop: platform kind 0, no OEM text,
// rotation 0, and a screen that takes the size of each video mode (the
// window is the screen, so no mode is ever turned). A test or a port sets a
// handheld's screen to see modes placed and turned as on the device.
#pragma once
#include <cstdint>
#include <string>

inline constexpr int kHardwareKeyCount = 16;

struct DeviceSystem {
    std::string platformText;         // the platform-type query's text
    bool platformQueryDenied = false;  // the query refused with "access denied"
    int osMajor = 5;
    int osMinor = 0;
    std::string oemText;
    // The rotation setting in degrees; -1: the system tells none.
    int rotationAngle = 0;
    // The screen; 0 x 0: the desktop, where the window takes each mode's
    // size.
    int screenWidth = 0;
    int screenHeight = 0;
    // The screen's colour depth in bits; 0: the display's own.
    int screenDepth = 0;
    // The hardware keys in the upright orientation: up, down, left, right,
    // start, A, B, C, auxiliary 1 to 8, as the key codes the keyboard
    // delivers (SDL key codes); 0: the device has no such key. By default the
    // arrow keys are the direction pad.
    uint16_t hardwareKeys[kHardwareKeyCount] = {273, 274, 276, 275};
    bool hardwareKeysFail = false;  // the key query fails
};

// The one system description of the process.
DeviceSystem& TheDeviceSystem();
// Back to the desktop defaults.
void device_system_reset();

// Platform kind from the platform-type text, whether the query was refused
// with access denied, and the OS major version: 1 Pocket PC, 2 Smartphone,
// 5 handheld PC on version 3; 3, 4, 6 the same on later versions; else 0.
int platform_kind_of(const char* text, bool denied, int osMajor);
// The platform kind of this machine.
int platform_type();
// Smartphones (kinds 2 and 4) have no task bar to pause behind.
inline bool IsSmartphoneKind(int kind) { return kind == 2 || kind == 4; }
