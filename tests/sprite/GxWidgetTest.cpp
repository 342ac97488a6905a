// The widget base: default answers of the input operations, the listener
// list (order, empty entries skipped and dropped, removal while telling),
// the default style, and the bevel's colours and edges.
#include <gtest/gtest.h>

#include "WidgetFixtures.h"
#include "sprite/GxBevelElement.h"
#include "sprite/GxBox.h"
#include "sprite/GxBoxResource.h"

namespace {

// Writes one line per call into a log shared by several listeners, so the log shows both who was
// told and in what order. It can also remove a listener from inside the call, to change the list
// while it is being walked.
struct Listener : GxWidgetListener {
    Listener(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    int WidgetEvent(GxWidget*, int32_t event, intptr_t a, intptr_t b) override
    {
        log->push_back(name + " " + std::to_string(event) + " " + std::to_string(a) + " " + std::to_string(b));
        // The line is logged before the removal, so a listener that removes another still shows up
        // itself. removeFrom must be set whenever removeOnEvent is, since it is used without a
        // check.
        if (removeOnEvent)
            removeFrom->RemoveListener(removeOnEvent);
        return 0;
    }
    std::vector<std::string>* log;
    std::string name;
    GxWidget* removeFrom = nullptr;
    GxWidgetListener* removeOnEvent = nullptr;
};

TEST(GxWidgetBaseTest, TheBaseIgnoresInputAndAnswersNothing)
{
    GxWidget w;
    // Zeroed first, so that no field but the type holds a stray value when the event is passed in.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(w.ToWidget(), &w);
    EXPECT_EQ(w.Capabilities(), 0);
    EXPECT_EQ(w.AcceptsKeys(), 0);
    EXPECT_EQ(w.KeyEvent(key), 0);
    EXPECT_EQ(w.HookA(), 0);
    EXPECT_EQ(w.WidgetEvent(&w, 1, 0, 0), 0);
    EXPECT_EQ(w.listeners.count, 0);
}

TEST(GxWidgetBaseTest, ListenersAreToldInOrderAndEmptyEntriesAreDropped)
{
    std::vector<std::string> log;
    GxWidget w;
    Listener a(&log, "a"), b(&log, "b"), c(&log, "c");
    w.AddListener(&a);
    w.AddListener(&b);
    w.AddListener(nullptr); // ignored
    w.AddListener(&c);
    w.NotifyListeners(100, 97, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"a 100 97 5", "b 100 97 5", "c 100 97 5"}));
    // b becomes an empty entry: skipped, then dropped, the order kept.
    log.clear();
    w.RemoveListener(&b);
    // Removal only empties the slot: the count stays 3 until the next notification drops the
    // entry.
    ASSERT_EQ(w.listeners.count, 3);
    w.NotifyListeners(3, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a 3 0 0", "c 3 0 0"}));
    ASSERT_EQ(w.listeners.count, 2);
    EXPECT_EQ(w.listeners[0], &a);
    EXPECT_EQ(w.listeners[1], &c);
    // A listener that removes a later one while being told: that one is
    // skipped at once.
    log.clear();
    a.removeFrom = &w;
    a.removeOnEvent = &c;
    w.NotifyListeners(1, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a 1 0 0"}));
    // The slot emptied during the pass is dropped before that same call returns, leaving a alone.
    EXPECT_EQ(w.listeners.count, 1);
}

TEST(GxWidgetBaseTest, TheDefaultStyle)
{
    GxWidgetStyle style;
    EXPECT_EQ(style.firstColor, 0xFFAAAAAAu);
    EXPECT_EQ(style.secondColor, 0xFFFFFFFFu);
    // The identity flag and the values are checked apart, as one could be right while the other is
    // not.
    EXPECT_EQ(style.xform.identity, 1);
    EXPECT_TRUE(style.xform.SameValues(GxColorXform::Identity()));
    EXPECT_EQ(style.font, nullptr);
}

struct BevelColourCase {
    uint32_t base, light, dark;
};

TEST(GxBevelTest, EdgeColoursComeFromTheBase)
{
    // In the last row, 0x10 is 16 and 16 * 195 / 256 gives 12 (0x0C) for the dark edge; adding 60
    // gives 72 (0x48) for the light one.
    const BevelColourCase cases[] = {
        {0xFFFFFFFFu, 0xFFFEFEFEu, 0xFFC2C2C2u}, // 254 and 194
        {0xFF000000u, 0xFF3C3C3Cu, 0xFF000000u}, // 60 and 0
        {0x80102030u, 0x80485460u, 0x800C1824u}, // alpha kept; each channel on its own
    };
    for (const BevelColourCase& c : cases) {
        EXPECT_EQ(GxBevelElement::LightColor(c.base), c.light) << std::hex << c.base;
        EXPECT_EQ(GxBevelElement::DarkColor(c.base), c.dark) << std::hex << c.base;
    }
    // Against the formula, for every channel value.
    for (uint32_t v = 0; v < 256; v++) {
        // Each channel runs through all 256 values in its own order, so swapped channels would
        // show: v = 0 gives 0xFF00FF5A.
        const uint32_t base = 0xFF000000u | v << 16 | (255 - v) << 8 | (v ^ 0x5A);
        const uint32_t light = GxBevelElement::LightColor(base), dark = GxBevelElement::DarkColor(base);
        // Shifts 0, 8 and 16 cover blue, green and red; alpha is left to the table above.
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t b = (base >> shift) & 0xFF;
            ASSERT_EQ((light >> shift) & 0xFF, 60 + b * 195 / 256);
            ASSERT_EQ((dark >> shift) & 0xFF, b * 195 / 256);
        }
    }
}

struct BevelTest : WidgetTest {};

TEST_F(BevelTest, FourEdgesSinkTheFrame)
{
    // Only the address matters: it stands in as the owner that each edge node must report.
    int actor = 0;
    GxNode* parent = new GxNode();
    tree->AttachNode(nullptr, parent);
    GxBevelElement* bevel = new GxBevelElement(30, 12, 0xFF808080u, &actor);
    bevel->Attach(engine, parent);
    bevel->Place();
    struct Edge {
        int which, x, y, w, h;
        uint32_t colour;
    };
    const uint32_t light = GxBevelElement::LightColor(0xFF808080u), dark = GxBevelElement::DarkColor(0xFF808080u);
    // The edges are one pixel thick and lie inside the 30 by 12 frame, so the bottom sits at y =
    // 12 - 1 and the right at x = 30 - 1. Dark above and left with light below and right makes it
    // look sunk; for 0x80 the channels are 97 and 157.
    const Edge edges[] = {{GxBevelElement::kTop, 0, 0, 30, 1, dark},
                          {GxBevelElement::kBottom, 0, 11, 30, 1, light},
                          {GxBevelElement::kLeft, 0, 0, 1, 12, dark},
                          {GxBevelElement::kRight, 29, 0, 1, 12, light}};
    for (const Edge& e : edges) {
        GxBox* node = bevel->nodes[e.which];
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, parent);
        EXPECT_EQ(node->owner, &actor);
        EXPECT_EQ(node->resource, bevel->resources[e.which]);
        // The box must not free its resource, because the bevel keeps the same pointer and
        // releases it itself.
        EXPECT_EQ(node->ownsResource, 0);
        EXPECT_EQ(node->resource->type, GxBoxResource::kFilled);
        EXPECT_EQ(node->resource->width, e.w);
        EXPECT_EQ(node->resource->height, e.h);
        EXPECT_EQ(node->resource->slots[0], e.colour);
        EXPECT_EQ(node->localTransform.x, GxFixedFromPixel(e.x));
        EXPECT_EQ(node->localTransform.y, GxFixedFromPixel(e.y));
    }
    // The nodes die with the tree, the resources with the bevel.
    tree->DeleteNode(parent);
    delete bevel;
}

} // namespace
