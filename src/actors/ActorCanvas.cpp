// The canvas of a canvas actor: the vault's canvas resource of the actor's
// name, made at the actor's size when the vault has none, counted by its
// actors and freed through the vault with the last one; and the canvas node
// over it.
#include "actors/ActorCanvas.h"

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "foundation/ByteStream.h"
#include "game/GameEngine.h"

#include "sprite/GxCanvas.h"
#include "sprite/GxCanvasPixels.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

namespace {

// The actor's box and record sizes follow its canvas.
void TakeCanvasSize(Actor* actor)
{
    GxCanvasResource* r = actor->canvasResource;
    int32_t w = r ? r->block.width : 0, h = r ? r->block.height : 0;
    actor->boxWidth = w;
    actor->boxHeight = h;
    actor->vars->width = w;
    actor->vars->height = h;
}

} // namespace

void CreateCanvasNode(Actor* actor, int32_t width, int32_t height)
{
    GxVault* vault = ActorVault();
    GxResource* found = vault ? vault->GetResource(kGxTagCanvas, actor->name) : nullptr;
    GxCanvasResource* resource = found ? found->ToCanvasResource() : nullptr;
    if (!resource) {
        // A size beyond the canvas limits gives an empty canvas.
        resource = new GxCanvasResource(actor->name, width, height);
        GxCanvasPixels& b = resource->block;
        for (int64_t i = 0, n = int64_t(b.width) * b.height; i < n && b.pixels; i++)
            b.pixels[i] = 0x01000000u;
        if (vault)
            vault->AddResource(resource);
    }
    actor->canvasResource = resource;
    actor->canvasNode = new GxCanvas(resource, actor);
    actor->AttachImageNode(actor->canvasNode);
    TakeCanvasSize(actor);
    actor->canvasNode->SetZDepth(30000 + ActorDepthBase);
    if (!(TheEngine && TheEngine->running) && TheEngine && actor->parent == TheEngine->rootActor)
        ActorDepthBase++;
    actor->CentreOnScreen();
    resource->refCount++;
}

void ReleaseCanvasNode(Actor* actor)
{
    actor->canvasNode.Delete();
    if (GxCanvasResource* r = actor->canvasResource) {
        GxVault* vault = ActorVault();
        if (r->refCount > 0)
            r->refCount--;
        if (r->refCount == 0 && vault && vault->HasResource(r))
            vault->FreeResource(r);
        actor->canvasResource = nullptr;
    }
}

GxImage* CanvasImage(const Actor* actor)
{
    return actor->canvasNode;
}

int32_t CanvasWidth(const Actor* actor)
{
    return actor->canvasResource ? actor->canvasResource->block.width : 0;
}

int32_t CanvasHeight(const Actor* actor)
{
    return actor->canvasResource ? actor->canvasResource->block.height : 0;
}

bool ReadCanvasPixels(Actor* actor, ByteReader& in)
{
    // A size beyond the limits is damage: the block's packed bytes could
    // not be found past it.
    uint64_t at = in.Tell();
    uint32_t flags = 0, width = 0, height = 0;
    if (!in.ReadU32(flags) || !in.ReadU32(width) || !in.ReadU32(height))
        return false;
    if (!GxCanvasSizeAllowed(width, height) || !in.Seek(at)) {
        in.Fail();
        return false;
    }
    GxCanvasResource* r = actor->canvasResource;
    if (!r) {
        GxCanvasPixels scratch;
        bool ok = scratch.Read(in);
        scratch.Release();
        return ok || !in.Failed();
    }
    // A stored block replaces the canvas's pixels with its own size; the
    // actor's sizes follow it, so nothing indexes the pixels with the old one.
    bool ok = r->block.Read(in);
    r->Refresh();
    TakeCanvasSize(actor);
    if (actor->canvasNode)
        actor->canvasNode->ComputeTransform();
    // Pixels that do not unpack leave a cleared canvas; only a block that
    // ends early fails the record.
    return ok || !in.Failed();
}
