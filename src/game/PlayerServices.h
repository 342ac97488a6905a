// PlayerServices: the engine's services in the player itself, the sum of
// what the subsystems built beside game control offer it: the actors' and
// the action sets' side is the base; starting a loaded game is the engine's
// own.
#pragma once
#include "actions/ActionServices.h"

class PlayerServices : public ActionGameServices {
public:
    int StartGame(GameEngine& engine) override;
};
