// PlayerServices: the engine's services in the player itself, the sum of
// what the subsystems built beside game control offer it: the script
// binding's side (over the actors' and the action sets') is the base;
// starting a loaded game is the engine's own.
#pragma once
#include "scriptapi/ScriptServices.h"

class PlayerServices : public ScriptGameServices {
public:
    int StartGame(GameEngine& engine) override;
};
