// HuffmanStringCoder: texts as Huffman codes under a code table chosen by a
// language id. The wire form is a packed 32-bit count of code bits followed
// by the codes, padded to a byte boundary with the first bits of a longer
// code, so that the padding never decodes to a character.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "network/HuffmanCodeTable.h"

class BitStream;

class HuffmanStringCoder {
public:
    HuffmanStringCoder() = default;
    HuffmanStringCoder(const HuffmanStringCoder&) = delete;
    HuffmanStringCoder& operator=(const HuffmanStringCoder&) = delete;

    // Gives the coder the table of a language, replacing an earlier one.
    void SetLanguage(int32_t id, std::unique_ptr<HuffmanCodeTable> table);

    // Writes the count and the codes of text: all of it when limit is below 1
    // or the text is shorter than limit, else its first limit - 1
    // characters; bytes without a code are skipped. A null text is the count
    // 0 alone. Nothing is written for a language without a table.
    void Encode(const char* text, int32_t limit, BitStream& stream, int32_t languageId);
    // Reads a coded text into buffer, keeping at most bufferLength - 1
    // characters and the terminating 0; later characters are read and
    // dropped. 0 when the language has no table, the stream is short, or the
    // bits step outside the code tree; buffer then holds the empty text and
    // the stream is left where it was.
    int Decode(char* buffer, int32_t bufferLength, BitStream& stream, int32_t languageId);

    // The table of a language, or NULL; the last one found is cached.
    const HuffmanCodeTable* SelectLanguage(int32_t id);
    // Binary search of the languages by id: the index with found set, else
    // the insertion position.
    int32_t FindLanguage(int32_t id, bool& found) const;

    // Appends the codes of count bytes and the padding to a byte boundary.
    static void EncodeBytes(const HuffmanCodeTable& table, const uint8_t* bytes, int64_t count,
                            BitStream& stream);

private:
    struct Language {
        int32_t id;
        std::unique_ptr<HuffmanCodeTable> table;
    };

    std::vector<Language> languages_;  // sorted by id
    bool cacheValid_ = false;
    int32_t cachedIndex_ = 0;
    int32_t cachedId_ = 0;
};
