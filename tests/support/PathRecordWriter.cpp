// Path records, written in the order of the record's fields.
#include "support/PathRecordWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// The low 32-bit half goes out first: 1.0, whose bits are 0x3FF0000000000000, becomes the words 0
// and 0x3FF00000.
void AppendF64(std::vector<uint8_t>& out, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    AppendU32(out, static_cast<uint32_t>(bits));
    AppendU32(out, static_cast<uint32_t>(bits >> 32));
}

} // namespace

std::vector<uint8_t> WritePathRecord(const PathRecordDesc& p, const GameStrings& strings)
{
    std::vector<uint8_t> out;
    strings.Text(out, p.name);
    AppendU16(out, 2);
    // An override changes only the stored number; the loop below still writes the keys that p.keys
    // holds.
    AppendU16(out, p.keyCountOverride.value_or(static_cast<uint16_t>(p.keys.size())));
    // Taken from the key listed last, not the highest frame: frames 0, 30, 20 store 20.
    uint16_t last = p.keys.empty() ? 0 : p.keys.back().frame;
    AppendU16(out, p.lastFrameOverride.value_or(last));
    AppendF64(out, p.startX);
    AppendF64(out, p.startY);
    AppendU16(out, p.plannedPoints);
    AppendU16(out, p.nextPointFrame);
    AppendU32(out, static_cast<uint32_t>(p.totalFrames));
    AppendU32(out, static_cast<uint32_t>(p.reserved[0]));
    AppendU32(out, static_cast<uint32_t>(p.reserved[1]));
    for (const PathKeyDesc& k : p.keys) {
        AppendF64(out, k.x);
        AppendF64(out, k.y);
        AppendF64(out, k.tension);
        AppendF64(out, k.continuity);
        AppendF64(out, k.bias);
        AppendU16(out, k.linear);
        AppendU16(out, k.frame);
        AppendU32(out, 0xDEADBEEF); // reserved, never read
    }
    AppendU8(out, 0);
    // Clamping keeps the unsigned subtraction from wrapping, so a cut longer than the record
    // leaves it empty.
    out.resize(out.size() - std::min(p.cut, out.size()));
    return out;
}
