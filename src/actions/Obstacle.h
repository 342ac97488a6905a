// Obstacle: one axis-aligned rectangle of a path finder's obstacle set,
// held by its centre and full size, with the search's bookkeeping of the
// nodes it placed at the rectangle's corners.
#pragma once
#include <cstdint>

#include "actions/PathGeometry.h"
#include "actions/RTree.h"

struct Obstacle {
    float centreX = 0, centreY = 0;
    // Never negative in a finder's tree (PathFinder::AddObstacle).
    float width = 0, height = 0;
    // Set: ContainsPoint and Contains always fail.
    uint8_t excluded = 0;
    // Index of the node the current search created at each corner; -1 none.
    int32_t cornerNodes[4] = {-1, -1, -1, -1};

    // The tree rectangle: centre minus half size to centre plus half size.
    RTreeRect TreeRect() const;
    // Every edge within kPathReach (which a NaN never is).
    bool WithinReach() const;

    // Points on the border are inside.
    static bool ContainsPoint(const Obstacle& a, float px, float py);
    // b's tree rectangle lies within a's (RTreeCovers), the rectangles that
    // merging compares; an excluded a contains nothing.
    static bool Contains(const Obstacle& a, const Obstacle& b);
    // Overlapping or edge-to-edge; the centre distance on each axis is
    // truncated to a whole number first, so rectangles less than one unit
    // apart touch too.
    static bool Touches(const Obstacle& a, const Obstacle& b);
    // a becomes the smallest rectangle covering a and b.
    static void MergeWith(Obstacle& a, const Obstacle& b);
    // The bounding rectangle of a segment.
    static Obstacle FromSegment(const PathSegment& s);
};
