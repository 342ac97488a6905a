// The engine-wide values of the actor subsystem.
#include "actors/ActorRuntime.h"

#include <cmath>


// Engine-wide actor values and number helpers: event serials, the highest clone index per name,
// and doubles turned into fixed point or degrees.
uint32_t EventSerial = 0;
uint8_t InputEvent = 0;
CloneCounterMap CloneCounters;
int32_t ActorLoadingDepth = 0;
uint8_t RegionLoading = 0;
uint8_t ActorMoved = 0;
void (*ActorImageAttached)(Actor*) = nullptr;
Actor* ResizeTarget = nullptr;
ActorTimer* LastTimerMade = nullptr;

uint32_t TakeEventSerial()
{
    return EventSerial++;
}

void RaiseCloneCounter(const EngineString& name, int32_t index)
{
    int32_t* counter = CloneCounters.Find(name);
    if (!counter)
        CloneCounters.Add(name, index);
    else if (*counter < index)
        *counter = index;
}

int32_t SaturatedInt(double v)
{
    // NaN alone differs from itself; the cast below is undefined for it and for values out of
    // range.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

GxFixed FixedFromDouble(double v)
{
    // Eleven fraction bits: 1.5 becomes 3072.5 and is cut to 3072.
    return SaturatedInt(v * 2048.0 + 0.5);
}

double DirectionDegrees(double x1, double y1, double x2, double y2)
{
    if (x1 != x2 && y1 == y2)
        return x2 < x1 ? 180.0 : 0.0;
    if (x1 == x2 && y1 == y2)
        return 0.0;
    if (x1 == x2)
        return y2 > y1 ? 270.0 : 90.0;
    // Y is flipped so that up is 90: from (0,0) to (1,1) atan2 gives -45, returned as 315.
    double degrees = std::atan2(y1 - y2, x2 - x1) / M_PI * 180.0;
    return degrees < 0 ? degrees + 360.0 : degrees;
}
