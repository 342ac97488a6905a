// Fixture packers. The arithmetic encoder mirrors the decoder: a 62-bit
// interval, one context per node of the byte tree, the first output bit taken
// as the first code bit (the decoder inverts the symbols when it is 0), and
// the usual three scalings with pending bits. The code bits are then turned
// into source bytes by undoing the decoder's byte transform (byte + carry + 1)
// and ending them with the stop bit.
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

    std::vector<int> Finish() {
        ++pending_;
        Emit(low_ < kQuarter ? 0 : 1);
        return bits_;
    }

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
    std::vector<int> padded = bits;
    for (;;) {
        std::vector<uint8_t> transformed((padded.size() + 1 + 7) / 8, 0);
        for (size_t i = 0; i < padded.size(); ++i)
            if (padded[i])
                transformed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        transformed[padded.size() / 8] |= static_cast<uint8_t>(1u << (padded.size() % 8));  // stop bit
        std::vector<uint8_t> source;
        int carry = 0;
        for (uint8_t t : transformed) {
            int s = (t - 1 - carry) & 0xFF;
            carry = s + carry + 1 > 255 ? 1 : 0;
            source.push_back(static_cast<uint8_t>(s));
        }
        // A last byte that carries would make the decoder read one byte more;
        // one more 1 bit before the stop bit avoids it.
        if (!carry)
            return source;
        padded.push_back(1);
    }
}

std::optional<std::vector<uint8_t>> PackArithmetic(const std::vector<uint8_t>& data) {
    if (data.empty())
        return std::vector<uint8_t>{0x00};
    struct Context {
        uint64_t ones = 1, total = 2;
    } contexts[255];
    int first = data[0] >> 7;
    int invert = 1 - first;
    contexts[0] = {2, 3};
    ArithmeticEncoder encoder;
    int position = 2;
    size_t bitCount = data.size() * 8;
    for (size_t i = 1; i < bitCount; ++i) {
        int bit = (data[i / 8] >> (7 - i % 8)) & 1;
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
    std::vector<int> bits = encoder.Finish();
    if (bits.empty() || bits[0] != 1)
        return std::nullopt;
    bits[0] = first;
    // Enough trailing bits that the decoder never runs out before the end.
    bits.insert(bits.end(), 64, 1);
    return ArithmeticSourceFromBits(bits);
}
