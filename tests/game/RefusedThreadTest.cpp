// Threads the system refuses. The player cannot go on without its tick
// thread (no frame comes), its path worker (no route comes) or the run
// limit's watchdog (no script would stop at its limit): one of them
// refused ends it as memory running out does, with exit code 5 and "Not
// Enough Memory to execute the game". It goes on without the threads it
// can spare: the music worker (the music request is dropped, as for a file
// that does not load), the waiter of a browser's opener (the next launch, or
// the end, reaps it) and SDL's audio thread (the game plays without sound).
// Before, the watchdog's refusal aborted the player (SIGABRT), and a refused
// tick thread left a game without frames that no stop signal ended.
//
// Each case refuses threads from its point on in a process of its own (a
// death test's child), as the system refuses them when the process has no
// room left for a stack (ThreadRefusal.h). The player under address-space
// limits of every size around its needs ends with its own code, never a
// signal or a hang.
#include <errno.h>
#include <signal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "game/GameEngine.h"
#include "game/GameWorkers.h"
#include "game/MusicPlayer.h"
#include "game/PlayerMain.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/machine/run_limit.h"
#include "support/ChildProcess.h"
#include "support/SanitizedBuild.h"
#include "support/ThreadRefusal.h"

namespace refused_thread {

constexpr const char* kOutOfMemory = "Error: Not Enough Memory to execute the game";
// A child that would run on regardless is ended by its alarm.
constexpr unsigned kChildBackstop = 120;

// A small game: the probe's draw event counts its frames and ends the game
// at the fifth.
std::vector<uint8_t> SmallGameBytes()
{
    return ScriptedGameBytes("second = 0;", "", "", {}, "second++; if (second == 5) ExitGame();");
}

// The child's own ending when its case came through: the loop plays on (to
// the game's end, which it asks for), and the player shuts down.
[[noreturn]] void PlayOnAndEnd()
{
    int steps = 0;
    while (PlayerLoopStep() && steps++ < 200) {
    }
    ShutdownPlayer();
    std::exit(kExitNormal);
}

struct RefusedCase {
    const char* name;
    // Runs in the child with the small game's path; refuses threads where
    // its thread is to start. Ends the child (or the player does).
    std::function<void(std::string&)> run;
    bool endsForWantOfMemory;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c)
{
    return out << c.name;
}

void RefuseOrFail()
{
    if (!RefuseNewThreads())
        std::exit(99);
}

const RefusedCase kCases[] = {
    // The player's start: the first thread it needs.
    {"FirstThreadOfThePlayer",
     [](std::string& game) {
         RefuseOrFail();
         char* argv[] = {const_cast<char*>("pelmora"), game.data(), nullptr};
         console_main(2, argv);
     },
     true},
    {"PathWorker",
     [](std::string&) {
         InitPlayer();
         TheEngine->PathRequests().Stop();
         RefuseOrFail();
         TheEngine->PathRequests().Start(TheEngine);
         std::exit(kExitNormal);
     },
     true},
    // The game's start starts the tick thread.
    {"TickThread",
     [](std::string& game) {
         InitPlayer();
         RefuseOrFail();
         char* argv[] = {const_cast<char*>("pelmora"), game.data(), nullptr};
         OpenPlayerGame(2, argv);
         PlayOnAndEnd();
     },
     true},
    // The next run starts the watchdog again.
    {"RunLimitWatchdog",
     [](std::string&) {
         InitPlayer();
         run_limit_shutdown();
         RefuseOrFail();
         script_execute_flag = 1;
         script_parse_formatted("%s", "1;");
         std::exit(kExitNormal);
     },
     true},
    {"MusicWorker",
     [](std::string& game) {
         InitPlayer();
         char* argv[] = {const_cast<char*>("pelmora"), game.data(), nullptr};
         if (OpenPlayerGame(2, argv) != kExitNormal)
             std::exit(3);
         RefuseOrFail();
         TheEngine->PlayMusicOrSound(true, EngineString("tune.ogg"), 128, 1, 1, 0);
         if (TheEngine->music->WorkerRunning())
             std::exit(4);
         PlayOnAndEnd();
     },
     false},
    // Each opener is reaped, by the next launch or at the end.
    {"BrowserOpenerWaiter",
     [](std::string&) {
         RefuseOrFail();
         SetBrowserLauncher("true");
         for (int launch = 0; launch < 3; launch++) {
             int started = LaunchBrowser("https://example.org/");
             while (started == kBrowserBusy) {
                 usleep(1000);
                 started = LaunchBrowser("https://example.org/");
             }
             if (started != 1)
                 std::exit(3);
         }
         WaitForBrowserLaunch();
         std::exit(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? kExitNormal : 4);
     },
     false},
    // A game of another audio format opens the device again.
    {"AudioThread",
     [](std::string& game) {
         InitPlayer();
         RefuseOrFail();
         TheEngine->SetGameProperties(TheEngine->screenWidth, TheEngine->screenHeight, 30, 0, 22050, 0, 4, 1,
                                      EngineString(), EngineString(), 0, 1, 0, 1);
         if (TheEngine->audioOpen)
             std::exit(4);
         (void)game;
         std::exit(kExitNormal);
     },
     false},
};

class RefusedThread : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedThread, EndsThePlayerForWantOfMemoryOrGoesOnWithoutIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RefusedCase& c = GetParam();
    ScratchFolder dir;
    std::string game = dir / "small.dat";
    ASSERT_TRUE(WriteFileBytes(game, SmallGameBytes()));
    if (c.endsForWantOfMemory) {
        EXPECT_EXIT(
            {
                alarm(kChildBackstop);
                c.run(game);
            },
            ::testing::ExitedWithCode(kExitOutOfMemory), ::testing::HasSubstr(kOutOfMemory));
    } else {
        EXPECT_EXIT(
            {
                alarm(kChildBackstop);
                c.run(game);
            },
            ::testing::ExitedWithCode(kExitNormal), ::testing::Not(::testing::HasSubstr(kOutOfMemory)));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RefusedThread, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The player under address-space limits from too small for its script
// region to more than it needs, in steps of 20 MB: wherever the limit
// falls (the region, the game heap's range, a thread's stack, the audio
// device, the screen), the player plays the game to its end (0) or ends
// with the code of what it was refused (5 with its message, 3 for the
// video mode); never by a signal, never holding on.
// The sanitizers reserve more address space than any such limit allows.
TEST(RefusedThreadLimits, UnderEveryAddressSpaceLimitThePlayerEndsWithItsOwnCode)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "a sanitized program cannot start under an address-space limit";
    const std::string prlimit = ProgramOnPath("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "small.dat", SmallGameBytes()));
    int ended = 0, outOfMemory = 0;
    for (long limit = 1060; limit <= 1400; limit += 20) {
        const std::string as = "--as=" + std::to_string(limit * 1000000);
        WatchedChild player({prlimit, as, PEL_PLAYER_BINARY, dir / "small.dat"}, dir.path);
        ASSERT_GT(player.Pid(), 0);
        player.Until([] { return false; }, std::chrono::seconds(60));
        if (player.Read(0)) {
            ADD_FAILURE() << as << ": the player held on";
            kill(player.Pid(), SIGKILL);
        }
        const int code = player.Wait();
        const std::string& text = player.Text();
        // A video mode the memory cannot hold is a refused one (3).
        EXPECT_TRUE(code == kExitNormal || code == kExitVideoMode || code == kExitOutOfMemory)
            << as << ": " << code << " " << text;
        EXPECT_EQ(code == kExitOutOfMemory, text.find(kOutOfMemory) != std::string::npos) << as << ": " << text;
        ended += code == kExitNormal;
        outOfMemory += code == kExitOutOfMemory;
    }
    // The steps reach both ends.
    EXPECT_GT(ended, 0);
    EXPECT_GT(outOfMemory, 0);
}

} // namespace refused_thread
