// Collision detection: the engine's pass over its collision set, the
// targets each set's handlers name, one pixel test per pair, and the two pair
// sets that tell a new contact from a repeated one and find the end of a
// contact.
//
// The pairs in contact carry the generations of both actors, so a pair of
// actors that are gone never matches the actors that take their blocks, and
// each pass forgets such pairs.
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

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

bool SameActor(Actor* a, uint64_t generation)
{
    return a && a->self == a && a->generation == generation;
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
    for (const ActorPair& p : stale)
        ContactPairs.Remove(p);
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
// engine's queued operations, never during a pass; the array is read again
// at every step all the same, in case a handler made it grow.
void TestAgainstList(Actor* actor, DynArray<Actor*>* list)
{
    for (int32_t i = 0; list && i < list->count; i++) {
        Actor* other = list->data[i];
        if (other != actor && actor->IsValid())
            TestCollisionPair(actor, other);
    }
}

} // namespace

void ClearContactPairs()
{
    ContactPairs.Clear();
    PassCollisionPairs.Clear();
}

void TestCollisionPair(Actor* actor, Actor* other)
{
    if (!actor || !other || !actor->IsValid() || !other->IsValid() || !other->IsAlive() ||
        !other->HasFlag(kActorCollisionEnabled))
        return;
    bool collide = PassCollisionPairs.Find(UnorderedActorPair{actor, other}) != nullptr;
    if (!collide) {
        GxImage* a = actor->ImageNode();
        GxImage* b = other->ImageNode();
        collide = a && b && GxNode::Collide(a, b) != 0;
        if (!collide)
            collide = TilesMeet(b, actor) || TilesMeet(a, other);
    }
    if (collide) {
        actor->OnCollision(other);
        return;
    }
    ActorPair pair{actor, other, actor->generation, other->generation};
    if (!ContactPairs.Remove(pair))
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
    PassCollisionPairs.Clear(false);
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
