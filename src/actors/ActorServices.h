// What game control asks of the actor subsystem, as the engine's services:
// old-format actor records, destroying every actor of a game, actor lookups
// by name for the loader, and the default view of the empty game. The
// engine's own composite of services derives from this class.
#pragma once
#include "game/GameServices.h"

class Actor;

class ActorGameServices : public GameServices {
public:
    bool LoadActor(ByteReader& in, uint32_t version) override;
    void DestroyAllActors() override;
    bool FindActor(const EngineString& name) override;
    void CreateDefaultView() override;
};

// Destroys every actor made through the actor pool (actors embedded in
// other objects are their owners' to destroy), newest first, and puts the
// blocks on the pool.
void DestroyAllPooledActors();
// Whether the actor's block came from the actor pool.
bool IsPooledActor(const Actor* actor);
