/*
 * Runs one compiled script against an actor's fields, and checks the state script API registration
 * leaves.
 */
#include "scriptapi/ScriptTestSupport.h"

TEST_F(ScriptTest, Smoke)
{
    Actor* a = Make("ball");
    engine->running = 1;
    Script* s = Compile("x = 5; y += 2;");
    EXPECT_EQ(s->compiledOK, 1) << CompileMessages;
    a->vars->y = 1;
    EXPECT_EQ(s->Execute(a, nullptr), 1);
    EXPECT_EQ(a->vars->x, 5);
    // Frees what Compile allocated; the fixture's TearDown does not.
    TearDownScripts();
}
TEST_F(ScriptTest, RegistrationMessages)
{
    EXPECT_EQ(ScriptApiRegistrationMessages(), "");
    EXPECT_EQ(ActorRecordSize, 496);
    EXPECT_EQ(FieldBindingTable.size(), 26u);
}
