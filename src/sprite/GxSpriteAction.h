// GxSpriteAction: one named animation of a sprite resource, an array of
// frames with a frame rate. The same class is the game file's animation
// record (source image name, layout parameters, rate). Frames are reached by
// index; bounds, drawing and collision bitmaps go through a scale cache when
// one matches the transform's scale.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "foundation/EngineString.h"
#include "sprite/GxRleFrame.h"

class ByteReader;
class GxPaintTarget;
class GxVaultStream;

// Copies of an action's frames at one scale, owned by the action.
struct ScaleCacheEntry {
    GxFixed xScale = kGxFixedOne, yScale = kGxFixedOne;
    GxRleFrame** frames = nullptr; // frame count entries
};

class GxSpriteAction {
public:
    // An action made by hand from game data: id 0, no frames.
    GxSpriteAction(const EngineString& name, const EngineString& sourceName, int16_t p1, int16_t p2,
                   int16_t p3, int16_t p4, int16_t frameRate);
    // An empty action: no name, no frames (the value of an animation map).
    GxSpriteAction() = default;
    ~GxSpriteAction();
    GxSpriteAction(const GxSpriteAction&) = delete;
    // Copies the game-file part only (AssignGameRecord).
    GxSpriteAction& operator=(const GxSpriteAction& other)
    {
        AssignGameRecord(*this, other);
        return *this;
    }

    // Copies the game-file part of an animation record: name, id, source
    // name and the seven 16-bit parameters. Frames, frame count and scale
    // cache stay the target's own, so the count always describes the
    // target's frames.
    static void AssignGameRecord(GxSpriteAction& target, const GxSpriteAction& source);

    // Reads a vault action record; none when it ends early or storage cannot
    // be had. A damaged frame stays in the action without pixels. vault: the
    // vault stream when in reads straight from it.
    static GxSpriteAction* Read(ByteReader& in, GxVaultStream* vault);
    // Reads a game-file animation record into this action; false when it ends early.
    bool ReadGameRecord(ByteReader& in, uint32_t gameVersion);

    // Whether the next frame step is due; accumulator is kept by the node.
    bool FrameDue(double gameFps, double& accumulator);

    // Frame i's bounds; rect untouched when there is no such frame.
    void FrameBounds(int32_t index, const GxTransform& t, GxRect& rect) const;
    void DrawFrame(GxPaintTarget& target, int32_t index, const GxTransform& t,
                   const GxColorXform& xform, const GxRect& clip, int32_t orderStamp);
    // None for an index outside the action or a scale without a cache entry.
    GxCollisionBits* FrameCollisionBits(GxFixed xScale, GxFixed yScale, int32_t index);

    // The cache entry for a scale, made from scaled copies of every frame
    // when there is none yet.
    const ScaleCacheEntry* CacheScale(GxFixed xScale, GxFixed yScale);
    const ScaleCacheEntry* FindScale(GxFixed xScale, GxFixed yScale) const;
    bool IsScaleCached(GxFixed xScale, GxFixed yScale) const { return FindScale(xScale, yScale); }
    void FreeScaleCache();

    // Takes ownership of count frames (a block from engine_calloc), replacing
    // the current ones; used by code that builds frames at run time.
    void AdoptFrames(GxRleFrame* block, int32_t count);

    GxRleFrame* Frame(int32_t index) { return index >= 0 && index < frameCount ? &frames[index] : nullptr; }

    DynArray<ScaleCacheEntry> scaleCache;
    EngineString name;
    uint32_t id = 0;
    GxRleFrame* frames = nullptr;
    int32_t frameCount = 0;
    EngineString sourceName;
    int16_t layout1 = 0, layout2 = 0, layout3 = 0, layout4 = 0;
    int16_t param5 = 0, param6 = 0;
    int16_t frameRate = 0; // 0 stands for 30; negative r for -r * 0.0001 per second

private:
    void FreeFrames();
    void FreeEntry(ScaleCacheEntry& entry);
};
