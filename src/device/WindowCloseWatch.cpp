#include "device/WindowCloseWatch.h"

#include <atomic>

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
// Xlib's interface for extensions, which has the wire-to-event hook; it
// defines min and max as macros, so it comes last.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

std::atomic<void (*)()> closeFunction{nullptr};
// Set before the watch is attached, and read inside Xlib after.
std::atomic<Atom> deleteWindow{None};
// The conversion the watch took over (Xlib's own), which it passes every
// event to first.
std::atomic<WireToEvent> convert{nullptr};

// The test SDL's driver makes of a close, so that every message it would
// turn into SDL_QUIT counts here, and nothing else.
bool IsClose(const XEvent& event)
{
    return event.type == ClientMessage && event.xclient.format == 32 &&
           static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow.load(std::memory_order_relaxed);
}

void Closed()
{
    if (void (*onClose)() = closeFunction.load())
        onClose();
}

Bool ConvertWatchingCloses(Display* display, XEvent* event, xEvent* wire)
{
    const Bool kept = convert.load(std::memory_order_relaxed)(display, event, wire);
    if (kept && IsClose(*event))
        Closed();
    return kept;
}

// Looks at each event of Xlib's queue and takes none.
Bool NoteQueuedClose(Display*, XEvent* event, XPointer)
{
    if (IsClose(*event))
        Closed();
    return False;
}

} // namespace

void window_close_watch_set(void (*onClose)())
{
    closeFunction.store(onClose);
}

void window_close_watch_attach()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    Display* display = info.info.x11.display;
    // The display's conversion as it is (Xlib can only tell it by a swap):
    // each display starts with Xlib's own, and one already watched keeps
    // the watch.
    WireToEvent previous = XESetWireToEvent(display, ClientMessage, nullptr);
    XESetWireToEvent(display, ClientMessage, previous);
    if (previous == ConvertWatchingCloses)
        return;
    // The atom first (it may read the connection), then the queue as it
    // stands, then every event read after: each close is seen once.
    deleteWindow.store(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XEvent unused;
    XCheckIfEvent(display, &unused, NoteQueuedClose, nullptr);
    convert.store(previous);
    XESetWireToEvent(display, ClientMessage, ConvertWatchingCloses);
}
