// A game that makes actors without end, played by the real player: the
// host memory of its actors counts against the game's memory limit, so
// CreateActor refuses once the actors and scripts hold it, says so on
// standard error at most once a second, and the game plays on; the player
// stays within the limit plus what it holds itself, and a stop signal still
// ends it within a second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "actors/Actor.h"
#include "game/PlayerMain.h"
#include "interpreter/memory/tracked_allocator.h"
#include "support/FloodGame.h"
#include "support/PackageWriter.h"
#include "support/SanitizedBuild.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRefusal = "No new actor: the game's actors and scripts hold its memory limit";

// The player on a game, its standard output and error read as they come.
class PlayerProcess {
public:
    PlayerProcess(const std::string& game, const std::string& folder)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args = {PEL_PLAYER_BINARY, game};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; e++)
            if (std::strncmp(*e, "SDL_", 4) != 0)
                environment.push_back(*e);
        environment.push_back("SDL_AUDIODRIVER=dummy");
        environment.push_back("SDL_VIDEODRIVER=dummy");
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
    ~PlayerProcess()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    // Reads what the player wrote, waiting at most ms for more; false at its
    // end of output.
    bool Read(int ms)
    {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return true;
        char buffer[4096];
        ssize_t n = read(out, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        return n > 0;
    }
    // Reads until the player ends its output; false after `limit`.
    bool ReadToEnd(Clock::duration limit)
    {
        Clock::time_point until = Clock::now() + limit;
        while (Clock::now() < until)
            if (!Read(20))
                return true;
        return false;
    }
    int Wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A line of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when gone.
    long StatusKiB(const char* key) const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(key, 0) == 0)
                return std::stol(line.substr(std::strlen(key) + 1));
        return -1;
    }

    pid_t pid = -1;
    int out = -1;
    bool ended = false;
    std::string output;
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
struct FloodRun {
    FloodCount count;
    int roundsAtRefusal = 0;
    Clock::time_point firstRefusal{};
};

void PlayFlood(PlayerProcess& player, const std::string& counts, int after, bool untilRefused, FloodRun& run)
{
    for (Clock::time_point until = Clock::now() + std::chrono::minutes(4); Clock::now() < until;) {
        ASSERT_TRUE(player.Read(50)) << "the player ended: " << player.output;
        run.count = ReadCount(counts);
        if (run.count.refused > 0 && run.roundsAtRefusal == 0) {
            run.firstRefusal = Clock::now();
            run.roundsAtRefusal = run.count.rounds;
        }
        if ((!untilRefused || run.roundsAtRefusal > 0) && run.count.rounds >= run.roundsAtRefusal + after)
            return;
    }
    FAIL() << "the game stopped playing at round " << run.count.rounds << " with " << run.count.made << " actors";
}

// Stops the player with SIGTERM: the seconds it took to end, its exit code.
double Stop(PlayerProcess& player, int& code)
{
    Clock::time_point stop = Clock::now();
    kill(player.pid, SIGTERM);
    EXPECT_TRUE(player.ReadToEnd(std::chrono::seconds(30)));
    code = player.Wait();
    return std::chrono::duration<double>(Clock::now() - stop).count();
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
        ASSERT_GT(idle.pid, 0);
        FloodRun run;
        ASSERT_NO_FATAL_FAILURE(PlayFlood(idle, dir / "flood.txt", 5, false, run));
        baseKiB = idle.StatusKiB("VmHWM:");
        Stop(idle, code);
        EXPECT_EQ(code, kExitNormal);
    }

    options.perRound = 20000;
    ASSERT_TRUE(WriteFileBytes(dir / "flood.dat", FloodGameBytes(options)));
    std::remove((dir / "flood.txt").c_str());
    PlayerProcess player(dir / "flood.dat", dir.path);
    ASSERT_GT(player.pid, 0);
    // The game plays until its creations are refused, and five rounds more.
    FloodRun run;
    ASSERT_NO_FATAL_FAILURE(PlayFlood(player, dir / "flood.txt", 5, true, run));
    const FloodCount& c = run.count;
    ASSERT_GT(run.roundsAtRefusal, 0) << "no creation was refused: " << c.made << " actors";
    // The actors stop at the limit, and every later creation is refused.
    EXPECT_GT(c.made, 10000);
    EXPECT_LE(uint64_t(c.made), XMEM_DEFAULT_LIMIT / NewActorCharge());
    EXPECT_GE(c.refused, 5 * 20000);

    // The limit and what the player holds itself. Under AddressSanitizer
    // every block carries its shadow and red zones besides.
    const long limitKiB = (kSanitizedBuild ? 2 : 1) * long(XMEM_DEFAULT_LIMIT / 1024);
    long peakKiB = player.StatusKiB("VmHWM:");
    EXPECT_LT(peakKiB, baseKiB + limitKiB)
        << "peak resident " << peakKiB << " KiB, " << baseKiB << " KiB without actors, " << c.made << " actors";
    EXPECT_LT(peakKiB, 512 * 1024);

    // One message a second at most.
    double seconds = std::chrono::duration<double>(Clock::now() - run.firstRefusal).count();
    size_t messages = CountOf(player.output, kRefusal);
    EXPECT_GE(messages, 1u) << player.output.substr(0, 2000);
    EXPECT_LE(double(messages), seconds + 2) << seconds << " s";

    // A stop signal ends it within a second, whatever it was doing. The
    // sanitizers' build takes each of the actors apart several times slower.
    const double stopBound = kSanitizedBuild ? 5.0 : 1.0;
    double took = Stop(player, code);
    EXPECT_EQ(code, kExitNormal);
    EXPECT_LT(took, stopBound) << "with " << c.made << " actors";
    std::printf("%d actors at the limit, peak resident %ld KiB (%ld KiB without actors), stopped in %.3f s\n", c.made,
                peakKiB, baseKiB, took);
}

} // namespace
