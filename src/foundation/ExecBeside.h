// What a launcher does before anything else (the player's and the script
// runner's): it holds SIGINT and SIGTERM back, then becomes the program
// beside it by exec. That program's libraries take a while to load, and a
// stop signal that came meanwhile would end the process by default; held
// back, it stays pending through the exec, and the program takes it as soon
// as its handlers are in place. The launchers are linked statically with
// nothing but the C library, so this stays header-only and calls nothing
// else.
#pragma once
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

inline void HoldStopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

// The launcher's own path into `self`, empty when it cannot be read; whether
// it could.
inline bool ReadOwnPath(char (&self)[PATH_MAX])
{
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    return n > 0;
}

// A program in the folder of the path `self`; when `self` names no folder,
// the program's name alone, which exec looks for along PATH.
struct ProgramBeside {
    char path[PATH_MAX + 32];
    bool inFolder;
};

inline ProgramBeside FindProgramBeside(const char* self, const char* name)
{
    ProgramBeside program;
    const char* slash = std::strrchr(self, '/');
    program.inFolder = slash != nullptr;
    if (slash)
        std::snprintf(program.path, sizeof program.path, "%.*s/%s", int(slash - self), self, name);
    else
        std::snprintf(program.path, sizeof program.path, "%s", name);
    return program;
}

// Returns only when the exec failed, errno saying why.
inline void ExecProgramBeside(const ProgramBeside& program, char** argv)
{
    if (program.inFolder)
        execv(program.path, argv);
    else
        execvp(program.path, argv);
}
