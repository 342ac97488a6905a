// An endless chain of events in a game's scripts: a destroy handler that
// creates and destroys another actor of its kind. Each tick takes one link
// of the chain, and the ticks go on.
#include "ScriptedGame.h"

#include "actions/Action.h"

namespace {

using GameEventChain = ScriptedGame;

} // namespace

TEST_F(GameEventChain, ADestroyHandlerThatDestroysWhatItCreatesTakesOneLinkATick)
{
    // The bound only keeps an unbounded drain from hanging the test.
    ASSERT_NO_FATAL_FAILURE(Play("", "first++; if (first < 100000) { Actor *a = CreateActor(\"other\", \"\", \"\", \"\","
                                     " 0, 0, 0); if (a) DestroyActor(a->clonename); }"));
    ASSERT_EQ(Action::DestroyActor("other.0"), 1);
    TickAfter(33);
    EXPECT_EQ(Variable("first"), 1);
    for (int i = 0; i < 10; i++)
        TickAfter(33);
    EXPECT_EQ(Variable("first"), 11);
}
