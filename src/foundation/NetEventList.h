// NetEventList: the time-stamped network events queued for one peer; the
// events are not owned.
#pragma once
#include "foundation/ItemList.h"

struct NetEvent;

class NetEventList : public ItemList<NetEvent*> {};
