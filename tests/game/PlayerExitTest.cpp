// How the player ends: the exit codes and messages of a normal quit, a game
// that fails to load, a damaged package, SDL that cannot start, a refused
// video mode and an allocation failure. The real program runs where its
// environment can cause the end; the start-up hook runs in a child of this
// test (a death test) where the fault is injected in the process itself.
// Only a real allocation failure reports "Not Enough Memory".
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "device/DeviceSystem.h"
#include "foundation/Allocation.h"
#include "game/PlayerMain.h"
#include "support/DemoGame.h"
#include "support/GameFileWriter.h"

extern char** environ;

namespace {

constexpr const char* kOutOfMemory = "Not Enough Memory to execute the game";

struct PlayerRun {
    int code = -1;       // exit code; -1 when killed by a signal
    std::string output;  // standard output and error together
};

// Whether the process catches SIGTERM yet (SDL's handler or the player's);
// before that, during its start-up, the signal would kill it.
bool CatchesSigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Runs the player with args and extra environment; stopAfterMs (when not 0)
// after it catches SIGTERM it is sent one; after 20 s it is killed.
PlayerRun RunPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env, uint32_t stopAfterMs = 0)
{
    PlayerRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    std::vector<std::string> all = {PEL_PLAYER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "SDL_", 4) != 0)
            environment.push_back(*e);
    environment.push_back("SDL_AUDIODRIVER=dummy");
    bool videoGiven = false;
    for (const std::string& e : env) {
        environment.push_back(e);
        videoGiven = videoGiven || e.rfind("SDL_VIDEODRIVER=", 0) == 0;
    }
    if (!videoGiven)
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
    pid_t child = 0;
    int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return run;
    }
    uint32_t waited = 0, caught = 0;
    bool catching = false, stopped = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0)
                break;
        }
        waited += 50;
        catching = catching || (stopAfterMs && CatchesSigterm(child));
        if (catching && !stopped && (caught += 50) >= stopAfterMs) {
            kill(child, SIGTERM);
            stopped = true;
        }
        if (waited >= 20000) {
            kill(child, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class PlayerExit : public ::testing::Test {
protected:
    void SetUp() override
    {
        demoPath = dir / "demo.dat";
        ASSERT_TRUE(WriteFileBytes(demoPath, DemoPackageBytes()));
    }
    ScratchFolder dir;
    std::string demoPath;
};

TEST_F(PlayerExit, ANormalEndExitsWithZero)
{
    PlayerRun run = RunPlayer({demoPath}, {}, 1000);
    EXPECT_EQ(run.code, kExitNormal) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(kOutOfMemory)));
    // The player with no game runs the empty game.
    run = RunPlayer({}, {}, 500);
    EXPECT_EQ(run.code, kExitNormal) << run.output;
}

TEST_F(PlayerExit, AGameThatFailsToLoadExitsWithOneAfterItsMessage)
{
    GameDescription g;
    g.requiredPlayerVersion = 0x01030901;
    PackageDescription p;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    std::string newer = dir / "newer.dat";
    ASSERT_TRUE(WriteFileBytes(newer, WritePackage(p)));
    PlayerRun run = RunPlayer({newer}, {});
    EXPECT_EQ(run.code, kExitLoadFailed);
    EXPECT_THAT(run.output, ::testing::HasSubstr("Error: The game newer.dat cannot be opened"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(kOutOfMemory)));

    std::string text = dir / "notes.txt";
    ASSERT_TRUE(WriteFileBytes(text, {'h', 'i', '\n'}));
    run = RunPlayer({text}, {});
    EXPECT_EQ(run.code, kExitLoadFailed);
    EXPECT_THAT(run.output, ::testing::HasSubstr("not a game package"));
}

TEST_F(PlayerExit, ADamagedPackageExitsWithOneAndSaysWhy)
{
    PackageDescription p = MakeDemoGame().package;
    p.directoryCount = 1000000;
    std::string damaged = dir / "damaged.dat";
    ASSERT_TRUE(WriteFileBytes(damaged, WritePackage(p)));
    PlayerRun run = RunPlayer({damaged}, {});
    EXPECT_EQ(run.code, kExitLoadFailed);
    EXPECT_THAT(run.output, ::testing::HasSubstr("Error: The game package is damaged"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(kOutOfMemory)));

    std::vector<uint8_t> bytes = DemoPackageBytes();
    bytes.resize(bytes.size() - 40);
    bytes.insert(bytes.end(), {'P', 'E', 'L', 'X'});
    ASSERT_TRUE(WriteFileBytes(damaged, bytes));
    run = RunPlayer({damaged}, {});
    EXPECT_EQ(run.code, kExitLoadFailed);
    EXPECT_THAT(run.output, ::testing::HasSubstr("Error: "));
}

TEST_F(PlayerExit, SdlThatCannotStartExitsWith255)
{
    PlayerRun run = RunPlayer({demoPath}, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(run.code, kExitSdlInit);
    EXPECT_THAT(run.output, ::testing::HasSubstr("Couldn't initialize SDL: "));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(kOutOfMemory)));
}

using PlayerExitDeathTest = PlayerExit;

TEST_F(PlayerExitDeathTest, ARefusedVideoModeExitsWithThree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = demoPath;
    char* argv[] = {const_cast<char*>("pelmora"), path.data(), nullptr};
    EXPECT_EXIT(
        {
            TheDeviceSystem().screenWidth = 20000;
            TheDeviceSystem().screenHeight = 240;
            console_main(2, argv);
        },
        ::testing::ExitedWithCode(kExitVideoMode), ::testing::Not(::testing::HasSubstr(kOutOfMemory)));
}

TEST_F(PlayerExitDeathTest, AnAllocationFailureExitsWithFiveAndItsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = demoPath;
    char* argv[] = {const_cast<char*>("pelmora"), path.data(), nullptr};
    // Failures from the first allocation on, and from points in the
    // player's start; an alarm ends a child that would run on regardless.
    for (int32_t skip : {0, 20, 60}) {
        EXPECT_EXIT(
            {
                alarm(20);
                engine_alloc_fail_next(INT32_MAX, skip);
                console_main(2, argv);
            },
            ::testing::ExitedWithCode(kExitOutOfMemory), ::testing::HasSubstr(kOutOfMemory))
            << "after " << skip << " allocations";
    }
}

} // namespace
