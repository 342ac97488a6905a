// MessageBox: the stand-in for the handheld's message box. There is no
// window system to ask, so the caption and the text go to standard error as
// one line, "caption: text". It allocates nothing and writes with one
// system call, so the out-of-memory path can use it.
#pragma once

// Style bits of the boxes the player shows.
inline constexpr unsigned kMessageBoxStop = 16;

void ShowMessageBox(const char* text, const char* caption, unsigned style);
