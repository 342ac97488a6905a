// A rendered text widget on the 16-bit screen: bevel, plate, two lines typed
// through the dispatcher, the cursor, and a selection made with shift. The
// screen is compared pixel by pixel with a picture put together from the
// widget's description and written as PNG files
// (build/<type>/tests/pictures/text-widget-*.png).
#include <gtest/gtest.h>

#include "TextWidgetFixtures.h"
#include "sprite/GxBevelElement.h"
#include "sprite/GxNodeTree.h"
#include "support/PngWriter.h"

namespace {

constexpr int kW = 320, kH = 240;
// Colours whose channels survive RGB565 unchanged.
constexpr uint32_t kWhite = 0xFFF8FCF8u, kRed = 0xFFF80000u, kPlate = 0xFF203040u, kBevelBase = 0xFF808080u;

uint16_t To565(uint32_t c)
{
    return (uint16_t)(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
}

struct Picture {
    std::vector<uint16_t> px = std::vector<uint16_t>((size_t)kW * kH, 0);
    void Rect(int x0, int y0, int w, int h, uint32_t c)
    {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                px[(size_t)y * kW + x] = To565(c);
    }
};

struct TextWidgetPictureTest : WidgetTest {
    void Check(const std::string& name, const Picture& expected)
    {
        engine->Draw();
        const std::string path = PictureFolder() + "text-widget-" + name + ".png";
        ASSERT_TRUE(WritePng565(path, screen)) << path;
        int wrong = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                if (PixelAt(screen, x, y) != expected.px[(size_t)y * kW + x] && wrong++ < 5)
                    ADD_FAILURE() << name << " at " << x << "," << y << ": " << std::hex << PixelAt(screen, x, y)
                                  << " expected " << expected.px[(size_t)y * kW + x];
        EXPECT_EQ(wrong, 0) << name;
    }
};

TEST_F(TextWidgetPictureTest, ABevelledWidgetWithTextCursorAndSelection)
{
    FontHolder font(EvenFont(kWhite));
    ASSERT_NE(font.font, nullptr);
    GxWidgetStyle style;
    // Multi-line, editable, bevelled, plated, focused; 80 x 30 at (20, 30).
    auto* w = new GxTextWidget(font.font, 80, 30, 0, nullptr, 1, 1, 1, 1, 1, kBevelBase, kRed, kPlate, style);
    w->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(30));
    tree->AttachNode(nullptr, w);
    for (const KeyPress& k : Text("ab") + Keys({SDLK_RETURN}) + Text("cd"))
        Press(k);
    Press({SDLK_LEFT, 0, KMOD_LSHIFT});
    ASSERT_EQ(w->anchorLine, 1);
    ASSERT_EQ(w->anchorColumn, 2);
    ASSERT_EQ(w->endColumn, 1);

    Picture p;
    p.Rect(20, 30, 80, 30, kPlate);
    // Glyphs: 5 x 10 each, advancing 6, from (21, 31), one line each 10 pixels.
    p.Rect(21, 31, 5, 10, kWhite);
    p.Rect(27, 31, 5, 10, kWhite);
    p.Rect(21, 41, 5, 10, kWhite);
    p.Rect(27, 41, 5, 10, kWhite);
    // The cursor after 'c' on line 1, over the glyphs.
    p.Rect(27, 41, 2, 10, kRed);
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
    p.Rect(21, 41, 5, 10, kWhite);
    p.Rect(27, 41, 5, 10, kWhite);
    Check("unfocused", p);
    tree->DeleteNode(w);
}

} // namespace
