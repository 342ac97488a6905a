// A paint target describes one destination of pixels (the 16-bit screen
// surface, or a caller's 32-bit buffer) and carries the nine run blitters for
// it. Drawing code clips and walks its own rows and runs, asks PickBlitter for
// the routine that fits the run's class and the colour transform, and calls it
// once per run, so the per-pixel loops never test the transform.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "sprite/GxColorXform.h"

class GxPaintTarget;

// Writes count destination pixels from dst rightwards out of count source
// pixels of kind bytes each (2 RGB565, 3 blue-green-red, 4 blue-green-red-alpha).
using GxBlitFn = void (*)(const GxPaintTarget& target, uint8_t* dst, const uint8_t* src, int kind,
                          int count, const GxColorXform& xform);
// Like GxBlitFn, taking every step-th source pixel; no transform.
using GxSteppedBlitFn = void (*)(const GxPaintTarget& target, uint8_t* dst, const uint8_t* src,
                                 int kind, int step, int count);

// The nine blitters of one destination family, in their fixed order.
struct GxBlitterSet {
    GxBlitFn blitSolid;
    GxBlitFn blitSolidColor;
    GxBlitFn blitSolidAlpha;
    GxBlitFn blitSolidColorAlpha;
    GxBlitFn blitTranslucent;
    GxBlitFn blitTranslucentColor;
    GxBlitFn blitTranslucentAlpha;
    GxBlitFn blitTranslucentColorAlpha;
    GxSteppedBlitFn blitStepped;
};

// A screen lock taken for one frame: the locked target, or a bare surface.
struct GxSurfaceLock {
    GxPaintTarget* target = nullptr;
    SDL_Surface* surface = nullptr;
};

class GxPaintTarget {
public:
    // An empty target: no surface, no pixels, no blitters; draws nothing.
    GxPaintTarget() = default;
    // Target over an SDL surface (the screen); takes the surface's current
    // pixel pointer, which is valid only while the surface is locked.
    explicit GxPaintTarget(SDL_Surface* surface);

    // Makes target a target over a caller-owned buffer of width x height
    // 32-bit pixels (bytes blue, green, red, alpha). Returns false, leaving an
    // empty target, when the header surface cannot be made. The caller frees
    // target.surface with SDL_FreeSurface; the buffer stays the caller's.
    static bool FromBuffer(GxPaintTarget& target, uint32_t* pixels, int width, int height);

    // Copies size, pitch, pixel pointer and channel layout from the surface.
    void ReadFormat();

    // The blitter for a run: identity first, then alpha (with or without
    // colour), then colour; none for a transform that was never classified.
    GxBlitFn PickBlitter(bool translucentRun, const GxColorXform& xform) const;

    // Locks the surface for drawing when it needs it (a hardware surface, or
    // no pixel pointer yet) and records the lock; false when no pixels are
    // reachable afterwards.
    bool Lock(GxSurfaceLock& lock);
    // Ends a lock taken by Lock (or a bare surface lock).
    static void Release(GxSurfaceLock& lock);

    bool CanDraw() const { return pixels != nullptr && blitters != nullptr && !isGl; }

    int32_t width = 0, height = 0;
    int32_t pitch = 0;
    int32_t bytesPerPixel = 0;
    uint8_t* pixels = nullptr;
    uint8_t isGl = 0;
    uint8_t redShift = 0, greenShift = 0, blueShift = 0, alphaShift = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint8_t redLoss = 8, greenLoss = 8, blueLoss = 8, alphaLoss = 8;
    uint8_t redByte = 0, greenByte = 0, blueByte = 0;
    const GxBlitterSet* blitters = nullptr;
    SDL_Surface* surface = nullptr;
    const uint32_t* colorKey = nullptr;

private:
    void InstallBlitters();
};
