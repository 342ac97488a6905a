// The real player on games whose sprites show frames without pixels to
// draw: a lazy 8 x 8 frame whose pixel block has full and stored sizes of
// 0, the same frame read at once, a 0 x 0 frame, a lazy frame whose block
// is damaged and a frame read at once whose block is damaged. Each game
// plays its frames and ends with exit code 0 (no signal, nothing from the
// sanitizers); such frames collide with nothing, while a lazy frame with
// pixels beside them still does. A damaged frame is named once a game on
// standard error, however often its sprite is loaded again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "support/ChildProcess.h"
#include "support/FrameShapesGame.h"
#include "support/SanitizedBuild.h"
#include "support/TextCount.h"

namespace frame_shapes_play {

// The director's last report: the frame count, then each hero's collisions.
std::vector<int> ReadReport(const std::string& path)
{
    std::vector<int> values;
    std::ifstream in(path);
    for (int v; in >> v;)
        values.push_back(v);
    return values;
}

std::vector<int> Play(const FrameShapesOptions& options, std::string& output)
{
    ScratchFolder dir;
    EXPECT_TRUE(WriteFileBytes(dir / "shapes.dat", FrameShapesGameBytes(options)));
    WatchedChild player({PEL_PLAYER_BINARY, dir / "shapes.dat"}, dir.path);
    EXPECT_GT(player.Pid(), 0);
    player.Until([] { return false; }, std::chrono::seconds(kSanitizedBuild ? 120 : 30));
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    output = player.Text();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    return ReadReport(dir / "shapes.txt");
}

TEST(FrameShapesPlay, LazyFrameWithoutPixelDataPlays)
{
    FrameShapesOptions options;
    options.heroOnly = true;
    std::string output;
    std::vector<int> report = Play(options, output);
    ASSERT_EQ(report.size(), 2u) << output;
    EXPECT_EQ(report[0], options.exitAtFrame);
}

TEST(FrameShapesPlay, FramesWithoutPixelsCollideWithNothing)
{
    FrameShapesOptions options;
    std::string output;
    std::vector<int> report = Play(options, output);
    const size_t heroes = FrameShapeNames().size();
    ASSERT_EQ(report.size(), heroes + 1) << output;
    EXPECT_EQ(report[0], options.exitAtFrame);
    for (size_t i = 0; i + 1 < heroes; i++)
        EXPECT_EQ(report[i + 1], 0) << FrameShapeNames()[i];
    EXPECT_GT(report[heroes], 0) << FrameShapeNames()[heroes - 1];
    // The damaged blocks are named, when they first fail to load.
    EXPECT_NE(output.find("Damaged frame data"), std::string::npos) << output;
    EXPECT_NE(output.find("Sprite \"ruined\": 1 frame with damaged data"), std::string::npos) << output;
}

// The heroes of the damaged frames destroyed and made again 40 times, their
// sprites let go of and loaded anew each time: one line for each block.
// Before, each load named it again (38 and 40 lines).
TEST(FrameShapesPlay, ADamagedFrameIsNamedOnceAGame)
{
    FrameShapesOptions options;
    options.recreateDamagedUntil = 81;
    options.exitAtFrame = 85;
    std::string output;
    std::vector<int> report = Play(options, output);
    ASSERT_FALSE(report.empty()) << output;
    EXPECT_EQ(report[0], options.exitAtFrame);
    EXPECT_EQ(Occurrences(output, "Damaged frame data"), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Sprite \"ruined\": 1 frame with damaged data"), 1u) << output;
}

} // namespace frame_shapes_play
