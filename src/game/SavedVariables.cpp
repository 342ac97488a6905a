// Saved variable files; see SavedVariables.h.
#include "game/SavedVariables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "actors/Actor.h"
#include "device/ConfinedFiles.h"
#include "foundation/ByteStream.h"
#include "foundation/Crc32.h"
#include "foundation/GameVariableMap.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/GamePaths.h"
#include "game/PackedFileStreams.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

// The check value covers the file from here to its end.
constexpr int kCheckedFrom = 8;

// CRC-32 of the stream from offset 8 to its end; false when it cannot be
// read whole or is too short to hold a count.
bool ChecksumFrom8(SDL_RWops* stream, uint32_t& crc, SavedStop stop)
{
    int end = SDL_RWseek(stream, 0, RW_SEEK_END);
    if (end < kCheckedFrom + 2 || SDL_RWseek(stream, kCheckedFrom, RW_SEEK_SET) != kCheckedFrom)
        return false;
    uint8_t piece[16384];
    uint32_t value = 0;
    uint32_t sinceLook = 0;
    for (int left = end - kCheckedFrom; left > 0;) {
        int want = left < static_cast<int>(sizeof piece) ? left : static_cast<int>(sizeof piece);
        if ((sinceLook += uint32_t(want)) >= kSavedStepBytes) {
            sinceLook = 0;
            if (stop && stop())
                return false;
        }
        if (SDL_RWread(stream, piece, 1, want) != want)
            return false;
        value = crc32_update(value, piece, want);
        left -= want;
    }
    crc = value;
    return true;
}

// CRC-32 of a block in steps; false when stop gave it up.
bool ChecksumBlock(const uint8_t* bytes, size_t size, uint32_t& crc, SavedStop stop)
{
    uint32_t value = 0;
    for (size_t done = 0; done < size; done += kSavedStepBytes) {
        if (done != 0 && stop && stop())
            return false;
        size_t piece = std::min<size_t>(kSavedStepBytes, size - done);
        value = crc32_update(value, bytes + done, static_cast<int32_t>(piece));
    }
    crc = value;
    return true;
}

// Moves `size` bytes in steps through `move(offset, length)`; false when stop
// gave it up or a step failed.
template <typename Move>
bool InSteps(size_t size, SavedStop stop, Move move)
{
    for (size_t done = 0; done < size; done += kSavedStepBytes) {
        if (done != 0 && stop && stop())
            return false;
        if (!move(done, std::min<size_t>(kSavedStepBytes, size - done)))
            return false;
    }
    return true;
}

// Reads one record's header and data length.
bool ReadRecordHeader(ByteReader& in, GameVariable& header, uint32_t& dataLength)
{
    return header.name.Read(in, true) && in.ReadU8(header.type) && in.ReadU32(header.count) &&
           in.ReadU32(header.size) && header.group.Read(in, true) && in.ReadU32(dataLength);
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool WriteInSteps(int fd, const uint8_t* data, size_t size, SavedStop stop)
{
    return InSteps(size, stop, [&](size_t offset, size_t length) { return WriteAll(fd, data + offset, length); });
}

// The save file of a game-supplied name, for reading: an embedded file of
// exactly its path, else its file-name part beneath the folder.
SDL_RWops* OpenSaveFile(const std::string& folder, const char* file)
{
    std::string path = SaveGroupFileName(file ? file : "");
    std::string part;
    if (path.empty() || !confined_name_part(file ? file : "", part))
        return nullptr;
    if (SDL_RWops* packed = pack_open(path.c_str(), "rb"))
        return packed;
    return open_confined(folder.c_str(), part.c_str());
}

// Whether the running game's memory holds `copies` copies of the stream's
// bytes (a file is read in whole, and a save copies it twice more); a
// refusal says so.
bool SavedFileFits(SDL_RWops* stream, uint64_t copies)
{
    int here = SDL_RWtell(stream);
    int end = here >= 0 ? SDL_RWseek(stream, 0, RW_SEEK_END) : -1;
    if (here >= 0)
        SDL_RWseek(stream, here, RW_SEEK_SET);
    if (end <= 0 || xmem_game_memory_fits(copies * uint64_t(end) + GameMemoryReserve()))
        return true;
    ReportMemoryLimitRefusal("saved variables");
    return false;
}

// The save file's records of every group, in file order; empty when the
// file is missing, foreign or damaged. False when stop gave the reading up,
// or when the game cannot hold the file and the copies a save makes of it.
bool ReadWholeFile(const std::string& folder, const char* file, std::vector<GameVariable>& records, SavedStop stop)
{
    records.clear();
    SDL_RWops* stream = OpenSaveFile(folder, file);
    if (!stream)
        return true;
    if (!SavedFileFits(stream, 3)) {
        SDL_RWclose(stream);
        return false;
    }
    ReadSavedVariables(stream, [](const GameVariable&) { return true; }, records, stop);
    SDL_RWclose(stream);
    return !(stop && stop());
}

} // namespace

namespace {

// The records behind the header, from a reader at the file's start; crc is
// the check value the file's bytes from offset 8 give.
bool ParseRecords(ByteReader& in, uint32_t crc, const SavedRecordFilter& keep, std::vector<GameVariable>& kept,
                  SavedStop stop)
{
    uint32_t format = 0, check = 0;
    uint16_t count = 0;
    if (!in.ReadU32(format) || format != kSavedVariablesFormat || !in.ReadU32(check) || check != crc ||
        !in.ReadU16(count))
        return false;
    // A record takes at least 23 bytes: two empty strings and the fields.
    kept.reserve(std::min<uint64_t>(count, in.BytesLeft() / 23));
    for (uint32_t i = 0; i < count; i++) {
        // Records between the looks at the stop test: one costs little more
        // than its data, which is read in steps.
        if (i % 16 == 15 && stop && stop())
            return false;
        GameVariable header;
        uint32_t dataLength = 0;
        // The data length repeats the size; a record whose two disagree, or
        // that asks for more than any variable holds or the file has left,
        // is damage that a valid check value does not make good.
        if (!ReadRecordHeader(in, header, dataLength) || dataLength != header.size ||
            header.size > kMaxGameVariableBytes || dataLength > in.BytesLeft())
            return false;
        if (!keep(header)) {
            in.Skip(dataLength);
            continue;
        }
        GameVariable& record = kept.emplace_back(header);
        record.AllocateOwned(header.size);
        if ((header.size && !record.data) ||
            !InSteps(header.size, stop, [&](size_t offset, size_t length) { return in.Read(record.data + offset, length); }))
            return false;
    }
    return !in.Failed();
}

} // namespace

bool ReadSavedVariables(SDL_RWops* stream, const SavedRecordFilter& keep, std::vector<GameVariable>& kept,
                        SavedStop stop)
{
    kept.clear();
    if (!stream)
        return false;
    bool ok;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (rw_mem_contents(stream, &bytes, &size)) {
        // A mapped or memory file is read where it lies.
        if (size < kCheckedFrom + 2 || size > INT32_MAX)
            return false;
        ByteReader in(bytes, size);
        uint32_t crc = 0;
        ok = ChecksumBlock(bytes + kCheckedFrom, size - kCheckedFrom, crc, stop) &&
             ParseRecords(in, crc, keep, kept, stop);
    } else {
        uint32_t crc = 0;
        if (!ChecksumFrom8(stream, crc, stop) || SDL_RWseek(stream, 0, RW_SEEK_SET) != 0)
            return false;
        ByteReader in(stream);
        ok = ParseRecords(in, crc, keep, kept, stop);
    }
    if (!ok)
        kept.clear();
    return ok;
}

bool BuildSavedVariables(const std::vector<const GameVariable*>& records, std::vector<uint8_t>& out, SavedStop stop)
{
    out.clear();
    if (records.size() > kMaxSavedRecords)
        return false;
    uint64_t estimate = 10;
    for (const GameVariable* v : records)
        estimate += 32 + v->size + v->name.Length() + v->group.Length();
    out.reserve(static_cast<size_t>(std::min<uint64_t>(estimate, INT32_MAX)));
    ByteWriter w(&out);
    w.WriteU32(kSavedVariablesFormat);
    w.WriteU32(0);
    w.WriteU16(static_cast<uint16_t>(records.size()));
    for (const GameVariable* v : records) {
        v->name.Write(w);
        w.WriteU8(v->type);
        w.WriteU32(v->count);
        w.WriteU32(v->size);
        v->group.Write(w);
        w.WriteU32(v->size);
        bool written = true;
        if (v->size && v->data)
            written = InSteps(v->size, stop, [&](size_t offset, size_t length) {
                w.Write(v->data + offset, length);
                return true;
            });
        else if (v->size)
            out.resize(out.size() + v->size, 0);
        if (!written || (stop && stop()))
            return false;
    }
    if (w.Failed() || out.size() > INT32_MAX)
        return false;
    uint32_t crc = crc32_buffer(out.data() + kCheckedFrom, static_cast<int32_t>(out.size() - kCheckedFrom));
    for (int i = 0; i < 4; i++)
        out[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

bool ReplaceFileAtomically(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                           SavedStop stop, int* reason)
{
    std::string shown = folder.empty() ? name : folder + "/" + name;
    int error = 0; // the errno of the step that failed
    int directory = confined_folder_open(folder.c_str());
    if (directory < 0) {
        error = errno;
        SDL_SetError("Couldn't open %s", shown.c_str());
        if (reason)
            *reason = error;
        return false;
    }
    // What a killed player left here goes before a new temporary file comes
    // (at the first save of the run in this folder).
    confined_remove_stale_temps_once(directory);
    std::string temporary;
    int fd = confined_create_temp(directory, temporary);
    if (fd < 0) {
        error = errno;
        close(directory);
        SDL_SetError("Couldn't open %s", shown.c_str());
        if (reason)
            *reason = error;
        return false;
    }
    // A write that stop gave up says nothing of the disk.
    bool ok = WriteInSteps(fd, bytes.data(), bytes.size(), stop);
    if (!ok && !(stop && stop()))
        error = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlinkat(directory, temporary.c_str(), 0);
    } else if (!confined_replace(directory, temporary, name)) {
        ok = false;
        error = errno;
    }
    close(directory);
    if (!ok) {
        SDL_SetError("Couldn't write %s", shown.c_str());
        if (reason)
            *reason = error;
    }
    return ok;
}

int GameEngine::LoadVars(const char* file, const char* group, bool (*stop)())
{
    SDL_ClearError();
    // Loading leaves the switch set, as every reader of game data does.
    StringsScrambled = 1;
    SDL_RWops* stream = OpenSaveFile(NormalizedPath(gameFolder.GetChars()), file);
    if (!stream) {
        SDL_ClearError();
        return 0;
    }
    EngineString wanted(group ? group : "");
    // A record loads into the variable of its name when that variable has
    // the same type, count and size and is a member of the group loaded; the
    // group stored in the record itself is not compared.
    auto matches = [&](const GameVariable& record) {
        const GameVariable* v = gameVariables.Find(record.name);
        return v && v->type == record.type && v->count == record.count && v->size == record.size &&
               v->group.Equals(wanted);
    };
    std::vector<GameVariable> records;
    bool ok = SavedFileFits(stream, 1) && ReadSavedVariables(stream, matches, records, stop);
    SDL_RWclose(stream);
    if (!ok)
        return 0;
    for (const GameVariable& record : records) {
        GameVariable* v = gameVariables.Find(record.name);
        if (!v)
            continue;
        if (!v->data)
            v->AllocateOwned(record.size);
        if (v->data && v->size == record.size)
            std::memcpy(v->data, record.data, record.size);
    }
    return 1;
}

int GameEngine::SaveVars(const char* file, const char* group, bool (*stop)(), int* reason)
{
    if (reason)
        *reason = 0;
    SDL_ClearError();
    std::string path = SaveGroupFileName(file ? file : "");
    std::string part;
    if (path.empty() || !confined_name_part(file ? file : "", part)) {
        SDL_SetError("Couldn't open %s", file ? file : "");
        if (reason)
            *reason = EINVAL;
        return 0;
    }
    std::string folder = NormalizedPath(gameFolder.GetChars());
    EngineString wanted(group ? group : "");

    // The file's records of every group, then this group's variables over
    // them; a missing or damaged file contributes nothing.
    GameVariableMap merged;
    {
        // Saved names are scrambled whatever the game file's switches say.
        LoadSwitchSet scrambled = LoadSwitchSet::Current();
        scrambled.stringsScrambled = 1;
        LoadSwitchScope scope(scrambled);
        std::vector<GameVariable> old;
        if (!ReadWholeFile(folder, file, old, stop))
            return 0;
        for (const GameVariable& record : old) {
            if (stop && stop())
                return 0;
            merged.Add(record.name, record);
        }
    }
    for (auto& node : gameVariables) {
        const GameVariable& v = node.value;
        if (!v.group.Equals(wanted))
            continue;
        if (GameVariable* present = merged.Find(v.name))
            *present = v;
        else
            merged.Add(v.name, v);
    }
    SDL_ClearError();
    if (merged.count == 0)
        return 1;

    // Records go out in the merged map's iteration order.
    std::vector<const GameVariable*> records;
    for (auto& node : merged)
        records.push_back(&node.value);
    std::vector<uint8_t> bytes;
    if (!BuildSavedVariables(records, bytes, stop)) {
        if (!(stop && stop()))
            SDL_SetError("Couldn't write %s: too many variables", path.c_str());
        return 0;
    }
    return ReplaceFileAtomically(folder, part, bytes, stop, reason) ? 1 : 0;
}

void GameEngine::ZeroGameVariables()
{
    for (auto& node : gameVariables) {
        GameVariable& v = node.value;
        if (v.data && v.size)
            std::memset(v.data, 0, v.size);
    }
}
