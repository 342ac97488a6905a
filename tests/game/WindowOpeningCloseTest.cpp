// A window closed as it opens, in a real window (SDL's X11 driver under a
// private Xvfb), the close sent as a window manager sends it
// (WM_DELETE_WINDOW): as soon as the player's window can be found (it
// exists, not yet mapped), and 0, 20, 50, 100 and 200 ms after its map, as
// the player sets its first video mode, opens the game, sets the game's own
// mode and starts, with the demo game and with the untitled game, the
// player on one core and on several. Every close ends the player with exit
// code 0 within a bound of its processor time. SDL's driver throws away the
// events it reads while it sets a video mode; a close among them never
// reached the player's pump, and the game played on.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "XvfbSuite.h"
#include "game/PlayerMain.h"
#include "support/ChildProcess.h"
#include "support/DemoGame.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"
#include "support/XvfbSession.h"

namespace window_opening_close {

// When the close comes: at the window's finding, or this many milliseconds
// after its map; and how many runs of each case send it then. The first
// points are those where SDL threw the close away: in the first mode,
// which maps the window, and in the demo's own mode, which came 20 to 50
// ms later here. A player's run takes 0.1 to 0.3 s of processor time, 0.8
// to 1.2 s in the sanitizers' build (half of it the leak check as the
// player ends), where a close at the window's finding checks the path of
// the stop in each case once.
constexpr int kWhenFound = -1;
const struct {
    int ms;
    int runs, sanitizedRuns;
} kPoints[] = {{kWhenFound, 2, 1}, {0, 2, 0}, {20, 1, 0}, {50, 1, 0}, {100, 1, 0}, {200, 1, 0}};

struct Case {
    const char* name;
    bool demo;      // the demo game, else the untitled game
    bool oneCore;   // the player on one core, else on all of this test's
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

const Case kCases[] = {
    {"TheDemoOnOneCore", true, true},
    {"TheDemoOnSeveralCores", true, false},
    {"TheUntitledGameOnOneCore", false, true},
    {"TheUntitledGameOnSeveralCores", false, false},
};

// The player started on the given cores: a child takes the affinity of the
// thread that starts it.
std::unique_ptr<WatchedChild> StartPlayerOn(const cpu_set_t& cores, const std::vector<std::string>& argv,
                                            const std::string& cwd)
{
    cpu_set_t own;
    sched_getaffinity(0, sizeof own, &own);
    sched_setaffinity(0, sizeof cores, &cores);
    auto player = std::make_unique<WatchedChild>(argv, cwd, std::vector<std::string>{"SDL_VIDEODRIVER=x11",
                                                                                     "SDL_AUDIODRIVER=dummy"});
    sched_setaffinity(0, sizeof own, &own);
    return player;
}

class WindowOpeningClose : public XvfbSuite<Case> {
protected:
    static void SetUpTestSuite() { StartServer({"Xvfb"}); }
};

TEST_P(WindowOpeningClose, AClosedWindowEndsThePlayerWheneverTheCloseComes)
{
    const Case& c = GetParam();
    ScratchFolder dir;
    std::vector<std::string> argv = {PEL_PLAYER_BINARY};
    if (c.demo) {
        ASSERT_TRUE(WriteFileBytes(dir / "demo.dat", DemoPackageBytes()));
        argv.push_back(dir / "demo.dat");
    }
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    if (c.oneCore) {
        int first = 0;
        while (!CPU_ISSET(first, &cores))
            first++;
        CPU_ZERO(&cores);
        CPU_SET(first, &cores);
    }

    // A player that never shows its window fails after 10 s of processor
    // time (30 with the sanitizers): fifty times what it takes.
    const double budget = kSanitizedBuild ? 30 : 10;
    // Five times the most processor time a close took to end the player:
    // the rest of the start-up up to the next read of the window's events,
    // then the end; a close read in the first mode takes longest, as the
    // game still opens. 6 to 84 ms (median 18) over 108 runs at a load
    // average of 19 to 25, up to 116 ms with three busy loops on each of
    // the test's two cores; the sanitizers' build 0.43 to 0.82 s, up to
    // 1.13 s with the busy loops, half of it the leak check as the player
    // ends.
    const double bound = kSanitizedBuild ? 4.0 : 0.4;
    std::vector<double> took;
    for (const auto& [point, runs, sanitizedRuns] : kPoints)
        for (int run = 0; run < (kSanitizedBuild ? sanitizedRuns : runs); run++) {
            const std::string where = (point == kWhenFound ? std::string("as the window was found")
                                                           : std::to_string(point) + " ms after the map") +
                                      ", run " + std::to_string(run + 1);
            SCOPED_TRACE(where);
            WindowWatch watch;
            ASSERT_TRUE(watch.Open());
            std::unique_ptr<WatchedChild> player = StartPlayerOn(cores, argv, dir.path);
            ASSERT_GT(player->Pid(), 0);
            std::string window;
            while ((window = watch.Found(player->Pid(), point != kWhenFound)).empty()) {
                ASSERT_TRUE(player->Read(2)) << "the player ended: " << player->Text().substr(0, 2000);
                ASSERT_LT(InSeconds(ProcessorTimeOf(player->Pid())), budget) << "no window";
            }
            const auto mapped = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - mapped < std::chrono::milliseconds(std::max(point, 0)))
                ASSERT_TRUE(player->Read(1)) << "the player ended: " << player->Text().substr(0, 2000);

            bool sent = false;
            const double before =
                InSeconds(ActHeldStill(player->Pid(), [&] { sent = SendWindowClose(window); }));
            ASSERT_TRUE(sent);
            bool lost = false;
            while (player->Read(20))
                if (InSeconds(ProcessorTimeOf(player->Pid())) - before > bound) {
                    lost = true;
                    kill(player->Pid(), SIGKILL);
                }
            rusage usage{};
            const int code = player->Wait(&usage);
            ASSERT_FALSE(lost) << "the player went on after the close: " << player->Text().substr(0, 2000);
            EXPECT_EQ(code, kExitNormal) << player->Text().substr(0, 2000);
            EXPECT_EQ(player->Text().find("Error"), std::string::npos) << player->Text().substr(0, 2000);
            took.push_back(InSeconds(usage) - before);
            std::printf("%s, %s: ended %.3f s of processor time after the close (%.3f s in all)\n", c.name,
                        where.c_str(), took.back(), InSeconds(usage));
        }
    const double most = *std::max_element(took.begin(), took.end());
    EXPECT_LT(most, bound);
    RecordProperty("most_close_ms", int(most * 1000));
}

INSTANTIATE_TEST_SUITE_P(Closes, WindowOpeningClose, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace window_opening_close
