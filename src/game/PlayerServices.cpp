#include "game/PlayerServices.h"

#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"

int PlayerServices::StartGame(GameEngine& engine)
{
    return engine.StartGame(1);
}

void PlayerServices::CreateDefaultRegion()
{
    regionNames.clear();
}

void PlayerServices::AddRegionActorName(const EngineString& name)
{
    regionNames.push_back(name);
}

void PlayerServices::UpdateAllRegions()
{
    if (regionNames.empty() || !TheEngine)
        return;
    std::vector<EngineString> names;
    names.swap(regionNames);
    RegionLoading = 1;
    for (const EngineString& name : names)
        TheEngine->FindActor(name, false, false, true);
    RegionLoading = 0;
}

void PlayerServices::ResetAllRegions()
{
    regionNames.clear();
}

void PlayerServices::DestroyAllRegions()
{
    regionNames.clear();
}
