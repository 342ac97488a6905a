// A small game that keeps every thread of the player at work: at its start
// it plays music (a looping WAV played by the music worker and mixed by
// SDL's audio thread) and a sound, and sends 20 movers round the actor
// "rock" (MoveTo with obstacle avoidance, routed by the path worker); its
// conductor counts the frames it draws and ends the game (ExitGame) at the
// frame given. Each script also writes its step to the game variables:
// `started` is 1 once the start script ran to its end, `frames` the frames
// drawn so far.
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> BusyGameBytes(uint32_t endAtFrame);
