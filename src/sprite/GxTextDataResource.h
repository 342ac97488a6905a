// GxTextDataResource: a named text stored in the vault (tag 7).
#pragma once
#include "sprite/GxResource.h"

class ByteReader;

class GxTextDataResource : public GxResource {
public:
    // Reads name, id and text; none when the record ends early.
    static GxTextDataResource* Read(ByteReader& in);

    uint32_t TypeId() const override { return kGxTagTextData; }
    const EngineString& TypeName() const override;
    GxTextDataResource* ToTextDataResource() override { return this; }

    EngineString text;
};
