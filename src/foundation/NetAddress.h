// NetAddress: an IPv4 address with a 16-bit port, the key of the per-peer
// maps. All ones in both fields mark an unassigned address. It hashes as
// address + port, so address 10 port 5 and address 11 port 4 share a bucket
// and stay two entries.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

struct NetAddress {
    uint32_t address = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;

    bool operator==(const NetAddress& other) const { return address == other.address && port == other.port; }
};

template <>
struct HashKey<NetAddress, void> {
    static uint32_t Hash(const NetAddress& key) { return key.address + key.port; }
    static bool Equal(const NetAddress& a, const NetAddress& b) { return a == b; }
};
