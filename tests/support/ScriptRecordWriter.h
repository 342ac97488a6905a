// Writes script records of the game file for test fixtures, field by field
// from the record's format: the sequential form of version 1 and below
// (a first text that names the script, then lines, then two skipped lists),
// and from version 2 the name and the text as stored strings, with the
// referenced names from version 9. The bytes go into an IndexedRecord of a
// GameDescription (version 9 and later) or into its rawScripts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/GameFileWriter.h"

struct ScriptRecordDesc {
    // Version 2 and later.
    std::string name, text;
    std::vector<std::string> references; // version 9 and later
    std::optional<uint32_t> referenceCountOverride;
    // Version 1 and below: the first text (the name is "ex" and it), the
    // lines, and the two skipped lists. Each text is written with its zero
    // byte inside its length unless `unterminated`.
    std::string first;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, uint32_t>> skippedPairs;
    std::vector<std::string> skippedTexts;
    bool unterminated = false;
    uint8_t endByte = 0;
};

std::vector<uint8_t> WriteScriptRecord(const ScriptRecordDesc& script, const GameStrings& strings);
