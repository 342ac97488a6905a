// Sprite actions: reading vault and game-file records, the frame-rate clock,
// and the frame operations that prefer a matching scale cache. Counts read
// from a file are checked against the bytes left before anything is
// allocated for them. A frame whose data is damaged stays in its action
// without pixels; only a record that ends early drops the action.
#include "sprite/GxSpriteAction.h"

#include <new>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxVault.h"

namespace {

// Smallest frame record of the current vault format.
uint64_t MinFrameRecord() { return VaultMinorVersion < 2 ? 26 : 33; }

} // namespace

// param5 and param6 have no arguments here and stay 0, and the scale cache starts empty.
GxSpriteAction::GxSpriteAction(const EngineString& n, const EngineString& source, int16_t p1, int16_t p2, int16_t p3,
                               int16_t p4, int16_t rate)
    : name(n), sourceName(source), layout1(p1), layout2(p2), layout3(p3), layout4(p4), frameRate(rate)
{
}

void GxSpriteAction::AssignGameRecord(GxSpriteAction& target, const GxSpriteAction& source)
{
    if (&target == &source)
        return;
    target.name = source.name;
    target.id = source.id;
    target.sourceName = source.sourceName;
    target.layout1 = source.layout1;
    target.layout2 = source.layout2;
    target.layout3 = source.layout3;
    target.layout4 = source.layout4;
    target.param5 = source.param5;
    target.param6 = source.param6;
    target.frameRate = source.frameRate;
}

GxSpriteAction::~GxSpriteAction()
{
    // The cache goes first: FreeEntry walks frameCount entries, and FreeFrames sets that count to
    // 0.
    FreeScaleCache();
    FreeFrames();
}

void GxSpriteAction::FreeFrames()
{
    // The frames were constructed in place in one raw block, so each is destroyed by hand and the
    // block is then released as a whole.
    for (int32_t i = frameCount - 1; i >= 0; i--) {
        frames[i].Free();
        frames[i].~GxRleFrame();
    }
    engine_free(frames);
    frames = nullptr;
    frameCount = 0;
}

void GxSpriteAction::AdoptFrames(GxRleFrame* block, int32_t count)
{
    // Cached copies were made from the old frames and are counted by the old frameCount, so they
    // must go before either changes.
    FreeScaleCache();
    FreeFrames();
    frames = block;
    // A null block forces the count to 0, which keeps the index checks true to the array.
    frameCount = block ? count : 0;
}

GxSpriteAction* GxSpriteAction::Read(ByteReader& in, GxVaultStream* vault)
{
    GxSpriteAction* a = new GxSpriteAction;
    uint32_t n = 0;
    // The division bounds n by the data really there before storage is requested: with 100 bytes
    // left and records of at least 33, at most 3 frames are accepted.
    if (!ReadZeroString(in, a->name) || !in.ReadU32(a->id) || !in.ReadU32(n) ||
        n > in.BytesLeft() / MinFrameRecord()) {
        delete a;
        return nullptr;
    }
    if (n > 0) {
        a->frames = (GxRleFrame*)engine_calloc(n, sizeof(GxRleFrame));
        if (!a->frames) {
            delete a;
            return nullptr;
        }
        // Every frame is constructed before any is read, and frameCount is set only afterwards. A
        // later failure can then simply delete the action, whose destructor finds only constructed
        // frames.
        for (uint32_t i = 0; i < n; i++)
            new (&a->frames[i]) GxRleFrame();
        a->frameCount = (int32_t)n;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (!a->frames[i].Read(in, vault)) {
            delete a;
            return nullptr;
        }
    }
    return a;
}

bool GxSpriteAction::ReadGameRecord(ByteReader& in, uint32_t gameVersion)
{
    // The words are collected first and assigned only when all have been read, so a short record
    // leaves the numeric fields as they were, though the names may already have been replaced.
    uint16_t v[7] = {};
    if (!name.Read(in, false) || !sourceName.Read(in, false))
        return false;
    // Records before version 8 have no rate word; they get 30 below.
    int fields = gameVersion >= 8 ? 7 : 6;
    for (int i = 0; i < fields; i++)
        if (!in.ReadU16(v[i]))
            return false;
    layout1 = (int16_t)v[0];
    layout2 = (int16_t)v[1];
    layout3 = (int16_t)v[2];
    layout4 = (int16_t)v[3];
    param5 = (int16_t)v[4];
    param6 = (int16_t)v[5];
    frameRate = gameVersion >= 8 ? (int16_t)v[6] : 30;
    return true;
}

// A step is due when the accumulator is 0 on entry; each call then adds the share of a step that
// one tick is worth. Rate 15 at 60 ticks a second adds 0.25, so every fourth call is due. Reaching
// 1 resets to 0 and drops the excess: 20 at 30 steps every second tick, and a rate above the
// game's gives one step a tick at most.
bool GxSpriteAction::FrameDue(double gameFps, double& accumulator)
{
    bool due;
    if (frameRate == 0) {
        // Written back to the action, so this branch, with its restart of the accumulator, runs
        // once for the action and not once for each node that shows it.
        frameRate = 30;
        accumulator = 0.0;
        due = true;
    } else {
        due = accumulator == 0.0;
    }
    // A negative rate expresses slow animation: -5000 gives 0.5, about one step every two seconds.
    double rate = frameRate >= 1 ? (double)frameRate : -(double)frameRate * 0.0001;
    // Without a positive game rate the accumulator stands still, so a step that is due stays due.
    if (gameFps > 0.0)
        accumulator += rate / gameFps;
    if (accumulator >= 1.0)
        accumulator = 0.0;
    return due;
}

// Both scales must match exactly; there is no nearest match. The result points into the cache
// array, so it should not be held across changes to the cache.
const ScaleCacheEntry* GxSpriteAction::FindScale(GxFixed xScale, GxFixed yScale) const
{
    for (const ScaleCacheEntry& e : scaleCache)
        if (e.xScale == xScale && e.yScale == yScale)
            return &e;
    return nullptr;
}

const ScaleCacheEntry* GxSpriteAction::CacheScale(GxFixed xScale, GxFixed yScale)
{
    if (const ScaleCacheEntry* e = FindScale(xScale, yScale))
        return e;
    ScaleCacheEntry e{xScale, yScale, nullptr};
    // An action without frames still gets an entry, with a null array that the index checks keep
    // from being read.
    if (frameCount > 0) {
        e.frames = (GxRleFrame**)engine_calloc((size_t)frameCount, sizeof(GxRleFrame*));
        if (!e.frames)
            return nullptr;
        for (int32_t i = 0; i < frameCount; i++)
            e.frames[i] = frames[i].MakeScaled(xScale, yScale);
    }
    // When the entry can't be stored, the local one still owns the scaled copies and must free
    // them.
    if (scaleCache.PushBack(e) < 0) {
        FreeEntry(e);
        return nullptr;
    }
    // The stored entry is returned, since the local one ends with the call.
    return &scaleCache[scaleCache.count - 1];
}

// Relies on frameCount being the same as when the entry was made. The copies are separate objects,
// so each is deleted singly, unlike the action's own block of frames.
void GxSpriteAction::FreeEntry(ScaleCacheEntry& e)
{
    for (int32_t i = 0; e.frames && i < frameCount; i++) {
        if (e.frames[i]) {
            e.frames[i]->Free();
            delete e.frames[i];
        }
    }
    engine_free(e.frames);
    e.frames = nullptr;
}

void GxSpriteAction::FreeScaleCache()
{
    for (ScaleCacheEntry& e : scaleCache)
        FreeEntry(e);
    scaleCache.Clear();
}

void GxSpriteAction::FrameBounds(int32_t index, const GxTransform& t, GxRect& rect) const
{
    if (index < 0 || index >= frameCount)
        return;
    if (!t.IsUnscaled()) {
        if (const ScaleCacheEntry* e = FindScale(t.xScale, t.yScale)) {
            // The copy already has the scale in its pixels, so only the position is passed on. A
            // 32-pixel frame cached at 2 is 64 wide; applying the scale again would make it 128.
            rect = e->frames[index]->Bounds(GxTransform{t.x, t.y, kGxFixedOne, kGxFixedOne});
            return;
        }
    }
    rect = frames[index].Bounds(t);
}

void GxSpriteAction::DrawFrame(GxPaintTarget& target, int32_t index, const GxTransform& t, const GxColorXform& xform,
                               const GxRect& clip, int32_t orderStamp)
{
    if (index < 0 || index >= frameCount)
        return;
    // A GL target skips the cache and draws the original frame with the full transform.
    if (!t.IsUnscaled() && !target.isGl) {
        if (const ScaleCacheEntry* e = FindScale(t.xScale, t.yScale)) {
            e->frames[index]->Draw(target, GxTransform{t.x, t.y, kGxFixedOne, kGxFixedOne}, xform, clip,
                                   orderStamp);
            return;
        }
    }
    frames[index].Draw(target, t, xform, clip, orderStamp);
}

GxCollisionBits* GxSpriteAction::FrameCollisionBits(GxFixed xScale, GxFixed yScale, int32_t index)
{
    if (index < 0 || index >= frameCount)
        return nullptr;
    if (xScale == kGxFixedOne && yScale == kGxFixedOne)
        return frames[index].CollisionBits(xScale, yScale);
    // A scaled bitmap comes only from an existing cache entry; nothing is built here, so
    // CacheScale must have been called for that scale.
    const ScaleCacheEntry* e = FindScale(xScale, yScale);
    return e ? e->frames[index]->CollisionBits(xScale, yScale) : nullptr;
}
