// A game of balls, walls and a level for the collision pass and
// CollisionFree: 2 x 2 pixel squares on a lattice of 2 pixels within the
// view, as in CollisionGame, where the actor "level" (out of the way, at
// (150, 110)) holds a tile matrix whose tiles are squares of the same size
// on cells of the lattice. The kinds present (tiles, balls, walls, in that
// order) take turns along the lattice: with k kinds, the i-th item of the
// j-th kind lies on cell k * i + j, so no bounds meet.
//
// In its first frame the actor "maker" creates the balls and the walls;
// every frame it counts itself in the game variable `frames` and writes
// "FRAMES HITS" to the file "collide.txt" in the game folder. The balls'
// collision handler, when they have one, names `ballTarget` and adds one to
// `hits`. The balls or the walls can also ask CollisionFree once a frame
// each (draw script), adding one to `freePlaces` for a free place:
// - of the asker's place a pixel to the right, on the next cell's item:
//   not free;
// - of the name "wall" at that place: not free, as the name's first wall,
//   moved there, meets the asker or the asker's neighbour;
// - of the level's place, or a pixel to its right for the askers of odd
//   clone index: free, or not as its tiles meet the next cells' items.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class TileLevelAsk { None, BallsOwnPlace, WallsOwnPlace, WallsNameAtOwnPlace, WallsLevelPlace };

struct TileLevelOptions {
    uint32_t tiles = 0; // none: no level
    uint32_t balls = 0, walls = 0;
    std::string ballTarget; // empty: no handler
    TileLevelAsk ask = TileLevelAsk::None;
};

std::vector<uint8_t> TileLevelGameBytes(const TileLevelOptions& options);
