// The value operations of the machine's handlers: integer arithmetic that
// wraps through unsigned (division by zero keeps the dividend in the
// handlers, INT_MIN / -1 gives INT_MIN here), loads from checked script
// addresses, the word-by-word copy of a value cell, the copy of a block
// between script ranges, and the narrowing of a pushed argument by its type
// code. All inline: the dispatch is their only
// caller.
#pragma once

#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/script_space.h"

#include <cstdint>
#include <cstring>

namespace vm_core {

inline int32_t signed_word(uint32_t w) { return static_cast<int32_t>(w); }

// Target type codes (extra of 465 and 466) that are signed: char, short,
// int, enum, long, long long.
inline bool signed_target(int32_t code) {
    return code == 2 || code == 4 || code == 6 || code == 7 || code == 9 || code == 11;
}

inline uint32_t shift_left(uint32_t a, uint32_t b) {
    uint32_t n = b & 0xFF;
    return n >= 32 ? 0 : a << n;
}

inline uint32_t shift_right_logical(uint32_t a, uint32_t b) {
    uint32_t n = b & 0xFF;
    return n >= 32 ? 0 : a >> n;
}

inline uint32_t shift_right_arithmetic(uint32_t a, uint32_t b) {
    uint32_t n = b & 0xFF;
    int32_t s = signed_word(a);
    return static_cast<uint32_t>(n >= 32 ? (s < 0 ? -1 : 0) : s >> n);
}

inline void division_by_zero() { message_forward("Illegal division by zero"); }

inline uint32_t divide_signed(uint32_t a, uint32_t b) {
    if (b == 0xFFFFFFFFu)
        return 0u - a;  // INT_MIN / -1 wraps to INT_MIN
    return static_cast<uint32_t>(signed_word(a) / signed_word(b));
}

inline uint32_t remainder_signed(uint32_t a, uint32_t b) {
    if (b == 0xFFFFFFFFu)
        return 0;
    return static_cast<uint32_t>(signed_word(a) % signed_word(b));
}

// A value of type T at a script address the caller has checked.
template <typename T>
inline T load_at(uint32_t address) {
    T value;
    std::memcpy(&value, script_space_pointer(address), sizeof(T));
    return value;
}

inline double load_double(uint32_t address) { return load_at<double>(address); }
inline uint32_t load_word(uint32_t address) { return load_at<uint32_t>(address); }

inline float narrow(double d) { return static_cast<float>(d); }

// Copies a value word by word. Results are often written one word at a time
// just before they are copied; a 16-byte load of them would wait for the
// narrower stores to drain, a load per word takes them straight over.
inline void copy_value(ScriptValue &to, const ScriptValue &from) {
    to.w[0] = from.w[0];
    to.w[1] = from.w[1];
    to.w[2] = from.w[2];
    to.w[3] = from.w[3];
}

// Copies n bytes between checked script ranges that may overlap, in pieces
// with a look at the run limit between them; false when the run must stop
// (the copy is then partly done).
inline bool copy_block(uint32_t destination, uint32_t source, uint32_t n) {
    constexpr uint32_t PIECE = uint32_t(1) << 20;
    char *to = static_cast<char *>(script_space_pointer(destination));
    const char *from = static_cast<const char *>(script_space_pointer(source));
    if (n <= PIECE) {
        std::memmove(to, from, n);
        return true;
    }
    // Pieces in the order that keeps an overlapping source intact.
    bool forward = to <= from;
    for (uint32_t done = 0; done < n;) {
        uint32_t piece = n - done < PIECE ? n - done : PIECE;
        uint32_t at = forward ? done : n - done - piece;
        std::memmove(to + at, from + at, piece);
        done += piece;
        if (done < n && run_limit_reached())
            return false;
    }
    return true;
}

// Narrows a value pushed as an argument by its type code.
inline void narrow_argument(ScriptValue &value, int32_t type_code) {
    switch (type_code) {
    case ARG_CHAR:
    case ARG_UCHAR:
        value.w[0] &= 0xFF;
        break;
    case ARG_SHORT:
    case ARG_USHORT:
        value.w[0] &= 0xFFFF;
        break;
    case ARG_FLOAT: {
        float f = narrow(value.d);
        value.w[1] = 0;
        std::memcpy(&value.w[0], &f, 4);
        break;
    }
    default:
        break;
    }
}

}  // namespace vm_core
