// Canonical code assignment, the code tree, and Huffman code lengths from
// byte weights.
#include "network/HuffmanCodeTable.h"

#include <algorithm>
#include <vector>

// Turns code lengths into canonical codes with a decoding tree, and derives such lengths from byte
// weights. The two functions meet in the 256-entry length array: CodeLengthsFor fills one, and
// FromCodeLengths checks one, sorts the coded bytes by length and numbers them with a running
// counter. Each code is then kept twice, as packed bytes for writing and as a path of nodes for
// reading.
std::unique_ptr<HuffmanCodeTable> HuffmanCodeTable::FromCodeLengths(const uint8_t lengths[256]) {
    // Kraft's sum in units of 2^-32: at most 1 for a prefix-free code.
    uint64_t kraft = 0;
    for (int32_t b = 0; b < 256; ++b) {
        if (lengths[b] > kLongestCode)
            return nullptr;
        if (lengths[b])
            kraft += uint64_t(1) << (kLongestCode - lengths[b]);
    }
    if (kraft > (uint64_t(1) << kLongestCode))
        return nullptr;

    std::unique_ptr<HuffmanCodeTable> table(new HuffmanCodeTable());
    std::vector<int32_t> order;
    for (int32_t b = 0; b < 256; ++b)
        if (lengths[b])
            order.push_back(b);
    // The sort must be stable: order starts in byte order, which has to survive among equal
    // lengths.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return lengths[a] < lengths[b]; });
    uint64_t code = 0;
    int32_t length = 0;
    for (int32_t b : order) {
        // A step to a longer length appends zero bits to the counter. Lengths 1, 2, 2 give binary
        // 0, then 10, then 11, so no code begins with another.
        code <<= lengths[b] - length;
        length = lengths[b];
        table->lengths_[b] = static_cast<uint8_t>(length);
        uint32_t packed = static_cast<uint32_t>(code << (kLongestCode - length));
        for (int32_t i = 0; i < 4; ++i)
            table->codes_[b][i] = static_cast<uint8_t>(packed >> (24 - 8 * i));

        HuffmanNode* node = &table->nodes_[0];
        for (int32_t i = 0; i < length; ++i) {
            HuffmanNode*& child = (code >> (length - 1 - i)) & 1 ? node->one : node->zero;
            if (!child)
                child = &table->nodes_[table->nodeCount_++];
            node = child;
        }
        node->value = static_cast<uint8_t>(b);
        ++code;
    }
    for (int32_t bits = 1; bits < 8; ++bits) {
        table->paddingSource_[bits] = -1;
        for (int32_t b = 0; b < 256; ++b)
            if (table->lengths_[b] > bits) {
                table->paddingSource_[bits] = b;
                break;
            }
    }
    return table;
}

bool HuffmanCodeTable::CodeLengthsFor(const uint32_t weights[256], uint8_t lengths[256]) {
    struct Tree {
        uint64_t weight;
        int32_t order;  // byte value for leaves, 256 + creation for merged trees
        std::vector<uint8_t> bytes;
    };
    std::vector<Tree> trees;
    for (int32_t b = 0; b < 256; ++b) {
        lengths[b] = 0;
        if (weights[b])
            trees.push_back({weights[b], b, {static_cast<uint8_t>(b)}});
    }
    // The merge loop below does not run for a lone byte, which would otherwise keep length 0,
    // meaning no code.
    if (trees.size() == 1)
        lengths[trees[0].bytes[0]] = 1;
    int32_t created = 256;
    auto lighter = [](const Tree& a, const Tree& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.order < b.order;
    };
    while (trees.size() > 1) {
        std::sort(trees.begin(), trees.end(), lighter);
        // Merging puts both subtrees one level deeper, so their bytes gain one bit. Weights 1, 1,
        // 2 join the first two bytes, then add the third, giving lengths 2, 2, 1.
        Tree merged{trees[0].weight + trees[1].weight, created++, {}};
        for (int32_t i = 0; i < 2; ++i)
            for (uint8_t b : trees[i].bytes) {
                if (++lengths[b] > kLongestCode)
                    return false;
                merged.bytes.push_back(b);
            }
        trees.erase(trees.begin(), trees.begin() + 2);
        trees.push_back(std::move(merged));
    }
    return true;
}
