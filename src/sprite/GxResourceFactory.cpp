// The resource factory. Fonts (tag 5) are sprite resources with a glyph map;
// until the font resource exists, a font record yields none.
#include "sprite/GxResourceFactory.h"

#include "sprite/GxBinaryDataResource.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxTextDataResource.h"

GxResourceFactory* GxResourceFactory::instance = nullptr;

GxResourceFactory* GxResourceFactory::Instance()
{
    if (!instance)
        instance = new GxResourceFactory;
    return instance;
}

GxResourceFactory::~GxResourceFactory()
{
    if (instance == this)
        instance = nullptr;
}

GxResource* GxResourceFactory::Create(uint32_t tag, uint32_t /*size*/, ByteReader& in, GxVaultStream* vault)
{
    switch (tag) {
    case kGxTagSprite: return GxSpriteResource::Read(in, vault);
    case kGxTagTextData: return GxTextDataResource::Read(in);
    case kGxTagBinaryData: return GxBinaryDataResource::Read(in);
    default: return nullptr;
    }
}
