/*
 * Builds a game whose heroes each show a single frame, some of them with missing or malformed
 * pixel data, and reports how often each one meets a rock. One index ties a hero together: its
 * frame in Shapes, its name in FrameShapeNames, its variable hitsN and its script exHitN. The
 * director's draw script counts frames, rewrites the report and ends the game.
 */
#include "support/FrameShapesGame.h"

#include "actions/ActionRecord.h"
#include "sprite/GxResource.h"
#include "support/GameParts.h"

namespace {

constexpr uint8_t kLazy = 4;

FrameImage Square(uint32_t colour)
{
    FrameImage img;
    img.width = img.height = 8;
    img.argb.assign(64, colour);
    return img;
}

// The heroes' frames, in FrameShapeNames' order.
std::vector<FrameRecord> Shapes()
{
    // Two pairs differ only in the kLazy flag: lazyEmpty and empty have a size but no block,
    // broken and ruined a block too short for it.
    FrameRecord lazyEmpty;
    lazyEmpty.flags = kLazy;
    lazyEmpty.offsetX = lazyEmpty.offsetY = -4;
    lazyEmpty.width = lazyEmpty.height = 8;
    FrameRecord empty = lazyEmpty;
    empty.flags = 0;
    FrameRecord nothing;
    // Four bytes where eight line records belong.
    FrameRecord broken = lazyEmpty;
    broken.block = {1, 2, 3, 4};
    FrameRecord ruined = broken;
    ruined.flags = 0;
    FrameRecord lazy = FrameRecord::FromImage(Square(0xFF20C040u), 4, 4);
    lazy.flags |= kLazy;
    return {lazyEmpty, empty, nothing, broken, ruined, lazy};
}

// Adds the sprite to the vault itself but only returns the actor, which the caller still has to
// add.
ActorRecordDesc Hero(const std::string& name, uint32_t id, GameParts& parts, const FrameRecord& frame)
{
    VaultWriter& v = parts.package.vault;
    v.Add(name, kGxTagSprite, v.SpriteBody(name, id, {SpriteActionRecord{"blink", 1, {frame}}}));
    return BlinkingActorDesc(name);
}

} // namespace

const std::vector<std::string>& FrameShapeNames()
{
    static const std::vector<std::string> names = {"hero", "empty", "nothing", "broken", "ruined", "lazy"};
    return names;
}

std::vector<uint8_t> FrameShapesGameBytes(const FrameShapesOptions& options)
{
    GameParts parts;
    parts.AddBlinkAnimation("hero");
    const std::vector<FrameRecord> shapes = Shapes();
    // The first shape alone is "hero"; its hits0 is still declared and reported, but no collision
    // script raises it.
    const size_t heroes = options.heroOnly ? 1 : shapes.size();
    // Format and arguments must grow in step: two heroes give "%d %d %d" with frames, hits0,
    // hits1.
    std::string report = "fprintf(f, \"%d", counts;
    for (size_t i = 0; i < heroes; i++) {
        const std::string& name = FrameShapeNames()[i];
        parts.AddActor(Hero(name, uint32_t(10 + i), parts, shapes[i]));
        const std::string hits = "hits" + std::to_string(i);
        VariableRecord variable;
        variable.name = hits;
        variable.size = 4;
        parts.game.variables.push_back(variable);
        report += " %d";
        counts += ", " + hits;
        if (options.heroOnly)
            continue;
        ActionSetDesc set;
        set.name = name;
        ActionRecordBytes hit;
        hit.Event(kEventCollision).EventName("rock").Action(kActionScript).Text(72, 520, "exHit" + std::to_string(i));
        set.records.emplace_back(hit);
        parts.AddActionSet(set);
        parts.AddScript("exHit" + std::to_string(i), hits + "++;");
    }
    if (!options.heroOnly) {
        parts.AddBlinkingSprite("rock", 1, 8, 0xFFC08040u, 0xFF604020u);
        parts.AddActor(BlinkingActorDesc("rock"));
    }
    ActorRecordDesc director;
    director.name = "director";
    parts.AddActor(director);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    parts.AddDrawScriptSet("director", "exDirect");
    // Even frames destroy and odd ones create: a limit of 5 destroys at 2 and 4 and creates at 3
    // and 5, while a limit of 4 leaves both actors destroyed.
    std::string recreate;
    if (options.recreateDamagedUntil > 0 && !options.heroOnly)
        for (const char* damaged : {"broken", "ruined"})
            recreate += std::string(" if (frames >= 2 && frames <= ") + std::to_string(options.recreateDamagedUntil) +
                        ") { if (frames % 2 == 0) DestroyActor(\"" + damaged + "\"); else CreateActor(\"" + damaged +
                        "\", \"blink\", \"(none)\", \"(none)\", 0, 0, 1); }";
    // The count goes up first, so the first run is frame 1. The exit test follows fclose, so the
    // last frame's numbers are in the file before the game ends.
    parts.AddScript("exDirect", "{ FILE *f; frames++;" + recreate + " f = fopen(\"shapes.txt\", \"w\"); if (f) { " +
                                    report + "\\n\", frames" + counts + "); fclose(f); } if (frames == " +
                                    std::to_string(options.exitAtFrame) + ") ExitGame(); }");
    AddIntVariables(parts.game, {"frames"});
    return parts.Bytes();
}
