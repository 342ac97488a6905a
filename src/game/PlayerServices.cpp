/*
 * Forwards the start request to the engine passed in and returns its result unchanged.
 */
#include "game/PlayerServices.h"

#include "game/GameEngine.h"

int PlayerServices::StartGame(GameEngine& engine)
{
    return engine.StartGame(1);
}
