// The room a running game's makings leave under its memory limit: what the
// game holds, with what the next things really take (the steps of the
// engine's tables among it), and the scripts' share. A game whose global
// code holds a large array, or whose create event takes memory of its own,
// makes actors and timers for as long as that fits, and none once it does
// not; a refusal costs little and takes nothing; what one game measured is
// gone with it, so the game it loads makes its actors as the first would;
// and blocks the game heap's arena refuses count all the same.
#include "OwnProcess.h"
#include "ScriptedGame.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "actions/Action.h"
#include "foundation/GameHeap.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/ScriptBinding.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace game_memory_reserve {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;
constexpr int64_t kLimit = XMEM_DEFAULT_LIMIT;

// What the scripts keep beside the makings: a sixteenth of what the game
// holds, at least 64 KiB.
int64_t ScriptsShare(int64_t held)
{
    return std::max(held / 16, 64 * kKiB);
}

enum class Making { Actors, Timers };

class ReserveGame : public MemoryFillingGame {
protected:
    void TearDown() override
    {
        GameHeapRefuseForTesting(false);
        MemoryFillingGame::TearDown();
    }

    // Opens the game `name`: its global code holds an array of `arrayMiB`
    // (none for 0) that the probe's create event touches, so that the code
    // compiles with the first actor's load; the create event of "other",
    // the actor made, runs `onOtherCreated`. The game runs its first ticks.
    void Open(const std::string& name, uint32_t arrayMiB, const std::string& onOtherCreated = "")
    {
        GlobalCodeSection code;
        std::string onCreate = "first = 1;";
        if (arrayMiB) {
            code.texts = {"char arr[" + std::to_string(arrayMiB) + " << 20];"};
            onCreate = "arr[0] = 1; first = 1;";
        }
        if (!onOtherCreated.empty())
            code.texts.push_back("char *kept; int once;");
        ASSERT_TRUE(WriteFileBytes(dir / (name + ".dat"), ScriptedGameBytes(onCreate, "", onOtherCreated, code)));
        ASSERT_EQ(engine->OpenGame(EngineString(name.c_str())), 1) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
        ASSERT_EQ(Variable("first"), 1) << "the probe's create event ran";
        ASSERT_TRUE(xmem_game_running);
    }
    // Ends the game and opens `name`, as the LoadGame script function asks.
    void Load(const std::string& name)
    {
        engine->loadPath = EngineString(name.c_str());
        SDL_Event load = {};
        load.type = kLoadGameEvent;
        engine->HandleEvent(load);
        ASSERT_FALSE(engine->loadFailed) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
        ASSERT_EQ(Variable("first"), 1) << "the probe's create event ran";
    }

    // Asks for one more thing; whether it was made.
    bool MakeOne(Making making)
    {
        if (making == Making::Actors)
            return Action::CreateActor("other", "", "", "", 0, 0, 1) != nullptr;
        Actor* probe = AsActor(engine->FindActor(EngineString("probe"), true, false, false));
        const int32_t before = probe ? probe->timers.count : 0;
        const std::string name = "t" + std::to_string(timerNames++);
        Action::CreateTimer("probe", name.c_str(), 1000000);
        return probe && probe->timers.count > before;
    }

    // Makes things until the first refusal, into figures named from
    // `prefix`: the things made; the most what the game held after one,
    // with the scripts' share, passed the limit; what it held at the
    // refusal; and what the next things took (as many as a making may take
    // table entries for), made under a limit raised for them.
    void MakeUntilRefused(Making making, Figures& f, const std::string& prefix = "")
    {
        int64_t made = 0, worst = INT64_MIN, held = 0;
        for (;;) {
            const int64_t before = int64_t(xmem_game_bytes());
            if (!MakeOne(making)) {
                held = before;
                break;
            }
            made++;
            worst = std::max(worst, int64_t(xmem_game_bytes()) + ScriptsShare(before) - kLimit);
            if (made > 10000000) {
                ADD_FAILURE() << "no refusal";
                return;
            }
        }
        f[prefix + "made"] = made;
        f[prefix + "worst"] = worst;
        f[prefix + "refusedAt"] = held;
        *pelMaxGameMem = uint32_t(1) << 30;
        for (int64_t i = 0; i < kMakingEntries; i++)
            EXPECT_TRUE(MakeOne(making));
        f[prefix + "next"] = int64_t(xmem_game_bytes()) - held;
        *pelMaxGameMem = uint32_t(kLimit);
    }

    // At the limit again, 20,000 more asked for: how many were made, what
    // the game came to hold more, and the processor time they took.
    void Refusals(Making making, Figures& f)
    {
        while (MakeOne(making)) {
        }
        const int64_t held = int64_t(xmem_game_bytes());
        ThreadProcessorClock clock;
        const ProcessorTime begun = clock.Now();
        int64_t made = 0;
        for (int i = 0; i < 20000; i++)
            made += MakeOne(making) ? 1 : 0;
        f["refusalMicros"] = (clock.Now() - begun).count();
        f["refusalMade"] = made;
        f["refusalHeld"] = int64_t(xmem_game_bytes()) - held;
    }

    int timerNames = 0;
};

// Things were made while they fitted, and refused once the next ones would
// not have: figures of MakeUntilRefused.
void ExpectTheBound(Figures& f, const std::string& prefix = "")
{
    const int64_t held = f[prefix + "refusedAt"], next = f[prefix + "next"];
    EXPECT_GT(f[prefix + "made"], 0);
    // The room asked for is the last thing's: another may take a little more.
    EXPECT_LE(f[prefix + "worst"], 16 * kKiB) << "what the game held passed its limit less the scripts' share";
    EXPECT_GT(held + next + ScriptsShare(held), kLimit)
        << "refused with " << (kLimit - held) / kKiB << " KiB left, of which the scripts keep "
        << ScriptsShare(held) / kKiB << " KiB and the next " << kMakingEntries << " things took " << next / kKiB
        << " KiB";
}

struct BoundCase {
    const char* name;
    uint32_t arrayMiB;
    Making making;
    // The create event of the actors made: takes memory of its own once.
    std::string onOtherCreated;
};

std::ostream& operator<<(std::ostream& out, const BoundCase& c)
{
    return out << c.name;
}

class ReserveBound : public ReserveGame, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ReserveBound, ThingsAreMadeWhileTheNextOnesFitThenRefusedCheaply)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase& c = GetParam();
    OwnProcess child;
    EXPECT_EXIT(child.Child([&](Figures& f) {
        ASSERT_NO_FATAL_FAILURE(Open("probe", c.arrayMiB, c.onOtherCreated));
        f["start"] = int64_t(xmem_game_bytes());
        MakeUntilRefused(c.making, f);
        Refusals(c.making, f);
    }),
                ::testing::ExitedWithCode(0), "");
    Figures f = child.Read();
    ASSERT_TRUE(f.count("refusalHeld")) << "the scenario ended early";
    std::printf("%s: %lld made, %.1f of %lld MiB held at the refusal; peak resident %lld MiB; 20,000 refusals "
                "%.1f ms\n",
                c.name, static_cast<long long>(f["made"]), double(f["refusedAt"]) / double(kMiB),
                static_cast<long long>(kLimit / kMiB), static_cast<long long>(f["peakResidentKiB"] / 1024),
                double(f["refusalMicros"]) / 1000);
    EXPECT_GE(f["start"], int64_t(c.arrayMiB) * kMiB) << "the array counts";
    ExpectTheBound(f);
    // At the limit, a refusal makes nothing and costs a microsecond or so;
    // what it takes is its line in the scripts' message log, which stops at
    // its limit. 20,000 refusals take 4 ms (actors) to 16 ms (timers) of
    // processor time on a quiet core, up to 25 ms where the refusal comes
    // from a step of the tables (which are then looked at), 250 ms in the
    // sanitizers' build.
    EXPECT_EQ(f["refusalMade"], 0);
    EXPECT_LE(f["refusalHeld"], int64_t(2 * kRunTimeMessagesLimit));
    EXPECT_LT(f["refusalMicros"], kSanitizedBuild ? 1250000 : 125000) << "20,000 refusals";
}

// The create event of the first actor made keeps 20 MiB of script memory
// and makes 500 actors of another kind.
const char* const kCreateEventTakes =
    "{ int i; if (!once) { once = 1; kept = malloc(20 << 20); if (kept) kept[0] = 1;"
    " for (i = 0; i < 500; i++) CreateActor(\"probe\", \"\", \"\", \"\", 0, 0, 1); } }";

INSTANTIATE_TEST_SUITE_P(
    Games, ReserveBound,
    ::testing::Values(BoundCase{"Array20MiBActors", 20, Making::Actors, ""},
                      BoundCase{"Array30MiBActors", 30, Making::Actors, ""},
                      BoundCase{"Array60MiBActors", 60, Making::Actors, ""},
                      BoundCase{"Array100MiBActors", 100, Making::Actors, ""},
                      BoundCase{"Array20MiBTimers", 20, Making::Timers, ""},
                      BoundCase{"Array30MiBTimers", 30, Making::Timers, ""},
                      BoundCase{"Array60MiBTimers", 60, Making::Timers, ""},
                      BoundCase{"Array100MiBTimers", 100, Making::Timers, ""},
                      BoundCase{"CreateEventTakes", 0, Making::Actors, kCreateEventTakes}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST_F(ReserveGame, TheGameALargeArrayLoadsMakesItsActorsAsTheFirstWould)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OwnProcess child;
    EXPECT_EXIT(child.Child([&](Figures& f) {
        // A 30 MiB array compiled with the first actor, and actors up to
        // the limit.
        ASSERT_NO_FATAL_FAILURE(Open("probe", 30));
        f["first.start"] = int64_t(xmem_game_bytes());
        MakeUntilRefused(Making::Actors, f, "first.");
        // The game it loads holds no array.
        ASSERT_TRUE(WriteFileBytes(dir / "second.dat", ScriptedGameBytes("first = 1;", "")));
        ASSERT_NO_FATAL_FAILURE(Load("second"));
        f["second.start"] = int64_t(xmem_game_bytes());
        MakeUntilRefused(Making::Actors, f, "second.");
    }),
                ::testing::ExitedWithCode(0), "");
    Figures f = child.Read();
    ASSERT_TRUE(f.count("second.next")) << "the scenario ended early";
    std::printf("30 MiB array: %lld actors, %.2f MiB held at its start; the game it loads: %lld actors, %.2f MiB "
                "held at its start; peak resident %lld MiB\n",
                static_cast<long long>(f["first.made"]), double(f["first.start"]) / double(kMiB),
                static_cast<long long>(f["second.made"]), double(f["second.start"]) / double(kMiB), static_cast<long long>(f["peakResidentKiB"] / 1024));
    ExpectTheBound(f, "first.");
    // The array and the storage of the first game's actors went with it:
    // the second starts holding what the first held at its start, less the
    // array.
    EXPECT_LT(f["second.start"], f["first.start"] - 30 * kMiB + 64 * kKiB);
    ExpectTheBound(f, "second.");
    EXPECT_GT(f["second.made"], f["first.made"]);
}

// A timer refused at the limit costs as much whatever the size of the
// tables it would have joined: a game whose global array leaves room for
// fewer timers has tables whose next step lies past the prime table, and
// that step is worked out once per size, not at each refusal. Processor
// time of 100,000 refusals, each game in a process of its own.
TEST_F(ReserveGame, ATimerRefusalCostsAsMuchWhateverTheTablesSize)
{
    // Its games make some 150,000 timers each, seconds of work under the
    // sanitizers; HashMap.TheNextStepPastThePrimeTableCostsWhatItCostsWithinIt
    // checks the same there.
    if (kSanitizedBuild)
        GTEST_SKIP() << "timed in the other builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kRefusals = 100000;
    std::map<uint32_t, Figures> figures;
    for (uint32_t arrayMiB : {30u, 60u}) {
        OwnProcess child;
        EXPECT_EXIT(child.Child([&](Figures& f) {
            ASSERT_NO_FATAL_FAILURE(Open("probe", arrayMiB));
            while (MakeOne(Making::Timers)) {
            }
            ThreadProcessorClock clock;
            const ProcessorTime begun = clock.Now();
            int made = 0;
            for (int i = 0; i < kRefusals; i++)
                made += MakeOne(Making::Timers) ? 1 : 0;
            f["micros"] = (clock.Now() - begun).count();
            f["made"] = made;
        }),
                    ::testing::ExitedWithCode(0), "");
        // Checked below: a death test's process runs the loop again.
        figures[arrayMiB] = child.Read();
    }
    for (auto& [arrayMiB, f] : figures) {
        ASSERT_TRUE(f.count("micros")) << arrayMiB << " MiB: the scenario ended early";
        EXPECT_EQ(f["made"], 0);
    }
    const int64_t at30 = figures[30]["micros"], at60 = figures[60]["micros"];
    std::printf("%d timer refusals: %.1f ms with a 30 MiB array, %.1f ms with a 60 MiB array\n", kRefusals,
                double(at30) / 1000, double(at60) / 1000);
    EXPECT_LT(at60, 2 * at30 + 20000);
}

// A block the game heap's arena refuses comes from the host heap, and counts
// all the same: 5,000 actors hold as much where the arena refuses their
// blocks as where it serves them (each in a process of its own, whose
// tables and chunks take the same steps).
TEST_F(ReserveGame, ActorsWhoseBlocksTheArenaRefusesHoldAsMuch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int64_t held[2] = {};
    for (bool refuse : {false, true}) {
        OwnProcess child;
        EXPECT_EXIT(child.Child([&](Figures& f) {
            ASSERT_NO_FATAL_FAILURE(Open("probe", 0));
            const int64_t before = int64_t(xmem_game_bytes());
            GameHeapRefuseForTesting(refuse);
            for (int i = 0; i < 5000; i++)
                if (!MakeOne(Making::Actors))
                    ADD_FAILURE() << "actor " << i << " refused";
            GameHeapRefuseForTesting(false);
            f["held"] = int64_t(xmem_game_bytes()) - before;
        }),
                    ::testing::ExitedWithCode(0), "");
        held[refuse] = child.Read()["held"];
    }
    std::printf("5,000 actors hold %.2f MiB from the arena, %.2f MiB from the host heap\n",
                double(held[0]) / double(kMiB), double(held[1]) / double(kMiB));
    ASSERT_GT(held[0], 5000 * kKiB);
    // The host heap rounds blocks in its own way.
    EXPECT_GT(held[1], held[0] * 9 / 10);
    EXPECT_LT(held[1], held[0] * 11 / 10);
}

} // namespace game_memory_reserve
