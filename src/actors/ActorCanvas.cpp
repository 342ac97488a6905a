// Canvas actors until the sprite engine's canvases are in: the actor keeps
// the canvas size as its box size and has no node; stored pixel blocks are
// read past.
#include "actors/ActorCanvas.h"

#include "actors/Actor.h"
#include "foundation/ByteStream.h"

void CreateCanvasNode(Actor* actor, int32_t width, int32_t height)
{
    actor->boxWidth = width;
    actor->boxHeight = height;
    actor->vars->width = width;
    actor->vars->height = height;
    actor->CentreOnScreen();
}

void ReleaseCanvasNode(Actor*) {}

GxImage* CanvasImage(const Actor*)
{
    return nullptr;
}

void ForgetCanvasNode(Actor*, GxNode*) {}

int32_t CanvasWidth(const Actor* actor)
{
    return actor->boxWidth;
}

int32_t CanvasHeight(const Actor* actor)
{
    return actor->boxHeight;
}

bool ReadCanvasPixels(Actor*, ByteReader& in)
{
    uint32_t flags = 0, width = 0, height = 0, packed = 0;
    return in.ReadU32(flags) && in.ReadU32(width) && in.ReadU32(height) && in.ReadU32(packed) && in.Skip(packed);
}
