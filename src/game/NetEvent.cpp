// The NetEvent pool: a DynArray stack of free records.
#include "game/NetEvent.h"

#include "foundation/DynArray.h"

namespace {

// The pool frees its records when the process ends.
struct NetEventPool {
    DynArray<NetEvent*> free;
    // Reaches only records lying in the pool, not those still held by a caller.
    ~NetEventPool()
    {
        for (int32_t i = 0; i < free.count; i++)
            delete free.data[i];
    }
};

DynArray<NetEvent*>& Pool()
{
    static NetEventPool pool;
    return pool.free;
}

// Reuses the string a recycled record already carries; only a null slot allocates.
void Keep(EngineString*& slot, const EngineString& text)
{
    if (slot)
        slot->Assign(text);
    else
        slot = new EngineString(text);
}

} // namespace

NetEvent* NetEvent::Acquire(uint32_t timeStamp, uint16_t kind, const EngineString& name,
                            const EngineString& collideName, int32_t value1, int32_t value2,
                            const EngineString& thirdName, int32_t value3, uint8_t byteValue)
{
    DynArray<NetEvent*>& pool = Pool();
    // Taken from the end, so lowering the count is enough to remove it: with 3 records, data[2]
    // goes out and 2 stay.
    NetEvent* e = pool.count > 0 ? pool.data[pool.count - 1] : nullptr;
    if (e)
        pool.SetCount(pool.count - 1);
    else
        e = new NetEvent;
    // A reused record still holds its last event's values, so each data field is set again.
    e->timeStamp = timeStamp;
    e->kind = kind;
    e->value1 = value1;
    e->value2 = value2;
    e->value3 = value3;
    e->byteValue = byteValue;
    Keep(e->name, name);
    Keep(e->collideName, collideName);
    Keep(e->thirdName, thirdName);
    return e;
}

// Null is ignored. A record must not be given back twice, or two Acquire calls would hand out the
// same one.
void NetEvent::Recycle(NetEvent* event)
{
    if (event)
        Pool().PushBack(event);
}

void NetEvent::DrainPool()
{
    DynArray<NetEvent*>& pool = Pool();
    for (int32_t i = 0; i < pool.count; i++)
        delete pool.data[i];
    pool.SetCount(0);
}

int32_t NetEvent::PoolCount() { return Pool().count; }

NetEvent::~NetEvent()
{
    delete name;
    delete collideName;
    delete thirdName;
}
