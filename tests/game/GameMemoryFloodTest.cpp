// Games that make one kind of thing without end, played by the real player:
// what each thing really holds counts against the game's memory limit, so
// the player refuses more once the game holds its limit (saying so on
// standard error), and its resident memory stays within the limit and 48
// MiB, whatever the kind: actors, clones, texts of 120 lines, canvases,
// tile matrices, regions, actors on routes, timers, sounds and saved
// variables.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "GameTestSupport.h"
#include "game/PlayerMain.h"
#include "interpreter/memory/tracked_allocator.h"
#include "support/ChildProcess.h"
#include "support/FloodGame.h"
#include "support/PackageWriter.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace game_memory_flood {

constexpr const char* kRefusal = "No new ";
constexpr long kMiB = 1024;
// What the player may hold beyond the game's limit: itself (about 18 MiB
// without a game's objects) and what passes the limit before a refusal.
constexpr long kOverLimitKiB = 48 * kMiB;

struct FloodCase {
    const char* name;
    FloodKind kind;
    uint32_t perRound;
    uint32_t limitMiB; // the game's memory limit
};

std::ostream& operator<<(std::ostream& out, const FloodCase& c)
{
    return out << c.name;
}

int RoundsPlayed(const std::string& path)
{
    int rounds = 0;
    std::ifstream(path) >> rounds;
    return rounds;
}

class GameMemoryFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(GameMemoryFlood, ThePlayerRefusesMoreAtTheLimitAndStaysWithinIt)
{
    const FloodCase& c = GetParam();
    ScratchFolder dir;
    FloodGameOptions options;
    options.kind = c.kind;
    options.perRound = c.perRound;
    options.intervalMs = 100;
    // The sanitizers' build plays the same floods to a smaller limit: it is
    // several times slower.
    const uint32_t limitMiB = kSanitizedBuild ? std::min<uint32_t>(c.limitMiB, 32) : c.limitMiB;
    options.maxGameMem = limitMiB << 20;
    ASSERT_TRUE(WriteFileBytes(dir / "flood.dat", FloodGameBytes(options)));
    if (c.kind == FloodKind::Sounds) {
        ASSERT_TRUE(WriteFileBytes(dir / kFloodSoundName, FloodSoundFile()));
    }
    if (c.kind == FloodKind::SavedVars) {
        ASSERT_TRUE(WriteFileBytes(dir / kFloodSavedName, FloodSavedFile(2 * limitMiB, 1 << 20)));
    }

    WatchedChild player({PEL_PLAYER_BINARY, dir / "flood.dat"}, dir.path);
    ASSERT_GT(player.Pid(), 0);
    // Three rounds after the first refusal; a game that plays on without
    // getting there fails once the player has spent a minute of processor
    // time on it (five in the sanitizers' build).
    int refusedAt = 0, rounds = 0;
    const double budget = kSanitizedBuild ? 300 : 60;
    while (refusedAt == 0 || rounds < refusedAt + 3) {
        ASSERT_TRUE(player.Read(50)) << "the player ended: " << player.Text();
        ASSERT_LT(InSeconds(ProcessorTimeOf(player.Pid())), budget)
            << "no refusal after " << rounds << " rounds: " << player.Text().substr(0, 2000);
        rounds = RoundsPlayed(dir / "flood.txt");
        if (refusedAt == 0 && player.Text().find(kRefusal) != std::string::npos)
            refusedAt = rounds;
    }
    const long peakKiB = StatusKiB(player.Pid(), "VmHWM:");
    std::printf("%s: peak resident %ld KiB at a limit of %u MiB, %d rounds\n", c.name, peakKiB, limitMiB, rounds);
    // Under AddressSanitizer every block carries its shadow and red zones,
    // and freed blocks wait in quarantine: the resident size measures none
    // of what the game holds.
    if (!kSanitizedBuild) {
        EXPECT_LE(peakKiB, long(limitMiB) * kMiB + kOverLimitKiB) << player.Text().substr(0, 2000);
    }

    kill(player.Pid(), SIGTERM);
    while (player.Read(100)) {
    }
    EXPECT_EQ(player.Wait(), kExitNormal);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GameMemoryFlood,
    ::testing::Values(FloodCase{"Clones", FloodKind::Clones, 20000, 128}, FloodCase{"Actors", FloodKind::Actors, 20000, 128},
                      FloodCase{"Texts", FloodKind::Texts, 400, 128}, FloodCase{"Canvases", FloodKind::Canvases, 20000, 128},
                      FloodCase{"Tiles", FloodKind::Tiles, 200, 128}, FloodCase{"Regions", FloodKind::Regions, 20000, 128},
                      FloodCase{"Paths", FloodKind::Paths, 5000, 128}, FloodCase{"Timers", FloodKind::Timers, 40000, 64},
                      FloodCase{"Sounds", FloodKind::Sounds, 100, 64},
                      FloodCase{"SavedVars", FloodKind::SavedVars, 1, 32}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

} // namespace game_memory_flood
