// Binary data records: name, id, a u32 size and that many bytes, read in one
// piece after the size has been checked against the bytes left; a block that
// cannot be had fails the read.
#include "sprite/GxBinaryDataResource.h"

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/GlobalConstants.h"

GxBinaryDataResource::~GxBinaryDataResource() { engine_free(data); }

const EngineString& GxBinaryDataResource::TypeName() const
{
    return BinaryDataTypeName();
}

GxBinaryDataResource* GxBinaryDataResource::Read(ByteReader& in)
{
    GxBinaryDataResource* r = new GxBinaryDataResource;
    bool ok = r->ReadNameAndId(in) && in.ReadU32(r->size) && r->size <= in.BytesLeft();
    if (ok) {
        r->data = (uint8_t*)engine_malloc(r->size ? r->size : 1);
        ok = r->data && in.Read(r->data, r->size);
    }
    if (!ok) {
        delete r;
        return nullptr;
    }
    return r;
}
