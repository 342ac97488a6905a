// The display-update recorder: this definition takes the place of SDL's own
// SDL_UpdateRects in the test program, so tests see exactly which rectangles
// the render engine sends to the display. The dummy video driver would
// discard them anyway.
#include "SpriteTestScreen.h"

UpdateLog& DisplayUpdates()
{
    static UpdateLog log;
    return log;
}

extern "C" void SDL_UpdateRects(SDL_Surface*, int count, SDL_Rect* rects)
{
    DisplayUpdates().calls.emplace_back(rects, rects + count);
}
