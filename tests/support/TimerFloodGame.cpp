/*
 * Generates two scripts that share the counters `made` and `ticks`: exMake adds timers in batches,
 * exTick counts events, and both end in the same report text.
 */
#include "support/TimerFloodGame.h"

#include "support/GameParts.h"

namespace {

// The braces give `f` a block of its own, so the text can follow statements in either script.
const char* const kReport =
    " { FILE *f = fopen(\"timers.txt\", \"w\");"
    " if (f) { fprintf(f, \"%d %d\\n\", made, ticks); fclose(f); } }";

} // namespace

std::vector<uint8_t> TimerFloodGameBytes(const TimerFloodOptions& options)
{
    GameParts parts;
    for (const char* name : {"holder", "ticker"}) {
        ActorRecordDesc actor;
        actor.name = name;
        parts.AddActor(actor);
    }
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    parts.AddDrawScriptSet("holder", "exMake");
    parts.AddTimedScriptSet("ticker", "tick", options.tickMs, "exTick");

    // The check for the total comes first and returns before the report: with 40000 timers at 200
    // a frame, the 201st run makes and writes nothing.
    parts.AddScript("exMake", "{ int i; char name[64]; if (made >= " + std::to_string(options.total) + ") { " +
                                  (options.destroyHolder ? "DestroyActor(\"Event Actor\"); " : "") +
                                  "return; } for (i = 0; i < " + std::to_string(options.perFrame) + " && made < " +
                                  std::to_string(options.total) + "; i++) { sprintf(name, \"" + options.prefix +
                                  "%d\", made); CreateTimer(\"Event Actor\", name, " +
                                  std::to_string(options.intervalMs) + "); made++; }" + kReport + " }");
    parts.AddScript("exTick", std::string("{ ticks++;") + kReport + " }");
    AddIntVariables(parts.game, {"made", "ticks"});
    return parts.Bytes();
}
