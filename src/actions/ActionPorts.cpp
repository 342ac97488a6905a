// The installed ports of the actions and their stand-ins.
#include "actions/ActionPorts.h"

#include "actors/Actor.h"
#include "actors/TileMatrix.h"
#include "game/GameEngine.h"
#include "sprite/GxSprite.h"
#include "game/GameServices.h"

namespace {

ActionScriptPort standInScripts;
ActionNetworkPort standInNetwork;
ActionMediaPort standInMedia;
ActionMotionPort standInMotion;
ActionTilePort standInTiles;

// Kept non-null by the install functions, which is why the accessors can return references without
// a check.
ActionScriptPort* scripts = &standInScripts;
ActionNetworkPort* network = &standInNetwork;
ActionMediaPort* media = &standInMedia;
ActionMotionPort* motion = &standInMotion;
ActionTilePort* tiles = &standInTiles;

} // namespace

ActionScriptPort& ActionScripts() { return *scripts; }
ActionNetworkPort& ActionNetwork() { return *network; }
ActionMediaPort& ActionMedia() { return *media; }
ActionMotionPort& ActionMotion() { return *motion; }
ActionTilePort& ActionTiles() { return *tiles; }

void InstallActionScriptPort(ActionScriptPort* p) { scripts = p ? p : &standInScripts; }
void InstallActionNetworkPort(ActionNetworkPort* p) { network = p ? p : &standInNetwork; }
void InstallActionMediaPort(ActionMediaPort* p) { media = p ? p : &standInMedia; }
void InstallActionMotionPort(ActionMotionPort* p) { motion = p ? p : &standInMotion; }
void InstallActionTilePort(ActionTilePort* p) { tiles = p ? p : &standInTiles; }

Script* ActionScriptPort::FindScript(const EngineString& name, EngineString* key)
{
    if (!TheEngine || name.IsEmpty())
        return nullptr;
    Script* script = TheEngine->FindScript(name);
    if (script && key) {
        *key = name;
        // The engine found the script although its table lacks the plain name, so the key reported
        // is the name with "ex" in front: "door" gives "exdoor". When no script is found, the key
        // is left unchanged.
        if (!TheEngine->scripts.Find(name)) {
            *key = EngineString("ex");
            key->Append(name);
        }
    }
    return script;
}

void ActionScriptPort::DeleteScript(Script* script)
{
    if (TheEngine && script)
        TheEngine->Services().DeleteScript(script);
}

void ActionMotionPort::MoveTo(Actor* actor, double x, double y, double velocity, const EngineString& relativeTo,
                             const EngineString& avoid)
{
    if (actor)
        actor->MoveTo(x, y, velocity, relativeTo, avoid);
}

int ActionMediaPort::PlayMusicOrSound(bool isMusic, const EngineString& path, int volume, int loops, int priority,
                                      int pan)
{
    return TheEngine ? TheEngine->PlayMusicOrSound(isMusic, path, volume, loops, priority, pan) : 0;
}

void ActionScriptPort::Execute(Script* script, Actor* eventActor, Actor* collideActor)
{
    runs++;
    lastScript = script;
    lastEventActor = eventActor;
    lastCollideActor = collideActor;
}

GxNode* ActionTilePort::TileNode(Actor* actor)
{
    // Null for a missing actor or one without a tile matrix.
    return actor && actor->tileMatrix ? actor->tileMatrix->mainSprite.Get() : nullptr;
}
