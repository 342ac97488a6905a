// Canvas drawing: pen dots and erase against SDL_FillRect on a surface over
// the same words, lines against the ideal line (exact ties aside) and
// against SDL_FillRect dots along it, clipping, the pen's state, huge pens
// and coordinates at the ends of the 32-bit range.
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "actors/ActorCanvasDrawing.h"
#include "actors/ActorTestSupport.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

// An SDL surface over a copy of a canvas's words, with the canvas's masks.
struct OracleSurface {
    std::vector<uint32_t> words;
    SDL_Surface* surface = nullptr;

    OracleSurface(const GxCanvasPixels& b) : words(b.pixels, b.pixels + size_t(b.width) * b.height)
    {
        surface = SDL_CreateRGBSurfaceFrom(words.data(), b.width, b.height, 32, b.width * 4, 0x00FF0000,
                                           0x0000FF00, 0x000000FF, 0xFF000000);
        SDL_SetClipRect(surface, nullptr);
    }
    ~OracleSurface() { SDL_FreeSurface(surface); }
    void Dot(int x, int y, int size, uint32_t word)
    {
        int d = -(size >> 1);
        SDL_Rect r{Sint16(x + d), Sint16(y + d), Uint16(size), Uint16(size)};
        SDL_FillRect(surface, &r, word);
    }
};

std::vector<uint32_t> Words(const GxCanvasPixels& b)
{
    return std::vector<uint32_t>(b.pixels, b.pixels + size_t(b.width) * b.height);
}

} // namespace

class CanvasDrawing : public ActorTest {
protected:
    Actor* Canvas(int w, int h)
    {
        Actor* a = Make("board", kActorCanvas, nullptr, -1, w, h);
        EXPECT_NE(a->canvasResource, nullptr);
        return a;
    }
    GxCanvasPixels& Block(Actor* a) { return a->canvasResource->block; }
};

TEST_F(CanvasDrawing, PenDotsAndEraseEqualFillRect)
{
    Actor* a = Canvas(40, 30);
    GxCanvasPixels& b = Block(a);
    struct Case {
        int r, g, b;
        double t;
        int size, x, y;
    } cases[] = {
        {255, 0, 0, 0.0, 1, 5, 5},      {0, 255, 0, 0.5, 3, 0, 0},      {10, 20, 30, 1.0, 4, 39, 29},
        {300, -5, 128, -2, 4, 20, 10},  {1, 2, 3, 0.25, 9, 38, 1},      {200, 100, 50, 0.75, 40, 20, 15},
        {9, 9, 9, 0.1, 0, 7, 7},        {77, 66, 55, 0.0, 2, -1, -1},   {5, 5, 5, 0.0, 100, -60, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        OracleSurface oracle(b);
        a->SetPen(c.r, c.g, c.b, c.t, c.size);
        a->PutPixel(c.x, c.y);
        uint32_t word = CanvasColourWord(c.r, c.g, c.b, c.t);
        oracle.Dot(c.x, c.y, c.size < 1 ? 1 : c.size, word);
        EXPECT_EQ(Words(b), oracle.words);
    }
    // The colour word: bytes clamped, alpha from the clamped transparency.
    EXPECT_EQ(CanvasColourWord(300, -5, 128, -2), 0xFFFF0080u);
    EXPECT_EQ(CanvasColourWord(1, 2, 3, 0.5), 0x7F010203u);
    EXPECT_EQ(CanvasColourWord(1, 2, 3, 7), 0x00010203u);

    OracleSurface oracle(b);
    a->Erase(12, 34, 56, 1.0);
    SDL_FillRect(oracle.surface, nullptr, 0x000C2238u);
    EXPECT_EQ(Words(b), oracle.words);
    EXPECT_EQ(b.pixels[0] >> 24, 0u);
}

TEST_F(CanvasDrawing, PenSizesReachAsSpecified)
{
    Actor* a = Canvas(10, 10);
    GxCanvasPixels& b = Block(a);
    a->Erase(0, 0, 0, 0);
    a->SetPen(255, 255, 255, 0, 4);
    a->PutPixel(5, 5);
    // Size 4 reaches two pixels left and up, one right and down.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(b.pixels[y * 10 + x] == 0xFFFFFFFFu, x >= 3 && x <= 6 && y >= 3 && y <= 6) << x << "," << y;
    // The last column and row are drawn.
    a->Erase(0, 0, 0, 0);
    a->SetPen(255, 255, 255, 0, 1);
    a->PutPixel(9, 9);
    EXPECT_EQ(b.pixels[99], 0xFFFFFFFFu);
}

TEST_F(CanvasDrawing, LinesFollowTheIdealLineExceptAtTies)
{
    Actor* a = Canvas(64, 48);
    GxCanvasPixels& b = Block(a);
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> px(0, 63), py(0, 47);
    for (int round = 0; round < 200; round++) {
        int x0 = px(rng), y0 = py(rng), x1 = px(rng), y1 = py(rng);
        SCOPED_TRACE(std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," +
                     std::to_string(y1));
        a->Erase(0, 0, 0, 1);
        a->SetPen(255, 255, 255, 0, 1);
        a->MovePenTo(x0, y0);
        a->LineTo(x1, y1);
        int dx = x1 - x0, dy = y1 - y0;
        bool xMajor = std::abs(dx) > std::abs(dy);
        int steps = xMajor ? std::abs(dx) : std::abs(dy);
        int set = 0;
        for (uint32_t w : Words(b))
            set += w == 0xFFFFFFFFu;
        EXPECT_EQ(set, steps + 1);
        for (int s = 0; s <= steps; s++) {
            // Along the major axis, the minor coordinate of the ideal line
            // as a fraction num / den.
            int major = (xMajor ? (dx < 0 ? -s : s) : (dy < 0 ? -s : s));
            int64_t den = xMajor ? dx : dy;
            int64_t num = int64_t(xMajor ? dy : dx) * major;
            int minor0 = xMajor ? y0 : x0;
            auto on = [&](int minor) {
                int x = xMajor ? x0 + major : minor, y = xMajor ? minor : y0 + major;
                return b.pixels[y * 64 + x] == 0xFFFFFFFFu;
            };
            if (den == 0) {
                EXPECT_TRUE(on(minor0));
                continue;
            }
            // A tie: num / den is a whole number and a half.
            int64_t twice = 2 * num;
            bool tie = twice % den == 0 && (twice / den) % 2 != 0;
            double ideal = double(num) / double(den);
            int below = minor0 + int(std::floor(ideal)), above = below + 1;
            if (tie)
                EXPECT_TRUE(on(below) != on(above)) << "step " << s;
            else
                EXPECT_TRUE(on(minor0 + int(std::lround(ideal)))) << "step " << s;
        }
    }
}

TEST_F(CanvasDrawing, ThickLinesAreFillRectDotsAlongTheThinLine)
{
    Actor* a = Canvas(50, 40);
    GxCanvasPixels& b = Block(a);
    const int lines[][4] = {{3, 4, 45, 30}, {49, 0, 0, 39}, {-10, 20, 70, 22}, {25, -30, 26, 90}, {10, 10, 10, 10}};
    for (const auto& l : lines)
        for (int size : {2, 5, 9}) {
            SCOPED_TRACE("size " + std::to_string(size));
            // The thin line gives the points the dots sit on.
            a->Erase(0, 0, 0, 1);
            a->SetPen(255, 255, 255, 0, 1);
            a->MovePenTo(l[0], l[1]);
            a->LineTo(l[2], l[3]);
            std::vector<uint32_t> thin = Words(b);
            a->Erase(0, 0, 0, 1);
            OracleSurface oracle(b);
            a->SetPen(0, 128, 255, 0.5, size);
            a->MovePenTo(l[0], l[1]);
            a->LineTo(l[2], l[3]);
            for (int y = 0; y < 40; y++)
                for (int x = 0; x < 50; x++)
                    if (thin[size_t(y * 50 + x)] == 0xFFFFFFFFu)
                        oracle.Dot(x, y, size, CanvasColourWord(0, 128, 255, 0.5));
            EXPECT_EQ(Words(b), oracle.words);
        }
}

TEST_F(CanvasDrawing, ClippingAndThePen)
{
    Actor* a = Canvas(20, 20);
    GxCanvasPixels& b = Block(a);
    // Before setpen the pen has size 0: nothing is drawn, the pen moves.
    std::vector<uint32_t> before = Words(b);
    a->MovePenTo(1, 1);
    a->LineTo(15, 15);
    a->PutPixel(3, 3);
    EXPECT_EQ(Words(b), before);
    auto* pen = static_cast<CanvasPen*>(a->pen);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->x, 15);
    EXPECT_EQ(pen->y, 15);

    a->Erase(0, 0, 0, 1);
    a->SetPen(255, 255, 255, 0, 1);
    a->MovePenTo(-10, 5);
    a->LineTo(10, 5);
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(b.pixels[5 * 20 + x] == 0xFFFFFFFFu, x <= 10) << x;
    // Wholly left of the canvas: nothing.
    a->Erase(0, 0, 0, 1);
    a->MovePenTo(-30, 0);
    a->LineTo(-1, 19);
    for (uint32_t w : Words(b))
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(pen->x, -1);

    // Ends of the 32-bit range: the diagonal through the canvas.
    a->MovePenTo(INT_MIN, INT_MIN);
    a->LineTo(INT_MAX, INT_MAX);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(b.pixels[y * 20 + x] == 0xFFFFFFFFu, x == y) << x << "," << y;
    EXPECT_EQ(pen->x, INT_MAX);
    // A pen as large as the type allows fills the canvas from anywhere.
    a->SetPen(1, 2, 3, 0, INT_MAX);
    a->MovePenTo(INT_MIN, 7);
    a->LineTo(INT_MAX, 8);
    for (uint32_t w : Words(b))
        EXPECT_EQ(w, 0xFF010203u);
    a->SetPen(4, 5, 6, 0, INT_MAX);
    a->PutPixel(1000000, -1000000);
    EXPECT_EQ(b.pixels[0], 0xFF040506u);
}

TEST_F(CanvasDrawing, OtherActorsIgnoreDrawingAndTheCanvasIsRefreshed)
{
    Actor* sprite = Make("ball");
    sprite->SetPen(1, 1, 1, 0, 3);
    sprite->MovePenTo(1, 1);
    sprite->LineTo(5, 5);
    sprite->Erase(0, 0, 0, 0);
    sprite->PutPixel(2, 2);
    EXPECT_EQ(sprite->pen, nullptr);

    // A frame's walk leaves the nodes clean.
    GxNodeTree* tree = GxRenderEngine::Instance()->tree;
    Actor* a = Canvas(16, 16);
    tree->UpdateAll();
    ASSERT_EQ(a->canvasNode->dirty, 0);
    a->SetPen(9, 9, 9, 0, 2);
    a->PutPixel(4, 4);
    EXPECT_EQ(a->canvasNode->dirty, 1);
    // Two actors of one name share the canvas and see the drawing.
    Actor* other = Make("board", kActorCanvas, nullptr, -1, 16, 16);
    EXPECT_EQ(other->canvasResource, a->canvasResource);
    tree->UpdateAll();
    ASSERT_EQ(other->canvasNode->dirty, 0);
    a->MovePenTo(0, 0);
    a->LineTo(15, 0);
    EXPECT_EQ(other->canvasNode->dirty, 1);
    EXPECT_EQ(a->canvasNode->dirty, 1);
    // Again after the next walk, and for each change.
    tree->UpdateAll();
    a->PutPixel(3, 3);
    EXPECT_EQ(other->canvasNode->dirty, 1);
    EXPECT_EQ(a->canvasNode->dirty, 1);
}
