// Random bytes as packed blocks of each codec and as stored strings. The
// first bytes choose the codec (or the string form) and the destination size;
// nothing may crash, hang or read or write out of bounds, a refused block
// leaves a zeroed destination, and a stored string that was read writes and
// reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "foundation/EngineString.h"
#include "foundation/LoadSwitches.h"

namespace {

void FuzzBlock(uint8_t mode, const uint8_t* data, size_t size) {
    if (size < 2)
        return;
    uint32_t dstlen = (data[0] | data[1] << 8) & 0x3FFF;
    data += 2;
    size -= 2;
    static const uint32_t versions[] = {18, 19, 20};
    GameFileVersion = versions[mode % 3];
    std::vector<uint8_t> dst(dstlen + 1, 0xEE);
    Decompressor d;
    int ok = d.Decode(data, static_cast<uint32_t>(size), dst.data(), dstlen, mode != 3);
    if (dst[dstlen] != 0xEE)
        __builtin_trap();  // written beyond the destination
    if (!ok)
        for (uint32_t i = 0; i < dstlen; ++i)
            if (dst[i] != 0)
                __builtin_trap();  // a refusal must not leave bytes behind
    ByteReader in(data, size);
    d.DecodeFromStream(in, dstlen / 2, dst.data(), dstlen);
}

void FuzzStrings(uint8_t mode, const uint8_t* data, size_t size) {
    static const uint32_t versions[] = {15, 16, 26, 27, 28, 55};
    GameFileVersion = versions[mode % 6];
    VaultMinorVersion = (mode >> 3) % 6;
    StringsScrambled = (mode >> 6) & 1;
    bool force = mode >> 7;
    ByteReader in(data, size);
    for (;;) {
        EngineString s;
        if (!s.Read(in, force))
            break;
        std::vector<uint8_t> bytes;
        ByteWriter out(&bytes);
        s.Write(out);
        uint8_t scrambled = StringsScrambled;
        StringsScrambled = 1;
        ByteReader back(bytes.data(), bytes.size());
        EngineString t;
        if (!t.Read(back, true) || !t.Equals(s) || t.GetHash() != s.GetHash())
            __builtin_trap();
        StringsScrambled = scrambled;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint8_t selector = data[0];
    if (selector < 64)
        FuzzBlock(selector & 3, data + 1, size - 1);
    else
        FuzzStrings(data[1], data + 2, size - 2);
    return 0;
}
