// GxBinaryDataResource: a named block of bytes stored in the vault (tag 8),
// such as the game's window icon.
#pragma once
#include "sprite/GxResource.h"

class ByteReader;

class GxBinaryDataResource : public GxResource {
public:
    ~GxBinaryDataResource() override;

    // Reads name, id, size and the bytes; none when the record ends early.
    static GxBinaryDataResource* Read(ByteReader& in);

    uint32_t TypeId() const override { return kGxTagBinaryData; }
    const EngineString& TypeName() const override;
    GxBinaryDataResource* ToBinaryDataResource() override { return this; }

    uint8_t* data = nullptr; // from the engine allocator; never none once read
    uint32_t size = 0;
};
