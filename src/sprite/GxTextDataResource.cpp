// Text data records: name, id, text.
#include "sprite/GxTextDataResource.h"

#include "foundation/ByteStream.h"
#include "sprite/GxVault.h"

const EngineString& GxTextDataResource::TypeName() const
{
    static const EngineString kName("TextData");
    return kName;
}

GxTextDataResource* GxTextDataResource::Read(ByteReader& in)
{
    GxTextDataResource* r = new GxTextDataResource;
    if (!r->ReadNameAndId(in) || !ReadZeroString(in, r->text)) {
        delete r;
        return nullptr;
    }
    return r;
}
