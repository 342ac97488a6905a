// Text blocks over fonts written by the vault writer: line records and the
// visible window, glyph positions from the advances, the cut at the right
// edge by font type, alignment, paging, horizontal scroll, unchanged text
// touching nothing, and fonts without a line height.
#include <gtest/gtest.h>

#include "FontFixtures.h"
#include "SpriteTestScreen.h"
#include "sprite/GxSprite.h"
#include "sprite/GxTextBlock.h"

namespace {

struct TextBlockTest : ScreenTest {
    // Letters a..f: widths 3, 5, 0, 2, 4, 6 pixels, advances 4, 6, 3, 3, 5, 7.
    FontSpec Spec() const
    {
        return LetterFont({{3, 4}, {5, 6}, {0, 3}, {2, 3}, {4, 5}, {6, 7}}, /*space=*/4, /*lineHeight=*/10);
    }
    GxTextBlock* Block(GxFontResource* font, int w, int h, int spacing = 0, int align = 0, void* owner = nullptr)
    {
        GxTextBlock* b = new GxTextBlock(font, w, h, spacing, align, owner);
        tree->AttachNode(nullptr, b);
        return b;
    }
    // x positions (pixels, relative to the line node) of the visible glyphs of a row.
    static std::vector<int> GlyphXs(GxTextBlock* b, int row)
    {
        std::vector<int> xs;
        for (GxSprite* g : b->lines[row].glyphs)
            if (g && g->visible)
                xs.push_back(g->localTransform.x >> 11);
        return xs;
    }
};

TEST_F(TextBlockTest, LinesFitTheHeight)
{
    FontHolder h(Spec());
    ASSERT_NE(h.font, nullptr);
    GxTextBlock* a = Block(h.font, 100, 100, 10); // line height 20
    EXPECT_EQ(a->lineHeight, 20);
    EXPECT_EQ(a->visibleLines, 5);
    EXPECT_EQ(a->lineCount, 6);
    GxTextBlock* b = Block(h.font, 100, 100, 50); // line height 60
    EXPECT_EQ(b->visibleLines, 1);
    EXPECT_EQ(b->lineCount, 1);
    EXPECT_EQ(b->partOfOwner, 1);
    tree->DeleteNode(a);
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, GlyphsSitAtTheAdvancesAndShowTheirFrames)
{
    FontHolder h(Spec());
    int owner = 0;
    GxTextBlock* b = Block(h.font, 200, 30, 0, 0, &owner);
    b->SetTextWide(u"ab cdef", 1);
    const GxTextLine& line = b->lines[1];
    ASSERT_NE(line.lineNode, nullptr);
    EXPECT_EQ(line.lineNode->parent, b);
    EXPECT_EQ(line.lineNode->zDepth, 1 + 65536);
    EXPECT_EQ(line.lineNode->localTransform.y, GxFixedFromPixel(10));
    EXPECT_EQ(line.width, 4 + 6 + 4 + 3 + 3 + 5 + 7);
    // The space and 'c' (0 pixels wide) show nothing but advance.
    EXPECT_EQ(GlyphXs(b, 1), (std::vector<int>{0, 4, 17, 20, 25}));
    ASSERT_EQ(line.glyphs.count, 7);
    GxSprite* f = line.glyphs[6];
    EXPECT_EQ(f->Frame(), 6);
    EXPECT_EQ(f->zDepth, 6);
    EXPECT_EQ(f->hitTestable, 1);
    EXPECT_EQ(f->owner, &owner);
    EXPECT_EQ(f->scalingQuality, 1);
    EXPECT_EQ(f->Action()->name, EngineString("NONE"));
    EXPECT_EQ(b->LineLength(1), 7);
    EXPECT_EQ(std::u16string(b->LineText(1)), u"ab cdef");
    EXPECT_EQ(std::u16string(b->LineText(-3)), u"");
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, ALineIsCutAtTheRightEdgeByFontType)
{
    for (uint16_t type : {0, 1}) {
        FontSpec spec = Spec();
        spec.fontType = type;
        FontHolder h(spec);
        // Advances a=4, b=6: "abab" is 4, 10, 14, 20 wide; the block is 12.
        GxTextBlock* b = Block(h.font, 12, 10);
        b->SetTextWide(u"abab", 0);
        EXPECT_EQ(b->LineLength(0), type ? 3 : 2) << type;
        EXPECT_EQ(GlyphXs(b, 0).size(), type ? 3u : 2u);
        b->SetTextWide(u"ab", 0);
        EXPECT_EQ(b->LineLength(0), 2);
        tree->DeleteNode(b);
        // A block narrower than any character: none shown, or the first.
        GxTextBlock* none = Block(h.font, -3, 10);
        none->SetTextWide(u"ab", 0);
        EXPECT_EQ(none->LineLength(0), type ? 1 : 0);
        tree->DeleteNode(none);
    }
}

TEST_F(TextBlockTest, AlignmentPlacesTheLineNode)
{
    FontHolder h(LetterFont({{10, 10}}));
    struct Case {
        int alignment, x;
    } cases[] = {{GxTextBlock::kCentred, 30}, {GxTextBlock::kRight, 60}, {GxTextBlock::kLeft, 0}, {7, 0}};
    for (const Case& c : cases) {
        GxTextBlock* b = Block(h.font, 100, 10, 0, c.alignment);
        b->SetTextWide(u"aaaa", 0); // 40 wide
        EXPECT_EQ(b->lines[0].lineNode->localTransform.x, GxFixedFromPixel(c.x)) << c.alignment;
        tree->DeleteNode(b);
    }
}

TEST_F(TextBlockTest, UnchangedTextTouchesNothing)
{
    FontHolder h(Spec());
    GxTextBlock* b = Block(h.font, 200, 10);
    b->SetTextWide(u"abcd", 0);
    engine->Draw();
    std::vector<GxSprite*> before(b->lines[0].glyphs.begin(), b->lines[0].glyphs.end());
    b->SetTextWide(u"abcd", 0);
    for (GxSprite* g : before) {
        if (g) {
            EXPECT_EQ(g->dirty, 0);
        }
    }
    EXPECT_EQ(engine->dirtyRects.Count(), 0);
    // Typing one more character makes one more sprite and reuses the others.
    b->SetTextWide(u"abcde", 0);
    for (size_t j = 0; j < before.size(); j++)
        EXPECT_EQ(b->lines[0].glyphs[(int)j], before[j]);
    EXPECT_NE(b->lines[0].glyphs[4], nullptr);
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, PagingMovesTheWindow)
{
    FontHolder h(Spec());
    GxTextBlock* b = Block(h.font, 100, 40); // 4 visible lines of 10
    for (int row = 0; row < 10; row++)
        b->SetTextWide(u"ab", row);
    EXPECT_EQ(b->lineCount, 10);
    auto withNodes = [&] {
        std::vector<int> rows;
        for (int row = 0; row < b->lineCount; row++)
            if (b->lines[row].lineNode)
                rows.push_back(row);
        return rows;
    };
    EXPECT_EQ(withNodes(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(b->PageDown(), 4);
    EXPECT_EQ(b->firstLine, 4);
    EXPECT_EQ(withNodes(), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(b->lines[5].lineNode->localTransform.y, GxFixedFromPixel(10));
    EXPECT_EQ(b->PageDown(), 2);
    EXPECT_EQ(b->firstLine, 6);
    EXPECT_EQ(b->PageDown(), 0);
    EXPECT_EQ(b->LineDown(), 6);
    EXPECT_EQ(b->LineUp(), 5);
    EXPECT_EQ(withNodes(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(b->PageUp(), 4);
    EXPECT_EQ(b->PageUp(), 1);
    EXPECT_EQ(b->PageUp(), 0);
    EXPECT_EQ(b->LineUp(), 0);
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, SettingALineBeyondTheRecordsGrowsThem)
{
    FontHolder h(Spec());
    GxTextBlock* b = Block(h.font, 100, 50); // 5 visible, 6 records
    b->SetTextWide(u"ab", 12);
    EXPECT_EQ(b->lineCount, 13);
    EXPECT_EQ(b->lines[12].lineNode, nullptr) << "outside the window: not laid out";
    EXPECT_EQ(b->LineLength(12), 2);
    b->SetTextWide(u"ab", -1); // ignored
    EXPECT_EQ(b->LineLength(-1), 0);
    EXPECT_EQ(b->LineLength(13), 0);
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, HorizontalScrollStartsEveryLineAtTheFirstCharacter)
{
    FontHolder h(Spec());
    GxTextBlock* b = Block(h.font, 200, 20);
    b->SetTextWide(u"abdef", 0);
    b->SetTextWide(u"fedba", 1);
    b->SetFirstChar(3);
    // "abdef" shows e, f at 0 and 5; "fedba" shows b, a at 0 and 6.
    EXPECT_EQ(GlyphXs(b, 0), (std::vector<int>{0, 5}));
    EXPECT_EQ(GlyphXs(b, 1), (std::vector<int>{0, 6}));
    EXPECT_EQ(b->lines[0].glyphs[0], nullptr); // scrolled out: the sprite goes
    // What a line shows from the first character on: never past its end.
    EXPECT_EQ(b->LineLength(0), 2);
    b->SetFirstChar(9);
    EXPECT_EQ(b->LineLength(0), 0);
    EXPECT_TRUE(GlyphXs(b, 0).empty());
    b->SetFirstChar(-4);
    EXPECT_EQ(b->firstChar, 0);
    EXPECT_EQ(GlyphXs(b, 0).size(), 5u);
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, EmptiedLinesShowNothing)
{
    FontHolder h(Spec());
    GxTextBlock* b = Block(h.font, 200, 20);
    b->SetTextWide(u"abab", 0);
    b->SetTextWide(u"", 0);
    EXPECT_EQ(b->LineLength(0), 0);
    EXPECT_TRUE(GlyphXs(b, 0).empty());
    // 8-bit text is widened: 'a' is found, 0xE1 is not (code 0xFFE1) and
    // shows code 32's glyph, which is blank.
    b->SetText(EngineString("a\xE1" "b"), 1);
    EXPECT_EQ(GlyphXs(b, 1), (std::vector<int>{0, 8}));
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, FontsWithoutALineHeightStillLayOut)
{
    FontSpec spec = Spec();
    spec.lineHeight = 0;
    spec.glyphs[1].width = 3; // glyph pictures need a height: 0 rows show nothing
    FontHolder h(spec);
    ASSERT_NE(h.font, nullptr);
    GxTextBlock* b = Block(h.font, 50, 4);
    EXPECT_EQ(b->lineHeight, 1);
    EXPECT_EQ(b->visibleLines, 4);
    b->SetTextWide(u"ab", 3);
    GxTextBlock* negative = Block(h.font, 50, 4, -20);
    EXPECT_EQ(negative->lineHeight, 1);
    tree->DeleteNode(b);
    tree->DeleteNode(negative);
    // No font: nothing is laid out, nothing breaks.
    GxTextBlock* none = Block(nullptr, 50, 20);
    none->SetTextWide(u"abc", 0);
    EXPECT_EQ(none->LineLength(0), 3);
    tree->DeleteNode(none);
}

TEST_F(TextBlockTest, ClonesCopyTheTextAndBlocksDeleteTheirNodes)
{
    FontHolder h(Spec());
    int owner = 0;
    GxTextBlock* b = Block(h.font, 100, 30, 0, 1, &owner);
    b->SetTextWide(u"abc", 0);
    b->SetTextWide(u"fed", 2);
    GxTextBlock* copy = static_cast<GxTextBlock*>(b->Clone());
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->alignment, 1);
    EXPECT_EQ(std::u16string(copy->LineText(2)), u"fed");
    // Laid out while detached; its glyphs are not hit-testable without an owner.
    ASSERT_NE(copy->lines[2].lineNode, nullptr);
    EXPECT_EQ(copy->lines[2].glyphs[0]->hitTestable, 0);
    EXPECT_EQ(b->lines[2].glyphs[0]->hitTestable, 1);
    // A block deleted outside the tree takes its line nodes and glyphs along
    // (the sanitizer build reports anything left behind).
    delete copy;
    tree->DeleteNode(b);
}

TEST_F(TextBlockTest, InvalidationCoversTheGlyphs)
{
    FontHolder h(Spec());
    GxTextBlock* b = Block(h.font, 100, 30);
    b->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(40));
    b->SetTextWide(u"ab", 0);
    engine->Draw();
    b->Invalidate(0);
    std::vector<GxRect> dirty = Dirty();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], (GxRect{20, 40, 28, 49})); // a: 20..22, b: 24..28
    tree->DeleteNode(b);
}

} // namespace
