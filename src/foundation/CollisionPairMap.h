// CollisionPairMap: the pairs of actors that collided during the current
// collision pass. The pair is unordered: (a, b) and (b, a) are one key.
// Pointers hash by their mixed low 32 bits (ActorPairSet.h) and compare whole. The collision pass
// clears it without freeing every tick, so its nodes are recycled.
#pragma once
#include <cstdint>
#include "foundation/ActorPairSet.h"
#include "foundation/HashMap.h"

class Actor;

struct UnorderedActorPair {
    Actor* a = nullptr;
    Actor* b = nullptr;
};

struct UnorderedActorPairKey {
    static uint32_t Hash(const UnorderedActorPair& k) { return MixActorAddress(k.a) + MixActorAddress(k.b); }
    static bool Equal(const UnorderedActorPair& x, const UnorderedActorPair& y) {
        return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
    }
};

class CollisionPairMap : public HashMap<UnorderedActorPair, uint8_t, UnorderedActorPairKey> {};
