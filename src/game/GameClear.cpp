// Clearing a game: everything of the previous game goes, in an order that
// lets each step find what it still needs (actors before the paths they
// follow and the script symbols of their names, scripts before the sounds
// their actions may hold, variables' symbols before the variables).
// Resetting to the empty game also lets go of the game stream and leaves
// only the default view.
//
// A stop request ends the player: a stoppable clear (that of a load of
// another game) that it comes into stops taking actors apart, and leaves
// those that remain, and all they use, to the process's end.
#include <vector>

#include "actors/Actor.h"
#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "foundation/SpriteActionMap.h"
#include "game/GameFileSections.h"
#include "interpreter/machine/run_limit.h"
#include "sprite/GxSpriteAction.h"

bool GameEngine::ClearGame(bool stoppable)
{
    PurgeMemory(0x10000000);
    if (!keepSettings) {
        gameName.Clear();
        baseFolder1.Clear();
        baseFolder2.Clear();
        gameTitle.Clear();
        networkPort = kDefaultNetworkPort;
        networkTextFlag = 1;
        networkFlag = 1;
        networkTimeout = kDefaultNetworkTimeout;
        networkValue = 0;
    }
    gameText.Clear();
    ActorDepthBase = 0;
    orientationFlag = 0;
    frameRateIndependent = 0;
    reservedFlag2 = 0;

    clearingInProgress = 1;
    BeginRegistryTeardown();
    const bool whole = services->DestroyAllActors(stoppable ? vm_stop_requested : nullptr);
    EndRegistryTeardown(whole);
    clearingInProgress = 0;
    if (!whole)
        return false;

    for (auto& node : paths)
        services->DeletePath(node.value);
    paths.Clear();

    // The script variables of the actor names.
    std::vector<EngineString> names;
    for (auto& node : actorIndex)
        names.push_back(ActorBaseName(node.key));
    for (const EngineString& name : names)
        if (!name.IsEmpty())
            services->RemoveScriptSymbol(name);

    for (auto& node : scripts)
        services->DeleteScript(node.value);
    scripts.Clear();

    FreeSounds();
    StopMusic();

    names.clear();
    for (auto& node : gameVariables)
        names.push_back(node.key);
    for (const EngineString& name : names)
        services->RemoveScriptSymbol(name);
    gameVariables.Clear();

    timerDefinitions.Clear();
    // The animation records belong to the game that is going.
    GameAnimations.Clear();
    services->DestroyAllRegions();
    services->ClearNameLists();
    services->RedeclareActorStruct();
    services->RemoveAllGlobalCode();
    services->DropGameMacros();
    // Last: nothing of the game's scripts refers to what they held now.
    if (!ending) {
        services->ReleaseScriptHoldings();
        RestActorStorage();
    }
    InitKeyRemap();
    ResetGameMemoryFigures();
    return true;
}

void GameEngine::ResetToEmptyGame()
{
    ClearGame();
    GameFileVersion = 0;
    // The stream is closed, not only forgotten: its descriptor and mapping
    // would otherwise outlive the game.
    CloseGameStream();
    EmptyIndexes();
    services->CreateDefaultView();
}
