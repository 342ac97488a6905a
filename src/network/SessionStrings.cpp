// The session's string coder with its name code, and its empty string table.
#include "network/SessionStrings.h"

#include <cstdlib>
#include <utility>

#include "network/HuffmanStringCoder.h"
#include "network/StringTable.h"

namespace {

// Relative weights of the 256 byte values, from which the session coder derives its code lengths.
// Later steps overwrite earlier ones, so their order matters.
struct NameWeights {
    uint32_t weight[256];

    NameWeights() {
        // Letter frequencies of English text, per 10,000 letters.
        static const uint32_t letters[26] = {817, 129, 278, 425, 1270, 223, 202, 609, 697,
                                             15,  77,  403, 241, 675,  751, 193, 10,  599,
                                             633, 906, 276, 98,  236,  15,  197, 7};
        // No byte keeps a weight of zero, control and non-ASCII bytes included.
        for (uint32_t& w : weight)
            w = 1;
        for (int32_t c = 33; c < 127; ++c)
            weight[c] = 8;
        // 'e' gets 1270 + 1 = 1271, 'E' gets 1270 / 4 + 5 = 322.
        for (int32_t i = 0; i < 26; ++i) {
            weight['a' + i] = letters[i] + 1;
            weight['A' + i] = letters[i] / 4 + 5;
        }
        for (int32_t c = '0'; c <= '9'; ++c)
            weight[c] = 150;
        // Has to follow the digit loop, which would put '0' and '1' back to 150.
        for (auto [c, w] : {std::pair{'0', 250u}, {'1', 250u}, {' ', 600u}, {'_', 300u}, {'-', 60u}, {'.', 60u}})
            weight[static_cast<uint8_t>(c)] = w;
    }
};

}  // namespace

const uint32_t* SessionNameWeights() {
    static const NameWeights weights;
    return weights.weight;
}

HuffmanStringCoder& SessionStringCoder() {
    struct SessionCoder {
        HuffmanStringCoder coder;
        SessionCoder() {
            uint8_t lengths[256];
            if (!HuffmanCodeTable::CodeLengthsFor(SessionNameWeights(), lengths))
                std::abort();  // the weights are fixed: no code reaches 32 bits
            // Peers decode each other's names, so every machine needs identical lengths; changing
            // a weight changes the wire format.
            coder.SetLanguage(0, HuffmanCodeTable::FromCodeLengths(lengths));
        }
    };
    static SessionCoder session;
    return session.coder;
}

const StringTable& SessionStringTable() {
    // The coder is built first as the argument, so it also outlives the table at exit.
    static const StringTable table(SessionStringCoder());
    return table;
}
