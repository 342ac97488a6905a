// A rendered text widget on the 16-bit screen: bevel, plate, two lines typed
// through the dispatcher, the cursor, and a selection made with shift. The
// screen is compared pixel by pixel with a picture put together from the
// widget's description and written as PNG files
// (build/<type>/tests/pictures/text-widget-*.png).
#include <gtest/gtest.h>

#include "TextWidgetFixtures.h"
#include "sprite/GxBevelElement.h"
#include "sprite/GxNodeTree.h"
#include "ExpectedPicture.h"
#include "support/PngWriter.h"

namespace {

constexpr int kWidgetW = 320, kWidgetH = 240;
// Colours whose channels survive RGB565 unchanged.
constexpr uint32_t kLetterWhite = 0xFFF8FCF8u, kCursorRed = 0xFFF80000u, kPlate = 0xFF203040u, kBevelBase = 0xFF808080u;

struct WidgetPicture : ExpectedPicture {
    WidgetPicture() : ExpectedPicture(kWidgetW, kWidgetH) {}
};

struct TextWidgetPictureTest : WidgetTest {
    void Check(const std::string& name, const WidgetPicture& expected)
    {
        engine->Draw();
        ExpectScreen(screen, "text-widget-" + name, expected);
    }
};

TEST_F(TextWidgetPictureTest, ABevelledWidgetWithTextCursorAndSelection)
{
    FontHolder font(EvenFont(kLetterWhite));
    ASSERT_NE(font.font, nullptr);
    GxWidgetStyle style;
    // Multi-line, editable, bevelled, plated, focused; 80 x 30 at (20, 30).
    auto* w = new GxTextWidget(font.font, 80, 30, 0, nullptr, 1, 1, 1, 1, 1, kBevelBase, kCursorRed, kPlate, style);
    w->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(30));
    tree->AttachNode(nullptr, w);
    for (const KeyPress& k : Text("ab") + Keys({SDLK_RETURN}) + Text("cd"))
        Press(k);
    Press({SDLK_LEFT, 0, KMOD_LSHIFT});
    ASSERT_EQ(w->anchorLine, 1);
    ASSERT_EQ(w->anchorColumn, 2);
    ASSERT_EQ(w->endColumn, 1);

    WidgetPicture p;
    p.Rect(20, 30, 80, 30, kPlate);
    // Glyphs: 5 x 10 each, advancing 6, from (21, 31), one line each 10 pixels.
    p.Rect(21, 31, 5, 10, kLetterWhite);
    p.Rect(27, 31, 5, 10, kLetterWhite);
    p.Rect(21, 41, 5, 10, kLetterWhite);
    p.Rect(27, 41, 5, 10, kLetterWhite);
    // The cursor after 'c' on line 1, over the glyphs.
    p.Rect(27, 41, 2, 10, kCursorRed);
    // The bevel over everything: dark top and left, light bottom and right,
    // in that order.
    const uint32_t light = GxBevelElement::LightColor(kBevelBase), dark = GxBevelElement::DarkColor(kBevelBase);
    p.Rect(20, 30, 80, 1, dark);
    p.Rect(20, 59, 80, 1, light);
    p.Rect(20, 30, 1, 30, dark);
    p.Rect(99, 30, 1, 30, light);
    Check("selection", p);
    // The selection is recorded only: without it the picture is the same.
    w->anchorLine = -1;
    tree->defaultParent->MarkDirty();
    Check("no-selection", p);

    // Focus gone: the cursor goes.
    dispatcher->SetFocus(-1);
    p.Rect(21, 41, 5, 10, kLetterWhite);
    p.Rect(27, 41, 5, 10, kLetterWhite);
    Check("unfocused", p);
    tree->DeleteNode(w);
}

} // namespace
