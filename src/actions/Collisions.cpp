// Collision detection: the engine's pass over its collision set, the
// targets each set's handlers name, one pixel test per pair, and the pairs
// that tell a new contact from a repeated one and find the end of a
// contact.
//
// A pair of actors in contact either way, or collided in the current pass,
// is one record of ActorPairSet: its two actors, a bit for each way it is
// in contact, the stamp of the last pass it collided in, and its links in a
// hash chain and in the list of each of its actors. A pair costs 36.8 bytes
// in a pile of 1,000 actors, each touching every other: what the game heap
// came to hold more over the pass that makes the 499,500 pairs, over their
// count (bench_collision_pass, BM_Pile), against 245 at 8c7851a and 426 at
// 551b78d. A new pass is a new stamp. The pairs of actors that are gone are
// forgotten at the start of every pass (and before any look-up that meets
// one), so they never match the actors that take their blocks.
//
// The walk a game sees. For each actor A of the collision set, in the set's
// order: with "Any Actor" handlers, every list of ActivatedActors in the
// map's order, each in place order; otherwise, for its set and each
// inherited set, each target name in the set's order: a clone name's one
// actor, or every place of that name's list. Each place holding an actor
// other than A gets TestCollisionPair(A, other), which reads the state that
// the handlers of earlier tests left (they move, create, destroy and
// disable actors, change animations and switch collision on and off).
//
// The broad phase runs the same walk but skips the places whose test would
// do nothing. A test does something only when one of these holds as it
// runs: A's image bounds meet the other's; A's tile node's subtree bounds
// meet the other's image bounds, or the other way round (TilesMeet counts
// tiles only where they do); the pair collided earlier in the pass
// (its stamp); or (A, other) is in contact (it may finish). So A's
// candidates hold every item of the grid cells around A's two rectangles
// (the patch of each: at most two cells a side of a level as coarse as the
// rectangle; tiles take the bodies only), its contact partners and its
// partners of the pass. They are marks over the entries, which a list's
// indexing numbers consecutively in place order, so the walk visits them in
// (list, place) order, reading each place of the live list, and every test
// of the straightforward walk that can do anything is made, in the same
// order, with the same state before it.
//
// Invariants that keep the candidates complete while handlers run:
// - During a pass the images and tile nodes of the indexed actors and of A
//   are watched: every write of a watched image's own bounds runs
//   ComputeTransform first, and a walk that sets a watched tile node's
//   subtree bounds says so; a node that joins or leaves the tree is heard
//   of too, as an actor's image may change. The observer marks the owner's
//   entry. Before the next test the marked entries are read again and moved
//   in the grid, and every one whose rectangles changed joins A's
//   candidates, wherever it went (O(log n) a move, as a test of the
//   straightforward walk would be made of it anyway). When A's own
//   rectangles moved, the cells of their new patches that A's walk has not
//   asked yet add their items; the cells asked hold the same items as at
//   the asking or items that moved since, which joined. So an entry that
//   meets A's rectangles now is a candidate: a move costs what moved and
//   the cells newly covered, never a new gathering of the neighbourhood.
//   Candidates that stopped meeting A are harmless: their test does
//   nothing, as the straightforward walk's does. A candidate joined behind
//   the walk's place is passed over, as the straightforward walk does.
// - Only a test of A changes A's pairs of the pass or in contact, and only
//   for the pair it tests: a handler raises no collision itself.
// - ActivatedActors changes only in the drain of pending operations, never
//   during a pass: a destroyed actor leaves a hole and nothing moves, so a
//   list's places and the map's order found as the pass indexes them hold
//   for the whole pass. A named list that has more places than were indexed
//   gets its new places tested one by one all the same.
// - When the index cannot grow, the pass goes on with the straightforward
//   walk from where each walk stands.
//
// The pass looks at the stop request before each actor and every 64 tests,
// and gives up at once: the player ends.
#include <algorithm>
#include <new>
#include <vector>

#include "actions/ActionPorts.h"
#include "actions/ActionSet.h"
#include "actions/ActorPairSet.h"
#include "actions/BroadPhase.h"
#include "actions/PlaceIndex.h"
#include "actors/Actor.h"
#include "game/GameEngine.h"
#include "interpreter/machine/run_limit.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

// In static storage, never destroyed: its records go at every clear, and
// no game holds it.
ActorPairSet& Pairs()
{
    alignas(ActorPairSet) static unsigned char storage[sizeof(ActorPairSet)];
    static ActorPairSet* pairs = new (storage) ActorPairSet;
    return *pairs;
}

} // namespace

bool EnterContact(Actor* actor, Actor* other)
{
    return Pairs().Enter(actor, other);
}

int32_t ContactPairCount()
{
    return Pairs().Contacts();
}

int32_t PassPairCount()
{
    return Pairs().PassPairs();
}

namespace {

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

// The tiles of an actor's tile matrix against another node.
bool TilesMeet(GxNode* node, Actor* owner)
{
    GxNode* tiles = owner->tileMatrix ? ActionTiles().TileNode(owner) : nullptr;
    GxNodeTree* tree = Tree();
    if (!tiles || !node || !tree)
        return false;
    GxNodeList hits;
    return tree->CollideNode(node, tiles, hits) != 0;
}

// The activated actors of a name. The map changes only through the
// engine's queued operations, never during a pass (an actor destroyed
// meanwhile leaves a hole, moving nothing); the list is read again at every
// step all the same, in case a handler made it grow.
void TestAgainstList(Actor* actor, ActorList* list)
{
    for (int32_t i = 0; list && i < list->Places(); i++) {
        Actor* other = list->At(i);
        if (other && other != actor && actor->IsValid())
            TestCollisionPair(actor, other);
    }
}

} // namespace
namespace {

// --- The broad phase of a pass ----------------------------------------------

// Whether the observer hears of the changes of the actor's bounds.
void Watch(Actor* actor, uint8_t on)
{
    if (GxImage* image = actor->ImageNode())
        image->boundsWatched = on;
    if (GxNode* tiles = TileNodeOf(actor))
        tiles->boundsWatched = on;
}

// A place of the walk: the list's rank in the map's order, the place in it.
struct WalkKey {
    int32_t rank, place;
};

// A list's entries are consecutive, in place order (IndexList), so the
// order of entries within a list is the walk's.
struct IndexedList {
    ActorList* list;
    int32_t indexedPlaces; // -1 until indexed
    int32_t firstEntry, endEntry;
};

struct Entry {
    Actor* actor;
    WalkKey key;
    Rects rects;
    bool marked;
};

// Everything a pass indexes; its storage is kept from pass to pass and
// given back at a game's clear.
struct PassIndex {
    bool active = false;
    // The index could not grow: the walks go on straightforwardly.
    bool broken = false;
    bool stopped = false;
    // A game's clear came during the pass: the storage goes at its end.
    bool cleared = false;
    // The observer was told of something since the last flush.
    bool touched = false;
    uint32_t tests = 0;
    DynArray<IndexedList> lists; // by rank
    PointerSlots rankOf;         // ActorList* -> rank
    DynArray<Entry> entries;
    PointerSlots entryOf; // Actor* and tile node -> entry
    BoundsGrid grid;
    DynArray<int32_t> marked;
    DynArray<int32_t> moved;
    // The candidates of the actor under test: entries, and the ranks that
    // hold any; empty between walks.
    OrderedMarks candidates;
    OrderedMarks candidateRanks;
    DynArray<int32_t> joined; // entries, then ranks as -1 - rank
    // The cells whose items joined the candidates.
    CellSlots asked;
    std::vector<ActorRef> actors;
    // Each set's walk, resolved once a pass: its target names in order,
    // each a clone name or a list with its rank (-1: none ranked).
    struct Step {
        const EngineString* cloneName;
        ActorList* list;
        int32_t rank;
    };
    struct Plan {
        bool any;
        int32_t first, count;
    };
    DynArray<Step> steps;
    DynArray<Plan> plans;
    PointerSlots planOf; // ActionSet* -> plan
    bool allIndexed = false;

    void Release()
    {
        lists.Clear();
        rankOf.Release();
        entries.Clear();
        entryOf.Release();
        grid.Release();
        marked.Clear();
        moved.Clear();
        candidates.Release();
        candidateRanks.Release();
        joined.Clear();
        asked.Release();
        std::vector<ActorRef>().swap(actors);
        steps.Clear();
        plans.Clear();
        planOf.Release();
        cleared = false;
    }
};

// In static storage, never destroyed: the game that first runs a pass does
// not hold it, and the process's end frees nothing of it.
PassIndex& Index()
{
    alignas(PassIndex) static unsigned char storage[sizeof(PassIndex)];
    static PassIndex* index = new (storage) PassIndex;
    return *index;
}

void BoundsMayChange(GxNode* node)
{
    PassIndex& x = Index();
    x.touched = true;
    int32_t e = node->owner ? x.entryOf.Find(node->owner) : -1;
    if (e < 0)
        e = x.entryOf.Find(node);
    if (e < 0 || x.entries.data[e].marked)
        return;
    x.entries.data[e].marked = true;
    if (x.marked.PushBack(e) < 0)
        x.broken = true;
}

// Puts a list's actors in the grid, once a pass.
bool IndexList(int32_t rank)
{
    PassIndex& x = Index();
    if (x.lists.data[rank].indexedPlaces >= 0)
        return true;
    ActorList* list = x.lists.data[rank].list;
    const int32_t places = list->Places();
    const int32_t first = x.entries.count;
    for (int32_t p = 0; p < places; p++) {
        if (p % 4096 == 4095 && vm_stop_requested()) {
            x.stopped = true;
            return false;
        }
        Actor* actor = list->At(p);
        if (!actor || !actor->IsValid())
            continue;
        const int32_t e = x.entries.PushBack(Entry{actor, WalkKey{rank, p}, RectsOf(actor), false});
        if (e < 0 || !x.entryOf.Set(actor, e))
            return false;
        const Rects& r = x.entries.data[e].rects;
        Watch(actor, 1);
        if (GxNode* tiles = TileNodeOf(actor))
            if (!x.entryOf.Set(tiles, e))
                return false;
        if (!x.grid.Place(2 * e + BoundsGrid::kBody, r.hasBody, r.body) ||
            !x.grid.Place(2 * e + BoundsGrid::kTiles, r.hasTiles, r.tiles))
            return false;
    }
    if (!x.candidates.Resize(x.entries.count))
        return false;
    IndexedList& il = x.lists.data[rank];
    il.indexedPlaces = places;
    il.firstEntry = first;
    il.endEntry = x.entries.count;
    return true;
}

// The plan of a set's walks in this pass, its lists in the grid; none when
// the index cannot grow or the pass stops.
const PassIndex::Plan* PlanOf(ActionSet* set)
{
    PassIndex& x = Index();
    const int32_t known = x.planOf.Find(set);
    if (known >= 0)
        return &x.plans.data[known];
    PassIndex::Plan plan{ActionSet::HasAnyActorCollisionHandlers(set), x.steps.count, 0};
    if (plan.any) {
        for (int32_t rank = 0; rank < x.lists.count && !x.allIndexed; rank++)
            if (!IndexList(rank))
                return nullptr;
        x.allIndexed = true;
    } else {
        int32_t depth = 0;
        for (ActionSet* s = set; s && depth < ActionSet::kMaxInheritance; s = ActionSet::Inherited(s), depth++)
            for (auto& node : s->collisionTargets) {
                PassIndex::Step step{nullptr, nullptr, -1};
                if (node.key.FindChar('.') >= 0) {
                    step.cloneName = &node.key;
                } else {
                    step.list = ActivatedActors.Find(node.key);
                    step.rank = step.list ? x.rankOf.Find(step.list) : -1;
                    if (step.rank >= 0 && !IndexList(step.rank))
                        return nullptr;
                }
                if (x.steps.PushBack(step) < 0)
                    return nullptr;
                plan.count++;
            }
    }
    const int32_t at = x.plans.PushBack(plan);
    if (at < 0 || !x.planOf.Set(set, at))
        return nullptr;
    return &x.plans.data[at];
}

// The walk of one actor of the collision set.
class ActorWalk {
public:
    explicit ActorWalk(Actor* actor) : actor_(actor), x_(Index()) {}
    ~ActorWalk() { Forget(); }

    void Run(ActionSet* set)
    {
        const PassIndex::Plan* plan = x_.broken ? nullptr : PlanOf(set);
        if (x_.stopped)
            return;
        if (!plan) {
            x_.broken = true;
            RunStraight(set);
        } else if (plan->any) {
            RunAnyActor();
        } else {
            RunTargets(*plan);
        }
    }

private:
    // An entry joins the candidates (once); false when the marks could not
    // be kept.
    bool Join(int32_t e)
    {
        const Entry& entry = x_.entries.data[e];
        if (entry.actor == actor_ || !x_.candidates.Add(e))
            return true;
        if (x_.joined.PushBack(e) < 0)
            return false;
        const int32_t rank = entry.key.rank;
        return !x_.candidateRanks.Add(rank) || x_.joined.PushBack(-1 - rank) >= 0;
    }

    // The items of the cells of the patch of `r` not asked yet join the
    // candidates: every item of the grid for a body, the bodies for tiles.
    bool Cover(const GxRect& r, int32_t kind)
    {
        const BoundsGrid::Patch p = BoundsGrid::PatchOf(r);
        bool lost = false;
        for (int64_t y = p.y0; y <= p.y1; y++)
            for (int64_t cx = p.x0; cx <= p.x1; cx++) {
                const int added = x_.asked.Add(cx, y, p.level, kind);
                if (added < 0)
                    return false;
                if (added == 0)
                    continue;
                if (!x_.grid.Query(BoundsGrid::CellRect(cx, y, p.level), [&](int32_t item) {
                        if ((kind == BoundsGrid::kBody || item % 2 == BoundsGrid::kBody) && !Join(item / 2))
                            lost = true;
                    }))
                    return false;
            }
        return !lost;
    }

    bool CoverRects()
    {
        return (!rects_.hasBody || Cover(rects_.body, BoundsGrid::kBody)) &&
               (!rects_.hasTiles || Cover(rects_.tiles, BoundsGrid::kTiles));
    }

    // The candidates at the start of the walk: the grid's items around the
    // actor, its contact partners and its partners of the pass.
    bool Gather()
    {
        x_.asked.Clear();
        if (!x_.candidateRanks.Resize(x_.lists.count))
            return false;
        rects_ = RectsOf(actor_);
        Watch(actor_, 1);
        if (!CoverRects())
            return false;
        bool lost = false;
        auto addActor = [&](Actor* other) {
            const int32_t e = x_.entryOf.Find(other);
            if (e >= 0 && x_.entries.data[e].actor == other && !Join(e))
                lost = true;
        };
        Pairs().Focus(actor_, addActor);
        return !lost;
    }

    // The marks go, for the next walk.
    void Forget()
    {
        for (int32_t j : x_.joined) {
            if (j >= 0)
                x_.candidates.Take(j);
            else
                x_.candidateRanks.Take(-1 - j);
        }
        x_.joined.Truncate();
    }

    // Reads the marked entries again after a test; false when the index
    // could not follow.
    bool Flush()
    {
        if (!x_.touched)
            return true;
        x_.touched = false;
        x_.moved.Truncate();
        for (int32_t e : x_.marked) {
            Entry& entry = x_.entries.data[e];
            entry.marked = false;
            Rects now;
            if (entry.actor->IsValid()) {
                now = RectsOf(entry.actor);
                // Its image may be a node that joined the tree since.
                Watch(entry.actor, 1);
            }
            if (now == entry.rects)
                continue;
            entry.rects = now;
            if (!x_.grid.Place(2 * e + BoundsGrid::kBody, now.hasBody, now.body) ||
                !x_.grid.Place(2 * e + BoundsGrid::kTiles, now.hasTiles, now.tiles) || x_.moved.PushBack(e) < 0)
                return false;
        }
        x_.marked.Truncate();
        if (x_.broken)
            return false;
        if (!actor_->IsValid())
            return true;
        // The actor's new cells; those it left keep their items, whose
        // tests do nothing.
        const Rects now = RectsOf(actor_);
        if (!(now == rects_)) {
            rects_ = now;
            if (!CoverRects())
                return false;
        }
        // A moved entry joins wherever it went, at O(log n): its test is a
        // test of the straightforward walk, and a move costs no more than
        // one.
        for (int32_t e : x_.moved)
            if (!Join(e))
                return false;
        return true;
    }

    // One test of the walk; false when the pass stops.
    bool Test(Actor* other)
    {
        TestCollisionPair(actor_, other);
        if (++x_.tests % 64 == 0 && vm_stop_requested()) {
            x_.stopped = true;
            return false;
        }
        if (!x_.broken && !Flush())
            x_.broken = true;
        return true;
    }

    // The places of `list` after `after`, one by one; false when the pass
    // stops.
    bool Straight(ActorList* list, int32_t after)
    {
        for (int32_t i = after + 1; list && i < list->Places(); i++) {
            Actor* other = list->At(i);
            if (other && other != actor_ && actor_->IsValid() && !Test(other))
                return false;
        }
        return true;
    }

    // Visits the place; false when the pass stops.
    bool Visit(ActorList* list, int32_t place)
    {
        if (place >= list->Places())
            return true;
        Actor* other = list->At(place);
        return !(other && other != actor_ && actor_->IsValid()) || Test(other);
    }

    // The candidates of one list, at `rank`, in place order; `place` ends
    // at the last place visited. False when the pass stops.
    bool WalkCandidates(int32_t rank, int32_t& place)
    {
        const IndexedList il = x_.lists.data[rank];
        for (int32_t e = il.firstEntry; !x_.broken;) {
            e = x_.candidates.Next(e);
            if (e < 0 || e >= il.endEntry)
                return true;
            place = x_.entries.data[e].key.place;
            if (!Visit(il.list, place))
                return false;
            e++;
        }
        return true;
    }

    // One list of the walk, at `rank`, in place order.
    bool WalkList(int32_t rank)
    {
        int32_t place = -1;
        if (!WalkCandidates(rank, place))
            return false;
        // Broken: the rest straightforwardly; else the places the list
        // gained since it was indexed.
        const IndexedList il = x_.lists.data[rank];
        return Straight(il.list, x_.broken ? place : std::max(place, il.indexedPlaces - 1));
    }

    void RunTargets(const PassIndex::Plan& plan)
    {
        if (!Gather())
            x_.broken = true;
        for (int32_t k = plan.first; k < plan.first + plan.count; k++) {
            if (!actor_->IsValid())
                return;
            // The steps' array may move as later sets' plans are made: read
            // the step now.
            const PassIndex::Step step = x_.steps.data[k];
            if (step.cloneName) {
                Actor* other = TheEngine ? AsActor(TheEngine->FindActor(*step.cloneName, true, false, false)) : nullptr;
                if (other && other != actor_ && !Test(other))
                    return;
                continue;
            }
            if (!(step.rank >= 0 && !x_.broken ? WalkList(step.rank) : Straight(step.list, -1)))
                return;
        }
    }

    // The straightforward walk, for a pass whose index could not grow.
    void RunStraight(ActionSet* set)
    {
        if (ActionSet::HasAnyActorCollisionHandlers(set)) {
            for (auto& node : ActivatedActors)
                if (!Straight(&node.value, -1))
                    return;
            return;
        }
        int32_t depth = 0;
        for (ActionSet* s = set; s && depth < ActionSet::kMaxInheritance; s = ActionSet::Inherited(s), depth++)
            for (auto& node : s->collisionTargets) {
                if (!actor_->IsValid())
                    return;
                const EngineString& name = node.key;
                if (name.FindChar('.') >= 0) {
                    Actor* other = TheEngine ? AsActor(TheEngine->FindActor(name, true, false, false)) : nullptr;
                    if (other && other != actor_ && !Test(other))
                        return;
                } else if (!Straight(ActivatedActors.Find(name), -1)) {
                    return;
                }
            }
    }

    // Every list in the map's order, the ranks without candidates passed
    // over.
    void RunAnyActor()
    {
        if (!Gather())
            x_.broken = true;
        int32_t rank = -1, place = -1;
        while (!x_.broken) {
            const int32_t next = x_.candidateRanks.Next(rank + 1);
            if (next < 0)
                return;
            rank = next;
            place = -1;
            if (!WalkCandidates(rank, place))
                return;
        }
        // The rest of the walk, straightforwardly, from where it stands.
        if (rank >= 0 && !Straight(x_.lists.data[rank].list, place))
            return;
        int32_t at = 0;
        for (auto& node : ActivatedActors) {
            if (at++ <= rank)
                continue;
            if (!Straight(&node.value, -1))
                return;
        }
    }

    Actor* actor_;
    PassIndex& x_;
    Rects rects_;
};

// Sets the pass up: the lists ranked in the map's order, nothing indexed
// yet, the observer listening.
void BeginPass()
{
    PassIndex& x = Index();
    x.active = true;
    x.broken = false;
    x.stopped = false;
    x.cleared = false;
    x.touched = false;
    x.tests = 0;
    x.lists.Truncate();
    x.rankOf.Clear();
    x.entries.Truncate();
    x.entryOf.Clear();
    x.grid.Clear();
    x.marked.Truncate();
    x.steps.Truncate();
    x.plans.Truncate();
    x.planOf.Clear();
    x.allIndexed = false;
    // Empty between walks: only their sizes go.
    x.candidates.Release();
    x.candidateRanks.Release();
    for (auto& node : ActivatedActors) {
        const int32_t rank = x.lists.PushBack(IndexedList{&node.value, -1, 0, 0});
        if (rank < 0 || !x.rankOf.Set(&node.value, rank)) {
            x.broken = true;
            break;
        }
    }
    GxNode::boundsObserver = BoundsMayChange;
}

// Outside a pass no node is watched, so that moving actors costs nothing.
void EndPass()
{
    PassIndex& x = Index();
    GxNode::boundsObserver = nullptr;
    x.active = false;
    if (!x.stopped) {
        for (const Entry& entry : x.entries)
            if (entry.actor->IsValid())
                Watch(entry.actor, 0);
        for (const ActorRef& ref : x.actors)
            if (Actor* a = ref.Get())
                Watch(a, 0);
    }
    if (x.cleared)
        x.Release();
}

} // namespace

void NotePassCollision(Actor* a, Actor* b)
{
    Pairs().NotePass(a, b);
}

void ClearContactPairs()
{
    PlaceIndex::Release();
    Pairs().Release();
    // What the index holds goes with the game; a clear during a pass leaves
    // the rest of it to the straightforward walk.
    PassIndex& x = Index();
    if (x.active) {
        x.broken = true;
        x.cleared = true;
    } else {
        x.Release();
    }
}

void TestCollisionPair(Actor* actor, Actor* other)
{
    if (!actor || !other || !actor->IsValid() || !other->IsValid() || !other->IsAlive() ||
        !other->HasFlag(kActorCollisionEnabled))
        return;
    bool collide = Pairs().InPass(actor, other);
    if (!collide) {
        GxImage* a = actor->ImageNode();
        GxImage* b = other->ImageNode();
        // Nodes whose bounds do not meet count nothing: most pairs end here.
        collide = a && b && a->ownBounds.Meets(b->ownBounds) && GxNode::Collide(a, b) != 0;
        if (!collide && (actor->tileMatrix || other->tileMatrix))
            collide = TilesMeet(b, actor) || TilesMeet(a, other);
    }
    if (collide) {
        actor->OnCollision(other);
        return;
    }
    if (!Pairs().Leave(actor, other))
        return;
    if (actor->actionSet && (actor->eventMask & EVENTCOLLISIONFINISH))
        ActionSet::OnCollisionFinish(actor->actionSet, actor, other);
}

void StartCollisionPass()
{
    if (!Pairs().NewPass(vm_stop_requested) || !Pairs().ForgetGone(vm_stop_requested))
        return;
    if (GxNodeTree* tree = Tree())
        tree->UpdateAll();
}

// The straightforward walk, as a game sees it (outside a pass, every place
// is tested).
void ActionSet::CheckCollisionTargets(ActionSet* set, Actor* actor)
{
    int32_t depth = 0;
    for (ActionSet* s = set; s && depth < kMaxInheritance; s = Inherited(s), depth++) {
        // A set's target names never change once it is loaded.
        for (auto& node : s->collisionTargets) {
            if (!actor->IsValid())
                return;
            const EngineString& name = node.key;
            if (name.FindChar('.') >= 0) {
                Actor* other = TheEngine ? AsActor(TheEngine->FindActor(name, true, false, false)) : nullptr;
                if (other && other != actor)
                    TestCollisionPair(actor, other);
            } else {
                TestAgainstList(actor, ActivatedActors.Find(name));
            }
        }
    }
}

void ActionSet::CheckCollisions(ActionSet* set, Actor* actor)
{
    if (!set || !actor || !actor->IsValid())
        return;
    if (Index().active) {
        ActorWalk(actor).Run(set);
        return;
    }
    if (HasAnyActorCollisionHandlers(set)) {
        for (auto& node : ActivatedActors)
            TestAgainstList(actor, &node.value);
        return;
    }
    CheckCollisionTargets(set, actor);
}

void RunCollisionPass()
{
    GameEngine* engine = TheEngine;
    if (!engine || !engine->running)
        return;
    Actor* root = engine->rootActor;
    GxImage* rootNode = root ? root->ImageNode() : nullptr;
    if (rootNode && !rootNode->localTransform.IsUnscaled())
        return;
    StartCollisionPass();
    PassIndex& x = Index();
    if (engine->collisionSet.count == 0 || x.active)
        return;
    x.actors.clear();
    x.actors.reserve(size_t(engine->collisionSet.count));
    for (auto& node : engine->collisionSet)
        x.actors.emplace_back(node.key);
    BeginPass();
    for (const ActorRef& ref : x.actors) {
        if (x.stopped || vm_stop_requested())
            break;
        if (Actor* a = ref.Get())
            ActionSet::CheckCollisions(a->actionSet, a);
    }
    EndPass();
}
