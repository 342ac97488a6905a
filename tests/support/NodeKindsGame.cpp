#include "support/NodeKindsGame.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/EngineString.h"
#include "foundation/HashMap.h"
#include "sprite/GxResource.h"
#include "support/GameParts.h"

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

// Names for `count` pairs, each pair's two names in buckets of their own in
// a map of actor names of the player's (HashMap: iterated bucket by bucket),
// so that the player's walks over its actors by name meet them in bucket
// order whatever order they were made in: the parent's bucket comes first
// in even pairs, the child's in odd ones. A stop walks the names forward, a
// clear for another game backwards: each meets both orders.
void NamePairs(int count, std::vector<std::string>& parents, std::vector<std::string>& children)
{
    // The map's size once the game's other actors (the view, the director,
    // the scene's root) join: its bucket count is that of the player's.
    // Short names, each with a digit or an underscore (no actor variable is
    // called so): the name hash of longer ones fills with ones, and they
    // would share a few buckets.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    auto nameOf = [&](uint64_t i, int length) {
        std::string n;
        for (int k = 0; k < length; k++, i /= alphabet.size())
            n.insert(n.begin(), alphabet[i % alphabet.size()]);
        return n;
    };
    auto usable = [](const std::string& n) {
        return std::isalpha(static_cast<unsigned char>(n[0])) &&
               n.find_first_of("0123456789_") != std::string::npos;
    };
    HashMap<EngineString, int> all;
    for (int i = 0; i < 2 * count + 3; i++)
        all.Add(EngineString(("m" + std::to_string(i)).c_str()), 0);
    const uint32_t buckets = all.bucketCount;
    auto bucket = [&](const std::string& n) { return EngineString::HashChars(n.c_str()) % buckets; };
    std::vector<bool> taken(buckets, false);
    for (const char* other : {"view", "director", "Axis"})
        taken[bucket(other)] = true;
    std::vector<std::string> spare;
    for (int length = 2; length <= 4 && int(spare.size()) < 2 * count; length++) {
        uint64_t total = 1;
        for (int k = 0; k < length; k++)
            total *= alphabet.size();
        for (uint64_t i = 0; i < total && int(spare.size()) < 2 * count; i++) {
            std::string n = nameOf(i, length);
            if (usable(n) && !taken[bucket(n)]) {
                taken[bucket(n)] = true;
                spare.push_back(n);
            }
        }
    }
    if (int(spare.size()) < 2 * count) {
        std::fprintf(stderr, "NodeKindsGame: no names for %d pairs\n", count);
        std::abort();
    }
    for (int i = 0; i < count; i++) {
        std::string a = spare[size_t(2 * i)], b = spare[size_t(2 * i + 1)];
        if ((bucket(a) < bucket(b)) != (i % 2 == 0))
            std::swap(a, b);
        parents.push_back(a);
        children.push_back(b);
    }
}

} // namespace

const std::vector<std::string>& NodeKindNames()
{
    static const std::vector<std::string> names = {"sprite", "canvas", "text", "box", "tiles"};
    return names;
}

std::vector<uint8_t> NodeKindsGameBytes(const NodeKindsOptions& options)
{
    GameParts parts;
    VaultWriter& v = parts.package.vault;
    v.Add("font", kGxTagFont, v.FontBody("font", 2, {Glyphs()}, kFirstCode, 0, kFirstCode));

    std::vector<std::string> parents, children;
    std::vector<std::pair<std::string, std::string>> kinds; // parent's, child's
    for (const std::string& up : NodeKindNames())
        for (const std::string& down : NodeKindNames())
            for (int k = 0; k < options.variants; k++)
                kinds.emplace_back(up, down);
    NamePairs(int(kinds.size()), parents, children);
    for (size_t i = 0; i < kinds.size(); i++) {
        ActorRecordDesc parent = Kind(kinds[i].first, parents[i]);
        ActorRecordDesc child = Kind(kinds[i].second, children[i]);
        child.parent = parent.name;
        // Children listed first under some names, parents under others.
        parts.AddActor(i % 2 == 0 ? parent : child);
        parts.AddActor(i % 2 == 0 ? child : parent);
    }
    ActorRecordDesc director;
    director.name = "director";
    parts.AddActor(director);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    parts.AddDrawScriptSet("director", "exDirect");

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
    parts.AddScript("exDirect", "{ FILE *f; frames++; " + count + " " + end +
                                    " f = fopen(\"kinds.txt\", \"w\"); if (f) { fprintf(f, \"%d %d\\n\", frames,"
                                    " alive); fclose(f); } }");
    AddIntVariables(parts.game, {"frames", "alive"});
    return parts.Bytes();
}
