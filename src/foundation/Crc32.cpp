// CRC-32 by table, eight bytes per step: the eight 256-entry tables are made
// at compile time, the first being the classic byte table, so the result is
// that of the one-lookup-per-byte loop. The file CRC reads in pieces and
// gives 0 when the file delivers fewer bytes than its size said.
#include "foundation/Crc32.h"

#include <SDL/SDL_rwops.h>

#include <array>
#include <bit>
#include <cstring>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

SDL_RWops* OpenForReading(const char* path) { return SDL_RWFromFile(path, "rb"); }

Crc32FileOpener fileOpener = OpenForReading;

// The register form: no initial or final complement.
uint32_t Step(uint32_t reg, const uint8_t* p, size_t n) {
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= reg;
        reg = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
              kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        reg = kTables[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    return reg;
}

}  // namespace

void crc32_init_table() {}

const uint32_t* crc32_table() { return kTables[0].data(); }

uint32_t crc32_update(uint32_t crc, const void* data, int32_t length) {
    if (length <= 0 || !data)
        return crc;
    return ~Step(~crc, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
}

uint32_t crc32_buffer(const void* data, int32_t length) { return crc32_update(0, data, length); }

void crc32_set_file_opener(Crc32FileOpener opener) { fileOpener = opener ? opener : OpenForReading; }

uint32_t crc32_file_from8(const char* path) {
    if (!path || !path[0])
        return 0;
    SDL_RWops* stream = fileOpener(path);
    if (!stream)
        return 0;
    uint32_t crc = 0;
    int size = SDL_RWseek(stream, 0, RW_SEEK_END);
    if (size > 8 && SDL_RWseek(stream, 8, RW_SEEK_SET) == 8) {
        uint8_t piece[16384];
        uint32_t reg = 0xFFFFFFFFu;
        int left = size - 8;
        while (left > 0) {
            int want = left < static_cast<int>(sizeof piece) ? left : static_cast<int>(sizeof piece);
            if (SDL_RWread(stream, piece, 1, want) != want)
                break;
            reg = Step(reg, piece, static_cast<size_t>(want));
            left -= want;
        }
        if (left == 0)
            crc = ~reg;
    }
    SDL_RWclose(stream);
    return crc;
}
