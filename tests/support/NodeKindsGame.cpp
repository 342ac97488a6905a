#include "support/NodeKindsGame.h"

#include "actions/ActionRecord.h"
#include "sprite/GxResource.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

constexpr uint32_t kFirstCode = 32, kCodes = 59;

// Glyphs of 4 x 6 pixels for the codes from 32, a line 8 pixels high.
SpriteActionRecord Glyphs()
{
    SpriteActionRecord glyphs{"NONE", 1, {}};
    for (uint32_t i = 0; i < kCodes; i++) {
        FrameImage img;
        img.width = 4;
        img.height = 6;
        img.argb.assign(24, i == 0 ? 0u : 0xFFE0E0E0u);
        FrameRecord f = FrameRecord::FromImage(img, 0, 0);
        f.deltaX = 5;
        f.deltaY = i == 0 ? 8 : 0;
        glyphs.frames.push_back(f);
    }
    return glyphs;
}

ActorRecordDesc Kind(const std::string& kind, const std::string& name)
{
    ActorRecordDesc a;
    a.name = name;
    if (kind == "canvas") {
        a.type = 1;
        a.width = a.height = 16;
    } else if (kind == "box") {
        a.type = 5;
        a.width = a.height = 40;
    } else if (kind == "text") {
        ActorTextDesc t;
        t.text = "AB\nC";
        t.font = "font";
        t.firstChar = uint16_t(kFirstCode);
        t.charCount = uint16_t(kCodes);
        a.text = t;
    } else if (kind == "tiles") {
        TileMatrixDesc m;
        m.name = "blink";
        m.names = {"blink"};
        m.tiles = {{1, 0, 0, 0, 0}, {2, 0, 1, 8, 0}, {3, 0, 0, 0, 8}};
        a.tiles = m;
    }
    return a;
}

} // namespace

const std::vector<std::string>& NodeKindNames()
{
    static const std::vector<std::string> names = {"sprite", "canvas", "text", "box", "tiles"};
    return names;
}

std::vector<uint8_t> NodeKindsGameBytes(const NodeKindsOptions& options)
{
    PackageDescription p;
    VaultWriter& v = p.vault;
    v.Add("font", kGxTagFont, v.FontBody("font", 2, {Glyphs()}, kFirstCode, 0, kFirstCode));

    GameDescription g;
    g.version = 55;
    GameStrings strings(g.version, v.MinorVersion());
    std::vector<std::string> parents, children;
    for (const std::string& up : NodeKindNames())
        for (const std::string& down : NodeKindNames())
            for (int k = 0; k < options.variants; k++) {
                std::string pair = up + "_" + down + "_" + std::to_string(k);
                parents.push_back("p_" + pair);
                children.push_back("c_" + pair);
                ActorRecordDesc parent = Kind(up, parents.back());
                ActorRecordDesc child = Kind(down, children.back());
                child.parent = parent.name;
                // Children listed first under some names, parents under others.
                if (k % 2 == 0) {
                    g.actors.push_back(IndexedRecord{parent.name + ".0", WriteActorRecord(parent, strings)});
                    g.actors.push_back(IndexedRecord{child.name + ".0", WriteActorRecord(child, strings)});
                } else {
                    g.actors.push_back(IndexedRecord{child.name + ".0", WriteActorRecord(child, strings)});
                    g.actors.push_back(IndexedRecord{parent.name + ".0", WriteActorRecord(parent, strings)});
                }
            }
    ActorRecordDesc director;
    director.name = "director";
    g.actors.push_back(IndexedRecord{"director.0", WriteActorRecord(director, strings)});
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(320, 240, -160, -120), strings)});

    ActionSetDesc set;
    set.name = "director";
    ActionRecordBytes run;
    run.Event(kEventDraw).Action(kActionScript).Text(72, 520, "exDirect");
    set.records.emplace_back(run);
    g.actionSets.push_back(IndexedRecord{"director", WriteActionSetRecord(set, strings)});

    std::string count = "alive = 0;";
    for (const std::string& n : parents)
        count += " alive += ActorCount(\"" + n + "\");";
    for (const std::string& n : children)
        count += " alive += ActorCount(\"" + n + "\");";
    std::string end;
    auto destroyAll = [&](const std::vector<std::string>& names) {
        std::string s = "if (frames == 3) {";
        for (const std::string& n : names)
            s += " DestroyActor(\"" + n + "\");";
        return s + " } if (frames == 6) ExitGame();";
    };
    switch (options.ending) {
    case KindsEnding::None:
        break;
    case KindsEnding::DestroyParents:
        end = destroyAll(parents);
        break;
    case KindsEnding::DestroyChildren:
        end = destroyAll(children);
        break;
    case KindsEnding::Exit:
        end = "if (frames == 3) ExitGame();";
        break;
    case KindsEnding::Load:
        end = "if (frames == 3) LoadGame(\"" + options.nextGame + "\");";
        break;
    }
    ScriptRecordDesc script;
    script.name = "exDirect";
    script.text = "{ FILE *f; frames++; " + count + " " + end +
                  " f = fopen(\"kinds.txt\", \"w\"); if (f) { fprintf(f, \"%d %d\\n\", frames, alive); fclose(f); } }";
    g.scripts.push_back(IndexedRecord{script.name, WriteScriptRecord(script, strings)});
    AddIntVariables(g, {"frames", "alive"});

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return WritePackage(p);
}
