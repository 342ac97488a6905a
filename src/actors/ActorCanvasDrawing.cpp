// Canvas drawing: the pen, the clipped lines, erase and putpixel of canvas
// actors.
#include "actors/ActorCanvasDrawing.h"

#include <algorithm>

#include "actors/Actor.h"
#include "foundation/Allocation.h"
#include "sprite/GxCanvasResource.h"

namespace {

// Y grows downward, so a point under the rectangle has the larger y. A point can carry one
// vertical and one horizontal bit at once, which is why the values are separate bits.
enum : int {
    kBelow = 1,
    kAbove = 2,
    kRight = 4,
    kLeft = 8,
};

// Gives 0 for a point inside, edges included. With a clip of 0..9 both ways, (12, -3) gives kRight
// | kAbove = 6.
int OutCode(int64_t x, int64_t y, const CanvasClip& c)
{
    int code = 0;
    if (y > c.bottom)
        code |= kBelow;
    else if (y < c.top)
        code |= kAbove;
    if (x > c.right)
        code |= kRight;
    else if (x < c.left)
        code |= kLeft;
    return code;
}

// a + (b - a) * (edge - c) / (d - c), truncating toward zero; the product
// of two 33-bit differences needs more than 64 bits.
int64_t Intercept(int64_t a, int64_t b, int64_t edge, int64_t c, int64_t d)
{
    // The division needs d != c. ClipCanvasLine keeps to this: it asks for an edge only when one
    // end lies beyond it and the other does not.
    __int128 product = static_cast<__int128>(b - a) * (edge - c);
    return a + static_cast<int64_t>(product / (d - c));
}

// The canvas's pixels, or none: an actor of another type, or a canvas
// without pixels, draws nothing.
GxCanvasPixels* Pixels(Actor* actor)
{
    if (actor->type != kActorCanvas || !actor->canvasResource)
        return nullptr;
    GxCanvasPixels* block = &actor->canvasResource->block;
    // Callers build their clip from width - 1 and height - 1, so an empty block must be turned
    // away here.
    return block->pixels && block->width > 0 && block->height > 0 ? block : nullptr;
}

// The pen is made on first use and kept in the actor. The result is null when the allocation
// fails, so callers test it before drawing.
CanvasPen* PenOf(Actor* actor)
{
    if (!actor->pen)
        actor->pen = engine_calloc(1, sizeof(CanvasPen));
    return static_cast<CanvasPen*>(actor->pen);
}

uint8_t ClampByte(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

// Each pass moves one outside end onto an edge it lies beyond and codes it again, until both ends
// are inside or share a side. With a clip of 0..9, (-5,0)-(5,10) first becomes (0,5)-(5,10) at the
// left edge, then (0,5)-(4,9) at the bottom.
bool ClipCanvasLine(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, const CanvasClip& clip)
{
    int code0 = OutCode(x0, y0, clip), code1 = OutCode(x1, y1, clip);
    while (code0 | code1) {
        // Both ends lie beyond the same edge, so the whole line does. Passing this test also keeps
        // the divisor in Intercept from being zero.
        if (code0 & code1)
            return false;
        const bool first = code0 != 0;
        int64_t& x = first ? x0 : x1;
        int64_t& y = first ? y0 : y1;
        const int code = first ? code0 : code1;
        if (code & kBelow) {
            // x and y are references to one of the ends, so the intercept has to be taken before
            // the edge overwrites the coordinate it is computed from.
            x = Intercept(x0, x1, clip.bottom, y0, y1);
            y = clip.bottom;
        } else if (code & kAbove) {
            x = Intercept(x0, x1, clip.top, y0, y1);
            y = clip.top;
        } else if (code & kRight) {
            y = Intercept(y0, y1, clip.right, x0, x1);
            x = clip.right;
        } else {
            y = Intercept(y0, y1, clip.left, x0, x1);
            x = clip.left;
        }
        (first ? code0 : code1) = OutCode(x, y, clip);
    }
    return true;
}

bool FillCanvasPixels(uint32_t* at, int64_t count, uint32_t word, CanvasWork& work)
{
    while (count > 0) {
        // The work is asked before each piece is written, so a stop leaves that piece and the rest
        // untouched. 150000 pixels go as 65536, 65536 and 18928.
        int64_t piece = std::min(count, kCanvasPixelsPerLook);
        if (!work.Spend(piece))
            return false;
        std::fill(at, at + piece, word);
        at += piece;
        count -= piece;
    }
    return true;
}

bool FillPenDot(uint32_t* pixels, int32_t width, const CanvasClip& clip, int64_t x, int64_t y, int32_t size,
                uint32_t word, CanvasWork& work)
{
    // Nothing to draw is not a stop, so the caller's loop goes on.
    if (size <= 0)
        return true;
    // An odd size is centred on the point, an even one reaches one pixel further left and up: size
    // 3 covers x-1..x+1, size 4 covers x-2..x+1.
    const int64_t d = -(int64_t(size) >> 1);
    const int64_t left = std::max<int64_t>(x + d, clip.left);
    const int64_t right = std::min<int64_t>(x + d + size - 1, clip.right);
    const int64_t top = std::max<int64_t>(y + d, clip.top);
    const int64_t bottom = std::min<int64_t>(y + d + size - 1, clip.bottom);
    // A dot wholly off the clip gives top > bottom or left > right, and no row is filled.
    for (int64_t row = top; row <= bottom && left <= right; row++)
        if (!FillCanvasPixels(pixels + row * width + left, right - left + 1, word, work))
            return false;
    return true;
}

uint32_t CanvasColourWord(int32_t r, int32_t g, int32_t b, double t)
{
    // Written as a negation so that NaN also becomes 0, which is opaque.
    if (!(t >= 0))
        t = 0;
    if (t > 1)
        t = 1;
    // Alpha is opacity and is truncated: t = 0 gives 255, 0.5 gives 127, 1 gives 0.
    const uint32_t alpha = static_cast<uint32_t>(255.0 - t * 255.0);
    return alpha << 24 | uint32_t(ClampByte(r)) << 16 | uint32_t(ClampByte(g)) << 8 | ClampByte(b);
}

// --- The actor's operations --------------------------------------------------------

void Actor::SetPen(int32_t r, int32_t g, int32_t b, double transparency, int32_t size)
{
    if (type != kActorCanvas)
        return;
    CanvasPen* pen = PenOf(this);
    if (!pen)
        return;
    const uint32_t word = CanvasColourWord(r, g, b, transparency);
    // Lowest byte first, the order in which CanvasPen::Word puts the pixel word together again.
    pen->colour[0] = static_cast<uint8_t>(word);
    pen->colour[1] = static_cast<uint8_t>(word >> 8);
    pen->colour[2] = static_cast<uint8_t>(word >> 16);
    pen->colour[3] = static_cast<uint8_t>(word >> 24);
    pen->size = std::max(size, 1);
}

void Actor::MovePenTo(int32_t x, int32_t y)
{
    if (type != kActorCanvas)
        return;
    if (CanvasPen* pen = PenOf(this)) {
        pen->x = x;
        pen->y = y;
    }
}

void Actor::LineTo(int32_t x, int32_t y, CanvasStop stop)
{
    if (type != kActorCanvas)
        return;
    CanvasPen* pen = PenOf(this);
    if (!pen)
        return;
    GxCanvasPixels* block = Pixels(this);
    // The start is copied before the pen moves. The pen ends at the target even when there are no
    // pixels or the line is clipped away.
    int64_t x0 = pen->x, y0 = pen->y, x1 = x, y1 = y;
    pen->x = x;
    pen->y = y;
    if (!block)
        return;
    const CanvasClip clip{0, 0, block->width - 1, block->height - 1};
    // The clip applies to the line of dot centres and bounds the steps by the canvas size. A line
    // whose centres all miss the canvas draws nothing, however wide the pen.
    if (pen->size > 0 && ClipCanvasLine(x0, y0, x1, y1, clip)) {
        const uint32_t word = pen->Word();
        const int32_t size = pen->size;
        // A dot that covers the whole canvas leaves nothing for the others.
        const int64_t side = std::max(block->width, block->height);
        // The dot must reach at least `side` pixels both ways from its centre. For side 100, size
        // 201 reaches 100 and 100 and qualifies; size 200 reaches only 99 to the right and does
        // not.
        const bool coversAll = (size >> 1) >= side && int64_t(size) - 1 - (size >> 1) >= side;
        const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
        const int64_t ax = 2 * (x1 > x0 ? x1 - x0 : x0 - x1), ay = 2 * (y1 > y0 ? y1 - y0 : y0 - y1);
        int64_t px = x0, py = y0;
        CanvasWork work(stop);
        if (coversAll) {
            FillPenDot(block->pixels, block->width, clip, px, py, size, word, work);
        } else if (ay < ax) {
            // The mostly horizontal case: one dot per column, with the doubled distances keeping
            // the error term whole. (0,0)-(4,2) has ax = 8, ay = 4 and e starting at 0, and puts
            // dots at (0,0), (1,1), (2,1), (3,2) and (4,2).
            for (int64_t e = ay - (ax >> 1);; px += sx, e += ay) {
                // A dot that fills nothing still costs a step.
                if (!work.Spend(1) || !FillPenDot(block->pixels, block->width, clip, px, py, size, word, work))
                    break;
                // Tested after the dot is drawn, so the end point is included.
                if (px == x1)
                    break;
                if (e >= 0) {
                    py += sy;
                    e -= ax;
                }
            }
        } else {
            // Steep and exactly diagonal lines step by row. A line of a single point also comes
            // here, draws one dot and leaves.
            for (int64_t e = ax - (ay >> 1);; py += sy, e += ax) {
                if (!work.Spend(1) || !FillPenDot(block->pixels, block->width, clip, px, py, size, word, work))
                    break;
                if (py == y1)
                    break;
                if (e >= 0) {
                    px += sx;
                    e -= ay;
                }
            }
        }
    }
    // Reached after a clipped or given-up line as well, so whatever was written is taken up.
    canvasResource->Refresh();
}

void Actor::Erase(int32_t r, int32_t g, int32_t b, double transparency, CanvasStop stop)
{
    if (type != kActorCanvas || !PenOf(this))
        return;
    GxCanvasPixels* block = Pixels(this);
    if (!block)
        return;
    CanvasWork work(stop);
    // The result is not needed: a stop leaves the first part filled, and the refresh follows
    // either way.
    FillCanvasPixels(block->pixels, int64_t(block->width) * block->height, CanvasColourWord(r, g, b, transparency),
                     work);
    canvasResource->Refresh();
}

void Actor::PutPixel(int32_t x, int32_t y, CanvasStop stop)
{
    if (type != kActorCanvas)
        return;
    CanvasPen* pen = PenOf(this);
    GxCanvasPixels* block = Pixels(this);
    if (!pen || !block)
        return;
    const CanvasClip clip{0, 0, block->width - 1, block->height - 1};
    CanvasWork work(stop);
    // The pen's position stays as it is; only its size and colour are used. A pen that was never
    // set has size 0 and draws nothing.
    FillPenDot(block->pixels, block->width, clip, x, y, pen->size, pen->Word(), work);
    canvasResource->Refresh();
}
