// NetEvent: the pooled record of one queued network event. Records are taken
// from a process-wide pool of free records and given back to it instead of
// being freed; each keeps its three name strings across reuse, so a warm
// pool costs no allocation. Main thread only, like the network session.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

struct NetEvent {
    // A record from the pool (or a fresh one) filled with these values.
    static NetEvent* Acquire(uint32_t timeStamp, uint16_t kind, const EngineString& name,
                             const EngineString& collideName, int32_t value1, int32_t value2,
                             const EngineString& thirdName, int32_t value3, uint8_t byteValue);
    // Gives the record back to the pool; its strings stay with it.
    static void Recycle(NetEvent* event);
    // Frees every pooled record (at exit, or for tests).
    static void DrainPool();
    static int32_t PoolCount();

    virtual ~NetEvent();

    uint32_t timeStamp = 0;
    uint16_t kind = 0;
    int32_t value1 = 0, value2 = 0, value3 = 0;
    uint8_t byteValue = 0;
    EngineString* name = nullptr;
    EngineString* collideName = nullptr;
    EngineString* thirdName = nullptr;
};
