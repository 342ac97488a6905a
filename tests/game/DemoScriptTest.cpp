// The demo's script: the ship hitting a rock runs the collision's script
// action, which counts a point in the game variable and writes the points
// into the score actor's text.
#include "EngineTestSupport.h"

#include <cmath>

#include "GameTestSupport.h"
#include "actions/ActionServices.h"
#include "actors/ActorText.h"
#include "actors/ScenePort.h"
#include "scriptapi/ScriptServices.h"
#include "game/GameVariable.h"
#include "game/PackedFileStreams.h"
#include "support/DemoGame.h"

namespace {

class DemoScript : public EngineLoopTest {
protected:
    void SetUp() override
    {
        EngineLoopTest::SetUp();
        // The player's own ports in place of the fixture's recorders.
        InstallActionSets();
        InstallActorScenePort(&scene);
        InstallScriptBinding();
        WriteFileBytes(dir / "demo.dat", WritePackage(MakeDemoGame().package));
        engine->gameFolder = EngineString(dir.path.c_str());
    }
    void TearDown() override
    {
        pack_table_uninstall();
        EngineLoopTest::TearDown();
    }
    Actor* Live(const char* name) { return AsActor(engine->FindActor(EngineString(name), true, false, false)); }
    int32_t Points()
    {
        const GameVariable* v = engine->gameVariables.Find(EngineString("points"));
        return v && v->data && v->size == 4 ? *reinterpret_cast<const int32_t*>(v->data) : -1;
    }

    ScratchFolder dir;
    ScenePort scene;
};

} // namespace

TEST_F(DemoScript, AHitCountsAPointAndTheScoreShowsIt)
{
    ASSERT_EQ(engine->OpenGame(EngineString("demo")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    Actor* ship = Live("ship.0");
    Actor* rock = Live("rock.0");
    Actor* score = Live("score.0");
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(rock, nullptr);
    ASSERT_NE(score, nullptr);
    ASSERT_NE(score->text, nullptr);
    EXPECT_EQ(Points(), 0);
    EXPECT_STREQ(score->text->GetText().GetChars(), "SCORE: 0");
    // The ship onto the rock: the next tick's collision pass runs the set.
    for (int i = 0; i < 10 && Points() == 0; i++) {
        ship->SetPos(rock->vars->x, rock->vars->y, 0);
        TickAfter(33);
    }
    EXPECT_GE(Points(), 1);
    EXPECT_EQ(std::string(score->text->GetText().GetChars()), "SCORE: " + std::to_string(Points()));
}

namespace {

// The ship flown with the arrow keys, frame by frame: after every frame it
// lies wholly inside the window and has moved at most its 3 pixels.
class DemoFlight : public DemoScript {
protected:
    void SetUp() override
    {
        DemoScript::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(engine->OpenGame(EngineString("demo")), 1) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
        ship = Live("ship.0");
        ASSERT_NE(ship, nullptr);
    }
    // One frame; false once the ship left the window or jumped.
    bool Frame()
    {
        const double x0 = ship->vars->x, y0 = ship->vars->y;
        TickAfter(33);
        frames++;
        const double x = ship->vars->x, y = ship->vars->y;
        // The view is centred on (0, 0); the ship is 24 x 16 from its place.
        const double halfW = demo.width / 2, halfH = demo.height / 2;
        EXPECT_TRUE(x >= -halfW && x + 24 <= halfW && y >= -halfH && y + 16 <= halfH)
            << "frame " << frames << ": the ship at (" << x << ", " << y << ") is outside the window";
        EXPECT_TRUE(std::abs(x - x0) <= 3 && std::abs(y - y0) <= 3)
            << "frame " << frames << ": the ship went from (" << x0 << ", " << y0 << ") to (" << x << ", " << y
            << ")";
        return !::testing::Test::HasFailure();
    }

    DemoGame demo = MakeDemoGame();
    Actor* ship = nullptr;
    int frames = 0;
};

} // namespace

// Each arrow held for longer than the window is wide: the ship flies to the
// edge and stops there, round the window's four corners.
TEST_F(DemoFlight, AnArrowHeldStopsTheShipAtTheWindowsEdge)
{
    const double left = -demo.width / 2, right = demo.width / 2 - 24;
    const double top = -demo.height / 2, bottom = demo.height / 2 - 16;
    const struct {
        int32_t key;
        const char* name;
        double x, y; // where the ship stops; NAN: as it was
    } arrows[] = {{SDLK_LEFT, "left", left, NAN}, {SDLK_UP, "up", NAN, top}, {SDLK_RIGHT, "right", right, NAN},
                  {SDLK_DOWN, "down", NAN, bottom}, {SDLK_LEFT, "left", left, NAN}};
    for (const auto& arrow : arrows) {
        SCOPED_TRACE(arrow.name);
        const double x0 = ship->vars->x, y0 = ship->vars->y;
        Key(SDL_KEYDOWN, arrow.key);
        bool inside = true;
        for (int i = 0; i < 150 && inside; i++)
            inside = Frame();
        Key(SDL_KEYUP, arrow.key);
        ASSERT_TRUE(inside);
        EXPECT_EQ(ship->vars->x, std::isnan(arrow.x) ? x0 : arrow.x);
        EXPECT_EQ(ship->vars->y, std::isnan(arrow.y) ? y0 : arrow.y);
        // Released, it stays.
        const double x1 = ship->vars->x, y1 = ship->vars->y;
        for (int i = 0; i < 5 && inside; i++)
            inside = Frame();
        ASSERT_TRUE(inside);
        EXPECT_EQ(ship->vars->x, x1);
        EXPECT_EQ(ship->vars->y, y1);
    }
}

// The fault sequence: the ship flies into a rock, and while it touches the
// rock the arrow is released and pressed again, again and again. A hit
// puts the ship back where it was a frame before, never anywhere else.
TEST_F(DemoFlight, ReleasingAndPressingAgainOnARockNeverThrowsTheShip)
{
    // Rock 2 orbits across the ship's line: fly right into it.
    Key(SDL_KEYDOWN, SDLK_RIGHT);
    for (int i = 0; i < 150 && Points() == 0; i++)
        ASSERT_TRUE(Frame());
    ASSERT_GE(Points(), 1) << "the ship reached no rock";
    int hitsAfterRelease = 0;
    for (int round = 0; round < 40; round++) {
        Key(SDL_KEYUP, SDLK_RIGHT);
        const int before = Points();
        ASSERT_TRUE(Frame());
        hitsAfterRelease += Points() > before;
        Key(SDL_KEYDOWN, SDLK_RIGHT);
        for (int i = 0; i < 1 + round % 4; i++)
            ASSERT_TRUE(Frame());
    }
    Key(SDL_KEYUP, SDLK_RIGHT);
    EXPECT_GT(hitsAfterRelease, 0) << "the rock touched the ship just after a release";
}
