// Game files for fixtures, written field by field from the format.
#include "support/GameFileWriter.h"

#include <cstring>

#include "support/StoredStringWriter.h"

void AppendU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

// The low byte goes first. AppendU32 builds on this by sending its low half first, so 0x01030900
// is written as 00 09 03 01.
void AppendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    AppendU16(out, static_cast<uint16_t>(v));
    AppendU16(out, static_cast<uint16_t>(v >> 16));
}

// Picks the character form for the version and the vault minor version. The flagged form is tested
// first, so version 26 with vault minor 4 is flagged, not wide, while version 20 with vault minor
// 3 is wide. `force` changes only this choice, not the scrambling.
void GameStrings::Stored(std::vector<uint8_t>& out, const std::string& text, bool force) const
{
    StoredStringOptions o;
    o.length = StoredStringOptions::Length::Long;
    if (force || version_ >= 28 || vaultMinor_ >= 4)
        o.chars = StoredStringOptions::Chars::FlaggedNarrow;
    else if (version_ == 26 || version_ == 27 || vaultMinor_ == 3)
        o.chars = StoredStringOptions::Chars::Wide;
    else
        o.chars = StoredStringOptions::Chars::Narrow;
    // Scrambling depends on the game version alone and starts one version after names take the
    // stored form, so a version 15 name is stored but not scrambled.
    o.scrambled = version_ >= 16;
    StoredStringWriter(out).WriteNarrow(text, o);
}

// Below version 15 the bytes go out as they are, so a zero byte inside `text` would end the name
// early for a reader.
void GameStrings::Name(std::vector<uint8_t>& out, const std::string& text) const
{
    if (version_ >= 15) {
        Stored(out, text, false);
        return;
    }
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void GameStrings::Text(std::vector<uint8_t>& out, const std::string& text) const { Stored(out, text, false); }

// `running_` makes a difference only where Stored would not pick the flagged form anyway, that is
// below version 28 with a vault minor version below 4.
void GameStrings::VariableText(std::vector<uint8_t>& out, const std::string& text) const
{
    Stored(out, text, running_);
}

namespace {

void AppendI16(std::vector<uint8_t>& out, int16_t v) { AppendU16(out, static_cast<uint16_t>(v)); }

// An override changes only the number written, not the records after it: three timers with
// timerCount 5 give a count of 5 and three records. The optional is tested for presence, so an
// override of 0 is honoured too. Callers that cast to 16 bits keep only the low part, so 65536
// becomes 0.
size_t CountOf(size_t real, const std::optional<uint32_t>& override) { return override ? *override : real; }

void WriteGlobalCode(std::vector<uint8_t>& out, const GameDescription& g, const GameStrings& s)
{
    // The count of units stands before the texts, although the units themselves follow the texts.
    AppendU16(out, static_cast<uint16_t>(g.globalCode.units.size()));
    if (g.version >= 34) {
        AppendU16(out, static_cast<uint16_t>(g.globalCode.texts.size()));
        for (const std::string& t : g.globalCode.texts)
            s.Name(out, t);
    }
    for (const auto& [name, text] : g.globalCode.units) {
        s.Name(out, name);
        s.Name(out, text);
    }
}

// There are three layouts: name and an 8-byte real in version 1, name and type from 2 to 23, and
// from 24 also count, size and group. The name goes through VariableText only in the last, so a
// running engine makes no difference to older versions.
void WriteVariables(std::vector<uint8_t>& out, const GameDescription& g, const GameStrings& s)
{
    AppendU16(out, static_cast<uint16_t>(CountOf(g.variables.size(), g.variableCount)));
    for (size_t i = 0; i < g.variables.size(); i++) {
        const VariableRecord& v = g.variables[i];
        if (g.version <= 8) {
            s.Text(out, v.name);
            if (g.version == 1) {
                // oldRealValues may be shorter than the variables; those past its end are written
                // as 0.0.
                double value = i < g.oldRealValues.size() ? g.oldRealValues[i] : 0.0;
                uint8_t bytes[8];
                std::memcpy(bytes, &value, 8);
                out.insert(out.end(), bytes, bytes + 8);
            } else {
                AppendU8(out, v.type);
            }
        } else if (g.version < 24) {
            s.Text(out, v.name);
            AppendU8(out, v.type);
        } else {
            s.VariableText(out, v.name);
            AppendU8(out, v.type);
            AppendU32(out, v.count);
            AppendU32(out, v.size);
            s.VariableText(out, v.group);
        }
    }
}

void WriteTimers(std::vector<uint8_t>& out, const GameDescription& g, const GameStrings& s)
{
    AppendU16(out, static_cast<uint16_t>(CountOf(g.timers.size(), g.timerCount)));
    for (const TimerRecord& t : g.timers) {
        s.Text(out, t.name);
        if (g.version >= 11) {
            AppendU32(out, t.interval);
            AppendU32(out, t.minimum);
            AppendU32(out, t.count);
            AppendU32(out, t.type);
        } else {
            // Only the low 16 bits of the interval fit here, so 70000 would be written as 4464.
            // The minimum, count and type are not written at all.
            AppendU16(out, static_cast<uint16_t>(t.interval));
        }
    }
}

// The order of the statements is the layout of the section. The version gates do not rise from top
// to bottom (53 comes before 18, 47 before 25), so a field's place can't be told from the version
// that brought it in.
void WriteProperties(std::vector<uint8_t>& out, const GameDescription& g, const GameStrings& s)
{
    const GamePropertiesRecord& p = g.properties;
    const uint32_t v = g.version;
    AppendU16(out, p.width);
    AppendU16(out, p.height);
    AppendU8(out, p.reservedFlag);
    AppendU16(out, p.fps);
    AppendU16(out, p.audioRate);
    AppendU8(out, p.stereo);
    AppendU16(out, p.channels);
    AppendU8(out, p.showCursor);
    // The old format's section is complete within this branch, so everything below it applies from
    // version 9 on.
    if (v <= 8) {
        AppendU8(out, p.gridSnap);
        AppendU8(out, p.gridOn);
        AppendU16(out, p.gridSpacingX);
        AppendU16(out, p.gridSpacingY);
        if (v >= 5) {
            s.Text(out, p.gameText);
            s.Text(out, p.gameTitle);
        }
        AppendU8(out, 0);
        return;
    }
    if (v >= 27)
        AppendU8(out, p.pauseOnFocusLoss);
    if (v >= 36)
        AppendU8(out, p.quitOnEscape);
    if (v >= 51) {
        s.Text(out, p.networkTextA);
        s.Text(out, p.networkTextB);
        AppendU32(out, p.networkValue);
    }
    if (v >= 52) {
        AppendU8(out, p.networkFlag);
        AppendU32(out, p.networkPort);
    }
    if (v >= 53)
        AppendU32(out, p.networkTimeout);
    if (v >= 18) {
        AppendU16(out, static_cast<uint16_t>(p.keyRemaps.size()));
        for (const auto& [key, replacement] : p.keyRemaps) {
            AppendU16(out, key);
            AppendU16(out, replacement);
        }
    }
    AppendU8(out, p.gridSnap);
    AppendU8(out, p.gridOn);
    AppendU16(out, p.gridSpacingX);
    AppendU16(out, p.gridSpacingY);
    if (v >= 47)
        AppendU32(out, p.unused47);
    if (v >= 25) {
        AppendU32(out, p.gridColour1);
        AppendU32(out, p.gridColour2);
        AppendU32(out, p.backgroundColour);
    }
    if (v >= 28)
        AppendU32(out, p.visionMargin);
    if (v >= 29)
        AppendU8(out, p.orientation);
    if (v >= 42)
        AppendU8(out, p.frameRateIndependent);
    if (v >= 32)
        AppendU8(out, p.reservedFlag2);
    s.Text(out, p.gameText);
    s.Text(out, p.gameTitle);
    // Sixteen zero bytes end the section from version 35, whatever the description holds.
    if (v >= 35) {
        AppendU32(out, 0);
        AppendU32(out, 0);
        for (int i = 0; i < 8; i++)
            AppendU8(out, 0);
    }
}

// No offsets are written here: a reader reaches each section only by reading through the ones
// before it, so the order is fixed and a wrong count shifts everything that follows. rawActionSets
// carries its own count, so actionSetCount has no effect, unlike the path, script and actor
// counts.
std::vector<uint8_t> WriteOldGameFile(const GameDescription& g, const GameStrings& s)
{
    std::vector<uint8_t> out;
    AppendU32(out, g.version);
    auto raw = [&](const std::vector<std::vector<uint8_t>>& records, const std::optional<uint32_t>& count) {
        AppendU16(out, static_cast<uint16_t>(CountOf(records.size(), count)));
        for (const auto& r : records)
            out.insert(out.end(), r.begin(), r.end());
    };
    raw(g.rawPaths, g.pathCount);
    raw(g.rawScripts, g.scriptCount);
    WriteVariables(out, g, s);
    out.insert(out.end(), g.rawActionSets.begin(), g.rawActionSets.end());
    WriteTimers(out, g, s);
    raw(g.rawActors, g.actorCount);
    WriteProperties(out, g, s);
    out.insert(out.end(), g.tail.begin(), g.tail.end());
    return out;
}

} // namespace

// Lays the file out as head, four indexes, body, records and tail. The body is built before the
// indexes are written, because the offsets in them depend on its size.
std::vector<uint8_t> WriteGameFile(const GameDescription& g, const GameFileOptions& options)
{
    GameStrings s(g.version, options.vaultMinor, options.running);
    if (g.version <= 8)
        return WriteOldGameFile(g, s);

    std::vector<uint8_t> head;
    AppendU32(head, g.version);
    AppendU32(head, g.requiredPlayerVersion);
    if (g.version >= 38)
        AppendU8(head, g.keepSettings);

    // Everything between the indexes and the records.
    std::vector<uint8_t> body;
    if (g.version >= 12) {
        AppendU16(body, static_cast<uint16_t>(g.actorVariables.size()));
        for (const ActorVariableRecord& a : g.actorVariables) {
            // The length includes the zero byte: "hp" is written as 3, then the two letters, the
            // zero and the type.
            AppendU16(body, static_cast<uint16_t>(a.name.size() + 1));
            body.insert(body.end(), a.name.begin(), a.name.end());
            AppendU8(body, 0);
            AppendU8(body, a.type);
        }
    }
    AppendU32(body, static_cast<uint32_t>(CountOf(g.regions.size(), g.regionCount)));
    for (const RegionRecord& r : g.regions) {
        AppendU32(body, static_cast<uint32_t>(r.x));
        AppendU32(body, static_cast<uint32_t>(r.y));
        AppendU32(body, static_cast<uint32_t>(r.width));
        AppendU32(body, static_cast<uint32_t>(r.height));
        AppendU8(body, r.current);
        AppendU32(body, static_cast<uint32_t>(r.names.size()));
        for (const std::string& n : r.names)
            s.Name(body, n);
    }
    // This test and the one for version 22 after the variables exclude each other, so the global
    // code is written exactly once.
    if (g.version <= 21)
        WriteGlobalCode(body, g, s);
    if (g.version >= 39) {
        for (const AnimationRecord& a : g.animations) {
            s.Text(body, a.key);
            s.Text(body, a.name);
            s.Text(body, a.source);
            int fields = g.version >= 8 ? 7 : 6;
            for (int i = 0; i < fields; i++)
                AppendI16(body, a.params[i]);
        }
        // The animations have no count in front of them. This text, standing where the next
        // record's key would, is what ends the list; when it is omitted, the bytes that follow
        // stand in the place of a key.
        if (!g.omitAnimationEnd)
            s.Text(body, "pel_E N D");
    }
    WriteVariables(body, g, s);
    if (g.version >= 22)
        WriteGlobalCode(body, g, s);
    WriteTimers(body, g, s);
    if (g.version >= 21)
        AppendU32(body, static_cast<uint32_t>(g.actorDepthBase));
    if (g.version >= 40)
        s.Text(body, g.unusedText);
    WriteProperties(body, g, s);

    // `tables` and `counts` are walked with the same subscript, so their entries must stay in the
    // same order.
    const std::vector<IndexedRecord>* tables[4] = {&g.actionSets, &g.paths, &g.scripts, &g.actors};
    const std::optional<uint32_t>* counts[4] = {&g.actionSetCount, &g.pathCount, &g.scriptCount, &g.actorCount};
    // `at` follows the place where each record will land: with recordsAt 100 and records of 10, 5
    // and 7 bytes, the offsets are 100, 110 and 115. A record with its own `offset` still moves
    // `at` on by its bytes, so the entries after it stay right.
    auto writeIndexes = [&](std::vector<uint8_t>& out, uint32_t recordsAt) {
        uint32_t at = recordsAt;
        for (int t = 0; t < 4; t++) {
            AppendU32(out, static_cast<uint32_t>(CountOf(tables[t]->size(), *counts[t])));
            for (const IndexedRecord& r : *tables[t]) {
                s.Name(out, r.name);
                AppendU32(out, r.offset.value_or(at));
                at += static_cast<uint32_t>(r.bytes.size());
            }
        }
    };
    // A trial run, made only for its length. The offsets depend on the size of the indexes, but
    // that size does not depend on the offsets, since each takes four bytes whatever its value. In
    // version 55 the head is 9 bytes, so with indexes of 40 and a body of 200 the records start at
    // 249.
    std::vector<uint8_t> sizing;
    writeIndexes(sizing, 0);
    uint32_t recordsAt = static_cast<uint32_t>(head.size() + sizing.size() + body.size());

    std::vector<uint8_t> out = head;
    writeIndexes(out, recordsAt);
    out.insert(out.end(), body.begin(), body.end());
    // The records must go out in the order in which writeIndexes counted them, with nothing in
    // between, or the offsets would point into other records.
    for (const auto* table : tables)
        for (const IndexedRecord& r : *table)
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    // The tail comes last, so it moves no offset.
    out.insert(out.end(), g.tail.begin(), g.tail.end());
    return out;
}

// Type and count keep their defaults of 0. Names are not checked against those already there, so
// adding one twice gives two records.
void AddIntVariables(GameDescription& game, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        VariableRecord variable;
        variable.name = name;
        variable.size = 4;
        game.variables.push_back(variable);
    }
}
