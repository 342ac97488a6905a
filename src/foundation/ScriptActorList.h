// ScriptActorList and ScriptActorListStack: the actors that the running script
// fetched or created (written back after the script), and the saved lists of
// nested script runs. The stack's PushFront saves a copy of the global list;
// its PopFront clears and drops the first saved list (copying it back is the
// caller's step) and does nothing on an empty stack.
#pragma once
#include "foundation/ItemList.h"

class Actor;

class ScriptActorList : public ItemList<Actor*> {};

class ScriptActorListStack : public ItemList<ScriptActorList> {
public:
    void PushFront();
    void PopFront() { ItemList::PopFront(); }
};

// The global list and stack of the script binding.
extern ScriptActorList ScriptActors;
extern ScriptActorListStack ScriptActorStack;
