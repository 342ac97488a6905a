/*
 * Assembles flood games as bytes, together with the sound and saved-variable files that two of the
 * kinds use. The loops and counters that do the flooding are C-like script text built from the
 * options, so they run in the player and not here. FloodGameBytes puts the one statement from
 * MakeOne into a counted loop, adds the finale and the report, and hangs the script on a timer of
 * the spawner. Actor names inside the script strings have to match the records added to the
 * package.
 */
#include "support/FloodGame.h"

#include <string>

#include "sprite/GxResource.h"
#include "support/AudioFixtures.h"
#include "support/GameParts.h"
#include "support/PackageWriter.h"
#include "support/SanitizedBuild.h"
#include "support/SavedVariablesWriter.h"

namespace {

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
        // The space has no pixels but still advances by 8, and it is the one glyph that carries
        // the line height.
        f.deltaY = code == 32 ? 12 : 0;
        glyphs.frames.push_back(f);
    }
    return glyphs;
}

// The statement that makes one thing in round i (the loop's variable), and
// counts it in `made` or `refused`.
std::string MakeOne(FloodKind kind)
{
    // Evaluated left to right: i = 301 gives x = 1 - 150 = -149 and y = 1 - 100 = -99. The places
    // form a grid of 300 by 200 and repeat after 60,000 things.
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
    // Only an accepted clone gets the text; `lines` is filled before the loop starts.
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
    // `made` goes on counting across rounds, so the names t0, t1, t2 stay new.
    case FloodKind::Timers:
        return "sprintf(name, \"t%d\", made); CreateTimer(\"Event Actor\", name, 100000); made++;";
    // Bit n of `made` raises letter n, counted from 0 and passing over the dot: made = 5 has bits
    // 0 and 2 set and gives "SoUndeffect.wav". The 14 letters allow 16,384 spellings before one
    // returns. The name is copied afresh each time because the test finds small letters only.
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

// The template whose clones a kind makes; the spawner for the others.
std::string TemplateName(FloodKind kind)
{
    switch (kind) {
    case FloodKind::Clones:
        return "bit";
    case FloodKind::Actors:
        return "plain";
    case FloodKind::Texts:
        return "label";
    case FloodKind::Canvases:
        return "pad";
    case FloodKind::Tiles:
        return "tiled";
    case FloodKind::Regions:
        return "zone";
    case FloodKind::Paths:
        return "walker";
    default:
        return "spawner";
    }
}

// For a kind without a template, DestroyByName names the spawner, the actor whose timer runs this
// very script.
std::string FinaleStatement(const FloodGameOptions& options)
{
    if (options.finale == FloodFinale::LoadGame)
        return "LoadGame(\"" + options.nextGame + "\");";
    return "DestroyActor(\"" + TemplateName(options.kind) + "\");";
}

} // namespace

std::vector<uint8_t> FloodGameBytes(const FloodGameOptions& options)
{
    GameParts parts;
    const char* const sprites[] = {"bit", "walker", "rock", "tiled"};
    for (uint32_t i = 0; i < 4; i++)
        parts.AddBlinkingSprite(sprites[i], i + 1, 12, 0xFF80C0FFu, 0xFF406080u);
    VaultWriter& v = parts.package.vault;
    v.Add("flood font", kGxTagFont, v.FontBody("flood font", 5, {Glyphs()}, 32, 0, 32));
    parts.AddBlinkAnimation("bit");

    ActorRecordDesc bit = BlinkingActorDesc("bit");
    bit.createAtStartup = options.bitAtStartup ? 1 : 0;
    parts.AddActor(bit);
    parts.AddActor(BlinkingActorDesc("walker"));
    parts.AddActor(BlinkingActorDesc("rock"));
    ActorRecordDesc plain;
    plain.name = "plain";
    parts.AddActor(plain);
    ActorRecordDesc label;
    label.name = "label";
    label.text = ActorTextDesc{"x", "flood font"};
    parts.AddActor(label);
    ActorRecordDesc pad;
    pad.name = "pad";
    pad.type = 1;
    pad.width = pad.height = 16;
    parts.AddActor(pad);
    ActorRecordDesc tiled = BlinkingActorDesc("tiled");
    // Twenty tiles to a row, 12 pixels apart, in ten rows: k = 25 lands at x = 60, y = 12. The
    // third value alternates between 0 and 1.
    TileMatrixDesc tiles;
    tiles.name = "blink";
    tiles.names = {"blink"};
    for (int32_t k = 0; k < 200; k++)
        tiles.tiles.push_back(TileDesc{k, 0, uint8_t(k % 2), 12 * (k % 20), 12 * (k / 20)});
    tiled.tiles = tiles;
    parts.AddActor(tiled);
    ActorRecordDesc zone;
    zone.name = "zone";
    zone.type = 5;
    zone.width = zone.height = 40;
    parts.AddActor(zone);
    ActorRecordDesc spawner;
    spawner.name = "spawner";
    parts.AddActor(spawner);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    parts.AddTimedScriptSet("spawner", "flood", options.intervalMs, "exFlood");
    if (options.timerPerClone) {
        parts.AddTimedScriptSet("bit", "own", 1000000, "exOwn");
        parts.AddScript("exOwn", "{ }");
    }

    // Stands at the head of exFlood, so the limit is set before anything is made, and set again in
    // each run.
    const std::string limit = GameMemLimitStatement(options.maxGameMem);
    // Made no more than finaleAt; the round that finds them made does the
    // finale instead.
    const std::string finaleAt = std::to_string(options.finaleAt);
    // With perRound 20,000 and finaleAt 65,000, and nothing refused, rounds end at 20,000, 40,000,
    // 60,000 and 65,000, and the fifth does the finale. Refused things do not raise `made`, so
    // they put the finale off.
    const std::string more = options.finaleAt ? " && made < " + finaleAt : "";
    const std::string finale =
        options.finaleAt ? "if (made >= " + finaleAt + " && !finale) { " + FinaleStatement(options) +
                               " finale = 1; f = fopen(\"finale.txt\", \"w\"); if (f) { fputs(\"1\\n\", f);"
                               " fclose(f); } }"
                         : "";
    // Letters go to the even places 0 to 238 and line feeds (10) to the odd ones between.
    // lines[239] is not written: the array is static, so it holds the zero that ends the string.
    std::string round =
        // 120 lines of one letter each.
        "for (k = 0; k < 119; k++) { lines[2 * k] = 'x'; lines[2 * k + 1] = 10; } lines[238] = 'x'; " + finale +
        " for (i = 0; i < " + std::to_string(options.perRound) + more + "; i++) { " + MakeOne(options.kind) +
        " } rounds++; f = fopen(\"flood.txt\", \"w\"); if (f) { fprintf(f, \"%d %d %d\\n\", rounds, made, refused);"
        " fclose(f); } ";
    if (options.keptFile)
        round = parts.KeptFileFirst(kKeptFileText, round);
    const std::string text =
        "{ int i, k; Actor *a; char name[64]; static char lines[256]; FILE *f; " + limit + round + "}";
    parts.AddScript("exFlood", text);
    // These must outlive a run of the script, so they are game variables; `i`, `k` and `name` are
    // locals that each run sets anew.
    AddIntVariables(parts.game, {"rounds", "made", "refused", "finale"});
    // Gives the group "flood", which the SavedVars kind saves, a variable to write.
    VariableRecord kept;
    kept.name = "kept";
    kept.group = "flood";
    kept.size = 4;
    parts.game.variables.push_back(kept);
    return parts.Bytes();
}

// The rate is given twice, to the samples and to the WAV header, and both must agree for the tone
// to keep its pitch and length.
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
        // Whole blocks of 256 bytes only: recordBytes = 1000 gives count 3 and size 768, and
        // anything under 256 gives an empty record.
        r.count = recordBytes / 256;
        r.size = r.count * 256;
        r.group = "other";
        r.data.assign(r.size, uint8_t('a' + i % 26));
        all.push_back(std::move(r));
    }
    return WriteSavedVariables(all);
}

FloodGameOptions CloneFloodWithFinale(FloodFinale finale)
{
    FloodGameOptions options;
    options.intervalMs = 50;
    options.keptFile = true;
    options.bitAtStartup = false;
    options.maxGameMem = 4294967295u;
    // At the default perRound this takes four rounds, or one in a sanitized build, and the finale
    // comes in the round after.
    options.finaleAt = kSanitizedBuild ? 20000 : 65000;
    options.finale = finale;
    options.nextGame = "small.dat";
    return options;
}

bool WriteFloodAndSmallGame(const std::string& dir, const std::string& name, const FloodGameOptions& options)
{
    FloodGameOptions small;
    // With no things per round and no finale, the script only counts its rounds and reports them.
    // The file must keep the name that CloneFloodWithFinale gives as nextGame.
    small.perRound = 0;
    return WriteFileBytes(dir + "/" + name, FloodGameBytes(options)) &&
           WriteFileBytes(dir + "/small.dat", FloodGameBytes(small));
}
