// Collision counts between image nodes. A collision is a pixel count: how
// many screen pixels are opaque in both nodes at once. Opacity comes from
// the 1-bit collision bitmaps the resources build per image and scale;
// nodes flagged for box collision count their whole bounds as opaque.
// Tiled sprites are tested tile by tile against the other node, moved over
// the base tile. The public entry points are GxNode::Collide and
// GxNode::MoveAndCollide; the bitmap counts are GxCollisionBits::CountAnd
// and GxCollisionBits::CountInRect.
#pragma once
#include <cstdint>

#include "sprite/GxTypes.h"

class GxImage;
class GxSprite;

// The count of two untiled images whose kinds, visibility and alpha have
// already been checked; 0 when a bitmap the count needs is missing.
int32_t CollidePair(GxImage* a, GxImage* b);

// The two images of a test that involves a tiled sprite: the tiled one and
// the other one, which is moved over the tiled sprite's base tile where it
// lay over some repetition. Both get their bounds back on destruction.
class CollisionPair {
public:
    CollisionPair(GxImage* a, GxImage* b);
    ~CollisionPair();
    CollisionPair(const CollisionPair&) = delete;
    CollisionPair& operator=(const CollisionPair&) = delete;

    // The sum over the repetitions of the tile that the other image meets
    // along the tiled axis; 0 for sprites tiled both ways.
    int32_t Count();

private:
    GxImage* a_;
    GxImage* b_;
    GxSprite* tiled_ = nullptr;
    GxImage* other_ = nullptr;
    GxRect savedA_, savedB_;
};
