// GxTextBlock: lines of text shown as glyph sprites of a font, in a block of
// fixed width and height. Each line gets a plain line node under the block
// and each shown character a sprite under its line node. Only the lines of
// the visible window carry nodes; a line wider than the block is cut at the
// character that reaches its right edge, and a first-character offset
// scrolls every line horizontally. Glyph sprites are made once per character
// position and afterwards only re-configured or hidden, and setting a line
// to the text it already shows touches nothing.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxNode.h"

class EngineString;
class GxFontResource;
class GxSpriteAction;

struct GxTextLine {
    DynArray<char16_t> text; // the characters and a 0; empty until first set
    GxNode* lineNode = nullptr;
    DynArray<GxSprite*> glyphs; // per character position, or none
    int32_t width = 0;          // of the whole text in pixels
};

class GxTextBlock : public GxNode {
public:
    enum Alignment : int32_t { kLeft = 0, kCentred = 1, kRight = 2 };

    // Lines fit the height at spacing + the first glyph's delta y each (at
    // least 1 pixel); one line more than fit is kept when more than one fits.
    GxTextBlock(GxFontResource* font, int32_t width, int32_t height, int32_t spacing, int32_t alignment,
                void* owner);
    ~GxTextBlock() override;

    GxTextBlock* ToTextBlock() override { return this; }
    GxNode* Clone() override;
    void Invalidate(int which) override;
    void AddedToTree() override;

    // Sets one line (a negative row is ignored; the lines grow to reach it).
    // 8-bit text is widened with sign extension.
    void SetText(const EngineString& text, int32_t row);
    void SetTextWide(const char16_t* text, int32_t row);
    // Builds the glyph sprites of a line of the visible window.
    void LayoutLine(int32_t row);

    // The visible window: the one-line moves answer the new first line, the
    // page moves the number of lines moved.
    int32_t LineDown();
    int32_t LineUp();
    int32_t PageDown();
    int32_t PageUp();
    // Scrolls every line so that it starts with character index (not below 0).
    void SetFirstChar(int32_t index);

    // A line's zero-terminated text; a negative row reads line 0.
    const char16_t* LineText(int32_t row);
    // The characters a line shows from the first character on, at most those
    // it has there; 0 outside the lines.
    int32_t LineLength(int32_t row) const;
    int32_t TextLength(int32_t row) const;

    GxFontResource* Font() const { return font; }

    int32_t width, height;
    int32_t lineCount = 0;
    DynArray<GxTextLine> lines;
    GxFontResource* font;
    int32_t alignment;
    int32_t spacing;
    DynArray<int32_t> shownCounts; // per line, kept as long as the lines
    int32_t firstChar = 0;
    int32_t firstCharAtLastRelayout = 0;
    int32_t firstLine = 0;
    int32_t firstLineAtLastLayout = 0;
    int32_t visibleLines = 0;
    int32_t lineHeight = 1;

private:
    void SetChars(const char16_t* text, int32_t length, int32_t row);
    void GrowLines(int32_t count);
    void RelayoutWindow();
    void HideGlyph(GxTextLine& line, int32_t j);
    GxSpriteAction* glyphAction = nullptr;
};
