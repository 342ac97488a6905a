// StringKeyedMap: the base of the name-keyed map instances that insert by
// text. AddStr looks the name up by text first and replaces the value when it
// is there; otherwise it inserts under a key assigned from the text.
#pragma once
#include "foundation/HashMap.h"
#include "foundation/EngineString.h"

template <typename V>
class StringKeyedMap : public HashMap<EngineString, V> {
public:
    int AddStr(const char* text, const V& value) {
        if (text == nullptr) return 0;
        if (V* present = this->FindStr(text)) {
            *present = value;
            return 1;
        }
        return this->Add(EngineString(text), value);
    }
};
