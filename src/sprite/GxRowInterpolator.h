// GxRowInterpolator: the bilinear interpolation of a block of 32-bit pixels
// (bytes blue, green, red, alpha) along fixed 16.16 column positions. Each
// source row a drawing needs is interpolated across the columns once, and
// the last two such rows are kept, so a magnified picture interpolates most
// destination rows vertically only. Every interpolation is the per-byte
// formula ((a x (65536 - f)) >> 16) + ((b x f) >> 16) exactly, f being the
// 16-bit fraction of the position past a.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class GxRowInterpolator {
public:
    // Columns positions start, start + step, ... (16.16) of a picture of
    // the given width; a position's right neighbour past the last column is
    // the last column.
    GxRowInterpolator(const uint32_t* pixels, int32_t width, int32_t columns, int64_t start, int64_t step);
    ~GxRowInterpolator();
    GxRowInterpolator(const GxRowInterpolator&) = delete;
    GxRowInterpolator& operator=(const GxRowInterpolator&) = delete;

    // Source row r interpolated across the columns; the row keep (an
    // earlier result) stays valid.
    const uint32_t* Row(int64_t r, const uint32_t* keep);

    // out[i] = a[i] and b[i] interpolated by the one fraction f.
    static void LerpRows(const uint32_t* a, const uint32_t* b, uint32_t f, uint32_t* out, int32_t n);
    static uint32_t LerpPixel(uint32_t a, uint32_t b, uint32_t f);

    // The widest lanes in use: 0 the plain loops, 1 SSE2, 2 AVX2 where the
    // processor has it (the default). Tests lower it to check that every
    // width gives the same pixels.
    static int vectorLevel;

private:
    struct Columns;
    const uint32_t* pixels_;
    int32_t width_, count_;
    std::unique_ptr<Columns> columns_;
    std::vector<uint32_t> rows_[2];
    int64_t tags_[2] = {-1, -1};
};
