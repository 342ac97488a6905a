// Writes path records of the game file for test fixtures, field by field:
// the name (stored string), u16 component count, key count and last frame,
// two f64 start values, u16 planned point count and next point frame, i32
// total frames, two reserved i32, 48 bytes per key and an end byte. Counts
// and the last frame can be overridden to build damaged records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/GameFileWriter.h"

struct PathKeyDesc {
    double x = 0, y = 0;
    double tension = 0, continuity = 0, bias = 0;
    uint16_t linear = 0;
    uint16_t frame = 0;
};

struct PathRecordDesc {
    std::string name;
    std::vector<PathKeyDesc> keys;
    double startX = 0, startY = 0;
    uint16_t plannedPoints = 0, nextPointFrame = 0;
    int32_t totalFrames = 0;
    int32_t reserved[2] = {0, 0};
    std::optional<uint16_t> keyCountOverride, lastFrameOverride;
    size_t cut = 0; // bytes dropped from the end
};

std::vector<uint8_t> WritePathRecord(const PathRecordDesc& p, const GameStrings& strings);
