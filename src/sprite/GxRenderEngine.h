// GxRenderEngine: the sprite engine's single top object. It owns the screen
// paint target, the dirty-rectangle set, the node tree and the resource
// vault, and is reached through one global instance. Once per tick Draw
// brings the tree up to date, repaints only the dirty rectangles of the
// 16-bit software screen and hands exactly those rectangles to
// SDL_UpdateRects; a frame without changes touches nothing on the display.
// On an OpenGL ES screen the frame goes through GxGlBackend instead
// (GxGlRenderer unless a test installs another).
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxDirtyRects.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxTypes.h"

class GxNodeTree;
class GxVault;

using GxRectList = DynArray<GxRect>;

// The seam of the OpenGL ES path: set-up of the 2-D state, the whole-tree
// frame and the buffer swap.
class GxGlBackend {
public:
    virtual ~GxGlBackend() = default;
    virtual void SetupGl(int32_t width, int32_t height, double red, double green, double blue) = 0;
    virtual void DrawFrame(class GxRenderEngine& engine) = 0;
    virtual void Present(class GxRenderEngine& engine) = 0;
};

class GxRenderEngine {
public:
    // Makes itself the global engine and runs Init over the whole surface.
    explicit GxRenderEngine(SDL_Surface* surface);
    ~GxRenderEngine();
    GxRenderEngine(const GxRenderEngine&) = delete;
    GxRenderEngine& operator=(const GxRenderEngine&) = delete;

    static GxRenderEngine* Instance() { return instance; }

    // Again on every new surface; keeps the tree and the vault.
    void Init(SDL_Surface* surface, const GxRect& screen);
    // A colour (0xAARRGGBB) turns filling on; none turns it off (black).
    void SetBackground(const uint32_t* colour);
    // One frame; list (emptied first) receives the repainted rectangles.
    void Draw(GxRectList* list = nullptr);
    void Present(const GxRectList& list);

    // Called when a frame finds the screen lost; the game control installs
    // its pause-screen handling here.
    using LostScreenFn = void (*)();
    static LostScreenFn lostScreenHook;
    static GxGlBackend* glBackend;
    // Where Present sends the software screen's rectangles: SDL_UpdateRects
    // unless replaced (tests record the updates here).
    using UpdateRectsFn = void (*)(SDL_Surface* surface, int count, SDL_Rect* rects);
    static UpdateRectsFn updateRectsHook;

    SDL_Surface* surface = nullptr;
    GxDirtyRects dirtyRects;
    GxRect screenRect;
    GxRect surfaceRect;
    GxNodeTree* tree = nullptr;
    GxVault* vault = nullptr;
    GxPaintTarget paintTarget;
    uint8_t fill = 1;
    uint32_t backgroundColor = 0;  // 0xAARRGGBB
    uint32_t clearColor = 0;

private:
    void FillRect(const GxRect& r);
    void FullRepaintFill();

    static GxRenderEngine* instance;
    GxRectList frameList;
    SDL_Rect* updateRects = nullptr;
    int32_t updateCapacity = 0;
};
