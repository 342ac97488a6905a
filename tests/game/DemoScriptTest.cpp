// The demo's script: the ship hitting a rock runs the collision's script
// action, which counts a point in the game variable and writes the points
// into the score actor's text.
#include "EngineTestSupport.h"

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
