// Starting and stopping a game, and finding actors by name: the lookup
// rules of the live and template maps, materialised templates, loading on
// demand; the start's frame intervals and resets; the stop's destruction,
// clone numbering, destroyed marks, sounds, script files and key repeat.
#include "EngineTestSupport.h"

#include <SDL/SDL_mixer.h>

#include <filesystem>

#include "GameTestSupport.h"
#include "actions/PathFinder.h"
#include "device/PauseClock.h"
#include "game/PackedFileStreams.h"
#include "interpreter/library/file_table.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"

namespace {

// Adds template actors and hand-written index entries to the live actors of EngineLoopTest, so a
// test can choose what a lookup by name meets: a live actor, a template, a record in the index, or
// nothing.
class EngineStart : public EngineLoopTest {
protected:
    Actor* Template(const char* name, bool atStartup)
    {
        // Unlike Live(), this passes 0 where Live() passes 1 and never calls Activate, so the
        // actor stays a template instead of joining the live ones.
        Actor* a = new Actor(EngineString(name), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
        a->PostInit();
        // The flag is only ever taken away here: atStartup == true relies on construction having
        // set it already.
        if (!atStartup)
            a->flags &= ~kActorCreateAtStartup;
        return a;
    }
    void Index(const char* name, uint32_t offset, uint8_t destroyed = 0)
    {
        // No game file stands behind these offsets. The lookups that use them count on a template
        // already in memory, with the entry's presence and its destroyed mark deciding the answer.
        ActorIndexEntry e;
        e.offset = offset;
        e.destroyed = destroyed;
        engine->actorIndex.Add(EngineString(name), e);
    }
    uintptr_t Find(const char* name, bool live, bool allowDestroyed, bool load)
    {
        // The answer is an integer because it may be an actor's address, one of the special actor
        // codes, or 0 for nothing found.
        return engine->FindActor(EngineString(name), live, allowDestroyed, load);
    }
};

TEST_F(EngineStart, FindActorRules)
{
    Actor* hero = Live("hero");
    Actor* ghost = Template("ghost", false);
    Actor* ship = Template("ship", true);
    Actor* rock = Template("rock", true);
    Actor* stone = Template("stone", true);
    Index("ship", 100);
    // The templates differ in one condition each: ghost lacks the start-up flag, ship is indexed
    // and not destroyed, rock is indexed but marked destroyed, and stone has no index entry.
    Index("rock", 200, 1);
    (void)stone;

    struct Row {
        const char* name;
        bool live, allowDestroyed, load, package, running;
        uintptr_t expected; // an actor, a code, 0; kClone: a new live clone
    };
    // A clone's address is unknown until the lookup makes it, so the row holds this mark and the
    // loop checks the clone's properties instead.
    const uintptr_t kClone = ~uintptr_t(0);
    auto actor = [](Actor* a) { return reinterpret_cast<uintptr_t>(a); };
    // The order of the rows matters, because they share the actors: the packaged "ship" row
    // activates the template for good, so the row that expects it as a plain template must come
    // earlier.
    const Row rows[] = {
        {"Parent Actor", false, false, false, false, false, kParentActorCode},
        {"Event Actor", true, false, false, true, true, kEventActorCode},
        {"collide", false, false, true, false, false, kCollideActorCode},
        {"creator", true, false, false, false, false, kCreatorActorCode},
        {"Axis", false, false, true, true, true, 0},
        {"", true, true, true, true, true, 0},
        // Alive actors are found through the live map only.
        {"hero", true, false, false, false, true, actor(hero)},
        {"hero.0", false, false, false, true, true, actor(hero)},
        // Outside the live map the template entry answers; once every
        // instance is alive it names the last one.
        {"hero", false, false, false, false, true, actor(hero)},
        // A template is itself the answer outside a package...
        {"ghost", false, false, false, false, false, actor(ghost)},
        {"ship", false, false, false, false, true, actor(ship)},
        // ...one made at start-up is materialised when the index holds its
        // record and it is not destroyed (a package activates the template
        // itself, elsewhere a new clone is made).
        {"rock", false, false, false, true, true, 0},
        {"rock", true, true, false, false, true, kClone},
        {"ship", false, false, false, true, true, actor(ship)},
        {"stone", false, false, false, true, true, 0},
        // Nothing found: no load without the flag, nor in a running game
        // that is not from a package.
        {"nobody", false, false, false, true, false, 0},
        {"nobody", true, true, true, false, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + (r.live ? " live" : "") + (r.package ? " package" : "") +
                     (r.running ? " running" : ""));
        engine->fromPackage = r.package;
        engine->running = r.running;
        uintptr_t got = Find(r.name, r.live, r.allowDestroyed, r.load);
        if (r.expected == kClone) {
            Actor* clone = AsActor(got);
            ASSERT_NE(clone, nullptr);
            EXPECT_NE(clone, rock);
            EXPECT_TRUE(clone->IsAlive());
            // The clone is given up at once, so the remaining rows work with the actors made at
            // the top.
            GameEngine::RecycleActor(clone);
        } else {
            EXPECT_EQ(got, r.expected);
        }
    }
    // The row's address check cannot show this, as the lookup outside a package returns the same
    // pointer; only being alive tells the two apart.
    EXPECT_TRUE(ship->IsAlive()) << "the packaged template was activated in place";
    // A template without the start-up flag found in a package is hidden.
    engine->fromPackage = 1;
    EXPECT_EQ(Find("ghost", false, false, false), actor(ghost));
    EXPECT_EQ(ghost->ImageNode()->visible, 0);
    engine->fromPackage = 0;
    engine->running = 0;
}

TEST_F(EngineStart, LoadingOnDemandTriesTheFirstCloneFirst)
{
    GameDescription g;
    GameStrings s(55);
    ActorRecordDesc first, plain;
    // Both records describe a "tree" and differ only in originX, so that field later tells which
    // was loaded: 1 for "tree.0", 2 for "tree".
    first.name = plain.name = "tree";
    first.originX = 1;
    plain.originX = 2;
    g.actors.push_back(IndexedRecord{"tree.0", WriteActorRecord(first, s)});
    g.actors.push_back(IndexedRecord{"tree", WriteActorRecord(plain, s)});
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
    SDL_RWclose(rw);
    engine->fromPackage = 1;
    Actor* tree = AsActor(Find("tree", false, false, true));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->originX, 1);
    engine->fromPackage = 0;
}

struct IntervalCase {
    uint16_t fps;
    uint32_t interval;
};

TEST_F(EngineStart, FrameIntervalsFollowTheFrameRate)
{
    // The interval is 1000 / fps in whole milliseconds, never below 2: 60 gives 16, while 501
    // gives 1 and is raised to 2. A rate of 0 cannot be divided by and gets 33, the same as 30
    // fps.
    const IntervalCase cases[] = {{60, 16}, {30, 33}, {1, 1000}, {500, 2}, {501, 2}, {1000, 2}, {0, 33}};
    for (const IntervalCase& c : cases) {
        engine->fps = c.fps;
        ASSERT_EQ(engine->StartGame(1), 1) << SDL_GetError();
        EXPECT_EQ(FrameInterval.load(), c.interval) << c.fps;
        EXPECT_TRUE(engine->Ticker().Running());
        // The stop is needed between cases, since starting a game that already runs leaves the
        // interval as it was.
        ASSERT_EQ(engine->StartGame(0), 1);
        EXPECT_EQ(FrameInterval.load(), kStoppedFrameInterval);
        EXPECT_TRUE(engine->Ticker().Running()) << "a slow tick runs while stopped";
    }
}

TEST_F(EngineStart, StartingARunningGameOnlyRunsTheCommonSteps)
{
    Start();
    NoteKeyPressed(SDLK_a);
    engine->buttonHeld = 1;
    // Released straight after being acquired, the finder has no user left but stays registered,
    // which gives the second start something to clear.
    PathFinder::Release(PathFinder::Acquire("walls"));
    ASSERT_EQ(PathFinder::RegisteredCount(), 1);
    uint32_t interval = FrameInterval.load();
    // No whole frame rate gives 123 (8 gives 125, 9 gives 111), so finding it afterwards proves
    // the interval was not worked out again.
    FrameInterval.store(123);
    EXPECT_EQ(engine->StartGame(1), 1);
    EXPECT_EQ(engine->buttonHeld, 0);
    EXPECT_EQ(PathFinder::RegisteredCount(), 0) << "the finders go in every case";
    EXPECT_EQ(PressedKeys.count, 1) << "nothing else changes";
    EXPECT_EQ(FrameInterval.load(), 123u);
    FrameInterval.store(interval);
}

TEST_F(EngineStart, AStartResetsInputAndTheScriptPause)
{
    // All this state is set before the first start, because a start of a running game would leave
    // the pressed keys alone.
    NoteKeyPressed(SDLK_a);
    NoteKeyPressed(SDLK_b);
    engine->scriptKeyMap.Add(SDLK_c, SDLK_d);
    engine->lastKey = SDLK_e;
    engine->scriptPause = 1;
    // The frozen clock and the scriptPause flag are separate states, so both are set here and both
    // are checked after the start.
    ticks_freeze();
    Start();
    EXPECT_EQ(PressedKeys.count, 0);
    for (int32_t key : RecentKeys)
        EXPECT_EQ(key, 0);
    EXPECT_EQ(engine->scriptKeyMap.count, 0);
    EXPECT_EQ(engine->lastKey, 0);
    EXPECT_EQ(engine->scriptPause, 0);
    EXPECT_FALSE(ticks_frozen());
    EXPECT_EQ(engine->frameCounter, 0u);
    // The -1 values show that SDL really wrote its answer. A delay of 0 means key repeat is off
    // while the game runs; the stop brings back SDL's defaults, 500 and 30.
    int delay = -1, interval = -1;
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 0);
    ASSERT_EQ(engine->StartGame(0), 1);
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 500);
    EXPECT_EQ(interval, 30);
}

// An edited game (not from a package) hides the region boxes and the view's
// frame while it runs; every other actor stays as it was.
TEST_F(EngineStart, AnEditedGameHidesItsRegionBoxesAndViewFrameWhileItRuns)
{
    ASSERT_EQ(engine->fromPackage, 0);
    auto make = [](const char* name, uint32_t type) {
        Actor* a = new Actor(EngineString(name), nullptr, type, 16, 16, nullptr, 0, -1);
        a->PostInit();
        return a;
    };
    Actor* board = make("board", kActorCanvas);
    Actor* view = make("view", kActorView);
    Actor* wire = make("area", kActorRegionWire);
    Actor* filled = make("zone", kActorRegionFilled);
    ASSERT_NE(board->ImageNode(), nullptr);
    // The canvas is the control: even marked as a path point it must stay visible, so hiding has
    // to go by the actor's type.
    board->flags |= kActorPathPoint;
    Start();
    EXPECT_EQ(board->ImageNode()->visible, 1);
    for (Actor* frame : {view, wire, filled})
        EXPECT_EQ(frame->ImageNode()->visible, 0) << frame->name.GetChars();
    ASSERT_EQ(engine->StartGame(0), 1);
    for (Actor* a : {board, view, wire, filled})
        EXPECT_EQ(a->ImageNode()->visible, 1) << a->name.GetChars();
}

TEST_F(EngineStart, AStartTheScreenRefusesLeavesTheGameStopped)
{
    engine->screenWidth = 20000;
    engine->screenHeight = 240;
    EXPECT_EQ(engine->StartGame(1), 0);
    EXPECT_EQ(engine->running, 0);
    EXPECT_STREQ(SDL_GetError(), "This game requires a screen resolution (20000x240).\nPlease, change the device "
                                 "resolution or contact the game vendor.");
    // The same engine must start once the size fits, which shows that the refused start left
    // nothing behind to block it.
    engine->screenWidth = 320;
    Start();
}

TEST_F(EngineStart, AStopDestroysTheLiveActorsAndNumberingGoesOn)
{
    Actor* tmpl = Template("ship", true);
    Start();
    // Weak references are needed here: they read null once the stop has destroyed the clones,
    // where plain pointers would dangle.
    std::vector<ActorRef> clones;
    for (int i = 0; i < 3; i++)
        clones.emplace_back(Live("ship"));
    EXPECT_EQ(*CloneCounters.FindStr("ship"), 3);
    // The destroyed mark is set while the game runs, so the 0 read after the stop can only come
    // from the stop.
    Index("ship", 10, 1);
    ASSERT_EQ(engine->StartGame(0), 1);
    for (const ActorRef& r : clones)
        EXPECT_EQ(r.Get(), nullptr);
    EXPECT_TRUE(tmpl->IsValid()) << "templates stay";
    EXPECT_EQ(*CloneCounters.FindStr("ship"), 0) << "the highest index that remains";
    EXPECT_EQ(engine->actorIndex.FindStr("ship")->destroyed, 0) << "every actor can load again";
    Start();
    Actor* next = Live("ship");
    // Numbering follows the counter, which the stop took from 3 back to 0, so the next clone is 1
    // and not 4.
    EXPECT_EQ(next->cloneIndex, 1);
}

TEST_F(EngineStart, AStopLetsGoOfSoundsMusicAndScriptFiles)
{
    Start();
    // Mix_QuickLoad_RAW does not copy the samples; the chunk points into this buffer, which is
    // static so that it outlives the chunk.
    static uint8_t samples[64] = {};
    // Without an open audio device no chunk can be made, and the later check for an empty sound
    // list then holds trivially.
    if (engine->audioOpen) {
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(samples, sizeof(samples));
        ASSERT_NE(chunk, nullptr);
        engine->sounds.Add(EngineString("beep.wav"), chunk);
    }
    ScratchFolder dir;
    file_table_set_folder(dir.path.c_str());
    // The handle is left open on purpose: the stop has to close it, yet the file itself must stay
    // on disk.
    ASSERT_NE(file_table_open("notes.txt", "w"), 0u);
    engine->idleActors.Add(Live("parked"), ticks_get());
    ASSERT_EQ(engine->StartGame(0), 1);
    EXPECT_EQ(engine->sounds.count, 0);
    EXPECT_EQ(file_table_open_count(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
    file_table_set_folder(nullptr);
    Start();
    EXPECT_EQ(engine->idleActors.count, 0) << "a start releases every parked actor";
}

TEST_F(EngineStart, IdleActorsGoAfterThirtySeconds)
{
    Start();
    ActorRef young(Live("young")), old(Live("old"));
    engine->idleActors.Add(young.Get(), ticks_get());
    // One millisecond past the thirty seconds, while the other actor has age 0 because the hand
    // clock does not move between the calls.
    engine->idleActors.Add(old.Get(), ticks_get() - 30001);
    engine->PurgeIdleActors(false);
    EXPECT_NE(young.Get(), nullptr);
    EXPECT_EQ(old.Get(), nullptr);
    EXPECT_EQ(engine->idleActors.count, 1);
    // With true the age no longer counts: the actor parked just now goes as well.
    engine->PurgeIdleActors(true);
    EXPECT_EQ(young.Get(), nullptr);
    EXPECT_EQ(engine->idleActors.count, 0);
}

TEST_F(EngineStart, TheTickThreadRaisesTicksOnlyWhenTheLoopIsReady)
{
    engine->fps = 100;
    Start();
    // The ready flag is cleared before the pending one; the other way round, the thread could
    // raise a tick between the two stores.
    ReadyFlag.store(0);
    TickPending.store(0);
    // At 100 fps the interval is 10 ms, so about six ticks would have come due in this real wait.
    SDL_Delay(60);
    EXPECT_EQ(TickPending.load(), 0);
    ReadyFlag.store(1);
    // (30 s at most, which only a stalled tick thread takes)
    uint32_t start = SDL_GetTicks();
    while (!TickPending.load() && SDL_GetTicks() - start < 30000)
        SDL_Delay(1);
    EXPECT_EQ(TickPending.load(), 1);
    // The wait hands the tick out when nothing else is queued.
    FlushEvents();
    // The pending tick is a flag outside SDL's queue, so the flush has not lost it.
    SDL_Event e;
    // Filled with another type first, so that kTickEvent can only have been written by the wait.
    e.type = SDL_KEYDOWN;
    ASSERT_EQ(GameWaitEvent(&e), 1);
    EXPECT_EQ(e.type, kTickEvent);
}

} // namespace
