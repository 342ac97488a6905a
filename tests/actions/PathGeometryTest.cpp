// Search geometry: SegmentIntersect against exact rational intersection
// (GMP) on random segments, the degenerate cases that must not read as free
// space or as a hit, and the obstacle rectangle rules.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "actions/Obstacle.h"
#include "actions/PathGeometry.h"

namespace {

// Orientation of c against the line a-b in exact arithmetic.
int Orient(const mpq_class ax, const mpq_class ay, const mpq_class bx, const mpq_class by, const mpq_class cx,
           const mpq_class cy) {
    mpq_class v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return sgn(v);
}

// 1 when the closed segments cross at one point, 0 when they miss; -1 when
// they touch or run on one line (where rounding may go either way).
int ExactCross(const PathSegment& a, const PathSegment& b, mpq_class* ix, mpq_class* iy) {
    mpq_class px(a.p.x), py(a.p.y), qx(b.p.x), qy(b.p.y);
    // The ends as the finder computes them (f32 sums).
    Vec2 aEnd = a.p + a.d, bEnd = b.p + b.d;
    mpq_class ex(aEnd.x), ey(aEnd.y), fx(bEnd.x), fy(bEnd.y);
    int o1 = Orient(px, py, ex, ey, qx, qy), o2 = Orient(px, py, ex, ey, fx, fy);
    int o3 = Orient(qx, qy, fx, fy, px, py), o4 = Orient(qx, qy, fx, fy, ex, ey);
    if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) return -1;
    if (o1 == o2 || o3 == o4) return 0;
    mpq_class dx = ex - px, dy = ey - py, gx = fx - qx, gy = fy - qy;
    mpq_class t = ((qx - px) * gy - (qy - py) * gx) / (dx * gy - dy * gx);
    *ix = px + t * dx;
    *iy = py + t * dy;
    return 1;
}

double PointSegmentGap(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The distance between two segments that do not cross.
double SegmentGap(const PathSegment& a, const PathSegment& b) {
    Vec2 ae = a.p + a.d, be = b.p + b.d;
    return std::min({PointSegmentGap(a.p.x, a.p.y, b.p.x, b.p.y, be.x, be.y),
                     PointSegmentGap(ae.x, ae.y, b.p.x, b.p.y, be.x, be.y),
                     PointSegmentGap(b.p.x, b.p.y, a.p.x, a.p.y, ae.x, ae.y),
                     PointSegmentGap(be.x, be.y, a.p.x, a.p.y, ae.x, ae.y)});
}

TEST(PathGeometryTest, SegmentIntersectAgreesWithExactArithmetic) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(-500, 500);
    int crossings = 0;
    for (int i = 0; i < 20000; i++) {
        PathSegment a{{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        PathSegment b{{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        mpq_class ix, iy;
        int exact = ExactCross(a, b, &ix, &iy);
        if (exact < 0) continue;
        Vec2 got;
        int r = SegmentIntersect(a, b, &got);
        if (exact == 1) {
            crossings++;
            if (r == 0) {
                // Allowed only when the crossing is within rounding of an end.
                Vec2 ends[4] = {a.p, a.p + a.d, b.p, b.p + b.d};
                double nearest = 1e9;
                for (const Vec2& e : ends) nearest = std::min(nearest, std::hypot(ix.get_d() - e.x, iy.get_d() - e.y));
                EXPECT_LT(nearest, 1e-2) << i;
                continue;
            }
            EXPECT_NEAR(got.x, ix.get_d(), 1e-2) << i;
            EXPECT_NEAR(got.y, iy.get_d(), 1e-2) << i;
        } else {
            // A reported crossing of segments that miss is allowed only
            // where they miss by less than rounding.
            if (r == 1) {
                EXPECT_LT(SegmentGap(a, b), 1e-2) << i;
            }
        }
    }
    EXPECT_GT(crossings, 1000);
}

TEST(PathGeometryTest, EndOnTheOtherLineCounts) {
    // b ends exactly on a.
    PathSegment a{{0, 0}, {10, 0}};
    PathSegment b{{5, 5}, {0, -5}};
    Vec2 x;
    ASSERT_EQ(SegmentIntersect(a, b, &x), 1);
    EXPECT_EQ(x, (Vec2{5, 0}));
    // a ends exactly on b.
    PathSegment c{{5, -5}, {0, 5}};
    PathSegment d{{0, 0}, {10, 0}};
    ASSERT_EQ(SegmentIntersect(c, d, &x), 1);
    EXPECT_EQ(x, (Vec2{5, 0}));
}

TEST(PathGeometryTest, DegenerateSegmentsNeverCross) {
    Vec2 x{123, 456};
    // Collinear overlapping: the crossing point would be 0/0.
    EXPECT_EQ(SegmentIntersect(PathSegment{{0, 0}, {10, 0}}, PathSegment{{5, 0}, {10, 0}}, &x), 0);
    // A zero-length segment on the other one.
    EXPECT_EQ(SegmentIntersect(PathSegment{{5, 0}, {0, 0}}, PathSegment{{0, 0}, {10, 0}}, &x), 0);
    EXPECT_EQ(SegmentIntersect(PathSegment{{0, 0}, {10, 0}}, PathSegment{{5, 0}, {0, 0}}, &x), 0);
    // NaN input.
    EXPECT_EQ(SegmentIntersect(PathSegment{{0, 0}, {NAN, 1}}, PathSegment{{0, 0}, {10, 0}}, &x), 0);
    EXPECT_EQ(x, (Vec2{123, 456}));
    // The unit of the zero vector is zero, not NaN.
    Vec2 u = Vec2{0, 0}.UnitCopy();
    EXPECT_EQ(u, (Vec2{0, 0}));
    EXPECT_EQ((Vec2{3, 4}).UnitCopy(), (Vec2{0.6f, 0.8f}));
}

Obstacle CentredBox(float cx, float cy, float w, float h) {
    Obstacle o;
    o.centreX = cx;
    o.centreY = cy;
    o.width = w;
    o.height = h;
    return o;
}

TEST(ObstacleTest, PointAndContainmentTestsIncludeTheBorder) {
    Obstacle a = CentredBox(0, 0, 10, 10);
    EXPECT_TRUE(Obstacle::ContainsPoint(a, 5, -5));
    EXPECT_FALSE(Obstacle::ContainsPoint(a, 5.001f, 0));
    EXPECT_TRUE(Obstacle::Contains(a, CentredBox(2, 2, 6, 6)));
    EXPECT_TRUE(Obstacle::Contains(a, a));
    EXPECT_FALSE(Obstacle::Contains(a, CentredBox(3, 0, 6, 6)));
    a.excluded = 1;
    EXPECT_FALSE(Obstacle::ContainsPoint(a, 0, 0));
}

TEST(ObstacleTest, TouchTruncatesTheCentreDistance) {
    // Half sizes sum to 10; centres 10.9 apart touch, 11 apart do not.
    EXPECT_TRUE(Obstacle::Touches(CentredBox(0, 0, 10, 10), CentredBox(10.9f, 0, 10, 10)));
    EXPECT_TRUE(Obstacle::Touches(CentredBox(0, 0, 10, 10), CentredBox(-10.9f, 0, 10, 10)));
    EXPECT_FALSE(Obstacle::Touches(CentredBox(0, 0, 10, 10), CentredBox(11, 0, 10, 10)));
    EXPECT_FALSE(Obstacle::Touches(CentredBox(0, 0, 10, 10), CentredBox(5, 11, 10, 10)));
}

struct MergeCase {
    Obstacle a, b;
    float left, top, right, bottom;
};

TEST(ObstacleTest, MergeCoversBothRectangles) {
    const MergeCase cases[] = {
        // Side by side in one row.
        {CentredBox(5, 5, 10, 10), CentredBox(15, 5, 10, 10), 0, 0, 20, 10},
        {CentredBox(15, 5, 10, 10), CentredBox(5, 5, 10, 10), 0, 0, 20, 10},
        // One above the other, overlapping.
        {CentredBox(5, 5, 10, 10), CentredBox(5, 12, 10, 10), 0, 0, 10, 17},
        // Narrower inside wider on x, stacked on y.
        {CentredBox(10, 5, 20, 10), CentredBox(12, 15, 4, 10), 0, 0, 20, 20},
        {CentredBox(12, 15, 4, 10), CentredBox(10, 5, 20, 10), 0, 0, 20, 20},
        // Heights of different parity: the centres lie 6.5 apart, and the
        // cover still reaches the far edge (a truncated distance would stop
        // half a pixel short).
        {CentredBox(5, 5, 10, 10), CentredBox(5, 11.5f, 10, 3), 0, 0, 10, 13},
        // Centres 10.5 apart on x.
        {CentredBox(0, 0, 10, 10), CentredBox(10.5f, 0, 10, 10), -5, -5, 15.5f, 5},
    };
    for (const MergeCase& c : cases) {
        Obstacle a = c.a;
        Obstacle::MergeWith(a, c.b);
        RTreeRect r = a.TreeRect();
        EXPECT_EQ(r.minX, c.left);
        EXPECT_EQ(r.minY, c.top);
        EXPECT_EQ(r.maxX, c.right);
        EXPECT_EQ(r.maxY, c.bottom);
    }
}

TEST(ObstacleTest, FromSegmentIsTheBoundingBox) {
    Obstacle o = Obstacle::FromSegment(PathSegment{{10, 20}, {-6, 8}});
    EXPECT_EQ(o.centreX, 7);
    EXPECT_EQ(o.centreY, 24);
    EXPECT_EQ(o.width, 6);
    EXPECT_EQ(o.height, 8);
}

} // namespace
