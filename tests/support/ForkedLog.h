// A log of plain records made by a forked copy of this process, which starts
// from the same state at the same addresses: a straightforward model's
// answers, to compare with what this process makes.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

// Runs `play` (which returns a std::vector<T>) in the copy; false when the
// copy could not be made or did not hand its log back whole.
template <class T, class Play>
bool ForkedLog(std::vector<T>& theirs, Play play)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        const std::vector<T> log = play();
        const size_t bytes = log.size() * sizeof(T);
        bool ok = write(fds[1], &bytes, sizeof bytes) == sizeof bytes;
        for (size_t at = 0; ok && at < bytes;) {
            const ssize_t n = write(fds[1], reinterpret_cast<const char*>(log.data()) + at, bytes - at);
            ok = n > 0;
            at += ok ? size_t(n) : 0;
        }
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    size_t bytes = 0;
    bool ok = read(fds[0], &bytes, sizeof bytes) == sizeof bytes;
    theirs.assign(ok ? bytes / sizeof(T) : 0, T{});
    for (size_t at = 0; ok && at < bytes;) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(theirs.data()) + at, bytes - at);
        ok = n > 0;
        at += ok ? size_t(n) : 0;
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
