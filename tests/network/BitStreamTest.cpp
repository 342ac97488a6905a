// BitStream: the stream's own vectors, layouts against Python's struct
// packing of the same fields, growth, and refused reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "NetOracle.h"
#include "network/BitStream.h"

namespace {

std::vector<uint8_t> Bytes(const BitStream& s) { return {s.Data(), s.Data() + s.BytesUsed()}; }

std::string Hex(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

}  // namespace

TEST(BitStream, BitsFillEachByteFromTheTop) {
    BitStream s;
    s.WriteOneBit();
    s.WriteZeroBit();
    s.WriteOneBit();
    s.Write(uint8_t{0xFF});
    EXPECT_EQ(s.BitsUsed(), 11);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xBF, 0xE0}));

    uint8_t bit = 9;
    BitStream three;
    three.WriteOneBit();
    three.WriteZeroBit();
    three.WriteOneBit();
    for (uint8_t want : {1, 0, 1}) {
        ASSERT_EQ(three.ReadBit(bit), 1);
        EXPECT_EQ(bit, want);
    }
    EXPECT_EQ(three.ReadBit(bit), 0);
    EXPECT_EQ(bit, 1) << "a failed ReadBit leaves its target";
    EXPECT_EQ(three.ReadPosition(), 3);
}

TEST(BitStream, WholeBytesAtAnyOffsetEqualTheSameBits) {
    const uint8_t bytes[] = {0x81, 0x7E, 0xC3, 0x00, 0xFF, 0x5A};
    for (int offset = 0; offset <= 9; ++offset) {
        BitStream asBytes, asBits;
        for (int i = 0; i < offset; ++i) {
            (i % 3 ? asBytes.WriteOneBit() : asBytes.WriteZeroBit());
            (i % 3 ? asBits.WriteOneBit() : asBits.WriteZeroBit());
        }
        asBytes.WriteBytes(bytes, sizeof bytes);
        for (uint8_t b : bytes)
            for (int bit = 7; bit >= 0; --bit)
                ((b >> bit) & 1 ? asBits.WriteOneBit() : asBits.WriteZeroBit());
        EXPECT_EQ(Bytes(asBytes), Bytes(asBits)) << "offset " << offset;
        EXPECT_EQ(asBytes.BitsUsed(), offset + 48);
        if (offset == 8) {
            EXPECT_EQ(0, std::memcmp(asBytes.Data() + 1, bytes, sizeof bytes));
        }
    }
}

TEST(BitStream, RightAlignedLastByte) {
    const uint8_t source[] = {0xAB, 0x05};  // 0x05: the low 3 bits 101
    BitStream right, top;
    right.WriteBits(source, 11, true);
    top.WriteBits(source, 11, false);
    EXPECT_EQ(Bytes(right), (std::vector<uint8_t>{0xAB, 0xA0}));
    EXPECT_EQ(Bytes(top), (std::vector<uint8_t>{0xAB, 0x00}));
    uint8_t back[2] = {0xEE, 0xEE};
    ASSERT_EQ(right.ReadBits(back, 11, true), 1);
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[1], 0x05);
}

// The packed integer form: its size in bits and its bits for the values
// that choose each branch.
TEST(BitStream, PackedIntegerVectors) {
    struct Case {
        uint32_t value;
        int64_t bits;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, 8, {0xF0}},
        {5, 8, {0xF5}},
        {15, 8, {0xFF}},
        {16, 12, {0xE1, 0x00}},
        {200, 12, {0xEC, 0x80}},
        {0x1234, 19, {0xC6, 0x82, 0x40}},
        {0x01000000, 33, {0x00, 0x00, 0x00, 0x00, 0x80}},
        {0xFFFFFFFF, 33, {0x7F, 0xFF, 0xFF, 0xFF, 0x80}},
    };
    for (const Case& c : cases) {
        BitStream s;
        s.WritePackedInt(c.value);
        EXPECT_EQ(s.BitsUsed(), c.bits) << c.value;
        EXPECT_EQ(Bytes(s), c.bytes) << c.value;
        uint32_t back = 0xDEADBEEF;
        ASSERT_EQ(s.ReadPackedInt(back), 1);
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(s.BitsLeft(), 0);
    }
    // Other widths: a 16-bit value and a 64-bit one.
    const uint8_t wide[8] = {0x11, 0, 0, 0, 0, 0x22, 0, 0};
    BitStream s;
    s.WritePackedInt(wide, 64);
    EXPECT_EQ(s.BitsUsed(), 2 + 1 + 48);
    const uint8_t narrow[2] = {7, 0};
    s.WritePackedInt(narrow, 16);
    EXPECT_EQ(s.BitsUsed(), 51 + 1 + 1 + 4);
    uint8_t back[8];
    std::memset(back, 0xEE, sizeof back);
    ASSERT_EQ(s.ReadPackedInt(back, 64), 1);
    EXPECT_EQ(0, std::memcmp(back, wide, 8));
    ASSERT_EQ(s.ReadPackedInt(back, 16), 1);
    EXPECT_EQ(0, std::memcmp(back, narrow, 2));
}

// Random fields at random bit offsets, written by the stream and packed by
// Python's struct module and its own packed-integer form; then read back.
TEST(BitStream, LayoutsEqualPythonStructPacking) {
    std::mt19937 gen(2024);
    for (int round = 0; round < 12; ++round) {
        BitStream s;
        std::ostringstream fields;
        struct Field {
            int kind;
            int64_t integer;
            double real;
            std::vector<uint8_t> data;
            int64_t bits;
            bool right;
        };
        std::vector<Field> written;
        int count = round == 11 ? 900 : 40;  // the last round outgrows the inline buffer
        for (int i = 0; i < count; ++i) {
            Field f{static_cast<int>(gen() % 11), 0, 0, {}, 0, false};
            uint32_t r = gen();
            switch (f.kind) {
            case 0: f.integer = r & 1; (f.integer ? s.WriteOneBit() : s.WriteZeroBit()); fields << "bit " << f.integer; break;
            case 1: f.integer = static_cast<uint8_t>(r); s.Write(static_cast<uint8_t>(r)); fields << "u8 " << f.integer; break;
            case 2: f.integer = static_cast<int16_t>(r); s.Write(static_cast<int16_t>(r)); fields << "i16 " << f.integer; break;
            case 3: f.integer = static_cast<uint16_t>(r); s.Write(static_cast<uint16_t>(r)); fields << "u16 " << f.integer; break;
            case 4: f.integer = static_cast<int32_t>(r); s.Write(static_cast<int32_t>(r)); fields << "i32 " << f.integer; break;
            case 5: f.integer = r; s.Write(r); fields << "u32 " << f.integer; break;
            case 6: {
                static const float specials[] = {0.0f, -0.0f, 1.5f, -3.25e-41f, 3.4028235e38f,
                                                 std::numeric_limits<float>::infinity()};
                float v = r % 3 ? std::ldexp(static_cast<float>(static_cast<int32_t>(gen())), -(int)(r % 40))
                                : specials[r % 6];
                f.real = v;
                s.Write(v);
                char text[64];
                std::snprintf(text, sizeof text, "f32 %.9g", v);
                fields << text;
                break;
            }
            case 7: {
                double v = r % 4 ? std::ldexp(static_cast<double>(gen()) * gen() - 1e18, -(int)(r % 70)) : -1e-310;
                f.real = v;
                s.Write(v);
                char text[64];
                std::snprintf(text, sizeof text, "f64 %.17g", v);
                fields << text;
                break;
            }
            case 8: {
                f.bits = r % 40;
                f.right = (r >> 8) & 1;
                f.data.resize(static_cast<size_t>((f.bits + 7) / 8));
                for (auto& b : f.data)
                    b = static_cast<uint8_t>(gen());
                if (f.bits % 8 && !f.data.empty()) {
                    // only the bits that are written survive a read
                    int rest = static_cast<int>(f.bits % 8);
                    f.data.back() &= f.right ? (1 << rest) - 1 : 0xFF00 >> rest;
                }
                s.WriteBits(f.data.data(), f.bits, f.right);
                fields << "bits " << f.bits << " " << f.right << " " << (f.data.empty() ? "" : Hex(f.data.data(), f.data.size()));
                break;
            }
            case 9: {
                f.data.resize(r % 7);
                for (auto& b : f.data)
                    b = static_cast<uint8_t>(gen());
                s.WriteBytes(f.data.data(), static_cast<int64_t>(f.data.size()));
                fields << "bytes " << Hex(f.data.data(), f.data.size());
                break;
            }
            default: {
                static const uint32_t masks[] = {0xF, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
                f.integer = r & masks[gen() % 5];
                f.right = gen() & 1;  // written by the byte-array form
                f.bits = gen() & 1;   // read by the byte-array form
                auto v = static_cast<uint32_t>(f.integer);
                const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                if (f.right)
                    s.WritePackedInt(le, 32);
                else
                    s.WritePackedInt(v);
                fields << "packed " << f.integer;
                break;
            }
            }
            fields << "\n";
            written.push_back(f);
        }
        std::string want = RunNetOracle("pack", fields.str());
        EXPECT_EQ(std::to_string(s.BitsUsed()) + " " + Hex(s.Data(), static_cast<size_t>(s.BytesUsed())), want)
            << "round " << round;
        if (round == 11) {
            EXPECT_TRUE(s.OwnsHeap());
        }

        for (const Field& f : written) {
            switch (f.kind) {
            case 0: { uint8_t v = 0; ASSERT_EQ(s.ReadBit(v), 1); EXPECT_EQ(v, f.integer); break; }
            case 1: { uint8_t v = 0; ASSERT_EQ(s.Read(v), 1); EXPECT_EQ(v, f.integer); break; }
            case 2: { int16_t v = 0; ASSERT_EQ(s.Read(v), 1); EXPECT_EQ(v, f.integer); break; }
            case 3: { uint16_t v = 0; ASSERT_EQ(s.Read(v), 1); EXPECT_EQ(v, f.integer); break; }
            case 4: { int32_t v = 0; ASSERT_EQ(s.Read(v), 1); EXPECT_EQ(v, f.integer); break; }
            case 5: { uint32_t v = 0; ASSERT_EQ(s.Read(v), 1); EXPECT_EQ(v, f.integer); break; }
            case 6: {
                float v = 0, want = static_cast<float>(f.real);
                ASSERT_EQ(s.Read(v), 1);
                EXPECT_EQ(std::memcmp(&v, &want, 4), 0);
                break;
            }
            case 7: { double v = 0; ASSERT_EQ(s.Read(v), 1); EXPECT_EQ(std::memcmp(&v, &f.real, 8), 0); break; }
            case 8: {
                std::vector<uint8_t> v(f.data.size() + 1, 0xEE);
                ASSERT_EQ(s.ReadBits(v.data(), f.bits, f.right), 1);
                EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.end() - 1), f.data);
                EXPECT_EQ(v.back(), 0xEE);
                break;
            }
            case 9: {
                std::vector<uint8_t> v(f.data.size());
                ASSERT_EQ(s.ReadBytes(v.data(), static_cast<int64_t>(v.size())), 1);
                EXPECT_EQ(v, f.data);
                break;
            }
            default: {
                uint32_t v = 0;
                if (f.bits) {
                    uint8_t le[4];
                    ASSERT_EQ(s.ReadPackedInt(le, 32), 1);
                    v = le[0] | le[1] << 8 | le[2] << 16 | uint32_t(le[3]) << 24;
                } else {
                    ASSERT_EQ(s.ReadPackedInt(v), 1);
                }
                EXPECT_EQ(v, f.integer);
                break;
            }
            }
        }
        EXPECT_EQ(s.BitsLeft(), 0);
    }
}

TEST(BitStream, GrowsOutOfTheInlineBufferByDoubling) {
    BitStream s;
    std::vector<uint8_t> first(256);
    for (int i = 0; i < 2048; ++i) {
        (i * 7 % 5 < 2 ? s.WriteOneBit() : s.WriteZeroBit());
    }
    std::memcpy(first.data(), s.Data(), 256);
    EXPECT_FALSE(s.OwnsHeap());
    EXPECT_EQ(s.BitsAllocated(), 2048);
    s.WriteOneBit();  // the 2049th bit
    EXPECT_TRUE(s.OwnsHeap());
    EXPECT_EQ(s.BitsAllocated(), 2 * 2049);  // a 513-byte block
    EXPECT_EQ(0, std::memcmp(first.data(), s.Data(), 256));
    EXPECT_EQ(s.Data()[256], 0x80);

    // A message of n bits grows at most log2(n / 2048) times more.
    int grown = 0;
    int64_t allocated = s.BitsAllocated();
    for (int i = 0; i < 1 << 20; ++i) {
        s.Write(static_cast<uint8_t>(i));
        if (s.BitsAllocated() != allocated) {
            ++grown;
            allocated = s.BitsAllocated();
        }
    }
    EXPECT_LE(grown, 12);
    EXPECT_GE(allocated, s.BitsUsed());
    EXPECT_EQ(0, std::memcmp(first.data(), s.Data(), 256));
    for (int i = 0; i < 2049; ++i) {
        uint8_t bit;
        s.ReadBit(bit);
    }
    for (int i = 0; i < 1 << 20; ++i) {
        uint8_t v;
        ASSERT_EQ(s.Read(v), 1);
        ASSERT_EQ(v, static_cast<uint8_t>(i));
    }
}

TEST(BitStream, ReceivedBytesAreCopiedAndReadFromTheStart) {
    std::vector<uint8_t> packet(300);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i * 13);
    for (size_t size : {size_t(0), size_t(1), size_t(256), size_t(257), size_t(300)}) {
        BitStream s(packet.data(), size);
        EXPECT_EQ(s.BitsUsed(), static_cast<int64_t>(size) * 8);
        EXPECT_EQ(s.OwnsHeap(), size > 256);
        std::vector<uint8_t> back(size);
        ASSERT_EQ(s.ReadBytes(back.data(), static_cast<int64_t>(size)), 1);
        EXPECT_EQ(back, std::vector<uint8_t>(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(size)));
        uint8_t bit;
        EXPECT_EQ(s.ReadBit(bit), 0);
    }
}

// Every reader refuses a stream that is too short, keeps its position and
// clears (or keeps) its target as it says; counts beyond the data, negative
// ones and ones far beyond 32 bits are refused the same way.
TEST(BitStream, ShortStreamsAndHostileCountsAreRefused) {
    BitStream s;
    s.WriteBits(reinterpret_cast<const uint8_t*>("\xA5\xC3"), 15, false);
    uint8_t skip[1];
    ASSERT_EQ(s.ReadBits(skip, 8, false), 1);  // 7 bits left
    uint8_t target[16];
    std::memset(target, 0xEE, sizeof target);
    EXPECT_EQ(s.ReadBits(target, 8, false), 0);
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], 0xEE);
    EXPECT_EQ(s.ReadPosition(), 8);
    std::memset(target, 0xEE, sizeof target);
    EXPECT_EQ(s.ReadBytes(target, 1), 0);
    EXPECT_EQ(target[0], 0);
    uint32_t u = 7;
    EXPECT_EQ(s.Read(u), 0);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(s.ReadBits(target, -1, false), 0);
    EXPECT_EQ(s.ReadBits(target, 8 * sizeof target, false), 0);
    for (int64_t n : {int64_t(-1), int64_t(2), int64_t(1) << 61, std::numeric_limits<int64_t>::max()})
        EXPECT_EQ(s.ReadBytes(target, n), 0) << n;
    EXPECT_EQ(s.ReadPosition(), 8);
    ASSERT_EQ(s.ReadBits(target, 7, true), 1);
    EXPECT_EQ(target[0], 0x61);
    EXPECT_EQ(s.ReadBits(target, 0, false), 1);
}

TEST(BitStream, TruncatedPackedIntegersAreRefusedAtEveryCut) {
    for (uint32_t value : {0u, 9u, 200u, 0x1234u, 0x123456u, 0x89ABCDEFu}) {
        BitStream whole;
        whole.WritePackedInt(value);
        for (int64_t cut = 0; cut < whole.BitsUsed(); ++cut) {
            BitStream s;
            s.WriteOneBit();
            s.WriteBits(whole.Data(), cut, false);
            uint8_t bit;
            s.ReadBit(bit);
            uint32_t back = 0;
            EXPECT_EQ(s.ReadPackedInt(back), 0) << value << " cut at " << cut;
            EXPECT_EQ(s.ReadPosition(), 1);
            uint8_t bytes[4];
            EXPECT_EQ(s.ReadPackedInt(bytes, 32), 0) << value << " cut at " << cut;
            EXPECT_EQ(s.ReadPosition(), 1);
        }
    }
}
