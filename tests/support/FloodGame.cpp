#include "support/FloodGame.h"

#include <string>

#include "sprite/GxResource.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

// A 12 x 12 square, lit in one frame and dim in the other.
FrameImage Square(int frame)
{
    FrameImage img;
    img.width = img.height = 12;
    img.argb.assign(144, frame ? 0xFF406080u : 0xFF80C0FFu);
    return img;
}

} // namespace

std::vector<uint8_t> FloodGameBytes(const FloodGameOptions& options)
{
    PackageDescription p;
    VaultWriter& v = p.vault;
    SpriteActionRecord blink{"blink", 1, {}};
    for (int i = 0; i < 2; i++)
        blink.frames.push_back(FrameRecord::FromImage(Square(i), 6, 6));
    v.Add("bit", kGxTagSprite, v.SpriteBody("bit", 1, {blink}));

    GameDescription g;
    g.version = 55;
    AnimationRecord animation;
    animation.key = animation.name = "blink";
    animation.source = "bit.bmp";
    animation.params[0] = animation.params[1] = 1;
    animation.params[6] = 4;
    g.animations.push_back(animation);
    GameStrings strings(g.version, v.MinorVersion());

    ActorRecordDesc bit;
    bit.name = "bit";
    AnimationEntryDesc entry;
    entry.globalName = "blink";
    bit.animations.push_back(entry);
    bit.initialAnimation = "blink";
    g.actors.push_back(IndexedRecord{"bit.0", WriteActorRecord(bit, strings)});
    ActorRecordDesc spawner;
    spawner.name = "spawner";
    g.actors.push_back(IndexedRecord{"spawner.0", WriteActorRecord(spawner, strings)});
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(320, 240, -160, -120), strings)});

    ActionSetDesc set;
    set.name = "spawner";
    AddTimedScript(set, g, "flood", options.intervalMs, "exFlood");
    g.actionSets.push_back(IndexedRecord{"spawner", WriteActionSetRecord(set, strings)});

    ScriptRecordDesc script;
    script.name = "exFlood";
    std::string limit = options.maxGameMem ? "pelMaxGameMem = " + std::to_string(options.maxGameMem) + "u; " : "";
    script.text = "{ int i; FILE *f; " + limit + "for (i = 0; i < " + std::to_string(options.perRound) +
                  "; i++) { Actor *a = CreateActor(\"bit\", \"blink\", \"(none)\", \"(none)\", i % 300 - 150,"
                  " i / 300 % 200 - 100, 1); if (a->cloneindex >= 0) made++; else refused++; }"
                  " rounds++; f = fopen(\"flood.txt\", \"w\");"
                  " if (f) { fprintf(f, \"%d %d %d\\n\", rounds, made, refused); fclose(f); } }";
    g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    AddIntVariables(g, {"rounds", "made", "refused"});

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return WritePackage(p);
}
