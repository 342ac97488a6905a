// The player in a benchmark's child process.
#pragma once

#include <cstdlib>
#include <string>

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
