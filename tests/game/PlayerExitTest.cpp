// How the player ends: the exit codes and messages of a normal quit, a game
// that fails to load or cannot be opened, a damaged package, SDL that cannot
// start, a refused video mode, an allocation failure, and a stop signal or a
// quit at any point. The real program runs where its environment can cause
// the end; the start-up runs in a child of this test (a death test) where
// the fault is injected in the process itself. Only a real allocation
// failure reports "Not Enough Memory". Hostile game scripts of every shape
// stop at the player's time limit, and a stop signal ends the player at
// once, in a script or in a long compile (of global code of any shape, at
// any point), with its normal exit code; a quit after a large compile ends
// it at once too.
#include <fcntl.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <climits>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "device/DeviceSystem.h"
#include "foundation/Allocation.h"
#include "game/PlayerMain.h"
#include "game/SavedVariables.h"
#include "support/ChildProcess.h"
#include "support/DemoGame.h"
#include "support/GameFileWriter.h"
#include "support/HostileScripts.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"
#include "support/TextCount.h"
#include "../interpreter/text/runaway_macros.h"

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
    return CatchesSignal(pid, SIGTERM);
}

// Starts the player with args and extra environment (in folder cwd when it
// is given), its standard output and error on one pipe; the pid, or -1.
pid_t SpawnPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd,
                  int* output)
{
    std::vector<std::string> argv = {PEL_PLAYER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnWithOutput(argv, env, cwd, output);
}

// How long a player that does not end is waited for before it is killed: a
// backstop against a hang, far beyond the start and end of a player on a
// machine with every core busy (a second of processor time at most).
constexpr std::chrono::seconds kPlayerBackstop{120};
// The same for a death test's child, as the seconds of its alarm.
constexpr unsigned kChildBackstop = unsigned(kPlayerBackstop.count());

// Runs the player with args and extra environment (in folder cwd when it is
// given); stopAfterMs (when not 0) after it catches SIGTERM it is sent one;
// past the backstop it is killed.
PlayerRun RunPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env, uint32_t stopAfterMs = 0,
                    const std::string& cwd = "")
{
    PlayerRun run;
    int output = -1;
    pid_t child = SpawnPlayer(args, env, cwd, &output);
    if (child < 0)
        return run;
    uint32_t waited = 0, caught = 0;
    bool catching = false, stopped = false;
    for (;;) {
        pollfd p{output, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n = read(output, buffer, sizeof buffer);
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
        if (waited >= uint32_t(std::chrono::milliseconds(kPlayerBackstop).count())) {
            kill(child, SIGKILL);
            break;
        }
    }
    close(output);
    int status = 0;
    waitpid(child, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

using Clock = std::chrono::steady_clock;

// Players that run side by side, their output read as it comes with the
// moment each text first appeared and the processor time the player had
// used then, so that the tests can bound the work between what the players
// print and before they end.
class PlayerGroup {
public:
    struct Arrival {
        size_t size = 0; // of the text after the read
        Clock::time_point when;
        ProcessorTime used{-1};
    };
    struct Player {
        pid_t pid = -1;
        int output = -1;
        std::string text;
        std::vector<Arrival> arrivals;
        Clock::time_point started;
        ProcessorTime used{-1}; // in all, once done
        int code = -1;
        bool done = false;
    };

    ~PlayerGroup()
    {
        for (Player& p : players)
            if (!p.done) {
                kill(p.pid, SIGKILL);
                Finish(p);
            }
    }

    // A player that could not start counts as done.
    size_t Start(const std::vector<std::string>& args)
    {
        Player p;
        p.started = Clock::now();
        p.pid = SpawnPlayer(args, {}, "", &p.output);
        p.done = p.pid <= 0;
        players.push_back(p);
        return players.size() - 1;
    }

    // Sends a signal to player i while it runs (never to a pid it no longer
    // holds).
    void Signal(size_t i, int signal)
    {
        if (!players[i].done)
            kill(players[i].pid, signal);
    }

    // Signal, giving the processor time player i had used when it was sent.
    ProcessorTime SignalAtTime(size_t i, int signal)
    {
        return players[i].done ? ProcessorTimeOf(players[i].pid) : SignalHeldStill(players[i].pid, signal);
    }

    // Reads what the players wrote until `ready` holds or the time is up,
    // asking `ready` again at least every `step`.
    bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds within,
                   std::chrono::milliseconds step = std::chrono::milliseconds(20))
    {
        Clock::time_point end = Clock::now() + within;
        while (!ready()) {
            if (Clock::now() >= end)
                return false;
            std::vector<pollfd> waiting;
            for (Player& p : players)
                if (!p.done)
                    waiting.push_back({p.output, POLLIN, 0});
            if (waiting.empty())
                return ready();
            if (poll(waiting.data(), waiting.size(), int(step.count())) <= 0)
                continue;
            Clock::time_point now = Clock::now();
            for (Player& p : players) {
                if (p.done)
                    continue;
                pollfd check{p.output, POLLIN, 0};
                if (poll(&check, 1, 0) <= 0)
                    continue;
                char buffer[4096];
                ssize_t n = read(p.output, buffer, sizeof buffer);
                if (n > 0) {
                    p.text.append(buffer, size_t(n));
                    p.arrivals.push_back({p.text.size(), now, ProcessorTimeOf(p.pid)});
                } else {
                    Finish(p);
                }
            }
        }
        return true;
    }

    // The read in which `text` first appeared in the output of player i;
    // nothing yet.
    std::optional<Arrival> Seen(size_t i, const std::string& text) const
    {
        size_t at = players[i].text.find(text);
        if (at == std::string::npos)
            return std::nullopt;
        for (const Arrival& a : players[i].arrivals)
            if (a.size >= at + text.size())
                return a;
        return std::nullopt;
    }

    std::vector<Player> players;

private:
    static void Finish(Player& p)
    {
        close(p.output);
        int status = 0;
        WaitForChild(p.pid, &status, &p.used);
        p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        p.done = true;
    }
};

long Ms(std::chrono::nanoseconds d)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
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
    EXPECT_THAT(run.output, ::testing::HasSubstr("Error: This game was made with a newer version of the player "
                                                 "(player version 1.3.9.1 required)"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("not a game package")));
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

// A game that loads a file that is not a game package, or a package cut
// short, ends the player with 1 and the reason, as at the start.
TEST_F(PlayerExit, ALoadGameThatCannotBeOpenedExitsWithOneAndSaysWhy)
{
    std::vector<uint8_t> demo = DemoPackageBytes();
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"notes.txt", {'h', 'i', '\n'},
         "Error: The game notes.txt cannot be opened: it is not a game package for this player"},
        {"half.dat", std::vector<uint8_t>(demo.begin(), demo.begin() + demo.size() / 2),
         "Error: The game half.dat cannot be opened: it is not a game package for this player"},
        {"cut.dat", std::vector<uint8_t>(demo.begin(), demo.end() - 40), "Error: The game package is damaged"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (c.file == "cut.dat") // the trailer's magic kept, what it points at cut
            bytes.insert(bytes.end(), {'P', 'E', 'L', 'X'});
        ASSERT_TRUE(WriteFileBytes(dir / c.file, bytes));
        const std::string loader = dir / "loader.dat";
        ASSERT_TRUE(WriteFileBytes(loader, ScriptedGameBytes("LoadGame(\"" + c.file + "\");", "")));
        PlayerRun run = RunPlayer({loader}, {});
        EXPECT_EQ(run.code, kExitLoadFailed) << c.file << ": " << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr(c.message)) << c.file;
        EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(kOutOfMemory))) << c.file;
    }
}

TEST_F(PlayerExit, ANamedGameThatCannotBeOpenedEndsWithItsReason)
{
    std::filesystem::create_directory(dir / "games");
    ASSERT_EQ(mkfifo((dir / "pipe.dat").c_str(), 0644), 0);
    struct Case {
        std::string argument, message;
    };
    std::vector<Case> cases = {
        {"nosuch.dat", "The game nosuch.dat cannot be opened: there is no such file"},
        {dir / "nosuch.dat", "The game nosuch.dat cannot be opened: there is no such file"},
        {dir / "games", "The game games cannot be opened: it is a folder"},
        {dir / "games/", "The game " + dir / "games/ cannot be opened: it is a folder"},
        {dir / "pipe.dat", "The game pipe.dat cannot be opened: it is not a regular file"},
    };
    if (geteuid() != 0) {
        ASSERT_TRUE(WriteFileBytes(dir / "locked.dat", DemoPackageBytes()));
        chmod((dir / "locked.dat").c_str(), 0);
        cases.push_back({dir / "locked.dat", "The game locked.dat cannot be opened: " + std::string(strerror(EACCES))});
    }
    for (const Case& c : cases) {
        PlayerRun run = RunPlayer({c.argument}, {});
        EXPECT_EQ(run.code, kExitLoadFailed) << c.argument << ": " << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr("Error: " + c.message)) << c.argument;
        EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("datastream"))) << c.argument;
    }
}

TEST_F(PlayerExit, AGamePathBeginningWithDataIsTheUsersPath)
{
    // A game that fails to load shows that it was found: the empty game
    // would run silently instead.
    GameDescription g;
    g.requiredPlayerVersion = 0x01030901;
    PackageDescription p;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    std::filesystem::create_directory(dir / "dataset");
    ASSERT_TRUE(WriteFileBytes(dir / "datagame.dat", WritePackage(p)));
    ASSERT_TRUE(WriteFileBytes(dir / "dataset/newer.dat", WritePackage(p)));
    for (const char* argument : {"datagame.dat", "dataset/newer.dat", "./dataset/newer"}) {
        PlayerRun run = RunPlayer({argument}, {}, 0, dir.path);
        EXPECT_EQ(run.code, kExitLoadFailed) << argument << ": " << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr("Error: This game was made with a newer version of the player"))
            << argument;
    }
    // And a game that loads plays.
    ASSERT_TRUE(WriteFileBytes(dir / "dataset/demo.dat", DemoPackageBytes()));
    PlayerRun run = RunPlayer({"dataset/demo.dat"}, {}, 300, dir.path);
    EXPECT_EQ(run.code, kExitNormal) << run.output;
}

TEST_F(PlayerExit, TemporariesOfPlayersThatNoLongerRunAreRemovedAtStart)
{
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    std::string gone = std::to_string(ended), running = std::to_string(getpid());
    for (const std::string& name : {".pelmora-" + gone + "-1.tmp", "best.sav.pelTmp" + gone,
                                    ".pelmora-" + running + "-1.tmp"})
        ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
    PlayerRun run = RunPlayer({demoPath}, {}, 1);
    EXPECT_EQ(run.code, kExitNormal) << run.output;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".pelmora-" + running + "-1.tmp", "demo.dat"}));
}

TEST_F(PlayerExit, SdlThatCannotStartExitsWith255)
{
    PlayerRun run = RunPlayer({demoPath}, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(run.code, kExitSdlInit);
    EXPECT_THAT(run.output, ::testing::HasSubstr("Couldn't initialize SDL: "));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(kOutOfMemory)));
}

// The mark a hostile script leaves on standard error as it begins.
constexpr const char* kBegun = "Illegal division by zero";
// The enumerators of the compile shapes' enum: as many as the game's default
// memory cap holds with room to spare (it refuses the 800,000th).
constexpr int kGameEnumerators = 600000;
const std::string kMark = "int zero = 0, begun = 1 / zero;";
// The player's run limit, and the processor time a stopped player may use
// to end (its shutdown joins its threads; a sanitizer build looks for leaks
// at exit).
constexpr auto kRunLimit = std::chrono::milliseconds(5000);
constexpr auto kExitWork = std::chrono::milliseconds(kSanitizedBuild ? 1500 : 500);

// One player a hostile script, each the probe's create script of a game.
std::vector<HostileScript> StartHostileGames(PlayerGroup& group, const ScratchFolder& dir)
{
    std::vector<HostileScript> scripts = HostileScripts(kMark, "exProbe", "second");
    for (size_t i = 0; i < scripts.size(); i++) {
        std::string path = dir / ("hostile" + std::to_string(i) + ".dat");
        EXPECT_TRUE(WriteFileBytes(path, ScriptedGameBytes(scripts[i].text, "")));
        group.Start({path});
    }
    return scripts;
}

TEST_F(PlayerExit, EveryHostileScriptStopsAtTheRunLimit)
{
    PlayerGroup group;
    std::vector<HostileScript> scripts = StartHostileGames(group, dir);
    const std::string stopped = "Script stopped: it ran for more than 5000 ms";
    auto allStopped = [&] {
        for (size_t i = 0; i < scripts.size(); i++)
            if (!group.Seen(i, stopped) && !group.players[i].done)
                return false;
        return true;
    };
    ASSERT_TRUE(group.PumpUntil(allStopped, std::chrono::seconds(60)));
    for (size_t i = 0; i < scripts.size(); i++) {
        std::optional<PlayerGroup::Arrival> begun = group.Seen(i, kBegun), end = group.Seen(i, stopped);
        ASSERT_TRUE(begun && end) << scripts[i].name << ": " << group.players[i].text;
        // Counted from the player's start to when this test read the stop,
        // the run can only look longer than it was: it was not cut short
        // (the slack allows for a coarse run clock).
        Clock::duration upTo = end->when - group.players[i].started;
        EXPECT_GE(upTo, kRunLimit - std::chrono::milliseconds(100)) << scripts[i].name << ": " << Ms(upTo) << " ms";
        // The work between the reads of the two marks, which a busy machine
        // cannot make longer: the run stopped at its limit.
        ASSERT_TRUE(begun->used.count() >= 0 && end->used.count() >= 0) << scripts[i].name;
        ProcessorTime ran = end->used - begun->used;
        EXPECT_LE(ran, kRunLimit + kStopMargin) << scripts[i].name << ": " << Ms(ran) << " ms of processor time";
        RecordProperty("ran_ms_" + std::to_string(i), int(Ms(ran)));
        // The game goes on, and a stop signal ends it normally.
        EXPECT_FALSE(group.players[i].done) << scripts[i].name << ": " << group.players[i].text;
        group.Signal(i, SIGTERM);
    }
    auto allDone = [&] {
        for (const auto& p : group.players)
            if (!p.done)
                return false;
        return true;
    };
    ASSERT_TRUE(group.PumpUntil(allDone, std::chrono::seconds(20)));
    for (size_t i = 0; i < scripts.size(); i++)
        EXPECT_EQ(group.players[i].code, kExitNormal) << scripts[i].name << ": " << group.players[i].text;
}

TEST_F(PlayerExit, AStopSignalEndsEveryHostileScriptAtOnce)
{
    PlayerGroup group;
    std::vector<HostileScript> scripts = StartHostileGames(group, dir);
    std::vector<ProcessorTime> usedBefore(scripts.size());
    std::vector<bool> signalled(scripts.size(), false);
    // Each player is sent the signal as soon as its script has begun.
    auto allDone = [&] {
        bool done = true;
        for (size_t i = 0; i < scripts.size(); i++) {
            if (!signalled[i] && group.Seen(i, kBegun)) {
                usedBefore[i] = group.SignalAtTime(i, SIGTERM);
                signalled[i] = true;
            }
            done = done && group.players[i].done;
        }
        return done;
    };
    ASSERT_TRUE(group.PumpUntil(allDone, std::chrono::seconds(60)));
    for (size_t i = 0; i < scripts.size(); i++) {
        const auto& p = group.players[i];
        ASSERT_TRUE(signalled[i]) << scripts[i].name << ": " << p.text;
        EXPECT_EQ(p.code, kExitNormal) << scripts[i].name << ": " << p.text;
        EXPECT_THAT(p.text, ::testing::HasSubstr("Script stopped: a stop was requested")) << scripts[i].name;
        // The work from the signal to the end.
        ASSERT_GE(usedBefore[i].count(), 0) << scripts[i].name;
        ProcessorTime ending = p.used - usedBefore[i];
        EXPECT_LE(ending, kExitWork) << scripts[i].name << ": " << Ms(ending) << " ms of processor time";
        RecordProperty("exit_ms_" + std::to_string(i), int(Ms(ending)));
    }
}

TEST_F(PlayerExit, AStopSignalEndsALongCompileAtStart)
{
    // A script of millions of statements compiles for seconds as the game
    // opens; the signal comes as soon as the player catches it.
    std::string path = dir / "long.dat";
    ASSERT_TRUE(WriteFileBytes(path, ScriptedGameBytes(LongCompileText(kMark, 200000, 100), "")));
    PlayerGroup group;
    group.Start({path});
    ProcessorTime usedBefore{-1};
    bool signalled = false;
    auto done = [&] {
        if (!signalled && !group.players[0].done && CatchesSigterm(group.players[0].pid)) {
            usedBefore = group.SignalAtTime(0, SIGTERM);
            signalled = true;
        }
        return group.players[0].done;
    };
    ASSERT_TRUE(group.PumpUntil(done, std::chrono::seconds(60)));
    const auto& p = group.players[0];
    ASSERT_TRUE(signalled) << p.text;
    EXPECT_EQ(p.code, kExitNormal) << p.text;
    ASSERT_GE(usedBefore.count(), 0);
    ProcessorTime ending = p.used - usedBefore;
    EXPECT_LE(ending, kExitWork) << Ms(ending) << " ms of processor time: " << p.text;
    RecordProperty("exit_ms", int(Ms(ending)));
}

// SIGINT while the game's global code compiles ends the player normally,
// and says nothing: the compile it cut short fails, but a stop is no error.
// Each player is sent the signal as soon as the global text compiled just
// before the long unit warns; the unit takes a second of a release build's
// compile, the script that names it never begins.
TEST_F(PlayerExit, AStopInTheGamesCompileIsNoError)
{
    const std::string compiling = "Unrecognised pragma (unit_next)";
    std::string factors = "1";
    for (int i = 1; i < 400; i++)
        factors += "*1";
    GlobalCodeSection code;
    code.texts = {"#pragma unit_next\n"};
    std::string unit;
    for (int i = 0, n = kSanitizedBuild ? 2400 : 16000; i < n; i++)
        unit += "int chain" + std::to_string(i) + " = " + factors + ";\n";
    code.units = {{"long", unit + "int long_unit_end = 1;\n"}};
    const std::string path = dir / "long.dat";
    ASSERT_TRUE(WriteFileBytes(path, ScriptedGameBytes(kMark + " second = long_unit_end;", "", "", code)));
    constexpr size_t kPlayers = 4;
    PlayerGroup group;
    for (size_t i = 0; i < kPlayers; i++)
        group.Start({path});
    std::vector<bool> signalled(kPlayers, false);
    auto allDone = [&] {
        bool done = true;
        for (size_t i = 0; i < kPlayers; i++) {
            if (!signalled[i] && group.Seen(i, compiling)) {
                group.Signal(i, SIGINT);
                signalled[i] = true;
            }
            done = done && group.players[i].done;
        }
        return done;
    };
    ASSERT_TRUE(group.PumpUntil(allDone, kPlayerBackstop));
    for (size_t i = 0; i < kPlayers; i++) {
        const auto& p = group.players[i];
        ASSERT_TRUE(signalled[i]) << i << ": " << p.text;
        EXPECT_EQ(p.code, kExitNormal) << i << ": " << p.text;
        EXPECT_THAT(p.text, ::testing::Not(::testing::HasSubstr("Error"))) << i;
        EXPECT_THAT(p.text, ::testing::Not(::testing::HasSubstr(kBegun))) << i << ": the signal came after the compile";
    }
}

// Global code that nests an array initialiser far past the compiler's stack
// (230,000 dimensions, ten times the deepest that compiles) fails with the
// stack's message, and the game goes on to its end, with the player's stack
// at 1 MiB and at the default 8 MiB. The sanitizer build's margin takes the
// whole of a 1 MiB stack, below the 2 MiB its player needs: the player says
// so at its start, for want of memory. The units compile when the first
// script names one of their names.
TEST_F(PlayerExit, AnInitialiserNestedPastTheStackEndsNormallyWithItsMessage)
{
    constexpr int kDepth = 230000;
    std::string nest = "int deep";
    for (int i = 0; i < kDepth; i++)
        nest += "[1]";
    nest += " = " + std::string(kDepth, '{') + "5" + std::string(kDepth, '}') + ";\n";
    GlobalCodeSection code;
    code.units = {{"nest", nest}, {"after", "int after_nest = 1;\n"}};
    const std::string path = dir / "nest.dat";
    ASSERT_TRUE(WriteFileBytes(path, ScriptedGameBytes("second = after_nest; ExitGame();", "", "", code)));
    for (int stackKiB : {1024, 8192}) {
        std::string limits = "ulimit -t 120 && ulimit -s " + std::to_string(stackKiB);
        WatchedChild player({"/bin/sh", "-c", limits + " && exec \"$0\" \"$1\"", PEL_PLAYER_BINARY, path});
        player.Until([] { return false; }, kPlayerBackstop);
        if (!player.Reaped())
            kill(player.Pid(), SIGKILL);
        if (kSanitizedBuild && stackKiB == 1024) {
            EXPECT_EQ(player.Wait(), kExitOutOfMemory) << player.Text().substr(0, 400);
            EXPECT_THAT(player.Text(), ::testing::HasSubstr("Error: The stack limit of 1024 KiB is below the 2048 KiB"));
            continue;
        }
        EXPECT_EQ(player.Wait(), kExitNormal) << stackKiB << " KiB: " << player.Text().substr(0, 400);
        EXPECT_THAT(player.Text(), ::testing::HasSubstr("Nesting too deep for the compiler's stack")) << stackKiB;
    }
}

// A unit of global code whose compile would pass the game's memory (a line
// of 15 MiB of `+1`s): a stop signal at points through its compile (the
// expansion, the parse, the refusal and the roll-back) ends the player
// normally within the work of an exit; left alone, the player refuses the
// unit and plays on to the create script's mark.
TEST_F(PlayerExit, AStopDuringACompilePastTheCapEndsThePlayerAtOnce)
{
    const std::string compiling = "Unrecognised pragma (unit_next)";
    GlobalCodeSection code;
    code.texts = {"#pragma unit_next\n"};
    code.units = {{"big", runaway::line_of_15_mib()}, {"small", "int helper(void) { return 7; }"}};
    const std::string path = dir / "big.dat";
    ASSERT_TRUE(WriteFileBytes(path, ScriptedGameBytes(kMark + " second = helper();", "", "", code)));
    const int pointsMs[] = {0, 50, 150, 300, 600, -1};
    constexpr size_t kPlayers = std::size(pointsMs);
    PlayerGroup group;
    for (size_t i = 0; i < kPlayers; i++)
        group.Start({path});
    std::vector<bool> signalled(kPlayers, false);
    std::vector<ProcessorTime> usedBefore(kPlayers, ProcessorTime{-1});
    auto allDone = [&] {
        bool done = true;
        for (size_t i = 0; i < kPlayers; i++) {
            std::optional<PlayerGroup::Arrival> seen = group.Seen(i, compiling);
            if (!signalled[i] && seen && !group.players[i].done &&
                (pointsMs[i] >= 0 ? Clock::now() - seen->when >= std::chrono::milliseconds(pointsMs[i])
                                  : group.Seen(i, kBegun).has_value())) {
                usedBefore[i] = group.SignalAtTime(i, SIGTERM);
                signalled[i] = true;
            }
            done = done && group.players[i].done;
        }
        return done;
    };
    EXPECT_TRUE(group.PumpUntil(allDone, kPlayerBackstop, std::chrono::milliseconds(5)));
    for (size_t i = 0; i < kPlayers; i++) {
        const auto& p = group.players[i];
        ASSERT_TRUE(signalled[i]) << i << ": " << p.text;
        EXPECT_EQ(p.code, kExitNormal) << i << ": " << p.text;
        ASSERT_GE(usedBefore[i].count(), 0) << i;
        ProcessorTime ending = p.used - usedBefore[i];
        EXPECT_LE(ending, kExitWork) << i << ": " << Ms(ending) << " ms of processor time: " << p.text;
        RecordProperty("exit_ms_" + std::to_string(i), int(Ms(ending)));
    }
    // The one left alone refused the unit and played on.
    EXPECT_THAT(group.players[kPlayers - 1].text, ::testing::HasSubstr("Text too large for the game's memory"));
    EXPECT_THAT(group.players[kPlayers - 1].text, ::testing::HasSubstr(kBegun));
}

// A stop signal at any point of the start-up ends the player normally: in
// the first steps of the process, while the player's libraries load, before
// SDL starts, as the game opens, and once it runs; with a game and with the
// empty game, with nothing said, even of a game text whose compile the
// stop cut short. The points are counted from when the process has
// begun: it holds the signal back or catches it, or its loader maps shared
// objects. (Before a program's first instruction, nothing it does can keep
// a signal's default action away.)
TEST_F(PlayerExit, AStopSignalAtAnyPointOfTheStartUpEndsThePlayerNormally)
{
    const int pointsMs[] = {0, 0, 0, 0, 1, 2, 3, 5, 8, 12, 20, 30, 50, 80, 120, 200, 300, 500, 800};
    for (size_t i = 0; i < std::size(pointsMs); i++) {
        const std::string where =
            std::to_string(pointsMs[i]) + " ms from the start" + (i % 2 ? " of the empty game" : " of the demo");
        WatchedChild player(i % 2 ? std::vector<std::string>{PEL_PLAYER_BINARY}
                                  : std::vector<std::string>{PEL_PLAYER_BINARY, demoPath});
        ASSERT_GT(player.Pid(), 0);
        const pid_t pid = player.Pid();
        const Clock::time_point backstop = Clock::now() + kPlayerBackstop;
        while (!BlocksSignal(pid, SIGTERM) && !CatchesSignal(pid, SIGTERM) && !MapsSharedObjects(pid)) {
            ASSERT_LT(Clock::now(), backstop) << where << ": the player did not begin";
            usleep(100);
        }
        if (pointsMs[i] > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pointsMs[i]));
        kill(pid, SIGTERM);
        player.Until([] { return false; }, kPlayerBackstop);
        const bool ended = player.Reaped();
        if (!ended)
            kill(pid, SIGKILL);
        EXPECT_TRUE(ended) << where << ": the player did not end: " << player.Text();
        EXPECT_EQ(player.Wait(), kExitNormal) << where << ": " << player.Text();
        EXPECT_THAT(player.Text(), ::testing::Not(::testing::HasSubstr("Error"))) << where << ": " << player.Text();
    }
}

// The launcher is the player's own file: with no argument, a copy of it
// under another name plays the game of its name beside it, or the game
// appended to it (each here of a newer player version, whose message shows
// that it was found; the empty game would run instead). A symbolic link to
// the launcher counts as the file it points to, run itself or named to the
// player program in PELMORA_LAUNCHER: a damaged game of the link's own name
// beside the link shows that the link's name was taken instead.
TEST_F(PlayerExit, ThePlayersOwnGameIsTheLaunchersOwn)
{
    GameDescription g;
    g.requiredPlayerVersion = 0x01030901;
    PackageDescription p;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    const std::vector<uint8_t> launcher = ReadFileBytes(PEL_PLAYER_BINARY);
    ASSERT_FALSE(launcher.empty());
    const std::string player = std::filesystem::path(PEL_PLAYER_BINARY).parent_path() / "pelmora-player";
    std::filesystem::create_symlink(player, dir / "pelmora-player");
    ASSERT_TRUE(WriteFileBytes(dir / "beside", launcher));
    ASSERT_TRUE(WriteFileBytes(dir / "beside.dat", WritePackage(p)));
    p.prefix = launcher;
    ASSERT_TRUE(WriteFileBytes(dir / "appended", WritePackage(p)));
    PackageDescription damaged = MakeDemoGame().package;
    damaged.directoryCount = 1000000;
    const std::filesystem::path links = dir / "links";
    std::filesystem::create_directory(links);
    for (const std::string name : {"beside", "appended"}) {
        chmod((dir / name).c_str(), 0755);
        const std::string link = links / (name + "-link");
        std::filesystem::create_symlink(dir / name, link);
        ASSERT_TRUE(WriteFileBytes(link + ".dat", WritePackage(damaged)));
        struct Run {
            std::string what;
            std::vector<std::string> argv, env;
        };
        const Run runs[] = {
            {name, {dir / name}, {}},
            {name + " through a link", {link}, {}},
            {"the player program told of a link to " + name, {player}, {"PELMORA_LAUNCHER=" + link}},
        };
        for (const Run& run : runs) {
            WatchedChild copy(run.argv, "", run.env);
            ASSERT_GT(copy.Pid(), 0);
            copy.Until([] { return false; }, kPlayerBackstop);
            if (!copy.Reaped()) {
                kill(copy.Pid(), SIGTERM);
                copy.Until([] { return false; }, kPlayerBackstop);
            }
            EXPECT_EQ(copy.Wait(), kExitLoadFailed) << run.what << ": " << copy.Text();
            EXPECT_THAT(copy.Text(), ::testing::HasSubstr("Error: This game was made with a newer version"))
                << run.what << ": " << copy.Text();
        }
    }
}

// The long compile shapes fall in groups, each group a test of its own and so
// a process of its own under CTest: one process for every shape took minutes
// on busy cores.
constexpr int kShapeGroups = 3;
class PlayerExitShapes : public PlayerExit, public ::testing::WithParamInterface<int> {};

TEST_P(PlayerExitShapes, AStopSignalEndsACompileOfGlobalCodeOfEveryShapeAtAnyPoint)
{
    // Each shape is a unit of global code, which the game compiles as it
    // opens when its first drawing's script names what the unit declares;
    // the script then leaves the mark. The game's one global text, compiled
    // just before the unit, warns of an unknown directive as the unit's
    // compile begins. Each player is sent the signal at its point, a share
    // of the compile's processor time (warning to mark) counted from its
    // own warning: counted from the process's start, the points would move
    // with the work before the compile (the reading of the unit's text
    // above all), whose processor time varies most with the machine's load.
    // The compile's own processor time varies too (a core whose twin is
    // busy does the same work in up to twice the time), so it is known only
    // from players that went through: a point that came after the compile
    // is tried again in a new player, its share taken of the shortest
    // compile seen so far; the last point is at three quarters of it.
    constexpr int kPoints = 5, kTries = 6;
    const std::string compiling = "Unrecognised pragma (unit_next)";
    const std::vector<HostileScript> shapes = LongCompileShapes(kSanitizedBuild ? 0.15 : 1.0, kGameEnumerators);
    for (size_t index = size_t(GetParam()); index < shapes.size(); index += kShapeGroups) {
        const HostileScript& shape = shapes[index];
        GlobalCodeSection code;
        code.texts = {"#pragma unit_next\n"};
        code.units = {{"long", shape.text + "int long_unit_end = 1;\n"}};
        std::string path = dir / ("shape" + std::to_string(index) + ".dat");
        ASSERT_TRUE(WriteFileBytes(path, ScriptedGameBytes(kMark + " second = long_unit_end;", "", "", code)));
        // A shape whose compile would hold more than the game's memory cap
        // (a function of 400,000 statements takes 190 MB of code, gcc -m32
        // minutes) is refused instead: its compile ends with the refusal,
        // and the script that names the unit fails, with no mark.
        const std::string tooLarge = "Text too large for the game's memory";
        bool refused = false;
        ProcessorTime span{-1};
        {
            PlayerGroup group;
            group.Start({path});
            auto begun = [&] { return group.Seen(0, kBegun) || group.Seen(0, tooLarge) || group.players[0].done; };
            ASSERT_TRUE(group.PumpUntil(begun, std::chrono::minutes(5))) << shape.name << ": " << group.players[0].text;
            const auto& p = group.players[0];
            ASSERT_FALSE(p.done) << shape.name << ": " << p.text;
            refused = group.Seen(0, tooLarge).has_value();
            if (!refused) {
                EXPECT_EQ(Occurrences(p.text, "Error"), 0u) << shape.name << ": " << p.text;
            }
            std::optional<PlayerGroup::Arrival> from = group.Seen(0, compiling),
                                                to = group.Seen(0, refused ? tooLarge : kBegun);
            ASSERT_TRUE(from && to && from->used.count() >= 0 && to->used.count() >= 0) << shape.name << ": " << p.text;
            span = to->used - from->used;
            group.Signal(0, SIGTERM);
            ASSERT_TRUE(group.PumpUntil([&] { return group.players[0].done; }, kPlayerBackstop));
        }
        // One player an attempt, in the group's order.
        struct Attempt {
            int point = 0;
            ProcessorTime from{-1}, target{-1}, atSignal{-1};
            Clock::time_point sent;
            bool hung = false, judged = false, inCompile = false;
        };
        PlayerGroup group;
        // Whether player a came through the compile: the mark, or the refusal.
        auto through = [&](size_t a) {
            return group.Seen(a, kBegun).has_value() || (refused && group.Seen(a, tooLarge).has_value());
        };
        std::vector<Attempt> attempts;
        std::vector<int> tries(kPoints, 0);
        std::vector<bool> inCompile(kPoints, false);
        // Per point, each attempt's signal from the warning, and what it was
        // counted against.
        std::vector<std::string> tried(kPoints);
        auto start = [&](int point) {
            group.Start({path});
            attempts.emplace_back();
            attempts.back().point = point;
            tries[size_t(point)]++;
        };
        for (int i = 0; i < kPoints; i++)
            start(i);
        auto allDone = [&] {
            bool done = true;
            for (size_t a = 0; a < attempts.size(); a++) {
                Attempt& t = attempts[a];
                if (group.players[a].done) {
                    if (t.judged)
                        continue;
                    t.judged = true;
                    // The stop says nothing: it came in the compile when
                    // the script that names the unit never left its mark.
                    t.inCompile = !through(a);
                    inCompile[size_t(t.point)] = t.inCompile;
                    tried[size_t(t.point)] += " " + std::to_string(Ms(t.atSignal - t.from)) + " of " +
                                              std::to_string(Ms(span)) + (t.inCompile ? " ms;" : " ms, after;");
                    // The compile ended before the signal: it took no more
                    // than this.
                    if (!t.inCompile && t.from.count() >= 0 && t.atSignal.count() >= 0) {
                        span = std::min(span, t.atSignal - t.from);
                        if (int point = t.point; tries[size_t(point)] < kTries) {
                            start(point); // which moves t
                            done = false;
                        }
                    }
                    continue;
                }
                done = false;
                const auto& p = group.players[a];
                if (t.target.count() < 0) {
                    if (std::optional<PlayerGroup::Arrival> from = group.Seen(a, compiling);
                        from && from->used.count() >= 0) {
                        t.from = from->used;
                        t.target = t.from + std::chrono::duration_cast<ProcessorTime>(
                                                span * (0.05 + 0.7 * t.point / (kPoints - 1)));
                    }
                }
                if (t.target.count() >= 0 && t.atSignal.count() < 0) {
                    ProcessorTime cpu = ProcessorTimeOf(p.pid);
                    if ((cpu.count() >= 0 && cpu >= t.target) || through(a)) {
                        t.sent = Clock::now();
                        t.atSignal = group.SignalAtTime(a, SIGTERM);
                    }
                } else if (t.atSignal.count() >= 0 && !t.hung && Clock::now() - t.sent > kPlayerBackstop) {
                    t.hung = true;
                    group.Signal(a, SIGKILL);
                }
            }
            return done;
        };
        ASSERT_TRUE(group.PumpUntil(allDone, std::chrono::minutes(10), std::chrono::milliseconds(2))) << shape.name;
        for (size_t a = 0; a < attempts.size(); a++) {
            const Attempt& t = attempts[a];
            const auto& p = group.players[a];
            std::string where = std::string(shape.name) + " at " + std::to_string(Ms(t.atSignal)) + " ms (" +
                                std::to_string(Ms(t.atSignal - t.from)) + " ms from the warning, point " +
                                std::to_string(t.point) + " of a compile of " + std::to_string(Ms(span)) + " ms)";
            ASSERT_GE(t.atSignal.count(), 0) << where << ": no signal: " << p.text;
            EXPECT_FALSE(t.hung) << where << ": the player did not end: " << p.text;
            EXPECT_EQ(p.code, kExitNormal) << where << ": " << p.text;
            // The game texts the stop cut short (the unit, then the script
            // that named it) fail, but a stop is no error.
            if (t.inCompile || !refused) {
                EXPECT_EQ(Occurrences(p.text, "Error"), 0u) << where << ": " << p.text;
            }
            ProcessorTime ending = p.used - t.atSignal;
            EXPECT_LE(ending, kExitWork) << where << ": " << Ms(ending) << " ms of processor time";
            RecordProperty("stop_cpu_ms_" + std::to_string(index) + "_" + std::to_string(a), int(Ms(ending)));
        }
        // Every point comes while the unit compiles.
        for (int i = 0; i < kPoints; i++)
            EXPECT_TRUE(inCompile[size_t(i)])
                << shape.name << ", point " << i << ", signals after the warning:" << tried[size_t(i)];
        RecordProperty("attempts_" + std::to_string(index), int(attempts.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(ShapeGroup0, PlayerExitShapes, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(ShapeGroup1, PlayerExitShapes, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(ShapeGroup2, PlayerExitShapes, ::testing::Values(2));

// A game that quits once its global code made 600,000 enumerators, or
// 60,000 functions, ends at once: the player's end leaves what the compile
// made to the end of the process, rather than free it symbol by symbol
// (a third of a second for the enumerators). Counted from the warning of a
// unit compiled after the large one.
TEST_F(PlayerExit, AQuitAfterALargeCompileEndsAtOnce)
{
    // Five times the quiet figure (30 ms, most of it the end of a process of
    // 150 MB).
    constexpr auto kQuitWork = std::chrono::milliseconds(kSanitizedBuild ? 1500 : 150);
    const std::string after = "Unrecognised pragma (after_long)";
    int index = 0;
    for (const HostileScript& shape : LongCompileShapes(kSanitizedBuild ? 0.15 : 1.0, kGameEnumerators)) {
        if (std::string(shape.name).rfind("one enum of ", 0) != 0 && std::string(shape.name) != "60,000 functions")
            continue;
        GlobalCodeSection code;
        code.units = {{"long", shape.text + "int long_unit_end = 1;\n"},
                      {"after", "#pragma after_long\nint after_long = 1;\n"}};
        std::string path = dir / ("quit" + std::to_string(index++) + ".dat");
        ASSERT_TRUE(WriteFileBytes(
            path, ScriptedGameBytes("second = long_unit_end + after_long; ExitGame();", "", "", code)));
        PlayerGroup group;
        group.Start({path});
        ASSERT_TRUE(group.PumpUntil([&] { return group.players[0].done; }, kPlayerBackstop)) << shape.name;
        const auto& p = group.players[0];
        EXPECT_EQ(p.code, kExitNormal) << shape.name << ": " << p.text;
        EXPECT_EQ(Occurrences(p.text, "Error"), 0u) << shape.name << ": " << p.text;
        std::optional<PlayerGroup::Arrival> from = group.Seen(0, after);
        ASSERT_TRUE(from && from->used.count() >= 0) << shape.name << ": " << p.text;
        ProcessorTime ending = p.used - from->used;
        EXPECT_LE(ending, kQuitWork) << shape.name << ": " << Ms(ending) << " ms of processor time";
        RecordProperty("quit_cpu_ms_" + std::to_string(index), int(Ms(ending)));
    }
}

TEST_F(PlayerExit, AStopKeepsTheSaveThatCompletedAndLeavesNoTemporaries)
{
    std::string path = dir / "saving.dat";
    ASSERT_TRUE(WriteFileBytes(
        path, ScriptedGameBytes("int zero = 0, begun; first = 7; saveVars(\"progress.sav\", \"\"); "
                                "begun = 1 / zero; for (;;) ;",
                                "")));
    PlayerGroup group;
    group.Start({path});
    bool signalled = false;
    auto done = [&] {
        if (!signalled && group.Seen(0, kBegun)) {
            group.Signal(0, SIGTERM);
            signalled = true;
        }
        return group.players[0].done;
    };
    ASSERT_TRUE(group.PumpUntil(done, std::chrono::seconds(60)));
    EXPECT_EQ(group.players[0].code, kExitNormal) << group.players[0].text;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"demo.dat", "progress.sav", "saving.dat"}));
    SDL_RWops* saved = SDL_RWFromFile((dir / "progress.sav").c_str(), "rb");
    ASSERT_NE(saved, nullptr);
    std::vector<GameVariable> records;
    EXPECT_TRUE(ReadSavedVariables(saved, [](const GameVariable&) { return true; }, records));
    SDL_RWclose(saved);
    bool seven = false;
    for (const GameVariable& v : records)
        seven = seven || (v.size == 4 && v.data && *reinterpret_cast<const int32_t*>(v.data) == 7);
    EXPECT_TRUE(seven);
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

// The text the README's table of exit codes quotes for code, on the
// code's row; empty when it quotes none.
std::string ReadmeQuote(int code)
{
    std::ifstream readme(PEL_README);
    std::string line, row = "| " + std::to_string(code) + " |";
    while (std::getline(readme, line))
        if (line.rfind(row, 0) == 0) {
            size_t open = line.find('"'), close = line.find('"', open + 1);
            return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
        }
    return "";
}

// The README quotes the out-of-memory end as the player prints it.
TEST_F(PlayerExitDeathTest, TheReadmeQuotesTheOutOfMemoryEndAsThePlayerPrintsIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string quoted = ReadmeQuote(kExitOutOfMemory);
    ASSERT_FALSE(quoted.empty()) << PEL_README;
    std::string path = demoPath;
    char* argv[] = {const_cast<char*>("pelmora"), path.data(), nullptr};
    EXPECT_EXIT(
        {
            alarm(kChildBackstop);
            engine_alloc_fail_next(INT32_MAX, 0);
            console_main(2, argv);
        },
        ::testing::ExitedWithCode(kExitOutOfMemory), ::testing::HasSubstr(quoted + "\n"));
}

TEST_F(PlayerExitDeathTest, AStopDuringStartUpEndsThePlayer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = demoPath;
    char* empty[] = {const_cast<char*>("pelmora"), nullptr};
    char* demo[] = {const_cast<char*>("pelmora"), path.data(), nullptr};
    // The signal comes after SDL has started and before the game opens;
    // an alarm ends a child that would run on regardless.
    for (char** argv : {empty, demo}) {
        EXPECT_EXIT(
            {
                alarm(kChildBackstop);
                InitPlayer();
                raise(SIGTERM);
                if (OpenPlayerGame(argv[1] ? 2 : 1, argv) == kExitNormal) {
                    while (PlayerLoopStep()) {
                    }
                    ShutdownPlayer();
                }
                std::exit(kExitNormal);
            },
            ::testing::ExitedWithCode(kExitNormal), "")
            << (argv[1] ? "the demo" : "the empty game");
    }
}

TEST_F(PlayerExitDeathTest, AQuitEndsTheEmptyGame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* argv[] = {const_cast<char*>("pelmora"), nullptr};
    EXPECT_EXIT(
        {
            alarm(kChildBackstop);
            InitPlayer();
            if (OpenPlayerGame(1, argv) != kExitNormal || TheEngine->fromPackage)
                std::exit(2);
            SDL_Event quit = {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            while (PlayerLoopStep()) {
            }
            ShutdownPlayer();
            std::exit(kExitNormal);
        },
        ::testing::ExitedWithCode(kExitNormal), "");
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
                alarm(kChildBackstop);
                engine_alloc_fail_next(INT32_MAX, skip);
                console_main(2, argv);
            },
            ::testing::ExitedWithCode(kExitOutOfMemory), ::testing::HasSubstr(kOutOfMemory))
            << "after " << skip << " allocations";
    }
}

} // namespace

