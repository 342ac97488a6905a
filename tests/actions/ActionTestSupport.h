// Shared set-up of the action tests: a dummy-video screen with a render
// engine and a vault, a game engine with the actions' services, the root
// actor, the action sets behind the actors' port, and recorders behind the
// actions' own ports (scripts, network, sound, MoveTo, tiles). Sets are read
// from bytes the fixture writer made, from memory or through a game file.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionPending.h"
#include "actions/ActionPorts.h"
#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actions/KeyState.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorTimer.h"
#include "actors/AnimationList.h"
#include "actors/RectNode.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/EngineTestBed.h"
#include "support/ActionSetLoader.h"
#include "support/ActionSetWriter.h"
#include "support/GameFileWriter.h"

// A script of the tests: its name, and what its runs answer.
struct FakeScript {
    std::string name;
    int32_t conditional = 0;
    bool usesRandom = false;
    std::function<void(Actor*, Actor*)> body;
};

struct ScriptRun {
    std::string script;
    Actor* eventActor = nullptr;
    Actor* collideActor = nullptr;
    Actor* currentEvent = nullptr;   // the executor's Event Actor during the run
    Actor* currentCollide = nullptr;
    uint8_t input = 0;               // the input-event byte during the run
    uint8_t creating = 0;            // the create-event flag during the run
};

class RecordingScripts : public ActionScriptPort {
public:
    void LoadScriptFromGame(const EngineString& name) override
    {
        loaded.push_back(name.GetChars());
        auto it = onDemand.find(name.GetChars());
        if (it != onDemand.end() && TheEngine)
            TheEngine->scripts.Add(name, Wrap(it->second));
    }
    void DeleteScript(Script* s) override { deleted.push_back(Unwrap(s)->name); }
    bool UsesRandom(Script* s) override { return Unwrap(s)->usesRandom; }
    void Execute(Script* s, Actor* e, Actor* c) override
    {
        FakeScript* f = Unwrap(s);
        runs.push_back(ScriptRun{f->name, e, c, CurrentEventActor, CurrentCollideActor, InputEvent, CreateEventFlag});
        lastConditional = f->conditional;
        if (f->body)
            f->body(e, c);
    }
    int32_t ConditionalResult() override { return lastConditional; }

    static Script* Wrap(FakeScript& s) { return reinterpret_cast<Script*>(&s); }
    static FakeScript* Unwrap(Script* s) { return reinterpret_cast<FakeScript*>(s); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> n;
        for (const ScriptRun& r : runs)
            n.push_back(r.script);
        return n;
    }

    std::vector<ScriptRun> runs;
    std::vector<std::string> loaded, deleted;
    std::map<std::string, FakeScript> onDemand; // what LoadScriptFromGame brings in
    int32_t lastConditional = 0;
};

class RecordingNetwork : public ActionNetworkPort {
public:
    bool HasPeerTransport() override { return transport; }
    void QueueEvent(const NetworkActionNote& n) override { queued.push_back(n); }
    void SendAction(const NetworkActionNote& n) override { sent.push_back(n); }
    bool transport = false;
    std::vector<NetworkActionNote> queued, sent;
};

struct MediaCall {
    bool music;
    std::string path;
    int volume, loops, priority, pan;
};

class RecordingMedia : public ActionMediaPort {
public:
    int PlayMusicOrSound(bool music, const EngineString& path, int volume, int loops, int priority, int pan) override
    {
        calls.push_back({music, path.GetChars(), volume, loops, priority, pan});
        return 7;
    }
    std::vector<MediaCall> calls;
};

struct MoveCall {
    Actor* actor;
    double x, y, velocity;
    std::string relative, avoid;
};

class RecordingMotion : public ActionMotionPort {
public:
    void MoveTo(Actor* a, double x, double y, double v, const EngineString& r, const EngineString& av) override
    {
        calls.push_back({a, x, y, v, r.GetChars(), av.GetChars()});
    }
    std::vector<MoveCall> calls;
};

class FakeTiles : public ActionTilePort {
public:
    GxNode* TileNode(Actor* a) override
    {
        auto it = nodes.find(a);
        return it == nodes.end() ? nullptr : it->second;
    }
    std::map<Actor*, GxNode*> nodes;
};

class ActionTest : public ::testing::Test, protected EngineTestBed {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartEngine(new ActionGameServices, 320, 240));
        InstallActionSets();
        InstallActionScriptPort(&scripts);
        InstallActionNetworkPort(&network);
        InstallActionMediaPort(&media);
        InstallActionMotionPort(&motion);
        InstallActionTilePort(&tiles);
        MakeRoot();
        EventSerial = 0;
        InputEvent = 0;
        ActionDepthRefusals = 0;
        MeasuredFrameRate = 30;
        ResetKeyState();
        SDL_ClearError();
    }
    void TearDown() override
    {
        EXPECT_EQ(ActionDepth, 0);
        EXPECT_EQ(CurrentEventActor, nullptr);
        EXPECT_EQ(CurrentCollideActor, nullptr);
        engine->running = 0;
        engine->clearingInProgress = 1;
        engine->Services().DestroyAllActors();
        ReleaseRoot();
        engine->clearingInProgress = 0;
        engine->ProcessPendingActorOps();
        ActionSet::DestroyAll();
        EXPECT_EQ(ActorsByName.count, 0);
        EXPECT_EQ(LiveTimers.count, 0);
        EXPECT_EQ(AllActionSets.count, 0);
        EXPECT_EQ(PendingHandleCount(), 0);
        EXPECT_EQ(ContactPairCount(), 0);
        CloseEngine();
        InstallActionSetPort(nullptr);
        InstallActionScriptPort(nullptr);
        InstallActionNetworkPort(nullptr);
        InstallActionMediaPort(nullptr);
        InstallActionMotionPort(nullptr);
        InstallActionTilePort(nullptr);
    }

    // A set read from its record bytes in memory.
    ActionSet* LoadSet(const ActionSetDesc& d, uint32_t version = 55)
    {
        ActionSet* set = LoadActionSetRecord(d, version);
        if (!set)
            ADD_FAILURE() << "the set " << d.name << " did not load: " << SDL_GetError();
        return set;
    }
    static LoadSwitchSet SwitchesOf(uint32_t version)
    {
        LoadSwitchSet s;
        s.gameFileVersion = version;
        s.countedStrings = version >= 15;
        s.stringsScrambled = version >= 16;
        return s;
    }
    // Reads a game file whose action-set index holds these sets; they load
    // on demand.
    void ReadGameWithSets(const std::vector<ActionSetDesc>& sets, uint32_t version = 55)
    {
        GameDescription g;
        g.version = version;
        GameStrings s(version);
        if (version <= 8) {
            g.rawActionSets = WriteActionSetSection(sets, s);
        } else {
            for (const ActionSetDesc& d : sets)
                g.actionSets.push_back(IndexedRecord{d.name, WriteActionSetRecord(d, s)});
        }
        ReadGameOf(g);
    }
    // Reads a game file whose action-set index is given entry by entry
    // (keys that differ from the names the records hold, lying offsets).
    void ReadGameWithIndex(const std::vector<IndexedRecord>& index)
    {
        GameDescription g;
        g.version = 55;
        g.actionSets = index;
        ReadGameOf(g);
    }
    void ReadGameOf(const GameDescription& g)
    {
        gameBytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(gameBytes.data(), static_cast<int>(gameBytes.size()));
        ASSERT_NE(rw, nullptr);
        int r = engine->ReadGame(rw, 0);
        SDL_RWclose(rw);
        ASSERT_EQ(r, 1) << SDL_GetError();
        // Reading a game clears the previous one's scripts: the test's come back.
        for (auto& [name, script] : fakeScripts)
            engine->scripts.Add(EngineString(name.c_str()), RecordingScripts::Wrap(script));
    }

    // An activated actor of the name with the set (held), of a type; region
    // actors (box collision) get the size and the place given.
    Actor* Make(const char* name, ActionSet* set, uint32_t type = kActorSprite)
    {
        Actor* a = new Actor(EngineString(name), nullptr, type, 0, 0, set, 0, -1);
        a->PostInit();
        a->Activate(0);
        return a;
    }
    Actor* MakeBox(const char* name, ActionSet* set, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        Actor* a = Make(name, set, kActorRegionFilled);
        a->rectNode->MoveAndResize(0, 0, w, h);
        a->SetPos(x, y, 0);
        a->anteriorX = x;
        a->anteriorY = y;
        return a;
    }
    // A canvas actor showing a filled disc of the diameter given (pixels
    // outside it have alpha 0).
    Actor* MakeDisc(const char* name, ActionSet* set, int32_t x, int32_t y, int32_t diameter)
    {
        auto* r = new GxCanvasResource(EngineString(name), diameter, diameter);
        double c = (diameter - 1) / 2.0;
        for (int32_t py = 0; py < diameter; py++)
            for (int32_t px = 0; px < diameter; px++) {
                double dx = px - c, dy = py - c;
                r->block.pixels[py * diameter + px] = dx * dx + dy * dy <= c * c + c ? 0xFF00FF00u : 0;
            }
        engine->vault->AddResource(r);
        Actor* a = Make(name, set, kActorCanvas);
        a->SetPos(x, y, 0);
        a->anteriorX = x;
        a->anteriorY = y;
        return a;
    }
    void Drain() { engine->ProcessPendingActorOps(); }
    void UpdateTree() { render->tree->UpdateAll(); }
    FakeScript& AddScript(const std::string& name, int32_t conditional = 0)
    {
        FakeScript& s = fakeScripts[name];
        s.name = name;
        s.conditional = conditional;
        engine->scripts.Add(EngineString(name.c_str()), RecordingScripts::Wrap(s));
        return s;
    }

    RecordingScripts scripts;
    RecordingNetwork network;
    RecordingMedia media;
    RecordingMotion motion;
    FakeTiles tiles;
    std::map<std::string, FakeScript> fakeScripts;
    std::vector<uint8_t> gameBytes;
};

// Records of the common kinds, written from the format.
inline StoredActionRecord ScriptOn(int32_t event, const std::string& script, const std::string& eventName = "")
{
    StoredActionRecord r;
    r.record.Action(kActionScript).Target("Event Actor").Event(event).Text(72, 520, script);
    if (!eventName.empty())
        r.record.EventName(eventName, event == kEventCollision || event == kEventCollisionFinish ? 30 : 32);
    return r;
}

inline StoredActionRecord KeyScript(int32_t event, int32_t key, const std::string& script, uint8_t noRepeat = 0,
                                    const std::vector<uint16_t>& keys = {})
{
    StoredActionRecord r;
    r.record.Action(kActionScript).Target("Event Actor").Event(event).Key(key).U8(44, noRepeat).Text(72, 520, script);
    if (!keys.empty())
        r.record.KeyList(keys);
    return r;
}
