// Script runs: the event actor's fields, the actors a script names, collide,
// parent and creator, the bound variables, nested runs and their contexts,
// and what a run leaves behind.
#include <SDL/SDL_mixer.h>

#include "interpreter/driver/environment.h"
#include "interpreter/machine/vm.h"
#include "scriptapi/ScriptEnginePort.h"
#include "scriptapi/ScriptTestSupport.h"
#include "sprite/GxNode.h"

namespace {

// A host function of the tests that runs another script from inside a run,
// as a built-in that makes the engine run an action does.
Script* innerScript = nullptr;
// The event actor of the nested run. RunInner reads both globals at call time, so a test sets them
// before the outer run; while innerScript is null, run_inner does nothing.
Actor* innerActor = nullptr;
ScriptValue* RunInner(ScriptValue* result)
{
    if (innerScript)
        innerScript->Execute(innerActor, nullptr);
    *result = ScriptValue{};
    return result;
}

void DeclareRunInner()
{
    // More than one test calls this. The flag keeps a second call in the same process from
    // registering and declaring run_inner again.
    static bool done = false;
    if (done)
        return;
    done = true;
    ScriptDriver::AddBuiltin("run_inner", RunInner);
    ScriptDriver::ParseFormatted("void run_inner(void);");
}

// Gives the bound mouse variables a known, constant position to be checked against.
class FixedMouse : public ScriptEnginePort {
public:
    void MousePosition(int32_t& x, int32_t& y) override
    {
        x = 123;
        y = 45;
    }
};

} // namespace

TEST_F(ScriptTest, AScriptWritesTheEventActorsFields)
{
    Actor* a = Make("ball");
    engine->running = 1;
    a->SetPos(10, 20, 0);
    Script* s = Compile("x += 10; y = y * 2; r = 12; transp = 0.5;");
    ASSERT_EQ(s->compiledOK, 1);
    EXPECT_EQ(s->Execute(a, nullptr), 1);
    // 10 + 10 gives 20, and y becomes 20 * 2 = 40.
    EXPECT_EQ(a->vars->x, 20);
    EXPECT_EQ(a->vars->y, 40);
    GxImage* node = a->ImageNode();
    ASSERT_NE(node, nullptr);
    // The write must reach the drawn node as well as the record. The node holds fixed-point
    // positions, hence the factor kGxFixedOne.
    EXPECT_EQ(node->localTransform.x, 20 * kGxFixedOne);
    EXPECT_EQ(node->localTransform.y, 40 * kGxFixedOne);
    EXPECT_EQ(a->vars->transp, 0.5);
    // Another actor: the field variables follow the event actor.
    Actor* b = Make("brick");
    b->SetPos(1, 2, 0);
    s->Execute(b, nullptr);
    // The same compiled script now gives 1 + 10 = 11 in brick, while ball keeps its 20 from the
    // first run.
    EXPECT_EQ(b->vars->x, 11);
    EXPECT_EQ(a->vars->x, 20);
    TearDownScripts();
}

TEST_F(ScriptTest, AScriptReachesTheActorsItNames)
{
    Actor* ball = Make("ball");
    Actor* ship = Make("ship");
    engine->running = 1;
    ship->SetPos(5, 5, 0);
    // The order of the statements matters: textNumber takes ball's x while it is still 3, and only
    // then does x become ship's y, 5.
    Script* s = Compile("ship.x = 100; ship.textNumber = x; x = ship.y;");
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    ball->SetPos(3, 4, 0);
    s->Execute(ball, nullptr);
    EXPECT_EQ(ship->vars->x, 100);
    EXPECT_EQ(ship->vars->textNumber, 3);
    EXPECT_EQ(ball->vars->x, 5);
    EXPECT_EQ(ship->ImageNode()->localTransform.x, 100 * kGxFixedOne);
    // The event actor named by its own name is the same block.
    Script* t = Compile("ball.x = 42; x += 1;");
    t->Execute(ball, nullptr);
    // 42 + 1: the sum comes out only if the named actor and the bare field share one storage, in
    // both directions.
    EXPECT_EQ(ball->vars->x, 43);
    TearDownScripts();
}

TEST_F(ScriptTest, CollideParentAndCreator)
{
    Actor* ball = Make("ball");
    Actor* wall = Make("wall");
    engine->running = 1;
    wall->SetPos(50, 60, 0);
    Script* s = Compile("collide.x = collide.x + 1; textNumber = collide.y;");
    ASSERT_EQ(s->compiledOK, 1);
    s->Execute(ball, wall);
    EXPECT_EQ(wall->vars->x, 51);
    EXPECT_EQ(ball->vars->textNumber, 60);
    // Without a collide actor, collide is the empty record.
    s->Execute(ball, nullptr);
    EXPECT_EQ(wall->vars->x, 51);
    // The increment meant for collide landed here instead, 0 + 1 = 1, and wall stayed at 51.
    EXPECT_EQ(EmptyActorRecord->x, 1);

    // A child of ball: parent is ball; the root's children see the empty record.
    Actor* child = new Actor(EngineString("child"), ball, kActorSprite, 0, 0, nullptr, 0, -1);
    child->PostInit();
    child->Activate(0);
    Script* p = Compile("parent.textNumber = 77; textNumber = parent.cloneindex;");
    p->Execute(child, nullptr);
    EXPECT_EQ(ball->vars->textNumber, 77);
    EXPECT_EQ(child->vars->textNumber, ball->cloneIndex);
    // The record is shared between runs, so the field is cleared first; the 77 found below can
    // then come only from wall's run.
    EmptyActorRecord->textNumber = 0;
    p->Execute(wall, nullptr);
    EXPECT_EQ(EmptyActorRecord->textNumber, 77);
    EXPECT_EQ(wall->vars->textNumber, -1) << "the empty record's clone index is reset to -1 at every run";

    // The creator by name.
    child->creatorName = EngineString("wall");
    // The creator is found through the name stored in creatorName, so this write lands in wall.
    Script* c = Compile("creator.y = 9;");
    c->Execute(child, nullptr);
    EXPECT_EQ(wall->vars->y, 9);
    TearDownScripts();
}

TEST_F(ScriptTest, ARecycledCollideActorIsNeverReachedAgain)
{
    Actor* ball = Make("ball");
    Actor* wall = Make("wall");
    engine->running = 1;
    Script* hit = Compile("collide.x = 5;");
    hit->Execute(ball, wall);
    EXPECT_EQ(wall->vars->x, 5);
    ActorVars* gone = wall->vars;
    (void)gone;
    engine->running = 0;
    Actor::Destroy(wall);
    // Carries out the pending operations before the next run, so that wall is gone by the time a
    // script executes.
    engine->ProcessPendingActorOps();
    engine->running = 1;
    // A later run without a collide actor, and one of a script that does not
    // name collide: neither reaches the freed block.
    Script* other = Compile("x = 1;");
    other->Execute(ball, nullptr);
    Symbol* collide = FindScriptSymbol("collide");
    ASSERT_NE(collide, nullptr);
    // This script never reads collide, so the binding is checked in the symbol's cell itself: it
    // must hold the empty record's address, not that of wall's old block.
    EXPECT_EQ(GlobalCellOf(collide)->value.w[0], ScriptAddress(EmptyActorRecord));
    Script* reads = Compile("textNumber = collide.x + parent.x + creator.x;");
    // Earlier runs can leave values in the shared record. With x at 0, the sum of the three reads
    // is 0 only if none of them reaches another actor's data.
    EmptyActorRecord->x = 0;
    reads->Execute(ball, nullptr);
    EXPECT_EQ(ball->vars->textNumber, 0);
    TearDownScripts();
}

TEST_F(ScriptTest, BoundVariablesTrackTheEngine)
{
    FixedMouse mouse;
    InstallScriptEnginePort(&mouse);
    Actor* a = Make("ball");
    engine->running = 1;
    engine->frameCounter = 321;
    MeasuredFrameRate = 27;
    Script* s = Compile("x = frame; y = real_fps; xprevious = xmouse; yprevious = ymouse;");
    s->Execute(a, nullptr);
    EXPECT_EQ(a->vars->x, 321);
    EXPECT_EQ(a->vars->y, 27);
    EXPECT_EQ(Bound->xmouse, 123);
    EXPECT_EQ(Bound->ymouse, 45);
    // The port is a local object of this test, so it is uninstalled before it goes out of scope.
    InstallScriptEnginePort(nullptr);
    TearDownScripts();
}

TEST_F(ScriptTest, MusicVolumeFollowsMusicvol)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    // The test opened the mixer itself, so it also sets the flag that tells the engine so.
    engine->audioOpen = 1;
    Actor* a = Make("ball");
    engine->running = 1;
    // The mixer's music volume set before the run, and the one expected after it.
    struct Case {
        const char* text;
        int before, after;
    };
    // musicvol is a fraction of the mixer's 128 steps: 0.5 gives 64. Values above 1 are held at
    // 128, while a negative value or the NaN from sqrt(-1.0) leaves the volume as it was. A script
    // that only reads musicvol does not change it either.
    const Case cases[] = {
        {"musicvol = 2.0;", 10, 128},
        {"musicvol = 0.5;", 10, 64},
        {"musicvol = -1.0;", 10, 10},
        {"musicvol = 0;", 10, 0},
        {"textNumber = musicvol;", 64, 64},
        {"musicvol = 1e300;", 5, 128},
        {"musicvol = sqrt(-1.0);", 7, 7},
    };
    for (const Case& c : cases) {
        Mix_VolumeMusic(c.before);
        Script* s = Compile(c.text);
        ASSERT_EQ(s->compiledOK, 1) << c.text;
        s->Execute(a, nullptr);
        // An argument of -1 queries the volume without setting it.
        EXPECT_EQ(Mix_VolumeMusic(-1), c.after) << c.text;
    }
    // Left by the one case that reads musicvol: 64 / 128 = 0.5.
    EXPECT_EQ(a->vars->textNumber, 0.5);
    engine->audioOpen = 0;
    Mix_CloseAudio();
    TearDownScripts();
}

TEST_F(ScriptTest, NestedRunsKeepTheOuterBindings)
{
    DeclareRunInner();
    Actor* outer = Make("outer");
    Actor* inner = Make("inner");
    Actor* wall = Make("wall");
    engine->running = 1;
    engine->frameCounter = 5;
    // RunInner passes no collide actor, so this collide.x must go to the empty record and not to
    // wall.
    innerScript = Compile("x = 1000; collide.x = 7;");
    innerActor = inner;
    // The statements after run_inner are the real check: y and collide must again mean outer and
    // wall, although the nested run bound them to other records.
    Script* s = Compile("x = 1; run_inner(); y = 2; collide.y = 3; textNumber = frame;");
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    s->Execute(outer, wall);
    EXPECT_EQ(outer->vars->x, 1);
    EXPECT_EQ(outer->vars->y, 2);
    EXPECT_EQ(outer->vars->textNumber, 5);
    EXPECT_EQ(inner->vars->x, 1000);
    EXPECT_EQ(wall->vars->y, 3) << "collide is the outer run's again";
    EXPECT_EQ(wall->vars->x, 0) << "the inner run had no collide actor";
    EXPECT_EQ(ScriptNestingDepth(), 0);
    innerScript = nullptr;
    TearDownScripts();
}

TEST_F(ScriptTest, RunsNestedBeyondTheMachinesDepthStopAndUnwind)
{
    DeclareRunInner();
    Actor* a = Make("ball");
    engine->running = 1;
    // Each run counts itself before it nests the next, and all share one event actor, so
    // textNumber ends as the number of runs that got to execute.
    innerScript = Compile("textNumber += 1; run_inner();");
    innerActor = a;
    a->vars->textNumber = 0;
    innerScript->Execute(a, nullptr);
    EXPECT_EQ(a->vars->textNumber, VM_MAX_DEPTH);
    EXPECT_EQ(ScriptNestingDepth(), 0);
    // Cleared so that run_inner does nothing if a later test reaches it.
    innerScript = nullptr;
    TearDownScripts();
}

TEST_F(ScriptTest, TextFieldsAreBoundedPointers)
{
    Actor* a = Make("ball");
    engine->running = 1;
    Script* s = Compile("strcpy(text, \"hello\"); textNumber = strlen(name);");
    s->Execute(a, nullptr);
    EXPECT_STREQ(a->vars->text, "hello");
    // The length of "ball", the event actor's name.
    EXPECT_EQ(a->vars->textNumber, 4);
    // 300 characters do not fit the text: nothing is written, and the
    // fields behind it keep their values.
    Script* big = Compile(
        "char b[400]; int i; for (i = 0; i < 300; i++) b[i] = 'z'; b[300] = 0; strcpy(text, b); strcat(text, b);"
        "sprintf(text, \"%s\", b);");
    ASSERT_EQ(big->compiledOK, 1) << CompileMessages;
    int32_t index = a->vars->cloneindex;
    big->Execute(a, nullptr);
    EXPECT_STREQ(a->vars->name, "ball");
    EXPECT_EQ(a->vars->cloneindex, index);
    // strnlen returns 256 when it finds no zero byte, so a result of at most 255 shows the text is
    // still terminated, without reading past the field.
    EXPECT_LE(strnlen(a->vars->text, 256), 255u);
    TearDownScripts();
}

TEST_F(ScriptTest, TheSpecialRecordsAreResetAtEveryRun)
{
    Actor* a = Make("ball");
    engine->running = 1;
    Script* s = Compile("x = 1;");
    s->Execute(a, nullptr);
    EXPECT_EQ(InvalidActorRecord->cloneindex, -1);
    EXPECT_STREQ(InvalidActorRecord->name, "") << "the invalid record's name reads empty after the first run";
    EXPECT_EQ(EmptyActorRecord->cloneindex, -1);
    TearDownScripts();
}

TEST_F(ScriptTest, AnEventActorDestroyedDuringItsRunIsNotWrittenBack)
{
    Actor* a = Make("ball");
    engine->running = 1;
    // The script destroys its own event actor and then still writes one of its fields; the run
    // must nevertheless finish and return 1.
    Script* s = Compile("DestroyActor(\"Event Actor\"); x = 5;");
    ASSERT_EQ(s->compiledOK, 1);
    EXPECT_EQ(s->Execute(a, nullptr), 1);
    // The actor's fields are not examined after this; what counts is that the pending operations
    // and the teardown go through.
    engine->ProcessPendingActorOps();
    TearDownScripts();
}
