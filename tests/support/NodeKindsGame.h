// A game whose actors show every kind of actor node as the child of every
// other kind: for each pair of kinds (sprite, canvas, text, box, tile
// matrix), parent and child actors of those kinds, the child's record
// naming the parent. Each pair of kinds comes several times, under names
// chosen so that the player's walks over its actors, which go by name, meet
// the parent first in some and the child first in others, both going
// forward (a stop) and backwards (a clear for another game). An actor "director" counts the
// frames in the game variable `frames`, ends the game as asked at its
// third frame, and writes "FRAMES ACTORS" to "kinds.txt" in the game folder
// every frame (ACTORS: how many of the pairs' actors are alive).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class KindsEnding {
    None,             // the game plays on
    DestroyParents,   // DestroyActor of every parent, ExitGame three frames later
    DestroyChildren,  // DestroyActor of every child, likewise
    Exit,             // ExitGame
    Load,             // LoadGame of `nextGame`
};

struct NodeKindsOptions {
    KindsEnding ending = KindsEnding::None;
    std::string nextGame; // for Load
    int variants = 3;     // names of each pair
};

std::vector<uint8_t> NodeKindsGameBytes(const NodeKindsOptions& options = {});
// The kinds' names, in the order the game uses them.
const std::vector<std::string>& NodeKindNames();
