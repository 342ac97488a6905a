// The frame: lock the screen, walk the tree, fill and redraw each dirty
// rectangle, release the lock and send exactly those rectangles to the
// display. A lost screen (no surface or no pixels) skips drawing and leaves
// the dirty set filled, so the first frame after the screen returns repaints
// everything that changed meanwhile.
#include "sprite/GxRenderEngine.h"

#include <cstring>

#include "foundation/Allocation.h"
#include "sprite/GxGlRenderer.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxVault.h"

GxRenderEngine* GxRenderEngine::instance = nullptr;
GxRenderEngine::LostScreenFn GxRenderEngine::lostScreenHook = nullptr;
GxGlBackend* GxRenderEngine::glBackend = GxDefaultGlBackend();
GxRenderEngine::UpdateRectsFn GxRenderEngine::updateRectsHook = SDL_UpdateRects;

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

uint8_t Red(uint32_t c) { return (uint8_t)(c >> 16); }
uint8_t Green(uint32_t c) { return (uint8_t)(c >> 8); }
uint8_t Blue(uint32_t c) { return (uint8_t)c; }

bool IsGlSurface(const SDL_Surface* s) { return s && (s->flags & SDL_OPENGL) != 0; }

}  // namespace

GxRenderEngine::GxRenderEngine(SDL_Surface* screen) : paintTarget(screen)
{
    dirtyRects.Clear();
    backgroundColor = 0;
    clearColor = 0;
    instance = this;
    Init(screen, GxRect{0, 0, screen ? screen->w - 1 : -1, screen ? screen->h - 1 : -1});
}

GxRenderEngine::~GxRenderEngine()
{
    // Nodes deleted with the tree must not reach back into a half-destroyed
    // engine; the tree pointer is cleared first.
    GxNodeTree* t = tree;
    tree = nullptr;
    delete t;
    delete vault;
    vault = nullptr;
    engine_free(updateRects);
    frameList.Clear();
    if (instance == this)
        instance = nullptr;
}

void GxRenderEngine::Init(SDL_Surface* screen, const GxRect& rect)
{
    paintTarget = GxPaintTarget(screen);
    surface = screen;
    int32_t w = screen ? screen->w : 0, h = screen ? screen->h : 0;
    surfaceRect = GxRect{0, 0, w - 1, h - 1};
    backgroundColor = kOpaqueBlack;
    clearColor = kOpaqueBlack;
    fill = 1;
    screenRect = rect.Intersect(surfaceRect);
    if (tree)
        dirtyRects.Reset();
    dirtyRects.SetScreen(screenRect);
    dirtyRects.AddRect(screenRect);
    if (paintTarget.isGl && glBackend)
        glBackend->SetupGl(w, h, Red(clearColor) / 255.0, Green(clearColor) / 255.0, Blue(clearColor) / 255.0);
    if (!vault)
        vault = new GxVault();
    if (!tree)
        tree = new GxNodeTree(this);
}

void GxRenderEngine::SetBackground(const uint32_t* colour)
{
    if (colour) {
        fill = 1;
        backgroundColor = *colour;
    } else {
        fill = 0;
        backgroundColor = kOpaqueBlack;
    }
    dirtyRects.AddRect(screenRect);
}

void GxRenderEngine::FillRect(const GxRect& r)
{
    SDL_Rect sr{(Sint16)r.x0, (Sint16)r.y0, (Uint16)(r.x1 - r.x0 + 1), (Uint16)(r.y1 - r.y0 + 1)};
    SDL_FillRect(surface, &sr,
                 SDL_MapRGB(surface->format, Red(backgroundColor), Green(backgroundColor), Blue(backgroundColor)));
}

// A full repaint fills the surface memory directly: one clear for black,
// 32-bit stores of a doubled pixel for other colours on a 16-bit surface.
void GxRenderEngine::FullRepaintFill()
{
    uint8_t r = Red(backgroundColor), g = Green(backgroundColor), b = Blue(backgroundColor);
    size_t bytes = (size_t)surface->pitch * (size_t)surface->h;
    if (r == 0 && g == 0 && b == 0) {
        std::memset(surface->pixels, 0, bytes);
        return;
    }
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel == 2) {
        uint32_t p = (uint16_t)(((r >> f->Rloss) << f->Rshift) | ((g >> f->Gloss) << f->Gshift) |
                                ((b >> f->Bloss) << f->Bshift));
        uint32_t word = p | (p << 16);
        uint8_t* dst = (uint8_t*)surface->pixels;
        for (size_t i = 0; i < bytes / 4; ++i)
            std::memcpy(dst + i * 4, &word, 4);
        return;
    }
    FillRect(screenRect);
}

void GxRenderEngine::Draw(GxRectList* list)
{
    GxSurfaceLock lock{};
    if (surface && !IsGlSurface(surface))
        paintTarget.Lock(lock);

    if (!surface || (!surface->pixels && !IsGlSurface(surface))) {
        // The screen is lost: drive the pause screen, draw nothing and keep
        // the dirty set for when it comes back.
        if (lostScreenHook)
            lostScreenHook();
        GxPaintTarget::Release(lock);
        return;
    }

    tree->UpdateAll();

    bool present = false;
    GxRectList& rects = list ? *list : frameList;
    if (list)
        list->Clear();
    else
        frameList.Truncate();

    if (paintTarget.isGl) {
        if (glBackend)
            glBackend->DrawFrame(*this);
        present = true;
    } else {
        for (int i = 0; i < dirtyRects.Count(); ++i)
            rects.PushBack(dirtyRects[i].rect);
        bool fullRepaint = dirtyRects.Count() == 1 && dirtyRects[0].rect == screenRect;
        if (fill) {
            if (fullRepaint)
                FullRepaintFill();
            else
                for (int i = 0; i < dirtyRects.Count(); ++i)
                    FillRect(dirtyRects[i].rect);
        }
        // The stored rectangles never overlap, so drawing every node into
        // each rectangle it meets in one walk paints what one walk per
        // rectangle would, without walking the tree once per rectangle.
        tree->DrawRects(dirtyRects, paintTarget);
        present = dirtyRects.Count() > 0;
    }

    dirtyRects.Reset();
    GxPaintTarget::Release(lock);
    if (present)
        Present(rects);
}

void GxRenderEngine::Present(const GxRectList& list)
{
    if (paintTarget.isGl) {
        if (glBackend)
            glBackend->Present(*this);
        else
            SDL_SetError("OpenGL video mode has not been set");
        return;
    }
    if (!surface || list.count <= 0)
        return;
    if (list.count > updateCapacity) {
        engine_free(updateRects);
        updateRects = (SDL_Rect*)engine_malloc(sizeof(SDL_Rect) * (size_t)list.count);
        // NULL only while shutting down: the display is not updated then.
        updateCapacity = updateRects ? list.count : 0;
        if (!updateRects)
            return;
    }
    for (int32_t i = 0; i < list.count; ++i) {
        const GxRect& r = list.data[i];
        updateRects[i] = SDL_Rect{(Sint16)r.x0, (Sint16)r.y0, (Uint16)(r.x1 - r.x0 + 1), (Uint16)(r.y1 - r.y0 + 1)};
    }
    updateRectsHook(surface, list.count, updateRects);
}
