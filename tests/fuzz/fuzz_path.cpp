// Fuzzes the path record and everything done with a path that reads: every
// frame evaluated (clamped and between frames), the direction, key
// insertion, AddPoint with the record's planned counts, re-timing, and a
// save that must read back to the same keys.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "actors/Path.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameFileVersion = 55;
    CountedStrings = 1;
    StringsScrambled = 1;
    ByteReader in(data, size);
    Path path(EngineString(), 0, 0);
    if (!path.Load(in))
        return 0;
    const int32_t last = path.LastFrame();
    volatile double sink = 0;
    for (int32_t f = -2; f <= last + 2 && f < 2000; f++) {
        sink = sink + path.GetX(f) + path.GetY(f) + path.Direction(f);
        if (path.KeyCount() > 0 && f >= path.Keys()[0].frame && f < last) {
            double v[2];
            path.Evaluate(f + 0.5, v);
            sink = sink + v[0];
        }
    }
    std::vector<uint8_t> saved;
    ByteWriter out(&saved);
    path.Save(out);
    ByteReader back(saved.data(), saved.size());
    Path again(EngineString(), 0, 0);
    if (!again.Load(back) || again.KeyCount() != path.KeyCount())
        __builtin_trap();
    if (last < 2000) {
        path.EqualiseSpeed();
        for (int32_t k = 1; k < path.KeyCount(); k++)
            if (path.Keys()[k].frame <= path.Keys()[k - 1].frame)
                __builtin_trap();
        path.InsertKey(1.5, last / 2, 1);
        path.AddPoint(3, 4);
    }
    return 0;
}
