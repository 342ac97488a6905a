// GxTextWidget: shows an actor's text and, when the text is editable, lets
// the player edit it: a one-line or multi-line editor with a two-pixel bar
// cursor, horizontal scrolling of long lines (one offset for all lines),
// vertical scrolling of the lines, stylus placement and drag selection, an
// optional sunken bevel and background plate, keyboard focus through the
// dispatcher and the soft input panel. The lines, their glyphs and their
// scrolling live in the text block the widget owns; the widget keeps the
// cursor (line, row on screen, column from the offset) and the selection.
//
// Content nodes (container, plate, text block, bevel edges, cursor) are
// built when the widget joins the tree and die with the tree; the widget
// owns the box resources they show. What the widget needs of the game
// (whether a game runs, the modal scope) comes through hooks that the game
// control installs.
#pragma once
#include <cstdint>
#include <string>

#include "sprite/GxWidget.h"

class EngineString;
class GxBevelElement;
class GxBox;
class GxBoxResource;
class GxFontResource;
class GxTextBlock;

class GxTextWidget : public GxWidget {
public:
    // Editing stops growing a line at this many characters and the text at
    // this many lines: typing and Return beyond them are refused.
    static constexpr int32_t kMaxLineChars = 32767;
    static constexpr int32_t kMaxLines = 4096;

    // Colours are 0xAARRGGBB; 0 means opaque black. A widget without an
    // owner actor binds Ctrl with c, v, x, z, y and r as accelerators.
    GxTextWidget(GxFontResource* font, int32_t width, int32_t height, int32_t alignment, void* ownerActor,
                 int multiLine, int editable, int bevelled, int plated, int hasFocus, uint32_t bevelColor,
                 uint32_t cursorColor, uint32_t plateColor, const GxWidgetStyle& style);
    ~GxTextWidget() override;

    void AddedToTree() override;

    int Capabilities() override { return 1; }
    int AcceptsKeys() override { return editable; }
    void FocusChanged(int hasFocus) override;
    void MouseHover(int buttonDown, int entered) override;
    void MouseMove(int buttonDown, int32_t x, int32_t y) override;
    void MouseClick(int state, int32_t x, int32_t y) override;
    int KeyEvent(const SDL_Event& event) override;

    void CreateCursor();
    // Clamps the column to the line, moves the cursor there (shown while the
    // widget has the focus) and tells listeners when the line changed.
    void PositionCursor();
    // Copies a line's text into out; nothing for a line outside the text.
    void GetLineText(EngineString& out, int32_t line);

    // Whether the game runs or was loaded from a package; an editable widget
    // of an actor joins the dispatcher only then. None: it does not.
    static bool (*gameActiveHook)();
    // Whether an actor is inside the current modal scope. None: every actor.
    static bool (*modalScopeHook)(void* actor);

    uint32_t bevelColor;
    uint32_t cursorColor;
    GxColorXform hoverXform;
    GxFontResource* font;
    int32_t width, height;
    uint8_t bevelled;
    uint8_t plated;
    uint8_t editable;
    int32_t column = 0;
    int32_t offset = 0;
    uint32_t lastClick = 0;
    GxNode* container = nullptr;
    GxBevelElement* bevel = nullptr;
    GxBoxResource* plateResource = nullptr;
    GxBoxResource* cursorResource = nullptr;
    GxBox* plateNode = nullptr;
    GxBox* cursorNode = nullptr;
    GxTextBlock* textBlock = nullptr;
    uint8_t hasFocus;
    int32_t lastLine = 0;
    int32_t line = 0;
    int32_t row = 0;
    uint8_t multiLine;
    int32_t anchorLine = -1, anchorColumn = -1;
    int32_t endLine = -1, endColumn = -1;
    int32_t alignment;
    uint32_t plateColor;

private:
    bool InModalScope() const;
    int32_t GlyphHeight() const;
    int32_t VisibleRows() const;
    int32_t LastLine() const;
    std::u16string Chars(int32_t l) const;
    void StoreLine(int32_t l, const std::u16string& text);
    void SetOffset(int32_t value);
    // After Backspace or Delete: a line left empty goes, the lines below
    // move up.
    void DropEmptiedLine(bool backspace, int32_t position);
    void RemoveLine(int32_t l);
    void SplitLine(std::u16string& work, int32_t position);
    bool Reindent(std::u16string& work);
    // Moves the cursor's row, and the line with it, within the window.
    void MoveRow(int32_t newRow);
    // Pixel offsets of the text inside the widget.
    int32_t TextX() const;
    int32_t TextY() const;
};
