// Drawing on a canvas actor's pixels with a pen: square dots of the pen's
// size and colour, lines clipped to the canvas and stepped with Bresenham's
// algorithm, erasing and single dots. Pixels are written as they are (no
// blending), and the canvas resource is refreshed after every operation.
//
// Each dot is clipped to the canvas before it is filled, and every
// coordinate product is taken in wide integers, so a pen of any size and
// coordinates anywhere in the 32-bit range cost no more than what lands on
// the canvas.
#pragma once
#include <cstdint>

// The pen of a canvas actor, made zero-filled on first use: colour 0 and
// size 0 draw nothing until setpen.
struct CanvasPen {
    uint8_t colour[4]; // blue, green, red, alpha: the pixel word 0xAARRGGBB
    int32_t size;
    int32_t x, y;

    uint32_t Word() const
    {
        return uint32_t(colour[0]) | uint32_t(colour[1]) << 8 | uint32_t(colour[2]) << 16 |
               uint32_t(colour[3]) << 24;
    }
};

// Asked between the pieces of a long drawing, at least once a millisecond
// of its work: true gives the rest of the drawing up (the script run that
// asked for it has to stop). NULL: a drawing runs to its end.
using CanvasStop = bool (*)();

// Pixels a drawing fills between its looks at the stop test.
constexpr int64_t kCanvasPixelsPerLook = int64_t(1) << 16;

// The pixels a drawing has filled, against its stop test.
class CanvasWork {
public:
    explicit CanvasWork(CanvasStop stop) : stop_(stop) {}
    // Counts `pixels` about to be filled; false when the drawing gives up.
    bool Spend(int64_t pixels)
    {
        if (!stop_)
            return true;
        left_ -= pixels;
        if (left_ > 0)
            return true;
        left_ = kCanvasPixelsPerLook;
        return !stop_();
    }

private:
    CanvasStop stop_;
    int64_t left_ = kCanvasPixelsPerLook;
};

// An inclusive clip rectangle.
struct CanvasClip {
    int32_t left, top, right, bottom;
};

// Cohen-Sutherland: clips the line in place to the rectangle; false when
// nothing of it lies inside.
bool ClipCanvasLine(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, const CanvasClip& clip);

// Fills the pen's square dot at (x, y) on a width x height block, clipped to
// the clip rectangle (which must lie inside the block); false when the work's
// stop test gave it up part-way.
bool FillPenDot(uint32_t* pixels, int32_t width, const CanvasClip& clip, int64_t x, int64_t y, int32_t size,
                uint32_t word, CanvasWork& work);

// Fills `count` pixels from `at` with the word, in pieces counted by the
// work; false when its stop test gave it up part-way.
bool FillCanvasPixels(uint32_t* at, int64_t count, uint32_t word, CanvasWork& work);

// The pixel word of r, g, b clamped to [0, 255] and alpha trunc(255 - t *
// 255) with t clamped to [0, 1].
uint32_t CanvasColourWord(int32_t r, int32_t g, int32_t b, double transparency);
