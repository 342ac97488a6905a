// Shared set-up of the script binding's tests: a dummy-video screen with a
// render engine and a vault, a game engine with the script binding's
// services (which register the script API once per process and put the
// binding behind the actors' and the actions' script ports), the root
// actor and the action sets. Games are read from bytes the fixture writers
// made; actors can also be made directly.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorTimer.h"
#include "actors/AnimationList.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"
#include "interpreter/driver/environment.h"
#include "interpreter/memory/script_space.h"
#include "scriptapi/GlobalCode.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptPrelude.h"
#include "scriptapi/ScriptServices.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/EngineTestBed.h"
#include "support/GameFileWriter.h"

class ScriptTest : public ::testing::Test, protected EngineTestBed {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartEngine(new ScriptGameServices, 320, 240));
        ASSERT_TRUE(ScriptApiRegistered());
        InstallActionSets();
        MakeRoot();
        EventSerial = 0;
        InputEvent = 0;
        MeasuredFrameRate = 30;
        Eval("0"); // declares test_value
        CompileMessages.clear();
        SDL_ClearError();
    }
    void TearDown() override
    {
        EXPECT_EQ(ScriptNestingDepth(), 0);
        engine->running = 0;
        engine->ClearGame();
        ReleaseRoot();
        engine->ProcessPendingActorOps();
        ActionSet::DestroyAll();
        EXPECT_EQ(ActorsByName.count, 0);
        CloseEngine();
        InstallActionSetPort(nullptr);
    }

    // An activated actor of the name, of a type.
    Actor* Make(const char* name, uint32_t type = kActorSprite, int32_t width = 0, int32_t height = 0)
    {
        Actor* a = new Actor(EngineString(name), nullptr, type, width, height, nullptr, 0, -1);
        a->PostInit();
        a->Activate(0);
        return a;
    }
    // A script of the text, compiled as a game's action would be.
    Script* Compile(const std::string& text, int declareReferences = 0)
    {
        auto* s = new Script;
        s->text = text;
        s->Compile(declareReferences);
        scripts.push_back(s);
        return s;
    }
    // Runs a game text's top-level statements (the execute flag on); true
    // when it compiled without error.
    static bool RunText(const std::string& text)
    {
        ScriptDriver::SetExecute(true);
        int r = ScriptDriver::CompileText(text.c_str());
        ScriptDriver::SetExecute(false);
        return r == 1;
    }
    // The value of an expression of a game text, through a double the test
    // binds in the script region; NaN when the text did not compile.
    static double Eval(const std::string& expression)
    {
        static double* cell = nullptr;
        if (!cell) {
            cell = static_cast<double*>(script_space_alloc(sizeof(double)));
            ScriptDriver::ParseFormatted("double test_value @ %ld;", long(ScriptAddress(cell)));
        }
        *cell = 0;
        if (!RunText("test_value = (" + expression + ");"))
            return std::nan("");
        return *cell;
    }
    void TearDownScripts()
    {
        for (Script* s : scripts)
            delete s;
        scripts.clear();
    }
    // Loads a game of the description; 1 when the engine read it.
    int LoadGame(const GameDescription& g)
    {
        // The engine reads scripts from the bytes later on.
        gameBytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(gameBytes.data(), int(gameBytes.size()));
        int r = engine->ReadGame(rw, 0);
        SDL_RWclose(rw);
        return r;
    }

    std::vector<Script*> scripts;
    std::vector<uint8_t> gameBytes;
};
