// Activation regions: a view walk across regions of a packaged game read
// from a game file, loading and unloading the right actors with their
// create events; shared actors, actors kept in vision, destructions undone
// by a reload, the default region, region records, and the links between
// regions and actors under destruction of either side.
#include <functional>
#include <map>
#include <set>

#include "actions/Action.h"
#include "actors/DefaultView.h"
#include "actors/SceneTestSupport.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/PackedFileStreams.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"

namespace {

ActorRecordDesc Sprite(const std::string& name, int32_t x, int32_t y, const std::string& parent = "Axis")
{
    ActorRecordDesc a;
    a.name = name;
    a.parent = parent;
    a.originX = x;
    a.originY = y;
    return a;
}

} // namespace

// Create events by the actor's name, taken when they run (the actor may be
// gone when the test looks).
class NamingSets : public RecordingSets {
public:
    void OnCreate(ActionSet* s, Actor* a) override
    {
        created.push_back(a->name.GetChars());
        RecordingSets::OnCreate(s, a);
        if (auto it = handlers.find(a->name.GetChars()); it != handlers.end())
            it->second(a);
    }
    std::vector<std::string> created;
    // What the create handler of a name does.
    std::map<std::string, std::function<void(Actor*)>> handlers;
};

class Regions : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        InstallActionSetPort(&naming);
        for (const char* n : {"a", "b", "c", "d", "e", "kid"})
            naming.byName[n] = &set;
    }
    void TearDown() override
    {
        engine->running = 0;
        engine->fromPackage = 0;
        SceneTest::TearDown();
    }
    // Reads a packaged game of these actors and regions and starts it.
    void Start(const std::vector<ActorRecordDesc>& actors, const std::vector<RegionRecord>& regions)
    {
        GameDescription g;
        GameStrings s(55);
        for (const ActorRecordDesc& a : actors)
            g.actors.push_back(IndexedRecord{a.name + ".0", WriteActorRecord(a, s)});
        g.regions = regions;
        bytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_NE(rw, nullptr);
        ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
        SDL_RWclose(rw);
        engine->fromPackage = 1;
        engine->running = 1;
        view = new DefaultView;
        ActivationRegion::StartGame(true);
    }
    // Moves the view's top-left corner to (x, y) in game units and runs the
    // region pass and the pending operations.
    void ViewAt(int32_t x, int32_t y)
    {
        view->SetPos(x, y, 0);
        ActivationRegion::UpdateAll();
        Drain();
    }
    std::set<std::string> Alive()
    {
        std::set<std::string> out;
        for (auto& node : ActorsByName)
            for (Actor* a : node.value)
                if (a->IsAlive() && !a->HasFlag(kActorViewFlag))
                    out.insert(a->cloneName.GetChars());
        return out;
    }
    int Creates(const char* name)
    {
        int n = 0;
        for (const std::string& c : naming.created)
            n += c == name;
        return n;
    }
    ActivationRegion* Region(int i) { return ActivationRegionAt(i); }

    FakeSet set;
    NamingSets naming;
    std::vector<uint8_t> bytes;
    Actor* view = nullptr;
};

TEST_F(Regions, AViewWalkLoadsAndUnloadsTheRightActors)
{
    // Three regions: two side by side sharing b, one below. The view is
    // the game's screen, 320 x 240.
    Start({Sprite("a", 10, 10), Sprite("b", 150, 10), Sprite("c", 450, 10), Sprite("d", 10, 450)},
          {{0, 0, 200, 200, 0, {"a.0", "b.0"}}, {400, 0, 200, 200, 0, {"b.0", "c.0"}}, {0, 400, 200, 200, 0, {"d.0"}}});
    ASSERT_EQ(ActivationRegionCount(), 3);
    struct Step {
        int32_t x, y;
        std::set<std::string> alive;
        ActivationRegion* current; // by index below
        int currentIndex;
    } steps[] = {
        {-600, -600, {}, nullptr, -1},
        {0, 0, {"a.0", "b.0"}, nullptr, 0},
        {81, 0, {"a.0", "b.0", "c.0"}, nullptr, 1},     // touches the second region's left edge
        {300, 0, {"b.0", "c.0"}, nullptr, 1},           // a leaves; b stays in the second region
        {0, 161, {"a.0", "b.0", "d.0"}, nullptr, 2},    // touches the third; b, queued for its end, is taken again
        {-600, -600, {}, nullptr, -1},
        {300, 0, {"b.0", "c.0"}, nullptr, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("view at " + std::to_string(s.x) + "," + std::to_string(s.y));
        ViewAt(s.x, s.y);
        EXPECT_EQ(Alive(), s.alive);
        EXPECT_EQ(CurrentActivationRegion, s.currentIndex < 0 ? nullptr : Region(s.currentIndex));
        for (int i = 0; i < 3; i++)
            for (auto& node : Region(i)->loadedActors) {
                EXPECT_TRUE(node.key->IsValid());
                EXPECT_NE(node.key->regions.Find(Region(i)), nullptr);
            }
    }
    // Every actor made got one create event per life.
    EXPECT_EQ(Creates("a"), 2);
    EXPECT_EQ(Creates("c"), 2);
    EXPECT_EQ(Creates("d"), 1);
    EXPECT_EQ(Creates("b"), 2);
}

TEST_F(Regions, AStillViewCausesNoRegionWork)
{
    Start({Sprite("a", 10, 10)}, {{0, 0, 200, 200, 0, {"a.0"}}});
    ViewAt(0, 0);
    ASSERT_EQ(Region(0)->loaded, 1);
    EXPECT_EQ(LastRegionViewX, 0);
    // Were the pass to run again, it would load the region again.
    Region(0)->loaded = 0;
    ActivationRegion::UpdateAll();
    EXPECT_EQ(Region(0)->loaded, 0);
    ResetLastRegionView();
    ActivationRegion::UpdateAll();
    EXPECT_EQ(Region(0)->loaded, 1);
}

TEST_F(Regions, KeptInVisionOrLoadedAgainBeforeTheQueueRuns)
{
    Start({Sprite("a", 10, 10), Sprite("kid", 5, 5, "a"), Sprite("b", 20, 20)},
          {{0, 0, 200, 200, 0, {"kid.0", "b.0"}}});
    ViewAt(0, 0);
    Actor* kid = FindLive("kid.0");
    Actor* a = FindLive("a.0");
    Actor* b = FindLive("b.0");
    ASSERT_NE(kid, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(kid->parent, a);
    // The parent is in vision: its child survives leaving every region.
    a->flags |= kActorInVision;
    ActorRef bRef(b), kidRef(kid);
    view->SetPos(-600, -600, 0);
    ActivationRegion::UpdateAll();
    EXPECT_FALSE(kid->HasFlag(kActorDestroyed));
    EXPECT_TRUE(b->HasFlag(kActorDestroyed));
    // The region loads again before the queued destruction runs: b stays.
    view->SetPos(0, 0, 0);
    ActivationRegion::UpdateAll();
    Drain();
    EXPECT_TRUE(bRef.Get());
    EXPECT_TRUE(kidRef.Get());
    EXPECT_FALSE(b->HasFlag(kActorDestroyed));
    EXPECT_EQ(Creates("b"), 1);
}

TEST_F(Regions, WhatACreateHandlerDestroysWhileTheRegionLoadsStaysDestroyed)
{
    // a's create handler brings in kid (the region's actors change, so the
    // walk starts again) and destroys it, and destroys b, another actor of
    // the region.
    Start({Sprite("a", 10, 10), Sprite("b", 20, 20), Sprite("kid", 30, 30)}, {{0, 0, 200, 200, 0, {"a.0", "b.0"}}});
    ActorRef kid, b;
    naming.handlers["a"] = [&](Actor*) {
        kid = ActorRef(AsActor(engine->FindActor(EngineString("kid.0"), false, false, true)));
        b = ActorRef(AsActor(engine->FindActor(EngineString("b.0"), false, false, true)));
        ASSERT_TRUE(kid.Get());
        ASSERT_TRUE(b.Get());
        EXPECT_EQ(Action::DestroyActor("kid.0"), 1);
        EXPECT_EQ(Action::DestroyActor("b.0"), 1);
    };
    ViewAt(0, 0);
    EXPECT_FALSE(kid.Get());
    EXPECT_FALSE(b.Get());
    EXPECT_EQ(Alive(), std::set<std::string>{"a.0"});
}

TEST_F(Regions, GamesWithoutRegionsGetTheDefaultRegion)
{
    Start({Sprite("a", 10, 10)}, {});
    ASSERT_EQ(ActivationRegionCount(), 1);
    ActivationRegion* r = DefaultActivationRegion;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CurrentActivationRegion, r);
    EXPECT_EQ(r->rectNode->width, 512000);
    EXPECT_EQ(r->rectNode->localTransform.x, GxFixedFromPixel(-256000));
    EXPECT_NE(r->actorNames.FindStr("a.0"), nullptr);
    ViewAt(5000, -7000);
    EXPECT_EQ(Alive(), (std::set<std::string>{"a.0"}));
    // A reset drops the default region and every member's link to it.
    Actor* a = FindLive("a.0");
    ActivationRegion::ResetAll();
    EXPECT_EQ(DefaultActivationRegion, nullptr);
    EXPECT_EQ(CurrentActivationRegion, nullptr);
    EXPECT_EQ(a->regions.count, 0);
    EXPECT_EQ(ActivationRegionCount(), 0);
}

TEST_F(Regions, InitialLoadCollectsWhatTheDefaultRegionOverlaps)
{
    // Not packaged: the default region's names come from the actors in
    // place, with the axis zoomed and moved meanwhile and put back after.
    Actor* inside = Make("a", kActorCanvas, nullptr, -1, 20, 20);
    inside->SetPos(50, 50, 0);
    Actor* outside = Make("b", kActorCanvas, nullptr, -1, 20, 20);
    outside->SetPos(300000, 50, 0);
    view = new DefaultView;
    axis->SetZoom(2.0);
    axis->SetPos(-40, 70, 0);
    GxTransform before = axis->rectNode->localTransform;
    ActivationRegion::StartGame(false);
    ASSERT_EQ(ActivationRegionCount(), 1);
    ActivationRegion* r = DefaultActivationRegion;
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->actorNames.FindStr("a.0"), nullptr);
    EXPECT_EQ(r->actorNames.FindStr("b.0"), nullptr);
    EXPECT_EQ(r->actorNames.count, 1);
    EXPECT_EQ(CurrentActivationRegion, r);
    EXPECT_EQ(axis->zoom, 2.0);
    EXPECT_EQ(axis->rectNode->localTransform, before);
    // A game that has regions keeps them and collects nothing.
    auto* own = new ActivationRegion;
    ActivationRegion::StartGame(false);
    EXPECT_EQ(ActivationRegionCount(), 1);
    EXPECT_EQ(ActivationRegionAt(0), own);
    EXPECT_EQ(own->actorNames.count, 0);
}

TEST_F(Regions, RecordsAndSmallSizes)
{
    auto* r = new ActivationRegion;
    EXPECT_TRUE(r->HasFlag(kActorRegion));
    EXPECT_EQ(r->rectNode->boxCollision, 0);
    EXPECT_EQ(r->eventMask & (EVENTMOUSEBUTTONDOWN | EVENTMOUSEENTER), 0u);
    std::vector<uint8_t> record;
    GameStrings s(55);
    auto put = [&](int32_t v) { AppendU32(record, static_cast<uint32_t>(v)); };
    put(40);
    put(50);
    put(10); // below the minimum width: width and x stay
    put(300);
    AppendU8(record, 1);
    put(2);
    s.Name(record, "x.0");
    s.Name(record, "y.3");
    LoadSwitchSet sw;
    sw.gameFileVersion = 55;
    sw.countedStrings = 1;
    sw.stringsScrambled = 1;
    LoadSwitchScope scope(sw);
    ByteReader in(record.data(), record.size());
    int32_t x0 = GxFixedFromPixel(r->rectNode->localTransform.x >> kGxFixedShift);
    ASSERT_TRUE(r->Load(in));
    EXPECT_EQ(r->rectNode->width, 200);
    EXPECT_EQ(r->rectNode->localTransform.x, x0);
    EXPECT_EQ(r->rectNode->height, 300);
    EXPECT_EQ(r->rectNode->localTransform.y, GxFixedFromPixel(50));
    EXPECT_EQ(CurrentActivationRegion, r);
    EXPECT_EQ(r->actorNames.count, 2);
    EXPECT_NE(r->actorNames.FindStr("y.3"), nullptr);
    // Every cut of the record fails without harm.
    for (size_t cut = 1; cut < record.size(); cut++) {
        ByteReader part(record.data(), record.size() - cut);
        EXPECT_FALSE(r->Load(part)) << cut;
    }
    std::vector<uint8_t> lying;
    for (int32_t v : {0, 0, 20, 20})
        AppendU32(lying, static_cast<uint32_t>(v));
    AppendU8(lying, 0);
    AppendU32(lying, 0x7FFFFFFF);
    ByteReader in2(lying.data(), lying.size());
    EXPECT_FALSE(r->Load(in2));
}

TEST_F(Regions, DestroyingEitherSideUnlinksBoth)
{
    Start({Sprite("a", 10, 10), Sprite("b", 20, 20)}, {{0, 0, 200, 200, 0, {"a.0", "b.0"}}, {0, 0, 100, 100, 0, {"b.0"}}});
    ViewAt(0, 0);
    ActivationRegion* r0 = Region(0);
    ActivationRegion* r1 = Region(1);
    Actor* a = FindLive("a.0");
    Actor* b = FindLive("b.0");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The shared actor was moved out of the previous current region.
    EXPECT_EQ(b->regions.count, 1);
    // An actor's end leaves no stale member behind.
    GameEngine::RecycleActor(a);
    EXPECT_EQ(r0->loadedActors.Find(a), nullptr);
    // A region's end leaves no stale region in its actors' sets.
    ActivationRegion* holder = b->regions.Find(r1) ? r1 : r0;
    delete holder;
    EXPECT_EQ(b->regions.count, 0);
    EXPECT_EQ(ActivationRegionCount(), 1);
    // A recycled block that takes a new actor is not written by a reset.
    Actor* c = Make("c");
    ActivationRegion::ResetAll();
    EXPECT_EQ(c->regions.count, 0);
}

TEST_F(Regions, KeptQuirksOfTheViewComparison)
{
    Start({Sprite("a", 10, 10)},
          {{0, 0, 200, 200, 0, {"a.0"}}, {800, 0, 200, 200, 0, {}}, {-200, 400, 200, 200, 0, {}}});
    // Only the view's left and top are compared: a view that grows without
    // moving causes no region work.
    ViewAt(-400, 0);
    EXPECT_EQ(Region(0)->loaded, 0);
    view->rectNode->Resize(2000, 240);
    ActivationRegion::UpdateAll();
    EXPECT_EQ(Region(0)->loaded, 0);
    // A view standing exactly on the reset position never updates.
    view->rectNode->Resize(320, 240);
    ResetLastRegionView();
    ViewAt(-123, 456);
    EXPECT_EQ(Region(2)->loaded, 0);
    ViewAt(-122, 456);
    EXPECT_EQ(Region(2)->loaded, 1);
    // Zoomed, the view's size is taken from its bounds on the screen, as
    // if they were game units: at zoom 2 the view's 320 units (450 to 769)
    // count as 640 and reach the region at 800.
    axis->SetZoom(2.0);
    axis->SetPos(0, 0, 0);
    ViewAt(450, 0);
    EXPECT_EQ(Region(1)->loaded, 1);
}
