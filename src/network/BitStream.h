// BitStream: the buffer in which network messages are written and read, bit
// by bit. Bit n of the stream is bit 7 - (n mod 8) of byte n / 8, so bits
// fill each byte from its most significant bit down; a write that starts a
// new byte assigns the whole byte, so a stream needs no clearing.
//
// A stream lives mostly on the stack: the first 2048 bits sit in an inline
// buffer, and only a longer message moves to a heap block that then doubles.
// Positions and lengths are 64-bit bit counts, so neither a long stream nor
// a count taken from a peer can wrap them; every reader checks the bits left
// before it touches the data and refuses a short stream without moving.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class BitStream {
public:
    static constexpr int32_t kInlineBytes = 256;

    BitStream();
    // A stream holding a copy of received bytes, read from the start.
    BitStream(const void* data, size_t bytes);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Writers make room for their bits first; a negative count writes
    // nothing.
    void WriteZeroBit();
    void WriteOneBit();
    // n bits of source, byte by byte from the first, each byte from its top
    // bit; with rightAligned the n mod 8 bits of a last partial byte are its
    // low bits.
    void WriteBits(const uint8_t* source, int64_t n, bool rightAligned);
    // count whole bytes at the current bit position (a plain copy at a byte
    // boundary).
    void WriteBytes(const void* source, int64_t count);
    // The value's bytes in little-endian order (IEEE bits for float and
    // double). `long` is not accepted: the wire's long is 4 bytes, so write
    // an int32_t.
    template <typename T>
    void Write(T value);
    // An integer of bits bits (a multiple of 8) held as little-endian bytes,
    // in the packed form: leading zero bytes cost one bit each, and a value
    // below 16 takes 4 bits more.
    void WritePackedInt(const uint8_t* source, int32_t bits);
    void WritePackedInt(uint32_t value);
    // Makes room for n more bits; false (the stream left as it was) when the
    // heap refused while the player shuts down, or for a stream longer than
    // kLargestStreamBits.
    bool ReserveBits(int64_t n) {
        if (n <= 0)
            return true;
        if (n > kLargestStreamBits - bitsUsed_)
            return false;
        int64_t need = bitsUsed_ + n;
        return ((bitsAllocated_ - 1) >> 3) >= ((need - 1) >> 3) || Grow(need);
    }

    // Readers return 1 on success. With fewer bits left than they need they
    // return 0 and leave the read position; ReadBit then leaves out alone,
    // ReadBits and ReadBytes leave the target cleared, ReadPackedInt may
    // leave it partly written. The target must hold the bytes asked for
    // either way: a count taken from a peer is bounded by the caller first.
    int ReadBit(uint8_t& out);
    int ReadBits(uint8_t* target, int64_t n, bool rightAligned);
    int ReadBytes(void* target, int64_t count);
    template <typename T>
    int Read(T& value);
    int ReadPackedInt(uint8_t* target, int32_t bits);
    int ReadPackedInt(uint32_t& value);

    // Moves the read position, kept within the content.
    void SetReadPosition(int64_t position) {
        readPosition_ = position < 0 ? 0 : position > bitsUsed_ ? bitsUsed_ : position;
    }

    int64_t BitsUsed() const { return bitsUsed_; }
    int64_t BitsAllocated() const { return bitsAllocated_; }
    int64_t ReadPosition() const { return readPosition_; }
    int64_t BitsLeft() const { return bitsUsed_ - readPosition_; }
    int64_t BytesUsed() const { return (bitsUsed_ + 7) >> 3; }
    const uint8_t* Data() const { return data_; }
    bool OwnsHeap() const { return ownsHeap_; }

    // A stream longer than this is beyond any heap the engine can get;
    // asking for it is refused like a failed allocation instead of
    // overflowing the doubled capacity.
    static constexpr int64_t kLargestStreamBits = int64_t(1) << 43;

private:
    template <typename T>
    static constexpr bool kWireType =
        std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
        std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
        std::is_same_v<T, float> || std::is_same_v<T, double>;

    bool Grow(int64_t need);
    // The low count bits of value (1 to 57), most significant first, at the
    // write position; room is made by the caller.
    void PutBits(uint64_t value, int32_t count);
    // count bits (1 to 57) at the read position as the low bits of the
    // result; the caller has checked that they are there.
    uint64_t TakeBits(int32_t count);
    // The packed bytes b0 to b(count - 1) into target; false when the
    // stream ends first (the read position is then somewhere inside).
    bool TakePackedBytes(uint8_t* target, int32_t count);

    int64_t bitsUsed_ = 0;
    int64_t bitsAllocated_ = kInlineBytes * 8;
    int64_t readPosition_ = 0;
    uint8_t* data_;
    bool ownsHeap_ = false;
    uint8_t inline_[kInlineBytes];
};

namespace bitstream_detail {
inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

inline void StoreBigEndian64(uint8_t* p, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    std::memcpy(p, &word, 8);
}

template <typename T>
inline uint64_t ToBits(T value) {
    if constexpr (std::is_same_v<T, float>) {
        uint32_t u;
        std::memcpy(&u, &value, 4);
        return u;
    } else if constexpr (std::is_same_v<T, double>) {
        uint64_t u;
        std::memcpy(&u, &value, 8);
        return u;
    } else {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

template <typename T>
inline T FromBits(uint64_t bits) {
    if constexpr (std::is_same_v<T, float>) {
        uint32_t u = static_cast<uint32_t>(bits);
        T value;
        std::memcpy(&value, &u, 4);
        return value;
    } else if constexpr (std::is_same_v<T, double>) {
        T value;
        std::memcpy(&value, &bits, 8);
        return value;
    } else {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    }
}
}  // namespace bitstream_detail

// Bits go through a big-endian 64-bit window over the bytes they touch: one
// load and one store while eight bytes are there, byte by byte near the end.
inline void BitStream::PutBits(uint64_t value, int32_t count) {
    uint8_t* p = data_ + (bitsUsed_ >> 3);
    auto offset = static_cast<int32_t>(bitsUsed_ & 7);
    uint64_t bits = (value << (64 - count)) >> offset;
    // The bits already written in the current byte are its top offset bits.
    uint64_t word = offset ? static_cast<uint64_t>(p[0] & (0xFF00u >> offset)) << 56 | bits : bits;
    if ((bitsUsed_ >> 3) + 8 <= (bitsAllocated_ >> 3)) {
        bitstream_detail::StoreBigEndian64(p, word);
    } else {
        for (int32_t i = 0, bytes = (offset + count + 7) >> 3; i < bytes; ++i)
            p[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
    }
    bitsUsed_ += count;
}

inline uint64_t BitStream::TakeBits(int32_t count) {
    const uint8_t* p = data_ + (readPosition_ >> 3);
    auto offset = static_cast<int32_t>(readPosition_ & 7);
    uint64_t word;
    if ((readPosition_ >> 3) + 8 <= BytesUsed()) {
        word = bitstream_detail::LoadBigEndian64(p);
    } else {
        word = 0;
        for (int32_t i = 0, bytes = (offset + count + 7) >> 3; i < bytes; ++i)
            word |= static_cast<uint64_t>(p[i]) << (56 - 8 * i);
    }
    readPosition_ += count;
    return (word << offset) >> (64 - count);
}

inline int BitStream::ReadBit(uint8_t& out) {
    if (BitsLeft() < 1)
        return 0;
    out = static_cast<uint8_t>(TakeBits(1));
    return 1;
}

// Fields are written as their little-endian bytes in order, that is as the
// byte-reversed value, most significant bit first.
template <typename T>
void BitStream::Write(T value) {
    static_assert(kWireType<T>, "BitStream writes 8-, 16- and 32-bit integers, float and double");
    constexpr int32_t bits = 8 * sizeof(T);
    if (!ReserveBits(bits))
        return;
    uint64_t little = bitstream_detail::ToBits(value);
    uint64_t reversed = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        reversed = reversed << 8 | ((little >> (8 * i)) & 0xFF);
    if constexpr (bits > 32) {
        PutBits(reversed >> 32, 32);
        PutBits(reversed & 0xFFFFFFFFu, 32);
    } else {
        PutBits(reversed, bits);
    }
}

template <typename T>
int BitStream::Read(T& value) {
    static_assert(kWireType<T>, "BitStream reads 8-, 16- and 32-bit integers, float and double");
    constexpr int32_t bits = 8 * sizeof(T);
    if (BitsLeft() < bits)
        return 0;
    uint64_t reversed;
    if constexpr (bits > 32)
        reversed = TakeBits(32) << 32 | TakeBits(32);
    else
        reversed = TakeBits(bits);
    uint64_t little = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        little = little << 8 | ((reversed >> (8 * i)) & 0xFF);
    value = bitstream_detail::FromBits<T>(little);
    return 1;
}
