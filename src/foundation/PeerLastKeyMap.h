// PeerLastKeyMap: each peer's last reported key.
#pragma once
#include <cstdint>
#include "foundation/NetAddress.h"

class PeerLastKeyMap : public HashMap<NetAddress, int32_t> {};
