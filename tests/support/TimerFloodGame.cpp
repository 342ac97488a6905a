#include "support/TimerFloodGame.h"

#include "actions/ActionRecord.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

const char* const kReport =
    " { FILE *f = fopen(\"timers.txt\", \"w\");"
    " if (f) { fprintf(f, \"%d %d\\n\", made, ticks); fclose(f); } }";

} // namespace

std::vector<uint8_t> TimerFloodGameBytes(const TimerFloodOptions& options)
{
    PackageDescription p;
    GameDescription g;
    g.version = 55;
    GameStrings strings(g.version, p.vault.MinorVersion());

    for (const char* name : {"holder", "ticker"}) {
        ActorRecordDesc actor;
        actor.name = name;
        g.actors.push_back(IndexedRecord{std::string(name) + ".0", WriteActorRecord(actor, strings)});
    }
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(320, 240, -160, -120), strings)});

    ActionSetDesc holder;
    holder.name = "holder";
    ActionRecordBytes make;
    make.Event(kEventDraw).Action(kActionScript).Text(72, 520, "exMake");
    holder.records.emplace_back(make);
    g.actionSets.push_back(IndexedRecord{"holder", WriteActionSetRecord(holder, strings)});

    ActionSetDesc ticker;
    ticker.name = "ticker";
    AddTimedScript(ticker, g, "tick", options.tickMs, "exTick");
    g.actionSets.push_back(IndexedRecord{"ticker", WriteActionSetRecord(ticker, strings)});

    ScriptRecordDesc makeScript;
    makeScript.name = "exMake";
    makeScript.text = "{ int i; char name[64]; if (made >= " + std::to_string(options.total) +
                      ") { " + (options.destroyHolder ? "DestroyActor(\"Event Actor\"); " : "") +
                      "return; } for (i = 0; i < " + std::to_string(options.perFrame) + " && made < " +
                      std::to_string(options.total) + "; i++) { sprintf(name, \"" + options.prefix +
                      "%d\", made); CreateTimer(\"Event Actor\", name, " + std::to_string(options.intervalMs) +
                      "); made++; }" + kReport + " }";
    g.scripts.push_back(IndexedRecord{makeScript.name, WriteScriptRecord(makeScript, strings)});
    ScriptRecordDesc tickScript;
    tickScript.name = "exTick";
    tickScript.text = std::string("{ ticks++;") + kReport + " }";
    g.scripts.push_back(IndexedRecord{tickScript.name, WriteScriptRecord(tickScript, strings)});

    AddIntVariables(g, {"made", "ticks"});

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    return WritePackage(p);
}
