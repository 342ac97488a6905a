// ActionRecordList: a list of action records (the handler lists of an action
// set, an actor's pending actions); the records are not owned, and list
// assignment shares them.
#pragma once
#include "foundation/ItemList.h"

class ActionRecord;

class ActionRecordList : public ItemList<ActionRecord*> {};
