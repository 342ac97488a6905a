// Activation regions: the record, loading and unloading their actors, the
// create events, the per-tick update, the default region and the start of
// a game.
#include "actors/ActivationRegion.h"

#include <algorithm>
#include <vector>

#include "actors/ActorRuntime.h"
#include "actors/Axis.h"
#include "actors/RectNode.h"
#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

// Decides which rectangles of the game world are live, bringing their actors in and letting them
// go. When the view has moved, UpdateAll compares it with the regions, unloads those left behind,
// then makes each newly overlapped region current and loads it: LoadActors looks up the listed
// names and RunCreateEvents delivers the create events. The names come from a record through Load,
// from the scene through CollectActors, or from the actor index in StartGame. Handlers run during
// a load can destroy regions and actors, hence the ActorRef handles and the copied lists.
ActivationRegion* CurrentActivationRegion = nullptr;
ActivationRegion* DefaultActivationRegion = nullptr;
int32_t LastRegionViewX = -123, LastRegionViewY = 456;

namespace {

// Every region in the order made; few enough that a vector serves as the set.
std::vector<ActivationRegion*>& Regions()
{
    // Allocated once and never deleted, so a region destroyed during program exit still finds the
    // vector.
    static std::vector<ActivationRegion*>* all = new std::vector<ActivationRegion*>;
    return *all;
}

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

GxNode* AxisNode()
{
    Actor* root = TheEngine ? TheEngine->rootActor : nullptr;
    return root ? root->ImageNode() : nullptr;
}

// A node's position in game coordinates: relative to the axis node, divided
// by the axis scale.
int32_t GameCoordinate(GxFixed position, GxFixed axisPosition, GxFixed axisScale)
{
    // The mask drops the fraction of the position but not of the axis position. With the axis at
    // 50 and a scale of 2, a node at 150.5 counts as 150, lies 100 from the axis and gets game
    // coordinate 50. The 64-bit arithmetic keeps the product from overflowing before the clamp.
    int64_t relative = int64_t(position & ~GxFixed(kGxFixedOne - 1)) - axisPosition;
    if (axisScale == 0)
        return 0;
    int64_t v = (relative * kGxFixedOne / axisScale) >> kGxFixedShift;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The rectangle of a node in game coordinates: its position relative to
// the axis, its size from its bounds on screen.
GxRect GameRect(GxNode* node, const GxRect& bounds)
{
    GxNode* axis = AxisNode();
    GxFixed ax = axis ? axis->compositeTransform.x : 0, ay = axis ? axis->compositeTransform.y : 0;
    GxFixed sx = axis ? axis->compositeTransform.xScale : kGxFixedOne;
    GxFixed sy = axis ? axis->compositeTransform.yScale : kGxFixedOne;
    GxRect r;
    r.x0 = GameCoordinate(node->compositeTransform.x, ax, sx);
    r.y0 = GameCoordinate(node->compositeTransform.y, ay, sy);
    // Only the position was divided by the axis scale; the extent is taken over as it is. Bounds
    // from 10 to 109 on a node at game position 40 end at 139.
    r.x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(r.x0) + bounds.x1 - bounds.x0, INT32_MIN, INT32_MAX));
    r.y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(r.y0) + bounds.y1 - bounds.y0, INT32_MIN, INT32_MAX));
    return r;
}

bool Overlap(const GxRect& a, const GxRect& b)
{
    // Rectangles that merely share an edge overlap: one ending at x 100 meets one starting at 100,
    // but not one starting at 101.
    return !(a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0);
}

bool InVisionWithAncestors(Actor* a)
{
    // The climb ends at the first invalid ancestor, and the depth limit ends it even if the parent
    // links form a loop.
    for (int depth = 0; a && a->IsValid() && depth < 4096; a = a->parent, depth++)
        if (a->HasFlag(kActorInVision))
            return true;
    return false;
}

std::vector<Actor*> Members(ActorFlagMap& map)
{
    // A copy of the keys lets callers remove members, or run handlers that do, while they walk.
    // The pointers are plain ones, so callers test IsValid or wrap them in an ActorRef.
    std::vector<Actor*> out;
    out.reserve(size_t(map.count));
    for (auto& node : map)
        out.push_back(node.key);
    return out;
}

// Brings a node's composite transform up to date: the chain from the root
// when it or an ancestor is dirty, else the node alone.
void UpToDate(GxNode* node)
{
    bool dirty = false;
    for (GxNode* n = node; n && !dirty; n = n->parent)
        dirty = n->dirty != 0;
    if (!dirty) {
        node->ComputeTransform();
        return;
    }
    node->RecomputeUp();
    if (GxNodeTree* tree = Tree())
        tree->WalkSubtree(node, true, true);
}

} // namespace

void ResetLastRegionView()
{
    LastRegionViewX = -123;
    LastRegionViewY = 456;
}

int32_t ActivationRegionCount()
{
    return static_cast<int32_t>(Regions().size());
}

ActivationRegion* ActivationRegionAt(int32_t i)
{
    return i >= 0 && i < ActivationRegionCount() ? Regions()[size_t(i)] : nullptr;
}

// --- Construction ------------------------------------------------------------------

ActivationRegion::ActivationRegion()
    : Actor(EngineString("pelRegion"), nullptr, kActorRegionWire, 200, 200, nullptr, 0, -1)
{
    // Actor::Destroy calls this in place of its plain delete, so that ~ActivationRegion runs and
    // the region leaves the set.
    destroyAsOwnClass = [](Actor* a) { delete static_cast<ActivationRegion*>(a); };
    // Otherwise UpdateAll would return early while the view stands still and never compare it with
    // the new region.
    ResetLastRegionView();
    flags |= kActorRegion;
    // The Actor constructor turned box collision on for the wire-frame type; a region does without
    // it.
    if (rectNode)
        rectNode->boxCollision = 0;
    Regions().push_back(this);
    EnableEvents(EVENTMOUSEBUTTONDOWN | EVENTMOUSEBUTTONUP | EVENTMOUSEENTER | EVENTMOUSELEAVE | 4, false);
    SetColor(255, 255, 0);
    SetZDepth(60500);
}

ActivationRegion::~ActivationRegion()
{
    if (CurrentActivationRegion == this)
        CurrentActivationRegion = nullptr;
    if (DefaultActivationRegion == this)
        DefaultActivationRegion = nullptr;
    std::vector<ActivationRegion*>& all = Regions();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // No actor keeps this region in its set.
    for (Actor* a : Members(loadedActors))
        if (a->IsValid())
            a->regions.Remove(this);
    loadedActors.Clear();
    actorNames.Clear();
}

bool ActivationRegion::Load(ByteReader& in)
{
    actorNames.Clear();
    int32_t x = 0, y = 0, w = 0, h = 0, count = 0;
    uint8_t current = 0;
    // Each name takes at least its terminating zero byte, so a count above the bytes left cannot
    // be genuine. With 10 bytes left, a count of 11 is refused before any name is read.
    if (!in.ReadI32(x) || !in.ReadI32(y) || !in.ReadI32(w) || !in.ReadI32(h) || !in.ReadU8(current) ||
        !in.ReadI32(count) || count < 0 || uint64_t(count) > in.BytesLeft())
        return false;
    if (current)
        CurrentActivationRegion = this;
    for (int32_t i = 0; i < count; i++) {
        EngineString name;
        if (!ReadZeroString(in, name))
            return false;
        actorNames.Add(name, 1);
    }
    if (rectNode) {
        rectNode->MoveAndResize(x, y, w, h);
        AddDirtyRect(rectNode->ownBounds);
    }
    return true;
}

// --- Loading and unloading ----------------------------------------------------------

void ActivationRegion::LoadActors()
{
    if (loaded || !TheEngine)
        return;
    uint8_t wasLoading = RegionLoading;
    // While this is set, the Actor constructor does not mark new actors kActorCreatePending;
    // RunCreateEvents delivers their create events instead.
    RegionLoading = 1;
    // Set before the lookups: a nested LoadActors then returns at once, and RunCreateEvents, which
    // needs the flag, does its work.
    loaded = 1;
    loadedActors.Clear();
    // The names are copied because a handler run during a lookup could change actorNames under the
    // loop.
    std::vector<EngineString> names;
    names.reserve(size_t(actorNames.count));
    for (auto& node : actorNames)
        names.push_back(node.key);
    ActorRef self(this);
    for (const EngineString& n : names) {
        TheEngine->FindActor(n, false, false, true);
        if (!self.Get())
            return; // a create handler destroyed the region
    }
    RunCreateEvents();
    RegionLoading = wasLoading;
}

// Delivers the create event to living members that have an action set, belong to this region alone
// and have not had the event yet. Whenever the member count changes during a pass, the walk starts
// again from a fresh copy. With members A, B and C, if A's handler creates D the count goes from 3
// to 4; the second pass skips A by its delivered flag and goes on to B, C and D.
void ActivationRegion::RunCreateEvents()
{
    if (!loaded)
        return;
    uint8_t wasLoading = RegionLoading;
    RegionLoading = 1;
    ActorRef self(this);
    // A destruction queued before this load (an unload of this region) is
    // undone for the actors the load brought in, once, before any handler
    // runs: what a create handler destroys while the region loads, the
    // actors it creates included, stays destroyed through the restarts.
    for (Actor* a : Members(loadedActors))
        if (a->IsValid())
            a->flags &= ~kActorDestroyed;
    bool restart = true;
    while (restart && self.Get()) {
        restart = false;
        const int32_t count = loadedActors.count;
        std::vector<ActorRef> walk;
        for (Actor* a : Members(loadedActors))
            walk.emplace_back(a);
        for (const ActorRef& ref : walk) {
            Actor* a = ref.Get();
            if (!a)
                continue;
            if (!a->IsAlive() || !a->actionSet || a->regions.count != 1 || a->HasFlag(kActorCreateDelivered))
                continue;
            ActionSets().OnCreate(a->actionSet, a);
            // The handler may have destroyed its own actor, so the reference is asked again before
            // the flag is written.
            if (ref.Get())
                a->flags |= kActorCreateDelivered;
            // This test must precede the count below, which would read a member of a destroyed
            // region.
            if (!self.Get())
                break;
            if (loadedActors.count != count) {
                restart = true;
                break;
            }
        }
    }
    RegionLoading = wasLoading;
}

void ActivationRegion::UnloadActors()
{
    if (!loaded)
        return;
    loaded = 0;
    for (Actor* a : Members(loadedActors)) {
        if (!a->IsValid())
            continue;
        // The link is cut before the count is tested, so the count covers the other regions only.
        // An actor held by two regions drops to 1 here and stays.
        a->regions.Remove(this);
        if (a->regions.count > 0)
            continue;
        if (a->IsAlive() && !InVisionWithAncestors(a)) {
            // The actor is only marked and queued, not deleted, so a load that brings it back
            // before the queue runs can clear the mark in RunCreateEvents.
            a->flags |= kActorDestroyed;
            if (TheEngine)
                TheEngine->QueuePendingActorOp(a, kOpRecycleActor, kOpRecycleActor);
        }
    }
    loadedActors.Clear();
}

void ActivationRegion::TransferShared(ActivationRegion* previous)
{
    if (!previous || previous == CurrentActivationRegion || !CurrentActivationRegion)
        return;
    for (Actor* a : Members(CurrentActivationRegion->loadedActors)) {
        // An actor held by both the previous and the current region has at least two entries, so a
        // smaller count rules it out cheaply.
        if (!a->IsValid() || a->regions.count < 2)
            continue;
        if (a->regions.Remove(previous))
            previous->loadedActors.Remove(a);
    }
}

// Cuts the links on both sides but, unlike UnloadActors, destroys no actor.
void ActivationRegion::Reset()
{
    for (Actor* a : Members(loadedActors))
        if (a->IsValid())
            a->regions.Remove(this);
    loadedActors.Clear();
}

// --- The per-tick update --------------------------------------------------------------

void ActivationRegion::UpdateAll()
{
    Actor* view = TheEngine ? TheEngine->viewActor : nullptr;
    GxImage* viewNode = view ? view->ImageNode() : nullptr;
    if (!viewNode)
        return;
    UpToDate(viewNode);
    const GxRect viewRect = GameRect(viewNode, viewNode->ownBounds);
    if (viewRect.x0 == LastRegionViewX && viewRect.y0 == LastRegionViewY)
        return;
    // Both lists are settled before any region changes, because the handlers a load runs may
    // create or destroy regions and so alter the vector being walked.
    std::vector<ActorRef> toLoad, toUnload;
    for (ActivationRegion* r : Regions()) {
        if (!r->rectNode)
            continue;
        r->rectNode->ComputeTransform();
        bool overlaps = Overlap(GameRect(r->rectNode, r->rectNode->ownBounds), viewRect);
        if (overlaps && !r->loaded)
            toLoad.emplace_back(r);
        else if (!overlaps && r->loaded)
            toUnload.emplace_back(r);
    }
    // Unloading comes first, so an actor listed in both an old and a new region is queued for
    // destruction and then saved by the load that follows.
    for (const ActorRef& ref : toUnload) {
        auto* r = static_cast<ActivationRegion*>(ref.Get());
        if (!r)
            continue;
        r->UnloadActors();
        if (CurrentActivationRegion == r)
            CurrentActivationRegion = nullptr;
    }
    for (const ActorRef& ref : toLoad) {
        auto* r = static_cast<ActivationRegion*>(ref.Get());
        if (!r)
            continue;
        ActivationRegion* previous = CurrentActivationRegion;
        // Found and created actors join the current region, so it has to be this one before the
        // load starts.
        CurrentActivationRegion = r;
        r->LoadActors();
        // The transfer waits until the load is over: during it, actors shared with the previous
        // region still count two regions and RunCreateEvents passes them over. If the previous
        // region was unloaded above, previous is null and nothing is transferred.
        if (ref.Get())
            r->TransferShared(previous);
    }
    LastRegionViewX = viewRect.x0;
    LastRegionViewY = viewRect.y0;
}

// --- Names from the scene -------------------------------------------------------------

void ActivationRegion::CollectActors()
{
    actorNames.Clear();
    if (!rectNode)
        return;
    rectNode->ComputeTransform();
    const GxRect mine = GameRect(rectNode, rectNode->ownBounds);
    Actor* root = TheEngine ? TheEngine->rootActor : nullptr;
    // Every actor's transform from the top of the tree, once: a climb from
    // each actor would cost the depth of its chain.
    GxNodeTree* tree = Tree();
    if (tree)
        tree->RecomputeSubtree(tree->root);
    for (auto& entry : ActorsByName)
        for (Actor* a : entry.value) {
            // Regions, the view, the root and the axis are never members, nor are actors whose
            // PostInit has not finished.
            if (!a->HasFlag(kActorPostInitialised) || a->HasFlag(kActorRegion) || a->HasFlag(kActorViewFlag) ||
                a == root || a == TheAxis)
                continue;
            GxImage* node = a->ImageNode();
            if (!node)
                continue;
            if (!tree)
                node->RecomputeUp();
            GxRect bounds = node->ownBounds;
            // A text or tile matrix is measured with its whole subtree, the same choice
            // Actor::Bounds makes; the node's own bounds would not cover its children.
            if (a->text || a->tileMatrix) {
                if (!node->subtreeBounds.Valid() && tree)
                    tree->WalkSubtree(node, true, true);
                bounds = GxNodeTree::ExactSubtreeBounds(node);
            }
            if (!bounds.Valid())
                continue;
            if (Overlap(GameRect(node, bounds), mine))
                actorNames.Add(a->cloneName, 1);
        }
    // The forgotten view position and the cleared flag together make the next UpdateAll load the
    // region with its new names if the view overlaps it.
    ResetLastRegionView();
    loaded = 0;
}

// --- The engine-wide steps ------------------------------------------------------------

void ActivationRegion::CreateDefault()
{
    delete DefaultActivationRegion;
    DefaultActivationRegion = nullptr;
    auto* r = new ActivationRegion;
    if (r->rectNode)
        r->rectNode->MoveAndResize(-256000, -256000, 512000, 512000);
    DefaultActivationRegion = r;
    // The old default was deleted before the new one was made, so a size of 1 means that the game
    // has no other region.
    if (Regions().size() == 1)
        CurrentActivationRegion = r;
}

void ActivationRegion::FindCurrent()
{
    CurrentActivationRegion = nullptr;
    Actor* view = TheEngine ? TheEngine->FindViewActor() : nullptr;
    GxImage* viewNode = view ? view->ImageNode() : nullptr;
    if (!viewNode)
        return;
    // The first match in creation order wins where regions overlap. The bounds are compared as
    // they stand, with no recomputation here, so callers refresh them first.
    for (ActivationRegion* r : Regions())
        if (r->rectNode && Overlap(r->rectNode->ownBounds, viewNode->ownBounds)) {
            CurrentActivationRegion = r;
            return;
        }
}

void ActivationRegion::InitialLoad()
{
    Axis* axis = TheAxis;
    RectNode* axisNode = axis ? axis->rectNode.Get() : nullptr;
    const double zoom = axis ? axis->zoom : 1.0;
    const GxTransform local = axisNode ? axisNode->localTransform : GxTransform{};
    const double varsX = axis ? axis->vars->x : 0, varsY = axis ? axis->vars->y : 0;
    // Members are collected with the axis at zoom 1 and position 0, so the result does not depend
    // on where the axis stood. The values to restore were copied above, before these calls change
    // them.
    if (axis && axisNode) {
        axis->SetZoom(1.0);
        axisNode->SetPosition(0, 0);
        axisNode->MarkDirty();
        axisNode->ComputeTransform();
    }
    std::vector<ActorRef> all;
    for (ActivationRegion* r : Regions())
        all.emplace_back(r);
    for (const ActorRef& ref : all)
        if (auto* r = static_cast<ActivationRegion*>(ref.Get()))
            r->CollectActors();
    // CollectActors skips the view, so its bounds are refreshed separately for the comparison in
    // FindCurrent.
    if (Actor* view = TheEngine ? TheEngine->FindViewActor() : nullptr)
        if (GxImage* node = view->ImageNode())
            node->RecomputeUp();
    FindCurrent();
    if (axis && axisNode) {
        axis->zoom = zoom;
        axisNode->SetPosition(local.x, local.y);
        axisNode->SetScale(local.xScale, local.yScale);
        axis->vars->x = varsX;
        axis->vars->y = varsY;
        axisNode->MarkDirty();
        axisNode->ComputeTransform();
    }
}

void ActivationRegion::ResetAll()
{
    for (ActivationRegion* r : Regions())
        r->Reset();
    CurrentActivationRegion = nullptr;
    // Deleted after the loop because the destructor erases the region from the vector being
    // walked.
    delete DefaultActivationRegion;
    DefaultActivationRegion = nullptr;
}

void ActivationRegion::ForgetAllMembers()
{
    for (ActivationRegion* r : Regions())
        r->loadedActors.Clear();
}

void ActivationRegion::DestroyAll()
{
    // Each destructor takes its region out of the vector, which is what brings this loop to its
    // end.
    while (!Regions().empty())
        delete Regions().back();
    CurrentActivationRegion = DefaultActivationRegion = nullptr;
}

void ActivationRegion::StartGame(bool packaged)
{
    ResetAll();
    // ResetAll has deleted the default region, so whatever remains belongs to the game and no
    // default is needed.
    if (!Regions().empty())
        return;
    CreateDefault();
    if (packaged && TheEngine) {
        for (auto& node : TheEngine->actorIndex)
            if (node.key.FindChar('.') >= 0)
                DefaultActivationRegion->actorNames.Add(node.key, 1);
    } else {
        InitialLoad();
    }
}
