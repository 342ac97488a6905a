// Fonts for the text tests, written by the vault writer and read back
// through a vault: glyph i is a solid block of its own width (0 for glyphs
// that show nothing) and the font's line height, with its advance as delta
// x; glyph 0 carries the line height as delta y. The glyphs sit in an
// action named "NONE", the action text blocks show.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LoadSwitches.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxVault.h"
#include "support/VaultWriter.h"

struct GlyphSpec {
    int width = 0;   // pixels shown (0: none)
    int advance = 0; // delta x
    uint32_t colour = 0xFFFFFFFFu;
};

struct FontSpec {
    std::string version = "2.1.5";
    std::vector<GlyphSpec> glyphs;
    std::vector<uint16_t> codes; // minor version 3 and up; else first code + i
    uint32_t firstCode = 32;
    uint16_t fontType = 0;
    uint32_t spaceCode = 32;
    int lineHeight = 10;
};

inline std::vector<uint8_t> FontVaultBytes(const FontSpec& spec, const std::string& name = "font")
{
    VaultWriter w(spec.version);
    SpriteActionRecord glyphs{"NONE", 1, {}};
    for (size_t i = 0; i < spec.glyphs.size(); i++) {
        const GlyphSpec& g = spec.glyphs[i];
        FrameImage img{g.width, g.width ? spec.lineHeight : 0,
                       std::vector<uint32_t>((size_t)g.width * (g.width ? spec.lineHeight : 0), g.colour)};
        FrameRecord f = FrameRecord::FromImage(img, 0, 0);
        f.deltaX = g.advance;
        f.deltaY = i == 0 ? spec.lineHeight : 0;
        glyphs.frames.push_back(f);
    }
    w.Add(name, 5, w.FontBody(name, 9, {glyphs}, spec.firstCode, spec.fontType, spec.spaceCode, spec.codes));
    return w.Build();
}

// A vault holding one font; the font lives as long as the holder.
struct FontHolder {
    std::vector<uint8_t> bytes;
    GxVault vault;
    GxFontResource* font = nullptr;

    explicit FontHolder(const FontSpec& spec)
    {
        bytes = FontVaultBytes(spec);
        // The vault takes the stream whatever the outcome.
        if (!vault.LoadLone(SDL_RWFromConstMem(bytes.data(), (int)bytes.size())))
            return;
        GxResource* r = vault.GetResource(5, "font");
        font = r ? r->ToFontResource() : nullptr;
    }
    ~FontHolder()
    {
        VaultMinorVersion = 0;
        CountedStrings = 0;
        StringsScrambled = 0;
    }
};

// A font of glyphs for the codes 'a' + i: glyph width and advance given per
// letter, code 32 a blank of advance space.
inline FontSpec LetterFont(const std::vector<GlyphSpec>& letters, int space = 4, int lineHeight = 10)
{
    FontSpec spec;
    spec.lineHeight = lineHeight;
    spec.glyphs.push_back({0, space});
    spec.codes.push_back(32);
    for (size_t i = 0; i < letters.size(); i++) {
        spec.glyphs.push_back(letters[i]);
        spec.codes.push_back((uint16_t)('a' + i));
    }
    return spec;
}
