// A game whose sprite actors each show one frame of a shape the sprite
// reader accepts without pixels to draw, all at the same spot as an opaque
// 8 x 8 "rock" they collide with: an 8 x 8 lazy frame whose pixel block's
// full and stored sizes are both 0 (the hero of a game that once crashed
// the player), the same frame read at once, a 0 x 0 frame, a lazy frame
// whose block is damaged (it fails at its first load), a frame read at once
// whose block is damaged (the sprite's read finds it), and a lazy frame
// with a sound block, which draws and collides as usual. Each hero's
// collision with the rock adds one to its own game variable; an actor
// "director" counts the frames and writes "FRAMES H1 H2 ..." (the heroes'
// collisions in FrameShapeNames' order) to "shapes.txt" in the game folder
// every frame, and ends the game with ExitGame at frame `exitAtFrame`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FrameShapesOptions {
    int exitAtFrame = 10;
    // Only the hero of the lazy frame without pixel data, as filed: no
    // rock, no other heroes.
    bool heroOnly = false;
    // The director destroys the heroes of the damaged frames in its even
    // frames and creates them again in the odd ones, from the second frame
    // to this one (0: never): their sprites are let go of and loaded again
    // each time.
    int recreateDamagedUntil = 0;
};

std::vector<uint8_t> FrameShapesGameBytes(const FrameShapesOptions& options = {});
// The heroes' actor names, in the order of the report; the last one's
// frame has pixels.
const std::vector<std::string>& FrameShapeNames();
