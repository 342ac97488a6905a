// InputPanel: the shell's soft input panel on Linux, as recorded state. The
// shell call that raises and lowers the panel over a window, the lookup of
// the panel's own window by its class name, and the record of that window
// that the key handling reads while the panel is up. Linux has no panel:
// raising it marks the shell's panel shown (DeviceShell::inputPanel, whose
// picture the display driver copies into each frame) and every call is
// counted, so tests see what was asked.
#pragma once
#include <cstdint>

// States of the input-panel call.
inline constexpr int kInputPanelUp = 0;
inline constexpr int kInputPanelDown = 1;
// The class name of the panel's window.
inline constexpr const char* kInputPanelClass = "SipWndClass";
// The id the panel's window has while it exists.
inline constexpr uintptr_t kInputPanelWindowId = 0x51B0;

struct InputPanelRecord {
    int calls = 0;               // input-panel calls made
    uintptr_t lastWindow = 0;    // the window of the last call
    int lastState = -1;          // the state of the last call; -1 none yet
    int findCalls = 0;           // window lookups by class name
    uintptr_t panelWindow = 0;   // the recorded panel window; 0 none
};

InputPanelRecord& TheInputPanel();
// Back to the start (no calls, no panel window, the panel down).
void input_panel_reset();

// Raises (kInputPanelUp) or lowers (kInputPanelDown) the panel over window;
// other states change nothing. Returns 1 when the state was one of the two.
int shell_input_panel(uintptr_t window, int state);
// The window of a class, looked up by class name (title none): the panel's
// window while the panel is up, else 0.
uintptr_t shell_find_window(const char* className);
// The panel window that the key handling takes typed characters from, set
// when the panel is raised and cleared when it is lowered.
void input_panel_set_window(uintptr_t window);
uintptr_t input_panel_window();
