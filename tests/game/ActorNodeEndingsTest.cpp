// Who frees an actor's nodes when its parent goes first: the real player on
// a game whose actors show every kind of actor node (sprite, canvas, text,
// box, tile matrix) as the child of every other kind, ended each way: the
// parents destroyed during play, the children destroyed during play, the
// game's ExitGame, its LoadGame of another game, and a stop signal. Every
// way ends with exit code 0 and nothing from the sanitizers (in the
// sanitizer build the player is built with them; a use after free there
// aborts it).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "support/ChildProcess.h"
#include "support/NodeKindsGame.h"
#include "support/SanitizedBuild.h"

namespace {

struct Progress {
    int frames = 0, alive = -1;
};

Progress ReadProgress(const std::string& path)
{
    Progress p;
    std::ifstream in(path);
    in >> p.frames >> p.alive;
    return p;
}

int PairActors()
{
    int kinds = int(NodeKindNames().size());
    return kinds * kinds * NodeKindsOptions{}.variants * 2;
}

struct Ending {
    const char* name;
    KindsEnding ending;
    int aliveAtEnd; // of the pairs' actors, in the report of the last frame
};

class ActorNodeEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(ActorNodeEndings, EndWithoutFault)
{
    const Ending& e = GetParam();
    ScratchFolder dir;
    NodeKindsOptions options;
    options.ending = e.ending;
    options.nextGame = "second.dat";
    ASSERT_TRUE(WriteFileBytes(dir / "kinds.dat", NodeKindsGameBytes(options)));
    NodeKindsOptions second;
    second.ending = KindsEnding::Exit;
    ASSERT_TRUE(WriteFileBytes(dir / "second.dat", NodeKindsGameBytes(second)));
    const std::string report = dir / "kinds.txt";

    WatchedChild player({PEL_PLAYER_BINARY, dir / "kinds.dat"}, dir.path);
    ASSERT_GT(player.Pid(), 0);
    const auto backstop = std::chrono::seconds(kSanitizedBuild ? 120 : 30);
    if (e.ending == KindsEnding::None) {
        ASSERT_TRUE(player.Until(
            [&] { return ReadProgress(report).frames >= 3 && CatchesSignal(player.Pid(), SIGTERM); }, backstop))
            << player.Text();
        kill(player.Pid(), SIGTERM);
    }
    player.Until([] { return false; }, backstop);
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    EXPECT_EQ(player.Text().find("Sanitizer"), std::string::npos) << player.Text();
    EXPECT_EQ(player.Text().find("runtime error"), std::string::npos) << player.Text();
    Progress p = ReadProgress(report);
    EXPECT_GE(p.frames, 3);
    EXPECT_EQ(p.alive, e.aliveAtEnd);
}

// Destroyed parents leave their children on the scene's root; destroyed
// children leave their parents. A game loaded in place of the first plays
// its own three frames.
INSTANTIATE_TEST_SUITE_P(EveryWay, ActorNodeEndings,
                         ::testing::Values(Ending{"DestroyParent", KindsEnding::DestroyParents, PairActors() / 2},
                                           Ending{"DestroyChild", KindsEnding::DestroyChildren, PairActors() / 2},
                                           Ending{"ExitGame", KindsEnding::Exit, PairActors()},
                                           Ending{"LoadGame", KindsEnding::Load, PairActors()},
                                           Ending{"Sigterm", KindsEnding::None, PairActors()}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

} // namespace
