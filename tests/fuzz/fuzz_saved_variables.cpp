// Fuzzes the saved-variable file reader. The first byte steers the input:
//   bit 0: the check value at offset 4 is made to match the rest, so the
//          records behind it are reached (most inputs would fail the CRC);
//   bit 1: every record is kept, else only those that match one of a few
//          variables of the kinds games declare;
//   bit 2: the file is read through a stdio stream, else from memory.
// Whatever the reader accepts is written out again and read back: the
// second reading must accept it and give the same records.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Crc32.h"
#include "foundation/LoadSwitches.h"
#include "game/PackedFileStreams.h"
#include "game/SavedVariables.h"

namespace {

struct Known {
    const char* name;
    uint8_t type;
    uint32_t count;
    uint32_t size;
};
const Known kKnown[] = {{"score", 0, 0, 4}, {"grid", 0, 10, 40}, {"ratio", 1, 0, 8}, {"name", 2, 0, 256}};

bool Matches(const GameVariable& header)
{
    for (const Known& k : kKnown)
        if (header.name.EqualsChars(k.name) && header.type == k.type && header.count == k.count &&
            header.size == k.size)
            return true;
    return false;
}

bool SameRecords(const std::vector<GameVariable>& a, const std::vector<GameVariable>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const GameVariable& x = a[i];
        const GameVariable& y = b[i];
        if (!x.name.Equals(y.name) || !x.group.Equals(y.group) || x.type != y.type || x.count != y.count ||
            x.size != y.size || (x.size && std::memcmp(x.data, y.data, x.size) != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if ((mode & 1) && file.size() > 8) {
        uint32_t crc = crc32_buffer(file.data() + 8, static_cast<int32_t>(file.size() - 8));
        for (int i = 0; i < 4; i++)
            file[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    StringsScrambled = 1;
    SavedRecordFilter keep = (mode & 2) ? SavedRecordFilter([](const GameVariable&) { return true; })
                                        : SavedRecordFilter(Matches);

    if (file.empty())
        return 0;
    SDL_RWops* stream = (mode & 4) ? rw_from_fp(fmemopen(file.data(), file.size(), "rb"))
                                   : rw_from_mem(file.data(), static_cast<int>(file.size()));
    std::vector<GameVariable> records;
    bool ok = stream && ReadSavedVariables(stream, keep, records);
    if (stream)
        SDL_RWclose(stream);
    if (!ok)
        return 0;

    std::vector<const GameVariable*> pointers;
    for (const GameVariable& r : records)
        pointers.push_back(&r);
    std::vector<uint8_t> again;
    if (!BuildSavedVariables(pointers, again))
        abort();
    SDL_RWops* copy = rw_from_mem(again.data(), static_cast<int>(again.size()));
    std::vector<GameVariable> reread;
    if (!ReadSavedVariables(copy, keep, reread) || !SameRecords(records, reread))
        abort();
    SDL_RWclose(copy);
    return 0;
}
