// A game that makes actors without end, played by the real player: the
// host memory of its actors counts against the game's memory limit, so
// CreateActor refuses once the actors and scripts hold it, says so on
// standard error at most once a second, and the game plays on; the player
// stays within the limit plus what it holds itself, and a stop signal still
// ends it within a second of its processor time. At the raised limit, a stop
// puts the game's files in place and leaves the actors to the end of the
// process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "actors/Actor.h"
#include "game/PlayerMain.h"
#include "interpreter/memory/tracked_allocator.h"
#include "support/ChildProcess.h"
#include "support/FloodGame.h"
#include "support/PackageWriter.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRefusal = "No new actor: the game's actors and scripts hold its memory limit";

// The player on a game, its standard output and error read as they come,
// with the moment the first refusal came in.
class PlayerProcess {
public:
    PlayerProcess(const std::string& game, const std::string& folder) : child({PEL_PLAYER_BINARY, game}, folder) {}

    // Reads what the player wrote, waiting at most ms for more; false at its
    // end of output. Notes when the first refusal came in.
    bool Read(int ms)
    {
        size_t before = child.Text().size();
        bool more = child.Read(ms);
        if (!refusalSeen && child.Text().size() > before) {
            size_t from = before > std::strlen(kRefusal) ? before - std::strlen(kRefusal) : 0;
            if (child.Text().find(kRefusal, from) != std::string::npos) {
                refusalSeen = true;
                firstRefusal = Clock::now();
            }
        }
        return more;
    }
    pid_t Pid() const { return child.Pid(); }
    const std::string& Output() const { return child.Text(); }

    WatchedChild child;
    bool refusalSeen = false;
    Clock::time_point firstRefusal{};
};

// What the game's script wrote after its last round: rounds, actors made,
// creations refused.
struct FloodCount {
    int rounds = 0, made = 0, refused = 0;
};

FloodCount ReadCount(const std::string& path)
{
    FloodCount c;
    std::ifstream in(path);
    in >> c.rounds >> c.made >> c.refused;
    return c;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Plays the flood game until `after` rounds have passed since the first
// refused creation (untilRefused) or since its start; the player still runs.
// The wait is for the rounds, however long a busy machine makes them; a game
// that plays on without getting there fails once the player has spent a
// minute of processor time on it (five in the sanitizers' build).
struct FloodRun {
    FloodCount count;
    int roundsAtRefusal = 0;
};

void PlayFlood(PlayerProcess& player, const std::string& counts, int after, bool untilRefused, FloodRun& run)
{
    const double start = InSeconds(ProcessorTimeOf(player.Pid())), budget = kSanitizedBuild ? 300 : 60;
    while (InSeconds(ProcessorTimeOf(player.Pid())) - start < budget) {
        ASSERT_TRUE(player.Read(50)) << "the player ended: " << player.Output();
        run.count = ReadCount(counts);
        if (run.count.refused > 0 && run.roundsAtRefusal == 0)
            run.roundsAtRefusal = run.count.rounds;
        if ((!untilRefused || run.roundsAtRefusal > 0) && run.count.rounds >= run.roundsAtRefusal + after)
            return;
    }
    FAIL() << "the game stopped playing at round " << run.count.rounds << " with " << run.count.made << " actors";
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

struct StopTimes {
    double wall = 0;  // from the signal to the end of its output
    double cpu = 0;   // the processor time the player took to end
    double user = 0;  // the part of it in user mode (to the kernel's tick)
};

// Stops the player with SIGTERM and waits for its end: its exit code, the
// processor time it took to end and the seconds that passed. The wait is
// bounded by the player's processor time since the signal (past cpuBound it
// is killed and the test fails), not by the wall clock, which on a busy
// machine counts its waits for a processor too.
StopTimes Stop(PlayerProcess& player, int& code, double cpuBound)
{
    Clock::time_point stop = Clock::now();
    ProcessorTime user{};
    const double before = InSeconds(SignalHeldStill(player.Pid(), SIGTERM, &user));
    const double userBefore = InSeconds(user);
    while (player.Read(20)) {
        if (InSeconds(ProcessorTimeOf(player.Pid())) - before > cpuBound) {
            ADD_FAILURE() << "the player took more than " << cpuBound << " s of processor time to end";
            kill(player.Pid(), SIGKILL);
        }
    }
    StopTimes times;
    times.wall = std::chrono::duration<double>(Clock::now() - stop).count();
    rusage usage;
    code = player.child.Wait(&usage);
    times.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - before;
    times.user = Seconds(usage.ru_utime) - userBefore;
    return times;
}

// The game's kept file is in place with what it wrote, and nothing else is
// left in its folder (no temporary of a save).
void ExpectFilesPutInPlace(const ScratchFolder& dir, const std::vector<std::string>& expected)
{
    std::ifstream kept(dir / "kept.txt");
    std::string line;
    EXPECT_TRUE(std::getline(kept, line));
    EXPECT_EQ(line, kKeptFileText);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
}

TEST(ActorFlood, CreationStopsAtTheMemoryLimitWithAMessageAndThePlayerStillStopsAtOnce)
{
    ScratchFolder dir;
    FloodGameOptions options;
    options.intervalMs = 100;
    int code = -1;

    // What the player holds itself: the same game, making nothing.
    options.perRound = 0;
    ASSERT_TRUE(WriteFileBytes(dir / "idle.dat", FloodGameBytes(options)));
    long baseKiB = 0;
    {
        PlayerProcess idle(dir / "idle.dat", dir.path);
        ASSERT_GT(idle.Pid(), 0);
        FloodRun run;
        ASSERT_NO_FATAL_FAILURE(PlayFlood(idle, dir / "flood.txt", 5, false, run));
        baseKiB = StatusKiB(idle.Pid(), "VmHWM:");
        Stop(idle, code, kSanitizedBuild ? 5.0 : 1.0);
        EXPECT_EQ(code, kExitNormal);
    }

    options.perRound = 20000;
    ASSERT_TRUE(WriteFileBytes(dir / "flood.dat", FloodGameBytes(options)));
    std::remove((dir / "flood.txt").c_str());
    PlayerProcess player(dir / "flood.dat", dir.path);
    ASSERT_GT(player.Pid(), 0);
    // The game plays until its creations are refused, and five rounds more.
    FloodRun run;
    ASSERT_NO_FATAL_FAILURE(PlayFlood(player, dir / "flood.txt", 5, true, run));
    const FloodCount& c = run.count;
    ASSERT_GT(run.roundsAtRefusal, 0) << "no creation was refused: " << c.made << " actors";
    // The actors stop at the limit (each holds its record and two variable
    // blocks, above 2 KiB), and every later creation is refused.
    EXPECT_GT(c.made, 10000);
    EXPECT_LE(uint64_t(c.made), XMEM_DEFAULT_LIMIT / 2048);
    EXPECT_GE(c.refused, 5 * 20000);

    // The limit and what the player holds itself. Under AddressSanitizer
    // every block carries its shadow and red zones besides.
    const long limitKiB = (kSanitizedBuild ? 2 : 1) * long(XMEM_DEFAULT_LIMIT / 1024);
    long peakKiB = StatusKiB(player.Pid(), "VmHWM:");
    EXPECT_LT(peakKiB, baseKiB + limitKiB)
        << "peak resident " << peakKiB << " KiB, " << baseKiB << " KiB without actors, " << c.made << " actors";
    EXPECT_LT(peakKiB, 512 * 1024);

    // One message a second at most, from the first that came in (its
    // reading follows its writing within the 50 ms of a read).
    ASSERT_TRUE(player.refusalSeen) << player.Output().substr(0, 2000);
    double seconds = std::chrono::duration<double>(Clock::now() - player.firstRefusal).count();
    size_t messages = CountOf(player.Output(), kRefusal);
    EXPECT_LE(double(messages), seconds + 2) << seconds << " s";

    // A stop signal ends it within a second of the processor's work,
    // whatever it was doing; on a busy machine the wait for the processor
    // comes on top and is not bounded here. The sanitizers' build takes
    // each of the actors apart several times slower.
    const double stopBound = kSanitizedBuild ? 5.0 : 1.0;
    StopTimes took = Stop(player, code, stopBound);
    EXPECT_EQ(code, kExitNormal);
    EXPECT_LT(took.cpu, stopBound) << "with " << c.made << " actors";
    std::printf("%d actors at the limit, peak resident %ld KiB (%ld KiB without actors), stopped in %.3f s "
                "(%.3f s of processor time)\n",
                c.made, peakKiB, baseKiB, took.wall, took.cpu);
}

// At the raised memory limit the game holds some 300,000 actors, about a
// gigabyte. A stop signal ends the player with what outlives it done, not
// with every actor taken apart: the file that the game left open is put in
// place, no temporary file remains, the exit code is 0, and the player's own
// work after the signal, its processor time in user mode, stays that of a
// small game. The kernel's return of the memory comes on top, bounded with
// the whole. The sanitizers' build plays under a limit of 256 MiB; its exit
// runs the leak check over everything the player still holds, which would
// end it with 1 on a block that nothing holds.
TEST(ActorFlood, AStopAtTheRaisedLimitEndsThePlayerWithoutTakingItsActorsApart)
{
    ScratchFolder dir;
    FloodGameOptions options;
    options.intervalMs = 100;
    options.keptFile = true;
    options.maxGameMem = kSanitizedBuild ? 256u << 20 : 4294967295u;
    ASSERT_TRUE(WriteFileBytes(dir / "flood.dat", FloodGameBytes(options)));
    PlayerProcess player(dir / "flood.dat", dir.path);
    ASSERT_GT(player.Pid(), 0);
    FloodRun run;
    ASSERT_NO_FATAL_FAILURE(PlayFlood(player, dir / "flood.txt", 2, true, run));
    ASSERT_GT(run.roundsAtRefusal, 0) << "no creation was refused: " << run.count.made << " actors";
    EXPECT_GT(run.count.made, kSanitizedBuild ? 50000 : 200000);

    // Five times what a quiet core takes: 20 ms in user mode (two of the
    // kernel's ticks) and 150 ms in all, where the kernel unmaps a gigabyte;
    // with the sanitizers, 300 ms and 500 ms, most of it the leak check.
    // Taking the actors apart took 0.5 s in user mode.
    const double userBound = kSanitizedBuild ? 1.5 : 0.1, cpuBound = kSanitizedBuild ? 2.5 : 0.75;
    int code = -1;
    StopTimes took = Stop(player, code, 5 * cpuBound);
    EXPECT_EQ(code, kExitNormal) << player.Output().substr(0, 4000);
    EXPECT_LT(took.user, userBound) << "with " << run.count.made << " actors";
    EXPECT_LT(took.cpu, cpuBound) << "with " << run.count.made << " actors";
    std::printf("%d actors, stopped in %.3f s of processor time (%.3f s in user mode), %.3f s of wall time\n",
                run.count.made, took.cpu, took.user, took.wall);

    ExpectFilesPutInPlace(dir, {"flood.dat", "flood.txt", "kept.txt"});
}

} // namespace

// A stop signal that comes while the player takes many clones away, of a
// template that is not alive (the usual game's spawn): destroyed by their
// name (the next frame's drain takes them apart) or cleared by a load of
// another game. The player ends at once, with its exit code 0 and the file
// the game left open put in place. The signal comes once the player has
// spent 50 ms of processor time on the removal, which took it a second
// before (each clone's removal walked the places the others left) and
// takes it a tenth of that now. The bound is five times what the stop takes
// on a quiet core (40 ms with 65,000 clones, most of it the kernel's return
// of their memory; the sanitizers' build makes 20,000).
class ActorFloodRemoval : public ::testing::TestWithParam<FloodFinale> {};

TEST_P(ActorFloodRemoval, AStopDuringTheRemovalOfManyClonesEndsThePlayerAtOnce)
{
    ScratchFolder dir;
    const FloodGameOptions options = CloneFloodWithFinale(GetParam());
    ASSERT_TRUE(WriteFloodAndSmallGame(dir.path, "flood.dat", options));

    PlayerProcess player(dir / "flood.dat", dir.path);
    ASSERT_GT(player.Pid(), 0);
    // The clones made and the finale asked for; then 50 ms into the work.
    const double budget = kSanitizedBuild ? 300 : 60, into = 0.05;
    const double start = InSeconds(ProcessorTimeOf(player.Pid()));
    double finale = -1;
    while (InSeconds(ProcessorTimeOf(player.Pid())) - start < budget) {
        ASSERT_TRUE(player.Read(5)) << "the player ended: " << player.Output();
        const double now = InSeconds(ProcessorTimeOf(player.Pid()));
        if (finale < 0 && std::filesystem::exists(dir / "finale.txt"))
            finale = now;
        if (finale >= 0 && now - finale >= into)
            break;
    }
    ASSERT_GE(finale, 0) << "the game made " << ReadCount(dir / "flood.txt").made << " clones";

    const double bound = kSanitizedBuild ? 1.0 : 0.2;
    int code = -1;
    StopTimes took = Stop(player, code, 5 * bound);
    EXPECT_EQ(code, kExitNormal) << player.Output().substr(0, 4000);
    EXPECT_LT(took.cpu, bound) << options.finaleAt << " clones";
    std::printf("%u clones, stopped in %.3f s of processor time\n", options.finaleAt, took.cpu);

    ExpectFilesPutInPlace(dir, {"finale.txt", "flood.dat", "flood.txt", "kept.txt", "small.dat"});
}

INSTANTIATE_TEST_SUITE_P(Finales, ActorFloodRemoval,
                         ::testing::Values(FloodFinale::DestroyByName, FloodFinale::LoadGame),
                         [](const ::testing::TestParamInfo<FloodFinale>& info) {
                             return info.param == FloodFinale::LoadGame ? "LoadGame" : "DestroyByName";
                         });
