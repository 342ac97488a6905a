// Paths: the record, key insertion, Kochanek-Bartels evaluation, re-timing
// by arc length and the direction of travel.
#include "actors/Path.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "actors/ActorRuntime.h"
#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"

namespace {

// The largest frame span AddPoint spreads its points over, so that every
// frame it places stays below the frame limit.
constexpr int32_t kMaxTotalFrames = kPathFrameLimit - 1;

bool ReadF64(ByteReader& in, double& v)
{
    return in.Read(&v, sizeof v);
}

bool WriteF64(ByteWriter& out, double v)
{
    return out.Write(&v, sizeof v);
}

} // namespace

HermiteWeights HermiteBasis(double t)
{
    double t2 = t * t, t3 = t2 * t;
    HermiteWeights w;
    w.h01 = (3 * t2 - t3) - t3;
    w.h00 = 1 - w.h01;
    w.h11 = t3 - t2;
    w.h10 = (w.h11 - t2) + t;
    return w;
}

Path::Path(const EngineString& pathName, uint16_t planned, int32_t frames)
    : name(pathName), plannedPoints(planned)
{
    // A slow MoveTo asks for more frames than a path can hold; it then
    // moves faster rather than placing keys beyond the limit.
    totalFrames = std::clamp(frames, 0, kMaxTotalFrames);
    RefreshView();
}

Path::~Path()
{
    engine_free(keys);
    keys = nullptr;
}

void Path::RefreshView()
{
    viewKeys = keys;
    viewCount = keyCount;
    viewLast = lastFrame;
}

bool Path::Load(ByteReader& in)
{
    EngineString readName;
    uint16_t components = 0, count = 0, last = 0, planned = 0, next = 0;
    double start[2] = {0, 0};
    int32_t total = 0, reserved0 = 0, reserved1 = 0;
    if (!readName.Read(in, false) || !in.ReadU16(components) || !in.ReadU16(count) || !in.ReadU16(last) ||
        !ReadF64(in, start[0]) || !ReadF64(in, start[1]) || !in.ReadU16(planned) || !in.ReadU16(next) ||
        !in.ReadI32(total) || !in.ReadI32(reserved0) || !in.ReadI32(reserved1) ||
        uint64_t(count) * sizeof(PathKey) > in.BytesLeft()) {
        SDL_SetError("The game file is damaged: a path record ends early");
        return false;
    }
    PathKey* loaded = nullptr;
    if (count) {
        loaded = static_cast<PathKey*>(engine_calloc(count, sizeof(PathKey)));
        if (!loaded)
            return false;
    }
    bool ordered = true;
    for (uint16_t k = 0; k < count; k++) {
        PathKey& key = loaded[k];
        if (!ReadF64(in, key.value[0]) || !ReadF64(in, key.value[1]) || !ReadF64(in, key.tension) ||
            !ReadF64(in, key.continuity) || !ReadF64(in, key.bias) || !in.ReadU16(key.linear) ||
            !in.ReadU16(key.frame) || !in.Skip(4)) {
            engine_free(loaded);
            SDL_SetError("The game file is damaged: a path record ends early");
            return false;
        }
        key.reserved = 0;
        if (k > 0 && key.frame <= loaded[k - 1].frame)
            ordered = false;
    }
    uint8_t end = 0;
    in.ReadU8(end);
    if (!ordered) {
        // The evaluator tells the path's ends by index and divides by the
        // frame distance of neighbouring keys: both need ascending frames.
        engine_free(loaded);
        SDL_SetError("The game file is damaged: the keys of path %s are not in frame order", readName.GetChars());
        return false;
    }
    engine_free(keys);
    keys = loaded;
    name = readName;
    componentCount = components;
    keyCount = count;
    // The last frame is the last key's, whatever the record says.
    lastFrame = count ? loaded[count - 1].frame : 0;
    startValues[0] = start[0];
    startValues[1] = start[1];
    plannedPoints = planned;
    nextPointFrame = next;
    totalFrames = total;
    reserved[0] = reserved0;
    reserved[1] = reserved1;
    RefreshView();
    return true;
}

void Path::Save(ByteWriter& out) const
{
    name.Write(out);
    out.WriteU16(componentCount);
    out.WriteU16(keyCount);
    out.WriteU16(lastFrame);
    WriteF64(out, startValues[0]);
    WriteF64(out, startValues[1]);
    out.WriteU16(plannedPoints);
    out.WriteU16(nextPointFrame);
    out.WriteU32(static_cast<uint32_t>(totalFrames));
    out.WriteU32(static_cast<uint32_t>(reserved[0]));
    out.WriteU32(static_cast<uint32_t>(reserved[1]));
    for (uint16_t k = 0; k < keyCount; k++) {
        const PathKey& key = keys[k];
        WriteF64(out, key.value[0]);
        WriteF64(out, key.value[1]);
        WriteF64(out, key.tension);
        WriteF64(out, key.continuity);
        WriteF64(out, key.bias);
        out.WriteU16(key.linear);
        out.WriteU16(key.frame);
        out.WriteU32(0);
    }
    out.WriteU8(0);
}

// --- Keys ------------------------------------------------------------------------

void Path::AddPoint(int32_t x, int32_t y)
{
    if (keyCount >= plannedPoints)
        return;
    InsertKey(x, nextPointFrame, 0);
    InsertKey(y, nextPointFrame, 1);
    if (keyCount > 0)
        keys[keyCount - 1].linear = 0;
    // A single planned point never needs a second frame.
    if (plannedPoints > 1)
        nextPointFrame = static_cast<uint16_t>(nextPointFrame + uint32_t(totalFrames) / (plannedPoints - 1u));
}

void Path::InsertKey(double value, int32_t frame, int32_t component)
{
    if (component < 0 || component > 1 || frame < 0 || frame >= kPathFrameLimit)
        return;
    int32_t at = 0;
    while (at < keyCount && keys[at].frame < frame)
        at++;
    if (at < keyCount && keys[at].frame == frame) {
        keys[at].value[component] = value;
        return;
    }
    if (keyCount == UINT16_MAX)
        return;
    PathKey key{};
    if (at < keyCount && at > 0)
        Evaluate(frame, key.value);
    else if (at < keyCount)
        EvaluateClamped(frame, key.value); // before the first key: its value
    key.value[component] = value;
    key.frame = static_cast<uint16_t>(frame);
    if (keyCount == 0) {
        key.value[0] = startValues[0];
        key.value[1] = startValues[1];
    }
    auto* grown = static_cast<PathKey*>(engine_realloc(keys, sizeof(PathKey) * (keyCount + 1u)));
    if (!grown)
        return;
    keys = grown;
    std::memmove(keys + at + 1, keys + at, sizeof(PathKey) * size_t(keyCount - at));
    keys[at] = key;
    keyCount++;
    lastFrame = std::max<uint16_t>(lastFrame, static_cast<uint16_t>(frame));
    RefreshView();
}

// --- Evaluation ------------------------------------------------------------------

int32_t Path::SegmentOf(double frame) const
{
    // Binary search over keys 1 .. N-1 for the first frame >= frame.
    int32_t lo = 1, hi = viewCount - 1;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (viewKeys[mid].frame < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

void Path::Evaluate(double frame, double out[2]) const
{
    out[0] = out[1] = 0;
    if (viewCount <= 0 || !viewKeys)
        return;
    const PathKey* k = viewKeys;
    const int32_t n = viewCount;
    if (n == 1) {
        out[0] = k[0].value[0];
        out[1] = k[0].value[1];
        return;
    }
    frame = std::clamp(frame, double(k[0].frame), double(k[n - 1].frame));
    const int32_t i = SegmentOf(frame);
    const PathKey& a = k[i];
    const PathKey& b = k[i + 1];
    const double span = double(b.frame) - a.frame;
    const double t = (frame - a.frame) / span;
    if (b.linear) {
        for (int c = 0; c < 2; c++)
            out[c] = a.value[c] + (b.value[c] - a.value[c]) * t;
        return;
    }
    const HermiteWeights w = HermiteBasis(t);
    const double A = (1 - a.tension) * (1 + a.bias) * (1 + a.continuity);
    const double Bf = (1 - a.tension) * (1 - a.bias) * (1 - a.continuity);
    const double Cf = (1 - b.tension) * (1 + b.bias) * (1 - b.continuity);
    const double Df = (1 - b.tension) * (1 + b.continuity) * (1 - b.bias);
    // The path's ends are told by index: the first key has no key before
    // it and the last none after it, wherever their frames lie.
    const bool first = i == 0;
    const bool last = i + 1 == n - 1;
    for (int c = 0; c < 2; c++) {
        const double d = b.value[c] - a.value[c];
        double outgoing, incoming;
        if (first)
            outgoing = 0.5 * (A + Bf) * d;
        else
            outgoing = (A * (a.value[c] - k[i - 1].value[c]) + Bf * d) * span / (double(b.frame) - k[i - 1].frame);
        if (last)
            incoming = 0.5 * (Cf + Df) * d;
        else
            incoming = (Df * (k[i + 2].value[c] - b.value[c]) + Cf * d) * span / (double(k[i + 2].frame) - a.frame);
        out[c] = ((w.h00 * a.value[c] + w.h01 * b.value[c]) + w.h11 * incoming) + w.h10 * outgoing;
    }
}

void Path::EvaluateClamped(int32_t frame, double out[2]) const
{
    if (!viewKeys || viewCount <= 0)
        return;
    Evaluate(std::clamp(frame, 0, int32_t(viewKeys[viewCount - 1].frame)), out);
}

double Path::ValueAt(int32_t component, int32_t frame) const
{
    double v[2] = {0, 0};
    EvaluateClamped(frame, v);
    return v[component];
}

int32_t Path::GetX(int32_t frame) const
{
    return SaturatedInt(ValueAt(0, frame));
}

int32_t Path::GetY(int32_t frame) const
{
    return SaturatedInt(ValueAt(1, frame));
}

double Path::Direction(int32_t a) const
{
    const int32_t last = viewLast;
    if (last < 3)
        return 0.0;
    int32_t f1 = 0, f2 = 1;
    const int32_t c = std::min(a, last - 1);
    if (a >= 0 && c != 0) {
        f1 = c - 1;
        f2 = c + 1 == last ? last - 1 : c + 1;
    }
    double p1[2] = {0, 0}, p2[2] = {0, 0};
    EvaluateClamped(f1, p1);
    EvaluateClamped(f2, p2);
    return DirectionDegrees(0, 0, p2[0] - p1[0], p2[1] - p1[1]);
}

// --- Re-timing -------------------------------------------------------------------

void Path::EqualiseSpeed()
{
    const int32_t last = lastFrame;
    const int32_t n = keyCount;
    if (n <= 2 || last <= 0)
        return;
    std::vector<double> length(size_t(n), 0.0);
    // Key index by frame, to find the key that ends at frame j + 1.
    double total = 0;
    int32_t nextKey = 1;
    double p0[2] = {0, 0}, p1[2] = {0, 0};
    EvaluateClamped(0, p0);
    for (int32_t j = 0; j < last; j++) {
        EvaluateClamped(j + 1, p1);
        int64_t dx = int64_t(SaturatedInt(p1[0])) - SaturatedInt(p0[0]);
        int64_t dy = int64_t(SaturatedInt(p1[1])) - SaturatedInt(p0[1]);
        // Squares of whole differences: exact up to 2^26, and no overflow
        // for the widest difference a saturated value gives.
        total += std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
        while (nextKey < n && keys[nextKey].frame < j + 1)
            nextKey++;
        if (nextKey < n && keys[nextKey].frame == j + 1)
            length[size_t(nextKey)] = total;
        p0[0] = p1[0];
        p0[1] = p1[1];
    }
    // A path that never moves keeps its timing (its length would divide by 0).
    if (!(total > 0))
        return;
    const double inverse = 1 / total;
    for (int32_t k = 1; k <= n - 2; k++) {
        int32_t f = static_cast<int32_t>((last * length[size_t(k)]) * inverse);
        if (keys[k - 1].frame >= f)
            f = keys[k - 1].frame + 1;
        // Room for the keys still to come, so that no segment has length 0.
        f = std::min(f, last - (n - 1 - k));
        keys[k].frame = static_cast<uint16_t>(f);
    }
    RefreshView();
}
