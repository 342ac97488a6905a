// What game control asks of the actor subsystem, as the engine's services:
// old-format actor records, destroying every actor of a game, actor lookups
// by name for the loader, the default view of the empty game, path
// records and activation regions. The
// engine's own composite of services derives from this class.
#pragma once
#include "game/GameServices.h"

class Actor;

class ActorGameServices : public GameServices {
public:
    bool LoadActor(ByteReader& in, uint32_t version) override;
    bool DestroyAllActors(StopProbe stopped = nullptr) override;
    bool FindActor(const EngineString& name) override;
    void CreateDefaultView() override;
    Path* LoadPath(ByteReader& in, EngineString& name) override;
    void DeletePath(Path* path) override;
    bool LoadRegion(ByteReader& in) override;
    void DestroyAllRegions() override;
};

// Destroys every actor made in the chunks of actor records (the default
// view among them) and every path point, newest first; actors owned by
// other objects (Axis and its canvas, activation regions) are their owners'
// to destroy. False when `stopped`, asked before each actor, said stop first.
bool DestroyAllPooledActors(StopProbe stopped = nullptr);
// Whether the actor's block came from the chunks of actor records.
bool IsPooledActor(const Actor* actor);
// The blocks of those chunks in use: actors made and not destroyed.
size_t ActorBlocksInUse();
