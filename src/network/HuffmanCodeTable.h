// HuffmanCodeTable: the code of one language of the string coder: a
// prefix-free code of up to 32 bits for each byte value, and the code tree
// that decoding walks. Codes are assigned canonically from their lengths
// (shorter codes first, equal lengths in byte order), so a table is fixed by
// its 256 lengths and every machine that builds it from the same lengths
// holds the same codes.
//
// A table need not code every byte value: its tree may then lack children,
// and a decoder that steps into a missing child must refuse the input.
#pragma once
#include <cstdint>
#include <memory>

struct HuffmanNode {
    uint8_t value = 0;  // the byte of a leaf
    HuffmanNode* zero = nullptr;
    HuffmanNode* one = nullptr;

    bool IsLeaf() const { return !zero && !one; }
};

class HuffmanCodeTable {
public:
    static constexpr int32_t kLongestCode = 32;

    // A table from code lengths in bits per byte value (0: no code). NULL
    // when a length exceeds 32 bits or the lengths cannot be prefix-free.
    static std::unique_ptr<HuffmanCodeTable> FromCodeLengths(const uint8_t lengths[256]);
    // Huffman code lengths for byte weights (0: no code); ties between equal
    // weights go to the lower byte values and then to the older subtree, so
    // the lengths depend on the weights alone. False when a code would
    // exceed 32 bits.
    static bool CodeLengthsFor(const uint32_t weights[256], uint8_t lengths[256]);

    HuffmanCodeTable(const HuffmanCodeTable&) = delete;
    HuffmanCodeTable& operator=(const HuffmanCodeTable&) = delete;

    const HuffmanNode* Root() const { return &nodes_[0]; }
    // The code's bits, packed from the most significant bit of the first byte.
    const uint8_t* Code(uint8_t byte) const { return codes_[byte]; }
    int32_t CodeLength(uint8_t byte) const { return lengths_[byte]; }
    // The first byte value whose code is longer than bits (1 to 7): its
    // first bits pad a text to a byte boundary without completing a code.
    // -1 when no code is that long.
    int32_t PaddingSource(int32_t bits) const { return paddingSource_[bits]; }

private:
    HuffmanCodeTable() = default;

    HuffmanNode nodes_[511];  // a full binary tree of 256 leaves; [0] the root
    int32_t nodeCount_ = 1;
    uint8_t codes_[256][4] = {};
    uint8_t lengths_[256] = {};
    int32_t paddingSource_[8] = {};
};
