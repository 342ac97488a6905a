// One bit of a network bit stream.
#include "game/BitReadState.h"

int ReadBit(BitReadState& s, uint8_t& out)
{
    // 64-bit sum: a position near the int32 limit must not wrap past the end.
    if (s.readPosition < 0 || static_cast<int64_t>(s.readPosition) + 1 > s.bitsUsed || !s.data)
        return 0;
    out = (s.data[s.readPosition / 8] >> (7 - s.readPosition % 8)) & 1;
    s.readPosition++;
    return 1;
}
