// The resource factory: sprites, fonts, text data and binary data by tag.
#include "sprite/GxResourceFactory.h"

#include "sprite/GxBinaryDataResource.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxTextDataResource.h"

// Picks the reader for a record body by its type tag, through one shared object that is made on
// demand and can be made again after deletion.
GxResourceFactory* GxResourceFactory::instance = nullptr;

GxResourceFactory* GxResourceFactory::Instance()
{
    if (!instance)
        instance = new GxResourceFactory;
    return instance;
}

GxResourceFactory::~GxResourceFactory()
{
    // Without this reset, Instance would hand out the deleted object instead of building a new
    // one.
    if (instance == this)
        instance = nullptr;
}

GxResource* GxResourceFactory::Create(uint32_t tag, uint32_t /*size*/, ByteReader& in, GxVaultStream* vault)
{
    switch (tag) {
    case kGxTagSprite: return GxSpriteResource::Read(in, vault);
    case kGxTagFont: return GxFontResource::Read(in, vault);
    case kGxTagTextData: return GxTextDataResource::Read(in);
    case kGxTagBinaryData: return GxBinaryDataResource::Read(in);
    // Canvas (4) and box (6) tags also end here, with nothing consumed from the body.
    default: return nullptr;
    }
}
