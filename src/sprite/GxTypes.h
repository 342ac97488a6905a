// The small value types every part of the sprite engine shares: fixed-point
// numbers, inclusive screen rectangles and node transforms. Geometry stays in
// integers throughout; products of two fixed-point values are taken in 64
// bits and shifted back, so nothing here depends on floating point.
#pragma once
#include <algorithm>
#include <cstdint>

// Signed fixed point with 11 fraction bits: 2048 is 1.0.
using GxFixed = int32_t;

constexpr int kGxFixedShift = 11;
constexpr GxFixed kGxFixedOne = 2048;

// Whole pixel to GxFixed.
constexpr GxFixed GxFixedFromPixel(int32_t p) { return (GxFixed)((int64_t)p * kGxFixedOne); }

// GxFixed to a pixel coordinate: adds 64 (1/32 pixel) and shifts arithmetically.
// This is the one conversion used for bounds, hit tests and drawing; it is not
// round-to-nearest.
constexpr int32_t GxFixedToPixel(GxFixed v) { return (int32_t)(((int64_t)v + 64) >> kGxFixedShift); }

// Product of two GxFixed values, 64-bit intermediate, arithmetic shift.
constexpr GxFixed GxFixedMul(GxFixed a, GxFixed b)
{
    return (GxFixed)(((int64_t)a * (int64_t)b) >> kGxFixedShift);
}

// Inclusive rectangle; valid when x0 <= x1 and y0 <= y1.
struct GxRect {
    int32_t x0 = -1, y0 = -1, x1 = -2, y1 = -2;

    static constexpr GxRect Empty() { return GxRect{-1, -1, -2, -2}; }

    constexpr bool Valid() const { return x0 <= x1 && y0 <= y1; }

    // Inclusive overlap test; says nothing about validity.
    constexpr bool Meets(const GxRect& b) const
    {
        return x1 >= b.x0 && x0 <= b.x1 && y1 >= b.y0 && y0 <= b.y1;
    }

    constexpr bool Contains(int32_t x, int32_t y) const
    {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }

    // The part of this that b covers too; invalid when they do not meet.
    constexpr GxRect Intersect(const GxRect& b) const
    {
        return GxRect{std::max(x0, b.x0), std::max(y0, b.y0), std::min(x1, b.x1), std::min(y1, b.y1)};
    }

    // Merge b into this: an invalid b changes nothing, an invalid this becomes b.
    constexpr void Merge(const GxRect& b)
    {
        if (!b.Valid())
            return;
        if (!Valid()) {
            *this = b;
            return;
        }
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
    }

    constexpr int64_t Width() const { return (int64_t)x1 - x0 + 1; }
    constexpr int64_t Height() const { return (int64_t)y1 - y0 + 1; }

    friend constexpr bool operator==(const GxRect&, const GxRect&) = default;
};

// Position and scale of a node, local or composite.
struct GxTransform {
    GxFixed x = 0, y = 0;
    GxFixed xScale = kGxFixedOne, yScale = kGxFixedOne;

    constexpr bool IsUnscaled() const { return xScale == kGxFixedOne && yScale == kGxFixedOne; }

    // Compose this (a local transform) with the parent's composite one.
    // An unscaled parent only translates, so the common case needs no products.
    constexpr void Compose(const GxTransform& parent)
    {
        if (parent.IsUnscaled()) {
            x = (GxFixed)((int64_t)x + parent.x);
            y = (GxFixed)((int64_t)y + parent.y);
            return;
        }
        x = (GxFixed)((int64_t)parent.x + (((int64_t)x * parent.xScale) >> kGxFixedShift));
        y = (GxFixed)((int64_t)parent.y + (((int64_t)y * parent.yScale) >> kGxFixedShift));
        xScale = GxFixedMul(xScale, parent.xScale);
        yScale = GxFixedMul(yScale, parent.yScale);
    }

    friend constexpr bool operator==(const GxTransform&, const GxTransform&) = default;
};
