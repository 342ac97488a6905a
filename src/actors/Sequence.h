// Sequence: one entry of an actor name's animation list. A plain entry names
// an action of the actor's sprite resource, which the sprite node steps by
// itself; a frame sequence shows chosen frames of one action in a chosen
// order at its own rate. The frame position and the rate accumulator live in
// the entry, which every actor of the name shares: each of them that steps
// the sequence advances it.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

class ByteReader;

class Sequence {
public:
    explicit Sequence(int32_t sequenceFlag);
    virtual ~Sequence();
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Reads a sequence record: source name, entry name, frame count, the
    // frames and, from version 8, the rate. False when it ends early (the
    // entry then keeps no frames).
    bool Load(ByteReader& in, uint32_t version);

    // Whether a frame is due this tick; rate 0 takes the game's frame rate.
    bool Tick(uint16_t gameFrameRate);
    // Steps the position one frame when one is due; result gets the position.
    // 1 when the step reached the last frame (forward) or frame 0 (backward).
    // A sequence without frames stands still at position 0.
    int NextFrame(bool forward, int32_t& result, uint16_t gameFrameRate);
    // The source frame shown at a position (clamped); 0 without a list.
    uint16_t FrameAt(int32_t position) const;

    // Replaces the frame list (count entries copied).
    void SetFrames(const uint16_t* frames, uint16_t count);

    EngineString sourceName;
    EngineString entryName;
    uint16_t frameCount = 0;
    uint16_t rate = 0;
    uint16_t* frames = nullptr; // frameCount entries, owned
    double accumulator = 0.0;
    int32_t sequenceFlag = 0;    // 1 frame sequence, 0 plain animation
    int32_t currentFrame = -1;   // -1 not started
};
