// The engine-wide values of the actor subsystem: the event serial and the
// input-event byte of event delivery, the clone counters, the loading depth
// and region-loading switch of actor loading, the moved flag, the edit-mode
// resize target and the last timer made.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/CloneCounterMap.h"
#include "sprite/GxTypes.h"

class Actor;
class GxVault;
struct ActorTimer;

// Each delivered event takes the current serial and raises it by one.
extern uint32_t EventSerial;
// 1 while the event being delivered came from the mouse or the keyboard.
extern uint8_t InputEvent;
uint32_t TakeEventSerial();

// Actor name to the highest clone index in use.
extern CloneCounterMap CloneCounters;
// Raises the name's counter to index (creating it with index).
void RaiseCloneCounter(const EngineString& name, int32_t index);

// Raised while an actor record of a version 7 or later game file is read.
extern int32_t ActorLoadingDepth;
// Set while activation regions load their actors: new actors then get no
// pending create event.
extern uint8_t RegionLoading;
// Set by every position change; the collision dispatch clears it.
extern uint8_t ActorMoved;
// Told of every actor whose image node joins the tree (a new actor, a
// sprite or canvas node made for one); none most of the time.
extern void (*ActorImageAttached)(Actor* actor);
// The canvas or region actor whose resize handle the editor holds.
extern Actor* ResizeTarget;
// The last actor timer made.
extern ActorTimer* LastTimerMade;

// The vault that actor resources come from: the engine's, else the render
// engine's; none without either.
GxVault* ActorVault();
// Adds a screen rectangle to the render engine's dirty rectangles.
void AddDirtyRect(const GxRect& r);

// A double as an int, truncated toward zero and saturated at the int range
// (NaN gives 0).
int32_t SaturatedInt(double v);
// A double in game units as 21.11 fixed point: trunc(v * 2048 + 0.5),
// saturated at the fixed-point range.
GxFixed FixedFromDouble(double v);
// The direction from (x1, y1) to (x2, y2) in degrees, counter-clockwise on
// a screen whose y axis points down, in [0, 360).
double DirectionDegrees(double x1, double y1, double x2, double y2);
