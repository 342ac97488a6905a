// What the built-ins share (see BuiltinSupport.h).
#include "scriptapi/BuiltinSupport.h"

#include <cmath>
#include <cstring>

#include "actors/ActorVars.h"
#include "game/GameEngine.h"
#include "interpreter/memory/script_space.h"

// Turns script arguments into C++ values and C++ blocks into script pointers for the built-ins.
// Reads and writes go through the pointer functions, which can stop the run, so callers must
// expect a false or null answer at any argument. Result blocks must lie in the script region.
bool TextArgument(const ScriptArguments& arguments, int index, std::string& out)
{
    out.clear();
    ScriptPointer p = arguments.pointer(index);
    if (p.address == 0)
        return false;
    ScriptText text = pointer_text(p, kBuiltinTextLimit);
    if (text.stopped)
        return false;
    out.assign(text.text);
    return true;
}

const char* TextOrNull(const ScriptArguments& arguments, int index, std::string& storage)
{
    return TextArgument(arguments, index, storage) ? storage.c_str() : nullptr;
}

void* WritableArgument(const ScriptArguments& arguments, int index, uint32_t size)
{
    ScriptPointer p = arguments.pointer(index);
    return p.address == 0 ? nullptr : pointer_bytes(p, size);
}

ScriptValue BlockResult(const void* block, uint32_t size)
{
    // A block without a script address gives the default value, not a pointer.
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
    // Converting a double outside the int range is undefined, so the limits come first: 3e9 gives
    // INT32_MAX.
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
