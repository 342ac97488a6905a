// The installed ports and their stand-ins.
#include "actors/ActorPorts.h"

#include "actors/ScenePort.h"

#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"

namespace {

ActionSetPort standInSets;
ActorScriptPort standInScripts;
// The scene port is the player's own from the start.
ScenePort standInScene;
ActorMotionPort standInMotion;
ActorNetworkPort standInNetwork;

ActionSetPort* sets = &standInSets;
ActorScriptPort* scripts = &standInScripts;
ActorScenePort* scene = &standInScene;
ActorMotionPort* motion = &standInMotion;
ActorNetworkPort* network = &standInNetwork;

} // namespace

ActionSetPort& ActionSets() { return *sets; }
ActorScriptPort& ActorScripts() { return *scripts; }
ActorScenePort& ActorScene() { return *scene; }
ActorMotionPort& ActorMotion() { return *motion; }
ActorNetworkPort& ActorNetwork() { return *network; }

void InstallActionSetPort(ActionSetPort* p) { sets = p ? p : &standInSets; }
void InstallActorScriptPort(ActorScriptPort* p) { scripts = p ? p : &standInScripts; }
void InstallActorScenePort(ActorScenePort* p) { scene = p ? p : &standInScene; }
void InstallActorMotionPort(ActorMotionPort* p) { motion = p ? p : &standInMotion; }
void InstallActorNetworkPort(ActorNetworkPort* p) { network = p ? p : &standInNetwork; }

// Name, seven reserved i32, i32 name count and the names, i32 tile count and
// 15 bytes per tile, an end byte.
bool ActorScenePort::LoadTileMatrix(Actor*, ByteReader& in, uint32_t, TileMatrix*& out)
{
    out = nullptr;
    EngineString text;
    int32_t reserved = 0, names = 0, tiles = 0;
    uint8_t end = 0;
    if (!text.Read(in, false))
        return false;
    for (int i = 0; i < 7; i++)
        if (!in.ReadI32(reserved))
            return false;
    // The count is bounded by the bytes left before the loop trusts it.
    if (!in.ReadI32(names) || names < 0 || uint64_t(names) > in.BytesLeft())
        return false;
    for (int32_t i = 0; i < names; i++)
        if (!text.Read(in, false))
            return false;
    // The product is taken in 64 bits, since 15 times a count above 143165576 overflows int32_t.
    // With 30 bytes left, 2 tiles pass and 3 fail.
    if (!in.ReadI32(tiles) || tiles < 0 || uint64_t(tiles) * 15 > in.BytesLeft())
        return false;
    // The end byte must be present, but its value is not checked.
    return in.Skip(uint64_t(tiles) * 15) && in.ReadU8(end);
}

void ActorMotionPort::FollowFoundPath(Actor*, Path* path)
{
    if (path && TheEngine)
        TheEngine->Services().DeletePath(path);
}
