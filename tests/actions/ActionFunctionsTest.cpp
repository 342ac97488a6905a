// The action functions: the name rule, every function's effect and result
// in tables, creation from templates, destruction through the engine's
// queue, what clones count against the game's memory, the per-actor timers
// of a set, and the collision-free test.
#include "actions/ActionTestSupport.h"

#include <functional>
#include <random>

#include "actors/AnimationList.h"
#include "actors/Path.h"
#include "foundation/GameHeap.h"
#include "interpreter/memory/tracked_allocator.h"
#include "sprite/GxSprite.h"
#include "support/ActorRecordWriter.h"
#include "support/HeapCount.h"

namespace {

// Runs f with the executor's actors set as a handler would see them.
template <typename F>
auto InHandler(Actor* eventActor, Actor* collideActor, F f)
{
    Actor* e = CurrentEventActor;
    Actor* c = CurrentCollideActor;
    CurrentEventActor = eventActor;
    CurrentCollideActor = collideActor;
    auto r = f();
    CurrentEventActor = e;
    CurrentCollideActor = c;
    return r;
}

} // namespace

class Functions : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        ActionSetDesc d;
        d.name = "hero";
        d.records = {ScriptOn(kEventDraw, "draw")};
        set = LoadSet(d);
        for (int i = 0; i < 3; i++) {
            heroes[i] = Make("hero", set);
            heroes[i]->AddAnimation(EngineString("walk"), EngineString("walk.bmp"), 1, 1, -1, -1, 0);
        }
        dead = new Actor(EngineString("ghost"), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
        dead->PostInit();
        other = Make("other", nullptr);
    }
    ActionSet* set = nullptr;
    Actor* heroes[3] = {};
    Actor* dead = nullptr;
    Actor* other = nullptr;
};

TEST_F(Functions, TheNameRuleResolvesKeywordsNamesAndCloneNames)
{
    std::vector<Actor*> acted;
    auto probe = [&](const char* name) {
        acted.clear();
        // ChangeTransparency acts on every actor the name resolves to.
        int r = Action::ChangeTransparency(name, 0.5);
        for (Actor* a : {heroes[0], heroes[1], heroes[2], other, dead})
            if (a->vars->transp == 0.5) {
                acted.push_back(a);
                a->SetTransparency(0);
            }
        return r;
    };
    Actor* child = heroes[1];
    child->SetParent(other);
    child->creatorName = other->cloneName;
    struct Case {
        const char* name;
        Actor* eventActor;
        Actor* collideActor;
        int result;
        std::vector<Actor*> acted;
    };
    const Case cases[] = {
        {nullptr, heroes[0], nullptr, 0, {}},
        {"Event Actor", heroes[0], nullptr, 1, {heroes[0]}},
        {"Event Actor", nullptr, nullptr, 0, {}},
        {"Collide Actor", heroes[0], other, 1, {other}},
        {"Collide Actor", heroes[0], nullptr, 0, {}},
        {"Parent Actor", child, nullptr, 1, {other}},
        {"Parent Actor", heroes[0], nullptr, 0, {}}, // the root is no parent
        {"Creator Actor", child, nullptr, 1, {other}},
        {"Creator Actor", heroes[0], nullptr, 0, {}},
        {"hero", nullptr, nullptr, 1, {heroes[0], heroes[1], heroes[2]}},
        {"hero.2", nullptr, nullptr, 1, {heroes[2]}},
        {"hero.9", nullptr, nullptr, 0, {}},
        {"ghost", nullptr, nullptr, 0, {}}, // no alive actor of the name
        {"nobody", heroes[0], nullptr, 0, {}},
        {"event actor", heroes[0], nullptr, 0, {}}, // keywords compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "NULL");
        EXPECT_EQ(InHandler(c.eventActor, c.collideActor, [&] { return probe(c.name); }), c.result);
        EXPECT_EQ(acted, c.acted);
    }
}

TEST_F(Functions, EachFunctionChangesTheStateItNames)
{
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
        std::function<bool()> done;
    };
    GxImage* node0 = heroes[0]->ImageNode();
    const Case cases[] = {
        {"ChangeAnimation FORWARD on every clone",
         [] { return Action::ChangeAnimation("hero", "walk", FORWARD); }, 1,
         [&] {
             for (Actor* h : heroes)
                 if (!h->animationName.EqualsChars("walk") || !h->HasFlag(kActorForward) || h->framesLeft != -1)
                     return false;
             return true;
         }},
        {"ChangeAnimation with state 7 (CUSTOM)", [] { return Action::ChangeAnimation("hero", "icon", 7); }, 0,
         [&] { return heroes[0]->animationName.EqualsChars("walk"); }},
        {"ChangeAnimation of a name whose clones are dead",
         [] { return Action::ChangeAnimation("ghost", "walk", FORWARD); }, 0, [] { return true; }},
        {"ChangeAnimationDirection BACKWARD", [] { return Action::ChangeAnimationDirection("hero.0", BACKWARD); }, 1,
         [&] { return !heroes[0]->HasFlag(kActorForward); }},
        {"ChangeAnimationDirection with 8", [] { return Action::ChangeAnimationDirection("hero.0", 8); }, 0,
         [&] { return !heroes[0]->HasFlag(kActorForward); }},
        {"ChangeTransparency", [] { return Action::ChangeTransparency("hero.1", 0.25); }, 1,
         [&] { return heroes[1]->vars->transp == 0.25; }},
        {"CollisionState off", [] { return Action::CollisionState("hero.1", 0); }, 1,
         [&] { return !heroes[1]->HasFlag(kActorCollisionEnabled); }},
        {"VisibilityState DONT_DRAW_ONLY", [] { return Action::VisibilityState("hero.0", 2); }, 1,
         [&] { return node0->visible == 2; }},
        {"ChangePath with NONE_AXIS", [] { return Action::ChangePath("hero.0", "loop", NONE_AXIS); }, 0,
         [] { return true; }},
        {"FollowMouse X_AXIS", [] { return Action::FollowMouse("hero.2", X_AXIS); }, 1,
         [&] { return heroes[2]->followMouseAxis == X_AXIS; }},
        {"FollowMouse 4", [] { return Action::FollowMouse("hero.2", 4); }, 0,
         [&] { return heroes[2]->followMouseAxis == X_AXIS; }},
        {"ChangeCursor", [] { return Action::ChangeCursor("hero.0", "hand.bmp", 2, 3, 4, 5); }, 1,
         [&] {
             const ActorCursor& c = heroes[0]->cursor;
             return c.image.EqualsChars("hand.bmp") && c.framesAcross == 2 && c.framesDown == 3 && c.hotX == 4 &&
                    c.hotY == 5 && c.animated == 1;
         }},
        {"ChangeZDepth 0.5", [] { return Action::ChangeZDepth("hero.0", 0.5); }, 1,
         [&] { return node0->zDepth == 30000 && heroes[0]->storedDepth == 0; }},
        {"ChangeZDepth far beyond the range", [] { return Action::ChangeZDepth("hero.0", 1e300); }, 1,
         [&] { return node0->zDepth == INT32_MAX; }},
        {"ChangeZDepth of a name without alive actors", [] { return Action::ChangeZDepth("ghost", 0.5); }, 1,
         [] { return true; }},
        {"EventDisable EVENTTIMER", [] { return Action::EventDisable("hero.0", EVENTTIMER); }, 1,
         [&] { return !(heroes[0]->eventMask & EVENTTIMER); }},
        {"EventDisable 3 (not one event)", [] { return Action::EventDisable("hero.0", 3); }, 0,
         [&] { return (heroes[0]->eventMask & 3) == 3; }},
        {"EventEnable EVENTALL", [] { return Action::EventEnable("hero.0", -1); }, 1,
         [&] { return heroes[0]->eventMask == 0xFFFFFFFFu; }},
        {"ToAnteriorPosition",
         [&] {
             heroes[2]->anteriorX = 11;
             heroes[2]->anteriorY = 12;
             return Action::ToAnteriorPosition("hero.2");
         },
         1, [&] { return heroes[2]->vars->x == 11 && heroes[2]->vars->y == 12; }},
        {"MoveTo with no relative actor moves nothing",
         [] { return Action::MoveTo("hero", 1, 2, 3, nullptr, nullptr); }, 1, [&] { return motion.calls.empty(); }},
        {"MoveTo",
         [] { return Action::MoveTo("hero.1", 10, 20, 2.5, "Event Actor", "rock"); }, 1,
         [&] {
             return motion.calls.size() == 1 && motion.calls[0].actor == heroes[1] && motion.calls[0].x == 10 &&
                    motion.calls[0].velocity == 2.5 && motion.calls[0].relative == "Event Actor" &&
                    motion.calls[0].avoid == "rock";
         }},
        {"ActorCount of a name", [] { return Action::ActorCount("hero"); }, 3, [] { return true; }},
        {"ActorCount of a clone", [] { return Action::ActorCount("hero.1"); }, 1, [] { return true; }},
        {"ActorCount of a dead name", [] { return Action::ActorCount("ghost"); }, 0, [] { return true; }},
        {"ActorCount of a keyword", [] { return Action::ActorCount("Event Actor"); }, 0, [] { return true; }},
        {"PlaySound", [] { return Action::PlaySound("boom.wav", 0.5, 1, -3); }, 7,
         [&] { return media.calls.back().volume == 64 && media.calls.back().pan == -3 && !media.calls.back().music; }},
        {"PlaySound with a volume far below 0 (keep the volume)",
         [] { return Action::PlaySound("boom.wav", -1e300, 1, 0); }, 7, [&] { return media.calls.back().volume == -1; }},
        {"PlayMusic", [] { return Action::PlayMusic("song.ogg", 2.0, 0, 1); }, 7,
         [&] { return media.calls.back().volume == 128 && media.calls.back().priority == 1; }},
        {"PlaySound of no file", [] { return Action::PlaySound(nullptr, 1, 1, 0); }, 0, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InHandler(heroes[0], nullptr, c.call), c.result);
        EXPECT_TRUE(c.done());
    }
}

TEST_F(Functions, SoundsGoToTheEnginesPlayer)
{
    // Without a recorder the engine plays: a file that is not there plays
    // nothing and answers 0.
    InstallActionMediaPort(nullptr);
    EXPECT_EQ(Action::PlaySound("no such sound.wav", 1, 1, 0), 0);
    EXPECT_EQ(Action::PlayMusic("no such music.ogg", 1, 1, 0), 0);
    InstallActionMediaPort(&media);
}

TEST_F(Functions, ChangeParentByKeywordsAndNames)
{
    Actor* a = heroes[0];
    Actor* b = heroes[1];
    // By name, then the keywords; a name that finds nothing gives the root.
    EXPECT_EQ(Action::ChangeParent("hero.0", "other"), 1);
    EXPECT_EQ(a->parent, other);
    EXPECT_EQ(Action::ChangeParent("hero.0", "nobody"), 1);
    EXPECT_EQ(a->parent, root);
    EXPECT_EQ(InHandler(other, b, [] { return Action::ChangeParent("hero.0", "Collide Actor"); }), 1);
    EXPECT_EQ(a->parent, b);
    EXPECT_EQ(InHandler(other, nullptr, [] { return Action::ChangeParent("hero.0", "Collide Actor"); }), 0);
    EXPECT_EQ(InHandler(other, nullptr, [] { return Action::ChangeParent("hero.0", "Event Actor"); }), 1);
    EXPECT_EQ(a->parent, other);
    // "Parent Actor" naming the actor itself changes nothing.
    b->SetParent(a);
    EXPECT_EQ(InHandler(b, nullptr, [] { return Action::ChangeParent("hero.0", "Parent Actor"); }), 1);
    EXPECT_EQ(a->parent, other);
    EXPECT_EQ(Action::ChangeParent(nullptr, "other"), 0);
    EXPECT_EQ(Action::ChangeParent("hero.0", nullptr), 0);
    // "Collide Actor" is an ordinary name for ChangeCursor.
    EXPECT_EQ(InHandler(a, b, [] { return Action::ChangeCursor("Collide Actor", "x.bmp", 1, 1, 0, 0); }), 0);
    EXPECT_EQ(b->cursor.framesAcross, 0);
}

TEST_F(Functions, DestroyActorGoesThroughTheEnginesQueue)
{
    ActorIndexEntry entry;
    entry.offset = 1;
    engine->actorIndex.Add(EngineString("hero.1"), entry);
    engine->running = 1;
    EXPECT_EQ(Action::DestroyActor("hero.1"), 1);
    Actor* h = heroes[1];
    EXPECT_TRUE(h->IsValid());
    EXPECT_TRUE(h->HasFlag(kActorDestroyed));
    EXPECT_EQ(h->ImageNode()->visible, 0);
    EXPECT_EQ(engine->actorIndex.FindStr("hero.1")->destroyed, 1);
    // Gone at the engine's next tick, and never found again.
    Drain();
    EXPECT_EQ(Action::ActorCount("hero"), 2);
    EXPECT_EQ(Action::DestroyActor("hero.1"), 0);

    // The view is never destroyed by its keyword.
    Actor* view = Make("view", nullptr, kActorView);
    EXPECT_EQ(InHandler(view, nullptr, [] { return Action::DestroyActor("Event Actor"); }), 0);
    EXPECT_EQ(InHandler(heroes[0], view, [] { return Action::DestroyActor("Collide Actor"); }), 0);
    EXPECT_EQ(Action::DestroyActor("view"), 0);
    EXPECT_FALSE(view->HasFlag(kActorDestroyed));
    EXPECT_EQ(Action::DestroyActor("ghost"), 0);
    EXPECT_EQ(Action::DestroyActor("hero"), 1);
    Drain();
    EXPECT_EQ(ActorsByName.FindStr("hero"), nullptr);
}

// ActorCount keeps up with a name's actors as they join (alive or not yet),
// come alive and leave in any order: it always answers the alive ones.
TEST_F(Functions, ActorCountFollowsTheActorsOfANameAsTheyJoinComeAliveAndLeave)
{
    std::mt19937 random(42);
    std::vector<Actor*> rocks;
    auto alive = [] {
        int32_t n = 0;
        if (ActorList* list = ActorsByName.FindStr("rock"))
            for (Actor* a : *list)
                n += a->IsAlive() ? 1 : 0;
        return n;
    };
    for (int step = 0; step < 600; step++) {
        switch (random() % 4) {
        case 0: // an alive clone
            rocks.push_back(Make("rock", nullptr));
            break;
        case 1: { // a template, not alive yet
            Actor* a = new Actor(EngineString("rock"), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
            a->PostInit();
            rocks.push_back(a);
            break;
        }
        case 2: // one comes alive
            if (!rocks.empty())
                rocks[random() % rocks.size()]->Activate(0);
            break;
        default: // one leaves
            if (!rocks.empty()) {
                size_t i = random() % rocks.size();
                Actor::Destroy(rocks[i]);
                rocks.erase(rocks.begin() + std::ptrdiff_t(i));
            }
            break;
        }
        ASSERT_EQ(Action::ActorCount("rock"), alive()) << "step " << step;
    }
    EXPECT_GT(alive(), 0);
    EXPECT_LT(alive(), int32_t(rocks.size()));
    for (Actor* a : rocks)
        Actor::Destroy(a);
    EXPECT_EQ(Action::ActorCount("rock"), 0);
}

TEST_F(Functions, TimersStartedByActions)
{
    engine->CreateTimer(EngineString("slow"), 500, 2, 1, 100);
    // Twice the same name: one timer.
    EXPECT_EQ(Action::CreateTimer("hero.0", "fast", 30), 1);
    EXPECT_EQ(Action::CreateTimer("hero.0", "fast", 30), 1);
    EXPECT_EQ(heroes[0]->timers.count, 1);
    EXPECT_EQ(set->timerEntries.count, 1);
    // A definition of the game gives the repeat count and the kind.
    EXPECT_EQ(Action::CreateTimer("hero.1", "slow (2 times)", 700), 1);
    ActorTimer* slow = *heroes[1]->timers.GetKeyArray()[0];
    EXPECT_EQ(slow->maximum, 700u);
    EXPECT_EQ(slow->minimum, 100u);
    EXPECT_EQ(slow->repeat, 2);
    EXPECT_EQ(slow->kind, 1);
    // Actors without a set are skipped; a name longer than the fixed field
    // is kept whole.
    EXPECT_EQ(Action::CreateTimer("other", "fast", 30), 0);
    std::string longName(100, 't');
    EXPECT_EQ(Action::CreateTimer("hero.2", longName.c_str(), 40), 1);
    EXPECT_EQ(set->timerIds.count, 3);

    // DestroyTimer acts on the Event Actor only.
    EXPECT_EQ(Action::DestroyTimer(nullptr), 0);
    EXPECT_EQ(InHandler(heroes[2], nullptr, [&] { return Action::DestroyTimer(longName.c_str()); }), 1);
    EXPECT_EQ(heroes[2]->timers.count, 0);
    EXPECT_EQ(InHandler(heroes[2], nullptr, [] { return Action::DestroyTimer("fast"); }), 1);
    EXPECT_EQ(heroes[0]->timers.count, 1);
    EXPECT_EQ(InHandler(nullptr, nullptr, [] { return Action::DestroyTimer("fast"); }), 1);
    EXPECT_EQ(InHandler(heroes[0], nullptr, [] { return Action::DestroyTimer("fast"); }), 1);
    EXPECT_EQ(heroes[0]->timers.count, 0);
    EXPECT_EQ(set->timerIds.count, 1);
    // A timer that ends by itself leaves the set's books.
    engine->running = 1;
    HandClockNow() += 700;
    timers_run_due();
    HandClockNow() += 700;
    timers_run_due();
    EXPECT_EQ(heroes[1]->timers.count, 0);
    EXPECT_EQ(set->timerIds.count, 0);
    EXPECT_EQ(set->timerEntries.count, 0);
    // And one whose actor goes.
    Action::CreateTimer("hero.0", "fast", 30);
    GameEngine::RecycleActor(heroes[0]);
    EXPECT_EQ(set->timerEntries.count, 0);
}

// Clones that CreateActor makes of an animated sprite while a game runs
// count against the game's memory what they hold on the host: every byte
// the creations took from the heap (their blocks in the script region and
// the engine's tables included), as the heap counts the thread's bytes,
// less the interpreter's own (the name's record, counted by itself).
TEST_F(Functions, CreatedClonesCountWhatTheyHold)
{
    Actor* templ = new Actor(EngineString("spark"), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
    templ->PostInit();
    templ->AddAnimation(EngineString("fly"), EngineString("fly.bmp"), 1, 1, -1, -1, 0);
    engine->running = 1;
    GameHeapSetRunning(true);
    Drain();
    // Once, so that the tables the clones join are the game heap's.
    ASSERT_NE(Action::CreateActor("spark", "fly", "", "", 0, 0, 1), nullptr);
    Drain();
    const int n = 20000;
    uint64_t heap = ThreadHeapBytes(), counted = xmem_game_bytes();
    for (int i = 0; i < n; i++)
        ASSERT_NE(Action::CreateActor("spark", "fly", "", "", i % 300, i / 300, 1), nullptr);
    Drain();
    double grew = double(xmem_game_bytes() - counted) / n;
    // Far above what a count per actor of the record and its blocks alone
    // would be.
    EXPECT_GT(grew, 2048);
    if (HeapCounted()) {
        double held = double(int64_t(ThreadHeapBytes() - heap)) / n;
        EXPECT_NEAR(grew, held, 0.01 * held);
        std::printf("%.0f bytes held a clone, %.0f counted\n", held, grew);
    }
    GameHeapSetRunning(false);
    engine->running = 0;
}

TEST_F(Functions, CreateActorCopiesItsTemplate)
{
    ActionSetDesc d;
    d.name = "bullet";
    d.records = {ScriptOn(kEventCreate, "born")};
    AddScript("born");
    ActionSet* bulletSet = LoadSet(d);
    Actor* templ = new Actor(EngineString("bullet"), nullptr, kActorSprite, 0, 0, bulletSet, 0, -1);
    templ->PostInit();
    templ->AddAnimation(EngineString("fly"), EngineString("fly.bmp"), 1, 1, -1, -1, 0);
    templ->storedDepth = 123;
    templ->storedTransparency = 0.5;
    templ->storedColour = 0x102030;
    templ->flags |= kActorNetwork;
    auto* path = new Path(EngineString("arc"), 2, 10); // the engine's from now on
    engine->paths.Add(EngineString("arc"), path);
    engine->running = 1;

    Actor* shooter = heroes[0];
    shooter->SetPos(40, 50, 0);
    render->tree->UpdateAll();
    Actor* b = InHandler(shooter, other, [] { return Action::CreateActor("bullet", "fly", "", "arc", 5, 6, 0); });
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, templ);
    EXPECT_STREQ(b->name.GetChars(), "bullet");
    EXPECT_EQ(b->cloneIndex, 1);
    EXPECT_EQ(b->actionSet, bulletSet);
    EXPECT_TRUE(b->IsAlive());
    EXPECT_TRUE(b->animationName.EqualsChars("fly"));
    // Relative to the shooter's place on the screen.
    EXPECT_EQ(b->vars->x, 45);
    EXPECT_EQ(b->vars->y, 56);
    EXPECT_EQ(b->originX, 45);
    EXPECT_EQ(b->xPath, path);
    EXPECT_EQ(b->yPath, path);
    EXPECT_EQ(b->storedDepth, 123);
    EXPECT_EQ(b->ImageNode()->zDepth, 123);
    EXPECT_EQ(b->vars->transp, 0.5);
    EXPECT_EQ(b->vars->r, 0x10);
    EXPECT_EQ(b->vars->b, 0x30);
    EXPECT_TRUE(b->HasFlag(kActorNetwork));
    EXPECT_EQ(NetworkActorCreated, 1);
    EXPECT_TRUE(b->creatorName.EqualsChars("hero.0"));
    ASSERT_EQ(scripts.runs.size(), 1u);
    EXPECT_EQ(scripts.runs[0].eventActor, b);
    NetworkActorCreated = 0;

    // Absolute, under a parent named by keyword, an animation it lacks.
    Actor* c = InHandler(shooter, other, [] { return Action::CreateActor("bullet", "swim", "Collide Actor", "", 7, 8, 1); });
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent, other);
    EXPECT_TRUE(c->animationName.EqualsChars("text"));
    EXPECT_EQ(c->vars->x, 7);
    EXPECT_EQ(c->xPath, nullptr);
    // A clone name names its template; the new actor has the template's name.
    Actor* e = InHandler(shooter, nullptr, [] { return Action::CreateActor("bullet.1", "fly", "", "", 0, 0, 1); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name.GetChars(), "bullet");

    // Refusals.
    EXPECT_EQ(Action::CreateActor(nullptr, "", "", "", 0, 0, 1), nullptr);
    EXPECT_EQ(Action::CreateActor("nobody", "", "", "", 0, 0, 1), nullptr);
    Make("view", nullptr, kActorView);
    EXPECT_EQ(Action::CreateActor("view", "", "", "", 0, 0, 1), nullptr);
    // Not from a create handler of its own name; and without an Event
    // Actor the place is the one given.
    CreateEventFlag = 1;
    EXPECT_EQ(InHandler(b, nullptr, [] { return Action::CreateActor("bullet", "", "", "", 0, 0, 0); }), nullptr);
    CreateEventFlag = 0;
    Actor* f = InHandler(nullptr, nullptr, [] { return Action::CreateActor("bullet", "", "", "", 3, 4, 0); });
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->vars->x, 3);
    EXPECT_TRUE(f->creatorName.IsEmpty());
}

TEST_F(Functions, CreateActorInAPackagedGameMayReturnTheTemplateItself)
{
    // An actor loaded on demand from the package becomes the result itself.
    // (Reading the game clears the fixture's actors.)
    GameDescription g;
    ActorRecordDesc coin;
    coin.name = "coin";
    g.actors.push_back(IndexedRecord{"coin.0", WriteActorRecord(coin, GameStrings(55))});
    gameBytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(gameBytes.data(), static_cast<int>(gameBytes.size()));
    ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
    SDL_RWclose(rw);
    engine->fromPackage = 1;
    engine->running = 1;
    Actor* r = Action::CreateActor("coin", "", "", "", 1, 2, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ActorsByName.FindStr("coin")->count, 1);
    EXPECT_EQ(r->ImageNode()->visible, 1);
    EXPECT_TRUE(r->IsAlive());
    EXPECT_EQ(r->vars->x, 1);
    // Found again, the loaded actor is the template of a new clone.
    Actor* second = Action::CreateActor("coin", "", "", "", 1, 2, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, r);
    EXPECT_EQ(engine->creatingActor, 0);
    engine->fromPackage = 0;
}

TEST_F(Functions, SendActivationEventNeedsTheReceiverAndItsEvent)
{
    ActionSetDesc d;
    d.name = "door";
    d.records = {ScriptOn(kEventActivation, "open", "Any Actor")};
    AddScript("open");
    Actor* door = Make("door", LoadSet(d));
    EXPECT_EQ(InHandler(heroes[0], nullptr, [] { return Action::SendActivationEvent("door.0"); }), 1);
    EXPECT_EQ(scripts.runs.size(), 1u);
    door->EnableEvents(EVENTACTIVATIONEVENT, false);
    EXPECT_EQ(InHandler(heroes[0], nullptr, [] { return Action::SendActivationEvent("door.0"); }), 1);
    EXPECT_EQ(InHandler(heroes[0], nullptr, [] { return Action::SendActivationEvent("door.5"); }), 0);
    EXPECT_EQ(InHandler(nullptr, nullptr, [] { return Action::SendActivationEvent("door.0"); }), 1);
    EXPECT_EQ(Action::SendActivationEvent(nullptr), 0);
    EXPECT_EQ(scripts.runs.size(), 1u);
}

TEST_F(Functions, ScreenToActorConvertsIntoTheEventActorsPixels)
{
    heroes[0]->SetPos(30, 40, 0);
    render->tree->UpdateAll();
    int32_t x = 35, y = 47;
    InHandler(heroes[0], nullptr, [&] {
        Action::ScreenToActor(&x, &y);
        return 0;
    });
    GxFixed at[2];
    heroes[0]->ImageNode()->ScreenToObject(35, 47, at);
    EXPECT_EQ(x, at[0] >> 11);
    EXPECT_EQ(y, at[1] >> 11);
    int32_t u = 1, v = 2;
    InHandler(nullptr, nullptr, [&] {
        Action::ScreenToActor(&u, &v);
        Action::ScreenToActor(nullptr, &v);
        return 0;
    });
    EXPECT_EQ(u, 1);
    EXPECT_EQ(v, 2);
}

TEST_F(Functions, CollisionFreeProbesAPlaceAndLeavesNoTrace)
{
    engine->running = 1;
    Actor* box = MakeBox("box", nullptr, 100, 100, 20, 20);
    Actor* wall = MakeBox("wall", nullptr, 150, 100, 20, 20);
    Actor* wall2 = MakeBox("wall", nullptr, 100, 150, 20, 20);
    UpdateTree();
    GxRect before = box->ImageNode()->ownBounds;
    struct Case {
        const char* name;
        int32_t x, y;
        int result;
    };
    const Case cases[] = {
        {"box", 100, 100, 1},  {"box", 145, 100, 0}, {"box", 100, 145, 0}, {"box.0", 120, 121, 1},
        {"wall", 100, 100, 0}, {"wall.0", 100, 90, 0}, {"wall.0", 150, 60, 1}, {"nobody", 0, 0, 1},
        {nullptr, 0, 0, 0},    {"Collide Actor", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "NULL");
        EXPECT_EQ(Action::CollisionFree(c.name, c.x, c.y), c.result) << c.x << "," << c.y;
        EXPECT_EQ(box->vars->x, 100);
        EXPECT_TRUE(box->ImageNode()->ownBounds == before);
        // The tree is up to date again: a test that follows sees the box
        // where it is.
        EXPECT_EQ(GxNode::Collide(box->ImageNode(), wall->ImageNode()), 0);
    }
    // Places far outside the fixed-point range are refused safely.
    EXPECT_EQ(Action::CollisionFree("box", INT32_MAX, INT32_MIN), 1);
    // A disabled or dead other actor never blocks.
    wall->SetCollisionState(false);
    EXPECT_EQ(Action::CollisionFree("box", 145, 100), 1);
    (void)wall2;
}
