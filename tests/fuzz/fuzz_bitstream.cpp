// Random bytes as received bit streams: read by a random sequence of
// readers, as coded strings (with the session's code and with a code whose
// tree has gaps), and as a script of writes that must read back equal.
// Nothing may crash, hang or read out of bounds; a refused read leaves the
// read position; a decoded text codes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "network/BitStream.h"
#include "network/HuffmanStringCoder.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"

namespace {

// A trap stops the run in each build, whereas an assert would vanish under NDEBUG.
void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The lengths fill only part of the code space: 26 letters take 26 six-bit patterns and the
// three-bit '.' covers 8 more, so 30 of the 64 lead to no symbol and a read can run into a gap.
// The table is set on the first call and the same coder is handed out afterwards.
HuffmanStringCoder& GappedCoder() {
    static HuffmanStringCoder coder;
    static bool made = false;
    if (!made) {
        uint8_t lengths[256] = {};
        for (int b = 'a'; b <= 'z'; ++b)
            lengths[b] = 6;  // 26 of 64 six-bit codes
        lengths[uint8_t{'.'}] = 3;
        coder.SetLanguage(0, HuffmanCodeTable::FromCodeLengths(lengths));
        made = true;
    }
    return coder;
}

void FuzzReaders(const uint8_t* ops, size_t opCount, const uint8_t* data, size_t size) {
    BitStream s(data, size);
    // Op modulo 8 picks the reader and op / 8, from 0 to 31, its argument. Sizes stay within the
    // 16 bytes of target: bit counts run from -1 to 30, byte counts from 0 to 16, packed widths
    // from 8 to 128 bits.
    for (size_t i = 0; i < opCount; ++i) {
        int64_t before = s.ReadPosition();
        uint8_t op = ops[i];
        uint8_t target[16];
        int ok = 1;
        switch (op % 8) {
        case 0: ok = s.ReadBit(target[0]); break;
        case 1: ok = s.ReadBits(target, op / 8 % 129 - 1, op & 1); break;
        case 2: ok = s.ReadBytes(target, op / 8 % 17); break;
        case 3: { uint32_t v; ok = s.Read(v); break; }
        case 4: { double v; ok = s.Read(v); break; }
        case 5: { uint32_t v; ok = s.ReadPackedInt(v); break; }
        case 6: ok = s.ReadPackedInt(target, 8 * (1 + op / 8 % 16)); break;
        // Seeks from 16 bits back (op 7) to 15 bits ahead (op 255), possibly before the start or
        // past the end. The continue skips the read checks, but a position left beyond BitsUsed
        // trips the one after the next read.
        default: s.SetReadPosition(before + op / 8 - 16); continue;
        }
        Check(s.ReadPosition() <= s.BitsUsed());
        if (!ok)
            Check(s.ReadPosition() == before);
    }
}

void FuzzStrings(uint8_t mode, const uint8_t* data, size_t size) {
    BitStream s(data, size);
    HuffmanStringCoder& coder = mode & 1 ? GappedCoder() : SessionStringCoder();
    StringTable table(coder);
    // The 7-byte buffer makes long texts meet the length limit; the 600-byte one gives them room.
    int32_t length = mode & 2 ? 7 : 600;
    std::vector<char> buffer(static_cast<size_t>(length));
    for (;;) {
        int64_t before = s.ReadPosition();
        if (!table.ReadString(buffer.data(), length, s)) {
            Check(s.ReadPosition() == before);
            break;
        }
        // Each accepted string must use up bits, or this loop would never end.
        Check(s.ReadPosition() > before);
        // The terminator must lie inside the buffer before std::string goes looking for it.
        Check(std::memchr(buffer.data(), 0, buffer.size()) != nullptr);
        std::string text(buffer.data());
        BitStream again;
        table.WriteString(text.c_str(), 0, again);
        std::vector<char> back(static_cast<size_t>(length) + 1);
        Check(table.ReadString(back.data(), length + 1, again) == 1);
        Check(text == back.data());
        Check(again.BitsLeft() == 0);
    }
}

// Each op byte writes a field whose value comes from the data; then the
// same ops read them back.
void FuzzRoundTrip(const uint8_t* data, size_t size) {
    BitStream s;
    size_t half = size / 2;
    const uint8_t* ops = data;
    const uint8_t* values = data + half;
    // Depends only on i and the data, so the second loop recomputes what the first wrote. With
    // half = 3, value 0 takes bytes 0, 1, 2, 0 and value 1 takes 1, 2, 0, 1. When half is 0
    // neither loop runs, so the modulo never divides by zero.
    auto value32 = [&](size_t i) {  // four value bytes, taken cyclically
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v |= static_cast<uint32_t>(values[(4 * i + k) % half]) << (8 * k);
        return v;
    };
    for (size_t i = 0; i < half; ++i) {
        uint32_t v = value32(i);
        switch (ops[i] % 5) {
        case 0: (v & 1 ? s.WriteOneBit() : s.WriteZeroBit()); break;
        case 1: s.WriteBits(reinterpret_cast<const uint8_t*>(&v), ops[i] / 5 % 33, ops[i] & 1); break;
        case 2: s.Write(v); break;
        // The shift of 0 to 31 varies the magnitude, so that short packed forms turn up as well as
        // long ones.
        case 3: s.WritePackedInt(v >> (ops[i] / 5 % 32)); break;
        default: s.WriteBytes(values, static_cast<int64_t>(std::min<size_t>(half, ops[i] / 5))); break;
        }
    }
    for (size_t i = 0; i < half; ++i) {
        uint32_t v = value32(i);
        switch (ops[i] % 5) {
        case 0: { uint8_t b; Check(s.ReadBit(b) && b == (v & 1)); break; }
        case 1: {
            int n = ops[i] / 5 % 33;
            // Starts as all ones, so a reader that leaves stale bits in the last partial byte
            // fails the comparison.
            uint32_t back = 0xFFFFFFFF;
            Check(s.ReadBits(reinterpret_cast<uint8_t*>(&back), n, ops[i] & 1));
            uint8_t want[4];
            std::memcpy(want, &v, 4);
            // Keeps only the n % 8 bits that were sent in the last byte: the low ones when the
            // flag is set, else the high ones. For n = 11 that is want[1] masked with 0x07 or
            // 0xE0, and two bytes are compared. At n = 32 the test also avoids indexing want[4].
            if (n % 8)
                want[n / 8] &= ops[i] & 1 ? (1 << n % 8) - 1 : 0xFF00 >> n % 8;
            Check(std::memcmp(&back, want, static_cast<size_t>((n + 7) / 8)) == 0);
            break;
        }
        case 2: { uint32_t back; Check(s.Read(back) && back == v); break; }
        case 3: { uint32_t back; Check(s.ReadPackedInt(back) && back == v >> (ops[i] / 5 % 32)); break; }
        default: {
            size_t n = std::min<size_t>(half, ops[i] / 5);
            std::vector<uint8_t> back(n);
            Check(s.ReadBytes(back.data(), static_cast<int64_t>(n)) && (n == 0 || std::memcmp(back.data(), values, n) == 0));
            break;
        }
        }
    }
    // Reads must consume exactly the bits written, with no padding left over.
    Check(s.BitsLeft() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint8_t selector = data[0];
    data += 1;
    size -= 1;
    if (selector < 96) {
        size_t opCount = data[0] % 64;
        // The count byte and its ops must fit; what follows them is the stream, which may be
        // empty.
        if (opCount + 1 > size)
            return 0;
        FuzzReaders(data + 1, opCount, data + 1 + opCount, size - 1 - opCount);
    } else if (selector < 192) {
        FuzzStrings(selector, data, size);
    } else {
        FuzzRoundTrip(data, size);
    }
    return 0;
}
