// Paint targets over SDL surfaces and over caller buffers. A target copies
// the surface's format once and installs the blitter family that matches its
// pixel size; a format that neither family serves gets no blitters, and
// drawing into it does nothing.
#include "sprite/GxPaintTarget.h"

#include "sprite/GxBlitters.h"

namespace {
constexpr Uint32 kSdlOpenGl = 0x2;           // SDL_OPENGL
constexpr Uint32 kSdlPixelsNotOwned = 0x01000000; // SDL_PREALLOC
} // namespace

GxPaintTarget::GxPaintTarget(SDL_Surface* s) : surface(s)
{
    if (!surface)
        return;
    isGl = (surface->flags & kSdlOpenGl) ? 1 : 0;
    ReadFormat();
    InstallBlitters();
}

// The target is reset before any check, so every failure leaves it empty.
bool GxPaintTarget::FromBuffer(GxPaintTarget& target, uint32_t* buffer, int w, int h)
{
    target = GxPaintTarget();
    if (!buffer || w < 0 || h < 0 || (int64_t)w * 4 > INT32_MAX)
        return false;
    // A 0 by 0 surface makes SDL allocate no pixel memory, leaving room for the caller's pointer.
    // The masks give shifts 16, 8 and 0, which InstallBlitters requires for the 32-bit family.
    SDL_Surface* s = SDL_CreateRGBSurface(0, 0, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!s)
        return false;
    // With this flag SDL_FreeSurface frees the header but leaves the caller's buffer alone.
    s->flags |= kSdlPixelsNotOwned;
    s->pixels = buffer;
    s->w = w;
    s->h = h;
    s->pitch = (Uint16)(w * 4);
    // The clip made for the 0 by 0 surface is empty. SDL intersects a new clip with the surface's
    // size, so w and h must be set first.
    SDL_Rect clip = {0, 0, (Uint16)w, (Uint16)h};
    SDL_SetClipRect(s, &clip);
    target.surface = s;
    // This copies the header's pitch too, so the exact one is assigned afterwards: 20000 pixels
    // take 80000 bytes, which the header holds as 14464.
    target.ReadFormat();
    // The header's pitch field is 16 bits; the buffer's own pitch is exact.
    target.pitch = w * 4;
    target.InstallBlitters();
    return true;
}

void GxPaintTarget::ReadFormat()
{
    if (!surface)
        return;
    const SDL_PixelFormat* f = surface->format;
    width = surface->w;
    height = surface->h;
    pitch = surface->pitch;
    pixels = (uint8_t*)surface->pixels;
    bytesPerPixel = f->BytesPerPixel;
    redShift = f->Rshift;
    greenShift = f->Gshift;
    blueShift = f->Bshift;
    alphaShift = f->Ashift;
    redMask = f->Rmask;
    greenMask = f->Gmask;
    blueMask = f->Bmask;
    alphaMask = f->Amask;
    redLoss = f->Rloss;
    greenLoss = f->Gloss;
    blueLoss = f->Bloss;
    alphaLoss = f->Aloss;
    redByte = redShift / 8;
    greenByte = greenShift / 8;
    blueByte = blueShift / 8;
    colorKey = nullptr;
}

void GxPaintTarget::InstallBlitters()
{
    // Both callers have already made sure of a surface.
    if (bytesPerPixel == 2 && !surface->format->palette)
        blitters = GxBlitters::Family16(*this);
    else if (bytesPerPixel == 4 && redShift == 16 && greenShift == 8 && blueShift == 0)
        blitters = GxBlitters::Family32();
    else
        blitters = nullptr;
}

GxBlitFn GxPaintTarget::PickBlitter(bool translucentRun, const GxColorXform& x) const
{
    if (!blitters)
        return nullptr;
    const GxBlitterSet& b = *blitters;
    if (x.identity)
        return translucentRun ? b.blitTranslucent : b.blitSolid;
    if (x.hasAlpha) {
        if (x.hasColor)
            return translucentRun ? b.blitTranslucentColorAlpha : b.blitSolidColorAlpha;
        return translucentRun ? b.blitTranslucentAlpha : b.blitSolidAlpha;
    }
    if (x.hasColor)
        return translucentRun ? b.blitTranslucentColor : b.blitSolidColor;
    return nullptr;
}

bool GxPaintTarget::Lock(GxSurfaceLock& lock)
{
    lock = GxSurfaceLock();
    if (!surface || isGl)
        return false;
    // A null pixels also means that Release dropped the pointer, so the surface is locked again.
    if ((surface->flags & SDL_HWSURFACE) || SDL_MUSTLOCK(surface) || !pixels || !surface->pixels) {
        if (SDL_LockSurface(surface) != 0)
            return false;
        // Recorded before the pixel check below, so Release must follow even when that check makes
        // Lock return false.
        lock.target = this;
    }
    // Locking may change the surface's pixel address, so it is read again.
    pixels = (uint8_t*)surface->pixels;
    return pixels != nullptr;
}

void GxPaintTarget::Release(GxSurfaceLock& lock)
{
    if (lock.target) {
        GxPaintTarget* t = lock.target;
        if (t->surface) {
            SDL_UnlockSurface(t->surface);
            // SDL counts nested locks; only the last unlock drops the pointer, after which CanDraw
            // is false until the next Lock.
            if (t->surface->locked == 0)
                t->pixels = nullptr;
        }
    } else if (lock.surface) {
        SDL_UnlockSurface(lock.surface);
    }
    // Clearing the record makes a second Release do nothing.
    lock = GxSurfaceLock();
}
