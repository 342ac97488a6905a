// A game that makes actors without end: its spawner runs a timer and, every
// time the timer fires, a script that creates a given number of clones of an
// animated actor with CreateActor. The script counts the rounds, the actors
// it got and the creations that were refused in the game variables `rounds`,
// `made` and `refused`, and writes the three numbers to the file
// "flood.txt" in the game folder after every round. A game memory limit
// other than 0 is set (pelMaxGameMem) before the first round.
#pragma once
#include <cstdint>
#include <vector>

struct FloodGameOptions {
    uint32_t perRound = 20000;
    uint32_t intervalMs = 500;
    uint32_t maxGameMem = 0;
};

std::vector<uint8_t> FloodGameBytes(const FloodGameOptions& options = {});
