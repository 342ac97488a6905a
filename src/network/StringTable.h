// StringTable: the sorted table of texts that a name may be sent as by its
// 8-bit index; a text outside the table goes Huffman-coded with language 0.
//
// Wire form: a 1 bit and the 8-bit index, or a 0 bit and the coded text.
#pragma once
#include <cstdint>
#include <vector>

class BitStream;
class HuffmanStringCoder;

class StringTable {
public:
    // The texts are sorted byte-wise (strcmp order) and must outlive the
    // table; the coder writes and reads the texts outside it.
    StringTable(HuffmanStringCoder& coder, std::vector<const char*> texts = {});

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const char* Entry(int32_t index) const { return entries_[index]; }

    // Binary search: the index of the equal entry with found set, else the
    // insertion position.
    int32_t Find(const char* text, bool& found) const;
    // text by its index when it is in the table, else coded (limit as in
    // HuffmanStringCoder::Encode). Only the first 256 entries can be named
    // by the 8-bit index; a text found further on is coded.
    void WriteString(const char* text, int32_t limit, BitStream& stream) const;
    // Reads a text into buffer (at most bufferLength - 1 characters and the
    // terminating 0). 0 when the stream ends, the index is not in the table,
    // or the coded text is refused.
    int ReadString(char* buffer, int32_t bufferLength, BitStream& stream) const;

private:
    HuffmanStringCoder& coder_;
    std::vector<const char*> entries_;
};
