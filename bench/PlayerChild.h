// The player in a benchmark's child process.
#pragma once

#include <cstdint>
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

// The value of the open game's int variable of that name; 0 when it has
// none.
inline int32_t GameInt(const char* name)
{
    const GameVariable* v = TheEngine->gameVariables.Find(EngineString(name));
    return v && v->data && v->size == 4 ? *reinterpret_cast<const int32_t*>(v->data) : 0;
}
