// A game played, stopped, restarted and cleared: the demo package with a
// timer definition and a game variable opened by name, its actors made by
// the default region; a restart keeps clone numbering and brings the start-up
// actors back; a clear to the empty game leaves nothing of it that can be
// found: no actor, timer, path, index entry, variable, open game stream or
// script symbol. A stop request cuts the clear of a load short, leaving the
// game as it stands to the process's end.
#include "EngineTestSupport.h"

#include <algorithm>

#include "GameTestSupport.h"
#include "game/PackedFileStreams.h"
#include "interpreter/machine/run_limit.h"
#include "support/DemoGame.h"
#include "support/GameFileWriter.h"

namespace {

class EngineClear : public EngineLoopTest {
protected:
    void SetUp() override
    {
        EngineLoopTest::SetUp();
        DemoGame demo = MakeDemoGame();
        names.clear();
        for (const DemoActor& a : demo.actors)
            names.push_back(a.name);
        WriteFileBytes(dir / "demo.dat", WritePackage(demo.package));
        engine->gameFolder = EngineString(dir.path.c_str());
    }
    void TearDown() override
    {
        pack_table_uninstall();
        EngineLoopTest::TearDown();
    }
    Actor* Live(const std::string& name)
    {
        return AsActor(engine->FindActor(EngineString(name.c_str()), true, false, false));
    }

    ScratchFolder dir;
    std::vector<std::string> names;
};

TEST_F(EngineClear, RestartsKeepNumberingAndAClearLeavesNothing)
{
    int streams = OpenStreamCount();
    ASSERT_EQ(engine->OpenGame(EngineString("demo")), 1) << SDL_GetError();
    ASSERT_EQ(engine->running, 1);
    TickAfter(33);
    TickAfter(33); // the default region makes the start-up actors
    for (const char* n : {"ship.0", "rock.3", "star.11", "score.0"})
        EXPECT_NE(Live(n), nullptr) << n;
    EXPECT_GT(engine->actorIndex.count, 0);
    EXPECT_NE(engine->FindTimerDefinition(EngineString("trail (2000)")), nullptr);
    EXPECT_NE(engine->gameVariables.Find(EngineString("points")), nullptr);
    EXPECT_NE(engine->gameStream, nullptr);
    EXPECT_GT(OpenStreamCount(), streams);

    // A new clone takes the next index; a restart destroys the live actors,
    // brings the start-up ones back and numbering goes on from the highest
    // index that remains.
    auto* extra = new Actor(EngineString("rock"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
    extra->PostInit();
    extra->Activate(0);
    EXPECT_EQ(extra->cloneIndex, 4);
    ActorRef shipBefore(Live("ship.0"));
    ASSERT_EQ(engine->StartGame(0), 1);
    EXPECT_EQ(shipBefore.Get(), nullptr);
    EXPECT_EQ(Live("ship.0"), nullptr);
    ASSERT_EQ(engine->StartGame(1), 1);
    TickAfter(33);
    TickAfter(33);
    for (const char* n : {"ship.0", "rock.3", "star.11", "score.0"})
        EXPECT_NE(Live(n), nullptr) << "again: " << n;
    EXPECT_EQ(Live("rock.4"), nullptr) << "the clone made in play is gone";

    engine->StartGame(0);
    engine->ResetToEmptyGame();
    for (const std::string& n : names) {
        for (const std::string& key : {n, n + ".0", n + ".1"}) {
            EngineString k(key.c_str());
            EXPECT_EQ(engine->FindActor(k, true, true, true), 0u) << key;
            EXPECT_EQ(engine->FindActor(k, false, false, true), 0u) << key;
        }
        EXPECT_NE(std::find(services->removedSymbols.begin(), services->removedSymbols.end(), n),
                  services->removedSymbols.end())
            << "the script symbol of " << n << " is removed";
    }
    EXPECT_NE(std::find(services->removedSymbols.begin(), services->removedSymbols.end(), "points"),
              services->removedSymbols.end());
    EXPECT_EQ(engine->FindTimerDefinition(EngineString("trail")), nullptr);
    // Only the empty game's view and the root's own actors are left, named
    // by their clone names as before the clear.
    for (auto& node : ActorsByName) {
        EXPECT_TRUE(node.key.EqualsChars("view") || node.key.EqualsChars("Axis") ||
                    node.key.EqualsChars("pelActivationEventsCanvas"))
            << node.key.GetChars();
        for (Actor* a : node.value) {
            uintptr_t* named = (a->IsAlive() ? engine->liveNames : engine->templateNames).Find(a->cloneName);
            EXPECT_TRUE(named && *named == reinterpret_cast<uintptr_t>(a)) << a->cloneName.GetChars();
        }
    }
    EXPECT_EQ(engine->FindPath(EngineString("orbit")), nullptr);
    EXPECT_EQ(engine->paths.count, 0);
    EXPECT_EQ(engine->actorIndex.count, 0);
    EXPECT_EQ(engine->pathIndex.count, 0);
    EXPECT_EQ(engine->actionSetIndex.count, 0);
    EXPECT_EQ(engine->scriptIndex.count, 0);
    EXPECT_EQ(engine->timerDefinitions.count, 0);
    EXPECT_EQ(engine->gameVariables.count, 0);
    EXPECT_EQ(engine->gameStream, nullptr);
    EXPECT_EQ(engine->scripts.count, 0);
    EXPECT_EQ(engine->sounds.count, 0);
    EXPECT_EQ(AllActionSets.count, 0);
    EXPECT_TRUE(engine->gameTitle.IsEmpty());
}

// A stoppable clear (that of a load of another game) that a stop request
// comes into takes no more actors apart: the game stays as it stands, its
// actors, paths and scripts with it, and no lookup by name answers an actor
// of it (the player ends next). A clear after that takes the game away.
TEST_F(EngineClear, AStopRequestCutsAStoppableClearShortAndLeavesTheGameWhole)
{
    ASSERT_EQ(engine->OpenGame(EngineString("demo")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    std::vector<ActorRef> clones;
    for (int i = 0; i < 300; i++) {
        auto* a = new Actor(EngineString("rock"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        a->PostInit();
        a->Activate(0);
        clones.emplace_back(a);
    }
    ActorRef ship(Live("ship.0"));
    ASSERT_NE(ship.Get(), nullptr);
    const int32_t scripts = engine->scripts.count, paths = engine->paths.count;

    vm_request_stop();
    EXPECT_FALSE(engine->ClearGame(true));
    vm_clear_stop_request();
    EXPECT_NE(ship.Get(), nullptr);
    for (const ActorRef& ref : clones)
        ASSERT_NE(ref.Get(), nullptr);
    EXPECT_EQ(engine->scripts.count, scripts);
    EXPECT_EQ(engine->paths.count, paths);
    for (const char* n : {"ship.0", "ship", "rock", "rock.200"}) {
        EXPECT_EQ(engine->liveNames.Find(EngineString(n)), nullptr) << n;
        EXPECT_EQ(engine->templateNames.Find(EngineString(n)), nullptr) << n;
    }
    ASSERT_NE(ActorsByName.FindStr("rock"), nullptr);
    EXPECT_GE(ActorsByName.FindStr("rock")->count, 300);

    EXPECT_TRUE(engine->ClearGame());
    EXPECT_EQ(ship.Get(), nullptr);
    for (const ActorRef& ref : clones)
        ASSERT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(ActorsByName.FindStr("rock"), nullptr);
    EXPECT_EQ(engine->scripts.count, 0);
    EXPECT_EQ(engine->paths.count, 0);
}

} // namespace
