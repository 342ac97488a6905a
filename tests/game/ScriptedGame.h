// A small scripted game for engine tests that play real scripts: an actor
// "probe" whose create event runs one script (and its draw event another,
// when one is given), an actor "other" whose
// destroy event and create event may run others, the view that loads both,
// and global code when it is given. Scripts report through the integer game
// variables `first` and `second`, beside the variables given. The fixture opens the game as the package
// opener does and runs its first ticks with the player's own action sets and
// script binding.
#pragma once
#include <algorithm>

#include "EngineTestSupport.h"

#include "GameTestSupport.h"
#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "actors/ScenePort.h"
#include "game/GameVariable.h"
#include "game/PackedFileStreams.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/ScriptServices.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/PackageWriter.h"
#include "support/ScriptRecordWriter.h"

inline std::vector<uint8_t> ScriptedGameBytes(const std::string& onCreate, const std::string& onOtherDestroyed,
                                              const std::string& onOtherCreated = "",
                                              const GlobalCodeSection& globalCode = {},
                                              const std::string& onProbeDrawn = "",
                                              const std::vector<VariableRecord>& variables = {})
{
    PackageDescription p;
    GameDescription g;
    g.version = 55;
    g.globalCode = globalCode;
    GameStrings strings(g.version, p.vault.MinorVersion());
    for (const char* name : {"probe", "other"}) {
        ActorRecordDesc a;
        a.name = name;
        g.actors.push_back(IndexedRecord{std::string(name) + ".0", WriteActorRecord(a, strings)});
    }
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(320, 240, -160, -120), strings)});
    const struct {
        const char* actor;
        int32_t event;
        const char* script;
        const std::string& text;
    } handlers[] = {{"probe", kEventCreate, "exProbe", onCreate},
                    {"other", kEventDestroyActor, "exOther", onOtherDestroyed},
                    {"other", kEventCreate, "exOtherCreated", onOtherCreated},
                    {"probe", kEventDraw, "exProbeDrawn", onProbeDrawn}};
    std::vector<ActionSetDesc> sets;
    for (const auto& h : handlers) {
        if (h.text.empty())
            continue;
        auto set = std::find_if(sets.begin(), sets.end(), [&](const ActionSetDesc& s) { return s.name == h.actor; });
        if (set == sets.end()) {
            sets.emplace_back();
            set = sets.end() - 1;
            set->name = h.actor;
        }
        ActionRecordBytes run;
        run.Action(kActionScript).Target("Event Actor").Event(h.event).Text(72, 520, h.script);
        set->records.emplace_back(run);
        ScriptRecordDesc script;
        script.name = h.script;
        script.text = h.text;
        g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    }
    for (const ActionSetDesc& set : sets)
        g.actionSets.push_back(IndexedRecord{set.name, WriteActionSetRecord(set, strings)});
    AddIntVariables(g, {"first", "second"});
    g.variables.insert(g.variables.end(), variables.begin(), variables.end());
    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    return WritePackage(p);
}

class ScriptedGame : public EngineLoopTest {
protected:
    void SetUp() override
    {
        EngineLoopTest::SetUp();
        InstallActionSets();
        InstallActorScenePort(&scenePort);
        InstallScriptBinding();
        engine->gameFolder = EngineString(dir.path.c_str());
    }
    void TearDown() override
    {
        pack_table_uninstall();
        EngineLoopTest::TearDown();
    }
    // Opens the game with these scripts and runs its first two ticks.
    void Play(const std::string& onCreate, const std::string& onOtherDestroyed = "",
              const std::string& onOtherCreated = "")
    {
        ASSERT_TRUE(WriteFileBytes(dir / "probe.dat", ScriptedGameBytes(onCreate, onOtherDestroyed, onOtherCreated)));
        ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
    }
    int32_t Variable(const char* name)
    {
        const GameVariable* v = engine->gameVariables.Find(EngineString(name));
        return v && v->data && v->size == 4 ? *reinterpret_cast<const int32_t*>(v->data) : -1;
    }

    ScratchFolder dir;
    ScenePort scenePort;
};

// A scripted game that fills the game's memory: the count of what it makes
// takes seconds on a busy machine, and a run's clock starts with the run, so
// the scripts run without a time limit; the game's memory limit is set back
// at the end.
class MemoryFillingGame : public ScriptedGame {
protected:
    void SetUp() override
    {
        ScriptedGame::SetUp();
        savedLimit = pelMaxGameMem ? *pelMaxGameMem : XMEM_DEFAULT_LIMIT;
        savedTimeLimit = vm_time_limit();
        vm_set_time_limit(0);
    }
    void TearDown() override
    {
        vm_set_time_limit(savedTimeLimit);
        ScriptedGame::TearDown();
        if (pelMaxGameMem)
            *pelMaxGameMem = savedLimit;
    }

    uint32_t savedLimit = XMEM_DEFAULT_LIMIT;
    uint32_t savedTimeLimit = 0;
};
