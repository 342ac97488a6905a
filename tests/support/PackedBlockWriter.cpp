// Fixture packers. The arithmetic encoder mirrors the decoder: a 62-bit
// interval, one context per node of the byte tree, the first output bit taken
// as the first code bit (the decoder inverts the symbols when it is 0), and
// the usual three scalings with pending bits. The code bits are then turned
// into source bytes by undoing the decoder's byte transform (byte + carry + 1)
// and ending them with the stop bit.
//
// How a stream ends. After the renormalisation of any symbol the interval
// holds the midpoint 2^61, and the midpoint maps onto itself under the middle
// scaling; so the code value "emitted bits, then 1, then zeros" lies in the
// final interval with the pending bits resolved by the zeros, and the stop
// bit is that 1. The encoder therefore emits nothing after its last symbol.
// The decoder ends where its code is the midpoint and the last symbol left
// the interval in one half: the last symbol is a dummy chosen to do so, which
// the decoder drops before it writes a 1 bit and finishes. So the symbols
// coded are the data bits up to, not including, the last 1 bit, and the
// decoder's closing 1 writes that bit back; the zero bits behind it are the
// zero tail of the destination.
#include "support/PackedBlockWriter.h"

#include <lzo/lzo1x.h>
#include <ucl/ucl.h>

#include <stdexcept>

namespace {

constexpr uint64_t kHalf = 1ull << 61;
constexpr uint64_t kQuarter = 1ull << 60;
constexpr uint64_t kTop = (1ull << 62) - 1;

class ArithmeticEncoder {
public:
    void Encode(int symbol, uint64_t ones, uint64_t total) {
        uint64_t range = high_ - low_ + 1;
        uint64_t step = range / total;
        uint64_t split = high_ - ones * step;
        if (symbol)
            low_ = split;
        else
            high_ = split - 1;
        for (;;) {
            if (high_ < kHalf) {
                Emit(0);
            } else if (low_ >= kHalf) {
                Emit(1);
                low_ -= kHalf;
                high_ -= kHalf;
            } else if (low_ >= kQuarter && high_ < 3 * kQuarter) {
                ++pending_;
                low_ -= kQuarter;
                high_ -= kQuarter;
            } else {
                break;
            }
            low_ = 2 * low_;
            high_ = 2 * high_ + 1;
        }
    }

    // The symbol whose half of the interval lies in one half of the code
    // space, so that the decoder sees the interval settled after it.
    int SettlingSymbol(uint64_t ones, uint64_t total) const {
        uint64_t split = high_ - ones * ((high_ - low_ + 1) / total);
        return split >= kHalf ? 1 : 0;
    }

    // The code bits; the pending bits are left to the stop bit and the zeros
    // the decoder reads after it.
    const std::vector<int>& Bits() const { return bits_; }

private:
    void Emit(int bit) {
        bits_.push_back(bit);
        for (; pending_ > 0; --pending_)
            bits_.push_back(!bit);
    }

    uint64_t low_ = kHalf - 1;
    uint64_t high_ = kTop;
    uint64_t pending_ = 0;
    std::vector<int> bits_;
};

}  // namespace

std::vector<uint8_t> PackNrv2b(const std::vector<uint8_t>& data) {
    if (ucl_init() != UCL_E_OK)
        throw std::runtime_error("ucl_init failed");
    std::vector<uint8_t> out(data.size() + data.size() / 8 + 256);
    ucl_uint outLen = static_cast<ucl_uint>(out.size());
    int r = ucl_nrv2b_99_compress(data.data(), static_cast<ucl_uint>(data.size()), out.data(), &outLen, nullptr, 10,
                                  nullptr, nullptr);
    if (r != UCL_E_OK)
        throw std::runtime_error("ucl_nrv2b_99_compress failed");
    out.resize(outLen);
    return out;
}

std::vector<uint8_t> PackLzo1x(const std::vector<uint8_t>& data, bool best) {
    if (lzo_init() != LZO_E_OK)
        throw std::runtime_error("lzo_init failed");
    std::vector<uint8_t> out(data.size() + data.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
    lzo_uint outLen = out.size();
    int r = best ? lzo1x_999_compress(data.data(), data.size(), out.data(), &outLen, work.data())
                 : lzo1x_1_compress(data.data(), data.size(), out.data(), &outLen, work.data());
    if (r != LZO_E_OK)
        throw std::runtime_error("lzo1x compression failed");
    out.resize(outLen);
    return out;
}

std::vector<uint8_t> ArithmeticSourceFromBits(const std::vector<int>& bits) {
    std::vector<uint8_t> transformed((bits.size() + 1 + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            transformed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    transformed[bits.size() / 8] |= static_cast<uint8_t>(1u << (bits.size() % 8));  // stop bit
    std::vector<uint8_t> source;
    int carry = 0;
    for (uint8_t t : transformed) {
        int s = (t - 1 - carry) & 0xFF;
        carry = s + carry + 1 > 255 ? 1 : 0;
        source.push_back(static_cast<uint8_t>(s));
    }
    if (carry)
        return {};
    return source;
}

namespace {

int DataBit(const std::vector<uint8_t>& data, size_t i) { return (data[i / 8] >> (7 - i % 8)) & 1; }

// Whether the decoder's closing 1 bit, put at bit index last, is written: a
// last partial byte of 0x80 is dropped while a 0x00 byte was completed since
// the last byte other than 0x00 and 0x80.
bool ClosingBitIsWritten(const std::vector<uint8_t>& data, size_t last) {
    if (last % 8 != 0)
        return true;
    bool zeroTail = false;
    for (size_t i = 0; i < last / 8; ++i) {
        if (data[i] == 0x00)
            zeroTail = true;
        else if (data[i] != 0x80)
            zeroTail = false;
    }
    return !zeroTail;
}

// The code of data bits 1 .. last - 1 and a settling dummy symbol (bit 0 is
// the code's first bit itself).
std::optional<std::vector<uint8_t>> PackBits(const std::vector<uint8_t>& data, size_t last) {
    struct Context {
        uint64_t ones = 1, total = 2;
    } contexts[255];
    int first = data[0] >> 7;
    int invert = 1 - first;
    contexts[0] = {2, 3};
    ArithmeticEncoder encoder;
    int position = 2;
    for (size_t i = 1; i < last; ++i) {
        int bit = DataBit(data, i);
        int symbol = bit ^ invert;
        Context& c = contexts[position];
        encoder.Encode(symbol, c.ones, c.total);
        if (symbol)
            ++c.ones;
        ++c.total;
        position = bit == 0 ? 2 * position + 1 : 2 * position + 2;
        if (position >= 255)
            position = 0;
    }
    const Context& c = contexts[position];
    encoder.Encode(encoder.SettlingSymbol(c.ones, c.total), c.ones, c.total);
    std::vector<int> bits = encoder.Bits();
    if (bits.empty() || bits[0] != 1)
        return std::nullopt;
    bits[0] = first;
    std::vector<uint8_t> source = ArithmeticSourceFromBits(bits);
    if (source.empty())
        return std::nullopt;
    return source;
}

}  // namespace

std::optional<std::vector<uint8_t>> PackArithmetic(const std::vector<uint8_t>& data) {
    if (data.empty())
        return std::vector<uint8_t>{0x00};
    const size_t bitCount = data.size() * 8;
    // The closing 1 is the last set bit when the finish writes it; else it
    // falls behind the destination, which the decoder fills first.
    size_t last = bitCount;
    for (size_t i = bitCount; i-- > 0;) {
        if (DataBit(data, i)) {
            if (ClosingBitIsWritten(data, i))
                last = i;
            break;
        }
    }
    // Only the first bit set: the empty stream, whose finish writes 0x80.
    if (last == 0)
        return std::vector<uint8_t>{0x00};
    auto packed = PackBits(data, last);
    if (!packed && last < bitCount)
        packed = PackBits(data, bitCount);
    return packed;
}
