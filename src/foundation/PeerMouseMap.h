// PeerMouseMap: each peer's mouse position in game coordinates.
#pragma once
#include "foundation/IntPoint.h"
#include "foundation/NetAddress.h"

class PeerMouseMap : public HashMap<NetAddress, IntPoint> {};
