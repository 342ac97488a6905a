// GxWidget: the base of the nodes that take part in input. The event
// dispatcher (GxEventDispatcher) finds a widget by walking up from the
// images under the stylus, focuses it and calls the input operations below;
// their defaults ignore everything, so a concrete widget overrides only
// what it handles. Every widget is also a listener, and keeps a list of
// listeners that it tells of its events. GxWidgetStyle is the colour record
// a widget takes its colours from.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxColorXform.h"
#include "sprite/GxNode.h"

class GxFontResource;

// Event codes the text widget sends to its listeners.
enum : int32_t {
    kGxWidgetReturn = 1,       // a = 0, b = the key event
    kGxWidgetFocusGained = 3,
    kGxWidgetCharTyped = 100,  // a = the key symbol, b = the key event
    kGxWidgetLineChanged = 101,
    kGxWidgetRightTap = 102,   // a, b = the tap in screen pixels
};

class GxWidgetListener {
public:
    virtual ~GxWidgetListener() = default;
    // b carries a pointer for some events (the key event).
    virtual int WidgetEvent(GxWidget* /*widget*/, int32_t /*event*/, intptr_t /*a*/, intptr_t /*b*/) { return 0; }
};

// Mouse-click states.
enum : int32_t {
    kGxLeftUp = 0,
    kGxLeftDown = 1,
    kGxRightUp = 2,
    kGxRightDown = 3,
};

class GxWidget : public GxNode, public GxWidgetListener {
public:
    GxWidget() = default;
    // Leaves the dispatcher, whatever the widget's state.
    ~GxWidget() override;

    GxWidget* ToWidget() override { return this; }

    virtual int Capabilities() { return 0; }
    // entered: 1 the stylus came over the widget, 0 it left.
    virtual void MouseHover(int /*buttonDown*/, int /*entered*/) {}
    // x, y in the widget's object pixels.
    virtual void MouseMove(int /*buttonDown*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void MouseClick(int /*state*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual int AcceptsKeys() { return 0; }
    virtual void FocusChanged(int /*hasFocus*/) {}
    // 0: not handled, the dispatcher offers the key to the enclosing widget.
    virtual int KeyEvent(const SDL_Event& /*event*/) { return 0; }
    virtual int HookA() { return 0; }
    virtual void HookB() {}
    virtual void AcceleratorEvent(int /*down*/, uint32_t /*modifiers*/, uint32_t /*key*/) {}

    // Listeners hear of the widget's events in the order added. Removing one
    // leaves its entry empty until the next notification drops it, so a
    // listener may remove itself (or another) while being told.
    void AddListener(GxWidgetListener* listener);
    void RemoveListener(GxWidgetListener* listener);
    void NotifyListeners(int32_t event, intptr_t a, intptr_t b);

    DynArray<GxWidgetListener*> listeners;
};

struct GxWidgetStyle {
    GxWidgetStyle();

    uint32_t firstColor;   // 0xAARRGGBB
    uint32_t secondColor;
    GxColorXform xform;    // the hover highlight of a text widget
    GxFontResource* font = nullptr;
};
