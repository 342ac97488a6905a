// The string table and the Huffman string coder: the session's name code
// against a Python Huffman coder and decoder, round trips, the wire form's
// own cases, and refused input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "NetOracle.h"
#include "network/BitStream.h"
#include "network/HuffmanStringCoder.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"

namespace {

std::string CodeBits(const HuffmanCodeTable& table, uint8_t byte) {
    std::string bits;
    for (int i = 0; i < table.CodeLength(byte); ++i)
        bits += (table.Code(byte)[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return bits;
}

std::string HexBytes(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

const HuffmanCodeTable& NameTable() { return *SessionStringCoder().SelectLanguage(0); }

std::string RandomText(std::mt19937& gen, size_t length, bool anyByte) {
    static const char names[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.";
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += anyByte ? static_cast<char>(1 + gen() % 255) : names[gen() % (sizeof names - 1)];
    return text;
}

// A coder whose language 0 codes only a, b and c (0, 10, 110): the code
// tree has no child for 111.
HuffmanStringCoder& IncompleteCoder() {
    static HuffmanStringCoder coder;
    static bool made = false;
    if (!made) {
        uint8_t lengths[256] = {};
        lengths[uint8_t{'a'}] = 1;
        lengths[uint8_t{'b'}] = 2;
        lengths[uint8_t{'c'}] = 3;
        coder.SetLanguage(0, HuffmanCodeTable::FromCodeLengths(lengths));
        made = true;
    }
    return coder;
}

}  // namespace

// Every byte value has a code, the codes are prefix-free and fill the code
// space, the tree leads each code to its byte, and the lengths cost what
// Python's heapq Huffman construction costs for the same weights.
TEST(HuffmanCodeTable, SessionNameCodeIsACompleteOptimalPrefixCode) {
    const HuffmanCodeTable& table = NameTable();
    uint64_t kraft = 0;
    uint64_t cost = 0;
    const uint32_t* weights = SessionNameWeights();
    std::ostringstream weightLine;
    for (int b = 0; b < 256; ++b) {
        int length = table.CodeLength(static_cast<uint8_t>(b));
        ASSERT_GE(length, 1) << b;
        ASSERT_LE(length, 32) << b;
        kraft += uint64_t(1) << (32 - length);
        cost += uint64_t(weights[b]) * static_cast<uint64_t>(length);
        weightLine << weights[b] << ' ';
        const HuffmanNode* node = table.Root();
        for (char bit : CodeBits(table, static_cast<uint8_t>(b))) {
            ASSERT_FALSE(node->IsLeaf());
            node = bit == '1' ? node->one : node->zero;
            ASSERT_NE(node, nullptr);
        }
        EXPECT_TRUE(node->IsLeaf());
        EXPECT_EQ(node->value, b);
    }
    EXPECT_EQ(kraft, uint64_t(1) << 32);
    EXPECT_EQ(std::to_string(cost), RunNetOracle("huffman-cost", weightLine.str()));
    EXPECT_LT(table.CodeLength('e'), table.CodeLength('E'));
    EXPECT_LT(table.CodeLength('E'), table.CodeLength(0xF3));
}

TEST(HuffmanCodeTable, LengthsThatCannotBePrefixFreeAreRefused) {
    uint8_t lengths[256] = {};
    lengths[1] = lengths[2] = lengths[3] = 1;
    EXPECT_EQ(HuffmanCodeTable::FromCodeLengths(lengths), nullptr);
    lengths[3] = 33;
    EXPECT_EQ(HuffmanCodeTable::FromCodeLengths(lengths), nullptr);
    lengths[3] = 0;
    EXPECT_NE(HuffmanCodeTable::FromCodeLengths(lengths), nullptr);
    // Weights so uneven that Huffman's codes pass 32 bits (Fibonacci).
    uint32_t weights[256] = {};
    uint32_t a = 1, b = 1;
    for (int i = 0; i < 40; ++i) {
        weights[i] = a > 0x7FFFFFFF ? 0x7FFFFFFF : a;
        uint32_t next = a + b > a ? a + b : 0xFFFFFFFF;
        a = b;
        b = next;
    }
    EXPECT_FALSE(HuffmanCodeTable::CodeLengthsFor(weights, lengths));
}

// Random names and random bytes, written as the wire form and decoded by
// the Python peer from the code table alone; and read back here.
TEST(HuffmanStringCoder, RandomTextsDecodeAlikeHereAndInPython) {
    const HuffmanCodeTable& table = NameTable();
    const StringTable& strings = SessionStringTable();
    std::mt19937 gen(99);
    std::ostringstream input;
    for (int b = 0; b < 256; ++b)
        input << "code " << b << ' ' << CodeBits(table, static_cast<uint8_t>(b)) << '\n';
    std::vector<std::string> expected;
    for (int round = 0; round < 20; ++round) {
        BitStream s;
        std::string line;
        for (int i = 0; i < 6; ++i) {
            std::string text = RandomText(gen, gen() % (round == 19 ? 400 : 40), round % 2);
            if (i == 0)
                s.WriteOneBit(), s.WriteZeroBit(), s.WriteOneBit();  // starts off a byte boundary
            strings.WriteString(text.c_str(), 0, s);
            line += (line.empty() ? "" : " ") + (text.empty() ? "-" : HexBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        }
        expected.push_back(line);
        // the Python decoder starts at the first flag bit
        BitStream shifted(s.Data(), static_cast<size_t>(s.BytesUsed()));
        uint8_t skip[1];
        shifted.ReadBits(skip, 3, true);
        std::vector<uint8_t> rest(static_cast<size_t>(shifted.BytesUsed()));
        int64_t restBits = s.BitsUsed() - 3;
        shifted.ReadBits(rest.data(), restBits, false);
        input << "stream " << HexBytes(rest.data(), static_cast<size_t>((restBits + 7) / 8)) << ' ' << restBits << '\n';

        uint8_t bit;
        s.ReadBit(bit), s.ReadBit(bit), s.ReadBit(bit);
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            char buffer[512];
            ASSERT_EQ(strings.ReadString(buffer, sizeof buffer, s), 1);
            std::string got = buffer;
            EXPECT_EQ(got.empty() ? "-" : HexBytes(reinterpret_cast<const uint8_t*>(got.data()), got.size()), word);
        }
        EXPECT_EQ(s.BitsLeft(), 0);
    }
    std::string decoded = RunNetOracle("decode", input.str());
    std::string want;
    for (const std::string& line : expected)
        want += (want.empty() ? "" : "\n") + line;
    EXPECT_EQ(decoded, want);
}

TEST(HuffmanStringCoder, WireFormCases) {
    const HuffmanCodeTable& table = NameTable();
    HuffmanStringCoder& coder = SessionStringCoder();
    const StringTable& strings = SessionStringTable();
    char buffer[64];

    // The empty text: a 0 flag and the packed count 0; it reads back empty.
    BitStream empty;
    strings.WriteString("", 34, empty);
    EXPECT_EQ(empty.BitsUsed(), 9);
    std::strcpy(buffer, "stale");
    ASSERT_EQ(strings.ReadString(buffer, sizeof buffer, empty), 1);
    EXPECT_STREQ(buffer, "");

    // A null text is the count 0 alone.
    BitStream null;
    coder.Encode(nullptr, 34, null, 0);
    EXPECT_EQ(null.BitsUsed(), 8);

    // A 40-character name with the limit 34 keeps its first 33 characters;
    // a limit below 1 keeps them all; a shorter text is whole.
    std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    for (auto [limit, kept] : {std::pair{34, 33}, std::pair{0, 40}, std::pair{-5, 40}, std::pair{41, 40},
                               std::pair{40, 39}, std::pair{1, 0}}) {
        BitStream s;
        coder.Encode(forty.c_str(), limit, s, 0);
        ASSERT_EQ(coder.Decode(buffer, sizeof buffer, s, 0), 1);
        EXPECT_EQ(std::string(buffer), forty.substr(0, static_cast<size_t>(kept))) << limit;
    }

    // Decoding into a 10-byte buffer keeps 9 characters and the 0, and the
    // whole text is still read.
    BitStream fifteen;
    coder.Encode("fifteen_letters", 0, fifteen, 0);
    fifteen.WriteOneBit();
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(coder.Decode(buffer, 10, fifteen, 0), 1);
    EXPECT_STREQ(buffer, "fifteen_l");
    EXPECT_EQ(fifteen.BitsLeft(), 1);
    BitStream again;
    coder.Encode("abc", 0, again, 0);
    ASSERT_EQ(coder.Decode(buffer, 1, again, 0), 1);
    EXPECT_STREQ(buffer, "");

    // A text whose codes fill whole bytes has no padding; another is padded
    // to the byte boundary.
    int length = table.CodeLength('e');
    std::string whole(8, 'e');
    BitStream exact;
    coder.Encode(whole.c_str(), 0, exact, 0);
    uint32_t count = 0;
    ASSERT_EQ(exact.ReadPackedInt(count), 1);
    EXPECT_EQ(count, 8u * static_cast<uint32_t>(length));
    BitStream padded;
    coder.Encode("e", 0, padded, 0);
    ASSERT_EQ(padded.ReadPackedInt(count), 1);
    EXPECT_EQ(count, length % 8 ? 8u * static_cast<uint32_t>((length + 7) / 8) : static_cast<uint32_t>(length));
    BitStream single;
    coder.Encode("e", 0, single, 0);
    ASSERT_EQ(coder.Decode(buffer, sizeof buffer, single, 0), 1);
    EXPECT_STREQ(buffer, "e");
}

TEST(StringTable, TextsInTheTableGoByIndex) {
    HuffmanStringCoder& coder = SessionStringCoder();
    StringTable table(coder, {"player", "Enemy", "bullet", "Axis", "view"});
    bool found = false;
    struct Case {
        const char* text;
        int32_t index;
        bool found;
    };
    // Sorted byte-wise: Axis, Enemy, bullet, player, view.
    for (const Case& c : {Case{"Axis", 0, true}, Case{"Enemy", 1, true}, Case{"view", 4, true},
                          Case{"", 0, false}, Case{"B", 1, false}, Case{"bullets", 3, false},
                          Case{"zz", 5, false}}) {
        EXPECT_EQ(table.Find(c.text, found), c.index) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }

    BitStream s;
    table.WriteString("player", 34, s);
    EXPECT_EQ(s.BitsUsed(), 9);
    table.WriteString("players", 34, s);
    char buffer[8];
    ASSERT_EQ(table.ReadString(buffer, sizeof buffer, s), 1);
    EXPECT_STREQ(buffer, "player");
    ASSERT_EQ(table.ReadString(buffer, 4, s), 1);
    EXPECT_STREQ(buffer, "pla");

    BitStream indexed;
    indexed.WriteOneBit();
    indexed.Write(uint8_t{4});
    ASSERT_EQ(table.ReadString(buffer, 3, indexed), 1);
    EXPECT_STREQ(buffer, "vi");

    // Beyond the 8-bit index a text found in the table is coded instead of
    // being sent as the low 8 bits of its index.
    std::vector<std::string> owned;
    for (int i = 0; i < 300; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "name%03d", i);
        owned.push_back(text);
    }
    std::vector<const char*> texts;
    for (const std::string& text : owned)
        texts.push_back(text.c_str());
    StringTable big(coder, texts);
    BitStream far;
    big.WriteString("name299", 34, far);
    big.WriteString("name255", 34, far);
    EXPECT_GT(far.BitsUsed(), 9 + 9);
    char name[16];
    ASSERT_EQ(big.ReadString(name, sizeof name, far), 1);
    EXPECT_STREQ(name, "name299");
    ASSERT_EQ(big.ReadString(name, sizeof name, far), 1);
    EXPECT_STREQ(name, "name255");
    EXPECT_EQ(far.BitsLeft(), 0);
}

TEST(HuffmanStringCoder, LanguagesAreFoundByBinarySearchAndCached) {
    HuffmanStringCoder coder;
    uint8_t lengths[256];
    for (auto& l : lengths)
        l = 8;
    for (int32_t id : {7, -3, 40, 0}) {
        coder.SetLanguage(id, HuffmanCodeTable::FromCodeLengths(lengths));
    }
    bool found = false;
    for (auto [id, index, present] : {std::tuple{-3, 0, true}, std::tuple{0, 1, true}, std::tuple{7, 2, true},
                                      std::tuple{40, 3, true}, std::tuple{-9, 0, false}, std::tuple{5, 2, false},
                                      std::tuple{41, 4, false}}) {
        EXPECT_EQ(coder.FindLanguage(id, found), index) << id;
        EXPECT_EQ(found, present) << id;
    }
    const HuffmanCodeTable* seven = coder.SelectLanguage(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(coder.SelectLanguage(7), seven);
    EXPECT_NE(coder.SelectLanguage(40), seven);
    EXPECT_EQ(coder.SelectLanguage(5), nullptr);
    EXPECT_EQ(coder.SelectLanguage(7), seven);

    // Eight-bit codes for every byte: a text is its bytes (canonical order
    // gives byte b the code b), with no padding.
    BitStream s;
    coder.Encode("Hi!", 0, s, 7);
    EXPECT_EQ(s.BitsUsed(), 12 + 24);
    uint32_t count = 0;
    ASSERT_EQ(s.ReadPackedInt(count), 1);
    uint8_t bytes[3];
    ASSERT_EQ(s.ReadBytes(bytes, 3), 1);
    EXPECT_EQ(std::memcmp(bytes, "Hi!", 3), 0);

    // Without a table for the language nothing is written and nothing read.
    BitStream none;
    coder.Encode("Hi!", 0, none, 5);
    EXPECT_EQ(none.BitsUsed(), 0);
    none.WritePackedInt(0u);
    char buffer[4] = "old";
    EXPECT_EQ(coder.Decode(buffer, sizeof buffer, none, 5), 0);
    EXPECT_STREQ(buffer, "old");
    EXPECT_EQ(none.ReadPosition(), 0);
}

// A coded text whose bits leave the code tree of a table that does not code
// every byte is refused, where following the missing child would have
// stepped through NULL.
TEST(HuffmanStringCoder, BitsOutsideAnIncompleteTreeAreRefused) {
    HuffmanStringCoder& coder = IncompleteCoder();
    BitStream good;
    coder.Encode("abcxa", 0, good, 0);  // x has no code and is skipped
    char buffer[16];
    ASSERT_EQ(coder.Decode(buffer, sizeof buffer, good, 0), 1);
    EXPECT_STREQ(buffer, "abca");

    const char* hostile[] = {"111", "0111", "10110111", "1111111111111111"};
    for (const char* bits : hostile) {
        BitStream s;
        s.WritePackedInt(static_cast<uint32_t>(std::strlen(bits)));
        for (const char* b = bits; *b; ++b)
            (*b == '1' ? s.WriteOneBit() : s.WriteZeroBit());
        std::strcpy(buffer, "stale");
        EXPECT_EQ(coder.Decode(buffer, sizeof buffer, s, 0), 0) << bits;
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(s.ReadPosition(), 0);
    }
    // A table with no codes at all has a root without children.
    HuffmanStringCoder bare;
    uint8_t lengths[256] = {};
    bare.SetLanguage(0, HuffmanCodeTable::FromCodeLengths(lengths));
    BitStream s;
    s.WritePackedInt(1u);
    s.WriteZeroBit();
    EXPECT_EQ(bare.Decode(buffer, sizeof buffer, s, 0), 0);
}

// Counts beyond the bits present, at and past the 32-bit sign bit, and
// streams cut anywhere are refused without reading past the data.
TEST(StringTable, TruncatedAndOversizedTextsAreRefused) {
    const StringTable& strings = SessionStringTable();
    char buffer[40];
    for (uint32_t count : {33u, 64u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        BitStream s;
        s.WriteZeroBit();
        s.WritePackedInt(count);
        s.Write(0x12345678u);  // fewer bits than any of the counts
        std::strcpy(buffer, "stale");
        EXPECT_EQ(strings.ReadString(buffer, sizeof buffer, s), 0) << count;
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(s.ReadPosition(), 0);
    }

    BitStream whole;
    strings.WriteString("Enemy Ship 12", 34, whole);
    for (int64_t cut = 0; cut < whole.BitsUsed(); ++cut) {
        BitStream s;
        s.WriteBits(whole.Data(), cut, false);
        EXPECT_EQ(strings.ReadString(buffer, sizeof buffer, s), 0) << "cut at " << cut;
        EXPECT_EQ(s.ReadPosition(), 0);
    }

    // An index not below the entry count (the session's table is empty).
    BitStream indexed;
    indexed.WriteOneBit();
    indexed.Write(uint8_t{0});
    EXPECT_EQ(strings.ReadString(buffer, sizeof buffer, indexed), 0);
    BitStream nothing;
    EXPECT_EQ(strings.ReadString(buffer, sizeof buffer, nothing), 0);
}
