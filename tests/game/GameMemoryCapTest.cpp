// The game memory cap in the player: the engine switches it on when the
// game starts and off when it stops, so a game's scripts get NULL from
// malloc once their blocks reach pelMaxGameMem, and a script that exhausts
// its memory never ends the player.
#include "EngineTestSupport.h"

#include "GameTestSupport.h"
#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "actors/ScenePort.h"
#include "game/GameVariable.h"
#include "game/PackedFileStreams.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptServices.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/PackageWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

// A game of one actor whose create event runs `text`; the script reports
// through the integer game variables `first` and `second`.
std::vector<uint8_t> ProbeGame(const std::string& text)
{
    PackageDescription p;
    GameDescription g;
    g.version = 55;
    GameStrings strings(g.version, p.vault.MinorVersion());
    ActorRecordDesc probe;
    probe.name = "probe";
    g.actors.push_back(IndexedRecord{"probe.0", WriteActorRecord(probe, strings)});
    ActorRecordDesc other;
    other.name = "other";
    g.actors.push_back(IndexedRecord{"other.0", WriteActorRecord(other, strings)});
    // The view, whose default region loads the actors it sees.
    ActorRecordDesc view;
    view.name = "view";
    view.type = 3;
    view.width = 320;
    view.height = 240;
    view.originX = -160;
    view.originY = -120;
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(view, strings)});
    ActionSetDesc set;
    set.name = "probe";
    ActionRecordBytes run;
    run.Action(kActionScript).Target("Event Actor").Event(kEventCreate).Text(72, 520, "exProbe");
    set.records.emplace_back(run);
    g.actionSets.push_back(IndexedRecord{"probe", WriteActionSetRecord(set, strings)});
    ScriptRecordDesc script;
    script.name = "exProbe";
    script.text = text;
    g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    for (const char* name : {"first", "second"}) {
        VariableRecord v;
        v.name = name;
        v.size = 4;
        g.variables.push_back(v);
    }
    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    return WritePackage(p);
}

// Counts the blocks of `size` that malloc gives (at most `most`) into
// `variable`, keeping them in a chain, then frees them all.
std::string CountBlocks(const char* variable, uint32_t size, uint32_t most)
{
    return "{ void **head = 0; void **p; " + std::string(variable) + " = 0; while (" + variable + " < " +
           std::to_string(most) + " && (p = malloc(" + std::to_string(size) + ")) != 0) { *p = head; head = p; " +
           variable + "++; } while (head) { p = *head; free(head); head = p; } }";
}

class GameMemoryCap : public EngineLoopTest {
protected:
    void SetUp() override
    {
        EngineLoopTest::SetUp();
        InstallActionSets();
        InstallActorScenePort(&scenePort);
        InstallScriptBinding();
        engine->gameFolder = EngineString(dir.path.c_str());
        savedLimit = pelMaxGameMem ? *pelMaxGameMem : XMEM_DEFAULT_LIMIT;
    }
    void TearDown() override
    {
        pack_table_uninstall();
        EngineLoopTest::TearDown();
        if (pelMaxGameMem)
            *pelMaxGameMem = savedLimit;
    }
    // Opens the probe game with this script and runs its first ticks.
    void Play(const std::string& text)
    {
        ASSERT_TRUE(WriteFileBytes(dir / "probe.dat", ProbeGame(text)));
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
    uint32_t savedLimit = XMEM_DEFAULT_LIMIT;
};

} // namespace

TEST_F(GameMemoryCap, TheCapHoldsWhileTheGameRunsAndNotAfter)
{
    EXPECT_FALSE(xmem_game_running);
    ASSERT_NO_FATAL_FAILURE(Play(CountBlocks("first", 1u << 20, 2000) + CountBlocks("second", 4096, 1000000)));
    EXPECT_TRUE(xmem_game_running);
    // 128 MiB holds 128 blocks of 1 MiB or 32768 of 4 KiB, less what the
    // game itself holds.
    EXPECT_GT(Variable("first"), 100);
    EXPECT_LT(Variable("first"), 128);
    EXPECT_GT(Variable("second"), 25000);
    EXPECT_LT(Variable("second"), 32768);
    engine->StartGame(0);
    EXPECT_FALSE(xmem_game_running);
}

TEST_F(GameMemoryCap, AScriptThatFillsTheRegionGetsNullAndTheGameGoesOn)
{
    // Past the region: the script's blocks stop short of what the engine
    // keeps, and new actors still get their variable blocks.
    ASSERT_NO_FATAL_FAILURE(Play("pelMaxGameMem = 4000000000; { void **head = 0; void **p; int i, size; first = 0;"
                                 " for (size = 1048576; size >= 64; size /= 16)"
                                 " while (first < 1000000 && (p = malloc(size)) != 0) { *p = head; head = p; first++; }"
                                 " second = 0; for (i = 0; i < 50; i++) if (CreateActor(\"other\", \"\", \"\", \"\", 0, 0, 0))"
                                 " second++;"
                                 " while (head) { p = *head; free(head); head = p; } }"));
    EXPECT_GT(Variable("first"), 700);
    EXPECT_LT(Variable("first"), 1000000);
    EXPECT_EQ(Variable("second"), 50);
    TickAfter(33);
}
