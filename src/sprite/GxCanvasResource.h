// GxCanvasResource: a picture that game code paints into while the game
// runs (a canvas actor's image, or the scratch picture a frame is decoded
// into). It holds a block of 32-bit pixels, knows every canvas node that
// shows it so that a change marks them all for redrawing, and keeps one
// collision bitmap per node scale, built on first request.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxCanvasPixels.h"
#include "sprite/GxResource.h"

class GxCanvas;
class GxPaintTarget;

// A canvas node's entry in its resource's list of showing nodes.
struct GxCanvasNodeEntry {
    GxCanvas* node = nullptr;
    GxCanvasNodeEntry* next = nullptr;
    GxCanvasNodeEntry* prev = nullptr;
};

class GxCanvasResource : public GxResource {
public:
    // Named by the file-name part of name; width x height pixels, all 0, and
    // flags 1. A size beyond the canvas limits gives an empty 0 x 0 block.
    GxCanvasResource(const EngineString& name, int32_t width, int32_t height);
    ~GxCanvasResource() override;

    uint32_t TypeId() const override { return kGxTagCanvas; }
    const EngineString& TypeName() const override;
    GxCanvasResource* ToCanvasResource() override { return this; }
    // The bitmap for the node's own scale; none for a scale whose bitmap
    // would exceed the canvas limits.
    GxCollisionBits* GetCollisionBits(GxNode* node) override;

    // After the pixels changed: marks every showing node dirty, drops the
    // texture and, when the alpha bytes count, the collision bitmaps.
    void Refresh();

    // Draws a pixel block under a composite transform: the OpenGL ES quad on
    // a GL target, one blitter call per row unscaled, else resampled.
    static void DrawScaled(GxCanvasPixels& pixels, GxPaintTarget& target, const GxTransform& t,
                           const GxColorXform& xform, const GxRect& clip, int32_t quality, int32_t walkStamp);
    // A new size, keeping the overlapping pixels and filling the rest with
    // 0x01000000. Nothing below 15 pixels or beyond the canvas limits.
    static void Resize(GxCanvasPixels& pixels, int32_t width, int32_t height);

    // Node list bookkeeping of the canvas nodes.
    void AddNode(GxCanvas* node, GxCanvasNodeEntry& entry);
    void RemoveNode(GxCanvasNodeEntry& entry);
    int32_t NodeCount() const { return nodeCount; }
    GxCanvasNodeEntry* FirstNode() const { return firstNode; }

    // The running serial the ids come from (the first canvas has id 1).
    static uint32_t serial;

    GxCanvasPixels block;
    DynArray<GxCollisionBits*> bitmaps;

private:
    void FreeBitmaps();

    GxCanvasNodeEntry* firstNode = nullptr;
    GxCanvasNodeEntry* lastNode = nullptr;
    int32_t nodeCount = 0;
    // Every node of the list was marked dirty by Refresh and no walk has
    // run since (GxNodeTree::walkSerial was markedWalk): a clone's pixels
    // read at load refresh a resource its thousand siblings share.
    bool allMarked = false;
    uint32_t markedWalk = 0;
};
