// What destroyed things held goes back to the running game, not only to the
// next one: a game that fills its memory limit with clones, destroys them
// all and fills it again makes as many each time, and the memory its
// scripts can take comes back to what it was at the start (the actors'
// chunks rest, the tables they grew shrink), while a game that makes and
// destroys a clone a frame at a chunk's edge holds what it held; the same
// for a great many timers on one actor that is then destroyed.
#include "OwnProcess.h"
#include "ScriptedGame.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "actions/Action.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/tracked_allocator.h"
#include "support/SanitizedBuild.h"

namespace game_memory_refill {

// The game's memory limit: the default, and a quarter of it in the
// sanitizers' build, several times slower, where the scenario makes a
// quarter as many things.
constexpr uint32_t kLimitMiB = kSanitizedBuild ? 32 : 128;
// How far below its start the scripts' room may stay once everything made
// is gone: 16 MiB of the default limit, an eighth of any.
constexpr int64_t kRoomLossMiB = kLimitMiB / 8;

// The probe's draw script, when the variable `first` is 2, counts the
// blocks of 1 MiB that malloc gives, into `second`, and frees them.
const char* const kMeasureRoom =
    "if (first == 2) { char *taken[256]; int n = 0;"
    " while (n < 256 && (taken[n] = malloc(1 << 20)) != 0) n++;"
    " second = n; while (n > 0) free(taken[--n]); first = 3; }";

class RefillGame : public MemoryFillingGame {
protected:
    void Open()
    {
        // The create event of "other" gives it an action set, which its
        // timers need.
        ASSERT_TRUE(WriteFileBytes(dir / "refill.dat", ScriptedGameBytes("first = 1;", "", "second = 0;", {},
                                                                         kMeasureRoom)));
        ASSERT_EQ(engine->OpenGame(EngineString("refill")), 1) << SDL_GetError();
        *pelMaxGameMem = kLimitMiB << 20;
        TickAfter(33);
        TickAfter(33);
        ASSERT_EQ(Variable("first"), 1) << "the probe's create event ran";
    }
    void SetVariable(const char* name, int32_t value)
    {
        GameVariable* v = engine->gameVariables.Find(EngineString(name));
        ASSERT_TRUE(v && v->data && v->size == 4);
        *reinterpret_cast<int32_t*>(v->data) = value;
    }
    // What the scripts can take with malloc, in MiB: the frame's draw
    // script measures it.
    int64_t ScriptsRoomMiB()
    {
        SetVariable("first", 2);
        TickAfter(33);
        EXPECT_EQ(Variable("first"), 3) << "the draw script measured";
        return Variable("second");
    }
    // Clones of "other" until the first refusal; how many were made.
    int64_t FillWithClones()
    {
        int64_t made = 0;
        while (Action::CreateActor("other", "", "", "", 0, 0, 1) != nullptr)
            made++;
        return made;
    }
    // Destroys every actor of the name and waits six frames.
    void DestroyAll(const char* name)
    {
        Action::DestroyActor(name);
        for (int i = 0; i < 6; i++)
            TickAfter(33);
        EXPECT_EQ(Action::ActorCount(name), 0);
    }
};

// Four rounds: clones until refused, all destroyed, six frames, the
// scripts' room measured; then a game that makes and destroys a clone a
// frame.
TEST_F(RefillGame, ClonesDestroyedGiveBackTheirMemoryToTheGameThatMadeThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OwnProcess child;
    EXPECT_EXIT(child.Child([&](Figures& f) {
        ASSERT_NO_FATAL_FAILURE(Open());
        f["room0"] = ScriptsRoomMiB();
        for (int round = 1; round <= 4; round++) {
            const std::string n = std::to_string(round);
            f["made" + n] = FillWithClones();
            f["full" + n] = int64_t(xmem_game_bytes());
            DestroyAll("other");
            f["room" + n] = ScriptsRoomMiB();
            f["held" + n] = int64_t(xmem_game_bytes());
        }
        // Then clones made one by one until one opens a chunk of actor
        // records again (what the game holds jumps by most of a chunk of
        // 64), and that one destroyed and made again every frame: what the
        // game holds stays as it is.
        Actor* edge = nullptr;
        for (int i = 0; i < 100000 && !edge; i++) {
            const int64_t before = int64_t(xmem_game_bytes());
            Actor* one = Action::CreateActor("other", "", "", "", 0, 0, 1);
            ASSERT_NE(one, nullptr);
            if (int64_t(xmem_game_bytes()) - before > int64_t(48 * sizeof(Actor)))
                edge = one;
        }
        ASSERT_NE(edge, nullptr);
        // The records of the operations those clones queued go first.
        TickAfter(33);
        TickAfter(33);
        int64_t least = INT64_MAX, most = 0;
        for (int frame = 0; frame < 60; frame++) {
            Action::DestroyActor(edge->cloneName.GetChars());
            TickAfter(33);
            least = std::min(least, int64_t(xmem_game_bytes()));
            edge = Action::CreateActor("other", "", "", "", 0, 0, 1);
            ASSERT_NE(edge, nullptr);
            most = std::max(most, int64_t(xmem_game_bytes()));
        }
        f["hoverSpread"] = most - least;
    }),
                ::testing::ExitedWithCode(0), "");
    Figures f = child.Read();
    ASSERT_TRUE(f.count("room4")) << "the scenario ended early";
    std::printf("limit %u MiB, room at the start %lld MiB\n", kLimitMiB, static_cast<long long>(f["room0"]));
    for (int round = 1; round <= 4; round++) {
        const std::string n = std::to_string(round);
        std::printf("round %d: %lld clones (%.1f MiB held), all destroyed: room %lld MiB, %.1f MiB held\n", round,
                    static_cast<long long>(f["made" + n]), double(f["full" + n]) / (1 << 20),
                    static_cast<long long>(f["room" + n]), double(f["held" + n]) / (1 << 20));
    }
    EXPECT_GT(f["room0"], int64_t(kLimitMiB) * 7 / 8);
    ASSERT_GT(f["made1"], 1000);
    for (int round = 2; round <= 4; round++)
        EXPECT_GE(f["made" + std::to_string(round)], f["made1"] * 95 / 100) << "round " << round;
    for (int round = 1; round <= 4; round++)
        EXPECT_GE(f["room" + std::to_string(round)], f["room0"] - kRoomLossMiB) << "round " << round;
    std::printf("a clone made and destroyed a frame at a chunk's edge: what the game holds varies by %lld "
                "bytes\n",
                static_cast<long long>(f["hoverSpread"]));
    EXPECT_LT(f["hoverSpread"], int64_t(16 * sizeof(Actor))) << "a chunk rested and was used again";
}

// Timers on one clone until refused, then the clone destroyed while
// another actor of its action set stays.
TEST_F(RefillGame, TimersOfADestroyedActorGiveBackTheirMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OwnProcess child;
    EXPECT_EXIT(child.Child([&](Figures& f) {
        ASSERT_NO_FATAL_FAILURE(Open());
        f["room0"] = ScriptsRoomMiB();
        Actor* holder = Action::CreateActor("other", "", "", "", 0, 0, 1);
        ASSERT_NE(holder, nullptr);
        const std::string name = holder->cloneName.GetChars();
        int64_t made = 0;
        for (;; made++) {
            const int32_t before = holder->timers.count;
            Action::CreateTimer(name.c_str(), ("t" + std::to_string(made)).c_str(), 1000000);
            if (holder->timers.count == before)
                break;
        }
        f["made"] = made;
        f["full"] = ScriptsRoomMiB();
        // The actor goes; "other.0" keeps the action set and its books.
        Action::DestroyActor(name.c_str());
        for (int i = 0; i < 6; i++)
            TickAfter(33);
        EXPECT_EQ(Action::ActorCount("other"), 1);
        f["room1"] = ScriptsRoomMiB();
    }),
                ::testing::ExitedWithCode(0), "");
    Figures f = child.Read();
    ASSERT_TRUE(f.count("room1")) << "the scenario ended early";
    std::printf("limit %u MiB: room %lld MiB at the start, %lld timers leave %lld MiB, the actor destroyed %lld "
                "MiB\n",
                kLimitMiB, static_cast<long long>(f["room0"]), static_cast<long long>(f["made"]),
                static_cast<long long>(f["full"]), static_cast<long long>(f["room1"]));
    EXPECT_GT(f["made"], 10000);
    EXPECT_LT(f["full"], kRoomLossMiB) << "the timers filled the limit";
    EXPECT_GE(f["room1"], f["room0"] - kRoomLossMiB);
}

} // namespace game_memory_refill
