// Text blocks: line records, the cut of a line at the block's right edge,
// the layout of a line's glyph sprites, the visible window of lines and the
// horizontal scroll. Widths are prefix sums of the font's advances, so
// cutting a line costs one pass over its characters.
#include "sprite/GxTextBlock.h"

#include <algorithm>
#include <climits>

#include "foundation/EngineString.h"
#include "foundation/GlobalConstants.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"

namespace {

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

GxFixed PixelsToFixed(int64_t v)
{
    return (GxFixed)std::clamp<int64_t>(v * kGxFixedOne, INT32_MIN, INT32_MAX);
}

int32_t WideLength(const char16_t* text)
{
    int32_t n = 0;
    while (text && text[n] && n < INT32_MAX - 1)
        n++;
    return n;
}

const char16_t kEmptyText[1] = {0};

} // namespace

GxTextBlock::GxTextBlock(GxFontResource* f, int32_t w, int32_t h, int32_t lineSpacing, int32_t align,
                         void* ownerObject)
    : width(w), height(h), font(f), alignment(align), spacing(lineSpacing)
{
    owner = ownerObject;
    partOfOwner = 1;
    if (font && font->ActionCount() > 0) {
        GxSpriteAction* named = nullptr;
        glyphAction = font->GetAction(FontGlyphActionName(), named) ? named : font->ActionAt(0);
    }
    // A line height of 0 or less (a font without a first glyph, a negative
    // spacing) would divide by zero: a line is at least one pixel high.
    const int64_t glyphHeight = font ? font->FirstFrameDeltaY() : 0;
    lineHeight = (int32_t)std::clamp<int64_t>((int64_t)lineSpacing + glyphHeight, 1, INT32_MAX);
    visibleLines = std::max(height / lineHeight, 0);
    GrowLines(visibleLines + (visibleLines > 1 ? 1 : 0));
}

GxTextBlock::~GxTextBlock()
{
    // Line nodes still under the block when it is deleted outside the tree
    // go with it; the tree's DeleteNode has already deleted them otherwise.
    GxNodeTree* tree = Tree();
    for (GxNode* child = FirstChild(); child;) {
        GxNode* next = child->NextSibling();
        bool isLine = false;
        for (const GxTextLine& line : lines)
            isLine |= line.lineNode == child;
        if (isLine) {
            if (tree) {
                tree->DeleteNode(child);
            } else {
                while (GxNode* glyph = child->FirstChild())
                    delete glyph;
                delete child;
            }
        }
        child = next;
    }
    lines.Clear();
    shownCounts.Clear();
}

void GxTextBlock::GrowLines(int32_t count)
{
    if (count <= lineCount)
        return;
    lines.SetCount(count);
    shownCounts.SetCount(count);
    for (int32_t i = lineCount; i < count; i++) {
        lines[i] = GxTextLine();
        shownCounts[i] = 0;
    }
    lineCount = count;
}

int32_t GxTextBlock::TextLength(int32_t row) const
{
    if (row < 0 || row >= lineCount || lines[row].text.count == 0)
        return 0;
    return lines[row].text.count - 1;
}

const char16_t* GxTextBlock::LineText(int32_t row)
{
    if (row < 0)
        row = 0;
    if (row >= lineCount || lines[row].text.count == 0)
        return kEmptyText;
    return lines[row].text.data;
}

int32_t GxTextBlock::LineLength(int32_t row) const
{
    if (row < 0 || row >= lineCount)
        return 0;
    return std::max(0, std::min(shownCounts[row], TextLength(row) - firstChar));
}

void GxTextBlock::SetText(const EngineString& text, int32_t row)
{
    if (text.IsWide()) {
        const char16_t* wide = text.GetWide();
        SetChars(wide, std::min(WideLength(wide), std::max(text.Length(), 0)), row);
        return;
    }
    const char* narrow = text.GetChars();
    DynArray<char16_t> widened;
    int32_t n = 0;
    while (narrow && n < text.Length() && narrow[n])
        n++;
    widened.SetCount(n + 1);
    for (int32_t i = 0; i < n; i++)
        widened[i] = (char16_t)(int16_t)(int8_t)narrow[i];
    SetChars(widened.data, n, row);
}

void GxTextBlock::SetTextWide(const char16_t* text, int32_t row)
{
    SetChars(text, WideLength(text), row);
}

void GxTextBlock::SetChars(const char16_t* text, int32_t length, int32_t row)
{
    if (row < 0)
        return;
    if (row >= lineCount)
        GrowLines(row + 1);
    GxTextLine& line = lines[row];
    if (firstChar == firstCharAtLastRelayout && firstLine == firstLineAtLastLayout && length > 0 &&
        TextLength(row) == length && std::equal(text, text + length, line.text.data))
        return;
    GxNodeTree* tree = Tree();
    if (tree && line.lineNode) {
        for (GxNode* glyph = line.lineNode->FirstChild(); glyph; glyph = glyph->NextSibling())
            glyph->SetVisible(0);
    }
    // One pass gives the whole width and the first i characters wider than
    // the block: the i-th crosses its right edge and is shown only by fonts
    // of a non-zero type.
    int32_t shown = length;
    int64_t sum = 0;
    if (GxFontResource* f = font; f && length > 0) {
        const int64_t limit = width;
        int32_t i = 0;
        do
            sum += f->Advance(text[i++]);
        while (i < length && sum <= limit);
        if (sum > limit)
            shown = f->fontType != 0 ? i : i - 1;
        for (; i < length; i++)
            sum += f->Advance(text[i]);
    }
    // The copy first: text may point into this line's own buffer.
    DynArray<char16_t> copy;
    copy.SetCount((int64_t)length + 1);
    std::copy(text, text + length, copy.data);
    copy[length] = 0;
    line.text = copy;
    line.width = (int32_t)std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX);
    shownCounts[row] = shown;
    if (tree)
        LayoutLine(row);
}

void GxTextBlock::HideGlyph(GxTextLine& line, int32_t j)
{
    if (j < line.glyphs.count && line.glyphs[j])
        line.glyphs[j]->SetVisible(0);
}

void GxTextBlock::LayoutLine(int32_t row)
{
    GxNodeTree* tree = Tree();
    if (!tree || !font || !glyphAction || row < 0 || row >= lineCount || row < firstLine ||
        (int64_t)row >= (int64_t)firstLine + visibleLines)
        return;
    GxTextLine& line = lines[row];
    const int32_t length = TextLength(row);
    const char16_t* text = LineText(row);
    if (line.glyphs.count < length) {
        int32_t old = line.glyphs.count;
        line.glyphs.SetCount(length);
        for (int32_t j = old; j < length; j++)
            line.glyphs[j] = nullptr;
    }
    // The line's width was measured when its text was set.
    int64_t offset = 0;
    if (alignment == kCentred)
        offset = ((int64_t)width - line.width) / 2;
    else if (alignment == kRight)
        offset = (int64_t)width - line.width;
    if (length == 0)
        return;
    if (!line.lineNode) {
        line.lineNode = new GxNode();
        line.lineNode->SetZDepth(row + 65536);
        tree->AttachNode(this, line.lineNode);
    }
    line.lineNode->SetPosition(PixelsToFixed(offset), PixelsToFixed((int64_t)lineHeight * (row - firstLine)));

    const int32_t end = (int32_t)std::min<int64_t>((int64_t)firstChar + LineLength(row), length);
    int64_t x = 0;
    for (int32_t j = firstChar; j < end; j++) {
        const char16_t c = text[j];
        const int32_t index = font->GlyphFrame(c) ? font->GlyphIndex(c) : -1;
        if (index < 0 || index >= glyphAction->frameCount || glyphAction->frames[index].width < 1) {
            HideGlyph(line, j);
        } else {
            GxSprite*& glyph = line.glyphs[j];
            if (!glyph) {
                glyph = new GxSprite(font, owner);
                glyph->SetActionByName(glyphAction->name);
                glyph->zDepth = j; // attached in place, usually at the end
                tree->AttachNode(line.lineNode, glyph);
            }
            glyph->hitTestable = owner ? 1 : 0;
            glyph->SetFrame(index);
            glyph->SetVisible(1);
            glyph->SetPosition(PixelsToFixed(x), 0);
            glyph->SetScalingQuality(1);
            glyph->SetZDepth(j);
        }
        x += font->Advance(c);
    }
    // Glyph sprites are the line node's children; each one's depth is its
    // position. Those outside the shown range go rather than hide: a line
    // scrolled along a long text keeps sprites for what it shows only, not
    // one for every position it ever showed.
    for (GxNode* glyph = line.lineNode->FirstChild(); glyph;) {
        GxNode* next = glyph->NextSibling();
        const int32_t j = glyph->zDepth;
        if (j < firstChar || j >= end) {
            if (j >= 0 && j < line.glyphs.count && line.glyphs[j] == glyph)
                line.glyphs[j] = nullptr;
            tree->DeleteNode(glyph);
        }
        glyph = next;
    }
}

void GxTextBlock::RelayoutWindow()
{
    GxNodeTree* tree = Tree();
    for (int64_t row = firstLineAtLastLayout; row < (int64_t)firstLineAtLastLayout + visibleLines && row < lineCount;
         row++) {
        GxTextLine& line = lines[row];
        line.glyphs.Clear();
        if (line.lineNode && tree)
            tree->DeleteNode(line.lineNode);
        line.lineNode = nullptr;
    }
    for (int64_t row = firstLine; row < (int64_t)firstLine + visibleLines && row < lineCount; row++)
        LayoutLine((int32_t)row);
    firstLineAtLastLayout = firstLine;
}

int32_t GxTextBlock::LineDown()
{
    if ((int64_t)firstLine + visibleLines < lineCount) {
        firstLine++;
        RelayoutWindow();
    }
    return firstLine;
}

int32_t GxTextBlock::LineUp()
{
    if (firstLine > 0) {
        firstLine--;
        RelayoutWindow();
    }
    return firstLine;
}

int32_t GxTextBlock::PageDown()
{
    if ((int64_t)firstLine + visibleLines >= lineCount)
        return 0;
    const int32_t before = firstLine;
    firstLine = std::min(firstLine + visibleLines, lineCount - visibleLines);
    RelayoutWindow();
    return firstLine - before;
}

int32_t GxTextBlock::PageUp()
{
    if (firstLine <= 0)
        return 0;
    const int32_t before = firstLine;
    firstLine = std::max(firstLine - visibleLines, 0);
    RelayoutWindow();
    return before - firstLine;
}

void GxTextBlock::SetFirstChar(int32_t index)
{
    firstChar = std::max(index, 0);
    for (int32_t row = 0; row < lineCount; row++) {
        DynArray<char16_t> copy = lines[row].text;
        SetChars(copy.count ? copy.data : kEmptyText, TextLength(row), row);
    }
    firstCharAtLastRelayout = firstChar;
}

void GxTextBlock::AddedToTree()
{
    ComputeTransform();
    MarkDirty();
    for (int32_t row = 0; row < lineCount; row++)
        LayoutLine(row);
}

void GxTextBlock::Invalidate(int)
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    if (!engine || !IsVisibleInTree(this, false))
        return;
    for (const GxTextLine& line : lines) {
        if (!line.lineNode)
            continue;
        GxRect area = GxRect::Empty();
        for (GxNode* glyph = line.lineNode->FirstChild(); glyph; glyph = glyph->NextSibling())
            area.Merge(glyph->ownBounds);
        if (area.Valid())
            engine->dirtyRects.AddRect(area);
    }
}

GxNode* GxTextBlock::Clone()
{
    GxTextBlock* copy = new GxTextBlock(font, width, height, spacing, alignment, nullptr);
    for (int32_t row = 0; row < lineCount; row++)
        copy->SetChars(LineText(row), TextLength(row), row);
    return copy;
}
