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
    EngineString stored;
    if (!ReadZeroString(in, stored) || !in.ReadU32(r->id) || !ReadZeroString(in, r->text)) {
        delete r;
        return nullptr;
    }
    r->name = stored.GetFileName();
    return r;
}
