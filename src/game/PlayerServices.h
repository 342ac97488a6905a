// PlayerServices: the engine's services in the player itself, the sum of
// what the subsystems built beside game control offer it. The actor
// subsystem's side is the base; starting a loaded game is the engine's own.
//
// Until the scene's activation regions exist, a game without regions gets a
// default region of names only: the clone entries of a package's actor index
// are created when the region first updates, as the region would do.
#pragma once
#include <vector>

#include "actors/ActorServices.h"

class PlayerServices : public ActorGameServices {
public:
    int StartGame(GameEngine& engine) override;

    void CreateDefaultRegion() override;
    void AddRegionActorName(const EngineString& name) override;
    void UpdateAllRegions() override;
    void ResetAllRegions() override;
    void DestroyAllRegions() override;

private:
    std::vector<EngineString> regionNames;
};
