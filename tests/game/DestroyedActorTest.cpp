// A destroyed actor stays destroyed while a script goes on naming it. The
// game file's actor index answers a bare name (ship) with the record of one
// of its clones (ship.3); destroying that clone closes the bare name too,
// while a bare name that still leads to a record nobody destroyed keeps
// loading it. A load of the game brings every actor back.
#include <cstring>
#include <set>

#include "ScriptedGame.h"

namespace {

constexpr int32_t kBossX = 50, kBossY = 60;

// What a step does before its frames: nothing, destroy the actor of a
// name, or load the game again.
struct DestroyStep {
    std::string act; // "", an actor name, or "LoadGame"
    int32_t seen;    // what the draw script reads once the act is done
    std::set<std::string> present; // the bosses and ships there are, all alive and shown
};

struct DestroyRow {
    const char* what;
    std::string draw; // the draw script, after the act of its step
    std::vector<std::string> loadedAtStart; // one region that loads these; empty: every actor
    std::vector<DestroyStep> steps;
};

// A packaged game: boss.0 at (kBossX, kBossY), ship.0 to ship.3 in this
// order (so the index answers ship with ship.3), and probe.0 whose draw
// script destroys the actor named in the text variable `doomed`, loads the
// game again when `reload` is set, then runs `draw`, which reports through
// the variable `seen`. The script's record lists the actor names its text
// holds, as the authoring tool does.
std::vector<uint8_t> DestroyingGameBytes(const DestroyRow& row)
{
    PackageDescription p;
    GameDescription g;
    g.version = 55;
    GameStrings strings(g.version, p.vault.MinorVersion());
    auto actor = [&](const char* name, int32_t index, int32_t x, int32_t y) {
        ActorRecordDesc a;
        a.name = name;
        a.cloneIndex = index;
        a.originX = x;
        a.originY = y;
        g.actors.push_back(
            IndexedRecord{std::string(name) + "." + std::to_string(index), WriteActorRecord(a, strings)});
    };
    actor("boss", 0, kBossX, kBossY);
    for (int32_t i = 0; i < 4; i++)
        actor("ship", i, 10 * i, 100);
    actor("probe", 0, 0, 0);
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(320, 240, -160, -120), strings)});
    if (!row.loadedAtStart.empty()) {
        RegionRecord region{-1000, -1000, 2000, 2000, 1, {"probe.0"}};
        region.names.insert(region.names.end(), row.loadedAtStart.begin(), row.loadedAtStart.end());
        g.regions.push_back(region);
    }

    ScriptRecordDesc script;
    script.name = "exDraw";
    script.text = "if (strlen(doomed) > 0) { DestroyActor(doomed); strcpy(doomed, \"\"); }\n"
                  "if (reload) LoadGame(\"destroyed.dat\");\n" +
                  row.draw;
    for (const char* name : {"boss", "ship", "probe"})
        if (script.text.find(name) != std::string::npos)
            script.references.push_back(name);
    g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    ActionSetDesc set;
    set.name = "probe";
    ActionRecordBytes run;
    run.Action(kActionScript).Target("Event Actor").Event(kEventDraw).Text(72, 520, "exDraw");
    set.records.emplace_back(run);
    g.actionSets.push_back(IndexedRecord{set.name, WriteActionSetRecord(set, strings)});
    AddIntVariables(g, {"seen", "reload"});
    g.variables.push_back(VariableRecord{"doomed", 2, 0, 256, ""});

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    return WritePackage(p);
}

class DestroyedActor : public ScriptedGame {
protected:
    // The first game opens as the package opener opens it; each next one
    // as a script's LoadGame loads it.
    void Open(const DestroyRow& row)
    {
        ASSERT_TRUE(WriteFileBytes(dir / "destroyed.dat", DestroyingGameBytes(row)));
        if (!opened) {
            opened = true;
            ASSERT_EQ(engine->OpenGame(EngineString("destroyed")), 1) << SDL_GetError();
            return;
        }
        engine->loadPath = EngineString("destroyed.dat");
        SDL_Event e = {};
        e.type = kLoadGameEvent;
        ASSERT_EQ(engine->HandleEvent(e), 1) << SDL_GetError();
    }
    // One frame, then the game loads that its script asked for.
    void Frame()
    {
        TickAfter(33);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == kLoadGameEvent) {
                ASSERT_EQ(engine->HandleEvent(e), 1) << SDL_GetError();
            }
        }
    }
    void Act(const std::string& act)
    {
        if (act == "LoadGame") {
            SetInt("reload", 1);
        } else if (!act.empty()) {
            GameVariable* v = engine->gameVariables.Find(EngineString("doomed"));
            ASSERT_TRUE(v && v->data && v->size > act.size());
            std::memcpy(v->data, act.c_str(), act.size() + 1);
        }
    }
    void SetInt(const char* name, int32_t value)
    {
        GameVariable* v = engine->gameVariables.Find(EngineString(name));
        ASSERT_TRUE(v && v->data && v->size == 4);
        std::memcpy(v->data, &value, 4);
    }
    // The clone names of the bosses and ships there are. Each is alive
    // and shown, and a boss stands where the game file puts it.
    std::set<std::string> Present()
    {
        std::set<std::string> out;
        for (const char* name : {"boss", "ship"})
            if (ActorList* list = ActorsByName.FindStr(name))
                for (Actor* a : *list) {
                    out.insert(a->cloneName.GetChars());
                    EXPECT_TRUE(a->IsAlive()) << a->cloneName.GetChars();
                    GxImage* node = a->ImageNode();
                    EXPECT_TRUE(node && node->visible) << a->cloneName.GetChars();
                    if (a->name.EqualsChars("boss")) {
                        EXPECT_EQ(a->vars->x, kBossX);
                        EXPECT_EQ(a->vars->y, kBossY);
                    }
                }
        return out;
    }

    bool opened = false;
};

} // namespace

TEST_F(DestroyedActor, StaysDestroyedWhileAScriptNamesItUntilTheGameLoadsAgain)
{
    const std::set<std::string> all = {"boss.0", "ship.0", "ship.1", "ship.2", "ship.3"};
    const std::set<std::string> ships = {"ship.0", "ship.1", "ship.2", "ship.3"};
    const std::vector<DestroyRow> rows = {
        // A name without an actor reads the empty record.
        {"boss.x", "seen = boss.x;", {}, {{"", kBossX, all}, {"boss", 0, ships}}},
        {"ActorCount", "seen = ActorCount(\"boss\");", {}, {{"", 1, all}, {"boss", 0, ships}}},
        {"getclone", "seen = getclone(\"boss.0\")->cloneindex;", {}, {{"", 0, all}, {"boss", -1, ships}}},
        {"LoadGame of the same game",
         "seen = ActorCount(\"boss\");",
         {},
         {{"", 1, all}, {"boss", 0, ships}, {"LoadGame", 1, all}, {"boss", 0, ships}, {"LoadGame", 1, all}}},
        // The script's ship is the last ship that came alive, then the
        // first one left. The index answers ship with ship.3's record:
        // destroyed last, it closes the bare name last.
        {"ship.0 to ship.3",
         "seen = ActorCount(\"ship\") * 10 + ship.cloneindex;",
         {},
         {{"", 43, all},
          {"ship.0", 31, {"boss.0", "ship.1", "ship.2", "ship.3"}},
          {"ship.1", 22, {"boss.0", "ship.2", "ship.3"}},
          {"ship.2", 13, {"boss.0", "ship.3"}},
          {"ship.3", -1, {"boss.0"}},
          {"", -1, {"boss.0"}}}},
        // Destroyed first, ship.3 closes the bare name while the others
        // still answer to it.
        {"ship.3 to ship.0",
         "seen = ActorCount(\"ship\") * 10 + ship.cloneindex;",
         {},
         {{"", 43, all},
          {"ship.3", 30, {"boss.0", "ship.0", "ship.1", "ship.2"}},
          {"ship.2", 20, {"boss.0", "ship.0", "ship.1"}},
          {"ship.1", 10, {"boss.0", "ship.0"}},
          {"ship.0", -1, {"boss.0"}},
          {"", -1, {"boss.0"}}}},
        // Only ship.0 is loaded at the start. Once it is gone, ship still
        // leads to ship.3's record, which nobody destroyed: it loads.
        {"ship with ship.3 not loaded yet",
         "seen = ActorCount(\"ship\") * 10 + ship.cloneindex;",
         {"ship.0"},
         {{"", 10, {"ship.0"}}, {"ship.0", 13, {"ship.3"}}, {"ship.3", -1, {}}, {"", -1, {}}}},
    };
    for (const DestroyRow& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(Open(row));
        for (const DestroyStep& step : row.steps) {
            SCOPED_TRACE("after \"" + step.act + "\"");
            ASSERT_NO_FATAL_FAILURE(Act(step.act));
            // The act, and the frame that ends what it destroyed. A game's
            // actors come in at its second frame and answer from its third:
            // a load takes one frame more.
            ASSERT_NO_FATAL_FAILURE(Frame());
            ASSERT_NO_FATAL_FAILURE(Frame());
            if (step.act == "LoadGame") {
                ASSERT_NO_FATAL_FAILURE(Frame());
            }
            // Every later frame names the actors again and finds the same.
            for (int frame = 0; frame < 3; frame++) {
                ASSERT_NO_FATAL_FAILURE(Frame());
                EXPECT_EQ(Variable("seen"), step.seen) << "frame " << frame;
                EXPECT_EQ(Present(), step.present) << "frame " << frame;
            }
        }
    }
}
