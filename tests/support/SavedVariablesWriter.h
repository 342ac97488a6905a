// Saved variable files for fixtures, written and read from the format alone:
// u32 format 55, u32 CRC-32 (zlib's) of every byte from offset 8, u16 count,
// then per record the name, u8 type, u32 count, u32 size, the group (stored
// strings: 0xFFFF, u32 length, flag byte, scrambled characters), u32 data
// length and the data. Every field can be made to lie for damaged fixtures.
// The reader checks what a test needs to know about a file the player wrote:
// whether it is whole and what it holds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SavedRecord {
    std::string name;
    uint8_t type = 0;
    uint32_t count = 0;
    uint32_t size = 0;
    std::string group;
    std::vector<uint8_t> data;
    std::optional<uint32_t> dataLengthOverride;
};

struct SavedFileOptions {
    uint32_t format = 55;
    std::optional<uint32_t> crcOverride;
    std::optional<uint16_t> countOverride;
    std::vector<uint8_t> tail; // bytes after the last record
};

std::vector<uint8_t> WriteSavedVariables(const std::vector<SavedRecord>& records,
                                         const SavedFileOptions& options = {});

// The records of a whole, well-formed file with a matching CRC; none for
// anything else (trailing bytes included).
std::optional<std::vector<SavedRecord>> ParseSavedVariables(const std::vector<uint8_t>& bytes);

// Records of the three variable kinds: a long (4 bytes), a double (8) and a
// text (256 characters, zero-padded), single or as arrays.
SavedRecord SavedLong(const std::string& name, const std::string& group, std::vector<int32_t> values,
                      uint32_t count = 0);
SavedRecord SavedDouble(const std::string& name, const std::string& group, std::vector<double> values,
                        uint32_t count = 0);
SavedRecord SavedText(const std::string& name, const std::string& group, const std::string& text);
