// The plane geometry of the path search: f32 vectors whose lengths are the
// f64 square root of an f32 sum of squares, and segments given as a start
// point and a direction (the end is start + direction).
//
// Degenerate input never reads as free space: the unit vector of a zero
// vector is the zero vector (not 0/0), and two segments on one line, where
// the crossing point is 0/0, do not intersect.
#pragma once
#include <cmath>

// The largest coordinate or size the search works with. Within it, the sums,
// differences and squares of its geometry stay far inside the f32 range;
// farther geometry would overflow to infinities and then to NaN.
constexpr double kPathReach = 1e15;

struct Vec2 {
    float x = 0, y = 0;

    Vec2 operator+(const Vec2& o) const { return Vec2{x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return Vec2{x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return Vec2{x * s, y * s}; }
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }

    float Dot(const Vec2& o) const { return x * o.x + y * o.y; }
    double Length() const { return std::sqrt(static_cast<double>(x * x + y * y)); }
    // This vector divided by its length (in f64, the quotient back in f32);
    // the zero vector for a zero length.
    Vec2 UnitCopy() const;
    // p + s * u with s in f64 and the sum back in f32: the small offsets that
    // move search nodes off an obstacle's border.
    Vec2 PlusScaled(double s, const Vec2& u) const {
        return Vec2{static_cast<float>(x + s * u.x), static_cast<float>(y + s * u.y)};
    }
    // Finite and within kPathReach on both axes.
    bool WithinReach() const { return std::fabs(x) <= kPathReach && std::fabs(y) <= kPathReach; }
};

inline double Distance(const Vec2& a, const Vec2& b) { return (a - b).Length(); }

struct PathSegment {
    Vec2 p; // start
    Vec2 d; // direction; the end is p + d
};

// 1 and the crossing point when the segments meet (an end point lying
// exactly on the other segment's line counts), else 0.
int SegmentIntersect(const PathSegment& a, const PathSegment& b, Vec2* point);
