#include "support/FloodGame.h"

#include <string>

#include "sprite/GxResource.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/AudioFixtures.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/SavedVariablesWriter.h"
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

// A font of solid 6 x 10 glyphs for the codes 32 to 126, 8 pixels apart, in
// lines 12 pixels high.
SpriteActionRecord Glyphs()
{
    SpriteActionRecord glyphs{"NONE", 1, {}};
    for (uint32_t code = 32; code <= 126; code++) {
        FrameImage img;
        img.width = code == 32 ? 0 : 6;
        img.height = code == 32 ? 0 : 10;
        img.argb.assign(size_t(img.width) * size_t(img.height), 0xFFE0E0E0u);
        FrameRecord f = FrameRecord::FromImage(img, 0, 0);
        f.deltaX = 8;
        f.deltaY = code == 32 ? 12 : 0;
        glyphs.frames.push_back(f);
    }
    return glyphs;
}

// The statement that makes one thing in round i (the loop's variable), and
// counts it in `made` or `refused`.
std::string MakeOne(FloodKind kind)
{
    const std::string place = "i % 300 - 150, i / 300 % 200 - 100, 1";
    auto create = [&](const std::string& name, const std::string& animation) {
        return "a = CreateActor(\"" + name + "\", \"" + animation + "\", \"(none)\", \"(none)\", " + place + ");";
    };
    const std::string tally = " if (a->cloneindex >= 0) made++; else refused++;";
    switch (kind) {
    case FloodKind::Clones:
        return create("bit", "blink") + tally;
    case FloodKind::Actors:
        return create("plain", "") + tally;
    case FloodKind::Texts:
        return create("label", "") + " if (a->cloneindex >= 0) { strcpy(a->text, lines); made++; } else refused++;";
    case FloodKind::Canvases:
        return create("pad", "") + tally;
    case FloodKind::Tiles:
        return create("tiled", "") + tally;
    case FloodKind::Regions:
        return create("zone", "") + tally;
    case FloodKind::Paths:
        return create("walker", "blink") + " if (a->cloneindex >= 0) { made++;"
               " MoveTo(a->clonename, 140 - i % 300, 90 - i / 300 % 200, 0.5, \"Game Center\", \"rock\"); }"
               " else refused++;";
    case FloodKind::Timers:
        return "sprintf(name, \"t%d\", made); CreateTimer(\"Event Actor\", name, 100000); made++;";
    case FloodKind::Sounds:
        // The letters' cases spell the count in binary.
        return "{ int k, bit = 0; strcpy(name, \"" + std::string(kFloodSoundName) + "\");"
               " for (k = 0; name[k]; k++) if (name[k] >= 'a' && name[k] <= 'z') {"
               " if ((made >> bit) & 1) name[k] = name[k] - 32; bit++; }"
               " PlaySound(name, 0.0, 1); made++; }";
    case FloodKind::SavedVars:
        return "saveVars(\"" + std::string(kFloodSavedName) + "\", \"flood\"); made++;";
    }
    return "";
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
    v.Add("walker", kGxTagSprite, v.SpriteBody("walker", 2, {blink}));
    v.Add("rock", kGxTagSprite, v.SpriteBody("rock", 3, {blink}));
    v.Add("tiled", kGxTagSprite, v.SpriteBody("tiled", 4, {blink}));
    v.Add("flood font", kGxTagFont, v.FontBody("flood font", 5, {Glyphs()}, 32, 0, 32));

    GameDescription g;
    g.version = 55;
    AnimationRecord animation;
    animation.key = animation.name = "blink";
    animation.source = "bit.bmp";
    animation.params[0] = animation.params[1] = 1;
    animation.params[6] = 4;
    g.animations.push_back(animation);
    GameStrings strings(g.version, v.MinorVersion());

    auto add = [&](const ActorRecordDesc& a) {
        g.actors.push_back(IndexedRecord{a.name + ".0", WriteActorRecord(a, strings)});
    };
    auto animated = [&](const std::string& name) {
        ActorRecordDesc a;
        a.name = name;
        AnimationEntryDesc entry;
        entry.globalName = "blink";
        a.animations.push_back(entry);
        a.initialAnimation = "blink";
        return a;
    };
    add(animated("bit"));
    add(animated("walker"));
    add(animated("rock"));
    ActorRecordDesc plain;
    plain.name = "plain";
    add(plain);
    ActorRecordDesc label;
    label.name = "label";
    label.text = ActorTextDesc{"x", "flood font"};
    add(label);
    ActorRecordDesc pad;
    pad.name = "pad";
    pad.type = 1;
    pad.width = pad.height = 16;
    add(pad);
    ActorRecordDesc tiled = animated("tiled");
    TileMatrixDesc tiles;
    tiles.name = "blink";
    tiles.names = {"blink"};
    for (int32_t k = 0; k < 200; k++)
        tiles.tiles.push_back(TileDesc{k, 0, uint8_t(k % 2), 12 * (k % 20), 12 * (k / 20)});
    tiled.tiles = tiles;
    add(tiled);
    ActorRecordDesc zone;
    zone.name = "zone";
    zone.type = 5;
    zone.width = zone.height = 40;
    add(zone);
    ActorRecordDesc spawner;
    spawner.name = "spawner";
    add(spawner);
    add(ViewActorDesc(320, 240, -160, -120));

    ActionSetDesc set;
    set.name = "spawner";
    AddTimedScript(set, g, "flood", options.intervalMs, "exFlood");
    g.actionSets.push_back(IndexedRecord{"spawner", WriteActionSetRecord(set, strings)});
    if (options.timerPerClone) {
        ActionSetDesc own;
        own.name = "bit";
        AddTimedScript(own, g, "own", 1000000, "exOwn");
        g.actionSets.push_back(IndexedRecord{"bit", WriteActionSetRecord(own, strings)});
        ScriptRecordDesc idle;
        idle.name = "exOwn";
        idle.text = "{ }";
        g.scripts.push_back(IndexedRecord{idle.name, WriteScriptRecord(idle, strings)});
    }

    ScriptRecordDesc script;
    script.name = "exFlood";
    std::string limit = options.maxGameMem ? "pelMaxGameMem = " + std::to_string(options.maxGameMem) + "u; " : "";
    script.text = "{ int i, k; Actor *a; char name[64]; static char lines[256]; FILE *f; " + limit +
                  // 120 lines of one letter each.
                  "for (k = 0; k < 119; k++) { lines[2 * k] = 'x'; lines[2 * k + 1] = 10; } lines[238] = 'x';"
                  " for (i = 0; i < " + std::to_string(options.perRound) + "; i++) { " + MakeOne(options.kind) +
                  " } rounds++; f = fopen(\"flood.txt\", \"w\");"
                  " if (f) { fprintf(f, \"%d %d %d\\n\", rounds, made, refused); fclose(f); } }";
    g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    AddIntVariables(g, {"rounds", "made", "refused"});
    VariableRecord kept;
    kept.name = "kept";
    kept.group = "flood";
    kept.size = 4;
    g.variables.push_back(kept);

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return WritePackage(p);
}

std::vector<uint8_t> FloodSoundFile()
{
    return PackedSoundFile(WavFile(SineSamples(11025, 22050, 440, 8000, 1), 22050, 1), SoundPacking::Plain);
}

std::vector<uint8_t> FloodSavedFile(uint32_t records, uint32_t recordBytes)
{
    std::vector<SavedRecord> all;
    for (uint32_t i = 0; i < records; i++) {
        SavedRecord r;
        r.name = "held" + std::to_string(i);
        r.type = 2;
        r.count = recordBytes / 256;
        r.size = r.count * 256;
        r.group = "other";
        r.data.assign(r.size, uint8_t('a' + i % 26));
        all.push_back(std::move(r));
    }
    return WriteSavedVariables(all);
}
