#include "actions/PlaceIndex.h"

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
    uint32_t seen; // the last search that met it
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
    uint32_t search = 0;
    // The entry of the owner last told of (an actor's entry never changes
    // while the index stands).
    const void* lastOwner = nullptr;
    int32_t lastEntry = -1;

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
    // A walk tells of a moved actor's nodes one after the other (its tiles).
    int32_t e = -1;
    if (node->owner && node->owner == x.lastOwner) {
        e = x.lastEntry;
    } else if (node->owner && (e = x.entryOf.Find(node->owner)) >= 0) {
        x.lastOwner = node->owner;
        x.lastEntry = e;
    }
    if (e < 0)
        e = x.entryOf.Find(node);
    if (e >= 0)
        Mark(x, e);
}

int32_t Add(Index& x, Actor* actor)
{
    const int32_t e = x.entries.PushBack(Entry{actor, actor->generation, Rects{}, false, 0});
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
    x.lastOwner = nullptr;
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

int Search(Actor* probe, bool (*visit)(void* context, Actor* actor), void* context)
{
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
    if (++x.search == 0) {
        for (Entry& entry : x.entries)
            entry.seen = 0;
        x.search = 1;
    }
    const Rects mine = RectsOf(probe);
    // Each entry once, whichever of its items was met.
    auto offer = [&](int32_t item) {
        Entry& entry = x.entries.data[item / 2];
        if (entry.seen == x.search)
            return true;
        entry.seen = x.search;
        // Only the actors of ActorsByName are tested.
        return entry.actor == probe || !Actor::Holds(entry.actor, entry.generation) || entry.actor->nameSlot < 0 ||
               visit(context, entry.actor);
    };
    if (mine.hasBody && !x.grid.Query(mine.body, offer))
        return 1;
    // Each tile asks for the bodies it meets (tiles meet bodies only): a
    // matrix's rectangle would find every body among its tiles, and moving
    // the matrix to the place has cost a step a tile already.
    if (!mine.hasTiles)
        return 1;
    size_t done = 0;
    for (GxNode* tile = TileNodeOf(probe)->FirstChild(); tile; tile = tile->NextSibling()) {
        if (NameRule::WalkStopped(++done, NameRule::kQuickActorsPerLook))
            return 0;
        GxImage* image = tile->ToImage();
        if (image && !x.grid.Query(image->ownBounds, [&](int32_t item) { return item % 2 != BoundsGrid::kBody || offer(item); }))
            return 1;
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
    x.lastOwner = nullptr;
    x.marked.Clear();
}

} // namespace PlaceIndex
