// The decompressor: bit ports and the arithmetic decoder on hand-made vectors,
// round trips through the libraries' compressors and the test encoder, the
// version-to-codec table, and refusal of damaged, truncated and oversized
// blocks.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "foundation/LoadSwitches.h"
#include "support/PackedBlockWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed, int spread = 256) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen() % static_cast<uint32_t>(spread));
    return b;
}

Bytes Text(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "The actor Enemy." + std::to_string(s.size() % 97) + " moves along its path; ";
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

std::vector<Bytes> Samples() {
    return {Bytes{0x41},          Bytes{0x00, 0xFF},  RandomBytes(7, 1),    RandomBytes(1000, 2),
            RandomBytes(5000, 3, 4), Text(3000),       Bytes(2000, 0x00),    Bytes(333, 0xFF)};
}

class DecompressorTest : public ::testing::Test {
protected:
    void TearDown() override { GameFileVersion = 0; }
    // Decodes and reports the result; dst starts filled with 0xEE.
    static int Run(const Bytes& src, Bytes& dst, uint32_t dstlen, bool versioned, uint32_t version) {
        GameFileVersion = version;
        dst.assign(dstlen, 0xEE);
        Decompressor d;
        return d.Decode(src.data(), static_cast<uint32_t>(src.size()), dst.data(), dstlen, versioned);
    }
};

}  // namespace

TEST_F(DecompressorTest, BitInputTransformsBytesAndFindsTheStopBit) {
    const uint8_t carry[] = {0xFF, 0x10};  // reads as 0x00, 0x12
    BitPort in;
    BitInput_Open(in, carry, sizeof carry);
    std::vector<int> bits;
    for (int i = 0; i < 16; ++i)
        bits.push_back(BitInput_GetBit(in));
    EXPECT_EQ(bits, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, -2, -2, -2}));

    const uint8_t zero[] = {0x00};  // 0x01: the stop bit alone
    BitInput_Open(in, zero, 1);
    EXPECT_EQ(BitInput_GetBit(in), -1);
    EXPECT_EQ(BitInput_GetBit(in), -2);

    const uint8_t last[] = {0xFF};  // carries: one more byte 0x01 follows
    BitInput_Open(in, last, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(BitInput_GetBit(in), 0);
    EXPECT_EQ(BitInput_GetBit(in), -1);

    BitInput_Open(in, zero, 0);  // no stop bit: zeros without end
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(BitInput_GetBit(in), 0);
}

TEST_F(DecompressorTest, BitOutputFillsFromTheTopAndFinishesByTheZeroTailRule) {
    uint8_t sink[4] = {};
    BitPort out;
    BitOutput_Open(out, sink, 2);
    for (int bit : {1, 0, 1, 0, 0, 0, 0, 1})
        EXPECT_EQ(BitOutput_PutBit(out, bit), 0);
    EXPECT_EQ(sink[0], 0xA1);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(BitOutput_PutBit(out, 0), 0);
    EXPECT_EQ(BitOutput_PutBit(out, 1), -3);  // the second byte fills the sink
    EXPECT_EQ(sink[1], 0x01);

    struct Finish {
        std::vector<int> bits;
        Bytes written;
    } cases[] = {
        {{1}, {0x80}},                                 // 0x80, no zero byte before
        {{0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x00}},         // 0x80 after a 0x00 byte: dropped
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x00, 0x40}}, // other bytes are always written
        {{0, 1, 1, 1, 1, 1, 1, 1}, {0x7F}},            // a completed byte leaves 0x00: dropped
    };
    for (const Finish& c : cases) {
        uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        BitOutput_Open(out, buf, 4);
        for (int bit : c.bits)
            BitOutput_PutBit(out, bit);
        EXPECT_EQ(BitOutput_PutBit(out, -2), -2);
        EXPECT_EQ(Bytes(buf, buf + out.position), c.written);
        EXPECT_EQ(BitOutput_PutBit(out, 1), -2);  // closed
    }
}

TEST_F(DecompressorTest, EmptyArithmeticStreamFinishesWithOneByte) {
    const uint8_t src[] = {0x00};
    uint8_t dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    Decompressor d;
    BitInput_Open(d.input, src, 1);
    BitOutput_Open(d.output, dst, 4);
    d.arith_decode_block();
    EXPECT_EQ(d.output.position, 1u);
    EXPECT_EQ(dst[0], 0x80);
    EXPECT_EQ(dst[1], 0xEE);

    Bytes out;
    EXPECT_EQ(Run({0x00}, out, 1, true, 18), 1);
    EXPECT_EQ(out, Bytes{0x80});
    // Ending before the destination is full is the normal end of a block:
    // the bytes the stream did not produce are zero.
    EXPECT_EQ(Run({0x00}, out, 4, true, 18), 1);
    EXPECT_EQ(out, (Bytes{0x80, 0, 0, 0}));
}

TEST_F(DecompressorTest, ArithmeticCodeRoundTripsThroughTheTestEncoder) {
    for (const Bytes& data : Samples()) {
        auto packed = PackArithmetic(data);
        ASSERT_TRUE(packed.has_value()) << data.size();
        Bytes out;
        ASSERT_EQ(Run(*packed, out, static_cast<uint32_t>(data.size()), true, 18), 1) << data.size();
        EXPECT_EQ(out, data);
        // Decoding that fills dst stops after the byte that filled it.
        if (data.size() > 4) {
            Bytes part;
            EXPECT_EQ(Run(*packed, part, 4, true, 10), 1);
            EXPECT_EQ(part, Bytes(data.begin(), data.begin() + 4));
        }
    }
}

// Blocks whose data ends in zero bytes end early: the stream stops after the
// last 1 bit, which the decoder's closing rule writes back, and the zero tail
// is the rest of the destination. Among them the finish rule's one trap, a
// last 0x80 after a completed 0x00 byte, which the finish would drop: that
// block is coded to the end instead.
TEST_F(DecompressorTest, ArithmeticStreamsEndingBeforeTheDestinationIsFullAreComplete) {
    struct Case {
        Bytes data;
        bool endsEarly;
    } cases[] = {
        {Bytes{0x41, 0x00, 0x00, 0x00}, true},
        {Bytes{0x80, 0x00, 0x00}, true},      // the empty stream
        {Bytes{0x12, 0x34, 0x01, 0x00}, true}, // the closing 1 completes a byte
        {Bytes{0x41, 0x80, 0x00}, true},      // 0x80 after a byte other than 0x00
        {Bytes{0x41, 0x00, 0x80, 0x00}, false},
        {Bytes(40, 0x00), false},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    Bytes text = Text(700);
    text.insert(text.end(), 300, 0x00);
    all.push_back({text, true});
    for (const Case& c : all) {
        SCOPED_TRACE(::testing::PrintToString(Bytes(c.data.begin(), c.data.begin() + std::min<size_t>(4, c.data.size()))));
        auto packed = PackArithmetic(c.data);
        ASSERT_TRUE(packed.has_value());
        Bytes out;
        ASSERT_EQ(Run(*packed, out, static_cast<uint32_t>(c.data.size()), true, 18), 1);
        EXPECT_EQ(out, c.data);
        // The decoder itself stops short of the destination when the stream
        // ends early.
        Bytes dst(c.data.size(), 0xEE);
        Decompressor d;
        BitInput_Open(d.input, packed->data(), static_cast<uint32_t>(packed->size()));
        BitOutput_Open(d.output, dst.data(), static_cast<uint32_t>(dst.size()));
        d.arith_decode_block();
        EXPECT_EQ(d.output.position < dst.size(), c.endsEarly) << d.output.position;
    }
}

// The code carries no check: a stream cut short decodes its intact part, a
// few stray bits, and then meets the end rule like any shorter block, so it
// cannot be told from one and ends with a zero tail. It never yields the
// original data, and nothing is written past the destination.
TEST_F(DecompressorTest, CutArithmeticStreamsEndWithAZeroTail) {
    Bytes data = Text(2000);
    auto packed = PackArithmetic(data);
    ASSERT_TRUE(packed.has_value());
    for (size_t keep = 1; keep + 16 < packed->size(); keep += 7) {
        Bytes cut(packed->begin(), packed->begin() + static_cast<long>(keep));
        Bytes out;
        Run(cut, out, static_cast<uint32_t>(data.size()), true, 18);
        EXPECT_NE(out, data) << keep;
        // At most a few bytes past the part the stream still held differ
        // from the data before the zeros start.
        size_t same = 0;
        while (same < out.size() && out[same] == data[same])
            ++same;
        size_t end = out.size();
        while (end > 0 && out[end - 1] == 0)
            --end;
        EXPECT_LE(end, same + 4) << keep;
        // The text packs to under 8 bits a byte; the last 62 bits of the cut
        // stream are the decoder's look-ahead.
        EXPECT_GE(same + 8, keep) << keep;
    }
}

TEST_F(DecompressorTest, LibraryBlocksDecodeByteForByte) {
    for (const Bytes& data : Samples()) {
        auto n = static_cast<uint32_t>(data.size());
        Bytes out;
        Bytes nrv = PackNrv2b(data);
        EXPECT_EQ(Run(nrv, out, n, false, 0), 1);
        EXPECT_EQ(out, data);
        EXPECT_EQ(Run(nrv, out, n, true, 20), 1);
        EXPECT_EQ(out, data);
        EXPECT_EQ(Run(nrv, out, n, true, 55), 1);
        EXPECT_EQ(out, data);
        EXPECT_EQ(Run(nrv, out, n, false, 18), 1);  // unversioned: always NRV2B
        EXPECT_EQ(out, data);
        for (bool best : {false, true}) {
            Bytes lzo = PackLzo1x(data, best);
            EXPECT_EQ(Run(lzo, out, n, true, 19), 1);
            EXPECT_EQ(out, data);
            EXPECT_EQ(Run(lzo, out, n, false, 19), 0);  // unversioned reads NRV2B
        }
    }
}

TEST_F(DecompressorTest, DamagedLibraryBlocksAreRefused) {
    Bytes data = Text(4000);
    auto n = static_cast<uint32_t>(data.size());
    struct Codec {
        const char* name;
        Bytes packed;
        bool versioned;
        uint32_t version;
    } codecs[] = {{"nrv2b", PackNrv2b(data), false, 0}, {"lzo1x", PackLzo1x(data, true), true, 19}};
    for (const Codec& c : codecs) {
        Bytes out;
        for (size_t keep = 0; keep < c.packed.size(); keep += 3) {
            Bytes cut(c.packed.begin(), c.packed.begin() + static_cast<long>(keep));
            EXPECT_EQ(Run(cut, out, n, c.versioned, c.version), 0) << c.name << " cut at " << keep;
            EXPECT_EQ(out, Bytes(n, 0)) << c.name;
        }
        // The block must fill exactly the destination.
        EXPECT_EQ(Run(c.packed, out, n + 1, c.versioned, c.version), 0) << c.name;
        EXPECT_EQ(Run(c.packed, out, n - 1, c.versioned, c.version), 0) << c.name;
        // Random bytes in place of a block never pass as the full output.
        for (uint32_t seed = 0; seed < 200; ++seed) {
            Bytes junk = RandomBytes(c.packed.size(), seed);
            if (Run(junk, out, n, c.versioned, c.version) == 1)
                ADD_FAILURE() << c.name << " accepted junk, seed " << seed;
        }
    }
}

// A cut NRV2B block can make the library read one byte past its input; a
// block placed right before an inaccessible page shows whether that read
// still reaches the caller's memory.
TEST_F(DecompressorTest, LibraryCodecsNeverReadPastTheBlock) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    Bytes data = Text(3000);
    auto n = static_cast<uint32_t>(data.size());
    struct Codec {
        Bytes packed;
        bool versioned;
        uint32_t version;
    } codecs[] = {{PackNrv2b(data), false, 0}, {PackLzo1x(data, true), true, 19}};
    size_t longest = std::max(codecs[0].packed.size(), codecs[1].packed.size());
    size_t span = (longest / page + 2) * page;
    auto* area = static_cast<uint8_t*>(mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    uint8_t* guard = area + span - page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    Bytes out(n);
    for (const Codec& c : codecs) {
        GameFileVersion = c.version;
        for (size_t keep = 1; keep <= c.packed.size(); ++keep) {
            uint8_t* block = guard - keep;
            std::memcpy(block, c.packed.data(), keep);
            Decompressor d;
            int r = d.Decode(block, static_cast<uint32_t>(keep), out.data(), n, c.versioned);
            EXPECT_EQ(r, keep == c.packed.size() ? 1 : 0) << keep;
        }
    }
    munmap(area, span);
}

TEST_F(DecompressorTest, ZeroOutputLengthReturnsAtOnce) {
    uint8_t dst[1] = {0xEE};
    for (uint32_t version : {10u, 18u, 19u, 20u}) {
        GameFileVersion = version;
        Decompressor d;
        EXPECT_EQ(d.Decode(nullptr, 0, dst, 0, true), 1);
        const uint8_t garbage[] = {1, 2, 3};
        EXPECT_EQ(d.Decode(garbage, 3, dst, 0, true), 1);
    }
    EXPECT_EQ(dst[0], 0xEE);
    // An empty source would decode endless zero bits: refused.
    Bytes out;
    EXPECT_EQ(Run({}, out, 16, true, 18), 0);
}

TEST_F(DecompressorTest, DecodeFromStreamChecksSizesAgainstTheStream) {
    Bytes data = Text(5000);
    Bytes packed = PackNrv2b(data);
    auto packedSize = static_cast<uint32_t>(packed.size());
    Bytes file = packed;
    file.push_back(0x99);
    Bytes out(data.size());
    Decompressor d;
    {
        ByteReader in(file.data(), file.size());
        EXPECT_EQ(d.DecodeFromStream(in, packedSize, out.data(), static_cast<uint32_t>(data.size())), 1);
        EXPECT_EQ(out, data);
        EXPECT_EQ(in.BytesLeft(), 1u);
    }
    {
        ByteReader in(file.data(), file.size());
        EXPECT_EQ(d.DecodeFromStream(in, 100, out.data(), 100), 0);  // equal sizes: nothing read
        EXPECT_EQ(in.BytesLeft(), file.size());
    }
    {
        // A packed size beyond the stream is refused before allocating it.
        ByteReader in(file.data(), 40);
        EXPECT_EQ(d.DecodeFromStream(in, 4000, out.data(), static_cast<uint32_t>(out.size())), 0);
        EXPECT_TRUE(in.Failed());
    }
    SDL_RWops* rw = SDL_RWFromConstMem(packed.data(), static_cast<int>(packed.size() - 10));
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(d.DecodeFromStream(rw, packedSize, out.data(), static_cast<uint32_t>(data.size())), 0);
    EXPECT_EQ(out, Bytes(data.size(), 0));
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    EXPECT_EQ(d.DecodeFromStream(rw, packedSize - 10, out.data(), static_cast<uint32_t>(data.size())), 0);
    SDL_RWclose(rw);
    EXPECT_TRUE(nrv2b_usable());
}
