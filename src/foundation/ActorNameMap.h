// ActorNameMap: actor name to every live actor of that name (or every
// activated one), in the order they joined (ActorList). Destroying a node
// frees its list's storage, never the actors; removal by text keeps the node
// in the pool unless the caller asks to free it. The map's slot function
// names where each actor keeps its place in its list; a map without one
// finds an actor by a search.
#pragma once
#include "foundation/ActorList.h"
#include "foundation/StringKeyedMap.h"

class ActorNameMap : public StringKeyedMap<ActorList> {
public:
    constexpr ActorNameMap() = default;
    explicit constexpr ActorNameMap(ActorList::SlotOf slots) : slotOf(slots) {}

    int RemoveStr(const char* text, bool freeNode = false) { return HashMap::RemoveStr(text, freeNode); }

    // Appends the actor to its name's list; false when there was no room.
    bool Join(const EngineString& name, Actor* actor) {
        ActorList* list = FindOrAdd(name);
        return list != nullptr && list->PushBack(actor, slotOf);
    }
    // Takes the actor out of its name's list, which goes with its last actor;
    // the list when actors of the name remain.
    ActorList* Leave(const EngineString& name, Actor* actor) {
        ActorList* list = Find(name);
        if (list == nullptr) return nullptr;
        list->Remove(actor, slotOf);
        if (list->count > 0) return list;
        Remove(name);
        return nullptr;
    }

    // Leaves the actor's place in its name's list a hole, moving nothing
    // (ActorList::Punch); Tidy later takes the holes, and the list once it
    // is empty.
    void Punch(const EngineString& name, Actor* actor) {
        if (ActorList* list = Find(name)) list->Punch(actor, slotOf);
    }
    void Tidy(const EngineString& name) {
        ActorList* list = Find(name);
        if (list == nullptr) return;
        if (list->count == 0) Remove(name);
        else list->Tidy(slotOf);
    }

    const ActorList::SlotOf slotOf = nullptr;
};
