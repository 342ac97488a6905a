// Writes actor records and sequence records of the game file for test
// fixtures, field by field from the record's format, under every version
// gate. The bytes go into an IndexedRecord of a GameDescription (version 9
// and later) or into its rawActors (version 8 and below).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/GameFileWriter.h"

struct SequenceRecordDesc {
    std::string source;           // the sprite animation shown
    std::string name;             // the name it is selected by
    std::vector<uint16_t> frames;
    uint16_t rate = 0;            // version 8 and later
    std::optional<uint16_t> frameCountOverride;
};

// One animation entry of an actor record. From version 3 a kind byte comes
// first (non-zero: a sequence); from version 39 a plain entry is only the
// name of a global animation record.
struct AnimationEntryDesc {
    bool sequence = false;
    SequenceRecordDesc seq;
    std::string name, source;     // plain entries below version 39 (the game-record form)
    int16_t params[7] = {};       // layout 1 to 4, parameters 5 and 6, rate (version 8 and later)
    std::string globalName;       // plain entries from version 39
};

struct ActorTextDesc {
    std::string text, font;
    uint16_t firstChar = 32, charCount = 94;
    uint8_t editable = 0, bevel = 0, plate = 0, focus = 0; // version 31 and later
    uint32_t bevelColour = 0, cursorColour = 0, plateColour = 0;
};

struct TileDesc {
    int32_t key = 0;
    uint16_t nameIndex = 0;
    uint8_t frame = 0;
    int32_t x = 0, y = 0;
};

struct TileMatrixDesc {
    std::string name;
    int32_t reserved[7] = {};
    std::vector<std::string> names;
    std::vector<TileDesc> tiles;
};

// A stored canvas pixel block: flags, width, height, then the packed bytes
// with their length.
struct CanvasPixelsDesc {
    uint32_t flags = 1, width = 0, height = 0;
    std::vector<uint8_t> packed;
};

struct ActorRecordDesc {
    std::string name;
    std::string parent = "Axis";
    uint16_t type = 0;                         // version 14 and later
    int32_t width = 0, height = 0;             // types 1, 4, 5 from version 14
    CanvasPixelsDesc pixels;                   // type 1 from version 22
    std::vector<AnimationEntryDesc> animations;
    std::string initialAnimation;              // written when there are animations
    uint8_t xPathDirection = 4, yPathDirection = 4;
    int32_t originX = 0, originY = 0;
    uint8_t reserved1 = 0, forward = 1, createAtStartup = 1;
    uint8_t network = 0;                       // version 50 and later
    uint8_t networkControlled = 0;             // version 54 and later
    std::string cursorImage;
    uint16_t cursorAcross = 0, cursorDown = 0, cursorHotX = 0, cursorHotY = 0;
    uint8_t cursorAnimated = 0, reserved2 = 0;
    std::string xPath, yPath;
    std::optional<ActorTextDesc> text;
    int32_t depth = 0;
    uint8_t opacity = 255;
    uint32_t colour = 0xFFFFFF;                // version 43 and later
    std::optional<TileMatrixDesc> tiles;
    uint8_t tileMode = 0;                      // version 6 and later
    int32_t cloneIndex = 0;                    // version 7 and later
    int32_t expectedSenders = 0;               // version 10 and later
    uint8_t mouseFlag = 0;                     // version 23 and later
    uint8_t reserved3 = 0;
    std::optional<uint16_t> animationCountOverride;
};

std::vector<uint8_t> WriteSequenceRecord(const SequenceRecordDesc& s, const GameStrings& strings);
// The tile-matrix part of an actor record (after its has-tiles byte).
std::vector<uint8_t> WriteTileMatrixRecord(const TileMatrixDesc& m, const GameStrings& strings);
std::vector<uint8_t> WriteActorRecord(const ActorRecordDesc& a, const GameStrings& strings);
// The view actor "view": the screen's window on the game, of the size given,
// its top left corner at (originX, originY).
ActorRecordDesc ViewActorDesc(int32_t width, int32_t height, int32_t originX, int32_t originY);
