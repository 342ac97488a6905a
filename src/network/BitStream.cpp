// Bit-level writes and reads of BitStream and the packed integer form.
#include "network/BitStream.h"

#include <cstring>

#include "foundation/Allocation.h"

BitStream::BitStream() : data_(inline_) {}

// Copies the bytes, so the stream does not depend on the caller's buffer afterwards. When the size
// is above the limit or the allocation fails, it returns before bitsUsed_ is set and data_ still
// points at inline_.
BitStream::BitStream(const void* data, size_t bytes) : data_(inline_) {
    if (bytes > static_cast<size_t>(kLargestStreamBits >> 3))
        return;
    if (bytes > static_cast<size_t>(kInlineBytes)) {
        auto* heap = static_cast<uint8_t*>(engine_malloc(bytes));
        if (!heap)
            return;
        data_ = heap;
        ownsHeap_ = true;
        bitsAllocated_ = static_cast<int64_t>(bytes) * 8;
    }
    if (bytes)
        std::memcpy(data_, data, bytes);
    bitsUsed_ = static_cast<int64_t>(bytes) * 8;
}

// data_ may point at inline_, which is part of the object, so ownsHeap_ decides whether there is a
// block to free.
BitStream::~BitStream() {
    if (ownsHeap_)
        engine_free(data_);
}

// Doubles the need so that a run of small writes does not reallocate each time: 100 bits give a
// capacity of 200 bits, or 25 bytes. On failure data_ and bitsAllocated_ stay as they were, so the
// old contents remain usable.
bool BitStream::Grow(int64_t need) {
    int64_t capacity = 2 * need;
    size_t bytes = static_cast<size_t>((capacity + 7) / 8);
    if (ownsHeap_) {
        auto* grown = static_cast<uint8_t*>(engine_realloc(data_, bytes));
        if (!grown)
            return false;
        data_ = grown;
    } else if (bytes > static_cast<size_t>(kInlineBytes)) {
        auto* heap = static_cast<uint8_t*>(engine_malloc(bytes));
        if (!heap)
            return false;
        // Copying the whole inline buffer fits, because this branch is taken only when the new
        // block is larger than it.
        std::memcpy(heap, inline_, kInlineBytes);
        data_ = heap;
        ownsHeap_ = true;
    }
    if (capacity > bitsAllocated_)
        bitsAllocated_ = capacity;
    return true;
}

// A bit that cannot be reserved is dropped, and the caller is not told.
void BitStream::WriteZeroBit() {
    if (ReserveBits(1))
        PutBits(0, 1);
}

void BitStream::WriteOneBit() {
    if (ReserveBits(1))
        PutBits(1, 1);
}

// Space for all n bits is reserved first, so a refusal writes nothing. rightAligned matters only
// for a last partial byte: with n = 11, one whole byte is followed by 3 bits, taken from the low
// end of source[1] when set, else from its top end (shifted down by 5).
void BitStream::WriteBits(const uint8_t* source, int64_t n, bool rightAligned) {
    if (n <= 0 || !ReserveBits(n))
        return;
    int64_t whole = n >> 3;
    int32_t rest = static_cast<int32_t>(n & 7);
    int64_t i = 0;
    if ((bitsUsed_ & 7) == 0 && whole > 0) {
        std::memcpy(data_ + (bitsUsed_ >> 3), source, static_cast<size_t>(whole));
        bitsUsed_ += whole * 8;
        i = whole;
    }
    if (whole - i >= 8) {
        // Off a byte boundary: eight source bytes a step, the bits that
        // spill into the next byte carried in a register.
        using namespace bitstream_detail;
        uint8_t* p = data_ + (bitsUsed_ >> 3);
        // The offset is 1 to 7 here, since the aligned copy above leaves no whole bytes over; so
        // the shifts by 64 - offset stay below 64.
        auto offset = static_cast<int32_t>(bitsUsed_ & 7);
        // Keeps the bits already written in p[0] at the top of the carry. With offset 3, each step
        // stores 3 carried bits and the upper 61 of the chunk, and the chunk's low 3 become the
        // next carry.
        uint64_t carry = static_cast<uint64_t>(p[0] >> (8 - offset)) << (64 - offset);
        for (; i + 8 <= whole; i += 8, p += 8) {
            uint64_t chunk = LoadBigEndian64(source + i);
            StoreBigEndian64(p, carry | chunk >> offset);
            carry = chunk << (64 - offset);
        }
        // The last carried bits still have to be stored; the rest of this byte becomes zero.
        p[0] = static_cast<uint8_t>(carry >> 56);
        bitsUsed_ = (p - data_) * 8 + offset;
    }
    for (; i < whole; ++i)
        PutBits(source[i], 8);
    if (rest)
        PutBits(rightAligned ? source[whole] : source[whole] >> (8 - rest), rest);
}

// The count is checked before it is multiplied by 8, so the bit count cannot overflow.
void BitStream::WriteBytes(const void* source, int64_t count) {
    if (count <= 0 || count > (kLargestStreamBits >> 3))
        return;
    WriteBits(static_cast<const uint8_t*>(source), count * 8, false);
}

// The target is zeroed before the length check: a read past the end returns 0, leaves zeros in the
// target and does not move the read position. A negative n leaves the target untouched.
int BitStream::ReadBits(uint8_t* target, int64_t n, bool rightAligned) {
    if (n < 0)
        return 0;
    if (n > 0)
        std::memset(target, 0, static_cast<size_t>((n + 7) / 8));
    if (n > BitsLeft())
        return 0;
    int64_t whole = n >> 3;
    int32_t rest = static_cast<int32_t>(n & 7);
    int64_t i = 0;
    if ((readPosition_ & 7) == 0 && whole > 0) {
        std::memcpy(target, data_ + (readPosition_ >> 3), static_cast<size_t>(whole));
        readPosition_ += whole * 8;
        i = whole;
    }
    if (whole - i >= 8) {
        using namespace bitstream_detail;
        const uint8_t* p = data_ + (readPosition_ >> 3);
        auto offset = static_cast<int32_t>(readPosition_ & 7);
        // Off a boundary, eight target bytes span nine stream bytes. With offset 3, the shift
        // drops the 3 bits already read and the top 3 bits of p[8] fill the gap.
        for (; i + 8 <= whole; i += 8, p += 8)
            StoreBigEndian64(target + i, LoadBigEndian64(p) << offset | p[8] >> (8 - offset));
        readPosition_ = (p - data_) * 8 + offset;
    }
    for (; i < whole; ++i)
        target[i] = static_cast<uint8_t>(TakeBits(8));
    if (rest) {
        auto last = static_cast<uint8_t>(TakeBits(rest));
        target[whole] = rightAligned ? last : static_cast<uint8_t>(last << (8 - rest));
    }
    return 1;
}

int BitStream::ReadBytes(void* target, int64_t count) {
    if (count < 0 || count > (kLargestStreamBits >> 3))
        return 0;
    return ReadBits(static_cast<uint8_t*>(target), count * 8, false);
}

// The packed form of b0 to bk: a 1 bit for each zero byte from bk down to
// b1, then at the first nonzero one a 0 bit and the bytes b0 up to it; when
// all are zero, b0 as a 0 bit and 8 bits, or below 16 as a 1 bit and 4.
void BitStream::WritePackedInt(const uint8_t* source, int32_t bits) {
    if (bits < 8 || bits % 8 != 0)
        return;
    // Finds the highest nonzero byte, stopping at b0. For the bytes 2C 01 00 00, top is 1, ones is
    // 2 and tail is 17, 19 bits in all, reserved together so that no partial number is written.
    int32_t top = bits / 8 - 1;
    while (top >= 1 && source[top] == 0)
        --top;
    int32_t ones = bits / 8 - 1 - top;
    int32_t tail = top >= 1 ? 1 + 8 * (top + 1) : source[0] >= 16 ? 9 : 5;
    if (!ReserveBits(int64_t(ones) + tail))
        return;
    for (; ones > 0; ones -= 32)
        PutBits(0xFFFFFFFFu, ones < 32 ? ones : 32);
    if (top >= 1) {
        PutBits(0, 1);
        for (int32_t i = 0; i <= top; ++i)
            PutBits(source[i], 8);
    } else {
        // The marker bit goes out with the value: 200 is below 256, so its ninth bit is the 0
        // marker, while 5 becomes 1 0101.
        PutBits(source[0] >= 16 ? source[0] : 0x10u | source[0], tail);
    }
}

// The 32-bit form in one piece: 1 bits for the zero bytes above the top
// nonzero one, a 0 bit and the bytes from b0 up to it; or 1 1 1 and b0.
void BitStream::WritePackedInt(uint32_t value) {
    int32_t top = value >> 24 ? 3 : value >> 16 ? 2 : value >> 8 ? 1 : 0;
    uint64_t pattern;
    int32_t count;
    if (top >= 1) {
        uint64_t bytes = 0;
        // Puts b0 foremost, as the byte form does: 0x012C gives 0x2C01, and the pattern is two 1
        // bits, a 0 bit and those 16 bits.
        for (int32_t j = 0; j <= top; ++j)
            bytes = bytes << 8 | ((value >> (8 * j)) & 0xFF);
        int32_t ones = 3 - top;
        count = ones + 1 + 8 * (top + 1);
        pattern = ((uint64_t(1) << ones) - 1) << (count - ones) | bytes;
    } else if (value >= 16) {
        pattern = 0x7u << 9 | value;  // 1 1 1 0 and 8 bits
        count = 12;
    } else {
        pattern = 0xFu << 4 | value;  // 1 1 1 1 and 4 bits
        count = 8;
    }
    if (ReserveBits(count))
        PutBits(pattern, count);
}

// Each 1 bit zeroes one byte from the top down; a 0 bit at index i means that i + 1 bytes follow.
// On false, the read position and target may already have changed.
bool BitStream::TakePackedBytes(uint8_t* target, int32_t count) {
    for (int32_t i = count - 1; i >= 1; --i) {
        if (BitsLeft() < 1)
            return false;
        if (TakeBits(1) == 0) {
            if (BitsLeft() < 8 * (int64_t(i) + 1))
                return false;
            for (int32_t j = 0; j <= i; ++j)
                target[j] = static_cast<uint8_t>(TakeBits(8));
            return true;
        }
        target[i] = 0;
    }
    if (BitsLeft() < 1)
        return false;
    int32_t width = TakeBits(1) ? 4 : 8;
    if (BitsLeft() < width)
        return false;
    target[0] = static_cast<uint8_t>(TakeBits(width));
    return true;
}

int BitStream::ReadPackedInt(uint8_t* target, int32_t bits) {
    if (bits < 8 || bits % 8 != 0)
        return 0;
    // A number cut short puts the read position back, though the target may be partly overwritten.
    int64_t start = readPosition_;
    if (TakePackedBytes(target, bits / 8))
        return 1;
    readPosition_ = start;
    return 0;
}

int BitStream::ReadPackedInt(uint32_t& value) {
    // Looks at up to 33 bits (the longest form) at once, top-aligned.
    int32_t seen = BitsLeft() < 33 ? static_cast<int32_t>(BitsLeft()) : 33;
    // Without this return, the shift below would be by 64 bits, which is undefined.
    if (seen == 0)
        return 0;
    uint64_t window = TakeBits(seen) << (64 - seen);
    // Steps back after the look; the position advances only once a complete number is decoded, and
    // value is untouched on failure.
    readPosition_ -= seen;
    int32_t ones = 0;
    while (ones < 3 && (window >> (63 - ones)) & 1)
        ++ones;
    int32_t count;
    uint32_t result = 0;
    if (ones < 3) {
        int32_t top = 3 - ones;
        count = ones + 1 + 8 * (top + 1);
        // Bits past the end appear as zeros in the window and may end the run of ones early; this
        // check catches that. Two remaining 1 bits ask for 19 bits and fail.
        if (count > seen)
            return 0;
        // Shifts out the prefix, then moves the payload to the low end. The loop puts its first
        // byte lowest, so 0x2C01 becomes 0x012C again.
        uint64_t bytes = (window << (ones + 1)) >> (64 - 8 * (top + 1));
        for (int32_t j = 0; j <= top; ++j)
            result |= static_cast<uint32_t>((bytes >> (8 * (top - j))) & 0xFF) << (8 * j);
    } else {
        // The fourth bit chooses the width, so it must really be there.
        if (seen < 4)
            return 0;
        int32_t width = (window >> 60) & 1 ? 4 : 8;
        count = 4 + width;
        if (count > seen)
            return 0;
        result = static_cast<uint32_t>((window << 4) >> (64 - width));
    }
    readPosition_ += count;
    value = result;
    return 1;
}
