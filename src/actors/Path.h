// Path: a named, timed curve in two dimensions. Key points hold both
// coordinates at one frame; consecutive keys are joined by cubic Hermite
// segments whose tangents follow the keys' tension, continuity and bias
// (Kochanek-Bartels), or by a straight line when the segment's end key asks
// for one. Actors take their x position from one path and their y position
// from another, at a frame the per-frame update advances.
//
// Invariant kept by every operation: keys ascend strictly by frame and the
// last frame is the last key's frame. Records that break it are refused at
// load, so that the evaluator can find the path's ends by index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/EngineString.h"

class ByteReader;
class ByteWriter;

// One key, as laid out in memory and in the game file (48 bytes).
struct PathKey {
    double value[2];  // x (component 0), y (component 1)
    double tension;
    double continuity;
    double bias;
    uint16_t linear;  // non-zero: the segment that ends here is straight
    uint16_t frame;
    uint32_t reserved;
};
static_assert(sizeof(PathKey) == 48);
static_assert(offsetof(PathKey, linear) == 40 && offsetof(PathKey, frame) == 42);

// Frames stay below this; AddPoint spreads its points over at most it.
inline constexpr int32_t kPathFrameLimit = 9999;

// The four cubic Hermite weights of t.
struct HermiteWeights {
    double h00, h01, h10, h11;
};
HermiteWeights HermiteBasis(double t);

class Path {
public:
    // An empty path that AddPoint fills with plannedPoints points spread
    // over totalFrames frames.
    Path(const EngineString& name, uint16_t plannedPoints, int32_t totalFrames);
    virtual ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // Reads a path record; false (with SDL's error text set) for a record
    // that ends early or whose keys do not ascend by frame. The path is
    // unchanged then.
    bool Load(ByteReader& in);
    void Save(ByteWriter& out) const;

    void AddPoint(int32_t x, int32_t y);
    void InsertKey(double value, int32_t frame, int32_t component);
    // Both components at a frame in [first key frame, last frame].
    void Evaluate(double frame, double out[2]) const;
    // The frame clamped to the path's frames first; nothing without keys.
    void EvaluateClamped(int32_t frame, double out[2]) const;
    // The value truncated toward zero (and saturated); 0 without keys.
    int32_t GetX(int32_t frame) const;
    int32_t GetY(int32_t frame) const;
    double Direction(int32_t frame) const;
    void EqualiseSpeed();

    const EngineString& Name() const { return name; }
    int32_t KeyCount() const { return viewCount; }
    int32_t LastFrame() const { return viewLast; }
    const PathKey* Keys() const { return viewKeys; }

    // Evaluation view: what the evaluator reads, refreshed after every change.
    const PathKey* viewKeys = nullptr;
    int32_t viewCount = 0;
    int32_t viewLast = 0;

    PathKey* keys = nullptr;
    uint16_t componentCount = 2;
    uint16_t keyCount = 0;
    uint16_t lastFrame = 0;
    double startValues[2] = {0, 0};
    EngineString name;
    uint16_t plannedPoints = 0;
    uint16_t nextPointFrame = 0;
    int32_t totalFrames = 0;
    int32_t reserved[2] = {0, 0};

private:
    void RefreshView();
    // The segment of a frame: the smallest i with frame <= F(i + 1).
    int32_t SegmentOf(double frame) const;
    double ValueAt(int32_t component, int32_t frame) const;
};
