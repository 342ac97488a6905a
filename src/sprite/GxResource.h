// GxResource: the base of everything the resource vault holds. A resource is
// named, reference-counted by the actors and texts that show it, tagged with
// its type, and converted by callers through kind queries that answer none on
// a mismatch: the vault returns what is stored, whatever tag was asked for.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"
#include "sprite/GxTypes.h"

class ByteReader;
class GxNode;
class GxSpriteResource;
class GxCanvasResource;
class GxFontResource;
class GxBoxResource;
class GxTextDataResource;
class GxBinaryDataResource;
struct GxCollisionBits;

// Type tags of vault records and resource classes.
enum : uint32_t {
    kGxTagNone = 1, // an empty vault record
    kGxTagSprite = 2,
    kGxTagCanvas = 4,
    kGxTagFont = 5,
    kGxTagBox = 6,
    kGxTagTextData = 7,
    kGxTagBinaryData = 8,
};

class GxResource {
public:
    GxResource() = default;
    virtual ~GxResource();
    GxResource(const GxResource&) = delete;
    GxResource& operator=(const GxResource&) = delete;

    virtual uint32_t TypeId() const = 0;
    virtual const EngineString& TypeName() const = 0;
    virtual GxSpriteResource* ToSpriteResource() { return nullptr; }
    virtual void* ToUnusedKind() { return nullptr; }
    virtual GxCanvasResource* ToCanvasResource() { return nullptr; }
    virtual GxFontResource* ToFontResource() { return nullptr; }
    virtual GxBoxResource* ToBoxResource() { return nullptr; }
    virtual GxTextDataResource* ToTextDataResource() { return nullptr; }
    virtual GxBinaryDataResource* ToBinaryDataResource() { return nullptr; }
    virtual void CacheScale(GxFixed /*xScale*/, GxFixed /*yScale*/) {}
    virtual bool IsScaleCached(GxFixed /*xScale*/, GxFixed /*yScale*/) { return false; }
    virtual void FreeScaleCache() {}
    virtual void UnusedHook() {}
    virtual GxCollisionBits* GetCollisionBits(GxNode* /*node*/) { return nullptr; }

    uint32_t refCount = 0;
    EngineString name;
    uint32_t id = 0;

protected:
    // Reads the name and id that open every record body; the name keeps only
    // its file-name part. False when the body ends first.
    bool ReadNameAndId(ByteReader& in);
};
