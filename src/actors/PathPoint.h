// PathPoint: while the game is stopped, each left click draws one point of a
// path: a small sprite actor showing a path-point icon. The points of a path
// form a chain; the first point sits in the axis's coordinates and every
// later point hangs under the first, so that moving the first moves the
// drawn path. A point owns the rest of its chain.
#pragma once
#include <cstdint>

#include "actors/Actor.h"

class PathPoint : public Actor {
public:
    // A point at (x, y) in whole pixels after previous (none: a new chain).
    PathPoint(int32_t x, int32_t y, PathPoint* previous);
    // Destroys the rest of the chain and unlinks the point from the one
    // before it.
    ~PathPoint();

    // The edit-mode click at a screen point: snapped to the grid, then a new
    // point after the engine's last point (or a new chain), which becomes
    // the last point.
    static PathPoint* PlaceByClick(int32_t x, int32_t y);

    PathPoint* previous = nullptr;
    PathPoint* next = nullptr; // owned

private:
    uint8_t unlinked = 0; // destroyed by the chain before it
};

// The number of chains being drawn; while it is not 0 the edit-mode mouse
// handling treats every actor as initialised.
extern int32_t PathPointChains;
// The last point made (none after it is destroyed).
extern PathPoint* LastPathPoint;
