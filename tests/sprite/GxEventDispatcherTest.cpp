// The dispatcher driven by events pushed onto SDL's queue (dummy video):
// focus with Tab, shift-Tab, taps and removals, accelerators, keys bubbling
// to enclosing widgets, hover, movement and clicks in object pixels, the
// input panel as the shell records it, and the engine seeing every event
// after the dispatcher.
#include <gtest/gtest.h>

#include "WidgetFixtures.h"
#include "sprite/GxNodeTree.h"

namespace {

using Log = std::vector<std::string>;

struct DispatcherTest : WidgetTest {
    // A widget at (x, y) whose 40 x 20 box child makes it hit-testable.
    RecordingWidget* Make(const std::string& name, int x, int y, GxNode* parent = nullptr, bool keys = true,
                          int answer = 1)
    {
        RecordingWidget* w = new RecordingWidget(name, &log, keys, answer);
        w->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
        tree->AttachNode(parent, w);
        tree->AttachNode(w, new BoxImage(40, 20, 0xFFFF));
        dispatcher->AddWidget(w);
        return w;
    }
    Log Take()
    {
        Log out;
        out.swap(log);
        return out;
    }
    Log log;
};

TEST_F(DispatcherTest, TabAndShiftTabCycleTheFocusInOrderOfJoining)
{
    RecordingWidget* a = Make("A", 0, 0);
    RecordingWidget* b = Make("B", 50, 0);
    RecordingWidget* c = Make("C", 100, 0);
    Make("N", 150, 0, nullptr, /*keys=*/false); // never joins the tab list
    ASSERT_EQ(dispatcher->tabList.count, 3);
    dispatcher->SetFocus(0);
    EXPECT_EQ(Take(), (Log{"A focus 1"}));

    Press({SDLK_TAB});
    Press({SDLK_TAB});
    EXPECT_EQ(dispatcher->FocusedWidget(), c);
    Press({SDLK_TAB}); // the last wraps to the first
    EXPECT_EQ(dispatcher->FocusedWidget(), a);
    EXPECT_EQ(Take(), (Log{"A focus 0", "B focus 1", "B focus 0", "C focus 1", "C focus 0", "A focus 1"}));

    Press({SDLK_TAB, 9, KMOD_LSHIFT}); // shift-Tab on the first focuses the third
    EXPECT_EQ(dispatcher->FocusedWidget(), c);
    Press({SDLK_TAB, 9, KMOD_RSHIFT});
    EXPECT_EQ(dispatcher->FocusedWidget(), b);
    EXPECT_EQ(Take(), (Log{"A focus 0", "C focus 1", "C focus 0", "B focus 1"}));
    // Tab itself never reaches a widget as a key while there is more than one.
    EXPECT_EQ(dispatcher->focus, 1);
    EXPECT_TRUE(dispatcher->SetFocusTo(a));
    EXPECT_FALSE(dispatcher->SetFocusTo(nullptr));
}

TEST_F(DispatcherTest, ASingleWidgetGetsTabAsAnOrdinaryKey)
{
    Make("A", 0, 0);
    dispatcher->SetFocus(0);
    Take();
    Press({SDLK_TAB, 9});
    EXPECT_EQ(Take(), (Log{"A key 9"}));
}

TEST_F(DispatcherTest, KeysWithoutFocusReachNoWidget)
{
    Make("A", 0, 0);
    Make("B", 50, 0);
    Press({SDLK_a, 'a'});
    Press({SDLK_LSHIFT});
    Press({SDLK_TAB, 9});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(dispatcher->focus, -1);
}

TEST_F(DispatcherTest, AcceleratorsFireForTheFocusedWidgetOnly)
{
    RecordingWidget* a = Make("A", 0, 0);
    RecordingWidget* b = Make("B", 50, 0);
    GxEventDispatcher::AddAccelerator(a, SDLK_c);
    dispatcher->SetFocusTo(a);
    Take();
    // Ctrl+C: only the accelerator, pressed and released; never a key.
    Press({SDLK_c, 3, KMOD_LCTRL});
    EXPECT_EQ(Take(), (Log{"A accel 1 192 99", "A accel 0 64 99"}));
    Press({SDLK_c, 3, KMOD_RCTRL});
    EXPECT_EQ(Take(), (Log{"A accel 1 192 99", "A accel 0 128 99"}));
    // Without Ctrl, c is an ordinary key.
    Press({SDLK_c, 'c'});
    EXPECT_EQ(Take(), (Log{"A key 99"}));
    // B has no such accelerator: B gets the key.
    dispatcher->SetFocusTo(b);
    Take();
    Press({SDLK_c, 3, KMOD_LCTRL});
    EXPECT_EQ(Take(), (Log{"B key 99"}));
}

TEST_F(DispatcherTest, RemovingAWidgetDropsEveryAcceleratorNamingIt)
{
    RecordingWidget* a = Make("A", 0, 0);
    RecordingWidget* b = Make("B", 50, 0);
    for (uint32_t key : {SDLK_c, SDLK_v, SDLK_x, SDLK_z, SDLK_y, SDLK_r})
        GxEventDispatcher::AddAccelerator(a, key);
    GxEventDispatcher::AddAccelerator(b, SDLK_q);
    ASSERT_EQ(dispatcher->accelerators.count, 7);
    tree->DeleteNode(a);
    ASSERT_EQ(dispatcher->accelerators.count, 1);
    EXPECT_EQ(dispatcher->accelerators[0].widget, b);
    EXPECT_EQ(dispatcher->accelerators[0].key, (uint32_t)SDLK_q);
    EXPECT_EQ(dispatcher->accelerators[0].modifiers, 192u);
}

TEST_F(DispatcherTest, KeysBubbleToTheEnclosingWidgetsUntilOneTakesThem)
{
    RecordingWidget* outer = Make("O", 0, 0, nullptr, /*keys=*/false, /*answer=*/1);
    GxNode* plain = new GxNode(); // a plain node between two widgets
    tree->AttachNode(outer, plain);
    RecordingWidget* middle = Make("M", 0, 0, plain, /*keys=*/false, /*answer=*/0);
    RecordingWidget* inner = Make("I", 0, 0, middle, /*keys=*/true, /*answer=*/0);
    dispatcher->SetFocusTo(inner);
    Take();
    Press({SDLK_a, 'a'});
    EXPECT_EQ(Take(), (Log{"I key 97", "M key 97", "O key 97"}));
    // Releasing shift goes the same way; other releases go nowhere.
    PushKey({SDLK_RSHIFT}, false);
    PushKey({SDLK_LSHIFT}, false);
    PushKey({SDLK_a, 'a'}, false);
    Pump();
    EXPECT_EQ(Take(), (Log{"I keyup 303", "M keyup 303", "O keyup 303", "I keyup 304", "M keyup 304", "O keyup 304"}));
    // A widget that takes the key stops the walk.
    inner->keyAnswer = 1;
    Press({SDLK_b, 'b'});
    EXPECT_EQ(Take(), (Log{"I key 98"}));
}

TEST_F(DispatcherTest, AWidgetDeletedWhileHandlingAKeyEndsTheWalk)
{
    RecordingWidget* outer = Make("O", 0, 0, nullptr, false, 1);
    RecordingWidget* inner = Make("I", 0, 0, outer, true, 0);
    inner->onKey = [](RecordingWidget* self) { GxRenderEngine::Instance()->tree->DeleteNode(self); };
    dispatcher->SetFocusTo(inner);
    Take();
    Press({SDLK_a, 'a'});
    // The deleted widget's parent link is never followed.
    EXPECT_EQ(Take(), (Log{"I key 97"}));
    EXPECT_EQ(dispatcher->focus, -1);
    EXPECT_EQ(dispatcher->tabList.count, 0);
}

TEST_F(DispatcherTest, HoverEntersAndLeavesAndMovesInObjectPixels)
{
    Make("A", 10, 10);
    RecordingWidget* b = Make("B", 100, 10);
    b->SetScale(2 * kGxFixedOne, kGxFixedOne); // B is 80 pixels wide on screen
    PushMotion(15, 12);
    PushMotion(20, 14);
    Pump();
    EXPECT_EQ(Take(), (Log{"A hover 1 down 0", "A move 5,2 down 0", "A move 10,4 down 0"}));
    // From one widget to the other: the leave before the enter and the move.
    PushMotion(170, 20);
    Pump();
    EXPECT_EQ(Take(), (Log{"A hover 0 down 0", "B hover 1 down 0", "B move 35,10 down 0"}));
    // Off every widget.
    PushMotion(300, 200);
    Pump();
    EXPECT_EQ(Take(), (Log{"B hover 0 down 0"}));
    EXPECT_EQ(dispatcher->hover, nullptr);
    PushMotion(301, 200);
    Pump();
    EXPECT_TRUE(Take().empty());
}

TEST_F(DispatcherTest, ClicksGoToTheHoverWidgetAndToggleOnce)
{
    Make("A", 10, 10);
    PushMotion(15, 12);
    PushButton(SDL_BUTTON_LEFT, true, 15, 12);
    PushButton(SDL_BUTTON_LEFT, true, 15, 12); // no change: nothing
    PushMotion(16, 13);                        // moving with the button held
    PushButton(SDL_BUTTON_LEFT, false, 16, 13);
    PushButton(SDL_BUTTON_RIGHT, true, 17, 14);
    PushButton(SDL_BUTTON_RIGHT, false, 17, 14);
    PushButton(SDL_BUTTON_MIDDLE, true, 17, 14); // other buttons: nothing
    Pump();
    EXPECT_EQ(Take(), (Log{"A hover 1 down 0", "A move 5,2 down 0", "A click 1 5,2", "A move 6,3 down 1",
                           "A click 0 6,3", "A click 3 7,4", "A click 2 7,4"}));
}

TEST_F(DispatcherTest, ATapOutsideEveryWidgetEndsEditingUnlessTheFocusIsNew)
{
    RecordingWidget* a = Make("A", 10, 10);
    // A press right after a programmatic focus, before any other event,
    // keeps it.
    dispatcher->SetFocusTo(a);
    ASSERT_TRUE(TheDeviceShell().inputPanel.shown);
    Take();
    PushButton(SDL_BUTTON_LEFT, true, 200, 200);
    Pump();
    EXPECT_EQ(dispatcher->FocusedWidget(), a);
    EXPECT_TRUE(Take().empty());
    // Any later tap on empty screen takes it away and lowers the panel.
    PushButton(SDL_BUTTON_LEFT, false, 200, 200);
    Pump();
    EXPECT_EQ(dispatcher->focus, -1);
    EXPECT_EQ(Take(), (Log{"A focus 0"}));
    EXPECT_FALSE(TheDeviceShell().inputPanel.shown);
    // A right tap outside changes nothing.
    dispatcher->SetFocusTo(a);
    PushMotion(1, 1);
    Pump();
    Tap(200, 200, SDL_BUTTON_RIGHT);
    EXPECT_EQ(dispatcher->FocusedWidget(), a);
}

TEST_F(DispatcherTest, TheInputPanelFollowsTheFocus)
{
    RecordingWidget* a = Make("A", 10, 10);
    Make("B", 60, 10);
    const InputPanelRecord& panel = TheInputPanel();
    dispatcher->SetFocusTo(a);
    EXPECT_TRUE(TheDeviceShell().inputPanel.shown);
    EXPECT_EQ(panel.lastState, kInputPanelUp);
    EXPECT_EQ(panel.lastWindow, TheDisplay().windowId);
    EXPECT_EQ(input_panel_window(), kInputPanelWindowId);
    // Focusing the focused widget again raises the panel again.
    const int calls = panel.calls;
    dispatcher->SetFocusTo(a);
    EXPECT_EQ(panel.calls, calls + 1);
    EXPECT_EQ(dispatcher->focusJustSet, 1);

    tree->UpdateAll();
    dispatcher->SetFocus(-1);
    EXPECT_FALSE(TheDeviceShell().inputPanel.shown);
    EXPECT_EQ(panel.lastState, kInputPanelDown);
    EXPECT_EQ(input_panel_window(), 0u);
    // Lowering it marks the whole tree for redrawing.
    EXPECT_EQ(tree->defaultParent->dirty, 1);
}

TEST_F(DispatcherTest, TheInputPanelStaysDownOnATurnedDisplay)
{
    // A landscape game on a portrait screen is shown turned.
    DeviceSystem& system = TheDeviceSystem();
    system.screenWidth = 240;
    system.screenHeight = 320;
    ASSERT_NE(cevideo_set_mode(320, 240, 16, 0), nullptr) << SDL_GetError();
    ASSERT_NE(TheDisplay().display, nullptr);
    ASSERT_NE(TheDisplay().display->Params().orientation, 0);
    RecordingWidget* a = Make("A", 10, 10);
    dispatcher->SetFocusTo(a);
    EXPECT_EQ(dispatcher->FocusedWidget(), a);
    EXPECT_FALSE(TheDeviceShell().inputPanel.shown);
    EXPECT_EQ(TheInputPanel().lastState, -1);
}

TEST_F(DispatcherTest, RemovalsKeepTheFocusOnTheWidgetThatHasIt)
{
    RecordingWidget* a = Make("A", 0, 0);
    RecordingWidget* b = Make("B", 50, 0);
    RecordingWidget* c = Make("C", 100, 0);
    dispatcher->SetFocusTo(c);
    Take();
    // A widget before the focused one goes: the focus stays with C, which
    // is not told anything again.
    tree->DeleteNode(a);
    EXPECT_EQ(dispatcher->FocusedWidget(), c);
    EXPECT_EQ(dispatcher->focus, 1);
    Press({SDLK_a, 'a'});
    EXPECT_EQ(Take(), (Log{"C key 97"}));
    // The focused widget goes: no focus, panel down.
    tree->DeleteNode(c);
    EXPECT_EQ(dispatcher->focus, -1);
    EXPECT_FALSE(TheDeviceShell().inputPanel.shown);
    Press({SDLK_a, 'a'});
    EXPECT_TRUE(Take().empty());
    // The hover widget goes: the next motion touches nothing of it.
    PushMotion(55, 5);
    Pump();
    EXPECT_EQ(dispatcher->hover, b);
    tree->DeleteNode(b);
    EXPECT_EQ(dispatcher->hover, nullptr);
    PushMotion(56, 5);
    PushButton(SDL_BUTTON_LEFT, true, 56, 5);
    Pump();
    EXPECT_EQ(Take(), (Log{"B hover 1 down 0", "B move 5,5 down 0"}));
}

TEST_F(DispatcherTest, AFocusIndexOutsideTheListIsClampedBeforeUse)
{
    Make("A", 0, 0);
    RecordingWidget* b = Make("B", 50, 0);
    dispatcher->focus = 7; // as left by a caller that wrote it directly
    Press({SDLK_a, 'a'});
    EXPECT_EQ(dispatcher->FocusedWidget(), b);
    EXPECT_EQ(Take(), (Log{"B key 97"}));
    dispatcher->SetFocus(9); // beyond even after one wrap
    EXPECT_EQ(dispatcher->focus, 1);
}

TEST_F(DispatcherTest, TheEngineSeesEveryEventAfterTheDispatcher)
{
    RecordingWidget* a = Make("A", 10, 10);
    GxEventDispatcher::AddAccelerator(a, SDLK_c);
    dispatcher->SetFocusTo(a);
    engineSaw.clear();
    // Keys taken by a widget, Tab, an accelerator, stylus events on and off
    // widgets, and events the dispatcher does not handle at all.
    PushKey({SDLK_a, 'a'});
    PushKey({SDLK_TAB, 9});
    PushKey({SDLK_c, 3, KMOD_LCTRL});
    PushKey({SDLK_c, 3, KMOD_LCTRL}, false);
    PushMotion(15, 15);
    PushButton(SDL_BUTTON_LEFT, true, 15, 15);
    PushButton(SDL_BUTTON_LEFT, false, 200, 200);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&user), 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    Pump();
    EXPECT_EQ(engineSaw, (std::vector<uint8_t>{SDL_KEYDOWN, SDL_KEYDOWN, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION,
                                               SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_USEREVENT, SDL_QUIT}));
}

TEST_F(DispatcherTest, TheDispatcherIsMadeOnce)
{
    EXPECT_EQ(GxEventDispatcher::Instance(), dispatcher);
    EXPECT_EQ(GxEventDispatcher::Existing(), dispatcher);
}

} // namespace
