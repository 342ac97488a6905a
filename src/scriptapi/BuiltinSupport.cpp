// What the built-ins share (see BuiltinSupport.h).
#include "scriptapi/BuiltinSupport.h"

#include <cmath>
#include <cstring>

#include "actors/ActorVars.h"
#include "game/GameEngine.h"
#include "interpreter/memory/script_space.h"

namespace {

// The bytes from an address on that lie on committed pages, at most limit.
uint32_t CommittedRoom(uint32_t address, uint32_t limit)
{
    uint32_t room = 0;
    while (room < limit) {
        uint32_t at = address + room;
        uint32_t pageEnd = ((at >> SCRIPT_SPACE_PAGE_SHIFT) + 1) << SCRIPT_SPACE_PAGE_SHIFT;
        uint32_t step = std::min(pageEnd - at, limit - room);
        if (!script_space_accessible(at, step))
            break;
        room += step;
    }
    return room;
}

} // namespace

bool TextArgument(const ScriptArguments& arguments, int index, std::string& out)
{
    out.clear();
    ScriptPointer p = arguments.pointer(index);
    if (p.address == 0)
        return false;
    uint32_t room = CommittedRoom(p.address, std::min(pointer_room(p), kBuiltinTextLimit));
    const char* bytes = pointer_bytes(p);
    out.assign(bytes, strnlen(bytes, room));
    return true;
}

const char* TextOrNull(const ScriptArguments& arguments, int index, std::string& storage)
{
    return TextArgument(arguments, index, storage) ? storage.c_str() : nullptr;
}

void* WritableArgument(const ScriptArguments& arguments, int index, uint32_t size)
{
    ScriptPointer p = arguments.pointer(index);
    if (p.address == 0 || pointer_room(p) < size || CommittedRoom(p.address, size) < size)
        return nullptr;
    return pointer_bytes(p);
}

ScriptValue BlockResult(const void* block, uint32_t size)
{
    uint32_t address = script_space_address(block);
    if (!address)
        return ScriptValue{};
    return pointer_value(pointer_to_block(address, size));
}

ScriptValue RecordResult(const ActorVars* record) { return BlockResult(record, uint32_t(ActorRecordSize)); }

bool ScriptGameRunning() { return TheEngine && TheEngine->running; }

bool ScriptAudioOpen() { return TheEngine && TheEngine->audioOpen; }

int32_t SaturatedToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

void* StaticScriptBlock(void*& slot, uint32_t size)
{
    if (!slot)
        slot = script_space_alloc(size);
    return slot;
}
