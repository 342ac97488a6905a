#include "support/SelfLoadGame.h"

#include "support/GameParts.h"

std::vector<uint8_t> SelfLoadGameBytes(const SelfLoadGameOptions& options)
{
    GameParts parts;
    ActorRecordDesc taker;
    taker.name = "taker";
    parts.AddActor(taker);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    parts.AddTimedScriptSet("taker", "take", 20, "exTake");

    // The first firing takes the block and writes the log (and leaves
    // "left.txt" open); the next one writes the count and loads the game
    // again. A count in "loads.txt" thus says that the run which opened
    // "left.txt" has ended.
    const std::string size = std::to_string(options.takeBytes) + "u";
    std::string text = "{ FILE *f; int n = 0, left = 0; char *p;"
                       " if (phase == 1) { phase = 2; f = fopen(\"loads.txt\", \"w\");"
                       " if (f) { fprintf(f, \"%d\\n\", count); fclose(f); }"
                       " if (count < " + std::to_string(options.loads) + ") LoadGame(\"" + options.fileName + "\");"
                       " return; }"
                       " if (phase) return; phase = 1;"
                       " p = malloc(" + size + "); if (p) memset(p, 1, " + size + ");"
                       " f = fopen(\"loads.txt\", \"r\"); if (f) { fscanf(f, \"%d\", &n); fclose(f); }"
                       " f = fopen(\"left.txt\", \"r\"); if (f) { fscanf(f, \"%d\", &left); fclose(f); }"
                       " count = ++n;"
                       " f = fopen(\"log.txt\", \"a\"); if (f) { fprintf(f, \"%d %d %d\\n\", n, p != 0, left); fclose(f); }";
    if (options.leaveFileOpen)
        text += " f = fopen(\"left.txt\", \"w\"); if (f) fprintf(f, \"%d\\n\", n);";
    text += " }";
    parts.AddScript("exTake", text);
    AddIntVariables(parts.game, {"phase", "count"});
    return parts.Bytes();
}
