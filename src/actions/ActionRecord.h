// ActionRecord: one handler of an action set: an event kind with its data
// (which key, which other actor, which timer) and an action with its
// arguments, in a fixed block of 672 little-endian bytes that is the same in
// the game file (after unpacking) and here. The block keeps its bytes as
// read; the three run-time pointer slots of the stored form (the link to the
// next record, the bound script, a reserved pointer) are host fields beside
// it, so nothing a file holds is ever taken for a pointer.
//
// The fixed-width names of the block come from the file and may lack their
// terminator: every text is read through Text, bounded by its field.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/EngineString.h"

class ByteReader;
class Script;

// Event kinds (offset 36).
enum : int32_t {
    kEventDraw = 0,
    kEventAnimationFinish = 1,
    kEventPathFinish = 2,
    kEventMouseEnter = 3,
    kEventMouseLeave = 4,
    kEventNone5 = 5,
    kEventCreate = 6,
    kEventCollision = 7,
    kEventTimer = 8,
    kEventKeyDown = 9,
    kEventKeyUp = 10,
    kEventMouseButtonDown = 11,
    kEventMouseButtonUp = 12,
    kEventNone13 = 13,
    kEventDestroyActor = 39,
    kEventOutOfVision = 40,
    kEventActivation = 43,
    kEventCollisionFinish = 45,
    kEventMoveFinish = 46,
};

// Action types (offset 0).
enum : uint16_t {
    kActionChangeAnimation = 14,
    kActionChangeAnimationDirection = 15,
    kActionChangePath = 16,
    kActionCollisionState = 17,
    kActionChangeTransparency = 19,
    kActionChangeParent = 20,
    kActionChangeCursor = 23,
    kActionCreateTimer = 24,
    kActionDestroyTimer = 25,
    kActionDestroyActor = 26,
    kActionCreateActor = 27,
    kActionPlaySound = 28,
    kActionVisibilityState = 29,
    kActionFollowMouse = 32,
    kActionScript = 33,
    kActionSetText = 34,
    kActionConditionalScript = 35,
    kActionChangeZDepth = 36,
    kActionEventEnable = 37,
    kActionToAnteriorPosition = 38,
    kActionMoveTo = 41,
    kActionSendActivationEvent = 42,
    kActionPhysicalResponse = 44,
};

// Key codes of the combination records (event kind 9 and 10).
enum : int32_t {
    kKeyAny = 416,
    kKeyAllPressed = 417,
    kKeyInOrder = 418,
    kKeyAtLeastOne = 419,
};

class ActionRecord {
public:
    static constexpr int32_t kSize = 672;
    static constexpr int32_t kMaxFrames = 10;
    static constexpr int32_t kMaxKeys = 12;

    // Field offsets of the block.
    enum : int32_t {
        kActionType = 0,
        kTargetName = 2,      // char[32]
        kAbsolutePosition = 34,
        kInsideCondition = 35,
        kEventKind = 36,
        kEventData = 40,      // 32 bytes, by event kind
        kArguments = 72,      // 520 bytes, by action type
        kLink = 592,          // run time; a host field here
        kScriptSlot = 596,    // action 33: the bound script (host field); action 27: i32 x
        kCreateY = 600,
        kExecutionKind = 604,
        kClearPending = 605,
        kFrameAnimation = 606, // char[32]; action 42: the sender's clone name
        kFrameCount = 638,
        kFrames = 640,        // u16[10]
        kEventSerial = 660,
        kReservedPointer = 668,
    };

    ActionRecord() { std::memset(bytes, 0, sizeof bytes); }

    // Reads one record of a set whose header gave storedSize, from a game
    // file of the given version. False when the stream ends early or a
    // packed body does not unpack to the record.
    static bool Read(ActionRecord& record, ByteReader& in, uint32_t version, uint16_t storedSize);

    uint8_t U8(int32_t at) const { return bytes[at]; }
    uint16_t U16(int32_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
    int16_t I16(int32_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(int32_t at) const
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    int32_t I32(int32_t at) const { return static_cast<int32_t>(U32(at)); }
    double F64(int32_t at) const;
    void SetU16(int32_t at, uint16_t v);
    void SetU32(int32_t at, uint32_t v);
    void SetF64(int32_t at, double v);

    // The text of a fixed field: up to its terminator, or the whole field.
    EngineString Text(int32_t at, int32_t width) const;
    int32_t TextLength(int32_t at, int32_t width) const;
    // Whether the field holds exactly this text.
    bool TextEquals(int32_t at, int32_t width, const char* text) const;
    // Writes a text into a field, cut to width - 1 characters and padded.
    void SetText(int32_t at, int32_t width, const char* text);

    uint16_t ActionType() const { return U16(kActionType); }
    int32_t EventKind() const { return I32(kEventKind); }
    bool InsideCondition() const { return bytes[kInsideCondition] != 0; }
    uint8_t ExecutionKind() const { return bytes[kExecutionKind]; }
    uint32_t EventSerial() const { return U32(kEventSerial); }
    void SetEventSerial(uint32_t serial) { SetU32(kEventSerial, serial); }
    EngineString TargetName() const { return Text(kTargetName, 32); }
    // The frames a frame-waiting record lists; a count above ten lists ten.
    int32_t FrameCount() const;
    uint16_t Frame(int32_t i) const { return U16(kFrames + 2 * i); }
    // The key list of a key record, up to its first 0 and never beyond
    // twelve entries.
    int32_t KeyCount() const;
    uint16_t Key(int32_t i) const { return U16(46 + 2 * i); }

    uint8_t bytes[kSize];
    ActionRecord* next = nullptr;  // the next record of the set
    Script* script = nullptr;      // action 33: the bound script, or none
    int32_t index = -1;            // position in the set's record list, file order
};

static_assert(sizeof(ActionRecord::bytes) == 672);
