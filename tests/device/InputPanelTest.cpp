// The shell's input panel as recorded state: raising and lowering over a
// window, the panel window found by its class name only while it is up,
// and the record the key handling reads.
#include <gtest/gtest.h>

#include "device/DeviceShell.h"
#include "device/InputPanel.h"

namespace {

TEST(InputPanelTest, RaisingAndLoweringAreRecorded)
{
    input_panel_reset();
    EXPECT_EQ(shell_find_window(kInputPanelClass), 0u); // down: no panel window
    EXPECT_EQ(shell_input_panel(7, kInputPanelUp), 1);
    EXPECT_TRUE(TheDeviceShell().inputPanel.shown);
    EXPECT_EQ(TheInputPanel().lastWindow, 7u);
    EXPECT_EQ(TheInputPanel().lastState, kInputPanelUp);
    EXPECT_EQ(shell_find_window(kInputPanelClass), kInputPanelWindowId);
    EXPECT_EQ(shell_find_window("OtherClass"), 0u);
    EXPECT_EQ(shell_find_window(nullptr), 0u);
    // An unknown state is counted and changes nothing.
    EXPECT_EQ(shell_input_panel(7, 5), 0);
    EXPECT_TRUE(TheDeviceShell().inputPanel.shown);
    EXPECT_EQ(shell_input_panel(7, kInputPanelDown), 1);
    EXPECT_FALSE(TheDeviceShell().inputPanel.shown);
    EXPECT_EQ(TheInputPanel().calls, 3);
    EXPECT_EQ(TheInputPanel().findCalls, 4);
    input_panel_set_window(kInputPanelWindowId);
    EXPECT_EQ(input_panel_window(), kInputPanelWindowId);
    input_panel_reset();
    EXPECT_EQ(input_panel_window(), 0u);
    EXPECT_EQ(TheInputPanel().calls, 0);
}

} // namespace
