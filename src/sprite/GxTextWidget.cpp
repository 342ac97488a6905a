// The text widget: content built on joining the tree, the cursor, focus and
// hover, the editing keys with line splitting and re-indentation on '}',
// stylus placement, and drag selection. Edits work on a copy of the line and
// store it back into the text block, which lays out only what changed.
#include "sprite/GxTextWidget.h"

#include <algorithm>
#include <climits>
#include <new>

#include "device/KeyNames.h"
#include "device/PauseClock.h"
#include "foundation/EngineString.h"
#include "sprite/GxBevelElement.h"
#include "sprite/GxBox.h"
#include "sprite/GxBoxResource.h"
#include "sprite/GxEventDispatcher.h"
#include "sprite/GxFontResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxTextBlock.h"

// Runs a text box whose characters live in a GxTextBlock under a container node. AddedToTree
// builds the nodes once; keys, stylus presses and drags then change line, row, offset and column,
// and PositionCursor turns these into the cursor's place. line counts from the start of the text
// and row from the top of the window. The place within a line is offset + column, where offset is
// the number of characters scrolled off to the left. PositionCursor also clamps column and reports
// a changed line, so handlers call it after moving.
bool (*GxTextWidget::gameActiveHook)() = nullptr;
bool (*GxTextWidget::modalScopeHook)(void* actor) = nullptr;

namespace {

// The direction pad reaches widgets as its extended key codes (on a desktop
// the arrow keys are the pad); in a text it moves the cursor as arrows do.
SDLKey CursorKeyOf(SDLKey sym)
{
    switch (static_cast<int>(sym)) {
    case KEY_POCKET_UP:
        return SDLK_UP;
    case KEY_POCKET_DOWN:
        return SDLK_DOWN;
    case KEY_POCKET_LEFT:
        return SDLK_LEFT;
    case KEY_POCKET_RIGHT:
        return SDLK_RIGHT;
    default:
        return sym;
    }
}

// Line nodes get depth 65536 + row, so this depth lies beyond those of rows 0 to 511.
constexpr int32_t kCursorDepth = 66048;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kCtrlKeys[] = {SDLK_c, SDLK_v, SDLK_x, SDLK_z, SDLK_y, SDLK_r};

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

uint32_t OrBlack(uint32_t colour) { return colour ? colour : kOpaqueBlack; }

int32_t Length32(size_t n) { return (int32_t)std::min<size_t>(n, INT32_MAX); }

// Deletes a subtree that no tree will delete.
void DeleteDetached(GxNode* node)
{
    while (GxNode* child = node->FirstChild())
        DeleteDetached(child);
    delete node;
}

} // namespace

GxTextWidget::GxTextWidget(GxFontResource* f, int32_t w, int32_t h, int32_t align, void* ownerActor, int multi,
                           int canEdit, int withBevel, int withPlate, int focus, uint32_t bevelCol, uint32_t cursorCol,
                           uint32_t plateCol, const GxWidgetStyle& style)
    : bevelColor(OrBlack(bevelCol)), cursorColor(OrBlack(cursorCol)), hoverXform(style.xform), font(f), width(w),
      height(h), bevelled(withBevel ? 1 : 0), plated(withPlate ? 1 : 0), editable(canEdit ? 1 : 0),
      hasFocus(focus ? 1 : 0), multiLine(multi ? 1 : 0), alignment(align), plateColor(OrBlack(plateCol))
{
    owner = ownerActor;
    if (!ownerActor)
        for (uint32_t key : kCtrlKeys)
            GxEventDispatcher::AddAccelerator(this, key);
}

GxTextWidget::~GxTextWidget()
{
    // The tree deletes the content before the widget; a widget deleted on
    // its own takes its content along, before the resources it shows go.
    for (GxNode* child = FirstChild(); child; child = child->NextSibling()) {
        // The container is looked up among the live children and not used directly, because after
        // the tree has deleted it the pointer is stale.
        if (child != container)
            continue;
        if (GxNodeTree* tree = Tree(); tree && IsAttached())
            tree->DeleteNode(container);
        else
            DeleteDetached(container);
        break;
    }
    container = nullptr;
    delete plateResource;
    delete cursorResource;
    delete bevel;
}

int32_t GxTextWidget::GlyphHeight() const
{
    return font ? font->FirstFrameDeltaY() : 0;
}

int32_t GxTextWidget::VisibleRows() const
{
    return textBlock ? std::max(textBlock->visibleLines, 0) : 0;
}

int32_t GxTextWidget::LastLine() const
{
    return textBlock ? std::max(textBlock->lineCount - 1, 0) : 0;
}

int32_t GxTextWidget::TextX() const
{
    return bevelled ? 1 : 0;
}

int32_t GxTextWidget::TextY() const
{
    if (multiLine)
        return bevelled ? 1 : 0;
    // A single line is centred: height 20 and glyph height 12 give 4. A font taller than the
    // widget gives a negative start.
    return (height - GlyphHeight()) / 2;
}

bool GxTextWidget::InModalScope() const
{
    // Without a hook every widget is in scope. The hook is given the parent's owner, not the
    // widget's own.
    return !modalScopeHook || modalScopeHook(parent ? parent->owner : nullptr);
}

void GxTextWidget::AddedToTree()
{
    GxNode::AddedToTree();
    GxRenderEngine* engine = GxRenderEngine::Instance();
    GxNodeTree* tree = engine ? engine->tree : nullptr;
    if (container || !tree)
        return;
    container = new (std::nothrow) GxNode();
    if (!container)
        return;
    tree->AttachNode(this, container);

    // An alpha byte of 1 in the plate colour gives an editable widget a plate even when plated is
    // 0.
    if (plated || (editable && (plateColor >> 24) == 1)) {
        plateResource = new (std::nothrow)
            GxBoxResource(EngineString("TextWidget Plate"), width, height, plateColor, GxBoxResource::kFilled);
        if (plateResource && (plateNode = new (std::nothrow) GxBox(plateResource))) {
            plateNode->owner = owner;
            tree->AttachNode(container, plateNode);
        }
    }

    // Editable text stays left-aligned because PositionCursor and the stylus code measure from the
    // block's left edge and add no alignment offset.
    const int32_t blockAlignment = editable || !owner ? 0 : alignment;
    // The bevel takes one pixel on each side: width 100 leaves 98, starting at x 1. A single-line
    // block is one glyph high, so with spacing 0 just one line fits.
    textBlock = new (std::nothrow) GxTextBlock(font, bevelled ? width - 2 : width,
                                               multiLine ? height : GlyphHeight(), 0, blockAlignment, owner);
    if (textBlock) {
        textBlock->SetPosition(GxFixedFromPixel(TextX()), GxFixedFromPixel(TextY()));
        tree->AttachNode(container, textBlock);
    }

    if (bevelled && (bevel = new (std::nothrow) GxBevelElement(width, height, bevelColor, owner))) {
        bevel->Attach(engine, container);
        bevel->Place();
    }

    // The content is in place by now, so read-only text still shows. An owned widget gets a cursor
    // and joins the dispatcher only if the hook is set and answers true at this moment.
    if (!editable || (owner && !(gameActiveHook && gameActiveHook())))
        return;
    GxEventDispatcher* dispatcher = GxEventDispatcher::Instance();
    dispatcher->AddWidget(this);
    CreateCursor();
    if (hasFocus)
        dispatcher->SetFocusTo(this);
}

void GxTextWidget::CreateCursor()
{
    GxNodeTree* tree = Tree();
    if (cursorNode || !textBlock || !tree)
        return;
    cursorResource = new (std::nothrow) GxBoxResource(EngineString("GxTextWidget cursor"), 2, GlyphHeight(),
                                                      cursorColor, GxBoxResource::kFilled);
    if (!cursorResource || !(cursorNode = new (std::nothrow) GxBox(cursorResource)))
        return;
    // Hidden until FocusChanged or PositionCursor shows it. As a child of the text block it is
    // placed relative to the text, without the bevel margin.
    cursorNode->visible = 0;
    cursorNode->zDepth = kCursorDepth;
    tree->AttachNode(textBlock, cursorNode);
}

std::u16string GxTextWidget::Chars(int32_t l) const
{
    if (!textBlock || l < 0 || l >= textBlock->lineCount)
        return std::u16string();
    return std::u16string(textBlock->LineText(l), (size_t)textBlock->TextLength(l));
}

void GxTextWidget::StoreLine(int32_t l, const std::u16string& text)
{
    // The block grows if l lies past its last line. It measures the text up to the first 0, so a 0
    // inside would cut the line.
    textBlock->SetTextWide(text.c_str(), l);
}

void GxTextWidget::SetOffset(int32_t value)
{
    value = std::max(value, 0);
    // Both values are compared so that a block whose own firstChar differs is brought back in
    // step. SetFirstChar goes through every line, hence the early return.
    if (value == offset && value == textBlock->firstChar)
        return;
    offset = value;
    textBlock->SetFirstChar(value);
}

void GxTextWidget::PositionCursor()
{
    if (!cursorNode || !editable || !GxRenderEngine::Instance() || !textBlock)
        return;
    const int32_t shown = textBlock->LineLength(line);
    column = std::clamp(column, 0, shown);
    const int32_t length = textBlock->TextLength(line);
    const char16_t* text = textBlock->LineText(line) + std::min(offset, length);
    // column counts from the first character shown: offset 3 and column 2 mean position 5 in the
    // line, and x is then the width of characters 3 and 4.
    const int32_t x = font ? font->TextWidthWideN(text, column) : 0;
    cursorNode->SetVisible(hasFocus ? 1 : 0);
    cursorNode->SetPosition(GxFixedFromPixel(x),
                            (GxFixed)std::clamp<int64_t>((int64_t)textBlock->lineHeight * row * kGxFixedOne,
                                                         INT32_MIN, INT32_MAX));
    if (line != lastLine) {
        NotifyListeners(kGxWidgetLineChanged, 0, 0);
        lastLine = line;
    }
}

void GxTextWidget::GetLineText(EngineString& out, int32_t l)
{
    if (!textBlock || l < 0 || l >= textBlock->lineCount)
        return;
    out = EngineString::FromWide(textBlock->LineText(l));
}

void GxTextWidget::FocusChanged(int focus)
{
    if (!editable)
        return;
    if (cursorNode)
        cursorNode->SetVisible(focus ? 1 : 0);
    // hasFocus still holds the old value while the listeners run, and losing the focus sends no
    // notification.
    if (focus)
        NotifyListeners(kGxWidgetFocusGained, 0, 0);
    hasFocus = focus ? 1 : 0;
}

void GxTextWidget::MouseHover(int, int entered)
{
    if (!editable || !container)
        return;
    // Leaving is handled without the scope test, so a tint cannot stick when the scope changes
    // during a hover.
    if (!entered)
        container->SetColorXform(GxColorXform::Identity());
    else if (InModalScope())
        container->SetColorXform(hoverXform);
}

// --- keys --------------------------------------------------------------------

int GxTextWidget::KeyEvent(const SDL_Event& event)
{
    // A read-only or out-of-scope widget answers 1 without acting; 0 comes back for events other
    // than a key press and for characters below 32 that no case takes.
    if (!editable || !InModalScope())
        return 1;
    if (!GxRenderEngine::Instance() || event.type != SDL_KEYDOWN || !textBlock)
        return 0;
    const SDL_keysym& key = event.key.keysym;
    const int32_t lineBefore = line, offsetBefore = offset;
    const int32_t shown = textBlock->LineLength(line);
    std::u16string work = Chars(line);
    const int32_t length = Length32(work.size());
    column = std::clamp(column, 0, shown);
    const int32_t columnBefore = column;
    // The edit position; a line shorter than the offset is edited at its end.
    const int32_t position = std::min(offset + column, length);
    bool selecting = false;

    const SDLKey sym = CursorKeyOf(key.sym);
    switch (sym) {
    case SDLK_BACKSPACE:
        // The character to delete lies just left of the window: offset 4 and column 0 remove
        // character 3 and scroll to offset 3. If the line ends before that, only the scroll
        // happens.
        if (offset > 0 && column == 0) {
            if (offset - 1 < length) {
                work.erase((size_t)offset - 1, 1);
                StoreLine(line, work);
            }
            SetOffset(offset - 1);
            DropEmptiedLine(true, offset);
        } else if (column > 0) {
            work.erase((size_t)position - 1, 1);
            StoreLine(line, work);
            column--;
            DropEmptiedLine(true, position - 1);
        } else {
            DropEmptiedLine(true, position);
        }
        break;
    case SDLK_DELETE:
        if (column < shown) {
            work.erase((size_t)position, 1);
            StoreLine(line, work);
        }
        DropEmptiedLine(false, position);
        break;
    case SDLK_LEFT:
        if (offset > 0 && column == 0)
            SetOffset(offset - 1);
        else if (column > 0)
            column--;
        selecting = true;
        break;
    case SDLK_RIGHT:
        // At the right edge the text scrolls until its last character shows: length 10 with 4
        // shown stops at offset 6.
        if (column > shown - 1) {
            if (offset < length - shown)
                SetOffset(offset + 1);
        } else {
            column++;
        }
        selecting = true;
        break;
    case SDLK_HOME:
        column = 0;
        SetOffset(0);
        selecting = true;
        break;
    case SDLK_END:
        SetOffset(length - shown);
        column = shown;
        selecting = true;
        break;
    case SDLK_RETURN:
        // Listeners run before the split. work was copied earlier, so a change they make to this
        // line is overwritten when SplitLine stores it.
        NotifyListeners(kGxWidgetReturn, 0, (intptr_t)&event);
        if (multiLine)
            SplitLine(work, position);
        break;
    default:
        if (multiLine && (sym == SDLK_UP || sym == SDLK_DOWN)) {
            if (sym == SDLK_UP) {
                line = std::max(line - 1, 0);
                if (--row < 0) {
                    row = 0;
                    textBlock->LineUp();
                }
            } else {
                line = std::min(line + 1, LastLine());
                // On the last of 5 rows, row 4 steps to 5, goes back to 4, and the block is asked
                // to scroll by one line.
                if (++row >= VisibleRows()) {
                    row = std::max(VisibleRows() - 1, 0);
                    textBlock->LineDown();
                }
            }
            selecting = true;
            break;
        }
        if (multiLine && (sym == SDLK_PAGEUP || sym == SDLK_PAGEDOWN)) {
            // The block answers how far it really scrolled, so line moves by that much and row
            // stays put.
            if (sym == SDLK_PAGEUP)
                line = std::max(line - textBlock->PageUp(), 0);
            else
                line = std::min(line + textBlock->PageDown(), LastLine());
            PositionCursor();
            selecting = true;
            break;
        }
        if (key.unicode < 32)
            return 0;
        if (length >= kMaxLineChars)
            break;
        work.insert((size_t)position, 1, (char16_t)key.unicode);
        if (key.unicode == '}')
            Reindent(work);
        StoreLine(line, work);
        column++;
        // With 6 characters shown and the cursor after them, column steps to 7, offset goes up by
        // one, and PositionCursor clamps column to 6, right after the typed character.
        if (column > textBlock->LineLength(line))
            SetOffset(offset + 1);
        NotifyListeners(kGxWidgetCharTyped, (intptr_t)key.sym, (intptr_t)&event);
        break;
    }

    // Must come before the selection end is read, because it clamps column.
    PositionCursor();
    if (selecting) {
        // Selection columns are stored as offset + column, so later scrolling does not shift them.
        // Moving without Shift drops the anchor.
        if (SDL_GetModState() & (KMOD_LSHIFT | KMOD_RSHIFT)) {
            // The anchor is where the cursor stood before the key.
            if (anchorLine == -1) {
                anchorLine = lineBefore;
                anchorColumn = offsetBefore + columnBefore;
            }
            endLine = line;
            endColumn = offset + column;
        } else {
            anchorLine = -1;
        }
    }
    return 1;
}

void GxTextWidget::DropEmptiedLine(bool backspace, int32_t position)
{
    // LineLength is 0 for an empty line and also for one scrolled out to the left; TextLength
    // tells them apart.
    if (textBlock->LineLength(line) > 0)
        return;
    if (textBlock->TextLength(line) == 0) {
        RemoveLine(line);
        if (backspace)
            SetOffset(0);
        return;
    }
    // Characters left of the window still belong to the line: it stays, and
    // scrolls back to show where the cursor is.
    if (backspace) {
        // Moving the offset into column keeps the position: backspace at offset 5 on 5 characters
        // leaves 4 characters at offset 4, which becomes column 4 at offset 0.
        column = position;
        SetOffset(0);
    }
}

void GxTextWidget::RemoveLine(int32_t l)
{
    const int32_t count = textBlock->lineCount;
    for (int32_t i = l; i < count - 1; i++)
        StoreLine(i, Chars(i + 1));
    if (count > 0)
        StoreLine(count - 1, std::u16string());
}

void GxTextWidget::SplitLine(std::u16string& work, int32_t position)
{
    // A split adds up to two lines; at the limit Return keeps every line.
    if (textBlock->lineCount > kMaxLines - 2)
        return;
    const std::u16string rest = work.substr((size_t)position);
    work.resize((size_t)position);
    StoreLine(line, work);
    column = 0;
    SetOffset(0);
    line++;
    row++;
    const int32_t visible = VisibleRows();
    if (row >= visible) {
        row = std::max(visible - 1, 0);
        if (line <= textBlock->lineCount - 1) {
            textBlock->LineDown();
        } else if (line == textBlock->lineCount) {
            // LineDown moves only when a line lies below the window, so a cursor past the last
            // line first adds an empty one.
            StoreLine(line, std::u16string());
            textBlock->LineDown();
        }
    }
    const int32_t last = textBlock->lineCount - 1;
    if (line <= last) {
        for (int32_t i = last; i >= line; i--)
            StoreLine(i + 1, Chars(i));
    }
    // A line past the end is made to hold the rest rather than lose it.
    StoreLine(line, rest);
}

bool GxTextWidget::Reindent(std::u16string& work)
{
    // Trailing blanks are cut even when the function then answers false, and the caller stores the
    // shortened text.
    while (!work.empty() && (work.back() == u' ' || work.back() == 0))
        work.pop_back();
    const size_t first = work.find_first_not_of(u' ');
    if (first == std::u16string::npos || work[first] != u'}')
        return false;
    int32_t depth = 0;
    // Searches upward from the line above. Each '}' met cancels one later '{', and the first '{'
    // left over sets the indentation.
    for (int32_t l = line - 1; l >= 0; l--) {
        const std::u16string above = Chars(l);
        for (size_t j = 0; j < above.size(); j++) {
            if (above[j] == u'}') {
                depth++;
            } else if (above[j] == u'{') {
                if (depth > 0) {
                    depth--;
                    continue;
                }
                if (j + (work.size() - first) > (size_t)kMaxLineChars)
                    return false;
                // The new brace goes under the opening one: '{' at index 4 turns eight spaces and
                // '}' into four spaces and '}'. At offset 0 column becomes 4, and the caller's
                // step makes it 5.
                work = std::u16string(j, u' ') + work.substr(first);
                // One before the end: the typed character's step puts the
                // cursor after the line's last character.
                column = Length32(work.size()) - 1 - offset;
                return true;
            }
        }
    }
    return false;
}

// --- stylus ------------------------------------------------------------------

void GxTextWidget::MoveRow(int32_t newRow)
{
    line += newRow - row;
    row = newRow;
    if (line < 0) {
        line = 0;
        row = 0;
    }
    line = std::min(line, LastLine());
}

void GxTextWidget::MouseClick(int state, int32_t x, int32_t y)
{
    if (!editable || !textBlock)
        return;
    bool single = false;
    if (state == kGxLeftDown) {
        const uint32_t now = ticks_get();
        // For presses at 1000, 1300 and 1400 ms, the second is a quick repeat and clears
        // lastClick, so the third counts as single again. Unsigned subtraction survives a wrap of
        // the tick counter.
        if (now - lastClick > 499) {
            lastClick = now;
            single = true;
        } else {
            lastClick = 0;
        }
    }
    if (!InModalScope())
        return;

    if (state == kGxLeftDown) {
        const int32_t lineHeight = std::max(textBlock->lineHeight, 1);
        MoveRow(std::clamp((y - TextY()) / lineHeight, 0, std::max(VisibleRows() - 1, 0)));
        // The nearest character boundary to x, measured from the first
        // character shown.
        const int32_t shown = textBlock->LineLength(line);
        const int32_t length = textBlock->TextLength(line);
        const char16_t* text = textBlock->LineText(line) + std::min(offset, length);
        const int64_t tx = (int64_t)x - TextX();
        column = shown;
        int64_t f = 0;
        for (int32_t i = 0; i < shown && font; i++) {
            const int64_t g = font->Advance(text[i]);
            f += g;
            if (tx < f) {
                // The half-way point belongs to the left boundary: in a first character 10 wide, 5
                // gives column 0 and 6 gives column 1.
                column = tx > f - g / 2 ? i + 1 : i;
                break;
            }
        }
        PositionCursor();
        GxEventDispatcher::Instance()->SetFocusTo(this);
        // A quick second press moves the cursor but sets no anchor. An anchorLine of 0 or more is
        // also what lets MouseMove extend the selection.
        if (single) {
            anchorLine = line;
            anchorColumn = offset + column;
        }
    } else if (state == kGxRightDown) {
        const GxTransform& t = compositeTransform;
        const int64_t sx = ((int64_t)t.xScale * x + t.x + 64) >> kGxFixedShift;
        const int64_t sy = ((int64_t)t.yScale * y + t.y + 64) >> kGxFixedShift;
        NotifyListeners(kGxWidgetRightTap, (intptr_t)sx, (intptr_t)sy);
    } else if (state == kGxLeftUp && anchorLine >= 0) {
        endLine = line;
        endColumn = offset + column;
        // Ends the drag, since MouseMove does nothing while anchorLine is below 0.
        anchorLine = -1;
    }
}

void GxTextWidget::MouseMove(int buttonDown, int32_t x, int32_t y)
{
    if (!editable || !textBlock || !buttonDown || anchorLine < 0)
        return;
    const int32_t h = std::max(height, 1);
    if (y >= h - 1) {
        // LineDown answers the window's first line, which matches row 0; MoveRow below then
        // carries both to the row under the pointer.
        line = textBlock->LineDown();
        row = 0;
        PositionCursor();
        y = h - 1;
    } else if (y < 1) {
        line = textBlock->LineUp();
        row = 0;
        PositionCursor();
        y = 0;
    }
    const int32_t visible = VisibleRows();
    // Rows share the height evenly: 5 rows in 50 pixels put y 49 at 4.9, so row 4.
    const int32_t newRow = (int32_t)((float)visible * (float)y / (float)h);
    MoveRow(std::clamp(newRow, 0, std::max(visible - 1, 0)));
    // The first character boundary at or past x, measured from the first
    // character shown.
    const int32_t shown = textBlock->LineLength(line);
    const int32_t length = textBlock->TextLength(line);
    const char16_t* text = textBlock->LineText(line) + std::min(offset, length);
    const int64_t tx = (int64_t)x - TextX();
    column = shown;
    int64_t f = 0;
    for (int32_t i = 0; i < shown && font; i++) {
        // With characters 10 wide, a tx of 12 passes the boundaries 0 and 10 and takes 20, column
        // 2, where a click would choose column 1.
        if (f >= tx) {
            column = i;
            break;
        }
        f += font->Advance(text[i]);
    }
    PositionCursor();
    endLine = line;
    endColumn = offset + column;
}
