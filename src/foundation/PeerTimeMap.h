// PeerTimeMap: per-peer times in milliseconds of the network bookkeeping.
#pragma once
#include <cstdint>
#include "foundation/NetAddress.h"

class PeerTimeMap : public HashMap<NetAddress, uint32_t> {};
