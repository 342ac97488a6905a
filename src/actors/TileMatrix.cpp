// Tile matrices: the record, the template tiles, copying to clones, and the
// size and area of the visible tiles.
#include "actors/TileMatrix.h"

#include "actors/Actor.h"
#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "sprite/GxColorXform.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxSpriteResource.h"

namespace {

// Builds an actor's picture from sprites that all hang under one main sprite on the owner's image
// node. The constructor makes that main sprite, and without it no tile gets a sprite. Load and
// CopyFrom fill the tiles map with slots, while BuildSprites fills the nine templates. UpdateSize
// then measures the visible tiles only, so it has to run again after tiles change; Load and
// CopyFrom just reset the size to zero.
GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

// Node ids of tile sprites: a range of their own, never an address.
GxNodeId NextTileNodeId()
{
    static GxNodeId next = int64_t(3) << 40;
    return next++;
}

// Sprites of actors with a tile matrix draw only while they and all their
// ancestors are visible at exactly 1.
bool OwnerHasTileMatrix(void* owner)
{
    auto* a = static_cast<Actor*>(owner);
    return a->IsValid() && a->tileMatrix != nullptr;
}

} // namespace

TileSlot::~TileSlot()
{
    Release();
}

void TileSlot::Release()
{
    sprite.Delete();
}

TileMatrix::TileMatrix(Actor* actor) : owner(actor)
{
    // The hook is static, shared by all sprites; each new matrix sets it to the same function.
    GxSprite::ownerHasTileMatrixHook = OwnerHasTileMatrix;
    if (!owner || !owner->spriteResource)
        return;
    mainSprite = new GxSprite(owner->spriteResource, owner);
    mainSprite->SetNodeId(NextTileNodeId());
    if (GxNodeTree* tree = Tree())
        tree->AttachNode(owner->ImageNode(), mainSprite);
    mainSprite->SetActionByName(EngineString("text"));
    owner->SetAnimation(EngineString("text"), 0);
}

TileMatrix::~TileMatrix()
{
    // The map holds plain pointers, so the slots are deleted by hand. Tiles and templates go
    // before the main sprite, which is their parent.
    for (auto& node : tiles)
        delete node.value;
    tiles.Clear();
    for (TileSlot& t : templates)
        t.Release();
    mainSprite.Delete();
    tileNames.Clear();
}

// Returns null when the owner is missing or has no sprite resource; callers keep the slot without
// a sprite. The action is set before the frame because the frame is clamped to the action.
GxSprite* TileMatrix::MakeSprite(const EngineString& action, int32_t frame)
{
    if (!mainSprite)
        return nullptr;
    auto* sprite = new GxSprite(owner->spriteResource, owner);
    sprite->SetNodeId(NextTileNodeId());
    if (GxNodeTree* tree = Tree())
        tree->AttachNode(mainSprite, sprite);
    sprite->SetActionByName(action);
    sprite->SetFrame(frame);
    return sprite;
}

void TileMatrix::PutTile(uint32_t key, TileSlot* slot)
{
    // A key given twice keeps the later tile only.
    if (TileSlot** old = tiles.Find(key))
        delete *old;
    tiles.Add(key, slot);
}

// Reads the names first, since each tile refers to one by index. After a failure the tiles read so
// far stay in the map and are freed with the matrix.
bool TileMatrix::Load(ByteReader& in)
{
    area = width = height = 0;
    loaded = 1;
    int32_t names = 0, count = 0;
    if (!name.Read(in, false))
        return false;
    for (int32_t& r : reserved)
        if (!in.ReadI32(r))
            return false;
    // Each name takes at least one byte, so a count above the bytes left cannot be true.
    if (!in.ReadI32(names) || names < 0 || uint64_t(names) > in.BytesLeft())
        return false;
    for (int32_t i = 0; i < names; i++) {
        EngineString n;
        if (!n.Read(in, false))
            return false;
        tileNames.Add(i, n);
    }
    nameCount = names;
    // A tile takes 15 bytes: key 4, name index 2, frame 1, x and y 4 each. Ten tiles therefore
    // need 150 bytes left.
    if (!in.ReadI32(count) || count < 0 || uint64_t(count) * 15 > in.BytesLeft())
        return false;
    for (int32_t i = 0; i < count; i++) {
        int32_t key = 0, x = 0, y = 0;
        uint16_t nameIndex = 0;
        uint8_t frame = 0;
        if (!in.ReadI32(key) || !in.ReadU16(nameIndex) || !in.ReadU8(frame) || !in.ReadI32(x) || !in.ReadI32(y))
            return false;
        EngineString* action = tileNames.Find(nameIndex);
        auto* slot = new TileSlot;
        // An index without a name gives an empty action name, and the tile is still kept.
        slot->sprite = MakeSprite(action ? *action : EngineString(), frame);
        if (slot->sprite)
            slot->sprite->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
        slot->frame = frame;
        slot->nameIndex = nameIndex;
        PutTile(static_cast<uint32_t>(key), slot);
    }
    uint8_t end = 0;
    return in.ReadU8(end);
}

// The first call creates the nine template sprites; later calls only switch them to the new
// action, so they are never made twice.
void TileMatrix::BuildSprites(const EngineString& actionName)
{
    int32_t index = nameCount;
    for (auto& node : tileNames)
        if (node.value.Equals(actionName)) {
            index = node.key;
            break;
        }
    for (int32_t k = 0; k < 9; k++) {
        TileSlot& t = templates[k];
        if (!built) {
            t.sprite = MakeSprite(actionName, k);
        } else if (t.sprite) {
            t.sprite->SetActionByName(actionName);
            t.sprite->SetFrame(k);
        }
        t.frame = static_cast<uint8_t>(k);
        t.nameIndex = static_cast<uint16_t>(index);
        if (t.sprite)
            t.sprite->SetZDepth(60000);
    }
    built = 1;
}

// Meant for a newly made matrix: names are numbered on from nameCount, and the copied tile indexes
// fit only if that starts at 0.
void TileMatrix::CopyFrom(const TileMatrix& source)
{
    loaded = 1;
    area = width = height = 0;
    for (int i = 0; i < 7; i++)
        reserved[i] = source.reserved[i];
    name = source.name;
    BuildSprites(name);
    for (auto& node : const_cast<TileNameMap&>(source.tileNames))
        tileNames.Add(nameCount++, node.value);
    for (auto& node : const_cast<TileSlotMap&>(source.tiles)) {
        const TileSlot* from = node.value;
        EngineString* action = const_cast<TileNameMap&>(source.tileNames).Find(from->nameIndex);
        auto* slot = new TileSlot;
        slot->sprite = MakeSprite(action ? *action : EngineString(), from->frame);
        // Shifting down and converting back drops any fraction, so copied tiles sit on whole
        // pixels.
        if (slot->sprite && from->sprite)
            slot->sprite->SetPosition(GxFixedFromPixel(from->sprite->localTransform.x >> kGxFixedShift),
                                      GxFixedFromPixel(from->sprite->localTransform.y >> kGxFixedShift));
        slot->frame = from->frame;
        slot->nameIndex = from->nameIndex;
        PutTile(node.key, slot);
    }
    // Comes after the tiles are copied, because hiding the templates of a matrix without tiles
    // changes the owner's animation.
    SetTemplateVisible(0);
}

void TileMatrix::SetTemplateVisible(uint8_t visible)
{
    if (visible == templatesVisible)
        return;
    templatesVisible = visible;
    for (int32_t k = 0; k < TemplateCount(); k++)
        if (templates[k].sprite)
            templates[k].sprite->SetVisible(visible);
    if (!owner)
        return;
    // Shown templates put the owner on the "text" action. Once hidden, a matrix without tiles
    // falls back to the action called name; one with tiles leaves the animation alone.
    if (visible)
        owner->SetAnimation(EngineString("text"), 0);
    else if (tiles.count == 0)
        owner->SetAnimation(name, 1);
}

void TileMatrix::SetTemplateAlpha(uint8_t value)
{
    if (value == alpha)
        return;
    GxColorXform x = GxColorXform::Make(value, value, value, 0, 0, 0, 255);
    // Goes over all nine templates, whatever singleTemplate says, unlike SetTemplateVisible.
    for (TileSlot& t : templates)
        if (t.sprite)
            t.sprite->SetColorXform(x);
    alpha = value;
}

void TileMatrix::UpdateSize()
{
    area = 0;
    GxRect bounds{0, 0, 0, 0};
    for (auto& node : tiles) {
        GxSprite* sprite = node.value->sprite;
        if (!sprite || !GxNode::IsVisibleInTree(sprite, false))
            continue;
        GxSpriteAction* action = sprite->Action();
        GxRleFrame* frame = action ? action->Frame(sprite->Frame()) : nullptr;
        if (!frame)
            continue;
        bounds.Merge(frame->Bounds(sprite->localTransform));
        // Pixel counts are summed tile by tile, so overlaps count twice: two stacked tiles of 100
        // pixels give 200. The 64-bit sum lets the total stop at INT32_MAX instead of wrapping.
        int64_t sum = int64_t(area) + frame->PixelCount();
        area = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    }
    width = static_cast<int32_t>(bounds.Width());
    height = static_cast<int32_t>(bounds.Height());
}

// Matrices whose templates are already hidden are left as they are by the early return in
// SetTemplateVisible.
void TileMatrix::HideAllTemplates()
{
    for (auto& node : ActorsByName)
        for (Actor* a : node.value)
            if (a->tileMatrix)
                a->tileMatrix->SetTemplateVisible(0);
}
