// A window closed while the player works through a long step, in a real
// window (SDL's X11 driver under a private Xvfb), the close sent as a window
// manager sends it (WM_DELETE_WINDOW): the close is the stop that SIGTERM
// is, so every long step's look at the stop answers it, and the player ends
// with exit code 0 within a bound of its processor time, whatever it was
// doing: a script that runs to its limit, the compile of a long text as
// the game opens, the clear of a big game that a LoadGame loads over, the
// collision pass of a pile whose every ball touches every other, path
// searches for thousands of movers, and saves over a large file; and at
// rest, where the loop takes the close as it always did. Each phase plays
// the game of its SIGTERM test where there is one. The player is held still while the
// close is sent and its processor time read, so that only its own work
// after the close counts. Before, a close waited in SDL's queue until the
// step ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "XvfbSuite.h"
#include "game/PlayerMain.h"
#include "support/ChildProcess.h"
#include "support/CollisionGame.h"
#include "support/FloodGame.h"
#include "support/HostileScripts.h"
#include "support/PackageWriter.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"
#include "support/XvfbSession.h"

namespace window_close_stop {

// Printed by a script as it begins (a division by zero is a message).
constexpr const char* kBegun = "Illegal division by zero";
const std::string kMark = "int zero = 0, begun = 1 / zero;";

// The first number of a report the game writes (collide.txt: frames;
// flood.txt: rounds).
int FirstNumber(const std::string& path)
{
    int n = 0;
    std::ifstream(path) >> n;
    return n;
}

// One long step: its game, when the step runs, its bound and what holds
// after the player ended.
struct Phase {
    const char* name;
    // Writes "game.dat" (and the files it needs) into the folder.
    std::function<void(const ScratchFolder&)> write;
    // Whether the step has begun: the player's output and its folder.
    std::function<bool(const std::string&, const ScratchFolder&)> begun;
    // How far into the step the close comes: processor time from when the
    // test saw it begin, in seconds (the sanitizers' build apart).
    double into, sanitizedInto;
    // Five times the processor time a core takes from the close to the end,
    // in seconds: the wait for the next look (20 ms of the clock at most) and
    // the stop's own unwinding. The figures beside each phase are four runs
    // at a load average of 17 to 20, with SIGTERM's at the same point.
    double bound;
    std::function<void(const std::string&, const ScratchFolder&)> after;
};

std::ostream& operator<<(std::ostream& out, const Phase& p)
{
    return out << p.name;
}

// No temporary file of a write is left in the game's folder.
void ExpectNoTemporaries(const ScratchFolder& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind(".pelmora-", 0) != 0 && name.find(".pelTmp") == std::string::npos) << name;
    }
}

// The file the flood and collision games leave open is in place.
void ExpectKeptAndNoTemporaries(const ScratchFolder& dir, const char* keptText)
{
    std::ifstream kept(dir / "kept.txt");
    std::string line;
    EXPECT_TRUE(std::getline(kept, line));
    EXPECT_EQ(line, keptText);
    ExpectNoTemporaries(dir);
}

const Phase kPhases[] = {
    // No long step: the close is the loop's, as it always was, and the file
    // the game left open is put in place.
    {"AGameAtRest",
     [](const ScratchFolder& dir) {
         FloodGameOptions options;
         options.perRound = 0;
         options.intervalMs = 100;
         options.keptFile = true;
         ASSERT_TRUE(WriteFileBytes(dir / "game.dat", FloodGameBytes(options)));
     },
     [](const std::string&, const ScratchFolder& dir) { return FirstNumber(dir / "flood.txt") >= 2; }, 0, 0,
     // 10 to 14 ms (SIGTERM: 10 to 16).
     0.1, [](const std::string&, const ScratchFolder& dir) { ExpectKeptAndNoTemporaries(dir, kKeptFileText); }},
    {"AScriptRunningToItsLimit",
     [](const ScratchFolder& dir) {
         ASSERT_TRUE(WriteFileBytes(dir / "game.dat", ScriptedGameBytes(kMark + " for (;;) second++;", "")));
     },
     [](const std::string& out, const ScratchFolder&) { return out.find(kBegun) != std::string::npos; }, 0.1, 0.3,
     // 14 to 34 ms (SIGTERM: 7 to 14).
     0.1,
     [](const std::string& out, const ScratchFolder&) {
         EXPECT_NE(out.find("Script stopped: a stop was requested"), std::string::npos) << out;
         EXPECT_EQ(out.find("it ran for more than"), std::string::npos) << out;
     }},
    {"ACompileAsTheGameOpens",
     [](const ScratchFolder& dir) {
         ASSERT_TRUE(
             WriteFileBytes(dir / "game.dat", ScriptedGameBytes(LongCompileText(kMark, 100000, 100), "")));
     },
     // From the window's showing: the text of 10 MB is read, copied and
     // compiled (seconds).
     [](const std::string&, const ScratchFolder&) { return true; }, 0.2, 0.6,
     // 22 to 29 ms (with a text of 20 MB: 14 to 31, SIGTERM 18 to 21).
     0.15,
     [](const std::string& out, const ScratchFolder&) {
         // The script never began, and a stop is no error.
         EXPECT_EQ(out.find(kBegun), std::string::npos) << out.substr(0, 2000);
         EXPECT_EQ(out.find("Error"), std::string::npos) << out.substr(0, 2000);
     }},
    {"TheClearOfABigGameThatALoadGameLoadsOver",
     [](const ScratchFolder& dir) {
         ASSERT_TRUE(WriteFloodAndSmallGame(dir.path, "game.dat", CloneFloodWithFinale(FloodFinale::LoadGame)));
     },
     [](const std::string&, const ScratchFolder& dir) { return std::filesystem::exists(dir / "finale.txt"); }, 0.05,
     0.05,
     // 63 to 77 ms (SIGTERM: 53 to 77), most of it the kernel's return of
     // the clones' memory.
     0.25,
     [](const std::string&, const ScratchFolder& dir) { ExpectKeptAndNoTemporaries(dir, kKeptFileText); }},
    {"TheCollisionPassOfAPileOf700",
     [](const ScratchFolder& dir) {
         CollisionGameOptions options;
         options.pairs = kSanitizedBuild ? 300 : 700;
         options.layout = CollisionLayout::Pile;
         options.handler = CollisionHandler::Named;
         options.keptFile = true;
         ASSERT_TRUE(WriteFileBytes(dir / "game.dat", CollisionGameBytes(options)));
     },
     // The frame that made the pile has ended: the next frame's pass takes
     // seconds.
     [](const std::string&, const ScratchFolder& dir) { return FirstNumber(dir / "collide.txt") >= 1; }, 0.3, 1.0,
     // 15 to 54 ms (SIGTERM: 16 to 30).
     0.15,
     [](const std::string&, const ScratchFolder& dir) { ExpectKeptAndNoTemporaries(dir, kCollisionKeptText); }},
    {"PathSearchesOfThousandsOfMovers",
     [](const ScratchFolder& dir) {
         FloodGameOptions options;
         options.kind = FloodKind::Paths;
         options.perRound = kSanitizedBuild ? 1000 : 5000;
         options.intervalMs = 100;
         ASSERT_TRUE(WriteFileBytes(dir / "game.dat", FloodGameBytes(options)));
     },
     [](const std::string&, const ScratchFolder& dir) { return FirstNumber(dir / "flood.txt") >= 1; }, 0.2, 0.5,
     // 19 to 44 ms (SIGTERM: 15 to 23).
     0.15, nullptr},
    {"SavesOverALargeFile",
     [](const ScratchFolder& dir) {
         FloodGameOptions options;
         options.kind = FloodKind::SavedVars;
         options.perRound = 1;
         options.intervalMs = 10;
         options.maxGameMem = 1u << 30;
         ASSERT_TRUE(WriteFileBytes(dir / "game.dat", FloodGameBytes(options)));
         ASSERT_TRUE(WriteFileBytes(dir / kFloodSavedName, FloodSavedFile(kSanitizedBuild ? 8 : 24, 1 << 20)));
     },
     [](const std::string&, const ScratchFolder& dir) { return FirstNumber(dir / "flood.txt") >= 1; }, 0.05, 0.15,
     // 13 to 31 ms (with a file of 64 MiB: 24 to 53, SIGTERM 17 to 38).
     0.15,
     [](const std::string& out, const ScratchFolder& dir) {
         // The saves were made, and the file saved over stays whole: the old
         // or a new one.
         EXPECT_EQ(out.find("saveVars"), std::string::npos) << out.substr(0, 2000);
         EXPECT_GT(std::filesystem::file_size(dir / kFloodSavedName), uintmax_t(1) << 20);
         ExpectNoTemporaries(dir);
     }},
};

class WindowCloseStop : public XvfbSuite<Phase> {
protected:
    static void SetUpTestSuite() { StartServer({"Xvfb", "xdotool"}); }
};

TEST_P(WindowCloseStop, AClosedWindowEndsThePlayerAtOnce)
{
    const Phase& phase = GetParam();
    ScratchFolder dir;
    ASSERT_NO_FATAL_FAILURE(phase.write(dir));
    WatchedChild player({PEL_PLAYER_BINARY, dir / "game.dat"}, dir.path,
                        {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(player.Pid(), 0);

    // The window, then the step, then the time into it. A player that never
    // gets there fails after a minute of processor time (five with the
    // sanitizers).
    const double budget = kSanitizedBuild ? 300 : 60;
    const double into = kSanitizedBuild ? phase.sanitizedInto : phase.into;
    std::string window;
    double from = -1;
    for (;;) {
        ASSERT_TRUE(player.Read(5)) << "the player ended: " << player.Text().substr(0, 2000);
        const double used = InSeconds(ProcessorTimeOf(player.Pid()));
        ASSERT_LT(used, budget) << "the step was not reached: " << player.Text().substr(0, 2000);
        if (window.empty()) {
            std::string found = RunTool({"xdotool", "search", "--pid", std::to_string(player.Pid())});
            window = found.substr(0, found.find('\n'));
            continue;
        }
        if (from < 0 && phase.begun(player.Text(), dir))
            from = used;
        if (from >= 0 && used - from >= into)
            break;
    }

    // The sanitizers' build takes 0.6 to 1.1 s in every phase, most of it
    // the leak check as the player ends.
    const double bound = kSanitizedBuild ? 5.0 : phase.bound;
    bool sent = false;
    const double before = InSeconds(ActHeldStill(player.Pid(), [&] { sent = SendWindowClose(window); }));
    ASSERT_TRUE(sent) << "window " << window;
    while (player.Read(20))
        if (InSeconds(ProcessorTimeOf(player.Pid())) - before > 10 * bound + 1) {
            ADD_FAILURE() << "the player went on after the close";
            kill(player.Pid(), SIGKILL);
        }
    rusage usage{};
    const int code = player.Wait(&usage);
    const double took = InSeconds(usage) - before;
    EXPECT_EQ(code, kExitNormal) << player.Text().substr(0, 4000);
    EXPECT_LT(took, bound) << phase.name;
    std::printf("%s: ended %.3f s of processor time after the close\n", phase.name, took);
    RecordProperty("close_ms", int(took * 1000));
    if (phase.after) {
        SCOPED_TRACE("the player's output: " + player.Text().substr(0, 4000));
        phase.after(player.Text(), dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, WindowCloseStop, ::testing::ValuesIn(kPhases),
                         [](const ::testing::TestParamInfo<Phase>& info) { return std::string(info.param.name); });

} // namespace window_close_stop
