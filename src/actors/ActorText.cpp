// Actor texts: layout of the widget from the text and its font, setting,
// reading back and measuring texts of one or several lines.
#include "actors/ActorText.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"
#include "sprite/GxColorXform.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxTextBlock.h"
#include "sprite/GxTextWidget.h"
#include "sprite/GxVault.h"

namespace {

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

GxNodeId NextTextNodeId()
{
    // The counter is shared by all text widgets and only rises, so an id is not given out twice:
    // the first is 5 * 2^40, the next one more.
    static GxNodeId next = int64_t(5) << 40;
    return next++;
}

// No vault, no such resource and a resource that is not a font all give null. The SDL error is
// then cleared, so a missing font leaves no stale error for later code to read.
GxFontResource* FindFont(const EngineString& name)
{
    GxVault* vault = ActorVault();
    GxResource* r = vault ? vault->GetResource(kGxTagFont, name) : nullptr;
    GxFontResource* font = r ? r->ToFontResource() : nullptr;
    if (!font)
        SDL_ClearError();
    return font;
}

std::u16string Units(const EngineString& s)
{
    // Wide text is copied as it is; narrow text is widened character by character, so one char
    // becomes one unit. Null character data gives an empty string.
    std::u16string out;
    if (s.IsWide()) {
        if (const char16_t* w = s.GetWide())
            out.assign(w, w + s.Length());
    } else if (const char* c = s.GetChars()) {
        for (int32_t i = 0; i < s.Length(); i++)
            out.push_back(widen_char(c[i]));
    }
    return out;
}

std::vector<std::u16string> SplitLines(const std::u16string& text)
{
    // Starts with one piece, so even an empty text counts as one line. A line feed at the end
    // opens an empty last piece: "a\nb\n" gives "a", "b" and "".
    std::vector<std::u16string> pieces(1);
    for (char16_t c : text) {
        if (c == u'\n')
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    return pieces;
}

int32_t WidthOf(GxFontResource* font, const std::u16string& line)
{
    return font && !line.empty() ? font->TextWidthWideN(line.c_str(), static_cast<int32_t>(line.size())) : 0;
}

bool InPackagedOrRunningGame()
{
    return TheEngine && (TheEngine->running || TheEngine->fromPackage);
}

} // namespace

int32_t FontLineHeight(GxFontResource* font)
{
    GxSpriteAction* first = font && font->ActionCount() > 0 ? font->ActionAt(0) : nullptr;
    GxRleFrame* frame = first ? first->Frame(0) : nullptr;
    return frame && frame->height > 0 ? frame->height : 1;
}

ActorText::ActorText(const EngineString& text, int32_t x, int32_t y, int32_t alignment, Actor* owner, int32_t r,
                     int32_t g, int32_t b, const EngineString& name, int32_t first, int32_t count, uint8_t edit,
                     uint8_t bevelled, uint8_t plated, uint8_t focused, int32_t bevelRgb, int32_t cursorRgb,
                     int32_t plateRgb)
    : fontName(name), initialText(text), firstChar(first), charCount(count), editable(edit), bevel(bevelled),
      plate(plated), focus(focused), bevelColour(bevelRgb), cursorColour(cursorRgb), plateColour(plateRgb),
      shownText(text)
{
    // Without the font the constructor ends here with no widget and no count taken; SetText then
    // does nothing and GetText gives an empty text.
    font = FindFont(fontName);
    if (!font)
        return;

    // Editable texts are laid out with a placeholder for every character.
    std::u16string layout = Units(text);
    // Stays true for a text of spaces, tabs and line ends only. Each character is tested before
    // the placeholder replaces it, as afterwards every blank but the line feed would look like an
    // O.
    bool blank = true;
    for (char16_t& c : layout) {
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            blank = false;
        // The width then depends on the number of characters and not on which they are: "il" is
        // measured as "OO". Line feeds stay, so the lines are still split where the text splits
        // them.
        if (editable && c != u'\n')
            c = u'O';
    }
    const std::vector<std::u16string> lines = SplitLines(layout);
    // A line feed at the end counts here, so "a\n" makes a multi-line widget two lines high.
    const int32_t lineCount = static_cast<int32_t>(lines.size());
    int32_t textWidth = 0;
    for (const std::u16string& l : lines)
        textWidth = std::max(textWidth, WidthOf(font, l));
    if (alignment != 1 && alignment != 2)
        alignment = 0;
    if (editable && !plate)
        plateColour = 0x01000000;
    const int32_t lineHeight = FontLineHeight(font);
    // The product is taken in 64 bits and capped, so a text with very many lines cannot overflow
    // the height.
    const int32_t height = static_cast<int32_t>(std::min<int64_t>(int64_t(lineHeight) * lineCount, INT32_MAX));
    widget = new GxTextWidget(font, textWidth, height, alignment, owner, lineCount >= 2, editable, bevel, plate,
                              focus, static_cast<uint32_t>(bevelColour), static_cast<uint32_t>(cursorColour),
                              static_cast<uint32_t>(plateColour), GxWidgetStyle());
    auto clampByte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    widget->SetColorXform(GxColorXform::Make(clampByte(r), clampByte(g), clampByte(b), 0, 0, 0, 255));
    // With an owner 200 wide and a text 50 wide, x becomes 75. Without an owner, -2 is used as a
    // plain offset.
    if (x == -2 && owner)
        x = (owner->Width() - textWidth) / 2;
    if (y == -2 && owner)
        y = (owner->Height() - lineHeight) / 2;
    widget->SetNodeId(NextTextNodeId());
    if (GxNodeTree* tree = Tree())
        tree->AttachNode(owner ? owner->ImageNode() : nullptr, widget);
    widget->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
    // In a packaged or running game an editable text of blanks starts empty: the blanks have only
    // sized the widget. shownText was initialised with them, so it is emptied as well.
    if (!(editable && blank && InPackagedOrRunningGame()))
        SetText(text);
    else
        shownText = EngineString();
    // Taken only once the font is in use by a widget; the destructor gives it back.
    font->refCount++;
    // While the game runs, the owner's bounds are recomputed at once to take in the new widget.
    if (TheEngine && TheEngine->running && owner)
        if (GxImage* node = owner->ImageNode())
            if (GxNodeTree* tree = Tree())
                tree->RecomputeBounds(node);
}

ActorText::~ActorText()
{
    if (font) {
        if (font->refCount > 0)
            font->refCount--;
        GxVault* vault = ActorVault();
        // The last user frees the font, but only if the vault still holds it.
        if (font->refCount == 0 && vault && vault->HasResource(font))
            vault->FreeResource(font);
        font = nullptr;
    }
    widget.Delete();
}

void ActorText::SetText(const EngineString& text)
{
    if (!widget)
        return;
    // Set before the block is looked at, so the text is remembered even when there is no block to
    // write it to.
    shownText = text;
    GxTextBlock* block = widget->textBlock;
    if (!block)
        return;
    auto written = [&](int32_t row) {
        if (!editable)
            return;
        widget->line = row;
        widget->row = std::max(0, row - block->firstLine);
        widget->column = block->TextLength(row);
        widget->PositionCursor();
    };
    const std::u16string units = Units(text);
    // An empty text blanks every row of the block, not just the first.
    if (units.empty()) {
        for (int32_t row = 0; row < block->lineCount; row++) {
            block->SetTextWide(u"", row);
            written(row);
        }
        return;
    }
    const std::vector<std::u16string> pieces = SplitLines(units);
    for (size_t i = 0; i < pieces.size(); i++) {
        // The piece after the last line feed only when it holds something.
        if (i + 1 == pieces.size() && i > 0 && pieces[i].empty())
            break;
        block->SetTextWide(pieces[i].c_str(), static_cast<int32_t>(i));
        written(static_cast<int32_t>(i));
    }
}

EngineString ActorText::GetText()
{
    if (!widget)
        return EngineString();
    // A single line is returned as the widget gives it, without the trimming done below.
    if (!widget->multiLine) {
        EngineString line;
        widget->GetLineText(line, 0);
        return line;
    }
    GxTextBlock* block = widget->textBlock;
    std::u16string out;
    for (int32_t row = 0; block && row < block->lineCount; row++) {
        std::u16string line;
        if (const char16_t* t = block->LineText(row))
            line = t;
        // Trailing blanks are dropped from fixed texts only; in an editable text they are part of
        // what was entered.
        if (!editable)
            while (!line.empty() && (line.back() == u' ' || line.back() == u'\t'))
                line.pop_back();
        out += line;
        out += u'\n';
    }
    // Each row added a line feed, so the empty rows at the end are cut off here: rows "a", "" and
    // "" give "a". One character always stays, so a block with nothing but empty rows gives a
    // single line feed.
    while (out.size() > 1 && out.back() == u'\n')
        out.pop_back();
    return EngineString::FromWide(out.c_str());
}

void ActorText::TextSize(const EngineString& text, const EngineString& name, int32_t& width, int32_t& height)
{
    // Zeroed before the font is looked up, so the early return already leaves 0 x 0.
    width = height = 0;
    GxFontResource* font = FindFont(name);
    if (!font)
        return;
    const int32_t lineHeight = FontLineHeight(font);
    // The characters themselves are measured, without the placeholders the constructor uses for
    // editable texts. A line feed at the end adds a line to the height.
    const std::vector<std::u16string> lines = SplitLines(Units(text));
    for (const std::u16string& l : lines)
        width = std::max(width, WidthOf(font, l));
    height = static_cast<int32_t>(std::min<int64_t>(int64_t(lineHeight) * int64_t(lines.size()), INT32_MAX));
}
