// Animation entries: the sequence record, the frame cadence and stepping.
#include "actors/Sequence.h"

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"

// Steps through a list of sprite frames at a rate of its own. Load or SetFrames fills the list,
// NextFrame asks Tick whether a step is due and moves currentFrame, and FrameAt turns that
// position into a source frame. With a filled list, each NextFrame call counts as one tick.
Sequence::Sequence(int32_t flag) : sequenceFlag(flag) {}

Sequence::~Sequence()
{
    engine_free(frames);
}

// The old list is freed first, so list must not point into frames. currentFrame stays; NextFrame
// clamps it if the new list is shorter.
void Sequence::SetFrames(const uint16_t* list, uint16_t count)
{
    engine_free(frames);
    frames = nullptr;
    frameCount = 0;
    if (count == 0)
        return;
    frames = static_cast<uint16_t*>(engine_malloc(sizeof(uint16_t) * count));
    for (uint16_t i = 0; i < count; i++)
        frames[i] = list[i];
    frameCount = count;
}

bool Sequence::Load(ByteReader& in, uint32_t version)
{
    engine_free(frames);
    frames = nullptr;
    frameCount = 0;
    uint16_t count = 0;
    if (!sourceName.Read(in, false) || !entryName.Read(in, false) || !in.ReadU16(count))
        return false;
    // Checked before allocating, so a false count cannot ask for more frames than the record
    // holds.
    if (uint64_t(count) * 2 > in.BytesLeft()) {
        in.Fail();
        return false;
    }
    if (count > 0) {
        frames = static_cast<uint16_t*>(engine_malloc(sizeof(uint16_t) * count));
        for (uint16_t i = 0; i < count; i++)
            if (!in.ReadU16(frames[i]))
                return false;
        // Set only once all frames are read: after a short read the count stays 0 and FrameAt
        // ignores the buffer.
        frameCount = count;
    }
    rate = 0;
    if (version >= 8 && !in.ReadU16(rate))
        return false;
    accumulator = 0.0;
    return true;
}

bool Sequence::Tick(uint16_t gameFrameRate)
{
    bool due;
    if (rate == 0) {
        rate = gameFrameRate;
        accumulator = 0.0;
        due = true;
    } else {
        due = accumulator == 0.0;
    }
    // A game without a frame rate steps every tick.
    if (gameFrameRate == 0)
        return true;
    // The accumulator returns to exactly 0 and drops any excess, which is what marks the next tick
    // as due. Rate 15 in a game at 30 goes 0, 0.5, 0 and steps every second tick; so does rate 20,
    // whose 1.33 is cut to 0.
    accumulator += static_cast<double>(rate) / static_cast<double>(gameFrameRate);
    if (accumulator >= 1.0)
        accumulator = 0.0;
    return due;
}

int Sequence::NextFrame(bool forward, int32_t& result, uint16_t gameFrameRate)
{
    int32_t k = frameCount;
    if (k == 0) {
        // Nothing to step through: a still frame.
        result = 0;
        return 0;
    }
    if (currentFrame >= k)
        currentFrame = k - 1;
    result = currentFrame;
    if (!Tick(gameFrameRate))
        return 0;
    if (forward) {
        // From -1 this gives 0, so the first step shows the first frame.
        currentFrame = (currentFrame + 1) % k;
        result = currentFrame;
        return currentFrame == k - 1 ? 1 : 0;
    }
    // Starting at k lets the decrement below land on the last frame: with 4 frames the positions
    // run 3, 2, 1, 0, then 3 again.
    if (currentFrame == -1)
        currentFrame = k;
    if (currentFrame == 1) {
        currentFrame = 0;
        result = 0;
        return 1;
    }
    if (currentFrame == 0)
        currentFrame = k - 1;
    else
        currentFrame--;
    result = currentFrame;
    return 0;
}

uint16_t Sequence::FrameAt(int32_t position) const
{
    if (!frames || frameCount == 0)
        return 0;
    // A sequence not yet started has position -1 and shows its first frame.
    if (position < 0)
        position = 0;
    if (position >= frameCount)
        position = frameCount - 1;
    return frames[position];
}
