// PeerEventMap: each peer's queued network events. Adding a list under a
// present address replaces the stored list's items by the given ones in order;
// removing or clearing empties a list and never frees the events.
#pragma once
#include "foundation/NetEventList.h"
#include "foundation/NetAddress.h"

class PeerEventMap : public HashMap<NetAddress, NetEventList> {};
