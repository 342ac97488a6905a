// The script binding's global actor list and the stack of lists saved by
// nested script runs.
#include "foundation/ScriptActorList.h"

ScriptActorList ScriptActors;
ScriptActorListStack ScriptActorStack;

void ScriptActorListStack::PushFront() { ItemList::PushFront(ScriptActors); }
