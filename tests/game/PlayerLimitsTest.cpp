// The player under the system's limits, set by prlimit as a user would, the
// process free to use every core. A game that keeps every thread at work
// (music, a sound, 20 movers routed round an obstacle) under address-space
// limits in steps of 2 MB across the band where its start begins to fail:
// every run ends with 0 (the game played to its end) or 5 ("Not Enough
// Memory to execute the game"), never by a signal, and a game never plays
// on with scripts that the system's refusals failed. A game that writes past
// a file size limit meets a full disk. A stack below what the player needs
// is said at once.
//
// Before, SDL's audio thread and the path worker faulted inside the
// allocator at limits just below those the game played under (a new
// thread's arena or cache that could not be made), the game played on with
// every script refused ("Not enough script memory for 8 bytes") just below
// them, SIGXFSZ ended the player and left its temporary file, and a 64 KiB
// stack failed every script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "game/PlayerMain.h"
#include "support/BusyGame.h"
#include "support/ChildProcess.h"
#include "support/SanitizedBuild.h"

namespace player_limits {

constexpr const char* kOutOfMemoryText = "Error: Not Enough Memory to execute the game";

struct Ended {
    int code = -1; // -1: a signal ended it
    std::string text;
    double processorSeconds = 0;
};

// The player on `game` in `folder` under prlimit's `limit`.
Ended PlayLimited(const std::string& prlimit, const std::string& limit, const std::string& folder,
                  const std::string& game)
{
    WatchedChild player({prlimit, limit, PEL_PLAYER_BINARY, game}, folder);
    Ended ended;
    if (player.Pid() <= 0)
        return ended;
    // Read to the end of its output; a player that holds on past the
    // backstop is killed (and fails, by the signal).
    const auto backstop = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (player.Read(20))
        if (std::chrono::steady_clock::now() > backstop)
            kill(player.Pid(), SIGKILL);
    rusage usage{};
    ended.code = player.Wait(&usage);
    ended.text = player.Text();
    ended.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return ended;
}

// How a run under an address-space limit may end: the game played to its
// end, or the player ended for want of memory with its message; a script
// that the system's refusal failed never lets the game play on.
void ExpectItsOwnEnd(const Ended& run, const std::string& limit)
{
    SCOPED_TRACE(limit + ": " + std::to_string(run.code) + " " + run.text);
    EXPECT_TRUE(run.code == kExitNormal || run.code == kExitOutOfMemory);
    EXPECT_EQ(run.code == kExitOutOfMemory, run.text.find(kOutOfMemoryText) != std::string::npos);
    if (run.code == kExitNormal) {
        EXPECT_EQ(run.text.find("Not enough script memory"), std::string::npos);
        EXPECT_EQ(run.text.find("Not enough memory to run the script"), std::string::npos);
        EXPECT_EQ(run.text.find("Not enough memory to compile a text"), std::string::npos);
    }
}

// The lowest limit the game plays under is found by bisection (it differs
// between machines and builds), then the limits from 16 MB below it to 8 MB
// above are run in steps of 2 MB. About 25 runs, most of them ended at the
// start; the processor time of all of them is bounded.
TEST(PlayerLimits, AcrossTheBandWhereTheStartFailsEveryRunEndsWithZeroOrFive)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers reserve more address space than any such limit allows: a sanitized "
                        "player cannot start under one";
    const std::string prlimit = ProgramOnPath("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "busy.dat", BusyGameBytes(20)));
    double processorSeconds = 0;
    int runs = 0;
    auto play = [&](long megabytes) {
        const std::string limit = "--as=" + std::to_string(megabytes * 1000000);
        Ended run = PlayLimited(prlimit, limit, dir.path, dir / "busy.dat");
        ExpectItsOwnEnd(run, limit);
        processorSeconds += run.processorSeconds;
        runs++;
        return run.code == kExitNormal;
    };
    // The script region alone takes 1,073 MB; a limit of 1,600 MB leaves
    // the game ample room.
    long fails = 900, plays = 1600;
    ASSERT_FALSE(play(fails));
    ASSERT_TRUE(play(plays));
    while (plays - fails > 2) {
        const long middle = (fails + plays) / 2;
        (play(middle) ? plays : fails) = middle;
    }
    int played = 0, ranOut = 0;
    for (long megabytes = plays - 16; megabytes <= plays + 8; megabytes += 2)
        (play(megabytes) ? played : ranOut)++;
    EXPECT_GT(played, 0);
    EXPECT_GT(ranOut, 0);
    // 3.5 to 4.0 s for the 24 runs, at a load of 20 to 30 on 8 cores.
    EXPECT_LT(processorSeconds, 15.0) << runs << " runs";
    std::printf("%d runs, %.2f s of processor time; the lowest limit that plays: %ld MB\n", runs, processorSeconds,
                plays);
}

// Under small data limits (which count the libraries' writable pages and
// every thread's stack) the libraries' constructors, which run before the
// player's code, would meet a refusal: one of them aborted the process.
// The player looks first: from 8 MiB to 16 MiB it ends with 5 and its
// message, or with 127 where the system's loader cannot load its libraries
// (the loader's message).
TEST(PlayerLimits, UnderSmallDataLimitsThePlayerEndsWithItsMessage)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' shadow memory counts as data: a sanitized player cannot start under a "
                        "data limit";
    const std::string prlimit = ProgramOnPath("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "busy.dat", BusyGameBytes(10)));
    for (int mib = 8; mib <= 16; mib++) {
        const std::string limit = "--data=" + std::to_string(mib << 20);
        const Ended run = PlayLimited(prlimit, limit, dir.path, dir / "busy.dat");
        SCOPED_TRACE(limit + ": " + std::to_string(run.code) + " " + run.text);
        if (run.code == 127)
            EXPECT_THAT(run.text, ::testing::HasSubstr("error while loading shared libraries"));
        else
            EXPECT_EQ(run.code, kExitOutOfMemory);
        EXPECT_EQ(run.code == kExitOutOfMemory, run.text.find(kOutOfMemoryText) != std::string::npos);
    }
}

// A game writes 4 MiB past a file size limit of 1 MiB over a file that
// holds less: the write fails as on a full disk. fclose gives -1, the player
// names the file with its reason, the old file stays whole, no temporary is
// left, and the game plays on to its end.
TEST(PlayerLimits, AGameThatWritesPastTheFileSizeLimitMeetsAFullDisk)
{
    const std::string prlimit = ProgramOnPath("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    ScratchFolder dir;
    std::ofstream(dir / "out.bin") << "old";
    const std::string script =
        "{ static char block[65536]; int i, closed; FILE *f = fopen(\"out.bin\", \"wb\"); FILE *g;"
        " for (i = 0; i < 64; i++) fwrite(block, 1, sizeof block, f);"
        " closed = fclose(f);"
        " g = fopen(\"closed.txt\", \"w\"); fprintf(g, \"%d\\n\", closed); fclose(g); ExitGame(); }";
    ASSERT_TRUE(WriteFileBytes(dir / "writer.dat", ScriptedGameBytes(script, "")));
    const Ended run = PlayLimited(prlimit, "--fsize=1048576", dir.path, dir / "writer.dat");
    EXPECT_EQ(run.code, kExitNormal) << run.text;
    EXPECT_THAT(run.text, ::testing::HasSubstr("Couldn't write " + (dir / "out.bin") + ": File too large"));
    std::ifstream closed(dir / "closed.txt");
    std::string result;
    closed >> result;
    EXPECT_EQ(result, "-1");
    std::ifstream old(dir / "out.bin");
    std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.bin" || name == "closed.txt" || name == "writer.dat") << "left behind: " << name;
    }
}

// A stack limit below what the player needs is said at once, with the code
// of memory that ran out; a soft limit that the hard one lets the player
// raise plays the game, its threads on stacks of the size it needs.
TEST(PlayerLimits, AStackBelowWhatThePlayerNeedsIsSaidAtOnce)
{
    const std::string prlimit = ProgramOnPath("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "busy.dat", BusyGameBytes(10)));
    const Ended small = PlayLimited(prlimit, "--stack=65536", dir.path, dir / "busy.dat");
    EXPECT_EQ(small.code, kExitOutOfMemory) << small.text;
    EXPECT_THAT(small.text, ::testing::HasSubstr("Error: The stack limit of 64 KiB is below the "));
    EXPECT_THAT(small.text, ::testing::HasSubstr(kOutOfMemoryText));
    const Ended soft = PlayLimited(prlimit, "--stack=65536:unlimited", dir.path, dir / "busy.dat");
    EXPECT_EQ(soft.code, kExitNormal) << soft.text;
    EXPECT_EQ(soft.text, "");
}

} // namespace player_limits
