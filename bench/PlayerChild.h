// The player in a benchmark's child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/GameEngine.h"
#include "game/GameVariable.h"
#include "game/PlayerMain.h"

// Starts the player on SDL's dummy drivers and opens the game at `path` as
// `pelmora PATH` does; false when the game does not open.
inline bool OpenPlayerGameAt(const std::string& path)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    InitPlayer();
    std::string program = "pelmora";
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    return OpenPlayerGame(2, argv) == kExitNormal;
}

// Runs measure() in a forked child, the only process the player then runs
// in, and hands back the Sample (trivially copyable) it returns, through a
// pipe; false when none came (the child failed or could not be made).
template <class Sample, class Measure>
bool SampleInChild(Sample& sample, Measure measure)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Sample found = measure();
        _exit(write(fds[1], &found, sizeof found) == sizeof found ? 0 : 2);
    }
    close(fds[1]);
    const bool got = child > 0 && read(fds[0], &sample, sizeof sample) == sizeof sample;
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return got;
}

// The value of the open game's int variable of that name; 0 when it has
// none.
inline int32_t GameInt(const char* name)
{
    const GameVariable* v = TheEngine->gameVariables.Find(EngineString(name));
    return v && v->data && v->size == 4 ? *reinterpret_cast<const int32_t*>(v->data) : 0;
}
