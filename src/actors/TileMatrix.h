// TileMatrix: one actor's picture assembled from many sprites. Each tile
// shows a frame of a named action of the actor's own sprite resource at an
// integer offset; the author builds the picture from a 3 x 3 set of template
// tiles (frames 0 to 8 of one action: corners, edges and centre of a
// nine-part border) and the game file stores the placed tiles. While an
// actor has a matrix, its size, area, collisions and drawing come from it.
//
// Every sprite hangs under the matrix's main sprite, itself a child of the
// owner's image node; the matrix owns them all.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"
#include "foundation/TileNameMap.h"
#include "foundation/TileSlotMap.h"
#include "sprite/GxSprite.h"

class Actor;
class ByteReader;
class GxSprite;

// One tile or template: its sprite, frame and name index. The sprite is
// made here and owned by the tree (GxNode.h): destroying a slot deletes it
// unless it went with an ancestor.
struct TileSlot {
    TileSlot() = default;
    virtual ~TileSlot();
    TileSlot(const TileSlot&) = delete;
    TileSlot& operator=(const TileSlot&) = delete;
    // Deletes the sprite now (unless it went with an ancestor).
    void Release();

    GxHeld<GxSprite> sprite;
    uint8_t frame = 0;
    uint16_t nameIndex = 0;
};

class TileMatrix {
public:
    explicit TileMatrix(Actor* owner);
    virtual ~TileMatrix();
    TileMatrix(const TileMatrix&) = delete;
    TileMatrix& operator=(const TileMatrix&) = delete;

    // Reads a tile-matrix record; false when it ends early.
    bool Load(ByteReader& in);
    void CopyFrom(const TileMatrix& source);
    void BuildSprites(const EngineString& actionName);
    void SetTemplateVisible(uint8_t visible);
    void SetTemplateAlpha(uint8_t value);
    void UpdateSize();
    // Hides the templates of every actor's matrix (when a game starts).
    static void HideAllTemplates();

    TileSlotMap tiles;
    TileNameMap tileNames;
    int32_t reserved[7] = {};
    EngineString name;
    uint8_t loaded = 0;
    uint8_t alpha = 255;
    uint8_t singleTemplate = 0;
    uint8_t templatesVisible = 1;
    Actor* owner = nullptr;
    GxHeld<GxSprite> mainSprite;
    TileSlot templates[9];
    uint8_t built = 0;
    int32_t nameCount = 0;
    int32_t area = 0, width = 0, height = 0;

private:
    // A sprite of the owner's resource under the main sprite, showing the
    // named action (when the resource has it) at a frame clamped to it.
    GxSprite* MakeSprite(const EngineString& action, int32_t frame);
    // Enters a slot under its key, deleting a slot the key had.
    void PutTile(uint32_t key, TileSlot* slot);
    int32_t TemplateCount() const { return singleTemplate ? 1 : 9; }
};
