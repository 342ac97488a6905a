// ActorPairSet: the ordered pairs of actors found in collision. (a, b) and (b,
// a) hash alike (the sum of the low 32 bits of the addresses) but are
// different keys. Each actor carries the generation it had when the pair was
// entered: an actor block that is recycled for a new actor never inherits
// the old actor's contacts.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class Actor;

struct ActorPair {
    Actor* first = nullptr;
    Actor* second = nullptr;
    uint64_t firstGeneration = 0;
    uint64_t secondGeneration = 0;
};

struct ActorPairKey {
    static uint32_t Hash(const ActorPair& k) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.first)) +
               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.second));
    }
    static bool Equal(const ActorPair& x, const ActorPair& y) {
        return x.first == y.first && x.second == y.second && x.firstGeneration == y.firstGeneration &&
               x.secondGeneration == y.secondGeneration;
    }
};

class ActorPairSet : public HashMap<ActorPair, uint8_t, ActorPairKey> {};
