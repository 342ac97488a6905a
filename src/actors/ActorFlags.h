// The fixed numbers of the actor subsystem: actor types, flag bits, event
// mask bits, path and animation directions, follow-mouse axes and the codes
// of the pending operations that actor code queues for the engine.
#pragma once
#include <cstdint>

// Actor types (the type word).
enum : uint32_t {
    kActorSprite = 0,      // animated sprite actor
    kActorCanvas = 1,      // canvas actor
    kActorFullScreen = 2,  // Axis, the activation-events canvas
    kActorView = 3,        // the actor named "view"
    kActorRegionWire = 4,  // activation region drawn as a wire frame
    kActorRegionFilled = 5,
};

// Flag bits.
enum : uint32_t {
    kActorInVision = 0x1,
    kActorXVelocityDerived = 0x2,
    kActorYVelocityDerived = 0x4,
    kActorCreatePending = 0x8,
    kActorCreateAtStartup = 0x10,
    kActorDestroyed = 0x20,
    kActorPostInitialised = 0x40,
    kActorAnimatesStopped = 0x80,
    kActorCollisionEnabled = 0x100,
    kActorForward = 0x200,
    kActorInCollisionSet = 0x400,
    kActorMouseFlag = 0x1000,
    kActorMoveToRunning = 0x2000,
    kActorCreateDelivered = 0x4000,
    kActorPathPoint = 0x8000,
    kActorTextPending = 0x10000,
    kActorRandomPath = 0x20000,
    kActorRegion = 0x40000,
    kActorAlive = 0x80000,
    kActorVarsHandedOut = 0x100000,
    kActorSnapshot = 0x200000,
    kActorViewFlag = 0x400000,
    kActorActivated = 0x800000,
    kActorNetwork = 0x1000000,
    kActorDestroyEventAllowed = 0x2000000,
    kActorNetworkControlled = 0x4000000,
    kActorInPeerList = 0x8000000,
};

// Event mask bits.
enum : uint32_t {
    EVENTMOUSEBUTTONDOWN = 1,
    EVENTMOUSEBUTTONUP = 2,
    EVENTANIMATION = 8,
    EVENTANIMATIONFINISH = 16,
    EVENTPATHFINISH = 32,
    EVENTMOUSEENTER = 64,
    EVENTMOUSELEAVE = 128,
    EVENTKEYDOWN = 256,
    EVENTKEYUP = 512,
    EVENTTIMER = 1024,
    EVENTCOLLISION = 4096,
    EVENTCREATE = 8192,
    EVENTDESTROYACTOR = 0x4000,
    EVENTOUTOFVISION = 0x8000,
    EVENTACTIVATIONEVENT = 0x10000,
    EVENTCOLLISIONFINISH = 0x20000,
    EVENTMOVEFINISH = 0x40000,
};

// Path and animation directions.
enum : uint8_t {
    FORWARD = 4,
    BACKWARD = 5,
    STOPPED = 6,
};

// Axes of paths and of following the mouse.
enum : int32_t {
    BOTH_AXIS = 0,
    X_AXIS = 1,
    Y_AXIS = 2,
    NONE_AXIS = 3,
};

// Pending operations, carried out by the engine at the start of the next tick.
enum : uintptr_t {
    kOpRecycleActor = 123456,
    kOpLeaveCollisionSet = 123457,
    kOpEnterActivatedMap = 123458,
    kOpLeaveActivatedMap = 123459,
    kOpFollowFoundPath = 123466,
    kOpEnterCollisionSet = 123467,
};

// The keyword codes that actor lookups give for the special names; any
// lookup value at or below kLastActorKeyword is not an actor.
enum : uintptr_t {
    kEventActorCode = 1,
    kParentActorCode = 2,
    kCreatorActorCode = 3,
    kCollideActorCode = 4,
    kLastActorKeyword = 4,
};

// What a script's text uses, so that the script-variable copy computes it.
enum : int32_t {
    kUsesSize = 1,                // width or height
    kUsesAngle = 2,
    kUsesDirectionalVelocity = 4,
};
