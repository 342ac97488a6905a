// GxEventDispatcher: routes SDL input events to the widgets of the node
// tree. It keeps the keyboard focus among the widgets that accept keys (the
// tab list, in the order they joined), cycles it with Tab and shift-Tab,
// fires keyboard accelerators bound to a widget, hands keys to the focused
// widget and, when it declines them, to the widgets that enclose it, and
// follows the stylus: the widget under it gets hover, movement and clicks.
// The soft input panel is up while a widget has the focus.
//
// There is one dispatcher, made on first use and kept for the process. The
// engine hands it every event before its own handling and does not look at
// the result, so every event still reaches the engine. Main thread only.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "foundation/DynArray.h"

class GxRenderEngine;
class GxWidget;

struct GxAccelerator {
    uint32_t modifiers; // SDL modifier bits; matches when any is held
    uint32_t key;       // SDL key symbol
    GxWidget* widget;
};

// Either Ctrl key.
inline constexpr uint32_t kGxAnyCtrl = KMOD_LCTRL | KMOD_RCTRL;

class GxEventDispatcher {
public:
    // The dispatcher, made on the first call; making it turns on SDL's
    // translation of key events into typed characters.
    static GxEventDispatcher* Instance();
    // The dispatcher when it has been made, else none.
    static GxEventDispatcher* Existing();

    // The result is for the caller to ignore.
    int HandleEvent(const SDL_Event& event, GxRenderEngine* engine);

    // Joins the tab list when the widget accepts keys.
    void AddWidget(GxWidget* widget);
    // Forgets the widget everywhere: focus (the panel goes down), tab list,
    // accelerators, hover. Every widget's destructor calls it.
    void RemoveWidget(GxWidget* widget);
    // Focuses the widget at a tab-list index (one past the end wraps to the
    // start; -1 none).
    void SetFocus(int32_t index);
    // 1 when the widget is in the tab list, and focuses it.
    int SetFocusTo(GxWidget* widget);
    // Binds key with either Ctrl key to widget.
    static void AddAccelerator(GxWidget* widget, uint32_t key);

    // The focused widget, or none.
    GxWidget* FocusedWidget() const;
    // Back to the state of a new dispatcher (no widgets, no focus); for
    // tests, which make and delete many widgets in one process.
    void Reset();

    int32_t focus = -1;
    GxWidget* hover = nullptr;
    uint8_t buttonDown = 0;
    uint8_t focusJustSet = 0;
    DynArray<GxWidget*> tabList;
    DynArray<GxAccelerator> accelerators;

private:
    GxEventDispatcher() = default;

    // Each returns whether focusJustSet is to be cleared.
    bool KeyDown(const SDL_KeyboardEvent& key, const SDL_Event& event);
    bool KeyUp(const SDL_KeyboardEvent& key, const SDL_Event& event);
    void MouseMotion(const SDL_MouseMotionEvent& motion, GxRenderEngine* engine);
    void MouseButton(const SDL_MouseButtonEvent& button);
    // Offers the key to widget, then to the widgets around it, until one
    // takes it.
    void DeliverKey(GxWidget* widget, const SDL_Event& event);
    void ClampFocus();

    // Widgets held across a call into widget code; a widget removed during
    // the call is cleared here, so the dispatcher never uses it afterwards.
    GxWidget* held_[2] = {nullptr, nullptr};
};

// Raises (show non-zero) or lowers the soft input panel. Raising needs the
// device layer's display in its upright orientation.
void ShowSoftInputPanel(int show);
