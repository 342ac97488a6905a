// Encoding and decoding of Huffman-coded texts.
#include "network/HuffmanStringCoder.h"

#include <cstring>

#include "network/BitStream.h"

// Keeps code tables sorted by language id and uses them to turn texts into counted bit runs and
// back. Encode and Decode both get their table through SelectLanguage, which remembers the last
// hit and otherwise relies on the binary search that SetLanguage also uses to find its insertion
// point. Encode collects the codes in a stream of its own before sending them; Decode walks the
// tree from the root bit by bit.
void HuffmanStringCoder::SetLanguage(int32_t id, std::unique_ptr<HuffmanCodeTable> table) {
    bool found = false;
    int32_t index = FindLanguage(id, found);
    if (found)
        languages_[index].table = std::move(table);
    else
        languages_.insert(languages_.begin() + index, Language{id, std::move(table)});
    // An insertion shifts the entries behind it, so a remembered index could now point at another
    // language.
    cacheValid_ = false;
}

int32_t HuffmanStringCoder::FindLanguage(int32_t id, bool& found) const {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(languages_.size());
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (languages_[middle].id == id) {
            found = true;
            return middle;
        }
        if (languages_[middle].id < id)
            low = middle + 1;
        else
            high = middle;
    }
    found = false;
    return low;
}

const HuffmanCodeTable* HuffmanStringCoder::SelectLanguage(int32_t id) {
    if (!cacheValid_ || cachedId_ != id) {
        bool found = false;
        int32_t index = FindLanguage(id, found);
        // A miss returns before the cache is touched, so the previous hit stays usable.
        if (!found)
            return nullptr;
        cacheValid_ = true;
        cachedIndex_ = index;
        cachedId_ = id;
    }
    return languages_[cachedIndex_].table.get();
}

void HuffmanStringCoder::EncodeBytes(const HuffmanCodeTable& table, const uint8_t* bytes,
                                     int64_t count, BitStream& stream) {
    for (int64_t i = 0; i < count; ++i)
        if (int32_t length = table.CodeLength(bytes[i]))
            stream.WriteBits(table.Code(bytes[i]), length, false);
    // Padding depends on the stream's own bit position. After 13 bits, partial is 5 and padding is
    // 3, so the first 3 bits of a code of at least 4 bits follow. With no such code the stream
    // stays unaligned.
    int32_t partial = static_cast<int32_t>(stream.BitsUsed() & 7);
    if (partial) {
        int32_t padding = 8 - partial;
        int32_t source = table.PaddingSource(padding);
        if (source >= 0)
            stream.WriteBits(table.Code(static_cast<uint8_t>(source)), padding, false);
    }
}

void HuffmanStringCoder::Encode(const char* text, int32_t limit, BitStream& stream,
                                int32_t languageId) {
    const HuffmanCodeTable* table = SelectLanguage(languageId);
    if (!table)
        return;
    if (!text) {
        stream.WritePackedInt(0u);
        return;
    }
    size_t count;
    if (limit < 1) {
        count = std::strlen(text);
    } else {
        // The limit counts the terminator: with limit 5, "abcdefg" measures 5 and is cut to 4,
        // while "abcd" measures 4 and stays whole. strnlen also keeps the scan within limit bytes.
        count = strnlen(text, static_cast<size_t>(limit));
        if (count == static_cast<size_t>(limit))
            count = static_cast<size_t>(limit) - 1;
    }
    // The bit count goes ahead of the codes but is known only after encoding, hence the separate
    // stream. It starts at bit 0, so padding aligns the codes to their own start, and the count
    // includes it.
    BitStream codes;
    EncodeBytes(*table, reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(count), codes);
    // The count field is 32 bits; a text beyond it (only an unlimited text of
    // hundreds of megabytes) goes as the empty text rather than a wrong one.
    if (codes.BitsUsed() > int64_t(UINT32_MAX)) {
        stream.WritePackedInt(0u);
        return;
    }
    stream.WritePackedInt(static_cast<uint32_t>(codes.BitsUsed()));
    stream.WriteBits(codes.Data(), codes.BitsUsed(), false);
}

int HuffmanStringCoder::Decode(char* buffer, int32_t bufferLength, BitStream& stream,
                               int32_t languageId) {
    const HuffmanCodeTable* table = SelectLanguage(languageId);
    if (!table)
        return 0;
    if (bufferLength > 0)
        buffer[0] = 0;
    int64_t start = stream.ReadPosition();
    uint32_t count = 0;
    if (!stream.ReadPackedInt(count))
        return 0;
    // This check guarantees a bit for each ReadBit in the loop, whose result is therefore not
    // tested.
    if (count > stream.BitsLeft()) {
        stream.SetReadPosition(start);
        return 0;
    }
    const HuffmanNode* node = table->Root();
    int64_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bit = 0;
        stream.ReadBit(bit);
        node = bit ? node->one : node->zero;
        if (!node) {
            // Outside the tree: a table that does not code every byte value
            // has no code starting with these bits.
            if (bufferLength > 0)
                buffer[0] = 0;
            stream.SetReadPosition(start);
            return 0;
        }
        if (node->IsLeaf()) {
            if (length < bufferLength)
                buffer[length] = static_cast<char>(node->value);
            // Counts dropped characters too, so an overlong text is recognised after the loop. Six
            // characters into a buffer of 4 fill all 4 places, then the last becomes the
            // terminator, leaving 3.
            ++length;
            node = table->Root();
        }
    }
    if (length < bufferLength)
        buffer[length] = 0;
    else if (bufferLength > 0)
        buffer[bufferLength - 1] = 0;
    return 1;
}
