// GxSpriteResource: the picture material of a sprite, its actions in stream
// order with hashed lookups by name and by id. Read from the vault, or made
// empty by hand and filled action by action by the actor code.
#pragma once
#include <string>
#include "foundation/DynArray.h"
#include "foundation/HashMap.h"
#include "sprite/GxResource.h"
#include "sprite/GxSpriteAction.h"

class ByteReader;
class GxVaultStream;

// Action name to action and action id to action; a repeated name or id
// replaces the earlier entry, the action staying in the array.
class ActionNameMap : public HashMap<EngineString, GxSpriteAction*> {};
class ActionIdMap : public HashMap<uint32_t, GxSpriteAction*> {};

class GxSpriteResource : public GxResource {
public:
    // An empty resource made by hand, named by the file-name part of name.
    explicit GxSpriteResource(const EngineString& name);
    ~GxSpriteResource() override;

    // Reads a vault sprite record; none when it ends early or a frame is
    // damaged. vault: the vault stream when in reads straight from it.
    static GxSpriteResource* Read(ByteReader& in, GxVaultStream* vault);

    uint32_t TypeId() const override { return kGxTagSprite; }
    const EngineString& TypeName() const override;
    GxSpriteResource* ToSpriteResource() override { return this; }
    void CacheScale(GxFixed xScale, GxFixed yScale) override;
    bool IsScaleCached(GxFixed xScale, GxFixed yScale) override;
    void FreeScaleCache() override;
    GxCollisionBits* GetCollisionBits(GxNode* node) override;

    // Appends an action, taking ownership, and enters it under its name and
    // id. False when the storage cannot be had (only while shutting down):
    // nothing changes and the action stays the caller's.
    bool AddAction(GxSpriteAction* action);
    // Whether an action of that name exists; action is left untouched when not.
    bool GetAction(const EngineString& name, GxSpriteAction*& action) const;
    GxSpriteAction* FindActionById(uint32_t id) const;
    // Delta y of frame 0 of action 0; 0 when there is no such frame.
    int32_t FirstFrameDeltaY() const;

    int32_t ActionCount() const;
    GxSpriteAction* ActionAt(int32_t i) const;

    DynArray<GxSpriteAction*> actions;
    ActionNameMap* byName = nullptr;
    ActionIdMap* byId = nullptr;

    // The line that names how many frames are damaged ("" when none); the
    // vault puts it on standard error once a game.
    std::string DamageReport() const;

protected:
    GxSpriteResource(); // for readers and derived resources (fonts)
    bool ReadBody(ByteReader& in, GxVaultStream* vault);
};
