/*
 * Keeps one process-wide record of panel requests, while the shown flag itself lives in the device
 * shell, where shell_input_panel writes it and shell_find_window reads it.
 */
#include "device/InputPanel.h"

#include <cstring>

#include "device/DeviceShell.h"

namespace {
InputPanelRecord thePanel;
}

InputPanelRecord& TheInputPanel() { return thePanel; }

void input_panel_reset()
{
    thePanel = InputPanelRecord();
    TheDeviceShell().inputPanel.shown = false;
}

int shell_input_panel(uintptr_t window, int state)
{
    // Recorded before the state is checked, so a call with state 7 still counts although it
    // returns 0 and leaves the panel alone.
    ++thePanel.calls;
    thePanel.lastWindow = window;
    thePanel.lastState = state;
    if (state != kInputPanelUp && state != kInputPanelDown)
        return 0;
    TheDeviceShell().inputPanel.shown = state == kInputPanelUp;
    return 1;
}

uintptr_t shell_find_window(const char* className)
{
    ++thePanel.findCalls;
    if (className && std::strcmp(className, kInputPanelClass) == 0 && TheDeviceShell().inputPanel.shown)
        return kInputPanelWindowId;
    return 0;
}

void input_panel_set_window(uintptr_t window) { thePanel.panelWindow = window; }

uintptr_t input_panel_window() { return thePanel.panelWindow; }
