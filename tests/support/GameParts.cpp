/*
 * Collects the parts of a test game and turns them into the bytes of a package. Most Add methods
 * encode their description at once and append the record to `game`, while sprites go into the
 * package's vault; Bytes() then writes the game file from what has been gathered. `strings` takes
 * the game version and vault minor version when the struct is made, so both must keep their values
 * afterwards, or the records' strings would differ in form from the rest of the file.
 */
#include "support/GameParts.h"

#include "actions/ActionRecord.h"
#include "sprite/GxResource.h"
#include "support/ScriptRecordWriter.h"

void GameParts::AddActor(const ActorRecordDesc& actor)
{
    game.actors.push_back(IndexedRecord{actor.name + ".0", WriteActorRecord(actor, strings)});
}

void GameParts::AddActionSet(const ActionSetDesc& set)
{
    game.actionSets.push_back(IndexedRecord{set.name, WriteActionSetRecord(set, strings)});
}

// The set is named after the actor alone, without the ".0" that AddActor puts on the index name.
void GameParts::AddDrawScriptSet(const std::string& actor, const std::string& script)
{
    ActionSetDesc set;
    set.name = actor;
    ActionRecordBytes run;
    run.Event(kEventDraw).Action(kActionScript).Text(72, 520, script);
    set.records.emplace_back(run);
    AddActionSet(set);
}

void GameParts::AddTimedScriptSet(const std::string& actor, const std::string& timer, uint32_t intervalMs,
                                  const std::string& script)
{
    ActionSetDesc set;
    set.name = actor;
    AddTimedScript(set, game, timer, intervalMs, script);
    AddActionSet(set);
}

void GameParts::AddScript(const std::string& name, const std::string& text)
{
    ScriptRecordDesc script;
    script.name = name;
    script.text = text;
    game.scripts.push_back(IndexedRecord{name, WriteScriptRecord(script, strings)});
}

void GameParts::AddBlinkingSprite(const std::string& sprite, uint32_t id, int32_t side, uint32_t first,
                                  uint32_t second)
{
    SpriteActionRecord blink{"blink", 1, {}};
    for (uint32_t colour : {first, second}) {
        FrameImage img;
        img.width = img.height = side;
        // Both factors are widened before the multiplication, so the pixel count is not worked out
        // in 32-bit int.
        img.argb.assign(size_t(side) * size_t(side), colour);
        blink.frames.push_back(FrameRecord::FromImage(img, side / 2, side / 2));
    }
    VaultWriter& v = package.vault;
    v.Add(sprite, kGxTagSprite, v.SpriteBody(sprite, id, {blink}));
}

// Key and name must stay "blink", the name that BlinkingActorDesc refers to. The source is the
// sprite's name with ".bmp", so "box" gives "box.bmp".
void GameParts::AddBlinkAnimation(const std::string& sprite)
{
    AnimationRecord animation;
    animation.key = animation.name = "blink";
    animation.source = sprite + ".bmp";
    animation.params[0] = animation.params[1] = 1;
    animation.params[6] = 4;
    game.animations.push_back(animation);
}

std::vector<uint8_t> GameParts::Bytes()
{
    package.gameVersion = game.version;
    package.gameFile = WriteGameFile(game, {package.vault.MinorVersion(), false});
    // The game file is written anew from `game` at each call, so parts added after one call are in
    // the next.
    return WritePackage(package);
}

// `text` lands inside a string literal of the script unescaped, so a quote or backslash in it must
// already be escaped. `wrote` is set even if the file can't be opened, so the opening is not tried
// again. Each call adds the variable, so one call per game is enough.
std::string GameParts::KeptFileFirst(const std::string& text, const std::string& body)
{
    AddIntVariables(game, {"wrote"});
    return "if (!wrote) { f = fopen(\"kept.txt\", \"w\"); if (f) fputs(\"" + text + "\\n\", f); wrote = 1; } else { " +
           body + "} ";
}

std::string GameMemLimitStatement(uint32_t bytes)
{
    // The trailing space lets another statement follow directly.
    return bytes ? "pelMaxGameMem = " + std::to_string(bytes) + "u; " : "";
}

ActorRecordDesc BlinkingActorDesc(const std::string& name)
{
    ActorRecordDesc a;
    a.name = name;
    AnimationEntryDesc entry;
    entry.globalName = "blink";
    a.animations.push_back(entry);
    a.initialAnimation = "blink";
    return a;
}
