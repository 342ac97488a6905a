// The decompressor: glue to LZO1X and UCL's NRV2B, and the engine's own
// adaptive binary arithmetic decoder. The arithmetic code works on a 62-bit
// interval with one context per node of a binary tree over the eight bits of
// a byte (255 nodes), counts that only grow, and the usual three scalings
// (lower half, upper half, middle half). Every codec is bounded by the
// destination size, and every result is checked: library errors and library
// outputs shorter than the destination are refusals.
#include "foundation/Decompressor.h"

#include <lzo/lzo1x.h>
#include <ucl/ucl.h>

#include <atomic>
#include <cstring>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"

namespace {

constexpr uint64_t kHalf = 1ull << 61;
constexpr uint64_t kQuarter = 1ull << 60;
constexpr uint64_t kTop = (1ull << 62) - 1;

std::atomic<bool> nrv2bUsable{false};
std::atomic<bool> lzoUsable{false};

void CloseInput(BitPort& p) {
    p.kind = 0;
    p.source = nullptr;
    p.capacity = 0;
    p.current = p.lookAhead = p.carry = 0;
    p.mask = 128;
}

// The finish of an output port: a last byte of 0x00 is dropped, one of 0x80
// only while a 0x00 byte was completed since the last other byte.
int FinishOutput(BitPort& p) {
    if (p.current != 0 && (p.current != 0x80 || !p.zeroTail))
        BitOutput_PutByte(p, p.current);
    p.kind = 0;
    p.sink = nullptr;
    p.capacity = 0;
    p.current = p.zeroTail = 0;
    p.mask = 0;
    return -2;
}

}  // namespace

bool nrv2b_usable() { return nrv2bUsable.load(); }

// ---------------------------------------------------------------------------
// Bit ports

void BitInput_Open(BitPort& p, const uint8_t* source, uint32_t size) {
    CloseInput(p);
    p.kind = 3;
    p.source = source;
    p.capacity = source ? size : 0;
    p.position = 0;
    p.lookAhead = BitInput_GetByte(p);
}

void BitOutput_Open(BitPort& p, uint8_t* sink, uint32_t size) {
    p = BitPort{};
    p.kind = 3;
    p.sink = sink;
    p.capacity = sink ? size : 0;
}

int BitInput_GetByte(BitPort& p) {
    if (p.kind != 3 || !p.source || p.position >= p.capacity)
        return -1;
    return p.source[p.position++];
}

int BitInput_GetBit(BitPort& p) {
    if (!p.source)
        return -2;
    p.mask <<= 1;
    if (p.mask >= 256) {
        int sum = p.lookAhead + p.carry + 1;
        p.mask = 1;
        p.lookAhead = BitInput_GetByte(p);
        p.carry = sum > 255 ? 1 : 0;
        p.current = sum & 0xFF;
        if (p.lookAhead == -1 && p.carry == 1) {
            p.lookAhead = 0;
            p.carry = 0;
        }
    }
    if (!(p.current & p.mask))
        return 0;
    p.current &= ~p.mask;
    if (p.lookAhead == -1 && p.current == 0) {
        CloseInput(p);
        return -1;
    }
    return 1;
}

int BitOutput_PutByte(BitPort& p, int byte) {
    if (p.kind != 3 || !p.sink || p.position >= p.capacity)
        return 0;
    p.sink[p.position++] = static_cast<uint8_t>(byte);
    return p.position == p.capacity ? 1 : 0;
}

int BitOutput_PutBit(BitPort& p, int bit) {
    if (!p.sink)
        return -2;
    if (bit == -1) {
        BitOutput_PutBit(p, 1);
        FinishOutput(p);
        return -1;
    }
    if (bit < 0)
        return FinishOutput(p);
    p.mask = p.mask <= 1 ? 128 : p.mask >> 1;
    if (bit)
        p.current |= p.mask;
    if (p.mask != 1)
        return 0;
    if (p.current == 0)
        p.zeroTail = 1;
    else if (p.current != 0x80)
        p.zeroTail = 0;
    int full = BitOutput_PutByte(p, p.current);
    p.current = 0;
    return full ? -3 : 0;
}

// ---------------------------------------------------------------------------
// The decompressor

Decompressor::Decompressor() {
    CloseInput(input);
    output.mask = 0;
    if (!nrv2bUsable.load() && ucl_init() == UCL_E_OK)
        nrv2bUsable.store(true);
    if (!lzoUsable.load() && lzo_init() == LZO_E_OK)
        lzoUsable.store(true);
}

int Decompressor::Decode(const void* src, uint32_t srclen, void* dst, uint32_t dstlen, bool versioned) {
    if (dstlen == 0)
        return 1;
    if (!dst)
        return 0;
    if (!src || srclen == 0 || !ReadsPastItsInput(versioned))
        return DecodeWithSlack(src, src ? srclen : 0, dst, dstlen, versioned);
    // A copy with the slack behind it; refused when it cannot be had.
    auto* padded = static_cast<uint8_t*>(engine_malloc(size_t(srclen) + kPackedBlockSlack));
    if (!padded) {
        std::memset(dst, 0, dstlen);
        return 0;
    }
    std::memcpy(padded, src, srclen);
    std::memset(padded + srclen, 0, kPackedBlockSlack);
    int result = DecodeWithSlack(padded, srclen, dst, dstlen, versioned);
    engine_free(padded);
    return result;
}

bool Decompressor::ReadsPastItsInput(bool versioned) {
    return !versioned || GameFileVersion >= 19;
}

int Decompressor::DecodeWithSlack(const void* src, uint32_t srclen, void* dst, uint32_t dstlen, bool versioned) {
    if (dstlen == 0)
        return 1;
    if (!dst)
        return 0;
    if (!src)
        srclen = 0;
    uint32_t version = GameFileVersion;
    bool ok = false;
    if (versioned && version < 19) {
        ok = DecodeArithmetic(src, srclen, dst, dstlen);
    } else if (versioned && version == 19) {
        if (lzoUsable.load() && srclen > 0) {
            lzo_uint produced = dstlen;
            int r = lzo1x_decompress_safe(static_cast<const lzo_bytep>(src), srclen, static_cast<lzo_bytep>(dst),
                                          &produced, nullptr);
            ok = (r == LZO_E_OK || r == LZO_E_INPUT_NOT_CONSUMED) && produced == dstlen;
        }
    } else if (nrv2bUsable.load() && srclen > 0) {
        ucl_uint produced = dstlen;
        int r = ucl_nrv2b_decompress_safe_8(static_cast<const ucl_bytep>(src), srclen, static_cast<ucl_bytep>(dst),
                                            &produced, nullptr);
        ok = r == UCL_E_OK && produced == dstlen;
    }
    if (!ok)
        std::memset(dst, 0, dstlen);
    return ok ? 1 : 0;
}

int Decompressor::DecodeFromStream(ByteReader& stream, uint32_t packedSize, void* dst, uint32_t unpackedSize) {
    if (!dst)
        return 0;
    if (packedSize >= unpackedSize) {
        std::memset(dst, 0, unpackedSize);
        return 0;
    }
    if (packedSize > stream.BytesLeft()) {
        stream.Fail();
        std::memset(dst, 0, unpackedSize);
        return 0;
    }
    auto* packed = static_cast<uint8_t*>(engine_malloc(size_t(packedSize) + kPackedBlockSlack));
    int result = 0;
    if (packed && stream.Read(packed, packedSize)) {
        std::memset(packed + packedSize, 0, kPackedBlockSlack);
        result = DecodeWithSlack(packed, packedSize, dst, unpackedSize, false);
    } else {
        std::memset(dst, 0, unpackedSize);
    }
    engine_free(packed);
    return result;
}

int Decompressor::DecodeFromStream(SDL_RWops* stream, uint32_t packedSize, void* dst, uint32_t unpackedSize) {
    if (!stream || packedSize >= unpackedSize) {
        if (dst)
            std::memset(dst, 0, unpackedSize);
        return 0;
    }
    ByteReader reader(stream);
    return DecodeFromStream(reader, packedSize, dst, unpackedSize);
}

// An empty source never reports its end and would decode zero bits into the
// whole destination; it is refused. A stream that ends by its own end
// condition before the destination is full is a complete block: the bytes it
// did not produce are zero. A stream that ran past its end is refused.
bool Decompressor::DecodeArithmetic(const void* src, uint32_t srclen, void* dst, uint32_t dstlen) {
    if (srclen == 0)
        return false;
    BitInput_Open(input, static_cast<const uint8_t*>(src), srclen);
    BitOutput_Open(output, static_cast<uint8_t*>(dst), dstlen);
    arith_decode_block();
    CloseInput(input);
    if (overran_)
        return false;
    uint32_t produced = output.position < dstlen ? output.position : dstlen;
    std::memset(static_cast<uint8_t*>(dst) + produced, 0, dstlen - produced);
    return true;
}

int Decompressor::NextCodeBit() {
    int bit = BitInput_GetBit(input);
    if (bit >= 0)
        return bit;
    exhausted_ = true;
    return bit == -1 ? 1 : 0;
}

// Once the input is exhausted, a code of exactly 0 or 2^61 holds nothing but
// the stop bit: the stream has no bits left to say anything. A complete
// stream meets its end condition there; a symbol decoded from such a code and
// then put out means the stream ran past its end (it was cut short), and
// decoding stops with overran_ set.
void Decompressor::arith_decode_block() {
    for (Context& c : contexts_)
        c = {1, 2};
    treePosition_ = 0;
    code_ = 0;
    exhausted_ = false;
    settled_ = true;
    overran_ = false;
    for (int i = 0; i < 62; ++i)
        code_ = 2 * code_ + static_cast<uint64_t>(NextCodeBit());

    if (!(exhausted_ && code_ == kHalf)) {
        if (code_ < kHalf) {
            code_ += kHalf;
            invert_ = 1;
        } else {
            invert_ = 0;
        }
        // The state after the first symbol, a 1 at node 0 from the full
        // interval: the first output bit is the first bit of the stream.
        high_ = kTop;
        low_ = kHalf - 1;
        contexts_[0] = {2, 3};
        lowAtZero_ = 1;
        treePosition_ = 2;
        int d = 1;
        bool dPastEnd = false;
        for (;;) {
            if (exhausted_ && settled_ && ((code_ == 0 && lowAtZero_ == 1) || code_ == kHalf))
                break;
            if (dPastEnd) {
                overran_ = true;
                break;
            }
            if (BitOutput_PutBit(output, d ^ invert_) == -3)
                break;
            dPastEnd = exhausted_ && (code_ == 0 || code_ == kHalf);
            Context& c = contexts_[treePosition_];
            d = arith_decode_bit(c.ones, c.total);
            if (d)
                ++c.ones;
            ++c.total;
            treePosition_ = d == invert_ ? 2 * treePosition_ + 1 : 2 * treePosition_ + 2;
            if (treePosition_ >= 255)
                treePosition_ = 0;
        }
    }
    if (output.sink) {
        BitOutput_PutBit(output, 1);
        BitOutput_PutBit(output, -2);
    }
}

int Decompressor::arith_decode_bit(uint64_t ones, uint64_t total) {
    uint64_t range = high_ - low_ + 1;
    uint64_t step = range / total;
    uint64_t split = high_ - ones * step;
    int symbol;
    if (code_ < split) {
        high_ = split - 1;
        symbol = 0;
    } else {
        low_ = split;
        symbol = 1;
    }
    settled_ = high_ < kHalf || low_ >= kHalf;
    bool shifted = false;
    for (;;) {
        if (high_ < kHalf) {
        } else if (low_ >= kHalf) {
            low_ -= kHalf;
            high_ -= kHalf;
            code_ -= kHalf;
            lowAtZero_ = 0;
        } else if (low_ >= kQuarter && high_ < 3 * kQuarter) {
            low_ -= kQuarter;
            high_ -= kQuarter;
            code_ -= kQuarter;
            lowAtZero_ = 0;
        } else {
            break;
        }
        low_ = 2 * low_;
        high_ = 2 * high_ + 1;
        code_ = 2 * code_ + static_cast<uint64_t>(NextCodeBit());
        shifted = true;
    }
    if (settled_)
        lowAtZero_ = low_ != 0 ? 0 : (lowAtZero_ == 0 ? 1 : 2);
    else if (shifted)
        lowAtZero_ = 0;
    return symbol;
}
