// Collision detection: the engine's pass over its collision set, the
// targets each set's handlers name, one pixel test per pair, and the two pair
// sets that tell a new contact from a repeated one and find the end of a
// contact.
//
// The pairs in contact carry the generations of both actors, so a pair of
// actors that are gone never matches the actors that take their blocks, and
// each pass forgets such pairs.
#include <cstring>
#include <vector>

#include "actions/ActionPorts.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

ActorPairSet ContactPairs;
CollisionPairMap PassCollisionPairs;

namespace {

// Nearly every test of a pass finds its pair in neither set. The contacts
// are also listed by their first actor, whose list is at hand while that
// actor is tested against many others: a pair not on it needs no lookup.
// The pass's pairs have a filter of marks, cleared with the map.
HashMap<Actor*, DynArray<Actor*>>& Partners()
{
    static HashMap<Actor*, DynArray<Actor*>>* partners = new HashMap<Actor*, DynArray<Actor*>>;
    return *partners;
}

constexpr uint32_t kPassSlots = 1u << 14;
uint64_t passSlots[kPassSlots / 64];

// The list of the actor under test is looked up once for the run of tests
// of that actor (the map's lookup divides by its bucket count); any change
// of the lists drops the cached one.
uint64_t partnersVersion = 0;
Actor* cachedActor = nullptr;
uint64_t cachedVersion = ~uint64_t(0);
DynArray<Actor*>* cachedList = nullptr;

DynArray<Actor*>* PartnersOf(Actor* actor)
{
    if (actor != cachedActor || cachedVersion != partnersVersion) {
        cachedActor = actor;
        cachedVersion = partnersVersion;
        cachedList = Partners().Find(actor);
    }
    return cachedList;
}

bool ListedPartner(Actor* actor, Actor* other)
{
    DynArray<Actor*>* list = PartnersOf(actor);
    if (!list)
        return false;
    for (Actor* p : *list)
        if (p == other)
            return true;
    return false;
}

void Unlist(Actor* actor, Actor* other)
{
    partnersVersion++;
    DynArray<Actor*>* list = Partners().Find(actor);
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; i++)
        if (list->data[i] == other) {
            list->data[i] = list->data[list->count - 1];
            list->count--;
            break;
        }
    if (list->count == 0)
        Partners().Remove(actor);
}

bool LeaveContact(const ActorPair& pair)
{
    if (!ListedPartner(pair.first, pair.second) || !ContactPairs.Remove(pair))
        return false;
    Unlist(pair.first, pair.second);
    return true;
}

uint32_t PassSlot(Actor* a, Actor* b)
{
    return UnorderedActorPairKey::Hash(UnorderedActorPair{a, b}) & (kPassSlots - 1);
}

bool InPass(Actor* a, Actor* b)
{
    uint32_t slot = PassSlot(a, b);
    return (passSlots[slot / 64] >> (slot % 64) & 1) && PassCollisionPairs.Find(UnorderedActorPair{a, b});
}

void ClearPass()
{
    PassCollisionPairs.Clear(false);
    std::memset(passSlots, 0, sizeof passSlots);
}

} // namespace

bool EnterContact(Actor* actor, Actor* other)
{
    ActorPair pair{actor, other, actor->generation, other->generation};
    if (ListedPartner(actor, other) && ContactPairs.Find(pair))
        return false;
    ContactPairs.Add(pair, 1);
    if (!ListedPartner(actor, other)) {
        partnersVersion++;
        if (DynArray<Actor*>* list = Partners().FindOrAdd(actor))
            list->PushBack(other);
    }
    return true;
}

void NotePassCollision(Actor* a, Actor* b)
{
    if (InPass(a, b))
        return;
    PassCollisionPairs.Add(UnorderedActorPair{a, b}, 1);
    uint32_t slot = PassSlot(a, b);
    passSlots[slot / 64] |= uint64_t(1) << (slot % 64);
}

namespace {

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

bool SameActor(Actor* a, uint64_t generation)
{
    return Actor::Holds(a, generation);
}

// Forgets the pairs whose actors are gone.
void ForgetStalePairs()
{
    if (ContactPairs.count == 0)
        return;
    std::vector<ActorPair> stale;
    for (auto& node : ContactPairs)
        if (!SameActor(node.key.first, node.key.firstGeneration) ||
            !SameActor(node.key.second, node.key.secondGeneration))
            stale.push_back(node.key);
    for (const ActorPair& p : stale) {
        ContactPairs.Remove(p);
        // A stale pair and a live one of the same blocks share the entry.
        // Only live actors' generations are read: a gone actor's block may
        // be free, or resting.
        const bool live = p.first->IsValid() && p.second->IsValid();
        if (!live || !ContactPairs.Find(ActorPair{p.first, p.second, p.first->generation, p.second->generation}))
            Unlist(p.first, p.second);
    }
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

void ClearContactPairs()
{
    ContactPairs.Clear();
    Partners().Clear();
    partnersVersion++;
    PassCollisionPairs.Clear();
    std::memset(passSlots, 0, sizeof passSlots);
}

void TestCollisionPair(Actor* actor, Actor* other)
{
    if (!actor || !other || !actor->IsValid() || !other->IsValid() || !other->IsAlive() ||
        !other->HasFlag(kActorCollisionEnabled))
        return;
    bool collide = PassCollisionPairs.count > 0 && InPass(actor, other);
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
    if (ContactPairs.count == 0 || !LeaveContact(ActorPair{actor, other, actor->generation, other->generation}))
        return;
    if (actor->actionSet && (actor->eventMask & EVENTCOLLISIONFINISH))
        ActionSet::OnCollisionFinish(actor->actionSet, actor, other);
}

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
    ClearPass();
    ForgetStalePairs();
    if (GxNodeTree* tree = Tree())
        tree->UpdateAll();
    std::vector<ActorRef> actors;
    actors.reserve(size_t(engine->collisionSet.count));
    for (auto& node : engine->collisionSet)
        actors.emplace_back(node.key);
    for (const ActorRef& ref : actors)
        if (Actor* a = ref.Get())
            ActionSet::CheckCollisions(a->actionSet, a);
}
