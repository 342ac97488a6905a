// WindowCloseWatch: a window manager's close of the window (the
// WM_DELETE_WINDOW message of its WM_PROTOCOLS) told the moment the X
// connection brings it in, whoever reads the connection.
//
// SDL's X11 driver turns that message into SDL_QUIT when its pump reads it,
// but it also reads the connection itself while it sets a video mode, and
// then throws away every event it read: the shared-memory image of a new
// window or a new size is attached with XSync's discard. A close that came
// as the window was mapped, or since the last pump before a later mode,
// never reached a pump. The watch sees every event as Xlib takes it off the
// wire, before anything can be thrown away.
#pragma once

// The function a close calls. It runs inside Xlib, with SDL's display
// locked, on the thread that reads the connection (SDL's main thread): like
// a signal handler it may store flags and nothing more. Null stops the
// calls; the watch stays attached and passes every event through.
void window_close_watch_set(void (*onClose)());

// Attaches the watch to the X display of SDL's video, once a display (the
// display driver does so before it sets each mode). A close that the
// connection brought in before, and that still waits in Xlib's queue,
// calls the function now. Nothing happens under a video driver without X.
void window_close_watch_attach();
