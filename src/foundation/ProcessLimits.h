// What the player and the runner do about the system's limits from their
// first instructions: the launchers (linked statically with nothing but the
// C library), then the programs they become, before any library's
// constructor (from the program's .preinit_array), since either may be
// started directly. Header-only, calling the C library alone, nothing that
// allocates or formats.
//
// The file size limit (RLIMIT_FSIZE). A write past it would end the process
// by SIGXFSZ, which leaves the temporary of the file being written and says
// nothing. Ignored, the write fails with EFBIG, as on a full disk: the file
// is named with its reason ("Couldn't write NAME: File too large"), the old
// one stays whole and no temporary is left. An ignored signal stays ignored
// across exec, so a child the player starts gets the default back
// (LaunchBrowser).
//
// The stack limit (RLIMIT_STACK). Below the stack a program needs, every
// script fails to compile, and below a few tens of KiB the program's start
// (the allocator's, in a library's constructor) overflows it. A soft limit
// below the need is raised to it where the hard limit allows; else the
// process ends at once with exit code 5 and a message. A new thread's stack
// is by default the limit the process started with (SDL's threads too): it
// gets at least the need as well.
//
// Memory for the libraries' start. The constructors of the libraries a
// program loads run before its own code, and one that cannot get memory
// may end the process by a signal (GLib's, loaded with SDL_mixer's MIDI
// synthesiser, aborts). A program that checks at its first instructions
// that the system's limits (address space, data) leave room for them ends
// with its message instead.
#pragma once
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

inline void IgnoreFileSizeSignal()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace process_limits_detail {

inline char* Append(char* at, const char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    return at + length;
}

inline char* AppendNumber(char* at, size_t n)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

} // namespace process_limits_detail

// Makes the stack limit at least `needed` bytes, and a new thread's default
// stack too; when the hard limit is below `needed`, ends the process with
// exit code 5 after "Error: The stack limit of N KiB is below the M KiB that
// PROGRAM needs" and "Error: Not Enough Memory to execute the game" on
// standard error.
inline void SecureStackLimit(size_t needed, const char* program)
{
    using namespace process_limits_detail;
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < needed) {
        if (stack.rlim_max == RLIM_INFINITY || stack.rlim_max >= needed) {
            stack.rlim_cur = needed;
            setrlimit(RLIMIT_STACK, &stack);
        } else {
            char text[256];
            char* at = Append(text, "Error: The stack limit of ");
            at = AppendNumber(at, size_t(stack.rlim_cur) >> 10);
            at = Append(at, " KiB is below the ");
            at = AppendNumber(at, needed >> 10);
            at = Append(at, " KiB that ");
            at = Append(at, std::strlen(program) < 64 ? program : "the program");
            at = Append(at, " needs\nError: Not Enough Memory to execute the game\n");
            ssize_t written = write(STDERR_FILENO, text, size_t(at - text));
            (void)written;
            _exit(5);
        }
    }
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size < needed &&
        pthread_attr_setstacksize(&attributes, needed) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

// Whether the system's limits (address space, data) leave room to map
// `bytes` of writable memory now; the mapping is given back at once.
inline bool RoomToMap(size_t bytes)
{
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
}

// Ends the process with exit code 5 and "Error: Not Enough Memory to execute
// the game" on standard error unless the system's limits leave room to map
// `bytes` of writable memory (RoomToMap).
inline void SecureStartRoom(size_t bytes)
{
    if (RoomToMap(bytes))
        return;
    static const char text[] = "Error: Not Enough Memory to execute the game\n";
    ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    _exit(5);
}
