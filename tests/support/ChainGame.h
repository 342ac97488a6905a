// A game that makes a chain of actors as deep as it is asked: its builder
// runs a draw-event script that creates clones of an animated actor a given
// number a frame, each made the parent of the one before (ChangeParent), so
// that the newest clone is the chain's root; or, built downward, each made
// the child of the one before, so that the first is the root and the newest
// the deepest. Once the chain is whole, the
// script moves the root and shows or hides it every frame; optionally it
// destroys the root at a given frame instead. The game variables `made`
// (clones in the chain), `refused` (creations refused), `frames` (frames
// since the chain was whole) and `destroyed` (1 once the root is destroyed)
// tell how far it is; every frame they are also written to "chain.txt" in
// the game folder when `report` is set.
#pragma once
#include <cstdint>
#include <vector>

struct ChainGameOptions {
    uint32_t depth = 20000;
    uint32_t perFrame = 250;
    uint32_t destroyAtFrame = 0; // 0: never
    uint32_t maxGameMem = 0;     // pelMaxGameMem when not 0
    bool report = false;
    bool downward = false;
};

std::vector<uint8_t> ChainGameBytes(const ChainGameOptions& options = {});
