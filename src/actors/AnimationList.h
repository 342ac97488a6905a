// AnimationList: the animations of one actor name, shared by every actor and
// clone of that name: the entries by name and in the order they were added,
// and the number of actors using the list. A sprite actor's list starts with
// the built-in "icon" and "text" entries; script indices count from the
// third entry. The engine-wide AnimationLists map holds one list per name.
#pragma once
#include <cstdint>

#include "foundation/AnimationListMap.h"
#include "foundation/SequenceList.h"
#include "foundation/SequenceMap.h"

class Sequence;

class AnimationList {
public:
    AnimationList() = default;
    virtual ~AnimationList();
    AnimationList(const AnimationList&) = delete;
    // The map holds lists by value; assignment is Assign.
    AnimationList& operator=(const AnimationList& other)
    {
        Assign(other);
        return *this;
    }

    // Copies the user count and the map, then the order of other's list;
    // the entries are shared.
    void Assign(const AnimationList& other);
    // Every entry of every list goes back to "not started" (game start and stop).
    static void ResetAll();

    Sequence* Find(const EngineString& name) { Sequence** s = byName.Find(name); return s ? *s : nullptr; }
    // Appends an entry under its entry name (the map keeps the first of a name).
    void Append(Sequence* entry);
    // Entry i in order, or none.
    Sequence* At(int32_t i) const;
    int32_t Count() const { return ordered.count; }
    // Deletes every entry and empties the list (its last user is gone).
    void DeleteEntries();

    SequenceMap byName;
    SequenceList ordered;
    int32_t userCount = 0;
};

// The animation lists by actor name.
extern AnimationListMap AnimationLists;
