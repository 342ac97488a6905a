// The resource base: the destructor and the reader of the name and id that
// open every record body; the kind queries and cache hooks answer their
// defaults inline.
#include "sprite/GxResource.h"

#include "foundation/ByteStream.h"
#include "sprite/GxVault.h"

GxResource::~GxResource() = default;

bool GxResource::ReadNameAndId(ByteReader& in)
{
    EngineString stored;
    if (!ReadZeroString(in, stored) || !in.ReadU32(id))
        return false;
    name = stored.GetFileName();
    return true;
}
