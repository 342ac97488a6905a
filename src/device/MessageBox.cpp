#include "device/MessageBox.h"

#include <unistd.h>

#include <cstring>

void ShowMessageBox(const char* text, const char* caption, unsigned /*style*/) {
    // A fixed buffer: the box must work when the heap is exhausted.
    char line[1024];
    size_t used = 0;
    auto put = [&](const char* s) {
        if (s == nullptr) return;
        size_t n = std::strlen(s);
        if (n > sizeof(line) - 1 - used) n = sizeof(line) - 1 - used;
        std::memcpy(line + used, s, n);
        used += n;
    };
    put(caption);
    put(": ");
    put(text);
    line[used++] = '\n';
    ssize_t written = ::write(STDERR_FILENO, line, used);
    (void)written;
}
