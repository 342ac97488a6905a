// Script records for fixtures, written from the format.
#include "support/ScriptRecordWriter.h"

namespace {

// Writes one script record in the layout the version of the given strings calls for. Version 1 and
// below is a run of short texts and counted lists; later versions use stored strings, with
// references from version 9. A short text's u16 length includes its zero byte, so "ab" is written
// as 3, 'a', 'b', 0.
void ShortText(std::vector<uint8_t>& out, const std::string& text, bool terminated)
{
    AppendU16(out, static_cast<uint16_t>(text.size() + (terminated ? 1 : 0)));
    out.insert(out.end(), text.begin(), text.end());
    if (terminated)
        out.push_back(0);
}

} // namespace

std::vector<uint8_t> WriteScriptRecord(const ScriptRecordDesc& s, const GameStrings& strings)
{
    std::vector<uint8_t> out;
    if (strings.version() <= 1) {
        // Only the first text and the lines can lose their zero byte; the skipped lists below keep
        // theirs.
        bool terminated = !s.unterminated;
        ShortText(out, s.first, terminated);
        AppendU16(out, static_cast<uint16_t>(s.lines.size()));
        for (const std::string& line : s.lines)
            ShortText(out, line, terminated);
        AppendU16(out, static_cast<uint16_t>(s.skippedPairs.size()));
        for (const auto& [text, value] : s.skippedPairs) {
            ShortText(out, text, true);
            AppendU32(out, value);
        }
        AppendU16(out, static_cast<uint16_t>(s.skippedTexts.size()));
        for (const std::string& text : s.skippedTexts)
            ShortText(out, text, true);
        AppendU32(out, 0);
        AppendU8(out, s.endByte);
        return out;
    }
    strings.Text(out, s.name);
    strings.Text(out, s.text);
    if (strings.version() >= 9) {
        // The override changes the count alone: two names with an override of 5 give a 5 followed
        // by two names.
        AppendU32(out, s.referenceCountOverride ? *s.referenceCountOverride
                                                 : static_cast<uint32_t>(s.references.size()));
        for (const std::string& r : s.references)
            strings.Name(out, r);
    }
    AppendU8(out, s.endByte);
    return out;
}
