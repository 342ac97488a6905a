// What a game's scripts take ends with the game: the blocks they took with
// malloc, calloc and realloc, the files they left open and the literals
// their texts kept go back at the game's clear, so the next game's count
// against pelMaxGameMem starts where the player's own stands, and a game
// that loads itself again and again gets its memory and its timer every
// time, its resident memory flat.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedGame.h"
#include "actions/Action.h"
#include "actors/Actor.h"
#include "foundation/GameHeap.h"
#include "game/PlayerMain.h"
#include "interpreter/driver/environment.h"
#include "interpreter/library/file_table.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/source_table.h"
#include "support/ChildProcess.h"
#include "support/CollisionGame.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"
#include "support/SelfLoadGame.h"

namespace game_end_memory {

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one game takes; round numbers the game (1, 2, 3), so that each game
// of a case may differ from the one before.
struct TakeCase {
    const char* name;
    std::string (*onCreate)(int round);
    std::string (*unit)(int round); // a global-code unit's text, or none
    bool unnamed = false;           // the text is one of the unnamed texts, not a unit
};

std::ostream& operator<<(std::ostream& out, const TakeCase& c)
{
    return out << c.name;
}

std::string NoUnit(int)
{
    return "";
}

const TakeCase kTakes[] = {
    {"ManySmallBlocks",
     [](int) -> std::string { return "{ int i; for (i = 0; i < 20000; i++) if (!malloc(100)) return; first = 1; }"; },
     NoUnit},
    {"OneLargeBlock",
     [](int) -> std::string { return "{ char *p = malloc(8 << 20); if (p) { memset(p, 7, 8 << 20); first = 1; } }"; },
     NoUnit},
    // The realloc to 3 MiB moves the block.
    {"CallocAndRealloc",
     [](int) -> std::string {
         return "{ char *p = calloc(1000, 100), *q = realloc(0, 5000); p = realloc(p, 3 << 20);"
                " q = realloc(q, 16); first = p && q; }";
     },
     NoUnit},
    // Each game keeps literals of its own.
    {"LiteralsOfGlobalCode", [](int) -> std::string { return "first = said[0] == 'g' && strlen(said) > 1000;"; },
     [](int round) { return "char *said = \"game " + std::to_string(round) + std::string(2000, 'x') + "\";"; }},
    // Longer than a shared literal: the unit keeps a block of its own.
    {"ALongLiteralOfGlobalCode", [](int) -> std::string { return "first = strlen(said) == 2097152;"; },
     [](int) { return "char *said = \"" + std::string(2u << 20, 'y') + "\";"; }},
    {"GlobalArrays", [](int) -> std::string { return "memset(kept, 1, sizeof kept); first = 1;"; },
     [](int) -> std::string { return "char kept[4 << 20];"; }},
    {"GlobalArraysOfAnUnnamedText", [](int) -> std::string { return "memset(kept, 1, sizeof kept); first = 1;"; },
     [](int) -> std::string { return "char kept[4 << 20];"; }, true},
    {"LiteralsOfAnUnnamedText", [](int) -> std::string { return "first = said[0] == 'g' && strlen(said) > 1000;"; },
     [](int round) { return "char *said = \"game " + std::to_string(round) + std::string(2000, 'x') + "\";"; },
     true},
    {"AFileLeftOpen",
     [](int round) {
         return "{ FILE *f = fopen(\"left.txt\", \"w\"); first = f != 0; fprintf(f, \"game " +
                std::to_string(round) + "\"); }";
     },
     NoUnit},
};

class GameEndMemory : public ScriptedGame, public ::testing::WithParamInterface<TakeCase> {};

// The live handles of every kind.
std::vector<uint32_t> HandleCounts()
{
    std::vector<uint32_t> counts;
    for (uint32_t kind = SCRIPT_HANDLE_NONE + 1; kind < SCRIPT_HANDLE_KIND_COUNT; kind++)
        counts.push_back(script_handle_count(ScriptHandleKind(kind)));
    return counts;
}

// Three games in a row, each cleared as a LoadGame clears it: after each,
// the count is what it was after the first, within a few interpreter
// tables' growth of what it was before any, and nothing of the scripts'
// heap, files, literals or handles is left.
TEST_P(GameEndMemory, WhatTheScriptsTookGoesAtTheClear)
{
    const TakeCase& c = GetParam();
    const uint32_t before = xmem_tracked_bytes;
    const std::vector<uint32_t> handles = HandleCounts();
    std::vector<uint32_t> after;
    int32_t literals = -1;
    for (int round = 1; round <= 3; round++) {
        GlobalCodeSection code;
        if (!c.unit(round).empty() && c.unnamed)
            code.texts.push_back(c.unit(round));
        else if (!c.unit(round).empty())
            code.units.push_back({"unit", c.unit(round)});
        ASSERT_TRUE(WriteFileBytes(dir / "probe.dat", ScriptedGameBytes(c.onCreate(round), "", "", code)));
        ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
        if (round == 1)
            literals = script_environment->strings->count();
        TickAfter(33);
        TickAfter(33);
        EXPECT_EQ(Variable("first"), 1) << "round " << round;
        engine->StartGame(0);
        engine->ClearGame();
        after.push_back(xmem_tracked_bytes);
        EXPECT_EQ(xmem_script_heap_count(), 0u) << "round " << round;
        EXPECT_EQ(file_table_open_count(), 0) << "round " << round;
        EXPECT_EQ(script_environment->strings->count(), literals) << "round " << round;
        EXPECT_EQ(HandleCounts(), handles) << "round " << round;
        if (std::string(c.name) == "AFileLeftOpen") {
            EXPECT_EQ(FileText(dir / "left.txt"), "game " + std::to_string(round));
        }
    }
    EXPECT_EQ(after[1], after[0]);
    EXPECT_EQ(after[2], after[0]);
    EXPECT_LE(after[0], before + 1024u) << "before any game: " << before;
}

// Actors made by the thousand: at the game's end what their records and
// nodes hold stops counting (their chunks rest), a pointer kept to one of
// them finds no actor, and the next game makes as many in the same blocks,
// where the old pointers still find none.
class GameEndActors : public ScriptedGame {
protected:
    // Opens the game and makes kActors actors of "other"; what the game heap
    // came to hold more.
    uint64_t PlayAndMake(std::vector<ActorRef>& made)
    {
        Play("first = 1;");
        const uint64_t start = GameHeapHeldBytes();
        for (int i = 0; i < kActors; i++) {
            Actor* actor = Action::CreateActor("other", "", "", "", 0, 0, 1);
            if (!actor)
                ADD_FAILURE() << "actor " << i << " refused";
            made.emplace_back(actor);
        }
        return GameHeapHeldBytes() - start;
    }
    static constexpr int kActors = 5000;
};

TEST_F(GameEndActors, WhatTheirRecordsHeldGoesAndAKeptPointerFindsNoActor)
{
    const uint64_t before = GameHeapHeldBytes();
    // Taken before a game runs, so that the game heap counts none of it.
    std::vector<ActorRef> first, second;
    first.reserve(kActors);
    second.reserve(kActors);
    const uint64_t took = PlayAndMake(first);
    ASSERT_GT(took, uint64_t(kActors) * sizeof(Actor));
    engine->StartGame(0);
    engine->ClearGame();
    // A few of the engine's own nodes stay, in the first chunk of their size.
    EXPECT_LE(GameHeapHeldBytes(), before + 64 * 1024) << "the game took " << took;
    for (const ActorRef& ref : first) {
        ASSERT_EQ(ref.Get(), nullptr);
        ASSERT_TRUE(IsPooledActor(ref.actor)) << "the block stays actor memory";
    }

    const uint64_t again = PlayAndMake(second);
    EXPECT_LT(again, took + took / 10);
    EXPECT_GT(again, took - took / 10);
    size_t reused = 0;
    for (const ActorRef& ref : first) {
        ASSERT_EQ(ref.Get(), nullptr);
        reused += std::any_of(second.begin(), second.end(), [&](const ActorRef& r) { return r.actor == ref.actor; });
        if (reused > 0)
            break;
    }
    EXPECT_GT(reused, 0u) << "the next game's actors take the blocks again";
    for (const ActorRef& ref : second)
        ASSERT_NE(ref.Get(), nullptr);
}

// The collision pass's index of the bounds of thousands of actors is the
// game's too: it goes at the clear with the actors.
TEST_F(GameEndActors, WhatTheCollisionPassIndexedGoesWithTheGame)
{
    const uint64_t before = GameHeapHeldBytes();
    CollisionGameOptions options;
    options.pairs = 2000;
    options.layout = CollisionLayout::OnWalls;
    options.handler = CollisionHandler::AnyActor;
    ASSERT_TRUE(WriteFileBytes(dir / "balls.dat", CollisionGameBytes(options)));
    ASSERT_EQ(engine->OpenGame(EngineString("balls")), 1) << SDL_GetError();
    for (int i = 0; i < 4; i++)
        TickAfter(33);
    EXPECT_GE(Variable("hits"), 2000) << "the balls met their walls";
    const uint64_t playing = GameHeapHeldBytes();
    engine->StartGame(0);
    engine->ClearGame();
    // The index held 1.4 MB; the engine's own tables keep what they grew
    // (the collision set's buckets: about 100 KB), and a few nodes stay in
    // the first chunk of their size.
    EXPECT_LE(GameHeapHeldBytes(), before + 256 * 1024) << "the game held " << playing - before;
}

// A unit of global code that grows every table the interpreter keeps from
// game to game: names and types, functions (their handles and code), file
// statics, literals and macros, and a long line.
std::string TableGrowingUnit(int n)
{
    std::string text;
    for (int i = 0; i < n; i++) {
        const std::string k = std::to_string(i);
        text += "#define M" + k + " " + k + "\nstruct S" + k + " { int x; char c[" + std::to_string(i % 7 + 1) +
                "]; };\nstatic int hidden" + k + " = M" + k + ";\nint f" + k + "(int a) { return a + hidden" + k +
                "; }\nchar *s" + k + " = \"literal " + k + "\";\n";
    }
    text += "int helper(void) { return 7";
    for (int i = 0; i < 2000; i++)
        text += " + 0";
    return text + "; }\n";
}

// A game that loads itself again and again, as its script's LoadGame loads
// it, with global code that fills the interpreter's tables and a text that
// fills them too and then fails: every instance holds what the one before
// held, and once the last is cleared the count is where the first one's
// clear left it.
TEST_F(GameEndActors, AGameThatLoadsItselfFiftyTimesHoldsNoMoreAtTheLast)
{
    constexpr int kLoads = 50;
    constexpr int kSettled = 10;
    GlobalCodeSection code;
    code.units = {{"tables", TableGrowingUnit(kSanitizedBuild ? 40 : 150)},
                  {"fails", TableGrowingUnit(kSanitizedBuild ? 20 : 75) + "int late(void) { return undeclared; }\n"}};
    ASSERT_TRUE(WriteFileBytes(dir / "probe.dat",
                               ScriptedGameBytes("first = helper() + f3(1); LoadGame(\"probe.dat\");", "", "", code)));
    ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    engine->StartGame(0);
    engine->ClearGame();
    const uint64_t firstCleared = xmem_game_bytes();

    // Taken before a game runs, so that the game heap counts none of it.
    std::vector<uint64_t> held;
    held.reserve(kLoads);
    ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
    for (int load = 1; load <= kLoads; load++) {
        TickAfter(33);
        TickAfter(33);
        ASSERT_EQ(Variable("first"), 7 + 4) << "load " << load;
        held.push_back(xmem_game_bytes());
        if (load == kLoads)
            break;
        // The load the script asked for: the game is cleared and opened again.
        SDL_Event e;
        bool loaded = false;
        while (SDL_PollEvent(&e))
            if (e.type == kLoadGameEvent) {
                ASSERT_EQ(engine->HandleEvent(e), 1) << SDL_GetError();
                loaded = true;
            }
        ASSERT_TRUE(loaded) << "load " << load;
    }
    // The first instances fill the pools of handles that wait before they
    // are used again (32 of each kind); from then on every instance holds
    // the same.
    for (int load = kSettled + 1; load <= kLoads; load++)
        ASSERT_EQ(held[size_t(load - 1)], held[kSettled - 1]) << "load " << load;
    engine->StartGame(0);
    engine->ClearGame();
    EXPECT_EQ(xmem_game_bytes(), firstCleared);
}

INSTANTIATE_TEST_SUITE_P(Takes, GameEndMemory, ::testing::ValuesIn(kTakes),
                         [](const ::testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

constexpr long kMiB = 1024;

// The log's lines, "COUNT GOT LEFT" each.
struct Instance {
    int count = 0, got = 0, left = 0;
};

std::vector<Instance> LoggedInstances(const std::string& path)
{
    std::vector<Instance> all;
    std::ifstream in(path);
    Instance i;
    while (in >> i.count >> i.got >> i.left)
        all.push_back(i);
    return all;
}

// A game that takes 40 MiB (of the default 128) and loads itself 50 times,
// leaving a file open at each end. Before, the third instance found the two
// before it still holding their blocks: its malloc or its timer was refused,
// and the game stood still.
TEST(GameEndMemoryPlayer, AGameThatTakes40MiBAndLoadsItself50TimesGetsThemEveryTime)
{
    constexpr int kLoads = 50;
    ScratchFolder dir;
    SelfLoadGameOptions options;
    options.loads = kLoads;
    options.leaveFileOpen = true;
    ASSERT_TRUE(WriteFileBytes(dir / "self.dat", SelfLoadGameBytes(options)));

    WatchedChild player({PEL_PLAYER_BINARY, dir / "self.dat"}, dir.path);
    ASSERT_GT(player.Pid(), 0);
    // The peak resident size once the first few instances have come and
    // gone, and at the end.
    long settledPeakKiB = -1;
    int seen = 0;
    const double budget = kSanitizedBuild ? 300 : 60;
    while (seen < kLoads) {
        ASSERT_TRUE(player.Read(50)) << "the player ended: " << player.Text();
        for (const char* refusal : {"No new ", "Attempt to access", "Not enough script memory"})
            ASSERT_EQ(player.Text().find(refusal), std::string::npos)
                << "after " << seen << " instances: " << player.Text().substr(0, 2000);
        ASSERT_LT(InSeconds(ProcessorTimeOf(player.Pid())), budget) << "after " << seen << " instances";
        int count = 0;
        std::ifstream(dir / "loads.txt") >> count;
        if (count > seen)
            seen = count;
        if (settledPeakKiB < 0 && seen >= 5)
            settledPeakKiB = StatusKiB(player.Pid(), "VmHWM:");
    }
    const long peakKiB = StatusKiB(player.Pid(), "VmHWM:");
    std::printf("peak resident %ld KiB after 5 instances, %ld KiB after %d\n", settledPeakKiB, peakKiB, kLoads);
    // Under AddressSanitizer the resident size measures shadow and
    // quarantine rather than what the game holds.
    if (!kSanitizedBuild) {
        EXPECT_LE(peakKiB, settledPeakKiB + 8 * kMiB);
    }
    kill(player.Pid(), SIGTERM);
    while (player.Read(100)) {
    }
    EXPECT_EQ(player.Wait(), kExitNormal) << player.Text().substr(0, 2000);

    const std::vector<Instance> instances = LoggedInstances(dir / "log.txt");
    ASSERT_EQ(instances.size(), size_t(kLoads));
    for (int n = 1; n <= kLoads; n++) {
        const Instance& i = instances[size_t(n - 1)];
        EXPECT_EQ(i.count, n);
        EXPECT_EQ(i.got, 1) << "instance " << n << " got no memory";
        // The file the instance before left open was put in place at its end.
        EXPECT_EQ(i.left, n - 1) << "instance " << n;
    }
    // The last instance's, put in place at the player's end.
    EXPECT_EQ(FileText(dir / "left.txt"), std::to_string(kLoads) + "\n");
}

} // namespace game_end_memory
