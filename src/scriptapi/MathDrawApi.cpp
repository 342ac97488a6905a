// The math, drawing, time and device built-ins (see MathDrawApi.h).
#include "scriptapi/MathDrawApi.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "foundation/Allocation.h"
#include "foundation/Calendar.h"
#include "foundation/Random.h"
#include "game/GameEngine.h"
#include "interpreter/machine/vm.h"
#include "scriptapi/BuiltinSupport.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptPrelude.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNode.h"
#include "sprite/GxPaintTarget.h"

namespace {

// The stTime record: nine 32-bit fields.
struct ScriptTime {
    int32_t sec, min, hour, mday, mon, year, wday, yday;
    uint32_t sec_utc;
};
static_assert(sizeof(ScriptTime) == 36, "stTime is 36 bytes");

inline constexpr uint32_t kOwnerBytes = 128;
inline constexpr uint32_t kHardwareIdBytes = 20;
void* timeBuffer = nullptr;
void* ownerBuffer = nullptr;
void* hardwareIdBuffer = nullptr;

ScriptValue Zero() { return ScriptValue{}; }
ScriptValue Real(double v) { return real_value(v); }

template <ScriptValue (*F)(const ScriptArguments&)>
ScriptValue* Builtin(ScriptValue* result)
{
    *result = F(ScriptArguments::machine());
    return result;
}

ScriptValue RadToDeg(const ScriptArguments& a) { return Real(a.real(0) / ScriptPI * 180.0); }
ScriptValue DegToRad(const ScriptArguments& a) { return Real(a.real(0) * ScriptPI * (1.0 / 180.0)); }
ScriptValue Round(const ScriptArguments& a) { return Real(RoundHalfUp(a.real(0))); }
ScriptValue Min(const ScriptArguments& a) { return Real(a.real(0) < a.real(1) ? a.real(0) : a.real(1)); }
ScriptValue Max(const ScriptArguments& a) { return Real(a.real(0) > a.real(1) ? a.real(0) : a.real(1)); }
ScriptValue Distance(const ScriptArguments& a)
{
    double dx = a.real(2) - a.real(0), dy = a.real(3) - a.real(1);
    return Real(std::sqrt(dx * dx + dy * dy));
}
ScriptValue Direction(const ScriptArguments& a)
{
    return Real(DirectionDegrees(a.real(0), a.real(1), a.real(2), a.real(3)));
}
ScriptValue VectorAdd(const ScriptArguments& a)
{
    auto* angle = static_cast<double*>(WritableArgument(a, 0, sizeof(double)));
    auto* magnitude = static_cast<double*>(WritableArgument(a, 1, sizeof(double)));
    if (!angle || !magnitude)
        return Zero();
    double an = 0, mg = 0;
    std::memcpy(&an, angle, sizeof an);
    std::memcpy(&mg, magnitude, sizeof mg);
    VectorAddPolar(an, mg, a.real(2), a.real(3));
    std::memcpy(angle, &an, sizeof an);
    std::memcpy(magnitude, &mg, sizeof mg);
    return Zero();
}
ScriptValue Abs(const ScriptArguments& a) { return Real(std::fabs(a.real(0))); }
ScriptValue Sign(const ScriptArguments& a)
{
    double v = a.real(0);
    return Real(v == 0 ? 0.0 : v > 0 ? 1.0 : -1.0);
}
ScriptValue Rand(const ScriptArguments& a) { return Real(double(random_unit()) * a.real(0)); }

// --- Drawing ----------------------------------------------------------------------------

ScriptValue SetPenBuiltin(const ScriptArguments& a)
{
    if (Actor* e = ScriptEventActor())
        e->SetPen(a.integer(0), a.integer(1), a.integer(2), a.real(3), a.integer(4));
    return Zero();
}
ScriptValue MoveToBuiltin(const ScriptArguments& a)
{
    if (Actor* e = ScriptEventActor())
        e->MovePenTo(a.integer(0), a.integer(1));
    return Zero();
}
ScriptValue LineToBuiltin(const ScriptArguments& a)
{
    if (Actor* e = ScriptEventActor())
        e->LineTo(a.integer(0), a.integer(1), vm_time_expired);
    return Zero();
}
ScriptValue EraseBuiltin(const ScriptArguments& a)
{
    if (Actor* e = ScriptEventActor())
        e->Erase(a.integer(0), a.integer(1), a.integer(2), a.real(3), vm_time_expired);
    return Zero();
}
ScriptValue PutPixelBuiltin(const ScriptArguments& a)
{
    if (Actor* e = ScriptEventActor())
        e->PutPixel(a.integer(0), a.integer(1), vm_time_expired);
    return Zero();
}

ScriptValue ScreenToActorBuiltin(const ScriptArguments& a)
{
    auto* x = static_cast<int32_t*>(WritableArgument(a, 0, sizeof(int32_t)));
    auto* y = static_cast<int32_t*>(WritableArgument(a, 1, sizeof(int32_t)));
    Actor* e = ScriptEventActor();
    GxImage* node = e ? e->ImageNode() : nullptr;
    if (!x || !y || !node)
        return Zero();
    GxFixed at[2];
    node->ScreenToObject(*x, *y, at);
    *x = at[0] >> kGxFixedShift;
    *y = at[1] >> kGxFixedShift;
    return Zero();
}

// One coordinate of actor_to_screen: through the node's screen transform in
// 64 bits, saturated to the int range.
int32_t ToScreen(int32_t v, GxFixed scale, GxFixed translation)
{
    int64_t f = (int64_t(v) * kGxFixedOne * scale) >> kGxFixedShift;
    f = (f + translation) >> kGxFixedShift;
    return int32_t(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
}

ScriptValue ActorToScreenBuiltin(const ScriptArguments& a)
{
    auto* x = static_cast<int32_t*>(WritableArgument(a, 0, sizeof(int32_t)));
    auto* y = static_cast<int32_t*>(WritableArgument(a, 1, sizeof(int32_t)));
    Actor* e = ScriptEventActor();
    GxImage* node = e ? e->ImageNode() : nullptr;
    if (!x || !y || !node)
        return Zero();
    const GxTransform& t = node->compositeTransform;
    *x = ToScreen(*x, t.xScale, t.x);
    *y = ToScreen(*y, t.yScale, t.y);
    return Zero();
}

GxCanvasResource* EventCanvas()
{
    Actor* e = ScriptEventActor();
    if (!e || e->type != kActorCanvas || !e->canvasResource)
        return nullptr;
    return e->canvasResource;
}

// Copies a canvas's pixels in steps with a look at the run's time between
// them; false when it ran out part-way.
bool CopyPixels(uint32_t* to, const uint32_t* from, size_t count)
{
    constexpr size_t step = LIBRARY_STEP / sizeof(uint32_t);
    for (size_t done = 0; done < count; done += step) {
        if (done != 0 && vm_time_expired())
            return false;
        std::memcpy(to + done, from + done, std::min(step, count - done) * sizeof(uint32_t));
    }
    return true;
}

ScriptValue SaveCanvas(const ScriptArguments&)
{
    GxCanvasResource* r = EventCanvas();
    if (!r || !r->block.pixels || r->block.width <= 0 || r->block.height <= 0)
        return Zero();
    GxCanvasPixels& p = r->block;
    engine_free(p.saved);
    size_t count = size_t(p.width) * size_t(p.height);
    p.saved = static_cast<uint32_t*>(engine_malloc(count * 4));
    // A save the run's time cut short is no save.
    if (p.saved && !CopyPixels(p.saved, p.pixels, count)) {
        engine_free(p.saved);
        p.saved = nullptr;
    }
    return Zero();
}

ScriptValue RestoreCanvas(const ScriptArguments&)
{
    GxCanvasResource* r = EventCanvas();
    if (!r)
        return Zero();
    GxCanvasPixels& p = r->block;
    // A restore the run's time cut short keeps the save for the next one.
    if (p.saved && p.pixels && CopyPixels(p.pixels, p.saved, size_t(p.width) * size_t(p.height))) {
        engine_free(p.saved);
        p.saved = nullptr;
        p.ReleaseTexture();
    }
    r->Refresh();
    return Zero();
}

GxFixed ToFixed2048(double v)
{
    double f = v * 2048.0 + 0.5;
    if (!(f == f))
        return 0;
    return GxFixed(std::clamp(std::trunc(f), double(INT32_MIN), double(INT32_MAX)));
}

// Canvas pixels draw_from draws between its looks at the run's time.
inline constexpr int64_t kDrawPiecePixels = 4096;

Actor* LiveNonRoot(Actor* a)
{
    if (!a || !a->IsValid() || !a->IsAlive() || (TheEngine && a == TheEngine->rootActor))
        return nullptr;
    return a;
}

ScriptValue DrawFrom(const ScriptArguments& a)
{
    std::string name;
    double scale = a.real(3);
    Actor* e = ScriptEventActor();
    if (!ScriptGameRunning() || !(scale >= 0) || !TextArgument(a, 0, name) || !e || !e->canvasNode ||
        !e->canvasResource)
        return Zero();
    Actor* source = nullptr;
    if (name == "Collide Actor")
        source = LiveNonRoot(ScriptCollideActor());
    else if (name == "Parent Actor")
        source = LiveNonRoot(e->parent);
    else if (name == "Creator Actor")
        source = LiveNonRoot(e->GetCreator());
    else
        source = LiveNonRoot(AsActor(TheEngine->FindActor(EngineString(name.c_str()), true, false, false)));
    if (!source && name != "screen")
        return Zero();
    GxCanvasResource* canvas = e->canvasResource;
    GxCanvasPixels& p = canvas->block;
    GxPaintTarget target;
    if (!p.pixels || p.width <= 0 || p.height <= 0 || !GxPaintTarget::FromBuffer(target, p.pixels, p.width, p.height))
        return Zero();
    if (source) {
        if (GxImage* node = source->ImageNode()) {
            // The node draws where its screen transform and bounds say: both
            // stand in for the drawing and go back afterwards.
            GxTransform saved = node->compositeTransform;
            GxRect savedBounds = node->ownBounds;
            int64_t x = int64_t(a.integer(1)) * kGxFixedOne, y = int64_t(a.integer(2)) * kGxFixedOne;
            GxFixed s = ToFixed2048(scale);
            node->compositeTransform.x = GxFixed(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
            node->compositeTransform.y = GxFixed(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
            node->compositeTransform.xScale = s;
            node->compositeTransform.yScale = s;
            node->QueryBoundingBox(node->ownBounds);
            // In pieces of the canvas, with a look at the run's time between
            // them: a piece draws exactly what the whole drawing draws there.
            int32_t columns = int32_t(std::min<int64_t>(p.width, kDrawPiecePixels));
            int32_t rows = int32_t(std::max<int64_t>(1, kDrawPiecePixels / columns));
            bool stopped = false;
            for (int32_t top = 0; top < p.height && !stopped; top += rows) {
                for (int32_t left = 0; left < p.width && !stopped; left += columns) {
                    GxRect piece{left, top, std::min(p.width - 1, left + columns - 1),
                                 std::min(p.height - 1, top + rows - 1)};
                    node->Draw(target, piece);
                    stopped = vm_time_expired();
                }
            }
            node->compositeTransform = saved;
            node->ownBounds = savedBounds;
        }
    }
    canvas->Refresh();
    SDL_FreeSurface(target.surface);
    return Zero();
}

// --- Time and the device --------------------------------------------------------------------

struct BuiltinEntry {
    const char* name;
    ScriptValue* (*handler)(ScriptValue*);
    const char* prototype;
};

const BuiltinEntry kMathDrawApi[] = {
    {"radtodeg", Builtin<RadToDeg>, "double radtodeg(double a);"},
    {"degtorad", Builtin<DegToRad>, "double degtorad(double a);"},
    {"round", Builtin<Round>, "double round(double a);"},
    {"min", Builtin<Min>, "double min(double a, double b);"},
    {"max", Builtin<Max>, "double max(double a, double b);"},
    {"distance", Builtin<Distance>, "double distance(double x1, double y1, double x2, double y2);"},
    {"direction", Builtin<Direction>, "double direction(double x1, double y1, double x2, double y2);"},
    {"vectoradd", Builtin<VectorAdd>,
     "void vectoradd(double *angle1, double *magnitude1, double angle2, double magnitude2);"},
    {"setpen", Builtin<SetPenBuiltin>, "void setpen(int r, int g, int b, double transp, int pensize);"},
    {"moveto", Builtin<MoveToBuiltin>, "void moveto(int x, int y);"},
    {"lineto", Builtin<LineToBuiltin>, "void lineto(int x, int y);"},
    {"screen_to_actor", Builtin<ScreenToActorBuiltin>, "void screen_to_actor(int *x, int *y);"},
    {"actor_to_screen", Builtin<ActorToScreenBuiltin>, "void actor_to_screen(int *x, int *y);"},
    {"erase", Builtin<EraseBuiltin>, "void erase(int r, int g, int b, double transp);"},
    {"putpixel", Builtin<PutPixelBuiltin>, "void putpixel(int x, int y);"},
    {"savecanvas", Builtin<SaveCanvas>, "void savecanvas();"},
    {"restorecanvas", Builtin<RestoreCanvas>, "void restorecanvas();"},
    {"draw_from", Builtin<DrawFrom>, "void draw_from(const char *actorname, int x, int y, double scale);"},
    {"abs", Builtin<Abs>, "double abs(double a);"},
    {"sign", Builtin<Sign>, "double sign(double a);"},
    {"rand", Builtin<Rand>, "double rand(double a);"},
};

} // namespace

void RegisterMathDrawApi()
{
    ScriptDriver::RegisterLibrary();
    for (const BuiltinEntry& b : kMathDrawApi) {
        ScriptDriver::AddBuiltin(b.name, b.handler);
        ScriptDriver::ParseFormatted("%s", b.prototype);
    }
    ScriptDriver::DefineMacro("HUGE_VAL=1.0e38");
    ScriptDriver::DeclareLibraryPrototypes();
    ScriptDriver::DeclareStdio();
}

double RoundHalfUp(double a)
{
    double f = std::floor(a);
    return a - f < 0.5 ? f : std::ceil(a);
}

void VectorAddPolar(double& angle1, double& magnitude1, double angle2, double magnitude2)
{
    double r1 = angle1 * ScriptPI * (1.0 / 180.0), r2 = angle2 * ScriptPI * (1.0 / 180.0);
    double x = magnitude1 * std::cos(r1) + magnitude2 * std::cos(r2);
    double y = -(magnitude1 * std::sin(r1) + magnitude2 * std::sin(r2));
    magnitude1 = std::sqrt(x * x + y * y);
    angle1 = DirectionDegrees(0, 0, x, y);
}

ScriptValue* BuiltinGetTime(ScriptValue* result)
{
    auto* t = static_cast<ScriptTime*>(StaticScriptBlock(timeBuffer, sizeof(ScriptTime)));
    if (!t) {
        *result = Zero();
        return result;
    }
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    BrokenDownTime b = {};
    b.sec = local.tm_sec;
    b.min = local.tm_min;
    b.hour = local.tm_hour;
    b.mday = local.tm_mday;
    b.mon = local.tm_mon;
    b.year = local.tm_year;
    b.wday = local.tm_wday;
    // The local time read as if it were universal time.
    uint32_t seconds = tm_to_seconds(b);
    const BrokenDownTime& back = seconds_to_tm(seconds);
    t->sec = back.sec;
    t->min = back.min;
    t->hour = back.hour;
    t->mday = back.mday;
    t->mon = back.mon + 1;
    t->year = back.year + 1900;
    t->wday = back.wday;
    t->yday = back.yday;
    t->sec_utc = seconds;
    *result = BlockResult(t, sizeof(ScriptTime));
    return result;
}

ScriptValue* BuiltinGetOwner(ScriptValue* result)
{
    auto* text = static_cast<char*>(StaticScriptBlock(ownerBuffer, kOwnerBytes));
    if (text)
        CopyToField(text, int32_t(kOwnerBytes), DeviceOwnerName().c_str());
    *result = text ? BlockResult(text, kOwnerBytes) : Zero();
    return result;
}

ScriptValue* BuiltinGetHardwareID(ScriptValue* result)
{
    auto* text = static_cast<char*>(StaticScriptBlock(hardwareIdBuffer, kHardwareIdBytes));
    if (text)
        CopyToField(text, int32_t(kHardwareIdBytes), DeviceHardwareId().c_str());
    *result = text ? BlockResult(text, kHardwareIdBytes) : Zero();
    return result;
}

std::string DeviceOwnerName() { return {}; }
std::string DeviceHardwareId() { return {}; }
