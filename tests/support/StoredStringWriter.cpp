// Stored strings for fixtures, written field by field from the format, with
// a scrambler of their own: nothing here calls the player's code, so an
// error in the player's transform cannot cancel out in a round trip.
#include "support/StoredStringWriter.h"

namespace {

// The chained XOR of the format: each unit is XORed with the scrambled unit
// before it, the first with the seed of its width.
template <typename U>
void Scramble(std::vector<U>& units, U seed) {
    U previous = seed;
    for (U& u : units) {
        u = static_cast<U>(u ^ previous);
        previous = u;
    }
}

}  // namespace

void StoredStringWriter::PutU16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
}

void StoredStringWriter::PutU32(uint32_t v) {
    PutU16(static_cast<uint16_t>(v));
    PutU16(static_cast<uint16_t>(v >> 16));
}

void StoredStringWriter::Write(const std::u16string& text, const StoredStringOptions& o) {
    using Chars = StoredStringOptions::Chars;
    uint32_t n = static_cast<uint32_t>(text.size()) + (o.terminator ? 1 : 0);
    uint32_t written = o.lengthOverride.value_or(n);
    if (o.length == StoredStringOptions::Length::Short && written < 0xFFFF) {
        PutU16(static_cast<uint16_t>(written));
    } else {
        PutU16(0xFFFF);
        PutU32(written);
    }
    if (n == 0)
        return;
    bool wide = o.chars == Chars::Wide || o.chars == Chars::FlaggedWide;
    if (o.chars == Chars::FlaggedNarrow)
        PutU8(0);
    if (o.chars == Chars::FlaggedWide)
        PutU8(1);
    if (wide) {
        std::vector<uint16_t> units(text.begin(), text.end());
        if (o.scrambled)
            Scramble<uint16_t>(units, kStoredStringFormatSeed16);
        for (uint16_t u : units)
            PutU16(u);
        if (o.terminator)
            PutU16(0);
    } else {
        std::vector<uint8_t> units;
        for (char16_t c : text)
            units.push_back(static_cast<uint8_t>(c));
        if (o.scrambled)
            Scramble<uint8_t>(units, kStoredStringFormatSeed8);
        out_.insert(out_.end(), units.begin(), units.end());
        if (o.terminator)
            PutU8(0);
    }
}

void StoredStringWriter::WriteNarrow(const std::string& text, const StoredStringOptions& o) {
    std::u16string wide;
    for (char c : text)
        wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    Write(wide, o);
}
