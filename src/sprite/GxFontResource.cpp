// Font resources: the record after the sprite part (first code, font type,
// space code, and from minor version 3 one code per glyph), the glyph map
// and the text widths. Widths are sums of stored advances, kept in 64 bits
// and saturated, so no text can wrap a width into a negative one.
#include "sprite/GxFontResource.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "foundation/ByteStream.h"
#include "foundation/GlobalConstants.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxRleFrame.h"

namespace {

int32_t Saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// An 8-bit character widened to its 16-bit code: bytes 0x80 to 0xFF become
// 0xFF80 to 0xFFFF, as the text blocks widen them too.
char16_t Widen(char c) { return (char16_t)(int16_t)(int8_t)c; }

} // namespace

GxFontResource::GxFontResource()
{
    std::fill(std::begin(asciiAdvance_), std::end(asciiAdvance_), -1);
}

GxFontResource::~GxFontResource()
{
    codes.Clear();
    glyphs.Clear();
}

const EngineString& GxFontResource::TypeName() const { return FontTypeName(); }

GxFontResource* GxFontResource::Read(ByteReader& in, GxVaultStream* vault)
{
    GxFontResource* f = new GxFontResource;
    if (!f->ReadBody(in, vault) || !f->ReadFontPart(in)) {
        delete f;
        return nullptr;
    }
    return f;
}

bool GxFontResource::ReadFontPart(ByteReader& in)
{
    uint16_t type = 0;
    if (!in.ReadU32(firstCode) || !in.ReadU16(type) || !in.ReadU32(spaceCode))
        return false;
    fontType = type;
    if (actions.count < 1 || actions[0]->frameCount < 1)
        return false;
    const GxSpriteAction* glyphAction = actions[0];
    const int32_t n = glyphAction->frameCount;
    if (n > 65536)
        return false; // glyph indices are 16-bit
    if (VaultMinorVersion >= 3 && (uint64_t)n * 2 > in.BytesLeft())
        return false;
    int64_t advances = 0;
    for (int32_t i = 0; i < n; i++) {
        uint16_t code = (uint16_t)(firstCode + (uint32_t)i);
        if (VaultMinorVersion >= 3 && !in.ReadU16(code))
            return false;
        AddCode(code, (uint16_t)i);
        advances += glyphAction->frames[i].deltaX;
    }
    spaceWidth = std::max<int32_t>(Saturate(advances / n), 1);
    return true;
}

void GxFontResource::AddCode(uint16_t code, uint16_t index)
{
    glyphs.Add(code, index);
    codes.PushBack(code);
}

int32_t GxFontResource::GlyphIndex(uint32_t code)
{
    const uint16_t key = (uint16_t)code;
    if (uint16_t* found = glyphs.Find(key))
        return *found;
    uint16_t* space = glyphs.Find((uint16_t)32);
    if (!space)
        return -1;
    const uint16_t index = *space;
    AddCode(key, index);
    return index;
}

GxRleFrame* GxFontResource::GlyphFrame(uint32_t code)
{
    int32_t index = GlyphIndex(code);
    if (index < 0 || actions.count < 1 || index >= actions[0]->frameCount)
        return nullptr;
    return &actions[0]->frames[index];
}

int32_t GxFontResource::LookUpAdvance(char16_t c)
{
    int32_t advance = spaceWidth;
    if (c != (char16_t)spaceCode) {
        GxRleFrame* glyph = GlyphFrame(c);
        advance = glyph ? glyph->deltaX : spaceWidth;
    }
    if (c < 256 && advance >= 0)
        asciiAdvance_[c] = advance;
    return advance;
}

int32_t GxFontResource::TextWidth(const char* text)
{
    if (!text)
        return 0;
    int64_t sum = 0;
    for (; *text; text++) {
        const char16_t c = Widen(*text);
        if ((uint32_t)c == spaceCode) {
            sum += spaceWidth;
            continue;
        }
        GxRleFrame* glyph = GlyphFrame(c);
        sum += glyph ? glyph->deltaX : spaceWidth;
    }
    return Saturate(sum);
}

int32_t GxFontResource::TextWidthWide(const char16_t* text)
{
    return TextWidthWideN(text, INT32_MAX);
}

int32_t GxFontResource::TextWidthWideN(const char16_t* text, int32_t n)
{
    if (!text)
        return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < n && text[i]; i++)
        sum += Advance(text[i]);
    return Saturate(sum);
}
