// The actor record: the script block's layout against a 32-bit C compiler,
// the blocks and their generation counts (and, under AddressSanitizer, the
// poison of a destroyed actor's block), construction by type, clone indexes
// and clone names, destruction with its registry and counter updates.
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "actors/ActorTestSupport.h"
#include "actors/RectNode.h"
#include "sprite/GxEmptyImage.h"
#include "support/Run32.h"

namespace {

// The Actor script type as scripts declare it, compiled by gcc -m32, which
// lays out doubles at 4-byte alignment: the offsets must come out the same.
const char kActorTypeProbe[] = R"(#include <stddef.h>
#include <stdio.h>
typedef struct {
  double x, y, xprevious, yprevious, xscreen, yscreen, r, g, b, transp, pathxpos, pathypos, animpos;
  long animindex, nframes;
  double angle, xvelocity, yvelocity, directional_velocity;
  long width, height;
  double textNumber;
  char text[256];
  char name[33];
  char clonename[42];
  long cloneindex;
} Actor;
#define F(f) printf(#f " %u\n", (unsigned)offsetof(Actor, f));
int main(void) {
  F(x) F(y) F(xprevious) F(yprevious) F(xscreen) F(yscreen) F(r) F(g) F(b) F(transp) F(pathxpos) F(pathypos)
  F(animpos) F(animindex) F(nframes) F(angle) F(xvelocity) F(yvelocity) F(directional_velocity) F(width)
  F(height) F(textNumber) F(text) F(name) F(clonename) F(cloneindex)
  printf("sizeof %u\n", (unsigned)sizeof(Actor));
  printf("long %u\n", (unsigned)sizeof(long));
  return 0;
}
)";

std::map<std::string, unsigned> RunProbe()
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pelactor" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "probe.c") << kActorTypeProbe;
    std::map<std::string, unsigned> out;
    if (!Run32Prefix())
        return out;
    std::string cmd = "gcc -m32 -O0 -o '" + (dir / "probe").string() + "' '" + (dir / "probe.c").string() +
                      "' 2>/dev/null && " + *Run32Prefix() + "'" + (dir / "probe").string() + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char field[64];
        unsigned value;
        while (std::fscanf(p, "%63s %u", field, &value) == 2)
            out[field] = value;
        pclose(p);
    }
    std::filesystem::remove_all(dir);
    return out;
}

} // namespace

TEST(ActorVarsLayout, MatchesA32BitCompilerOfTheScriptType)
{
    std::map<std::string, unsigned> m32 = RunProbe();
    if (m32.empty())
        GTEST_SKIP() << "gcc -m32 is not available";
    ASSERT_EQ(m32["long"], 4u);
    EXPECT_EQ(m32["sizeof"], sizeof(ActorVars));
    EXPECT_EQ(m32["sizeof"], 496u);
#define SAME(f) EXPECT_EQ(m32[#f], offsetof(ActorVars, f)) << #f
    SAME(x);
    SAME(y);
    SAME(xprevious);
    SAME(yprevious);
    SAME(xscreen);
    SAME(yscreen);
    SAME(r);
    SAME(g);
    SAME(b);
    SAME(transp);
    SAME(pathxpos);
    SAME(pathypos);
    SAME(animpos);
    SAME(animindex);
    SAME(nframes);
    SAME(angle);
    SAME(xvelocity);
    SAME(yvelocity);
    SAME(directional_velocity);
    SAME(width);
    SAME(height);
    SAME(textNumber);
    SAME(text);
    SAME(name);
    SAME(clonename);
    SAME(cloneindex);
#undef SAME
}

using ActorRecord = ActorTest;

TEST_F(ActorRecord, FreedBlocksAreZeroAndReusedNewestFirst)
{
    Actor* a = Make("ship");
    void* block = a;
    ActorRef ref(a);
    EXPECT_EQ(ref.Get(), a);
    GameEngine::RecycleActor(a);
    EXPECT_EQ(ref.Get(), nullptr);

    // The block on top of the pool is handed out zero-filled.
    void* raw = Actor::operator new(sizeof(Actor));
    ASSERT_EQ(raw, block);
    const auto* bytes = static_cast<const uint8_t*>(raw);
    bool zero = true;
    for (size_t i = 0; i < sizeof(Actor); i++)
        zero = zero && bytes[i] == 0;
    EXPECT_TRUE(zero);
    Actor::operator delete(raw, sizeof(Actor));

    // A new actor in the old block is not the old actor.
    Actor* b = Make("rock");
    ASSERT_EQ(static_cast<void*>(b), block);
    EXPECT_EQ(b->self, b);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_NE(ActorRef(b).generation, ref.generation);
}

// Under AddressSanitizer a destroyed actor's block is poisoned: ActorRef
// and IsValid tell that it is gone without reading it, and a read of a
// field through the stale pointer is reported.
TEST_F(ActorRecord, AReadThroughAStalePointerIsReportedUnderTheSanitizers)
{
    if (!PEL_POISONED)
        GTEST_SKIP() << "the sanitizers' build poisons the blocks of destroyed actors";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Actor* a = Make("ship");
    ActorRef ref(a);
    GameEngine::RecycleActor(a);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_FALSE(a->IsValid());
    EXPECT_TRUE(BytePoisoned(a));
    EXPECT_TRUE(BytePoisoned(&a->type));
    EXPECT_DEATH(std::printf("%u\n", a->type), "use-after-poison");
    Actor* b = Make("rock");
    ASSERT_EQ(b, a);
    EXPECT_FALSE(BytePoisoned(&b->type));
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST_F(ActorRecord, ConstructorDefaultsAndFlags)
{
    Actor* a = new Actor(EngineString("ship"), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
    EXPECT_EQ(a->vars->x, 2147483647.0);
    EXPECT_EQ(a->vars->y, 2147483647.0);
    EXPECT_EQ(a->vars->r, 255.0);
    EXPECT_EQ(a->vars->animindex, -1);
    EXPECT_EQ(a->vars->angle, -1.12345);
    EXPECT_EQ(a->vars->textNumber, 1e-10);
    EXPECT_STREQ(a->vars->name, "ship");
    EXPECT_EQ(a->flags, kActorCollisionEnabled | kActorForward | kActorCreateAtStartup | kActorDestroyEventAllowed |
                            kActorCreatePending);
    EXPECT_EQ(a->parent, root);
    EXPECT_EQ(a->framesLeft, -1);
    EXPECT_EQ(a->followMouseAxis, NONE_AXIS);
    EXPECT_EQ(a->eventMask, 0xFFFFFFFFu);
    EXPECT_EQ(a->previousVars->x, a->vars->x);
    EXPECT_TRUE(script_space_owns(a->vars));
    EXPECT_TRUE(script_space_owns(a->previousVars));
    // No node before the first animation: the shared empty image answers.
    EXPECT_EQ(a->GetImage(), &GxEmptyImage::Instance());
    EXPECT_EQ(a->Bounds(), (GxRect{0, 0, 0, 0}));

    a->PostInit();
    EXPECT_TRUE(a->HasFlag(kActorPostInitialised));
    EXPECT_EQ(a->GetAnimationName(0).GetChars(), std::string("icon"));
    EXPECT_EQ(a->GetAnimationName(1).GetChars(), std::string("text"));
    EXPECT_NE(a->spriteNode, nullptr);
    EXPECT_EQ(a->vars->x, 0.0);
    ASSERT_EQ(scripts.declared.size(), 1u);
    EXPECT_EQ(scripts.declared[0], "ship");

    // While the game runs the view takes no mouse button, enter or leave events.
    engine->running = 1;
    Actor* view = Make("view", kActorView);
    engine->running = 0;
    EXPECT_EQ(view->eventMask & (EVENTMOUSEBUTTONDOWN | EVENTMOUSEBUTTONUP | EVENTMOUSEENTER | EVENTMOUSELEAVE), 0u);
    EXPECT_FALSE(view->HasFlag(kActorCollisionEnabled));
}

TEST_F(ActorRecord, TypesGetTheirNodes)
{
    Actor* view = Make("view", kActorView);
    EXPECT_TRUE(view->HasFlag(kActorViewFlag));
    EXPECT_EQ(engine->viewActor, view);
    ASSERT_NE(view->rectNode, nullptr);
    EXPECT_EQ(view->rectNode->width, 240);
    EXPECT_EQ(view->rectNode->height, 320);
    // Centred on the origin, and PostInit leaves the view where it is.
    EXPECT_EQ(view->vars->x, -120.0);
    EXPECT_EQ(view->vars->y, -160.0);
    EXPECT_EQ(view->rectNode->zDepth, 60000);
    EXPECT_EQ(view->rectNode->filled, 0);

    Actor* region = Make("zone", kActorRegionWire);
    ASSERT_NE(region->rectNode, nullptr);
    EXPECT_EQ(region->rectNode->width, 200);
    EXPECT_EQ(region->rectNode->minimumWidth, 15);
    EXPECT_EQ(region->rectNode->borderTolerance, 3);
    EXPECT_EQ(region->rectNode->boxCollision, 1);
    EXPECT_EQ(region->rectNode->filled, 0);
    EXPECT_EQ(Make("zone2", kActorRegionFilled)->rectNode->filled, 1);
    EXPECT_EQ(region->Width(), 200);
    EXPECT_EQ(region->Area(), 40000);
    // The wire-frame region shows its cursor only in edit mode.
    ASSERT_NE(region->GetCursor(), nullptr);
    engine->running = 1;
    EXPECT_EQ(region->GetCursor(), nullptr);
    engine->running = 0;

    // Node ids are drawn from a counter, never the node's address.
    EXPECT_NE(view->rectNode->id, reinterpret_cast<intptr_t>(view->rectNode.Get()));
    EXPECT_EQ(render->tree->FindById(view->rectNode->id), view->rectNode);
}

TEST_F(ActorRecord, CloneIndexesAndNames)
{
    Actor* a0 = Make("a");
    Actor* a1 = Make("a");
    EXPECT_EQ(a0->cloneIndex, 0);
    EXPECT_STREQ(a0->vars->clonename, "a.0");
    EXPECT_EQ(a1->cloneIndex, 1);
    EXPECT_STREQ(a1->vars->clonename, "a.1");
    Actor* a7 = Make("a", kActorSprite, nullptr, 7);
    EXPECT_EQ(a7->cloneIndex, 7);
    EXPECT_EQ(*CloneCounters.FindStr("a"), 7);
    EXPECT_EQ(Make("a")->cloneIndex, 8);

    // While the game runs, -1 without the force byte gives 0; with it, the next.
    engine->running = 1;
    EXPECT_EQ(Make("b")->cloneIndex, 0);
    Actor* forced = new Actor(EngineString("a"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
    EXPECT_EQ(forced->cloneIndex, 9);
    engine->running = 0;
    EXPECT_EQ(engine->FindActorByCloneIndex(EngineString("a"), 7), a7);
    EXPECT_EQ(Find("a.7"), a7);
}

TEST_F(ActorRecord, LongNamesAreCutInTheBlockOnly)
{
    std::string name(40, 'n');
    Actor* a = Make(name.c_str(), kActorSprite, nullptr, 123456789);
    EXPECT_EQ(std::string(a->vars->name), name.substr(0, 32));
    EXPECT_EQ(a->vars->name[32], 0);
    // The clone name does not fit its 42 bytes: cut, terminated, nothing
    // written past the field.
    EXPECT_EQ(std::string(a->vars->clonename), (name + ".123456789").substr(0, 41));
    EXPECT_EQ(a->vars->cloneindex, 123456789);
    EXPECT_EQ(std::string(a->cloneName.GetChars()), name + ".123456789");
    EXPECT_EQ(Find((name + ".123456789").c_str()), a);
    Actor* negative = Make("neg", kActorSprite, nullptr, INT32_MIN);
    EXPECT_STREQ(negative->vars->clonename, "neg.-2147483648");
}

TEST_F(ActorRecord, DestructionUpdatesTheCloneCounter)
{
    Actor* a0 = Make("a");
    Actor* a1 = Make("a");
    Actor* a2 = Make("a");
    GameEngine::RecycleActor(a2);
    EXPECT_EQ(*CloneCounters.FindStr("a"), 1);
    GameEngine::RecycleActor(a0);
    EXPECT_EQ(*CloneCounters.FindStr("a"), 1);
    GameEngine::RecycleActor(a1);
    EXPECT_EQ(CloneCounters.FindStr("a"), nullptr);
    EXPECT_EQ(ActorsByName.FindStr("a"), nullptr);
    EXPECT_EQ(Find("a"), nullptr);
    EXPECT_EQ(Find("a.1"), nullptr);
    // The last instance of the name removes its script symbol (no game running).
    ASSERT_FALSE(scripts.removed.empty());
    EXPECT_EQ(scripts.removed.back(), "a");
}

TEST_F(ActorRecord, DestroyEventRunsOnlyWhileTheGameRuns)
{
    FakeSet set;
    Actor* a = MakeWithSet("a", set);
    GameEngine::RecycleActor(a);
    EXPECT_EQ(sets.Count("destroy"), 0);
    engine->running = 1;
    Actor* b = MakeWithSet("b", set);
    b->Activate(0);
    EventSerial = 41;
    InputEvent = 1;
    GameEngine::RecycleActor(b);
    ASSERT_EQ(sets.Count("destroy"), 1);
    EXPECT_EQ(sets.events.back().serial, 41u);
    EXPECT_EQ(sets.events.back().input, 0);
    EXPECT_EQ(sets.retained[RecordingSets::Wrap(set)], 0) << "every actor let go of its set";
    ASSERT_FALSE(scripts.emptied.empty());
    EXPECT_EQ(scripts.emptied.back(), "b");
    // Clearing the game destroys without events.
    Actor* c = MakeWithSet("c", set);
    engine->clearingInProgress = 1;
    GameEngine::RecycleActor(c);
    engine->clearingInProgress = 0;
    EXPECT_EQ(sets.Count("destroy"), 1);
    engine->running = 0;
}

TEST_F(ActorRecord, ChildrenSurviveTheirParentAtTheSameScreenPlace)
{
    engine->running = 1;
    Actor* parent = Make("parent");
    parent->SetPos(50, 60, 0);
    Actor* child = Make("child", kActorSprite, parent);
    child->SetPos(5, 7, 0);
    child->Activate(0);
    Actor* dead = Make("template", kActorSprite, parent);
    EXPECT_EQ(child->spriteNode->parent, static_cast<GxNode*>(parent->spriteNode));
    GameEngine::RecycleActor(parent);
    EXPECT_EQ(child->parent, root);
    EXPECT_EQ(child->spriteNode->parent, static_cast<GxNode*>(root->rectNode));
    EXPECT_EQ(child->vars->x, 55.0);
    EXPECT_EQ(child->vars->y, 67.0);
    // A child that is not alive goes with its parent's node and keeps no
    // pointer to it.
    EXPECT_EQ(dead->spriteNode, nullptr);
    EXPECT_EQ(dead->GetImage(), &GxEmptyImage::Instance());
    engine->running = 0;
}

TEST_F(ActorRecord, KeywordsAndTemplates)
{
    EXPECT_EQ(engine->FindActor(EngineString("Parent Actor"), false, false, false), kParentActorCode);
    EXPECT_EQ(engine->FindActor(EngineString("Event Actor"), true, false, false), kEventActorCode);
    EXPECT_EQ(engine->FindActor(EngineString("collide"), false, false, false), kCollideActorCode);
    EXPECT_EQ(engine->FindActor(EngineString("Axis"), false, false, false), 0u);
    EXPECT_EQ(engine->FindActor(EngineString(""), false, false, false), 0u);

    Actor* t = Make("ship");
    EXPECT_EQ(Find("ship"), t);
    EXPECT_EQ(Find("ship.0"), t);
    EXPECT_EQ(FindLive("ship"), nullptr) << "a template is not alive";
    engine->running = 1;
    t->Activate(0);
    EXPECT_EQ(FindLive("ship"), t);
    EXPECT_EQ(FindLive("ship.0"), t);
    Actor* u = Make("ship");
    EXPECT_EQ(Find("ship"), u) << "the template lookup names the instance that is not alive";
    engine->running = 0;
}

TEST_F(ActorRecord, PendingDestroyActsOnlyOnTheSameMarkedActor)
{
    Actor* a = Make("a");
    engine->QueuePendingActorOp(a, kOpRecycleActor, kOpRecycleActor);
    Drain();
    EXPECT_EQ(Find("a"), a) << "not marked for destruction: nothing happens";

    a->flags |= kActorDestroyed;
    engine->QueuePendingActorOp(a, kOpRecycleActor, kOpRecycleActor);
    Drain();
    EXPECT_EQ(Find("a"), nullptr);

    // A request kept across a recycling of the block does not reach the new
    // actor in it, marked or not.
    Actor* b = Make("b");
    ActorRef stale(b);
    b->flags |= kActorDestroyed;
    GameEngine::RecycleActor(b);
    Actor* c = Make("c");
    ASSERT_EQ(c, b);
    c->flags |= kActorDestroyed;
    engine->QueuePendingActorOp(stale, kOpRecycleActor, kOpRecycleActor);
    engine->QueuePendingActorOp(stale, kOpEnterCollisionSet, kOpEnterCollisionSet);
    Drain();
    EXPECT_EQ(Find("c"), c);
    EXPECT_EQ(engine->collisionSet.Find(c), nullptr);
    c->flags &= ~kActorDestroyed;
}

TEST_F(ActorRecord, DestroyedActorsGiveTheirPagesBackAtTheEndOfThePendingPass)
{
    // The pass over the pending operations is a decommit point: the pages
    // of the script blocks of the actors it destroyed are unreadable once
    // it returns, without waiting for a script run.
    std::vector<Actor*> rocks;
    for (int i = 0; i < 400; i++)
        rocks.push_back(Make("rock"));
    std::vector<uint32_t> blocks;
    for (Actor* rock : rocks) {
        blocks.push_back(script_space_address(rock->vars));
        blocks.push_back(script_space_address(rock->previousVars));
        rock->flags |= kActorDestroyed;
        engine->QueuePendingActorOp(rock, kOpRecycleActor, kOpRecycleActor);
    }
    Drain();
    size_t unreadable = 0;
    for (uint32_t block : blocks)
        unreadable += script_space_accessible(block, 1) ? 0 : 1;
    // The allocator may keep a few freed blocks cached (and their pages).
    EXPECT_GT(unreadable, blocks.size() * 3 / 4);
}

// A class built on Actor is larger than an actor record's block: it takes a
// heap block of its own size, kept for the next object of that size when
// freed.
struct WiderActor : Actor {
    WiderActor() : Actor(EngineString("wide"), nullptr, kActorFullScreen, 0, 0, nullptr, 0, -1) {}
    char extra[512] = {};
};

TEST_F(ActorRecord, ClassesBuiltOnActorDoNotUsePoolBlocks)
{
    const size_t inUse = ActorBlocksInUse();
    auto* w = new WiderActor;
    std::memset(w->extra, 0xAB, sizeof w->extra);
    EXPECT_FALSE(IsPooledActor(w));
    EXPECT_EQ(ActorBlocksInUse(), inUse);
    delete w;
    auto* again = new WiderActor;
    EXPECT_EQ(again, w) << "the freed block is reused, not given back";
    EXPECT_EQ(again->extra[0], 0);
    delete again;
}

// The registry gives up 24,000 live clones, in no particular order or the
// oldest first (as a stop takes them), half and then the rest, with or
// without templates ahead of them that are not alive (as a game keeps the
// actors it spawns: 3,000 of them, so that a walk past them shows), at the
// same processor time whether they are of one name or of eight names of
// 3,000: a name's list gives up any actor without a search or a shift, and
// its index finds the first live actor and the first template without
// walking the templates or the places the others left, so no cost grows
// with the actors of one name (that would be eight times more on one name).
// The others keep their order, and the lookups by name answer as before:
// the first live clone that is left, and the first template (the newest
// clone when there is none).
TEST_F(ActorRecord, TheRegistryGivesUpClonesInAnyOrderAlikeForOneNameOrMany)
{
    engine->running = 1;
    const int kClones = 24000, kTemplates = 3000;
    auto unregistering = [&](int names, bool shuffled, bool withTemplates) {
        std::vector<Actor*> templates, clones;
        for (int i = 0; withTemplates && i < kTemplates; i++) {
            std::string name = "rock" + std::to_string(i % names);
            templates.push_back(new Actor(EngineString(name.c_str()), nullptr, kActorSprite, 0, 0, nullptr, 1, -1));
        }
        for (int i = 0; i < kClones; i++) {
            std::string name = "rock" + std::to_string(i % names);
            Actor* a = new Actor(EngineString(name.c_str()), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
            a->Activate(0);
            clones.push_back(a);
        }
        Drain();
        std::vector<Actor*> order = clones;
        if (shuffled)
            std::shuffle(order.begin(), order.end(), std::mt19937(11));
        // Half of them, then the lookups, then the other half.
        double ms = 0;
        auto unregister = [&](size_t from, size_t to) {
            timespec t0{}, t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            for (size_t i = from; i < to; i++)
                engine->UnregisterActor(order[i]);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            ms += double(t1.tv_sec - t0.tv_sec) * 1e3 + double(t1.tv_nsec - t0.tv_nsec) / 1e6;
        };
        const size_t half = order.size() / 2;
        unregister(0, half);
        // The rest of each name in the order they came.
        for (int k = 0; k < names; k++) {
            std::string name = "rock" + std::to_string(k);
            std::vector<Actor*> listed, expected;
            for (Actor* a : *ActorsByName.FindStr(name.c_str()))
                listed.push_back(a);
            for (size_t j = size_t(k); j < templates.size(); j += size_t(names))
                expected.push_back(templates[j]);
            const size_t firstClone = expected.size();
            for (size_t j = size_t(k); j < clones.size(); j += size_t(names))
                if (clones[j]->registered)
                    expected.push_back(clones[j]);
            EXPECT_EQ(listed, expected) << name;
            EXPECT_EQ(FindLive(name.c_str()), expected[firstClone]) << name;
            EXPECT_EQ(Find(name.c_str()), withTemplates ? expected.front() : expected.back()) << name;
        }
        unregister(half, order.size());
        for (Actor* a : clones)
            GameEngine::RecycleActor(a);
        for (Actor* a : templates)
            GameEngine::RecycleActor(a);
        Drain();
        EXPECT_EQ(ActorsByName.FindStr("rock0"), nullptr);
        return ms;
    };
    for (bool withTemplates : {false, true})
        for (bool shuffled : {true, false}) {
            SCOPED_TRACE(std::string(shuffled ? "in no particular order" : "the oldest first") +
                         (withTemplates ? ", behind templates" : ""));
            double many = 1e30, one = 1e30;
            for (int round = 0; round < 3; round++) {
                many = std::min(many, unregistering(8, shuffled, withTemplates));
                one = std::min(one, unregistering(1, shuffled, withTemplates));
            }
            EXPECT_LT(one, 2 * many) << "eight names: " << many << " ms, one name: " << one << " ms";
        }
    engine->running = 0;
}

TEST_F(ActorRecord, TenThousandClonesStayCoherent)
{
    engine->running = 1;
    std::vector<Actor*> clones;
    for (int i = 0; i < 10000; i++) {
        Actor* a = new Actor(EngineString("rock"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        a->PostInit();
        a->Activate(0);
        clones.push_back(a);
    }
    Drain();
    EXPECT_EQ(ActorsByName.FindStr("rock")->count, 10000);
    EXPECT_EQ(ActivatedActors.FindStr("rock")->count, 10000);
    EXPECT_EQ(*CloneCounters.FindStr("rock"), 9999);
    EXPECT_EQ(FindLive("rock.5000"), clones[5000]);
    std::vector<ActorRef> refs(clones.begin(), clones.end());
    // Destroy every other one through the queue, as the game does.
    for (int i = 0; i < 10000; i += 2) {
        clones[i]->flags |= kActorDestroyed;
        engine->QueuePendingActorOp(clones[i], kOpRecycleActor, kOpRecycleActor);
    }
    Drain();
    EXPECT_EQ(ActorsByName.FindStr("rock")->count, 5000);
    EXPECT_EQ(ActivatedActors.FindStr("rock")->count, 5000);
    EXPECT_EQ(*CloneCounters.FindStr("rock"), 9999);
    EXPECT_EQ(FindLive("rock.5000"), nullptr);
    EXPECT_EQ(FindLive("rock.5001"), clones[5001]);
    // New actors take the freed blocks; the old references stay dead.
    for (int i = 0; i < 5000; i++)
        Make("other")->Activate(0);
    for (int i = 0; i < 10000; i += 2)
        EXPECT_EQ(refs[i].Get(), nullptr);
    for (int i = 1; i < 10000; i += 2)
        ASSERT_EQ(refs[i].Get(), clones[i]);
    for (int i = 9999; i >= 1; i -= 2)
        GameEngine::RecycleActor(clones[i]);
    Drain();
    EXPECT_EQ(ActorsByName.FindStr("rock"), nullptr);
    EXPECT_EQ(ActivatedActors.FindStr("rock"), nullptr);
    EXPECT_EQ(CloneCounters.FindStr("rock"), nullptr);
    EXPECT_EQ(FindLive("rock"), nullptr);
    EXPECT_EQ(Find("rock.1"), nullptr);
    engine->running = 0;
}
