// The actor subsystem's side of the engine services.
#include "actors/ActorServices.h"

#include <vector>

#include "actors/Actor.h"
#include "game/GameEngine.h"

bool ActorGameServices::LoadActor(ByteReader& in, uint32_t version)
{
    return ::LoadActor(in, version) != nullptr;
}

void ActorGameServices::DestroyAllActors()
{
    DestroyAllPooledActors();
}

bool ActorGameServices::FindActor(const EngineString& name)
{
    return TheEngine && TheEngine->FindActor(name, false, false, true) != 0;
}

void ActorGameServices::CreateDefaultView()
{
    auto* view = new Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1);
    view->PostInit();
}

void DestroyAllPooledActors()
{
    std::vector<ActorRef> all;
    for (auto& node : ActorsByName)
        for (Actor* a : node.value)
            all.emplace_back(a);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        Actor* a = it->Get();
        if (a && IsPooledActor(a))
            GameEngine::RecycleActor(a);
    }
}
