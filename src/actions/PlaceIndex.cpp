#include "actions/PlaceIndex.h"

#include <algorithm>
#include <new>

#include "actions/ActionPorts.h"
#include "actions/BroadPhase.h"
#include "actions/NameRule.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"

namespace {

struct Entry {
    Actor* actor;
    uint64_t generation;
    Rects rects;
    bool marked;
};

struct Index {
    bool built = false;
    uint64_t builtAt = 0; // GxNodeTree::frameWalks then
    // A mark could not be kept: the next test builds afresh.
    bool lost = false;
    DynArray<Entry> entries;
    PointerSlots entryOf; // the actor, its image node, its tile node -> entry
    BoundsGrid grid;
    DynArray<int32_t> marked;
    DynArray<int32_t> found;

    bool Current() const { return built && !lost && builtAt == GxNodeTree::frameWalks; }
};

// In static storage, never destroyed: the game that first asks does not hold
// it, and the process's end frees nothing of it.
Index& TheIndex()
{
    alignas(Index) static unsigned char storage[sizeof(Index)];
    static Index* index = new (storage) Index;
    return *index;
}

void Mark(Index& x, int32_t e)
{
    Entry& entry = x.entries.data[e];
    if (entry.marked)
        return;
    entry.marked = true;
    if (x.marked.PushBack(e) < 0)
        x.lost = true;
}

void NodeChanged(GxNode* node)
{
    Index& x = TheIndex();
    if (!x.Current())
        return;
    int32_t e = node->owner ? x.entryOf.Find(node->owner) : -1;
    if (e < 0)
        e = x.entryOf.Find(node);
    if (e >= 0)
        Mark(x, e);
}

int32_t Add(Index& x, Actor* actor)
{
    const int32_t e = x.entries.PushBack(Entry{actor, actor->generation, Rects{}, false});
    return e >= 0 && x.entryOf.Set(actor, e) ? e : -1;
}

void ImageAttached(Actor* actor)
{
    Index& x = TheIndex();
    if (!x.Current())
        return;
    int32_t e = x.entryOf.Find(actor);
    if (e < 0)
        e = Add(x, actor);
    if (e < 0) {
        x.lost = true;
        return;
    }
    // The block may be a gone actor's, taken by a new one.
    x.entries.data[e].generation = actor->generation;
    Mark(x, e);
}

// Reads the entry's rectangles and puts them in the grid; false when the
// storage could not grow.
bool Read(Index& x, int32_t e)
{
    Entry& entry = x.entries.data[e];
    entry.marked = false;
    Rects now;
    if (Actor::Holds(entry.actor, entry.generation)) {
        now = RectsOf(entry.actor);
        if (GxImage* image = entry.actor->ImageNode())
            if (!x.entryOf.Set(image, e))
                return false;
        if (GxNode* tiles = TileNodeOf(entry.actor))
            if (!x.entryOf.Set(tiles, e))
                return false;
    }
    entry.rects = now;
    return x.grid.Place(2 * e + BoundsGrid::kBody, now.hasBody, now.body) &&
           x.grid.Place(2 * e + BoundsGrid::kTiles, now.hasTiles, now.tiles);
}

int Build(Index& x)
{
    x.built = false;
    x.lost = false;
    x.entries.Truncate();
    x.entryOf.Clear();
    x.grid.Clear();
    x.marked.Truncate();
    size_t done = 0;
    for (auto& node : ActorsByName)
        for (Actor* actor : node.value) {
            if (NameRule::WalkStopped(++done, NameRule::kQuickActorsPerLook))
                return 0;
            const int32_t e = Add(x, actor);
            if (e < 0 || !Read(x, e))
                return -1;
        }
    x.built = true;
    x.builtAt = GxNodeTree::frameWalks;
    GxNodeTree::changedHook = NodeChanged;
    ActorImageAttached = ImageAttached;
    return 1;
}

} // namespace

namespace PlaceIndex {

int Nearby(Actor* probe, std::vector<Actor*>& out)
{
    out.clear();
    Index& x = TheIndex();
    if (!x.Current()) {
        const int made = Build(x);
        if (made <= 0)
            return made;
    }
    for (int32_t e : x.marked)
        if (!Read(x, e)) {
            x.lost = true;
            return -1;
        }
    x.marked.Truncate();
    const Rects mine = RectsOf(probe);
    x.found.Truncate();
    bool lost = false;
    auto add = [&](int32_t item) {
        if (x.found.PushBack(item / 2) < 0)
            lost = true;
    };
    if (mine.hasBody && !x.grid.Query(mine.body, add))
        lost = true;
    // Tiles meet bodies only.
    if (mine.hasTiles && !x.grid.Query(mine.tiles, [&](int32_t item) {
            if (item % 2 == BoundsGrid::kBody)
                add(item);
        }))
        lost = true;
    if (lost) {
        x.lost = true;
        return -1;
    }
    std::sort(x.found.begin(), x.found.end());
    const int32_t* end = std::unique(x.found.begin(), x.found.end());
    for (const int32_t* e = x.found.begin(); e != end; ++e) {
        const Entry& entry = x.entries.data[*e];
        // Only the actors of ActorsByName are tested.
        if (entry.actor != probe && Actor::Holds(entry.actor, entry.generation) && entry.actor->nameSlot >= 0)
            out.push_back(entry.actor);
    }
    return 1;
}

void Release()
{
    Index& x = TheIndex();
    if (GxNodeTree::changedHook == NodeChanged)
        GxNodeTree::changedHook = nullptr;
    if (ActorImageAttached == ImageAttached)
        ActorImageAttached = nullptr;
    x.built = false;
    x.lost = false;
    x.entries.Clear();
    x.entryOf.Release();
    x.grid.Release();
    x.marked.Clear();
    x.found.Clear();
}

} // namespace PlaceIndex
