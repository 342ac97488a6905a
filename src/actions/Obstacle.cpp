// Obstacle: the rectangle tests that merging and the search use.
#include "actions/Obstacle.h"

#include <cmath>

RTreeRect Obstacle::TreeRect() const {
    float hw = width * 0.5f;
    float hh = height * 0.5f;
    return RTreeRect{centreX - hw, centreY - hh, centreX + hw, centreY + hh};
}

bool Obstacle::WithinReach() const {
    return std::fabs(double(centreX)) + std::fabs(double(width)) / 2 <= kPathReach &&
           std::fabs(double(centreY)) + std::fabs(double(height)) / 2 <= kPathReach;
}

bool Obstacle::ContainsPoint(const Obstacle& a, float px, float py) {
    if (a.excluded) return false;
    return std::fabs(static_cast<double>(px - a.centreX)) <= static_cast<double>(a.width * 0.5f) &&
           std::fabs(static_cast<double>(py - a.centreY)) <= static_cast<double>(a.height * 0.5f);
}

bool Obstacle::Contains(const Obstacle& a, const Obstacle& b) {
    return !a.excluded && RTreeCovers(a.TreeRect(), b.TreeRect());
}

bool Obstacle::Touches(const Obstacle& a, const Obstacle& b) {
    float dx = std::trunc(b.centreX - a.centreX);
    float dy = std::trunc(b.centreY - a.centreY);
    return std::fabs(dx) <= (a.width + b.width) * 0.5f && std::fabs(dy) <= (a.height + b.height) * 0.5f;
}

namespace {

// One axis of MergeWith: the covering interval of two centred intervals.
// The distance between the centres is taken exactly: a truncated distance
// would leave up to one unit of the outer rectangle uncovered.
void MergeAxis(float& centre, float& size, float otherCentre, float otherSize) {
    float d = std::fabs(otherCentre - centre);
    float wide = size > otherSize ? size : otherSize;
    float narrow = size > otherSize ? otherSize : size;
    if (d < (wide - narrow) * 0.5f) {
        if (otherSize > size) centre = otherCentre;
        size = wide;
        return;
    }
    float left = otherCentre < centre ? otherCentre - otherSize * 0.5f : centre - size * 0.5f;
    size = (wide + narrow) * 0.5f + d;
    centre = size * 0.5f + left;
}

} // namespace

void Obstacle::MergeWith(Obstacle& a, const Obstacle& b) {
    MergeAxis(a.centreX, a.width, b.centreX, b.width);
    MergeAxis(a.centreY, a.height, b.centreY, b.height);
}

Obstacle Obstacle::FromSegment(const PathSegment& s) {
    Obstacle o;
    Vec2 end = s.p + s.d;
    o.centreX = (s.p.x + end.x) * 0.5f;
    o.centreY = (s.p.y + end.y) * 0.5f;
    o.width = std::fabs(s.d.x);
    o.height = std::fabs(s.d.y);
    return o;
}
