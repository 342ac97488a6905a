// ActorText: a text actor's text, shown in a bitmap font of the vault by a
// text widget under the actor's image node. It owns the widget and remembers
// how it was made, so that the actor can make a new one when the text no
// longer fits, copy it to a clone, and read the text back (an editable text
// can be changed by the player through the widget).
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"
#include "sprite/GxTextWidget.h"

class Actor;
class GxFontResource;

class ActorText {
public:
    // x, y: offsets in the owner (-2 centres); alignment 1 centred, 2 right,
    // anything else left; r, g, b: the widget's colour. No font of that name
    // makes no widget.
    ActorText(const EngineString& text, int32_t x, int32_t y, int32_t alignment, Actor* owner, int32_t r,
              int32_t g, int32_t b, const EngineString& fontName, int32_t firstChar, int32_t charCount,
              uint8_t editable, uint8_t bevel, uint8_t plate, uint8_t focus, int32_t bevelColour,
              int32_t cursorColour, int32_t plateColour);
    virtual ~ActorText();
    ActorText(const ActorText&) = delete;
    ActorText& operator=(const ActorText&) = delete;

    void SetText(const EngineString& text);
    EngineString GetText();
    // The size of a text in a font of the vault; 0 x 0 without the font.
    static void TextSize(const EngineString& text, const EngineString& fontName, int32_t& width, int32_t& height);

    GxFontResource* font = nullptr; // counted
    // Made here, owned by the tree (GxNode.h): emptied when it goes with the
    // owner's node.
    GxHeld<GxTextWidget> widget;
    EngineString fontName;
    EngineString initialText;
    int32_t firstChar = 0, charCount = 0;
    uint8_t editable = 0, bevel = 0, plate = 0, focus = 0;
    int32_t bevelColour = 0, cursorColour = 0, plateColour = 0;
    // The text last set, which a replacement or a clone copies.
    EngineString shownText;
};

// A font's line height: the height of its first glyph frame (at least 1).
int32_t FontLineHeight(GxFontResource* font);
