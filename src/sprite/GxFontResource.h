// GxFontResource: a bitmap font, a sprite resource whose first action holds
// one frame per glyph (its delta x is the glyph's advance), plus a map from
// character codes to glyph indices. Text blocks lay out glyph sprites from
// it and text actors measure their lines with it. A code the font lacks is
// shown as the glyph of code 32 and is entered into the map on first use,
// so each unknown code is resolved once.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "foundation/HashMap.h"
#include "sprite/GxSpriteResource.h"

class ByteReader;
class GxRleFrame;
class GxVaultStream;

// Character code to glyph index; adding a present code replaces its index.
class GlyphMap : public HashMap<uint16_t, uint16_t> {};
// Every code entered into the glyph map, in the order entered.
using CodeList = DynArray<uint16_t>;

class GxFontResource : public GxSpriteResource {
public:
    ~GxFontResource() override;

    // Reads a vault font record (tag 5). None when it ends early, when the
    // sprite part is damaged, or when it has no glyph: a font needs an
    // action 0 with at least one frame.
    static GxFontResource* Read(ByteReader& in, GxVaultStream* vault);

    uint32_t TypeId() const override { return kGxTagFont; }
    const EngineString& TypeName() const override;
    GxFontResource* ToFontResource() override { return this; }

    // The glyph index of a code (16-bit compare), falling back to code 32's
    // glyph; -1 when neither exists.
    int32_t GlyphIndex(uint32_t code);
    // The glyph frame of a code in action 0, or none.
    GxRleFrame* GlyphFrame(uint32_t code);
    // The advance of one 16-bit character: the space width for the space
    // code and for characters without a glyph, else the glyph's delta x.
    int32_t Advance(char16_t c)
    {
        if (c < 256 && asciiAdvance_[c] >= 0)
            return asciiAdvance_[c];
        return LookUpAdvance(c);
    }

    // Widths in pixels: of a zero-terminated 8-bit text (bytes widened with
    // sign extension), of a 16-bit text, and of at most its first n characters.
    int32_t TextWidth(const char* text);
    int32_t TextWidthWide(const char16_t* text);
    int32_t TextWidthWideN(const char16_t* text, int32_t n);

    uint32_t firstCode = 0;
    uint32_t spaceCode = 0;
    int32_t spaceWidth = 1;
    uint32_t fontType = 0;
    GlyphMap glyphs;
    CodeList codes;

private:
    GxFontResource();
    bool ReadFontPart(ByteReader& in);
    void AddCode(uint16_t code, uint16_t index);
    int32_t LookUpAdvance(char16_t c);

    // Advances of the codes below 256 once looked up (-1: not yet). A code's
    // advance never changes: a code the font lacks is entered with code
    // 32's glyph, which is what its first lookup measured.
    int32_t asciiAdvance_[256];
};
