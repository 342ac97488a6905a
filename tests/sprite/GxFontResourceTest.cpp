// Font resources read from vaults: the glyph map from implicit and stored
// codes, widths of 8- and 16-bit texts, codes the font lacks, and damaged
// fonts refused.
#include <gtest/gtest.h>

#include "FontFixtures.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSpriteResource.h"

namespace {

TEST(GxFontResourceTest, ImplicitCodesRunFromTheFirstCode)
{
    FontSpec spec;
    spec.version = "2.1.2";
    for (int i = 0; i < 95; i++)
        spec.glyphs.push_back({1 + i % 5, 2 + i % 7});
    FontHolder h(spec);
    ASSERT_NE(h.font, nullptr);
    GxFontResource* f = h.font;
    EXPECT_EQ(f->TypeId(), 5u);
    EXPECT_EQ(f->TypeName(), EngineString("Font"));
    EXPECT_EQ(f->ToSpriteResource(), f);
    for (uint32_t code = 32; code <= 126; code++)
        EXPECT_EQ(f->GlyphIndex(code), (int32_t)code - 32);
    EXPECT_EQ(f->GlyphFrame('A'), &f->ActionAt(0)->frames['A' - 32]);
    EXPECT_EQ(f->codes.count, 95);
}

TEST(GxFontResourceTest, StoredCodesAreMappedExactly)
{
    for (const char* version : {"2.1.3", "2.1.4", "2.1.5"}) {
        FontSpec spec;
        spec.version = version;
        spec.firstCode = 1000; // not used for mapping
        spec.glyphs = {{2, 5}, {3, 6}, {4, 8}};
        spec.codes = {0x263A, 'x', 32};
        FontHolder h(spec);
        ASSERT_NE(h.font, nullptr) << version;
        EXPECT_EQ(h.font->GlyphIndex(0x263A), 0);
        EXPECT_EQ(h.font->GlyphIndex('x'), 1);
        EXPECT_EQ(h.font->GlyphIndex(32), 2);
        EXPECT_EQ(h.font->GlyphIndex(1000), 2) << "missing: code 32's glyph";
        // Space width: (5 + 6 + 8) / 3.
        EXPECT_EQ(h.font->spaceWidth, 6);
    }
}

TEST(GxFontResourceTest, WidthsOfTexts)
{
    FontSpec spec = LetterFont({{3, 5}, {4, 7}});
    spec.glyphs[0] = {0, 9}; // code 32's own glyph advances 9
    FontHolder h(spec);
    GxFontResource* f = h.font;
    ASSERT_NE(f, nullptr);
    const int space = f->spaceWidth; // (9 + 5 + 7) / 3 = 7
    EXPECT_EQ(space, 7);
    // The space code measures as the space width, not as its glyph's advance.
    EXPECT_EQ(f->TextWidth(" "), space);
    EXPECT_EQ(f->TextWidth("ab"), 12);
    EXPECT_EQ(f->TextWidthWide(u"ab b"), 5 + 7 + space + 7);
    EXPECT_EQ(f->TextWidthWideN(u"abab", 3), 5 + 7 + 5);
    EXPECT_EQ(f->TextWidth(nullptr), 0);
    EXPECT_EQ(f->TextWidthWide(nullptr), 0);

    // A letter the font lacks measures as code 32's glyph and is remembered.
    const int32_t before = f->codes.count;
    EXPECT_EQ(f->TextWidth("aq"), 5 + 9);
    EXPECT_EQ(f->codes.count, before + 1);
    EXPECT_EQ(f->codes[before], 'q');
    EXPECT_EQ(f->GlyphIndex('q'), 0);

    // 8-bit bytes of 0x80 and above are widened with sign extension.
    f->TextWidth("\xE9");
    EXPECT_EQ(f->codes[f->codes.count - 1], 0xFFE9);
    EXPECT_EQ(f->glyphs.Find((uint16_t)0xE9), nullptr);
}

TEST(GxFontResourceTest, WithoutCode32MissingCharactersHaveNoGlyph)
{
    FontSpec spec;
    spec.glyphs = {{3, 4}, {3, 10}};
    spec.codes = {'a', 'b'};
    spec.spaceCode = 0x10000; // no 16-bit character equals it in 8-bit texts
    FontHolder h(spec);
    ASSERT_NE(h.font, nullptr);
    EXPECT_EQ(h.font->GlyphFrame('z'), nullptr);
    EXPECT_EQ(h.font->TextWidth("az"), 4 + 7);
    // The 16-bit variants compare the space code's low 16 bits.
    EXPECT_EQ(h.font->TextWidthWide(u"\u0000"), 0);
    EXPECT_EQ(h.font->Advance(0), 7);
}

TEST(GxFontResourceTest, SpaceWidthIsAtLeastOne)
{
    FontSpec spec;
    spec.glyphs = {{1, 0}, {1, -3}};
    spec.codes = {32, 'a'};
    FontHolder h(spec);
    ASSERT_NE(h.font, nullptr);
    EXPECT_EQ(h.font->spaceWidth, 1);
}

TEST(GxFontResourceTest, DamagedFontsAreRefused)
{
    auto loads = [](const std::vector<uint8_t>& body, const char* version = "2.1.5") {
        VaultWriter w(version);
        w.Add("font", 5, body);
        std::vector<uint8_t> bytes = w.Build();
        GxVault vault;
        return vault.LoadLone(SDL_RWFromConstMem(bytes.data(), (int)bytes.size())) &&
               vault.GetResource(5, "font") != nullptr;
    };
    VaultWriter w("2.1.5");
    FrameImage glyph{2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)};
    SpriteActionRecord one{"NONE", 1, {FrameRecord::FromImage(glyph, 0, 0)}};
    ASSERT_TRUE(loads(w.FontBody("font", 1, {one}, 32, 0, 32)));

    EXPECT_FALSE(loads(w.FontBody("font", 1, {}, 32, 0, 32))) << "no action";
    EXPECT_FALSE(loads(w.FontBody("font", 1, {SpriteActionRecord{"NONE", 1, {}}}, 32, 0, 32))) << "no glyph";
    std::vector<uint8_t> cut = w.FontBody("font", 1, {one}, 32, 0, 32);
    cut.pop_back(); // the stored code cut short
    EXPECT_FALSE(loads(cut)) << "codes cut short";
    std::vector<uint8_t> sprite = w.SpriteBody("font", 1, {one});
    EXPECT_FALSE(loads(sprite)) << "the font fields missing";
    std::vector<uint8_t> lying = w.FontBody("font", 1, {one}, 32, 0, 32);
    std::vector<uint8_t> name;
    w.PutString(name, "font");
    lying[name.size() + 4] = 200; // the action count: 200 where one follows
    EXPECT_FALSE(loads(lying)) << "a lying action count";
    VaultMinorVersion = 0;
    CountedStrings = 0;
    StringsScrambled = 0;
}

TEST(GxFontResourceTest, KindQueries)
{
    FontHolder h(LetterFont({{1, 1}}));
    ASSERT_NE(h.font, nullptr);
    GxResource* r = h.font;
    EXPECT_EQ(r->ToFontResource(), h.font);
    EXPECT_EQ(r->ToSpriteResource(), static_cast<GxSpriteResource*>(h.font));
    GxSpriteResource plain(EngineString("s"));
    EXPECT_EQ(plain.ToFontResource(), nullptr);
    EXPECT_EQ(h.font->FirstFrameDeltaY(), 10);
}

} // namespace
