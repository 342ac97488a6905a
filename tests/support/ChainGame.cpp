#include "support/ChainGame.h"

#include <string>

#include "actions/ActionRecord.h"
#include "sprite/GxResource.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

// An 8 x 8 square, lit in one frame and dim in the other.
FrameImage Square(int frame)
{
    FrameImage img;
    img.width = img.height = 8;
    img.argb.assign(64, frame ? 0xFF604020u : 0xFFC08040u);
    return img;
}

} // namespace

std::vector<uint8_t> ChainGameBytes(const ChainGameOptions& options)
{
    PackageDescription p;
    VaultWriter& v = p.vault;
    SpriteActionRecord blink{"blink", 1, {}};
    for (int i = 0; i < 2; i++)
        blink.frames.push_back(FrameRecord::FromImage(Square(i), 4, 4));
    v.Add("link", kGxTagSprite, v.SpriteBody("link", 1, {blink}));

    GameDescription g;
    g.version = 55;
    AnimationRecord animation;
    animation.key = animation.name = "blink";
    animation.source = "link.bmp";
    animation.params[0] = animation.params[1] = 1;
    animation.params[6] = 4;
    g.animations.push_back(animation);
    GameStrings strings(g.version, v.MinorVersion());

    ActorRecordDesc link;
    link.name = "link";
    AnimationEntryDesc entry;
    entry.globalName = "blink";
    link.animations.push_back(entry);
    link.initialAnimation = "blink";
    g.actors.push_back(IndexedRecord{"link.0", WriteActorRecord(link, strings)});
    ActorRecordDesc builder;
    builder.name = "builder";
    g.actors.push_back(IndexedRecord{"builder.0", WriteActorRecord(builder, strings)});
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(320, 240, -160, -120), strings)});

    ActionSetDesc set;
    set.name = "builder";
    ActionRecordBytes build;
    build.Event(kEventDraw).Action(kActionScript).Text(72, 520, "exChain");
    set.records.emplace_back(build);
    g.actionSets.push_back(IndexedRecord{"builder", WriteActionSetRecord(set, strings)});

    const std::string depth = std::to_string(options.depth);
    const std::string limit =
        options.maxGameMem ? "pelMaxGameMem = " + std::to_string(options.maxGameMem) + "u; " : "";
    const std::string report =
        options.report ? " { FILE *f = fopen(\"chain.txt\", \"w\"); if (f) { fprintf(f, \"%d %d %d %d\\n\","
                         " made, refused, frames, destroyed); fclose(f); } }"
                       : "";
    ScriptRecordDesc script;
    script.name = "exChain";
    script.text =
        "{ int i; char root[64]; Actor *a; " + limit + "if (made < " + depth + " && !refused) { for (i = 0; i < " +
        std::to_string(options.perFrame) + " && made < " + depth +
        "; i++) { a = CreateActor(\"link\", \"blink\", \"(none)\", \"(none)\", 0, 0, 1);"
        " if (a->cloneindex < 0) { refused++; break; }" +
        (options.downward
             ? " if (made > 0) { sprintf(root, \"link.%d\", lastIndex); ChangeParent(a->clonename, root); }"
               " else rootIndex = a->cloneindex; lastIndex = a->cloneindex; made++; }"
             : " if (made > 0) { sprintf(root, \"link.%d\", rootIndex); ChangeParent(root, a->clonename); }"
               " rootIndex = a->cloneindex; made++; }") +
        report + " return; } frames++; sprintf(root, \"link.%d\", rootIndex);" +
        (options.destroyAtFrame ? " if (frames == " + std::to_string(options.destroyAtFrame) +
                                      ") { DestroyActor(root); destroyed = 1; }"
                                : std::string()) +
        " if (!destroyed) { a = getclone(root); a->x = frames % 64; VisibilityState(root, frames % 2 ? DISABLE :"
        " ENABLE); }" +
        report + " }";
    g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    AddIntVariables(g, {"made", "refused", "frames", "destroyed", "rootIndex", "lastIndex"});

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return WritePackage(p);
}
