// ActivationRegion: a rectangle in game coordinates listing the actors that
// belong to it. While the view overlaps a region the region is loaded: its
// actors exist and run; when the view leaves it, its actors that no other
// loaded region holds and that are out of vision are destroyed. A region is
// an actor itself (type 4, a wire-frame box named "pelRegion"), so it has a
// place in the scene tree; it takes no input events.
//
// The engine keeps every region in one set, walked in the order the regions
// were made, remembers the current region (where found and created actors
// go), makes a default region for games without any, and compares the view
// with every region once per tick.
//
// Links: a region and each actor it loaded name each other (the region's
// loaded-actor map, the actor's region set); every operation, and the
// destruction of either side, changes both together.
#pragma once
#include <cstdint>

#include "actors/Actor.h"
#include "foundation/ActorFlagMap.h"
#include "foundation/NameByteMap.h"

class ActivationRegion : public Actor {
public:
    ActivationRegion();
    ~ActivationRegion();

    // Reads a region record; false when it ends early.
    bool Load(ByteReader& in);
    void LoadActors();
    void RunCreateEvents();
    void UnloadActors();
    // Takes the actors shared with the previous current region out of it.
    void TransferShared(ActivationRegion* previous);
    // Rebuilds the name set from the actors that overlap the region.
    void CollectActors();
    // Every loaded actor leaves the region.
    void Reset();

    // The per-tick comparison of the view with every region.
    static void UpdateAll();
    static void CreateDefault();
    static void InitialLoad();
    static void FindCurrent();
    static void ResetAll();
    static void DestroyAll();
    // Every region forgets its actors at once, for a clear that takes every
    // actor away: the actors' own sets still name the regions, and each
    // actor's end leaves an empty table of its regions, at no cost. O(1) an
    // actor, with no look at the actors.
    static void ForgetAllMembers();
    // The region steps of starting a game: every region reset and, in a
    // game without regions, the default region filled (packaged: with every
    // name of the actor index that has a dot; else from what the actors
    // overlap).
    static void StartGame(bool packaged);

    NameByteMap actorNames;    // clone names, value 1
    ActorFlagMap loadedActors; // brought in while loaded
    uint8_t loaded = 0;
};

// Every region, in the order they were made.
int32_t ActivationRegionCount();
ActivationRegion* ActivationRegionAt(int32_t i);
// The region that found and created actors join; none while regions are
// not running.
extern ActivationRegion* CurrentActivationRegion;
extern ActivationRegion* DefaultActivationRegion;
// The view position of the last update; (-123, 456) makes the next one run.
extern int32_t LastRegionViewX, LastRegionViewY;
void ResetLastRegionView();
