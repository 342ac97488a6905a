// SequenceMap: animation name to its Sequence within an animation list; the
// sequences are not owned. Assign replaces the content by a copy of another
// map, added in that map's iteration order.
#pragma once
#include "foundation/StringKeyedMap.h"

class Sequence;

class SequenceMap : public StringKeyedMap<Sequence*> {
public:
    void Assign(const SequenceMap& source) {
        if (&source == this) return;
        Clear();
        // Iteration does not change the source.
        for (auto& node : const_cast<SequenceMap&>(source)) Add(node.key, node.value);
    }
};
