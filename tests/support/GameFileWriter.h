// Writes game files for test fixtures: a GameDescription in, the bytes of its
// game file out, under any version word from 1 to 56 and beyond, with every
// version gate of the format (the indexed format from 9, the old sequential
// format below). Strings are written in the form the version selects.
//
// Extension points for the records that other subsystems read:
// - Indexed records (action sets, paths, scripts, actors): an IndexedRecord
//   holds a name and the record's bytes. The writer places the bytes after
//   the properties and points the index entry at them; record writers of
//   their own issues (a path writer, ActorRecordWriter.h for actors and
//   sequences...) produce the bytes with GameStrings for the strings. `offset` instead gives an index entry
//   pointing anywhere (damaged fixtures).
// - Old-format records (version 8 and below): paths, scripts, actors and the
//   action-set section are written in place as given (rawPaths, rawScripts,
//   rawActionSets, rawActors), with the counts the vectors have.
// - Sections with a fixed layout (user actor variables, regions, global
//   code, animation records, variables, timers) have their own structs
//   here; add fields to them when a reader needs more.
// Every count can be overridden, and `tail` bytes are appended, to build
// damaged fixtures.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// The string forms of one game file version (and the vault minor version
// that was read before it, which also selects the character form).
class GameStrings {
public:
    GameStrings(uint32_t version, uint32_t vaultMinor = 0, bool running = false)
        : version_(version), vaultMinor_(vaultMinor), running_(running) {}

    // A name as ReadZeroString reads it: zero-terminated below version 15,
    // else the stored form.
    void Name(std::vector<uint8_t>& out, const std::string& text) const;
    // A text as EngineString::Read reads it (always the stored form).
    void Text(std::vector<uint8_t>& out, const std::string& text) const;
    // A game-variable name or group: the stored form whose wide-flag byte is
    // present while a game runs.
    void VariableText(std::vector<uint8_t>& out, const std::string& text) const;

    uint32_t version() const { return version_; }

private:
    void Stored(std::vector<uint8_t>& out, const std::string& text, bool force) const;
    uint32_t version_, vaultMinor_;
    bool running_;
};

void AppendU8(std::vector<uint8_t>& out, uint8_t v);
void AppendU16(std::vector<uint8_t>& out, uint16_t v);
void AppendU32(std::vector<uint8_t>& out, uint32_t v);

struct IndexedRecord {
    std::string name;
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> offset = {}; // from the game file's start; else where bytes lands
};

struct ActorVariableRecord {
    std::string name; // written with its zero byte
    uint8_t type = 0;
};

struct RegionRecord {
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t current = 0;
    std::vector<std::string> names;
};

struct GlobalCodeSection {
    std::vector<std::string> texts; // version 34 and later
    std::vector<std::pair<std::string, std::string>> units;
};

struct AnimationRecord {
    std::string key;    // the name read before the record
    std::string name;   // the record's own name
    std::string source; // image file name
    int16_t params[7] = {}; // layout 1 to 4, parameters 5 and 6, frame rate
};

struct VariableRecord {
    std::string name;
    uint8_t type = 0;
    uint32_t count = 0;
    uint32_t size = 0;
    std::string group;
};

struct TimerRecord {
    std::string name;
    uint32_t interval = 0; // u16 before version 11
    uint32_t minimum = 0;
    uint32_t count = 0xFFFFFFF6u; // -10: for ever
    uint32_t type = 0;
};

struct GamePropertiesRecord {
    uint16_t width = 320, height = 240;
    uint8_t reservedFlag = 0;
    uint16_t fps = 30;
    uint16_t audioRate = 44100;
    uint8_t stereo = 1;
    uint16_t channels = 8;
    uint8_t showCursor = 1;
    uint8_t pauseOnFocusLoss = 1;               // 27+
    uint8_t quitOnEscape = 1;                   // 36+
    std::string networkTextA, networkTextB;     // 51+
    uint32_t networkValue = 0;                  // 51+
    uint8_t networkFlag = 1;                    // 52+
    uint32_t networkPort = 21034;               // 52+
    uint32_t networkTimeout = 300;              // 53+
    std::vector<std::pair<uint16_t, uint16_t>> keyRemaps; // 18+
    uint8_t gridSnap = 0, gridOn = 0;
    uint16_t gridSpacingX = 0, gridSpacingY = 0;
    uint32_t unused47 = 0;                      // 47+
    uint32_t gridColour1 = 0, gridColour2 = 0;  // 25+
    uint32_t backgroundColour = 0;              // 25+
    uint32_t visionMargin = 0;                  // 28+
    uint8_t orientation = 0;                    // 29+
    uint8_t frameRateIndependent = 0;           // 42+
    uint8_t reservedFlag2 = 0;                  // 32+
    std::string gameText, gameTitle;
};

struct GameDescription {
    uint32_t version = 55;
    uint32_t requiredPlayerVersion = 0x01030900;
    uint8_t keepSettings = 0; // 38+
    std::vector<IndexedRecord> actionSets, paths, scripts, actors;
    std::vector<ActorVariableRecord> actorVariables; // 12+
    std::vector<RegionRecord> regions;
    GlobalCodeSection globalCode;            // before variables below 22, after from 22
    std::vector<AnimationRecord> animations; // 39+
    std::vector<VariableRecord> variables;
    std::vector<TimerRecord> timers;
    int32_t actorDepthBase = 0;              // 21+
    std::string unusedText;                  // 40+
    GamePropertiesRecord properties;

    // Old format (8 and below): records written in place.
    std::vector<std::vector<uint8_t>> rawPaths, rawScripts, rawActors;
    std::vector<uint8_t> rawActionSets = {0, 0, 0}; // u16 count 0, end byte
    std::vector<double> oldRealValues;               // version 1: the 8 bytes of each variable

    // Damage.
    std::optional<uint32_t> actionSetCount, pathCount, scriptCount, actorCount, regionCount, variableCount,
        timerCount;
    bool omitAnimationEnd = false;
    std::vector<uint8_t> tail;
};

struct GameFileOptions {
    uint32_t vaultMinor = 0; // the vault minor version read before the game file
    bool running = false;    // the engine runs while it reads (variable names)
};

std::vector<uint8_t> WriteGameFile(const GameDescription& game, const GameFileOptions& options = {});

// Adds int game variables (4 bytes, in no group) of these names.
void AddIntVariables(GameDescription& game, std::initializer_list<const char*> names);
