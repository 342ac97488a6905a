// The global names keep their exact texts and pi is 4 x atan(1.0).
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/GlobalConstants.h"

namespace {

TEST(GlobalConstants, NamesAndPi) {
    struct Case {
        // Held by reference, so the loop checks the very object each accessor returned and not a
        // copy of it.
        const EngineString& name;
        const char* text;
    } cases[] = {
        {AxisActorName(), "Axis"},
        {ViewActorName(), "view"},
        {RegionActorName(), "pelRegion"},
        {ActivationEventsCanvasName(), "pelActivationEventsCanvas"},
        {IconAnimationName(), "icon"},
        {TextAnimationName(), "text"},
        {AnyActorName(), "Any Actor"},
        {AllActorsName(), "All Actors"},
        {AnyAnimationName(), "Any Animation"},
        {AnyPathName(), "Any Path"},
        {FontGlyphActionName(), "NONE"},
        {TextDataTypeName(), "TextData"},
        {BinaryDataTypeName(), "BinaryData"},
        {CanvasTypeName(), "Canvas"},
        {SpriteTypeName(), "Sprite"},
        {FontTypeName(), "Font"},
        {BoxTypeName(), "Box"},
        {WindowTitlePrefix(), "Pelmora -"},
        {ActorStructClosing(), "} Actor;"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name.GetChars(), c.text);
        // Equals also matches a wide string with the same text, so the narrow characters are
        // compared on their own as well.
        EXPECT_TRUE(c.name.Equals(EngineString(c.text))) << c.text;
    }
    // Two calls must yield one address: the accessor returns a lasting object, not a new string
    // each time.
    EXPECT_EQ(&AnyActorName(), &AnyActorName());
    // Compared exactly, with no tolerance: a pi rounded to float, about 3.1415927, would fail.
    EXPECT_EQ(kPi, 4 * std::atan(1.0));
}

} // namespace
