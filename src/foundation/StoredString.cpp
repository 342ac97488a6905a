// Reading and writing the stored-string form. Every length is checked against
// the bytes left in the stream before storage is reserved, so a damaged file
// costs a refused read, never a huge allocation or the out-of-memory exit;
// a stream that ends early, or storage refused while shutting down, fails the
// read instead of leaving zeros behind.
// The writer stores an unscrambled 0 behind the text: the reader drops a last
// stored 0, and without the terminator a text whose last scrambled unit
// happens to be 0 would lose its last character.
// A reader given a stop probe reads and unscrambles a long text in pieces of
// kReadPiece bytes and asks the probe between them: a text of any size is
// never a long step for a player asked to stop.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/EngineString.h"
#include "foundation/LoadSwitches.h"
#include "foundation/StoredString.h"

StoredStringForm stored_string_form(bool force) {
    if (force || GameFileVersion >= 28 || VaultMinorVersion >= 4)
        return StoredStringForm::Flagged;
    if (GameFileVersion == 26 || GameFileVersion == 27 || VaultMinorVersion == 3)
        return StoredStringForm::Wide;
    return StoredStringForm::Narrow;
}

namespace {

template <typename U>
void ScrambleUnits(U* units, size_t count, U seed) {
    U prev = seed;
    for (size_t i = 0; i < count; ++i)
        prev = units[i] = static_cast<U>(units[i] ^ prev);
}

template <typename U>
void UnscrambleUnits(U* units, size_t count, U seed) {
    if (count == 0)
        return;
    for (size_t i = count - 1; i > 0; --i)
        units[i] = static_cast<U>(units[i] ^ units[i - 1]);
    units[0] = static_cast<U>(units[0] ^ seed);
}

// Bytes read or unscrambled between two asks of a stop probe.
constexpr size_t kReadPiece = size_t(1) << 20;

// Reads size bytes in pieces, asking the probe between them; false when the
// stream fails or the probe says stop.
bool ReadInPieces(ByteReader& in, uint8_t* out, size_t size, StopProbe stopped) {
    for (size_t done = 0; done < size;) {
        if (done > 0 && stopped && stopped())
            return false;
        size_t piece = std::min(size - done, stopped ? kReadPiece : size);
        if (!in.Read(out + done, piece))
            return false;
        done += piece;
    }
    return true;
}

// Unscrambles from the end down in pieces: each unit needs only its stored
// predecessor, which a later piece has not changed yet.
template <typename U>
bool UnscrambleInPieces(U* units, size_t count, U seed, StopProbe stopped) {
    if (count == 0)
        return true;
    size_t piece = stopped ? kReadPiece / sizeof(U) : count;
    for (size_t end = count; end > 1;) {
        size_t start = end > piece ? end - piece : 1;
        for (size_t i = end - 1; i >= start; --i)
            units[i] = static_cast<U>(units[i] ^ units[i - 1]);
        end = start;
        if (end > 1 && stopped && stopped())
            return false;
    }
    units[0] = static_cast<U>(units[0] ^ seed);
    return true;
}

}  // namespace

void scramble_units8(uint8_t* units, size_t count) { ScrambleUnits(units, count, kStoredStringSeed8); }
void unscramble_units8(uint8_t* units, size_t count) { UnscrambleUnits(units, count, kStoredStringSeed8); }
void scramble_units16(uint16_t* units, size_t count) { ScrambleUnits(units, count, kStoredStringSeed16); }
void unscramble_units16(uint16_t* units, size_t count) { UnscrambleUnits(units, count, kStoredStringSeed16); }

bool EngineString::Read(ByteReader& in, bool force, StopProbe stopped) {
    Clear();
    wideFlag_ = -1;
    auto refuse = [&] {
        Clear();
        in.Fail();
        return false;
    };
    uint16_t shortLength;
    if (!in.ReadU16(shortLength))
        return refuse();
    uint64_t n = shortLength;
    if (shortLength == kStoredLongLength) {
        uint32_t longLength;
        if (!in.ReadU32(longLength))
            return refuse();
        n = longLength;
    }
    if (n == 0) {
        wideFlag_ = 0;
        return true;
    }
    StoredStringForm form = stored_string_form(force);
    bool wide = form == StoredStringForm::Wide;
    if (form == StoredStringForm::Flagged) {
        uint8_t flag;
        if (!in.ReadU8(flag))
            return refuse();
        wide = flag != 0;
    }
    uint64_t bytes = n * (wide ? 2 : 1);
    if (n > INT32_MAX - 2 || bytes > in.BytesLeft())
        return refuse();
    auto count = static_cast<int32_t>(n);

    if (wide) {
        auto* units = static_cast<char16_t*>(engine_calloc(static_cast<size_t>(count) + 1, sizeof(char16_t)));
        auto* raw = reinterpret_cast<uint8_t*>(units);
        if (!units || !ReadInPieces(in, raw, static_cast<size_t>(bytes), stopped)) {
            engine_free(units);
            return refuse();
        }
        static_assert(std::endian::native == std::endian::little, "stored units are little-endian");
        if (units[count - 1] == 0)
            --count;
        if (StringsScrambled &&
            !UnscrambleInPieces(reinterpret_cast<uint16_t*>(units), static_cast<size_t>(count), kStoredStringSeed16, stopped)) {
            engine_free(units);
            return refuse();
        }
        units[count] = 0;
        wide_ = units;
        length_ = count;
        wideFlag_ = 1;
        if (!stopped) {
            NarrowIfPossible();
        } else if (!NarrowInPieces(stopped)) {
            return refuse();
        }
    } else {
        if (!TryReserveNarrow(std::max(kInlineSize, count + 1)))
            return refuse();
        ClearBufferHead();
        if (!ReadInPieces(in, reinterpret_cast<uint8_t*>(narrow_), static_cast<size_t>(count), stopped))
            return refuse();
        if (narrow_[count - 1] == 0)
            --count;
        if (StringsScrambled &&
            !UnscrambleInPieces(reinterpret_cast<uint8_t*>(narrow_), static_cast<size_t>(count), kStoredStringSeed8, stopped))
            return refuse();
        narrow_[count] = 0;
        length_ = count;
        wideFlag_ = 0;
    }
    UpdateHash();
    return true;
}

// NarrowIfPossible for a long text: the scan and the copy go a piece at a
// time, with a look at the probe between pieces; false when it says stop.
bool EngineString::NarrowInPieces(StopProbe stopped) {
    size_t length = static_cast<size_t>(length_), piece = kReadPiece / sizeof(char16_t);
    for (size_t at = 0; at < length; at += piece) {
        if (at > 0 && stopped())
            return false;
        size_t end = std::min(length, at + piece);
        for (size_t i = at; i < end; ++i)
            if (wide_[i] > 255)
                return true;
    }
    if (!TryReserveNarrow(std::max(kInlineSize, length_ + 1)))
        return false;
    ClearBufferHead();
    for (size_t at = 0; at < length; at += piece) {
        if (stopped())
            return false;
        size_t end = std::min(length, at + piece);
        for (size_t i = at; i < end; ++i)
            narrow_[i] = static_cast<char>(wide_[i] & 0xFF);
    }
    narrow_[length] = 0;
    FreeWide();
    wideFlag_ = 0;
    return true;
}

bool EngineString::Write(ByteWriter& out) const {
    out.WriteU16(kStoredLongLength);
    if (length_ == 0)
        return out.WriteU32(0);
    out.WriteU32(static_cast<uint32_t>(length_) + 1);
    out.WriteU8(IsWide() ? 1 : 0);
    size_t n = static_cast<size_t>(length_);
    if (IsWide()) {
        std::vector<uint16_t> units(wide_, wide_ + n);
        scramble_units16(units.data(), n);
        units.push_back(0);
        std::vector<uint8_t> raw(units.size() * 2);
        for (size_t i = 0; i < units.size(); ++i) {
            raw[2 * i] = static_cast<uint8_t>(units[i]);
            raw[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
        out.Write(raw.data(), raw.size());
    } else {
        std::vector<uint8_t> units(narrow_, narrow_ + n);
        scramble_units8(units.data(), n);
        units.push_back(0);
        out.Write(units.data(), units.size());
    }
    return !out.Failed();
}

void EngineString::Scramble() {
    if (IsWide()) {
        scramble_units16(reinterpret_cast<uint16_t*>(wide_), static_cast<size_t>(length_));
        FreeNarrow();
    } else if (narrow_) {
        scramble_units8(reinterpret_cast<uint8_t*>(narrow_), static_cast<size_t>(length_));
    }
    UpdateHash();
}

void EngineString::Unscramble(bool narrow) {
    if (!narrow && wide_) {
        unscramble_units16(reinterpret_cast<uint16_t*>(wide_), static_cast<size_t>(length_));
        FreeNarrow();
    } else if (narrow && narrow_) {
        unscramble_units8(reinterpret_cast<uint8_t*>(narrow_), static_cast<size_t>(length_));
    }
    UpdateHash();
}
