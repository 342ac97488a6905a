// PathGeometry: unit vectors and the segment crossing test.
#include "actions/PathGeometry.h"

Vec2 Vec2::UnitCopy() const {
    double len = Length();
    if (!(len > 0)) return Vec2{};
    return Vec2{static_cast<float>(x / len), static_cast<float>(y / len)};
}

int SegmentIntersect(const PathSegment& a, const PathSegment& b, Vec2* point) {
    Vec2 nA = Vec2{a.d.y, -a.d.x}.UnitCopy();
    Vec2 nB = Vec2{b.d.y, -b.d.x}.UnitCopy();
    // b's end points on either side of a's line?
    float s1 = (b.p - a.p).Dot(nA);
    float s2 = (b.p + b.d - a.p).Dot(nA);
    if ((s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0)) return 0;
    // a's end points on either side of b's line?
    float t1 = (a.p - b.p).Dot(nB);
    float t2 = (a.p + a.d - b.p).Dot(nB);
    if ((t1 > 0 && t2 > 0) || (t1 < 0 && t2 < 0)) return 0;
    float sum = static_cast<float>(static_cast<double>(std::fabs(t1)) + std::fabs(t2));
    // Both ends on b's line (or a degenerate segment): no crossing point.
    if (!(sum > 0)) return 0;
    float r = static_cast<float>(static_cast<double>(std::fabs(t1)) / sum);
    if (!std::isfinite(r)) return 0;
    *point = a.p + a.d * r;
    return 1;
}
