// Action-set records for fixtures, written field by field from the format.
#include "support/ActionSetWriter.h"

#include <cstring>
#include <stdexcept>

#include "actions/ActionRecord.h"
#include "support/PackedBlockWriter.h"

ActionRecordBytes& ActionRecordBytes::U8(int at, uint8_t v)
{
    // The wider setters all end up here, so at() bounds-checks each byte they write: an offset
    // outside 0 to 671 throws std::out_of_range, and a negative one becomes a huge size_t and
    // throws too.
    bytes.at(size_t(at)) = v;
    return *this;
}

ActionRecordBytes& ActionRecordBytes::U16(int at, uint16_t v)
{
    // Low byte first whatever the host's byte order: 0x1234 at 46 stores 0x34 at 46 and 0x12 at
    // 47.
    U8(at, uint8_t(v));
    return U8(at + 1, uint8_t(v >> 8));
}

ActionRecordBytes& ActionRecordBytes::U32(int at, uint32_t v)
{
    U16(at, uint16_t(v));
    return U16(at + 2, uint16_t(v >> 16));
}

ActionRecordBytes& ActionRecordBytes::F64(int at, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(at, uint32_t(bits));
    return U32(at + 4, uint32_t(bits >> 32));
}

ActionRecordBytes& ActionRecordBytes::Text(int at, int width, const std::string& text)
{
    // Writes the full width, so zeros replace what a longer earlier text left behind; text beyond
    // the width is cut off.
    for (int i = 0; i < width; i++)
        U8(at + i, i < int(text.size()) ? uint8_t(text[size_t(i)]) : 0);
    return *this;
}

ActionRecordBytes& ActionRecordBytes::KeyList(const std::vector<uint16_t>& keys)
{
    // Twelve u16 slots fill bytes 46 to 69; unused slots become 0 and keys past the twelfth are
    // dropped.
    for (size_t i = 0; i < 12; i++)
        U16(46 + 2 * int(i), i < keys.size() ? keys[i] : 0);
    return *this;
}

ActionRecordBytes& ActionRecordBytes::WaitFrames(const std::string& animation, const std::vector<uint16_t>& frames,
                                                 uint8_t clearPending)
{
    Execution(1);
    U8(605, clearPending);
    Text(606, 32, animation);
    U8(638, uint8_t(frames.size()));
    // The ten u16 slots end at byte 659; slots without a frame keep their earlier contents, zero
    // in a fresh record.
    for (size_t i = 0; i < frames.size() && i < 10; i++)
        U16(640 + 2 * int(i), frames[i]);
    return *this;
}

std::vector<uint8_t> PackActionRecord(const std::vector<uint8_t>& data, uint32_t version)
{
    if (version >= 20)
        return PackNrv2b(data);
    if (version == 19)
        return PackLzo1x(data, true);
    std::optional<std::vector<uint8_t>> packed = PackArithmetic(data);
    // An empty optional means the packer gave no encoding, so the fixture stops here instead of
    // writing a bad record.
    if (!packed)
        throw std::runtime_error("the arithmetic packer cannot express this record");
    return *packed;
}

std::vector<uint8_t> WriteActionSetRecord(const ActionSetDesc& set, const GameStrings& strings)
{
    const uint32_t v = strings.version();
    std::vector<uint8_t> out;
    strings.Text(out, set.name);
    if (v > 40)
        strings.Text(out, set.inherited);
    // The override changes only the stored count; the loop below still writes every record.
    AppendU16(out, set.countOverride ? *set.countOverride : uint16_t(set.records.size()));
    AppendU16(out, set.storedSize);
    if (v > 27)
        AppendU8(out, set.suspendOutOfVision);
    for (const StoredActionRecord& r : set.records) {
        std::vector<uint8_t> data = r.body ? *r.body : std::vector<uint8_t>(r.record.bytes.begin(), r.record.bytes.end());
        if (v >= 17 && r.packed) {
            // A body on a packed record counts as already packed and goes out verbatim, which lets
            // a test supply a damaged stream.
            std::vector<uint8_t> packed = r.body ? *r.body : PackActionRecord(data, v);
            AppendU16(out, r.packedLengthOverride ? *r.packedLengthOverride : uint16_t(packed.size()));
            out.insert(out.end(), packed.begin(), packed.end());
            continue;
        }
        // Below version 17 there is no length field, and a record marked packed is written raw as
        // well.
        if (v >= 17)
            AppendU16(out, 0);
        // A raw body keeps its own length, so it can be shorter or longer than the stored size in
        // the header.
        if (r.body) {
            out.insert(out.end(), data.begin(), data.end());
            continue;
        }
        // The stored size of the set: the record cut short, or padded.
        data.resize(set.storedSize, 0);
        out.insert(out.end(), data.begin(), data.end());
    }
    AppendU8(out, set.endByte);
    return out;
}

std::vector<uint8_t> WriteActionSetSection(const std::vector<ActionSetDesc>& sets, const GameStrings& strings)
{
    std::vector<uint8_t> out;
    AppendU16(out, uint16_t(sets.size()));
    for (const ActionSetDesc& s : sets) {
        std::vector<uint8_t> record = WriteActionSetRecord(s, strings);
        out.insert(out.end(), record.begin(), record.end());
    }
    AppendU8(out, 0);
    return out;
}

void AddTimedScript(ActionSetDesc& set, GameDescription& g, const std::string& timer, uint32_t intervalMs,
                    const std::string& script)
{
    ActionRecordBytes start;
    // The timer's name ties the parts together: this record creates the timer, the second answers
    // its event, and the game's timer entry carries the same name and interval.
    start.Event(kEventCreate).Action(kActionCreateTimer).Target("Event Actor").Text(72, 32, timer);
    start.U32(104, intervalMs);
    set.records.emplace_back(start);
    ActionRecordBytes run;
    run.Event(kEventTimer).EventName(timer).Action(kActionScript).Text(72, 520, script);
    set.records.emplace_back(run);
    TimerRecord record;
    record.name = timer;
    record.interval = intervalMs;
    g.timers.push_back(record);
}
