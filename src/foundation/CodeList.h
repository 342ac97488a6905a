// CodeList: the engine's list of recent key codes, newest first, as 16-bit
// values. A key press goes to the front and the list keeps at most its
// limit; a game load refills it with zero codes. The key-sequence handlers
// of the action sets compare against it.
#pragma once
#include <cstdint>

#include "foundation/ItemList.h"

class CodeList : public ItemList<uint16_t> {
public:
    static constexpr int32_t kKept = 12;

    // Puts code at the front; drops the oldest entry beyond the limit.
    void PushRecent(uint16_t code)
    {
        PushFront(code);
        if (count > kKept)
            PopBack();
    }
    // Appends zero codes until the list holds the limit.
    void FillWithZeros()
    {
        while (count < kKept)
            PushBack(0);
    }
};
