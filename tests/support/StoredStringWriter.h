// Writes stored strings in every form the player reads, for test fixtures:
// short (u16) or long (0xFFFF + u32) length, 8-bit, 16-bit or flagged
// characters, scrambled or plain, with or without a stored terminator. The
// length field can be overridden to make damaged strings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The scrambling seeds of this project's files, as the format states them.
inline constexpr uint8_t kStoredStringFormatSeed8 = 0xA7;
inline constexpr uint16_t kStoredStringFormatSeed16 = 0x5C3B;

struct StoredStringOptions {
    enum class Length { Short, Long };
    enum class Chars { Narrow, Wide, FlaggedNarrow, FlaggedWide };
    Length length = Length::Long;
    Chars chars = Chars::FlaggedNarrow;
    bool scrambled = true;
    bool terminator = false;
    // Written in place of the true character count when set.
    std::optional<uint32_t> lengthOverride;
};

class StoredStringWriter {
public:
    explicit StoredStringWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Text given as 16-bit units; narrow forms keep the low byte of each.
    void Write(const std::u16string& text, const StoredStringOptions& options);
    void WriteNarrow(const std::string& text, const StoredStringOptions& options);

    void PutU8(uint8_t v) { out_.push_back(v); }
    void PutU16(uint16_t v);
    void PutU32(uint32_t v);

private:
    std::vector<uint8_t>& out_;
};
