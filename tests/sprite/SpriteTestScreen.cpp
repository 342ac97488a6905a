// The display-update recorder: the screen fixture installs it as the render
// engine's update hook, so tests see exactly which rectangles the engine
// sends to the display, and SDL's own SDL_UpdateRects stays untouched.
#include "SpriteTestScreen.h"

UpdateLog& DisplayUpdates()
{
    static UpdateLog log;
    return log;
}

void RecordDisplayUpdate(SDL_Surface*, int count, SDL_Rect* rects)
{
    DisplayUpdates().calls.emplace_back(rects, rects + count);
}
