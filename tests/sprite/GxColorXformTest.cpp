// Colour transforms: classification of every kind and composition of a
// child over its parent, with byte-wrapping addends.
#include "sprite/GxColorXform.h"

#include <gtest/gtest.h>

namespace {

TEST(GxColorXform, ClassifySetsTheFlags)
{
    struct Case {
        GxColorXform x;
        uint8_t identity, hasAlpha, hasColor;
    } cases[] = {
        {GxColorXform::Make(255, 255, 255, 0, 0, 0, 255), 1, 0, 0},
        {GxColorXform::Make(255, 255, 255, 0, 0, 0, 200), 0, 1, 0},
        {GxColorXform::Make(254, 255, 255, 0, 0, 0, 255), 0, 0, 1},
        {GxColorXform::Make(255, 255, 255, 0, 0, 1, 255), 0, 0, 1},
        {GxColorXform::Make(10, 255, 255, 0, 0, 0, 0), 0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.x.identity, c.identity);
        EXPECT_EQ(c.x.hasAlpha, c.hasAlpha);
        EXPECT_EQ(c.x.hasColor, c.hasColor);
    }
    GxColorXform id;
    EXPECT_EQ(id.identity, 1);
    EXPECT_EQ(id.mul[kGxRed], 255);
    EXPECT_EQ(id.alpha, 255);
}

TEST(GxColorXform, ComposeChildOverParent)
{
    GxColorXform parent = GxColorXform::Make(128, 128, 128, 20, 20, 20, 128);
    GxColorXform child = GxColorXform::Make(255, 255, 255, 10, 10, 10, 128);
    child.Compose(parent);
    EXPECT_EQ(child.mul[kGxRed], 128);
    EXPECT_EQ(child.add[kGxRed], 30); // 20 * 255 / 255 + 10
    EXPECT_EQ(child.alpha, 64);
    EXPECT_EQ(child.identity, 0);
    EXPECT_EQ(child.hasAlpha, 1);
    EXPECT_EQ(child.hasColor, 1);

    // The old child multiplier scales the parent's addend; sums wrap to a byte.
    GxColorXform p2 = GxColorXform::Make(255, 255, 255, 200, 0, 0, 255);
    GxColorXform c2 = GxColorXform::Make(100, 255, 255, 100, 0, 0, 255);
    c2.Compose(p2);
    EXPECT_EQ(c2.mul[kGxRed], 100);
    EXPECT_EQ(c2.add[kGxRed], (uint8_t)(200 * 100 / 255 + 100));
    // Composing identities stays identity.
    GxColorXform a, b;
    a.Compose(b);
    EXPECT_EQ(a.identity, 1);
    // Values compare without their flags.
    GxColorXform flagged;
    flagged.hasAlpha = 1;
    EXPECT_TRUE(flagged.SameValues(GxColorXform::Identity()));
}

} // namespace
