// Widget base: leaving the dispatcher on destruction, the listener list and
// the default widget style.
#include "sprite/GxWidget.h"

#include "sprite/GxEventDispatcher.h"

GxWidget::~GxWidget()
{
    // Never creates the dispatcher: without one there is nothing to leave.
    if (GxEventDispatcher* dispatcher = GxEventDispatcher::Existing())
        dispatcher->RemoveWidget(this);
    listeners.Clear();
}

void GxWidget::AddListener(GxWidgetListener* listener)
{
    if (listener)
        listeners.PushBack(listener);
}

void GxWidget::RemoveListener(GxWidgetListener* listener)
{
    for (GxWidgetListener*& entry : listeners)
        if (entry == listener)
            entry = nullptr;
}

void GxWidget::NotifyListeners(int32_t event, intptr_t a, intptr_t b)
{
    // By index: a listener may add or remove listeners while it is told.
    for (int32_t i = 0; i < listeners.count; i++)
        if (GxWidgetListener* listener = listeners[i])
            listener->WidgetEvent(this, event, a, b);
    int32_t kept = 0;
    for (int32_t i = 0; i < listeners.count; i++)
        if (listeners[i])
            listeners[kept++] = listeners[i];
    listeners.count = kept;
}

GxWidgetStyle::GxWidgetStyle()
    : firstColor(0xFFAAAAAAu), secondColor(0xFFFFFFFFu), xform(GxColorXform::Identity())
{
    xform.Classify();
}
