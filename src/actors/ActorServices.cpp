// The actor subsystem's side of the engine services.
#include "actors/ActorServices.h"

#include <vector>

#include "actors/Actor.h"
#include "actors/ActivationRegion.h"
#include "actors/DefaultView.h"
#include "actors/Path.h"
#include "game/GameEngine.h"

// The record's actor is not handed back, only whether one was made.
bool ActorGameServices::LoadActor(ByteReader& in, uint32_t version)
{
    return ::LoadActor(in, version) != nullptr;
}

bool ActorGameServices::DestroyAllActors(StopProbe stopped)
{
    // Comes first, so that regions forget their members while those actors still exist.
    ActivationRegion::ForgetAllMembers();
    return DestroyAllPooledActors(stopped);
}

bool ActorGameServices::FindActor(const EngineString& name)
{
    return TheEngine && TheEngine->FindActor(name, false, false, true) != 0;
}

void ActorGameServices::CreateDefaultView()
{
    // No pointer is kept here: the view lives among the pooled actors, so DestroyAllPooledActors
    // ends it with the rest.
    new DefaultView;
}

Path* ActorGameServices::LoadPath(ByteReader& in, EngineString& name)
{
    // The path starts empty and Load fills it. On failure it is deleted and name stays as the
    // caller left it.
    auto* path = new Path(EngineString(), 0, 0);
    if (!path->Load(in)) {
        delete path;
        return nullptr;
    }
    name = path->Name();
    return path;
}

void ActorGameServices::DeletePath(Path* path)
{
    delete path;
}

bool ActorGameServices::LoadRegion(ByteReader& in)
{
    auto* region = new ActivationRegion;
    if (!region->Load(in)) {
        delete region;
        return false;
    }
    return true;
}

void ActorGameServices::DestroyAllRegions()
{
    ActivationRegion::DestroyAll();
}

bool DestroyAllPooledActors(StopProbe stopped)
{
    // A list taken before anything is destroyed, so the walk does not depend on collections that
    // change with each destruction. An entry whose actor is gone by its turn gives null and is
    // skipped.
    std::vector<ActorRef> all;
    CollectAllActors(all);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // Stopping leaves the actors already destroyed gone and the older ones untouched.
        if (stopped && stopped())
            return false;
        Actor* a = it->Get();
        // Path points are owned by their chains, which a point's
        // destruction keeps linked.
        if (a && (IsPooledActor(a) || a->HasFlag(kActorPathPoint)))
            GameEngine::RecycleActor(a);
    }
    return true;
}
