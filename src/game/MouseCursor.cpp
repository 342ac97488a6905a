// The mouse cursor; see MouseCursor.h.
#include "game/MouseCursor.h"

#include <SDL/SDL.h>

#include "foundation/ByteStream.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxResource.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"

namespace {

// The cursor in use: whether there is one and its image's name. Only the
// main thread draws, so only the main thread touches these.
bool haveCursor = false;
EngineString cursorImage;
// The ids of the cursor nodes made so far.
DynArray<int64_t> madeNodes;

// Cursor animations step as at 30 frames per second.
constexpr double kCursorFrameRate = 30.0;

GxNode* CursorNode(GxNodeTree* tree, const EngineString& image)
{
    return tree ? tree->FindById(CursorNodeId(image)) : nullptr;
}

} // namespace

int64_t CursorNodeId(const EngineString& image) { return image.GetFileName().GetHash(); }

void ResetMouseCursor()
{
    haveCursor = false;
    cursorImage.Clear();
}

void RemoveCursorNodes(GxNodeTree* tree)
{
    if (tree)
        for (int64_t id : madeNodes)
            if (GxNode* node = tree->FindById(id))
                tree->DeleteNode(node);
    madeNodes.Clear();
    ResetMouseCursor();
}

bool ReadActorIconRecord(CursorRecord& record, ByteReader& in, bool force)
{
    uint8_t dropped = 0;
    return record.image.Read(in, force) && in.ReadU16(record.horizontalFrames) &&
           in.ReadU16(record.verticalFrames) && in.ReadU16(record.hotSpotX) && in.ReadU16(record.hotSpotY) &&
           in.ReadU8(record.animate) && in.ReadU8(dropped);
}

int SetMouseCursor(GxRenderEngine* renderEngine, const CursorRecord* record, int32_t x, int32_t y)
{
    if (!renderEngine)
        return 0;
    GxNodeTree* tree = renderEngine->tree;
    if (!record) {
        renderEngine->dirtyRects.AddRect(GxRect{x - 8, y - 8, x + 8, y + 8});
        SDL_ShowCursor(SDL_ENABLE);
        if (haveCursor) {
            if (GxNode* previous = CursorNode(tree, cursorImage))
                previous->SetVisible(0);
        }
        ResetMouseCursor();
        return 1;
    }

    GxResource* resource = renderEngine->vault ? renderEngine->vault->GetResource(kGxTagSprite, record->image) : nullptr;
    GxSpriteResource* sprite = resource ? resource->ToSpriteResource() : nullptr;
    if (!sprite || !tree)
        return 0;
    SDL_ShowCursor(SDL_DISABLE);

    GxNode* node = CursorNode(tree, record->image);
    if (!node) {
        // The node holds its image as an actor's node does, so that no
        // actor's release frees the image under it.
        sprite->refCount++;
        node = new GxSprite(sprite, nullptr);
        tree->AttachNode(nullptr, node);
        node->SetNodeId(CursorNodeId(record->image));
        madeNodes.PushBack(CursorNodeId(record->image));
        node->SetZDepth(0xFFFF);
        node->MarkDirty();
        node->hitTestable = 0;
    }
    node->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));

    if (haveCursor && !cursorImage.Equals(record->image)) {
        if (GxNode* previous = CursorNode(tree, cursorImage); previous && previous != node)
            previous->SetVisible(0);
    }
    node->SetVisible(1);
    if (record->animate) {
        if (GxSprite* shown = node->ToSprite())
            shown->DoStep(true, kCursorFrameRate);
    }
    haveCursor = true;
    cursorImage = record->image;
    return 1;
}
