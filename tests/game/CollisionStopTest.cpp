// A stop signal that comes while the collision pass works through a pile of
// balls at one spot, every ball touching every other (millions of tests and
// handlers a pass, seconds of processor time), played by the real player:
// the pass looks at the stop request as it goes, so the player ends at once
// with its exit code 0 and the file the game left open put in place, for a
// handler that names the balls and for one of "Any Actor". Before, the stop
// waited for the pass to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "GameTestSupport.h"
#include "game/PlayerMain.h"
#include "support/ChildProcess.h"
#include "support/CollisionGame.h"
#include "support/PackageWriter.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace collision_stop {

class CollisionStop : public ::testing::TestWithParam<CollisionHandler> {};

TEST_P(CollisionStop, AStopDuringALongPassEndsThePlayerAtOnce)
{
    ScratchFolder dir;
    CollisionGameOptions options;
    options.pairs = kSanitizedBuild ? 600 : 1500;
    options.layout = CollisionLayout::Pile;
    options.handler = GetParam();
    options.keptFile = true;
    ASSERT_TRUE(WriteFileBytes(dir / "pile.dat", CollisionGameBytes(options)));
    WatchedChild player({PEL_PLAYER_BINARY, dir / "pile.dat"}, dir.path);
    ASSERT_GT(player.Pid(), 0);

    // The frame that made the pile has written its report; the signal comes
    // once the player has spent a share of a pass's processor time after it
    // (a pass takes seconds). A player that never gets there fails after a
    // minute of processor time.
    double made = -1;
    for (;;) {
        ASSERT_TRUE(player.Read(5)) << "the player ended: " << player.Text();
        const double used = InSeconds(ProcessorTimeOf(player.Pid()));
        int32_t frames = 0;
        std::ifstream(dir / "collide.txt") >> frames;
        if (made < 0 && frames >= 1)
            made = used;
        if (made >= 0 && used - made >= (kSanitizedBuild ? 1.0 : 0.3) && CatchesSignal(player.Pid(), SIGTERM))
            break;
        ASSERT_LT(used, 60) << "the player did not make its pile";
    }
    int32_t framesBefore = 0;
    std::ifstream(dir / "collide.txt") >> framesBefore;

    // Five times the most a quiet core takes: 9 to 25 ms (160 ms with the
    // sanitizers, most of it the leak check); the pairs in contact grow a
    // chunk and a bucket at a time, so no growth holds the stop. The pass
    // took seconds more before.
    const double bound = kSanitizedBuild ? 0.8 : 0.5;
    const double before = InSeconds(SignalHeldStill(player.Pid(), SIGTERM));
    while (player.Read(20))
        if (InSeconds(ProcessorTimeOf(player.Pid())) - before > 10 * bound + 1) {
            ADD_FAILURE() << "the player went on after the signal";
            kill(player.Pid(), SIGKILL);
        }
    rusage usage{};
    const int code = player.Wait(&usage);
    const double took = InSeconds(usage) - before;
    EXPECT_EQ(code, kExitNormal) << player.Text().substr(0, 4000);
    EXPECT_LT(took, bound);
    std::printf("stopped in %.3f s of processor time\n", took);

    // The stop came within the pass: no frame ended after the report.
    int32_t framesAfter = 0;
    std::ifstream(dir / "collide.txt") >> framesAfter;
    EXPECT_EQ(framesAfter, framesBefore);
    std::ifstream kept(dir / "kept.txt");
    std::string line;
    EXPECT_TRUE(std::getline(kept, line));
    EXPECT_EQ(line, kCollisionKeptText);
}

INSTANTIATE_TEST_SUITE_P(Handlers, CollisionStop,
                         ::testing::Values(CollisionHandler::Named, CollisionHandler::AnyActor));

} // namespace collision_stop
