// Text data records: name, id, text.
#include "sprite/GxTextDataResource.h"

#include "foundation/ByteStream.h"
#include "foundation/GlobalConstants.h"
#include "sprite/GxVault.h"

// Reads a text record from a byte stream as name, id and zero-terminated text, deleting the
// half-built object if a read fails.
const EngineString& GxTextDataResource::TypeName() const
{
    return TextDataTypeName();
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
