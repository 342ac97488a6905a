// The game API of scripts: every built-in while the game is stopped, keys
// against SDL's names, the fronts of the action functions, the game
// control events, the pauses, the browser, saved variables and the
// built-ins that hand out actor records.
#include <SDL/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "actions/Action.h"
#include "actions/ActionPorts.h"
#include "actions/ActionRecord.h"
#include "actors/Path.h"
#include "device/KeyNames.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/vm.h"
#include "foundation/GameHeap.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/GameApi.h"
#include "scriptapi/GameVariables.h"
#include "scriptapi/ScriptEnginePort.h"
#include "scriptapi/ScriptMessages.h"
#include "scriptapi/ScriptTestSupport.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "support/ActionSetLoader.h"

namespace {


// Shared by the whole file because RecordLaunch is a plain function with nowhere else to keep
// state. It keeps its contents from one test to the next, so a test must clear it before it counts
// launches.
std::vector<std::string> launched;
// Stands in for the launcher through SetUrlLauncher, so no browser starts during the test. A
// refused address shows up as an entry that never arrives in launched.
int RecordLaunch(const std::string& url)
{
    launched.push_back(url);
    return 1;
}

struct MoveCall {
    Actor* actor;
    double x, y, velocity;
    std::string relative, avoid;
};
// Records the moves instead of making them, so a test can check the arguments that came through
// MoveTo.
class RecordingMotion : public ActionMotionPort {
public:
    void MoveTo(Actor* a, double x, double y, double v, const EngineString& relative,
                const EngineString& avoid) override
    {
        calls.push_back({a, x, y, v, relative.GetChars(), avoid.GetChars()});
        // The velocities 11 and 12 are marks. A caller that sets the velocity itself after this
        // call overwrites them, one that sets it before loses its own values, and so a test can
        // tell the order.
        if (a && a->vars) {
            a->vars->xvelocity = 11;
            a->vars->yvelocity = 12;
        }
    }
    std::vector<MoveCall> calls;
};

// Records each request to play and makes no sound, so volume, loops, priority and pan can be
// checked after conversion from the script's values.
class RecordingMedia : public ActionMediaPort {
public:
    int PlayMusicOrSound(bool music, const EngineString& path, int volume, int loops, int priority, int pan) override
    {
        calls.push_back({music, path.GetChars(), volume, loops, priority, pan});
        // An arbitrary result that is neither 0 nor 1, so a front that returns a plain success
        // flag instead of the port's answer is caught.
        return 3;
    }
    struct Call {
        bool music;
        std::string path;
        int volume, loops, priority, pan;
    };
    std::vector<Call> calls;
};

class GameApiTest : public ScriptTest {
protected:
    // A canvas actor showing a filled square of the side given.
    Actor* MakeSquare(const char* name, int32_t x, int32_t y, int32_t side)
    {
        // The resource carries the same name as the actor made below and is in the vault before
        // that actor is made. Calling this twice with one name would add two resources under it.
        auto* r = new GxCanvasResource(EngineString(name), side, side);
        for (int32_t i = 0; i < side * side; i++)
            r->block.pixels[i] = 0xFF00FF00u;
        engine->vault->AddResource(r);
        Actor* a = Make(name, kActorCanvas, side, side);
        a->SetPos(x, y, 0);
        // Collision is switched on here because the tests of CollisionFree, PhysicalResponse and
        // getAllActorsInCollision work with these squares.
        a->SetCollisionState(true);
        return a;
    }
    // Runs a script text for the event actor; the script stays until the
    // test ends.
    void Run(const std::string& text, Actor* event, Actor* collide = nullptr)
    {
        // The assertion below ends only this function, not the test that called it. A script that
        // does not compile is therefore reported with its text and messages, and the test goes on
        // without its effects.
        Script* s = Compile(text);
        ASSERT_EQ(s->compiledOK, 1) << text << "\n" << CompileMessages;
        // As the action executor runs it.
        CurrentEventActor = event;
        // Both globals are set for the run and cleared right after it, so a later Eval in the same
        // test runs without an event actor. AnimationNamesOfTheEventActor relies on that.
        CurrentCollideActor = collide;
        s->Execute(event, collide);
        CurrentEventActor = CurrentCollideActor = nullptr;
    }
    void TearDown() override
    {
        // The scripts are torn down first, while everything the base fixture tears down still
        // exists.
        TearDownScripts();
        ScriptTest::TearDown();
    }
};

} // namespace

TEST_F(GameApiTest, EveryBuiltInGivesItsZeroResultWhileTheGameIsStopped)
{
    engine->running = 0;
    // The actor named in most of the calls does exist, so a zero result comes from the stopped
    // game and not from a name that finds nothing.
    Actor* a = Make("ball");
    const char* calls[] = {
        "GetKeyState() == NULL", "getLastKey()", "getKeyText(KEY_a) == NULL", "getAnimName(0) == NULL",
        "ChangeAnimation(\"ball\", \"a\", FORWARD)", "ChangeAnimationDirection(\"ball\", FORWARD) ",
        "ChangeTransparency(\"ball\", 0.5)", "CollisionState(\"ball\", ENABLE)", "VisibilityState(\"ball\", 0)",
        "ChangePath(\"ball\", \"p\", BOTH_AXIS)", "FollowMouse(\"ball\", BOTH_AXIS)",
        "ChangeParent(\"ball\", \"Axis\")", "SendActivationEvent(\"ball.0\")",
        "ChangeCursor(\"ball\", \"c.png\", 1, 1, 0, 0)", "DestroyActor(\"ball\")",
        "CreateTimer(\"ball\", \"t\", 10)", "DestroyTimer(\"t\")", "ChangeZDepth(\"ball\", 0.5)",
        "PlaySound(\"s.wav\", 1, 1)", "PlaySound2(\"s.wav\", 1, 1, 0)", "PlayMusic(\"m.ogg\", 1, 1)",
        "PlayMusic2(\"m.ogg\", 1, 1, 0)", "ToAnteriorPosition(\"ball\")", "EventEnable(\"ball\", EVENTALL)",
        "EventDisable(\"ball\", EVENTALL)", "ExitGame()", "LoadGame(\"other.game\")", "ActorCount(\"ball\")",
        "CollisionFree(\"ball\", 0, 0)", "MoveTo(\"ball\", 1, 1, 1, \"Event Actor\", \"\")",
        "PhysicalResponse(0, 3, 1, 1, 1, 1)", "getclone(\"ball\") == NULL", "getactor(0, 0) == NULL",
        "CreateActor(\"ball\", \"a\", \"\", \"\", 0, 0, 0) == NULL",
        "getAllActorsInCollision(\"ball.0\", NULL) == NULL",
    };
    for (const char* call : calls) {
        // Eval gives a number, so the built-ins that return pointers are written as comparisons
        // with NULL. For those the null result reads as 1, and for all the others the zero result
        // reads as 0.
        double v = Eval(call);
        bool pointer = std::string(call).find("== NULL") != std::string::npos;
        EXPECT_EQ(v, pointer ? 1.0 : 0.0) << call;
    }
    // Kept out of the list because its result for nothing is -1: 0 is the index of an actor's
    // first animation.
    EXPECT_EQ(Eval("getAnimIndex(\"a\")"), -1);
    SDL_Event e;
    // Peeking takes nothing off the queue. An event here would mean that ExitGame or LoadGame had
    // acted although the game is stopped.
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0) << "nothing was queued";
    // DestroyActor was among the calls, and the actor must have outlived it.
    EXPECT_TRUE(a->IsValid());
    EXPECT_EQ(engine->scriptKeyMap.count, 0);
}

TEST_F(GameApiTest, KeyNamesAreSdlsInCapitals)
{
    key_names_init();
    engine->running = 1;
    Actor* a = Make("ball");
    // Compiled once and run for every code: textNumber carries the code in and text carries the
    // name out.
    Script* s = Compile("strcpy(text, getKeyText(textNumber));");
    // The range runs past both ends on purpose: three codes below zero, and several above 439, the
    // last index of the key state buffer.
    for (int code = -3; code <= 445; code++) {
        a->vars->textNumber = code;
        s->Execute(a, nullptr);
        std::string expected;
        // Codes 0 to 322 are checked against SDL itself, and codes from 323 on against key_name,
        // which also covers the player's own keys.
        const char* name = code >= 0 && code < 323 ? SDL_GetKeyName(SDLKey(code)) : key_name(code);
        // Negative codes are expected to give the name of code 0.
        if (code < 0)
            name = key_name(0);
        // A missing or empty name becomes the fallback text, which is then put in capitals like
        // any other name.
        expected = name && *name ? name : "unknown key";
        for (char& c : expected)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        ASSERT_EQ(std::string(a->vars->text), expected) << code;
    }
    // Two fixed answers, 97 giving A and 439 giving the fallback, guard against a mistake that the
    // loop's expected and actual values would share.
    a->vars->textNumber = 97;
    s->Execute(a, nullptr);
    EXPECT_STREQ(a->vars->text, "A");
    a->vars->textNumber = 439;
    s->Execute(a, nullptr);
    EXPECT_STREQ(a->vars->text, "UNKNOWN KEY");
}

TEST_F(GameApiTest, KeyStateCoversSdlsKeysAndThePlayersOwn)
{
    engine->running = 1;
    Actor* a = Make("ball");
    // 401 and 438 lie above SDL's own codes, which end at 322 in the test before this one. With
    // KEY_a left up, the script computes 1 * 100 + 1 * 10 + 0 = 110; its read of k[439] touches
    // the last byte of the buffer.
    key_state_set(401, true);
    key_state_set(438, true);
    Run("char *k; k = GetKeyState(); textNumber = k[401] * 100 + k[438] * 10 + k[KEY_a];"
        "x = k[439];",
        a);
    EXPECT_EQ(a->vars->textNumber, 110);
    // The key state is not part of the fixture's actor, so the keys are released here to keep them
    // from staying pressed for later tests.
    key_state_set(401, false);
    key_state_set(438, false);
    // The buffer's bounds cover its 440 bytes and no more.
    ScriptValue result{};
    EXPECT_TRUE(Eval("GetKeyState() != NULL"));
    (void)result;
    // Asks for 60 bytes more than the 440 of the key buffer. Index 499 lies in that excess, and
    // nothing from behind the buffer may turn up there.
    Run("char buffer[500]; memcpy(buffer, GetKeyState(), 500); textNumber = buffer[499];", a);
    EXPECT_EQ(a->vars->textNumber, 0);
}

TEST_F(GameApiTest, RemapKeyFillsTheScriptsKeyMap)
{
    engine->running = 1;
    Actor* a = Make("ball");
    // KEY_c is mapped twice and the later mapping replaces the earlier one, so 99 leads to 101 and
    // not to 100.
    Run("remapKey(KEY_a, KEY_b); remapKey(KEY_c, KEY_d); remapKey(KEY_c, KEY_e); remapKey(KEY_d, KEY_d);", a);
    ASSERT_NE(engine->scriptKeyMap.Find(97), nullptr);
    EXPECT_EQ(*engine->scriptKeyMap.Find(97), 98);
    EXPECT_EQ(*engine->scriptKeyMap.Find(99), 101);
    // Mapping a key to itself takes its entry out of the map instead of storing 97 to 97, which is
    // why the lookup below finds nothing.
    Run("remapKey(KEY_a, KEY_a);", a);
    EXPECT_EQ(engine->scriptKeyMap.Find(97), nullptr);
}

TEST_F(GameApiTest, AnimationNamesOfTheEventActor)
{
    engine->running = 1;
    Actor* a = Make("ball");
    // Animations are numbered in the order they are added: walking is 0 and the long name is 1.
    a->AddAnimation(EngineString("walking"), EngineString("walk.png"), 1, 1, 0, 0, 30);
    a->AddAnimation(EngineString("a-name-of-more-than-thirty-five-characters"), EngineString("x.png"), 1, 1, 0, 0,
                    30);
    // walking is found at 0 and flying is not found, which gives -1, so the sum is 0 * 10 - 1 + 5
    // = 4.
    Run("textNumber = getAnimIndex(\"walking\") * 10 + getAnimIndex(\"flying\") + 5;"
        "strcpy(text, getAnimName(0));",
        a);
    EXPECT_EQ(a->vars->textNumber, 4);
    EXPECT_STREQ(a->vars->text, "walking");
    // Indexes -1 and 7 are outside the two animations and add empty strings, so only the
    // separators remain before the long name. That name is cut to 35 characters, as the 36th byte
    // holds the terminator.
    Run("strcpy(text, getAnimName(-1)); strcat(text, \"|\"); strcat(text, getAnimName(7));"
        "strcat(text, \"|\"); strcat(text, getAnimName(1));",
        a);
    EXPECT_STREQ(a->vars->text, "||a-name-of-more-than-thirty-five-cha") << "cut to the 36-byte buffer";
    // Without an event actor.
    EXPECT_EQ(Eval("getAnimIndex(\"walking\")"), -1);
}

// Each front of an action function reaches it with the script's arguments:
// the effect on the game is the one the arguments ask for.
TEST_F(GameApiTest, EachFrontReachesItsActionFunctionWithItsArguments)
{
    RecordingMedia media;
    InstallActionMediaPort(&media);
    RecordingMotion motion;
    InstallActionMotionPort(&motion);
    // From here on the built-ins act. The zero results in this test therefore come from names that
    // do not resolve, not from a stopped game.
    engine->running = 1;
    // "bell" turns 0.75 transparent when any actor sends it its activation.
    ActionRecordBytes ring;
    ring.Event(kEventActivation).EventName("Any Actor");
    ring.Action(kActionChangeTransparency).Target("Event Actor").F64(80, 0.75);
    ActionSetDesc bellDesc;
    bellDesc.name = "bell";
    bellDesc.records = {StoredActionRecord(ring)};
    ActionSetDesc ballDesc = bellDesc;
    ballDesc.name = "ball";
    ActionSet* bellSet = LoadActionSetRecord(bellDesc);
    ActionSet* ballSet = LoadActionSetRecord(ballDesc);
    ASSERT_NE(bellSet, nullptr);
    ASSERT_NE(ballSet, nullptr);
    auto withSet = [](const char* name, ActionSet* set) {
        // Built by hand instead of with Make because these actors need an action set. PostInit and
        // Activate follow in that order before the actor is used.
        Actor* a = new Actor(EngineString(name), nullptr, kActorSprite, 0, 0, set, 0, -1);
        a->PostInit();
        a->Activate(0);
        return a;
    };
    Actor* ball = withSet("ball", ballSet);
    ball->AddAnimation(EngineString("walk"), EngineString("walk.bmp"), 1, 1, -1, -1, 0);
    Actor* bell = withSet("bell", bellSet);
    Actor* box = Make("box");
    // The first of two actors with this name. ActorCount must answer 2, and DestroyActor with the
    // bare name must reach this one.
    Actor* victim = Make("victim");
    Make("victim");
    // near and far serve the two CollisionFree rows, whose coordinates are each other's swapped:
    // at 100, 40 near would overlap far, at 40, 100 it would not. A front that mixed up x and y
    // would get both answers wrong.
    MakeSquare("near", 0, 0, 20);
    MakeSquare("far", 100, 30, 20);
    // Brings the positions just set into the node tree before anything asks about collisions.
    render->tree->UpdateAll();
    engine->paths.Add(EngineString("arc"), new Path(EngineString("arc"), 2, 10));
    GxImage* node = ball->ImageNode();
    ASSERT_NE(node, nullptr);
    using Call = RecordingMedia::Call;
    // Compares the last recorded request with the expected one in every field. Volumes are scaled
    // to 128, so 0.5 arrives as 64 and 0.75 as 96; a pan of -0.5 becomes -127.5 and is cut to
    // -127.
    auto played = [&](const Call& c) {
        const Call& p = media.calls.back();
        return p.music == c.music && p.path == c.path && p.volume == c.volume && p.loops == c.loops &&
               p.priority == c.priority && p.pan == c.pan;
    };
    // One row of the table: the call, the result the script must see, a check of its effect, and a
    // step to run first, which does nothing unless a row gives one.
    struct Front {
        std::string call;
        double result;
        std::function<bool()> reached;
        std::function<void()> before = [] {};
    };
    // The rows run in this order on the same actors, and some depend on earlier ones. DestroyTimer
    // removes the timer that CreateTimer made, EventEnable sets the bit again that EventDisable
    // cleared, and ActorCount and MoveTo use victim before DestroyActor marks it. A new row must
    // leave that chain intact.
    const Front fronts[] = {
        {"ChangeAnimation(\"ball\", \"walk\", STOPPED)", 1,
         [&] { return ball->animationName.EqualsChars("walk") && ball->framesLeft == 0; }},
        {"ChangeAnimationDirection(\"ball\", BACKWARD)", 1,
         [&] { return !ball->HasFlag(kActorForward) && ball->framesLeft == -1; }},
        {"ChangeTransparency(\"ball\", 0.25)", 1, [&] { return ball->vars->transp == 0.25; }},
        {"CollisionState(\"ball\", DISABLE)", 1, [&] { return !ball->HasFlag(kActorCollisionEnabled); }},
        {"VisibilityState(\"ball\", DONT_DRAW_ONLY)", 1, [&] { return node->visible == 2; }},
        {"ChangePath(\"ball\", \"arc\", X_AXIS)", 1,
         [&] { return ball->xPath && ball->xPath->name.EqualsChars("arc") && !ball->yPath; }},
        {"FollowMouse(\"ball\", Y_AXIS)", 1, [&] { return ball->followMouseAxis == Y_AXIS; }},
        {"ChangeParent(\"ball\", \"box\")", 1, [&] { return ball->parent == box; }},
        {"SendActivationEvent(\"bell.0\")", 1, [&] { return bell->vars->transp == 0.75; }},
        {"ChangeCursor(\"ball\", \"hand.png\", 2, 3, 4, 5)", 1,
         [&] {
             // Every number in the call is different, so two swapped arguments cannot pass.
             const ActorCursor& c = ball->cursor;
             return c.image.EqualsChars("hand.png") && c.framesAcross == 2 && c.framesDown == 3 && c.hotX == 4 &&
                    c.hotY == 5;
         }},
        {"CreateTimer(\"ball\", \"tick\", 250)", 1,
         [&] { return ball->timers.count == 1 && (*ball->timers.GetKeyArray()[0])->maximum == 250u; }},
        {"DestroyTimer(\"tick\")", 1, [&] { return ball->timers.count == 0; }},
        {"ChangeZDepth(\"ball\", 0.25)", 1, [&] { return node->zDepth == 15000; }},
        {"PlaySound(\"a.wav\", 0.5, 2)", 3, [&] { return played({false, "a.wav", 64, 2, 0, 0}); }},
        {"PlaySound2(\"b.wav\", 0.25, 3, -0.5)", 3, [&] { return played({false, "b.wav", 32, 3, 0, -127}); }},
        {"PlayMusic(\"m.ogg\", 0.75, 4)", 3, [&] { return played({true, "m.ogg", 96, 4, 0, 0}); }},
        {"PlayMusic2(\"n.ogg\", 1, 5, MEDIUM_PRIORITY_MUSIC)", 3,
         [&] { return played({true, "n.ogg", 128, 5, 1, 0}); }},
        {"ToAnteriorPosition(\"ball\")", 1, [&] { return ball->vars->x == 11 && ball->vars->y == 12; },
         [&] {
             // Gives the ball a place to go back to; the row's check then looks for these two
             // numbers in x and y.
             ball->anteriorX = 11;
             ball->anteriorY = 12;
         }},
        {"EventDisable(\"ball\", EVENTKEYDOWN)", 1, [&] { return ball->eventMask == ~uint32_t(EVENTKEYDOWN); }},
        {"EventEnable(\"ball\", EVENTKEYDOWN)", 1, [&] { return ball->eventMask == 0xFFFFFFFFu; }},
        {"ActorCount(\"victim\")", 2, [] { return true; }},
        {"CollisionFree(\"near\", 100, 40)", 0, [] { return true; }},
        {"CollisionFree(\"near\", 40, 100)", 1, [] { return true; }},
        {"MoveTo(\"ball\", 10, 20, 3, \"box\", \"victim\")", 1,
         [&] {
             const MoveCall& m = motion.calls.back();
             // The count of one also shows that no earlier row moved an actor through the port.
             return motion.calls.size() == 1 && m.actor == ball && m.x == 10 && m.y == 20 && m.velocity == 3 &&
                    m.relative == "box" && m.avoid == "victim";
         }},
        {"DestroyActor(\"victim\")", 1, [&] { return victim->HasFlag(kActorDestroyed); }},
        // Names that resolve to nothing reach the functions as they are.
        {"ActorCount(NULL)", 0, [] { return true; }},
        {"ChangeTransparency(\"nobody\", 0.25)", 0, [] { return true; }},
        {"CollisionState(\"Collide Actor\", ENABLE)", 0, [] { return true; }},
        {"CreateTimer(\"nobody\", \"t\", 10)", 0, [] { return true; }},
    };
    for (const Front& f : fronts) {
        SCOPED_TRACE(f.call);
        f.before();
        // The ball is the event actor of every row, so the result lands in its textNumber, where
        // the check below reads it.
        Run("textNumber = " + f.call + ";", ball);
        EXPECT_EQ(ball->vars->textNumber, f.result);
        EXPECT_TRUE(f.reached());
    }

    // PhysicalResponse: the front bounces two actors as the action function
    // does with the same arguments (masses and multipliers all differ).
    Actor* a = MakeSquare("left", 0, 0, 16);
    // With sides of 16 and an offset of 10 and 4, the two squares overlap by 6 by 12 pixels, which
    // gives PhysicalResponse a collision to resolve.
    Actor* b = MakeSquare("right", 10, 4, 16);
    // Puts both actors back to the same places and velocities, lets respond act on them, and
    // returns the eight numbers that result. Because the start is identical each time, two ways of
    // calling the same function can be compared exactly.
    auto bounce = [&](const std::function<void()>& respond) {
        a->SetPos(0, 0, 0);
        b->SetPos(10, 4, 0);
        a->vars->xvelocity = 3;
        a->vars->yvelocity = 1;
        b->vars->xvelocity = -2;
        b->vars->yvelocity = 0.5;
        // The positions were just reset, so the tree must be brought up to date before the
        // response looks at the overlap.
        render->tree->UpdateAll();
        respond();
        return std::vector<double>{a->vars->x, a->vars->y, a->vars->xvelocity, a->vars->yvelocity,
                                   b->vars->x, b->vars->y, b->vars->xvelocity, b->vars->yvelocity};
    };
    std::vector<double> script = bounce([&] {
        Run("textNumber = PhysicalResponse(MOVE_BOTH_ACTORS, USE_SPECIFIED_MASS, 2, 5, 0.5, 0.75);", a, b);
    });
    EXPECT_EQ(a->vars->textNumber, 1);
    std::vector<double> direct = bounce([&] {
        // This call does not go through Run, so the two actors it works on have to be set and
        // cleared by hand.
        CurrentEventActor = a;
        CurrentCollideActor = b;
        // The same arguments as in the script, with its two named constants written as the numbers
        // 2 and 4.
        EXPECT_EQ(Action::PhysicalResponse(2, 4, 2, 5, 0.5, 0.75), 1);
        CurrentEventActor = CurrentCollideActor = nullptr;
    });
    EXPECT_EQ(script, direct);
    // Two calls that did nothing would also agree with each other, so the result is compared with
    // the starting values as well.
    EXPECT_NE(script, (std::vector<double>{0, 0, 3, 1, 10, 4, -2, 0.5})) << "the actors bounced";
    // The recorders are local variables of this test. The ports must let go of them before it
    // ends, or later calls would reach objects that no longer exist.
    InstallActionMediaPort(nullptr);
    InstallActionMotionPort(nullptr);
}

TEST_F(GameApiTest, SoundAndMusicFronts)
{
    RecordingMedia media;
    InstallActionMediaPort(&media);
    engine->running = 1;
    Actor* a = Make("ball");
    // Seven calls for the seven records checked below. They cover the default pan, both
    // directions, a pan far out of range, one that is not a number, and music with and without a
    // priority.
    Run("PlaySound(\"a.wav\", 0.5, 2); PlaySound2(\"b.wav\", 1, 1, 0.5); PlaySound2(\"c.wav\", 1, 1, -1);"
        "PlaySound2(\"d.wav\", 1, 1, 1000); PlaySound2(\"e.wav\", 1, 1, sqrt(-1.0)); PlayMusic(\"m.ogg\", 1, 0);"
        "PlayMusic2(\"n.ogg\", 1, 3, LOW_PRIORITY_MUSIC);",
        a);
    ASSERT_EQ(media.calls.size(), 7u);
    EXPECT_EQ(media.calls[0].pan, 0);
    // Pan is scaled by 255 and cut towards zero: 0.5 gives 127.5 and then 127, while -1 gives
    // exactly -255.
    EXPECT_EQ(media.calls[1].pan, 127);
    EXPECT_EQ(media.calls[2].pan, -255);
    // 1000 * 255 is 255000. Its low 16 bits are 58392, which read as a signed number are -7144, so
    // the value wraps and is not limited to the ends of the range.
    EXPECT_EQ(media.calls[3].pan, int16_t(255000 & 0xFFFF)) << "the pan keeps 16 bits";
    EXPECT_EQ(media.calls[4].pan, 0) << "NaN pans to the centre";
    EXPECT_TRUE(media.calls[5].music);
    EXPECT_EQ(media.calls[5].priority, 0);
    EXPECT_EQ(media.calls[6].priority, 2);
    EXPECT_EQ(media.calls[6].path, "n.ogg");
    InstallActionMediaPort(nullptr);
}

TEST_F(GameApiTest, MoveToOfTheCollideActorGivesItTheEventActorsVelocity)
{
    RecordingMotion motion;
    InstallActionMotionPort(&motion);
    engine->running = 1;
    Actor* a = Make("ball");
    Actor* b = Make("wall");
    // These differ from the 11 and 12 that the recorder writes, so the origin of the wall's final
    // velocity can be told.
    a->vars->xvelocity = 3;
    a->vars->yvelocity = 4;
    Run("textNumber = MoveTo(\"Collide Actor\", 10, 20, 5, \"Event Actor\", \"\");", a, b);
    EXPECT_EQ(a->vars->textNumber, 1);
    ASSERT_EQ(motion.calls.size(), 1u);
    EXPECT_EQ(motion.calls[0].actor, b);
    EXPECT_EQ(motion.calls[0].velocity, 5);
    // The recorder had already set 11 and 12 on the wall. Finding 3 and 4 shows that the event
    // actor's velocity is copied after the motion port returns; copied before, it would be lost.
    EXPECT_EQ(b->vars->xvelocity, 3);
    EXPECT_EQ(b->vars->yvelocity, 4);
    InstallActionMotionPort(nullptr);
}

TEST_F(GameApiTest, ExitAndLoadQueueTheirEventsAndSayWhenTheyCouldNot)
{
    engine->running = 1;
    Actor* a = Make("ball");
    SDL_Event e;
    // Empties the queue first, so that the one event taken out below can only be the one the
    // script queued.
    while (SDL_PollEvent(&e)) {
    }
    Run("textNumber = ExitGame();", a);
    EXPECT_EQ(a->vars->textNumber, 1);
    // Takes the event off the queue instead of peeking, which leaves the queue empty for the check
    // of LoadGame.
    ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS), 1);
    EXPECT_EQ(e.type, SDL_QUIT);
    // Four backslashes here are two in the script's text and one in its string. The path is stored
    // with a forward slash in its place.
    Run("textNumber = LoadGame(\"levels\\\\two.game\");", a);
    EXPECT_EQ(a->vars->textNumber, 1);
    ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS), 1);
    EXPECT_EQ(e.type, SDL_USEREVENT + 1);
    EXPECT_STREQ(engine->loadPath.GetChars(), "levels/two.game");
    // No name, an empty name, a path that starts by climbing, an absolute path, and one that
    // climbs out midway: from a back to the start, then one level above it.
    for (const char* refused : {"NULL", "\"\"", "\"../x.game\"", "\"/etc/x.game\"", "\"a/../../b\""}) {
        Run(std::string("textNumber = LoadGame(") + refused + ");", a);
        EXPECT_EQ(a->vars->textNumber, 0) << refused;
    }
    // A refused load must leave no event behind as well as return 0.
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0);
    // A full queue takes no more: the built-ins say so.
    SDL_Event filler = {};
    filler.type = SDL_USEREVENT + 5;
    // Adds events until SDL takes no more, so the queue is full whatever its capacity.
    while (SDL_PeepEvents(&filler, 1, SDL_ADDEVENT, 0) == 1) {
    }
    // The weights keep the two answers apart: 1 would mean that only ExitGame succeeded, 10 only
    // LoadGame. 0 means that both reported the failure.
    Run("textNumber = ExitGame() + LoadGame(\"b.game\") * 10;", a);
    EXPECT_EQ(a->vars->textNumber, 0);
    // Clears out the filler events, which would otherwise still be queued for the tests that
    // follow.
    while (SDL_PollEvent(&e)) {
    }
}

TEST_F(GameApiTest, PauseOnTwiceThenOffOnceResumes)
{
    ScriptEnginePort port;
    InstallScriptEnginePort(&port);
    engine->running = 1;
    Actor* a = Make("ball");
    // The script's pause is a state and not a count: two calls that switch it on are undone by a
    // single one that switches it off.
    Run("PauseGameOn(); PauseGameOn();", a);
    EXPECT_TRUE(port.scriptPaused);
    EXPECT_TRUE(ticks_frozen());
    Run("PauseGameOff();", a);
    EXPECT_FALSE(port.scriptPaused);
    EXPECT_FALSE(ticks_frozen());
    // The pauses answer while the game is stopped too; suspended games stay.
    engine->running = 0;
    // The comma expression gives Eval a number to return after the call.
    EXPECT_EQ(Eval("PauseGameOn(), 1"), 1);
    EXPECT_TRUE(port.scriptPaused);
    // While the game counts as suspended, PauseGameOff changes nothing. Once the flag is cleared,
    // the same call lifts the pause.
    port.suspended = true;
    Eval("PauseGameOff(), 1");
    EXPECT_TRUE(port.scriptPaused);
    port.suspended = false;
    Eval("PauseGameOff(), 1");
    EXPECT_FALSE(ticks_frozen());
    Eval("SuspendGame(), 1");
    EXPECT_TRUE(port.suspended);
    EXPECT_TRUE(ticks_frozen());
    // SuspendGame left the clock frozen, and nothing else in this test starts it again for the
    // ones that follow.
    ticks_resume();
    InstallScriptEnginePort(nullptr);
}

TEST_F(GameApiTest, OpenUrlOpensWebAddressesOnly)
{
    struct Case {
        const char* url;
        const char* opened; // none: refused
    };
    // An address without a scheme gets one put in front, and http or https stays as written,
    // capitals included. A colon does not always end a scheme: before a port number or after a
    // slash it belongs to the address. A leading dash ends up behind the added scheme and so
    // cannot be read as an option. Other schemes are refused.
    const Case cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"HTTP://Example.com/A", "HTTP://Example.com/A"},
        {"https://example.com/?q=1&r=2", "https://example.com/?q=1&r=2"},
        {"localhost:8080/x", "http://localhost:8080/x"},
        {"example.com/a:b", "http://example.com/a:b"},
        {"-oProxyCommand=x", "http://-oProxyCommand=x"},
        {"file:///etc/passwd", nullptr},
        {"FILE:///etc/passwd", nullptr},
        {"ftp://example.com", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"", nullptr},
    };
    // BrowserUrl reports a refusal as an empty string, which the table writes as a null pointer.
    for (const Case& c : cases)
        EXPECT_EQ(BrowserUrl(c.url), c.opened ? c.opened : "") << c.url;
    SetUrlLauncher(RecordLaunch);
    launched.clear();
    engine->running = 1;
    Actor* a = Make("ball");
    // Three calls but one launch: the file address and NULL must not get as far as the launcher.
    Run("openUrl(\"www.example.com\"); openUrl(\"file:///etc/passwd\"); openUrl(NULL);", a);
    EXPECT_EQ(launched, std::vector<std::string>{"http://www.example.com"});
    // Brings back the default launcher, which the next test depends on.
    SetUrlLauncher(nullptr);
}

TEST_F(GameApiTest, OpenUrlStartsXdgOpenWithTheUrlAsItsOnlyArgument)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/pel_openurl_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string stub = std::string(folder) + "/xdg-open";
    std::string out = std::string(folder) + "/argv";
    {
        std::ofstream f(stub);
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out << ".tmp\nmv " << out
          << ".tmp " << out << "\n";
    }
    chmod(stub.c_str(), 0755);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(folder) + ":" + path).c_str(), 1);
    engine->running = 1;
    Actor* a = Make("ball");
    // The second address is full of characters that a shell would act on. Had one seen it, the
    // text that arrives would differ and a file named pwned would appear.
    Run("openUrl(\"example.com/a b\"); openUrl(\"example.com/a;$(touch${IFS}pwned)`id`\");", a);
    std::string got;
    // The program runs on its own and may finish after openUrl has returned, so its output is
    // awaited for up to 500 * 10 ms, about five seconds.
    for (int i = 0; i < 500 && got.empty(); i++) {
        std::ifstream f(out);
        std::stringstream s;
        s << f.rdbuf();
        got = s.str();
        if (got.empty())
            SDL_Delay(10);
    }
    setenv("PATH", path.c_str(), 1);
    // The blank makes the first no web address; the second is one argument.
    EXPECT_EQ(got, "http://example.com/a;$(touch${IFS}pwned)`id`\n");
    struct stat st;
    // Looks for the file in both places where the command could have left it: the test's folder
    // and the current directory.
    EXPECT_NE(stat((std::string(folder) + "/pwned").c_str(), &st), 0);
    EXPECT_NE(stat("pwned", &st), 0);
    std::system((std::string("rm -rf ") + folder).c_str());
}

TEST_F(GameApiTest, SaveVarsAndLoadVarsWriteThroughTheVariables)
{
    char folder[] = "/tmp/pel_vars_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    engine->gameFolder = EngineString(folder);
    // Both variables belong to group g, the group that the script saves and loads.
    ASSERT_EQ(DeclareGlobalVar(*engine, EngineString("score"), 0, 0, EngineString("g")), 1);
    ASSERT_EQ(DeclareGlobalVar(*engine, EngineString("names"), 2, 2, EngineString("g")), 1);
    engine->running = 1;
    Actor* a = Make("ball");
    // The script wipes both variables between saving and loading, so 42 and second can only have
    // come back from the file. The two calls with NULL come last and must not disturb the run.
    Run("score = 42; strcpy(names[1], \"second\"); saveVars(\"save.dat\", \"g\");"
        "score = 0; names[1][0] = 0; loadVars(\"save.dat\", \"g\"); textNumber = score; strcpy(text, names[1]);"
        "saveVars(NULL, \"g\"); loadVars(\"save.dat\", NULL);",
        a);
    EXPECT_EQ(a->vars->textNumber, 42);
    EXPECT_STREQ(a->vars->text, "second");
    // A traversing name stays in the game folder.
    Run("saveVars(\"..\\\\..\\\\escape.dat\", \"g\");", a);
    struct stat st;
    EXPECT_EQ(stat((std::string(folder) + "/escape.dat").c_str(), &st), 0);
    EXPECT_NE(stat((std::string(folder) + "/../escape.dat").c_str(), &st), 0);
    // The folder is deleted next, so the engine must stop pointing at it.
    engine->gameFolder = EngineString();
    std::system((std::string("rm -rf ") + folder).c_str());
}

TEST_F(GameApiTest, GetcloneHandsOutRecordsThatAreWrittenBack)
{
    engine->running = 1;
    Actor* a = Make("ball");
    Actor* b = Make("brick");
    b->SetPos(7, 8, 0);
    // The brick stands at 7, 8, so the script sets its x to 8 + 100 = 108. Names that find no
    // actor still give a record that can be read, with a clone index of -1, so the script needs no
    // null check before using p.
    Run("Actor *p; p = getclone(\"brick.0\"); p->x = p->y + 100; textNumber = p->cloneindex;"
        "p = getclone(\"Event Actor\"); y = p->cloneindex; p = getclone(\"nobody\"); yprevious = p->cloneindex;"
        "p = getclone(NULL); strcpy(text, p->name);",
        a);
    EXPECT_EQ(b->vars->x, 108);
    // Writing the record back also moves the actor's node, which holds its place in fixed-point
    // units.
    EXPECT_EQ(b->ImageNode()->localTransform.x, 108 * kGxFixedOne);
    EXPECT_EQ(a->vars->textNumber, 0);
    EXPECT_EQ(a->vars->y, -1) << "Event Actor is a keyword, not an actor";
    EXPECT_STREQ(a->vars->text, "") << "the invalid record's name is emptied at every run";
}

TEST_F(GameApiTest, GetactorFindsTheTopmostActorAtAPoint)
{
    engine->running = 1;
    Actor* a = Make("ball");
    MakeSquare("square", 40, 40, 20);
    render->tree->UpdateAll();
    // The second point lies on no actor, and the built-in then hands out the invalid record with
    // index -1, not a null pointer. That is why the script can read cloneindex straight from the
    // result.
    Run("Actor *p; p = getactor(50, 50); strcpy(text, p->name); textNumber = getactor(300, 10)->cloneindex;", a);
    EXPECT_STREQ(a->vars->text, "square");
    EXPECT_EQ(a->vars->textNumber, -1);
    // Coordinates far outside every range hit nothing.
    Run("textNumber = getactor(2147483647, -2147483647 - 1)->cloneindex;", a);
    EXPECT_EQ(a->vars->textNumber, -1);
}

TEST_F(GameApiTest, AllActorsInCollision)
{
    engine->running = 1;
    // one and two are offset by 10 in both directions with sides of 20, so they overlap by 10 by
    // 10. three is far from both.
    Actor* one = MakeSquare("one", 10, 10, 20);
    Actor* two = MakeSquare("two", 20, 20, 20);
    MakeSquare("three", 200, 200, 20);
    two->vars->textNumber = 5;
    render->tree->UpdateAll();
    // n starts at 7, so the 1 expected below must have been written by the built-in. The 5 read
    // through all[0] shows that the array holds the actor's own variables and not just its name.
    Run("int n; Actor *all; n = 7; all = getAllActorsInCollision(\"one.0\", &n); textNumber = n;"
        "if (n > 0) { strcpy(text, all[0].name); x = all[0].textNumber; }",
        one);
    EXPECT_EQ(one->vars->textNumber, 1);
    EXPECT_STREQ(one->vars->text, "two");
    EXPECT_EQ(one->vars->x, 5);
    // With no collision the result is NULL, and the count is still written: n goes from 7 to 0.
    // The last call passes no place for the count and must simply come through.
    Run("int n; n = 7; textNumber = getAllActorsInCollision(\"three.0\", &n) == NULL; y = n;"
        "xprevious = getAllActorsInCollision(\"three\", &n) == NULL;"
        "yprevious = getAllActorsInCollision(NULL, &n) == NULL;"
        "getAllActorsInCollision(\"Event Actor\", NULL);",
        one);
    EXPECT_EQ(one->vars->textNumber, 1);
    EXPECT_EQ(one->vars->y, 0);
    EXPECT_EQ(one->vars->xprevious, 1) << "names other than the keywords need a dot";
    EXPECT_EQ(one->vars->yprevious, 1);
    // The array belongs to the player: a script's free refuses it.
    CompileMessages.clear();
    // After two attempts to free the array, a new call must still work and count the same single
    // collision.
    Run("int n; Actor *all; all = getAllActorsInCollision(\"one.0\", &n); free(all); free(all);"
        "all = getAllActorsInCollision(\"Event Actor\", &n); textNumber = n;",
        one);
    EXPECT_EQ(one->vars->textNumber, 1);
}

TEST_F(GameApiTest, CreateActorHandsOutTheNewActorsRecord)
{
    engine->running = 1;
    Actor* a = Make("ball");
    // The script marks the new actor with 9 and passes its clone index out in textNumber. A name
    // that cannot be created gives the record with index -1, as getclone does.
    Run("Actor *p; p = CreateActor(\"ball\", \"\", \"\", \"\", 30, 40, 1); p->textNumber = 9; textNumber = "
        "p->cloneindex; x = CreateActor(\"nobody\", \"\", \"\", \"\", 0, 0, 0)->cloneindex;",
        a);
    EXPECT_EQ(a->vars->x, -1);
    int32_t index = int32_t(a->vars->textNumber);
    // Finds the actor by the index the script reported. The 9 read from it below shows that a
    // write through the record reached the real actor.
    Actor* made = engine->FindActorByCloneIndex(EngineString("ball"), index);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, a);
    EXPECT_EQ(made->vars->textNumber, 9);
}

TEST_F(GameApiTest, TheDefaultPortIsTheEngines)
{
    // Without a recorder the pauses and the mouse are the engine's own.
    InstallScriptEnginePort(nullptr);
    engine->running = 1;
    Actor* a = Make("ball");
    // Two different values with different weights, 31 * 100 + 47 = 3147, so swapped coordinates
    // would show.
    engine->mouseX = 31;
    engine->mouseY = 47;
    Run("PauseGameOn(); textNumber = xmouse * 100 + ymouse;", a);
    EXPECT_EQ(engine->scriptPause, 1);
    EXPECT_TRUE(ticks_frozen());
    EXPECT_EQ(a->vars->textNumber, 3147);
    Run("PauseGameOff();", a);
    EXPECT_EQ(engine->scriptPause, 0);
    EXPECT_FALSE(ticks_frozen());
    // A suspended game keeps the script's pause.
    Run("PauseGameOn();", a);
    // Sets the engine's own flag, the counterpart of the recorder's suspended in the earlier pause
    // test. PauseGameOff is ignored until it is cleared.
    engine->suspended = 1;
    Run("PauseGameOff();", a);
    EXPECT_EQ(engine->scriptPause, 1);
    engine->suspended = 0;
    Run("PauseGameOff();", a);
    EXPECT_EQ(engine->scriptPause, 0);
    engine->running = 0;
}

// One call that walks many actors, each with work of its own (a collision
// test against every other actor or against one over all of them, a new
// place among its siblings), looks at the run's limit between bounded steps
// and gives up at the look that sees it reached.
TEST_F(GameApiTest, AWalkOverManyActorsStopsWithinTheRunsLimit)
{
    engine->running = 1;
    // One resource serves all the rocks. MakeSquare would add another one for each of the 20000.
    auto* r = new GxCanvasResource(EngineString("rock"), 8, 8);
    for (int32_t i = 0; i < 64; i++)
        r->block.pixels[i] = 0xFF00FF00u;
    engine->vault->AddResource(r);
    std::vector<Actor*> rocks;
    for (int32_t i = 0; i < 20000; i++) {
        Actor* rock = Make("rock", kActorCanvas, 8, 8);
        rocks.push_back(rock);
        // A grid of 200 columns and 100 rows, 10 apart: rock 201, for example, stands at 110, 110.
        // With sides of 8 the rocks do not touch each other, so only cover collides with them.
        rock->SetPos(100 + 10 * (i % 200), 100 + 10 * (i / 200), 0);
        rock->SetCollisionState(true);
    }
    Actor* hero = Make("hero");
    MakeSquare("cover", 90, 90, 2100);  // over every rock
    render->tree->UpdateAll();
    // (CollisionFree asks only the actors whose bounds meet the probe's, and
    // ends at the first that touches it: no walk of this kind.)
    const std::pair<const char*, const char*> walks[] = {
        {"the actors in collision with one over all of them",
         "int n; getAllActorsInCollision(\"cover.0\", &n);"},
        {"a new parent for each of them", "ChangeParent(\"rock\", \"hero\");"},
    };
    // The order matters for the count below: the change of parents comes last, and the rocks must
    // be as it left them.
    for (const auto& [name, text] : walks) {
        SCOPED_TRACE(name);
        ExpectWorkStopsAtLook(text, hero);
    }
    // The new parent went to some of them: the walk stopped under way.
    size_t moved = size_t(std::count_if(rocks.begin(), rocks.end(), [&](Actor* a) { return a->parent == hero; }));
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, rocks.size());
    engine->running = 0;
}

// ActorCount's answer costs the same whatever the number of clones: it
// walks none of them (a walk over a name's actors looks at the run's limit
// every few thousand actors, and here it would look at every call).
TEST_F(GameApiTest, ActorCountWalksNoneOfTheClones)
{
    engine->running = 1;
    Actor* hero = Make("hero");
    // A hundred calls in one run, so that even one look at the limit per call would add up to a
    // clear difference.
    Script* s = Compile("int i; for (i = 0; i < 100; i++) textNumber = ActorCount(\"rock\");");
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    std::vector<size_t> looks;
    int32_t made = 0;
    for (int32_t clones : {5000, 20000}) {
        // made carries over between rounds, so the second round adds 15000 rocks to the 5000
        // already there.
        for (; made < clones; made++)
            Make("rock");
        CurrentEventActor = hero;
        // Counts the looks at the run's limit while it exists, so it is made just before the run
        // and read right after it.
        RunLookProbe probe(0);
        s->Execute(hero, nullptr);
        looks.push_back(probe.Looks());
        CurrentEventActor = nullptr;
        EXPECT_EQ(hero->vars->textNumber, clones) << CompileMessages;
    }
    EXPECT_EQ(looks[0], looks[1]) << "at 5,000 and at 20,000 clones";
    engine->running = 0;
}

// CreateTimer past the game's memory limit: a timer is made while what the
// game holds is within the limit, others are refused, with one message a
// second of the terminal's clock however many are refused; destroyed
// timers give back what they held, and timers are made again.
TEST_F(GameApiTest, TimersPastTheMemoryLimitAreRefusedWithAMessageASecond)
{
    // Both are static because the functions passed below capture nothing and can reach only such
    // variables. The text is cleared because a static keeps its contents if the test is repeated.
    static uint64_t now = 0;
    static std::string terminal;
    terminal.clear();
    // The clock stands still unless the test moves it, so whether two refusals fall within the
    // same second does not depend on how fast the test runs.
    SetScriptMessageOutput([] { return now; }, [](const char* text, size_t n) { terminal.append(text, n); });
    ActionSetDesc desc;
    desc.name = "ball";
    ActionSet* set = LoadActionSetRecord(desc);
    ASSERT_NE(set, nullptr);
    auto* ball = new Actor(EngineString("ball"), nullptr, kActorSprite, 0, 0, set, 0, -1);
    ball->PostInit();
    ball->Activate(0);
    // Makes a script that asks for 40 timers named with the prefix and a number, a0 to a39 for
    // example. Each script has its own prefix, so its names do not clash with timers that already
    // exist.
    auto making = [&](const char* prefix) {
        return Compile(std::string("{ int i; char n[16]; for (i = 0; i < 40; i++) { sprintf(n, \"") + prefix +
                       "%d\", i); CreateTimer(\"Event Actor\", n, 1000); } }");
    };
    Script* a = making("a");
    Script* b = making("b");
    Script* c = making("c");
    Script* drop = Compile("{ int i; char n[16]; for (i = 0; i < 4; i++) { sprintf(n, \"a%d\", i); DestroyTimer(n); } }");
    // All four are compiled before the limit is lowered, so that only their runs happen under it.
    for (Script* s : {a, b, c, drop})
        ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    auto run = [&](Script* s) {
        CurrentEventActor = ball;
        s->Execute(ball, nullptr);
        CurrentEventActor = nullptr;
    };
    auto messages = [] {
        size_t n = 0;
        const std::string refusal = "No new timer: the game's actors and scripts hold its memory limit";
        // The search goes on one character past each hit, so every refusal printed so far is
        // counted.
        for (size_t at = terminal.find(refusal); at != std::string::npos; at = terminal.find(refusal, at + 1))
            n++;
        return n;
    };

    // All three switches are set before the first timer is made and set back at the end, so the
    // timers are made while the game counts as running.
    engine->running = 1;
    xmem_game_running = true;
    GameHeapSetRunning(true);
    // The limit is shared by the whole program, so it is kept here and put back at the end of the
    // test.
    const uint32_t savedLimit = *pelMaxGameMem;
    run(a);
    EXPECT_EQ(ball->timers.count, 40);
    EXPECT_EQ(messages(), 0u);
    // What the game holds and room for the scripts' frames, but less than
    // the reserve that things leave (64 KiB at least): no more timers.
    *pelMaxGameMem = uint32_t(xmem_game_bytes() + 32768);
    run(b);
    EXPECT_EQ(ball->timers.count, 40);
    EXPECT_EQ(messages(), 1u) << terminal;
    run(b);
    EXPECT_EQ(ball->timers.count, 40);
    EXPECT_EQ(messages(), 1u) << "40 more refusals within the second";
    // One second on the test's clock, after which the next refusal may be reported again.
    now += 1000;
    run(b);
    EXPECT_EQ(messages(), 2u);
    // Four destroyed, and room for 8 KiB more: some timers again, as many as
    // what they really hold leaves room for, not all 40.
    run(drop);
    EXPECT_EQ(ball->timers.count, 36);
    *pelMaxGameMem = uint32_t(xmem_game_bytes() + GameMemoryReserve() + 8192);
    // Timers c0 to c39 are new names, so each one needs memory of its own. Some fit into the 8192
    // bytes above the reserve before the rest are refused.
    run(c);
    EXPECT_GT(ball->timers.count, 36);
    EXPECT_LT(ball->timers.count, 36 + 40);
    // The total over all actors equals the ball's own count, so the refused timers left nothing
    // behind.
    EXPECT_EQ(timers_count(), ball->timers.count);

    *pelMaxGameMem = savedLimit;
    GameHeapSetRunning(false);
    xmem_game_running = false;
    engine->running = 0;
    SetScriptMessageOutput(nullptr, nullptr);
}

// saveVars and loadVars read the file they are given whole (its check value
// first): over a file of 1 GiB they look at the run's limit between bounded
// steps and give up at the look that sees it reached, and the file stays as
// it was.
TEST_F(GameApiTest, SaveVarsAndLoadVarsOfAHugeFileStopWithinTheRunsLimit)
{
    char folder[] = "/tmp/pel_huge_vars_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    engine->gameFolder = EngineString(folder);
    const std::string huge = std::string(folder) + "/huge.dat";
    // A sparse file: its bytes cost the reader, not the disk.
    std::ofstream(huge).close();
    // Extends the empty file to 2 to the power of 30 bytes without writing them; the gap reads as
    // zeros.
    ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 30), 0);
    ASSERT_EQ(DeclareGlobalVar(*engine, EngineString("score"), 0, 0, EngineString("g")), 1);
    engine->running = 1;
    Actor* a = Make("ball");
    for (const char* text : {"loadVars(\"huge.dat\", \"g\");", "saveVars(\"huge.dat\", \"g\");"}) {
        SCOPED_TRACE(text);
        // Both scripts have to be stopped by the limit: saveVars also reads the existing file
        // before it writes anything.
        ExpectWorkStopsAtLook(text, a);
        struct stat st;
        ASSERT_EQ(stat(huge.c_str(), &st), 0);
        // A save that gave up halfway through replacing the file would have changed its size.
        EXPECT_EQ(st.st_size, off_t(1) << 30);
    }
    engine->running = 0;
    engine->gameFolder = EngineString();
    std::system((std::string("rm -rf ") + folder).c_str());
}
