// NetAddress: an IPv4 address with a 16-bit port, the key of the per-peer
// maps. All ones in both fields mark an unassigned address. It hashes as
// address + port, so address 10 port 5 and address 11 port 4 share a bucket
// and stay two entries.
//
// AddressKey adds a 16-bit index to an address: the key of the address tree
// of the network session. Keys compare by the index alone unless
// AddressKeysByAddress is set; then by address (unsigned), port and index.
// Nothing sets the switch.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

struct AddressKey;

struct NetAddress {
    uint32_t address = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;

    bool operator==(const NetAddress& other) const { return address == other.address && port == other.port; }

    // 1 when the addresses or the ports differ.
    static int Differs(const NetAddress& a, const NetAddress& b) { return !(a == b); }
    // True when b sorts before a.
    static bool Less(const AddressKey& a, const AddressKey& b);
};

struct AddressKey {
    NetAddress address;
    uint16_t index = 0;
};

inline bool AddressKeysByAddress = false;

inline bool NetAddress::Less(const AddressKey& a, const AddressKey& b) {
    if (AddressKeysByAddress) {
        if (a.address.address != b.address.address)
            return b.address.address < a.address.address;
        if (a.address.port != b.address.port)
            return b.address.port < a.address.port;
    }
    return b.index < a.index;
}

template <>
struct HashKey<NetAddress, void> {
    static uint32_t Hash(const NetAddress& key) { return key.address + key.port; }
    static bool Equal(const NetAddress& a, const NetAddress& b) { return a == b; }
};
