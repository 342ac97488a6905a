// PeerActorMap: the network actors that each peer owns. The arrays are copied
// in by array assignment; removing or clearing frees an array's storage, never
// the actors.
#pragma once
#include "foundation/DynArray.h"
#include "foundation/NetAddress.h"

class Actor;

class PeerActorMap : public HashMap<NetAddress, DynArray<Actor*>> {};
