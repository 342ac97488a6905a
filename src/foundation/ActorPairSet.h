// ActorPairSet: the ordered pairs of actors found in collision. (a, b) and (b,
// a) hash alike (the sum of the mixed low 32 bits of the addresses) but are
// different keys. Actor blocks lie at even strides, so plain sums of their
// addresses would give many pairs one sum: each address is mixed first.
// Each actor carries the generation it had when the pair was entered: an
// actor block that is recycled for a new actor never inherits the old
// actor's contacts.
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

// The 32-bit finaliser of MurmurHash3 over the low 32 bits of an address.
inline uint32_t MixActorAddress(const Actor* a) {
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

struct ActorPairKey {
    static uint32_t Hash(const ActorPair& k) { return MixActorAddress(k.first) + MixActorAddress(k.second); }
    static bool Equal(const ActorPair& x, const ActorPair& y) {
        return x.first == y.first && x.second == y.second && x.firstGeneration == y.firstGeneration &&
               x.secondGeneration == y.secondGeneration;
    }
};

class ActorPairSet : public HashMap<ActorPair, uint8_t, ActorPairKey> {};
