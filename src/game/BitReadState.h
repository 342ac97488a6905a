// The read state of a network bit stream and its one-bit reader. The network
// session's BitStream keeps these three fields; bits are read most
// significant bit first.
#pragma once
#include <cstdint>

struct BitReadState {
    int32_t bitsUsed = 0;     // bits of data present
    int32_t readPosition = 0; // next bit to read
    const uint8_t* data = nullptr;
};

// 1 with the next bit in out (0 or 1), 0 at the end of the data (out untouched).
int ReadBit(BitReadState& stream, uint8_t& out);
