// Writes action-set records of the game file for test fixtures, field by
// field from the format: the set header (name, inherited name, record
// count, stored record size, suspension flag), the 672-byte records raw or
// packed with the codec the file version selects (version 17 and later: a
// u16 packed length first, 0 for a raw record), and the end byte. The bytes
// go into an IndexedRecord of a GameDescription (version 9 and later) or,
// through WriteActionSetSection, into its rawActionSets (8 and below).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/GameFileWriter.h"

// The 672 bytes of one action record, with setters at the format's offsets.
struct ActionRecordBytes {
    std::array<uint8_t, 672> bytes{};

    ActionRecordBytes& U8(int at, uint8_t v);
    ActionRecordBytes& U16(int at, uint16_t v);
    ActionRecordBytes& U32(int at, uint32_t v);
    ActionRecordBytes& F64(int at, double v);
    // Copies the text's bytes; a text as long as the field gets no terminator.
    ActionRecordBytes& Text(int at, int width, const std::string& text);

    // The common fields.
    ActionRecordBytes& Action(uint16_t type) { return U16(0, type); }
    ActionRecordBytes& Target(const std::string& name) { return Text(2, 32, name); }
    ActionRecordBytes& Event(int32_t kind) { return U32(36, static_cast<uint32_t>(kind)); }
    ActionRecordBytes& InsideCondition(uint8_t v = 1) { return U8(35, v); }
    ActionRecordBytes& EventName(const std::string& name, int width = 32) { return Text(40, width, name); }
    ActionRecordBytes& Key(int32_t code) { return U32(40, static_cast<uint32_t>(code)); }
    ActionRecordBytes& KeyList(const std::vector<uint16_t>& keys);
    ActionRecordBytes& Execution(uint8_t kind) { return U8(604, kind); }
    // A frame-waiting record: the animation (empty: any) and its frames.
    ActionRecordBytes& WaitFrames(const std::string& animation, const std::vector<uint16_t>& frames,
                                  uint8_t clearPending = 0);
};

struct StoredActionRecord {
    StoredActionRecord() = default;
    explicit StoredActionRecord(const ActionRecordBytes& r, bool pack = false) : record(r), packed(pack) {}

    ActionRecordBytes record;
    // Packed with the codec of the file version (17 and later).
    bool packed = false;
    // Bytes written in place of the record (damaged or short records);
    // raw records write the set's stored size of them.
    std::optional<std::vector<uint8_t>> body;
    // A packed length written in place of the real one.
    std::optional<uint16_t> packedLengthOverride;
};

struct ActionSetDesc {
    std::string name;
    std::string inherited;           // version 41 and later
    uint16_t storedSize = 672;
    uint8_t suspendOutOfVision = 0;  // version 28 and later
    std::vector<StoredActionRecord> records;
    std::optional<uint16_t> countOverride;
    uint8_t endByte = 0;
};

// The packed body of a record under the codec of a version: the engine's
// arithmetic code below 19, LZO1X at 19, NRV2B from 20.
std::vector<uint8_t> PackActionRecord(const std::vector<uint8_t>& data, uint32_t version);
std::vector<uint8_t> WriteActionSetRecord(const ActionSetDesc& set, const GameStrings& strings);
// The action-set section of the old format: u16 count, the sets, one byte.
std::vector<uint8_t> WriteActionSetSection(const std::vector<ActionSetDesc>& sets, const GameStrings& strings);

// Gives the set's actor a timer, started when it is created and repeating
// every `intervalMs`, that runs `script` each time it fires: the set's two
// records and the game's record of the timer.
void AddTimedScript(ActionSetDesc& set, GameDescription& g, const std::string& timer, uint32_t intervalMs,
                    const std::string& script);
