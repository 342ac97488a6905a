// The stored-string form of game files, vaults, packed-file directories and
// saved variables: a u16 length (0xFFFF: a u32 length follows), a wide-flag
// byte in the newest form, then 8-bit or 16-bit characters, scrambled by a
// chained XOR in newer files. A last stored character of 0 is a terminator.
// EngineString::Read and EngineString::Write (defined in StoredString.cpp)
// read and write it; this header holds the format's constants and the
// transforms, which the test writers share.
#pragma once
#include <cstddef>
#include <cstdint>

// The two scrambling seeds of this project's files, kept in this one place.
inline constexpr uint8_t kStoredStringSeed8 = 0xA7;
inline constexpr uint16_t kStoredStringSeed16 = 0x5C3B;

inline constexpr uint16_t kStoredLongLength = 0xFFFF;

// The character form a stored string is read in.
enum class StoredStringForm {
    Narrow,   // n bytes
    Wide,     // n 16-bit units
    Flagged,  // a flag byte (0 narrow, else wide), then the characters
};

// The form that the load switches select (force: always the newest form).
StoredStringForm stored_string_form(bool force);

// Chained XOR in place: c[i] ^= previous scrambled unit, the seed before c[0].
void scramble_units8(uint8_t* units, size_t count);
void unscramble_units8(uint8_t* units, size_t count);
void scramble_units16(uint16_t* units, size_t count);
void unscramble_units16(uint16_t* units, size_t count);
