// A game of balls and walls for the collision pass, 2 x 2 pixel squares on
// a lattice of 2 pixels within the view, so that neighbours' bounds do not
// meet. In its first frame the actor "maker" creates `pairs` balls and as
// many walls; every frame it counts itself in the game variable `frames`
// and writes "FRAMES HITS" to the file "collide.txt" in the game folder.
// Each ball's collision handler (for "wall", "ball" in the Pile, or "Any
// Actor") adds one to `hits`.
//
// Layouts: Apart puts the balls and walls on cells of their own (no bounds
// meet); OnWalls puts each ball on its own wall (one contact each); Pile
// puts every ball at one spot (and no walls), so that every ball touches
// every other.
//
// Responses: after counting, the handler moves the ball: Jiggle a pixel to
// the left in even frames and back in odd ones (a script's move; on a
// lattice of 4 pixels a ball stays on its wall and off its neighbours; in
// the Pile, to x 0 or 1 by the parity of `hits`), Push with the physical
// response (the ball alone). The draw script of every ball and wall can
// also ask CollisionFree of its own place a pixel to the right, once a
// frame, adding one to `freePlaces` for a free place.
#pragma once
#include <cstdint>
#include <vector>

enum class CollisionLayout { Apart, OnWalls, Pile };
enum class CollisionHandler { None, Named, AnyActor };
enum class CollisionResponse { None, Jiggle, Push };

struct CollisionGameOptions {
    uint32_t pairs = 1000;
    CollisionLayout layout = CollisionLayout::Apart;
    CollisionHandler handler = CollisionHandler::Named;
    CollisionResponse response = CollisionResponse::None;
    // The lattice's step in pixels (2 or more).
    int32_t spacing = 2;
    bool askCollisionFree = false;
    uint32_t maxGameMem = 0;
    // With bytes, the maker formats its report in a local array of that
    // many, so that its draw script takes a frame block of the game's
    // memory every frame.
    uint32_t reportBuffer = 0;
    // A frame before the making (counted by no frame) opens the file
    // "kept.txt" in the game folder, writes kCollisionKeptText and a line
    // end to it and leaves it open.
    bool keptFile = false;
};

inline constexpr const char* kCollisionKeptText = "kept by the maker";

std::vector<uint8_t> CollisionGameBytes(const CollisionGameOptions& options);
