// Sprite resources: the reader of vault sprite records and the action
// lookups. A record that ends early drops the resource; a frame whose size,
// offsets or pixel data are damaged is kept without pixels, so that the rest
// of the sprite still shows, and the damage is named in one line (which the
// vault puts on stderr once a game).
#include "sprite/GxSpriteResource.h"

#include <cstdio>

#include "foundation/ByteStream.h"
#include "foundation/GlobalConstants.h"
#include "foundation/Primes.h"
#include "sprite/GxSprite.h"

GxSpriteResource::GxSpriteResource() : byName(new ActionNameMap), byId(new ActionIdMap)
{
    byName->bucketCount = NextPrime(0);
    byId->bucketCount = NextPrime(0);
}

GxSpriteResource::GxSpriteResource(const EngineString& n) : GxSpriteResource() { name = n.GetFileName(); }

GxSpriteResource::~GxSpriteResource()
{
    delete byName;
    delete byId;
    for (GxSpriteAction* a : actions)
        delete a;
    actions.Clear();
}

const EngineString& GxSpriteResource::TypeName() const
{
    return SpriteTypeName();
}

GxSpriteResource* GxSpriteResource::Read(ByteReader& in, GxVaultStream* vault)
{
    GxSpriteResource* r = new GxSpriteResource;
    if (!r->ReadBody(in, vault)) {
        delete r;
        return nullptr;
    }
    return r;
}

bool GxSpriteResource::ReadBody(ByteReader& in, GxVaultStream* vault)
{
    uint32_t n = 0;
    // An action record takes at least a one-byte name and two words.
    if (!ReadNameAndId(in) || !in.ReadU32(n) || n > in.BytesLeft() / 9)
        return false;
    byName->bucketCount = NextPrime(n);
    byId->bucketCount = NextPrime(n);
    for (uint32_t i = 0; i < n; i++) {
        GxSpriteAction* a = GxSpriteAction::Read(in, vault);
        if (!a)
            return false;
        if (!AddAction(a)) {
            delete a;
            return false;
        }
    }
    return true;
}

std::string GxSpriteResource::DamageReport() const
{
    int32_t damaged = 0;
    const GxSpriteAction* firstAction = nullptr;
    int32_t firstFrame = 0;
    for (const GxSpriteAction* a : actions) {
        for (int32_t i = 0; i < a->frameCount; i++) {
            if (!a->frames[i].damaged)
                continue;
            if (damaged++ == 0) {
                firstAction = a;
                firstFrame = i;
            }
        }
    }
    if (damaged == 0)
        return {};
    return std::string("Sprite \"") + name.GetChars() + "\": " + std::to_string(damaged) + " frame" +
           (damaged > 1 ? "s" : "") + " with damaged data shown without pixels (first: frame " +
           std::to_string(firstFrame) + " of action \"" + firstAction->name.GetChars() + "\")\n";
}

bool GxSpriteResource::AddAction(GxSpriteAction* action)
{
    // Only an entry under a new key can fail (a repeated key replaces the
    // value in place); on failure each map gets back what it held.
    GxSpriteAction** named = byName->Find(action->name);
    GxSpriteAction** numbered = byId->Find(action->id);
    GxSpriteAction* previousNamed = named ? *named : nullptr;
    GxSpriteAction* previousNumbered = numbered ? *numbered : nullptr;
    if (actions.PushBack(action) < 0)
        return false;
    if (!byName->Add(action->name, action) || !byId->Add(action->id, action)) {
        if (previousNamed)
            byName->Add(action->name, previousNamed);
        else
            byName->Remove(action->name);
        if (previousNumbered)
            byId->Add(action->id, previousNumbered);
        else
            byId->Remove(action->id);
        actions.SetCount(actions.count - 1);
        return false;
    }
    return true;
}

bool GxSpriteResource::GetAction(const EngineString& n, GxSpriteAction*& action) const
{
    GxSpriteAction** found = byName->Find(n);
    if (!found)
        return false;
    action = *found;
    return true;
}

GxSpriteAction* GxSpriteResource::FindActionById(uint32_t actionId) const
{
    GxSpriteAction** found = byId->Find(actionId);
    return found ? *found : nullptr;
}

int32_t GxSpriteResource::FirstFrameDeltaY() const
{
    if (actions.count < 1 || actions[0]->frameCount < 1)
        return 0;
    return actions[0]->frames[0].deltaY;
}

int32_t GxSpriteResource::ActionCount() const { return actions.count; }

GxSpriteAction* GxSpriteResource::ActionAt(int32_t i) const
{
    return i >= 0 && i < actions.count ? actions[i] : nullptr;
}

void GxSpriteResource::CacheScale(GxFixed xScale, GxFixed yScale)
{
    for (GxSpriteAction* a : actions)
        a->CacheScale(xScale, yScale);
}

bool GxSpriteResource::IsScaleCached(GxFixed xScale, GxFixed yScale)
{
    return actions.count > 0 && actions[0]->IsScaleCached(xScale, yScale);
}

void GxSpriteResource::FreeScaleCache()
{
    for (GxSpriteAction* a : actions)
        a->FreeScaleCache();
}

GxCollisionBits* GxSpriteResource::GetCollisionBits(GxNode* node)
{
    GxSprite* sprite = node ? node->ToSprite() : nullptr;
    if (!sprite || !sprite->Action())
        return nullptr;
    const GxTransform& t = node->compositeTransform;
    if (!t.IsUnscaled() && !IsScaleCached(t.xScale, t.yScale))
        return nullptr;
    return sprite->Action()->FrameCollisionBits(t.xScale, t.yScale, sprite->Frame());
}
