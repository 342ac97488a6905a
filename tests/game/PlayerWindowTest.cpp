// The player on the demo game in a real window: SDL's X11 driver under a
// private Xvfb. The player runs in this process, so the frame it drew in
// memory can be compared with a screenshot of its window; key presses sent
// with xdotool reach the game. The X server draws and passes keys on when
// it gets to it, so the test waits for what it looks for rather than for a
// time. The screenshots stay in pictures/ as PNG files. How the player's
// own program ends in a window is seen from a child process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "actions/KeyState.h"
#include "actors/Actor.h"
#include "device/DisplayDriver.h"
#include "game/GameEngine.h"
#include "game/PlayerMain.h"
#include "sprite/GxRenderEngine.h"
#include "support/DemoGame.h"
#include "support/ChildProcess.h"
#include "support/PngWriter.h"
#include "support/XvfbSession.h"

namespace {

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
            if (!ToolExists(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(server.Start());
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        demo = MakeDemoGame();
        package = dir / "demo.dat";
        ASSERT_TRUE(WriteFileBytes(package, WritePackage(demo.package)));
    }
    void TearDown() override
    {
        if (TheEngine)
            ShutdownPlayer();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        SDL_Quit();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        server.Stop();
    }

    // Whether a wait that only a stalled game or X server takes is over.
    static bool GaveUp(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::steady_clock::now() - since > std::chrono::seconds(60);
    }
    // Runs the loop until n more frames were drawn.
    void Frames(uint32_t n)
    {
        uint32_t until = TheEngine->frameCounter + n;
        const auto start = std::chrono::steady_clock::now();
        while (TheEngine->frameCounter < until && !GaveUp(start))
            ASSERT_TRUE(PlayerLoopStep());
        ASSERT_GE(TheEngine->frameCounter, until);
    }
    // Runs the loop until `seen` holds, as it does once the X server has
    // passed a key on.
    void FramesUntil(const std::function<bool()>& seen, const char* what)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!seen() && !GaveUp(start))
            ASSERT_TRUE(PlayerLoopStep());
        ASSERT_TRUE(seen()) << what;
    }
    std::string Window(const std::string& caption)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!GaveUp(start)) {
            std::string out = RunTool({"xdotool", "search", "--name", "^" + caption + "$"});
            if (!out.empty())
                return out.substr(0, out.find('\n'));
            PlayerLoopStep();
        }
        return {};
    }
    static bool Pressed(int32_t key) { return PressedKeys.Find(key) != nullptr; }
    // The frame the engine drew, as RGB565 rows of the game's width.
    std::vector<uint16_t> DrawnFrame()
    {
        SDL_Surface* s = TheDisplay().screen;
        std::vector<uint16_t> out;
        if (!s || !s->pixels)
            return out;
        for (int y = 0; y < s->h; y++) {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
            out.insert(out.end(), row, row + s->w);
        }
        return out;
    }
    void SavePicture(const std::vector<uint16_t>& rgb565, int w, int h, const std::string& name)
    {
        std::vector<uint32_t> argb(rgb565.size());
        for (size_t i = 0; i < rgb565.size(); i++) {
            uint16_t p = rgb565[i];
            uint32_t r = (p >> 11) << 3, g = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
            argb[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
        WritePng(PictureFolder() + "/" + name + ".png", w, h, argb);
    }
    int Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
    {
        if (a.size() != b.size())
            return -1;
        int n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += a[i] != b[i];
        return n;
    }
    Actor* Ship() { return AsActor(TheEngine->FindActor(EngineString("ship.0"), true, false, false)); }

    XvfbSession server;
    ScratchFolder dir;
    DemoGame demo;
    std::string package;
};

TEST_F(PlayerWindow, TheDemoShowsWhatTheEngineDrew)
{
    InitPlayer();
    std::string path = package;
    char* argv[] = {const_cast<char*>("pelmora"), path.data(), nullptr};
    ASSERT_EQ(OpenPlayerGame(2, argv), kExitNormal) << SDL_GetError();
    EXPECT_EQ(TheEngine->running, 1);
    EXPECT_EQ(TheEngine->fromPackage, 1);
    Frames(30);
    std::string window = Window(demo.title);
    ASSERT_FALSE(window.empty()) << "no window captioned " << demo.title;

    // Every actor of the demo is there, placed where the game put it; the
    // rocks go round their orbits.
    for (const DemoActor& a : demo.actors) {
        Actor* actor = AsActor(TheEngine->FindActor(EngineString((a.name + "." + std::to_string(a.clone)).c_str()),
                                                    true, false, false));
        ASSERT_NE(actor, nullptr) << a.name << "." << a.clone;
        EXPECT_EQ(actor->originX, a.x) << a.name;
        EXPECT_EQ(actor->originY, a.y) << a.name;
        if (a.name == "rock") {
            EXPECT_NE(actor->vars->pathxpos, 0);
        }
    }
    EXPECT_NE(AsActor(TheEngine->FindActor(EngineString("score.0"), true, false, false))->text, nullptr);

    Frames(2);
    std::vector<uint16_t> drawn = DrawnFrame();
    ASSERT_EQ(drawn.size(), size_t(demo.width) * demo.height);
    std::vector<uint16_t> shot = CaptureWindowShowing(window, demo.width, demo.height, "demo-window",
                                                      [&](const std::vector<uint16_t>& s) { return s == drawn; });
    ASSERT_EQ(shot.size(), drawn.size()) << "no screenshot";
    SavePicture(drawn, demo.width, demo.height, "demo-drawn");
    EXPECT_EQ(Differences(shot, drawn), 0);
    // The background is the game's colour (RGB565 of 0x101830).
    EXPECT_EQ(drawn[0], (0x10 >> 3) << 11 | (0x18 >> 2) << 5 | (0x30 >> 3));
    int nonBackground = 0;
    for (uint16_t p : drawn)
        nonBackground += p != drawn[0];
    EXPECT_GT(nonBackground, 500) << "the ship, the rocks and the stars";

    // Keys pressed in the window move the ship: 3 pixels a frame while an
    // arrow is held, nothing once it is released. The frames count from
    // when the game has the key.
    Actor* ship = Ship();
    ASSERT_NE(ship, nullptr);
    RunTool({"xdotool", "windowfocus", "--sync", window});
    const double x0 = ship->vars->x, y0 = ship->vars->y;
    RunTool({"xdotool", "keydown", "Right"});
    FramesUntil([] { return Pressed(SDLK_RIGHT); }, "the right arrow went down");
    Frames(15);
    EXPECT_TRUE(Pressed(SDLK_RIGHT));
    EXPECT_EQ(TheEngine->lastKey, SDLK_RIGHT);
    RunTool({"xdotool", "keyup", "Right"});
    FramesUntil([] { return !Pressed(SDLK_RIGHT); }, "the right arrow came up");
    const double x1 = ship->vars->x;
    EXPECT_GE(x1 - x0, 3 * 15) << "moved right";
    EXPECT_EQ(ship->vars->y, y0);
    Frames(10);
    EXPECT_EQ(ship->vars->x, x1) << "stopped";
    RunTool({"xdotool", "keydown", "Down"});
    FramesUntil([] { return Pressed(SDLK_DOWN); }, "the down arrow went down");
    Frames(10);
    RunTool({"xdotool", "keyup", "Down"});
    FramesUntil([] { return !Pressed(SDLK_DOWN); }, "the down arrow came up");
    EXPECT_GT(ship->vars->y, y0) << "moved down";
    EXPECT_EQ(ship->vars->x, x1);
    drawn = DrawnFrame();
    shot = CaptureWindowShowing(window, demo.width, demo.height, "demo-moved",
                                [&](const std::vector<uint16_t>& s) { return s == drawn; });
    EXPECT_EQ(Differences(shot, drawn), 0);

    // Escape quits the game: the loop ends.
    RunTool({"xdotool", "key", "Escape"});
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    while (!ended && !GaveUp(start))
        ended = !PlayerLoopStep();
    EXPECT_TRUE(ended);

    ShutdownPlayer();
    EXPECT_EQ(TheEngine, nullptr);
    EXPECT_EQ(GxRenderEngine::Instance(), nullptr) << "no pointer to the freed sprite engine";
}

// The player's own process in a window, with nothing of this test's: in the
// sanitizers' build its leak check runs as it ends, passes over the strings
// that libX11 keeps, and finds nothing else, so a stop ends it with 0.
TEST_F(PlayerWindow, AStopEndsThePlayerInAWindowWithZeroAndNoLeakReported)
{
    WatchedChild player({PEL_PLAYER_BINARY, package}, dir.path, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(player.Pid(), 0);
    bool shown = player.Until(
        [&] {
            return CatchesSignal(player.Pid(), SIGTERM) &&
                   !RunTool({"xdotool", "search", "--name", "^" + demo.title + "$"}).empty();
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(shown) << "no window captioned " << demo.title << ": " << player.Text();
    kill(player.Pid(), SIGTERM);
    while (player.Read(1000)) {
    }
    EXPECT_EQ(player.Wait(), kExitNormal) << player.Text();
    EXPECT_EQ(player.Text().find("LeakSanitizer"), std::string::npos) << player.Text();
}

} // namespace
