// Bit-level writes and reads of BitStream and the packed integer form.
#include "network/BitStream.h"

#include <cstring>

#include "foundation/Allocation.h"

namespace {

// A stream longer than this is beyond any heap the engine can get; asking
// for it is refused like a failed allocation instead of overflowing the
// doubled capacity.
constexpr int64_t kLargestStreamBits = int64_t(1) << 43;

uint8_t TopMask(int32_t count) { return static_cast<uint8_t>(0xFF00u >> count); }

}  // namespace

BitStream::BitStream() : data_(inline_) {}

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

BitStream::~BitStream() {
    if (ownsHeap_)
        engine_free(data_);
}

bool BitStream::ReserveBits(int64_t n) {
    if (n <= 0)
        return true;
    if (n > kLargestStreamBits - bitsUsed_)
        return false;
    int64_t need = bitsUsed_ + n;
    if (((bitsAllocated_ - 1) >> 3) >= ((need - 1) >> 3))
        return true;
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
        std::memcpy(heap, inline_, kInlineBytes);
        data_ = heap;
        ownsHeap_ = true;
    }
    if (capacity > bitsAllocated_)
        bitsAllocated_ = capacity;
    return true;
}

void BitStream::PutTopBits(uint8_t bits, int32_t count) {
    uint8_t* p = data_ + (bitsUsed_ >> 3);
    int32_t offset = static_cast<int32_t>(bitsUsed_ & 7);
    bits &= TopMask(count);
    if (offset == 0) {
        p[0] = bits;
    } else {
        p[0] = static_cast<uint8_t>((p[0] & TopMask(offset)) | (bits >> offset));
        if (offset + count > 8)
            p[1] = static_cast<uint8_t>(bits << (8 - offset));
    }
    bitsUsed_ += count;
}

uint8_t BitStream::TakeTopBits(int32_t count) {
    const uint8_t* p = data_ + (readPosition_ >> 3);
    int32_t offset = static_cast<int32_t>(readPosition_ & 7);
    auto bits = static_cast<uint8_t>(p[0] << offset);
    if (offset + count > 8)
        bits = static_cast<uint8_t>(bits | (p[1] >> (8 - offset)));
    readPosition_ += count;
    return static_cast<uint8_t>(bits & TopMask(count));
}

void BitStream::WriteZeroBit() {
    if (ReserveBits(1))
        PutTopBits(0, 1);
}

void BitStream::WriteOneBit() {
    if (ReserveBits(1))
        PutTopBits(0x80, 1);
}

void BitStream::WriteBits(const uint8_t* source, int64_t n, bool rightAligned) {
    if (n <= 0 || !ReserveBits(n))
        return;
    int64_t whole = n >> 3;
    int32_t rest = static_cast<int32_t>(n & 7);
    uint8_t* p = data_ + (bitsUsed_ >> 3);
    int32_t offset = static_cast<int32_t>(bitsUsed_ & 7);
    if (offset == 0) {
        std::memcpy(p, source, static_cast<size_t>(whole));
    } else if (whole > 0) {
        // Each source byte ends the current byte and starts the next one.
        auto carry = static_cast<uint8_t>(p[0] & TopMask(offset));
        for (int64_t i = 0; i < whole; ++i) {
            p[i] = static_cast<uint8_t>(carry | (source[i] >> offset));
            carry = static_cast<uint8_t>(source[i] << (8 - offset));
        }
        p[whole] = carry;
    }
    bitsUsed_ += whole * 8;
    if (rest) {
        uint8_t last = source[whole];
        if (rightAligned)
            last = static_cast<uint8_t>(last << (8 - rest));
        PutTopBits(last, rest);
    }
}

void BitStream::WriteBytes(const void* source, int64_t count) {
    if (count <= 0 || count > (kLargestStreamBits >> 3))
        return;
    WriteBits(static_cast<const uint8_t*>(source), count * 8, false);
}

void BitStream::WritePackedInt(const uint8_t* source, int32_t bits) {
    if (bits < 8 || bits % 8 != 0)
        return;
    for (int32_t i = bits / 8 - 1; i >= 1; --i) {
        if (source[i] == 0) {
            WriteOneBit();
        } else {
            WriteZeroBit();
            WriteBits(source, static_cast<int64_t>(i + 1) * 8, true);
            return;
        }
    }
    if (source[0] >= 16) {
        WriteZeroBit();
        WriteBits(source, 8, true);
    } else {
        WriteOneBit();
        WriteBits(source, 4, true);
    }
}

void BitStream::WritePackedInt(uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    WritePackedInt(bytes, 32);
}

int BitStream::ReadBit(uint8_t& out) {
    if (BitsLeft() < 1)
        return 0;
    out = static_cast<uint8_t>((data_[readPosition_ >> 3] >> (7 - (readPosition_ & 7))) & 1);
    ++readPosition_;
    return 1;
}

int BitStream::ReadBits(uint8_t* target, int64_t n, bool rightAligned) {
    if (n < 0)
        return 0;
    std::memset(target, 0, static_cast<size_t>((n + 7) / 8));
    if (n > BitsLeft())
        return 0;
    int64_t whole = n >> 3;
    int32_t rest = static_cast<int32_t>(n & 7);
    const uint8_t* p = data_ + (readPosition_ >> 3);
    int32_t offset = static_cast<int32_t>(readPosition_ & 7);
    if (offset == 0) {
        std::memcpy(target, p, static_cast<size_t>(whole));
    } else {
        for (int64_t i = 0; i < whole; ++i)
            target[i] = static_cast<uint8_t>((p[i] << offset) | (p[i + 1] >> (8 - offset)));
    }
    readPosition_ += whole * 8;
    if (rest) {
        uint8_t last = TakeTopBits(rest);
        target[whole] = rightAligned ? static_cast<uint8_t>(last >> (8 - rest)) : last;
    }
    return 1;
}

int BitStream::ReadBytes(void* target, int64_t count) {
    if (count < 0 || count > (kLargestStreamBits >> 3))
        return 0;
    return ReadBits(static_cast<uint8_t*>(target), count * 8, false);
}

// The packed bytes b0 to b(count - 1) into target, high bytes first.
static bool ReadPackedBytes(BitStream& stream, uint8_t* target, int32_t count) {
    uint8_t flag = 0;
    for (int32_t i = count - 1; i >= 1; --i) {
        if (!stream.ReadBit(flag))
            return false;
        if (flag == 0)
            return stream.ReadBits(target, static_cast<int64_t>(i + 1) * 8, true);
        target[i] = 0;
    }
    return stream.ReadBit(flag) && stream.ReadBits(target, flag ? 4 : 8, true);
}

int BitStream::ReadPackedInt(uint8_t* target, int32_t bits) {
    if (bits < 8 || bits % 8 != 0)
        return 0;
    int64_t start = readPosition_;
    if (ReadPackedBytes(*this, target, bits / 8))
        return 1;
    readPosition_ = start;
    return 0;
}

int BitStream::ReadPackedInt(uint32_t& value) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!ReadPackedInt(bytes, 32))
        return 0;
    value = bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
            static_cast<uint32_t>(bytes[3]) << 24;
    return 1;
}
