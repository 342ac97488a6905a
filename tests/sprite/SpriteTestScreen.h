// Shared set-up for the sprite engine's tests: an SDL dummy-video RGB565
// screen with a render engine over it, a box image whose pixels and bounds
// are easy to predict, and a recorder of the display updates the engine
// sends.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

// A result list that frees its storage when the test ends.
struct NodeList : GxNodeList {
    NodeList() = default;
    ~NodeList() { Clear(); }
};

// Every display update the render engine sent while a screen fixture ran,
// in order.
struct UpdateLog {
    std::vector<std::vector<SDL_Rect>> calls;
};
UpdateLog& DisplayUpdates();
// The render engine's update hook during the screen fixtures.
void RecordDisplayUpdate(SDL_Surface* surface, int count, SDL_Rect* rects);

inline std::vector<uint8_t> ScreenBytes(SDL_Surface* s)
{
    const uint8_t* p = (const uint8_t*)s->pixels;
    return std::vector<uint8_t>(p, p + (size_t)s->pitch * s->h);
}

inline uint16_t PixelAt(SDL_Surface* s, int x, int y)
{
    uint16_t v;
    std::memcpy(&v, (const uint8_t*)s->pixels + y * s->pitch + x * 2, 2);
    return v;
}

// An opaque rectangle of one RGB565 colour, width x height pixels at scale
// 1.0, its top-left corner at the node's position; scaled with the node.
class BoxImage : public GxImage {
public:
    BoxImage(int32_t w, int32_t h, uint16_t colour) : width(w), height(h), pixel(colour) {}

    void ComputeTransform() override
    {
        GxNode::ComputeTransform();
        const GxTransform& t = compositeTransform;
        ownBounds.x0 = GxFixedToPixel(t.x);
        ownBounds.y0 = GxFixedToPixel(t.y);
        ownBounds.x1 = GxFixedToPixel(t.x + GxFixedMul(t.xScale, GxFixedFromPixel(width))) - 1;
        ownBounds.y1 = GxFixedToPixel(t.y + GxFixedMul(t.yScale, GxFixedFromPixel(height))) - 1;
    }
    void Draw(GxPaintTarget& target, const GxRect& clip) override
    {
        ++draws;
        if (visible != 1)
            return;
        GxRect r = ownBounds.Intersect(clip);
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x)
                std::memcpy(target.pixels + y * target.pitch + x * 2, &pixel, 2);
    }
    int HitTest(int32_t x, int32_t y, int32_t, GxNodeList* list) override
    {
        if (!hitTestable || !ownBounds.Contains(x, y))
            return 0;
        if (list)
            list->PushBack(this);
        return 1;
    }

    int32_t width, height;
    uint16_t pixel;
    int draws = 0;
};

// A dummy-video screen and the render engine over it.
class ScreenTest : public ::testing::Test {
protected:
    void SetUpScreen(int w, int h)
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(w, h, 16, SDL_SWSURFACE);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        ASSERT_EQ(screen->format->BytesPerPixel, 2);
        GxRenderEngine::updateRectsHook = RecordDisplayUpdate;
        engine = new GxRenderEngine(screen);
        tree = engine->tree;
    }
    void SetUp() override { SetUpScreen(320, 240); }
    void TearDown() override
    {
        delete engine;
        engine = nullptr;
        GxRenderEngine::updateRectsHook = SDL_UpdateRects;
        SDL_Quit();
    }

    // Nodes' dirty rectangles since the last frame, without drawing.
    std::vector<GxRect> Dirty() const
    {
        std::vector<GxRect> out;
        for (int i = 0; i < engine->dirtyRects.Count(); ++i)
            out.push_back(engine->dirtyRects[i].rect);
        return out;
    }
    void Flush()
    {
        engine->Draw();
        DisplayUpdates().calls.clear();
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* engine = nullptr;
    GxNodeTree* tree = nullptr;
};
