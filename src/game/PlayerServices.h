// PlayerServices: the engine's services in the player itself, the sum of
// what the subsystems built beside game control offer it. The actor
// subsystem's side is the base; starting a loaded game is the engine's own.
#pragma once
#include "actors/ActorServices.h"

class PlayerServices : public ActorGameServices {
public:
    int StartGame(GameEngine& engine) override;
};
