// Shared set-up of the script binding's tests: a dummy-video screen with a
// render engine and a vault, a game engine with the script binding's
// services (which register the script API once per process and put the
// binding behind the actors' and the actions' script ports), the root
// actor and the action sets. Games are read from bytes the fixture writers
// made; actors can also be made directly.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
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
#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/vm.h"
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
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

// The looks that host work takes at its run's limit (vm_time_expired),
// counted through the run limit's look hook while the probe lives; at look
// `raiseAt` (none for 0) the time bit is raised, as the watchdog raises it
// at the limit, so the run stops there whatever the watchdog's scheduling.
class RunLookProbe {
public:
    explicit RunLookProbe(size_t raiseAt)
    {
        raiseAt_ = raiseAt;
        looks_ = 0;
        run_limit_look_hook.store(Look);
    }
    ~RunLookProbe() { run_limit_look_hook.store(nullptr); }
    RunLookProbe(const RunLookProbe&) = delete;
    RunLookProbe& operator=(const RunLookProbe&) = delete;

    size_t Looks() const { return looks_; }

private:
    static void Look()
    {
        if (++looks_ == raiseAt_)
            run_limit_word.fetch_or(RUN_TIME_EXPIRED);
    }
    static inline size_t looks_ = 0, raiseAt_ = 0;
};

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
    // Runs `text` and then `textNumber = 7;` for the actor (the event actor
    // meanwhile) under a limit that the run never reaches by itself, with
    // the time bit raised at look `at` of the text's long host work, where
    // that work must be under way: the work looks at the limit that often
    // and gives up at that look (its callers may look again to tell a stop
    // from a failure, but no step follows), the
    // run stops with the time-limit message before the assignment, and the
    // processor time of those steps stays within a margin that holds in a
    // sanitizer build.
    void ExpectWorkStopsAtLook(const std::string& text, Actor* actor, size_t at = 20)
    {
        Script* s = Compile(text + " textNumber = 7;");
        ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
        actor->vars->textNumber = 0;
        CompileMessages.clear();
        const uint32_t saved = vm_time_limit();
        vm_set_time_limit(kUnreachedLimitMs);
        CurrentEventActor = actor;
        const ThreadProcessorClock processor;
        const ProcessorTime start = processor.Now();
        size_t looks = 0;
        {
            RunLookProbe probe(at);
            s->Execute(actor, nullptr);
            looks = probe.Looks();
        }
        const ProcessorTime took = processor.Now() - start;
        CurrentEventActor = nullptr;
        vm_set_time_limit(saved);
        EXPECT_GE(looks, at) << "the work ended first: " << CompileMessages;
        EXPECT_LE(looks, at + kLooksAfterTheStop) << "looks after the one that saw the limit";
        EXPECT_NE(
            CompileMessages.find("Script stopped: it ran for more than " + std::to_string(kUnreachedLimitMs) + " ms"),
            std::string::npos)
            << CompileMessages;
        EXPECT_NE(actor->vars->textNumber, 7);
        EXPECT_LT(took, kStopMargin) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                     << " ms of processor time";
    }
    static constexpr uint32_t kUnreachedLimitMs = 600000;
    static constexpr size_t kLooksAfterTheStop = 4;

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
