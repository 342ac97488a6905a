// ActorTextList: the text objects of an actor; the objects are not owned.
// Remove gives 1 when it unlinked a node holding the value.
#pragma once
#include "foundation/ItemList.h"

class ActorText;

class ActorTextList : public ItemList<ActorText*> {};
