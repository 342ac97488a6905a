// The event dispatcher: focus and Tab order, accelerators, key delivery with
// bubbling to enclosing widgets, hover and clicks under the stylus, and the
// soft input panel. Widget code may remove widgets while the dispatcher is
// calling it (a listener deleting an actor); every widget pointer the
// dispatcher keeps across such a call is checked afterwards.
#include "sprite/GxEventDispatcher.h"

#include "device/DisplayDriver.h"
#include "device/InputPanel.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxWidget.h"

namespace {

// Stays null until Instance() first runs, and nothing here deletes the object afterwards.
GxEventDispatcher* theDispatcher = nullptr;

constexpr uint32_t kShiftKeys = KMOD_LSHIFT | KMOD_RSHIFT;

// A result list that frees its storage when it goes.
struct HitList : GxNodeList {
    ~HitList() { Clear(); }
};

// The search starts at the parent, so passing a widget gives the next one outwards and never the
// widget itself. DeliverKey relies on this to move up a step each round.
GxWidget* EnclosingWidget(const GxNode* node)
{
    for (GxNode* n = node ? node->parent : nullptr; n; n = n->parent)
        if (GxWidget* w = n->ToWidget())
            return w;
    return nullptr;
}

// A screen pixel in the widget's object pixels.
void ToObjectPixels(const GxWidget* widget, int32_t x, int32_t y, int32_t& ox, int32_t& oy)
{
    GxFixed object[2];
    widget->ScreenToObject(x, y, object); // zeros for a widget of scale 0
    ox = GxFixedToPixel(object[0]);
    oy = GxFixedToPixel(object[1]);
}

int32_t IndexOf(const DynArray<GxWidget*>& list, const GxWidget* widget)
{
    for (int32_t i = 0; i < list.count; i++)
        if (list.data[i] == widget)
            return i;
    return -1;
}

} // namespace

GxEventDispatcher* GxEventDispatcher::Instance()
{
    if (!theDispatcher) {
        theDispatcher = new GxEventDispatcher();
        SDL_EnableUNICODE(1);
    }
    return theDispatcher;
}

GxEventDispatcher* GxEventDispatcher::Existing()
{
    return theDispatcher;
}

// Sets the fields directly: no widget hears FocusChanged or MouseHover, and the soft input panel
// is left as it is.
void GxEventDispatcher::Reset()
{
    focus = -1;
    hover = nullptr;
    buttonDown = 0;
    focusJustSet = 0;
    tabList.Clear();
    accelerators.Clear();
    held_[0] = held_[1] = nullptr;
}

// Focus is an index into tabList, not a pointer, so a change to the list has to adjust it as well.
// The bounds check covers an index that has gone past the end.
GxWidget* GxEventDispatcher::FocusedWidget() const
{
    return focus >= 0 && focus < tabList.count ? tabList.data[focus] : nullptr;
}

// AcceptsKeys is asked only here, at joining. A duplicate is refused because RemoveWidget takes
// out a single entry, and a second one would outlive the widget.
void GxEventDispatcher::AddWidget(GxWidget* widget)
{
    if (widget && widget->AcceptsKeys() && IndexOf(tabList, widget) < 0)
        tabList.PushBack(widget);
}

void GxEventDispatcher::RemoveWidget(GxWidget* widget)
{
    if (!widget)
        return;
    const int32_t index = IndexOf(tabList, widget);
    if (index >= 0) {
        // A focused widget that is being removed gets no FocusChanged call; the focus and the
        // panel just go.
        if (index == focus) {
            focus = -1;
            ShowSoftInputPanel(0);
        }
        // Closes the gap and keeps the Tab order. With three widgets and focus 2, removing index 0
        // moves the focused widget to 1, and focus drops to 1 with it.
        for (int32_t i = index + 1; i < tabList.count; i++)
            tabList.data[i - 1] = tabList.data[i];
        tabList.count--;
        // The focused widget moves down with the others: focus follows it,
        // so it never lands on a widget that was not told it has the focus.
        if (focus > index)
            focus--;
    }
    // Compacts in place: kept never runs ahead of i, so no entry is overwritten before it has been
    // read, and the binding order stays.
    int32_t kept = 0;
    for (int32_t i = 0; i < accelerators.count; i++)
        if (accelerators.data[i].widget != widget)
            accelerators.data[kept++] = accelerators.data[i];
    accelerators.count = kept;
    if (hover == widget)
        hover = nullptr;
    // Clearing the held slot is how SetFocus, DeliverKey and MouseMotion learn that a widget went
    // away during their call into widget code.
    for (GxWidget*& held : held_)
        if (held == widget)
            held = nullptr;
}

void GxEventDispatcher::SetFocus(int32_t index)
{
    const int32_t count = tabList.count;
    // A single subtraction is enough for Tab in both directions. With 3 widgets, Tab from index 2
    // asks for 3 and gets 0; shift-Tab from 2 asks for 4 and gets 1.
    if (index >= count)
        index -= count;
    if (count == 0) {
        focus = -1;
        ShowSoftInputPanel(0);
        return;
    }
    // Beyond the list even after the wrap, or below none: clamped.
    if (index >= count)
        index = count - 1;
    if (index < -1)
        index = -1;
    // Focusing the same index again calls no widget, but the panel request at the end is still
    // made.
    if (index != focus) {
        GxWidget* old = FocusedWidget();
        GxWidget* next = index >= 0 ? tabList.data[index] : nullptr;
        // Both widgets are held before the first call, since the old one may delete the next one
        // while it is losing the focus.
        held_[0] = old;
        held_[1] = next;
        if (old)
            old->FocusChanged(0);
        if (next && held_[1])
            next->FocusChanged(1);
        // Protects the new focus from a left tap outside every widget until HandleEvent clears the
        // flag.
        focusJustSet = 1;
        // By the widget, in case a call above changed the list.
        focus = held_[1] ? IndexOf(tabList, held_[1]) : -1;
        held_[0] = held_[1] = nullptr;
    }
    ShowSoftInputPanel(focus != -1);
}

int GxEventDispatcher::SetFocusTo(GxWidget* widget)
{
    const int32_t index = IndexOf(tabList, widget);
    if (index < 0 || !widget)
        return 0;
    SetFocus(index);
    return 1;
}

// Makes the dispatcher if there is none yet. Bindings are not checked for duplicates; for equal
// ones KeyDown and KeyUp stop at the first match.
void GxEventDispatcher::AddAccelerator(GxWidget* widget, uint32_t key)
{
    Instance()->accelerators.PushBack(GxAccelerator{kGxAnyCtrl, key, widget});
}

// An empty list turns a stale index into -1, which means no focus.
void GxEventDispatcher::ClampFocus()
{
    if (focus >= tabList.count)
        focus = tabList.count - 1;
}

int GxEventDispatcher::HandleEvent(const SDL_Event& event, GxRenderEngine* engine)
{
    bool clearFocusJustSet = true;
    switch (event.type) {
    case SDL_KEYDOWN:
        clearFocusJustSet = KeyDown(event.key, event);
        break;
    case SDL_KEYUP:
        clearFocusJustSet = KeyUp(event.key, event);
        break;
    case SDL_MOUSEMOTION:
        MouseMotion(event.motion, engine);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        MouseButton(event.button);
        break;
    default:
        break;
    }
    // Cleared after the event is handled, so MouseButton can still see a focus given before it.
    // Tab and a fired accelerator leave the flag set for the next event.
    if (clearFocusJustSet)
        focusJustSet = 0;
    return 0;
}

bool GxEventDispatcher::KeyDown(const SDL_KeyboardEvent& key, const SDL_Event& event)
{
    if (focus < 0)
        return true;
    ClampFocus();
    if (focus < 0)
        return true;
    const uint32_t sym = (uint32_t)key.keysym.sym, mod = (uint32_t)key.keysym.mod;
    // With a single widget in the list Tab is not taken here and goes on to the accelerators and
    // the widget like other keys.
    if (sym == SDLK_TAB && tabList.count > 1) {
        SetFocus((mod & kShiftKeys) ? tabList.count + focus - 1 : focus + 1);
        return false;
    }
    for (int32_t i = 0; i < accelerators.count; i++) {
        // A copy, because the widget's handler may change the accelerator list. One shared
        // modifier bit is enough: left Ctrl alone matches a binding for either Ctrl key. Only the
        // focused widget's bindings fire.
        const GxAccelerator a = accelerators.data[i];
        if (a.key == sym && (a.modifiers & mod) != 0 && a.widget == tabList.data[focus]) {
            a.widget->AcceleratorEvent(1, a.modifiers, a.key);
            return false;
        }
    }
    DeliverKey(tabList.data[focus], event);
    return true;
}

bool GxEventDispatcher::KeyUp(const SDL_KeyboardEvent& key, const SDL_Event& event)
{
    ClampFocus();
    GxWidget* focused = FocusedWidget();
    const uint32_t sym = (uint32_t)key.keysym.sym, mod = (uint32_t)key.keysym.mod;
    for (int32_t i = 0; focused && i < accelerators.count; i++) {
        const GxAccelerator a = accelerators.data[i];
        // The modifier must still be held at the release: if Ctrl goes up before the key, the
        // widget gets no release call.
        if (a.key == sym && (a.modifiers & mod) != 0 && a.widget == focused) {
            a.widget->AcceleratorEvent(0, mod, sym);
            return false;
        }
    }
    // Of the releases that are not accelerators, only those of the Shift keys reach widgets.
    if (focused && (sym == SDLK_RSHIFT || sym == SDLK_LSHIFT))
        DeliverKey(focused, event);
    return true;
}

void GxEventDispatcher::DeliverKey(GxWidget* widget, const SDL_Event& event)
{
    for (GxWidget* w = widget; w; w = EnclosingWidget(w)) {
        held_[0] = w;
        const int taken = w->KeyEvent(event);
        // The slot no longer holds w when w was removed during KeyEvent. Its parent link must not
        // be followed then, so the bubbling ends as if the key had been taken.
        const bool removed = held_[0] != w;
        held_[0] = nullptr;
        if (taken || removed)
            return;
    }
}

void GxEventDispatcher::MouseMotion(const SDL_MouseMotionEvent& motion, GxRenderEngine* engine)
{
    GxWidget* candidate = nullptr;
    if (engine && engine->tree) {
        HitList hits;
        engine->tree->HitTestPoint(motion.x, motion.y, kGxHitBoxFilled, hits);
        // The hits come topmost first; the last one inside a widget wins.
        for (GxNode* node : hits)
            if (GxWidget* w = EnclosingWidget(node))
                candidate = w;
    }
    if (!candidate) {
        if (GxWidget* old = hover) {
            old->MouseHover(buttonDown, 0);
            hover = nullptr;
        }
        return;
    }
    int32_t ox, oy;
    // Worked out before any widget is called, while candidate is certain to exist.
    ToObjectPixels(candidate, motion.x, motion.y, ox, oy);
    if (hover != candidate) {
        if (GxWidget* old = hover) {
            held_[1] = candidate;
            old->MouseHover(buttonDown, 0);
            // The old widget may have deleted the candidate on losing the hover; then nothing is
            // hovered until the next motion.
            const bool gone = held_[1] != candidate;
            held_[1] = nullptr;
            if (gone) {
                hover = nullptr;
                return;
            }
        }
        // Set before the call, so that RemoveWidget can clear it if the candidate deletes itself;
        // the test below then skips MouseMove.
        hover = candidate;
        candidate->MouseHover(buttonDown, 1);
    }
    if (hover)
        hover->MouseMove(buttonDown, ox, oy);
}

void GxEventDispatcher::MouseButton(const SDL_MouseButtonEvent& button)
{
    if (button.button != SDL_BUTTON_LEFT && button.button != SDL_BUTTON_RIGHT)
        return;
    const uint8_t pressed = button.state != 0 ? 1 : 0;
    // One flag serves both buttons: while left is held a right press is dropped, and the first
    // release of either button clears the flag.
    if (pressed == buttonDown)
        return;
    buttonDown = pressed;
    // The click goes to the widget found by the last motion event; no new hit test is made at the
    // button's position.
    if (GxWidget* w = hover) {
        int32_t ox, oy;
        ToObjectPixels(w, button.x, button.y, ox, oy);
        if (button.button == SDL_BUTTON_LEFT)
            w->MouseClick(pressed ? kGxLeftDown : kGxLeftUp, ox, oy);
        else
            w->MouseClick(pressed ? kGxRightDown : kGxRightUp, ox, oy);
        return;
    }
    // A left tap outside every widget ends editing, unless the focus was
    // given since the last event.
    if (button.button != SDL_BUTTON_LEFT || focusJustSet)
        return;
    ClampFocus();
    if (GxWidget* focused = FocusedWidget()) {
        focused->FocusChanged(0);
        focus = -1;
        ShowSoftInputPanel(0);
    }
}

void ShowSoftInputPanel(int show)
{
    DisplayDriverState& display = TheDisplay();
    if (show) {
        // Without a display, or with it turned, the request to raise is dropped and the panel
        // keeps its state. Lowering has no such condition.
        if (!display.display || display.display->Params().orientation != 0)
            return;
        shell_input_panel(display.windowId, kInputPanelUp);
        input_panel_set_window(shell_find_window(kInputPanelClass));
        return;
    }
    input_panel_set_window(0);
    shell_input_panel(display.windowId, kInputPanelDown);
    // The area the panel covered is drawn again with everything attached.
    GxRenderEngine* engine = GxRenderEngine::Instance();
    if (engine && engine->tree && engine->tree->defaultParent)
        engine->tree->defaultParent->MarkDirty();
}
