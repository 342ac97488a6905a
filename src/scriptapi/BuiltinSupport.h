// What the built-ins share: reading their arguments through the C library's
// script pointers (script_pointer.h: a refused access stops the run), making
// their results, and the game-running test.
#pragma once
#include <cstdint>
#include <string>

#include "interpreter/library/script_pointer.h"

class Actor;
struct ActorVars;

// The longest text a built-in reads from a script pointer.
inline constexpr uint32_t kBuiltinTextLimit = 4096;

// The text a pointer argument holds: up to its 0 byte, its room and
// kBuiltinTextLimit. False (and an empty text) for a null pointer and, with
// the run stopped, for a refused one.
bool TextArgument(const ScriptArguments& arguments, int index, std::string& out);
// The same, as a C string for the action functions: NULL for a null
// pointer; storage holds the copy.
const char* TextOrNull(const ScriptArguments& arguments, int index, std::string& storage);
// The `size` bytes a pointer argument may be stored to; none for a null
// pointer or when its room holds fewer, with the run stopped when the access
// is refused.
void* WritableArgument(const ScriptArguments& arguments, int index, uint32_t size);

// A pointer result over a block of the script region.
ScriptValue BlockResult(const void* block, uint32_t size);
// A record result (bounds over ActorRecordSize bytes).
ScriptValue RecordResult(const ActorVars* record);

// Whether the engine's game is running.
bool ScriptGameRunning();
// Whether the engine's audio device is open.
bool ScriptAudioOpen();

// A double as an int, truncated toward zero and saturated; NaN gives 0.
int32_t SaturatedToInt(double v);

// A zero-filled block of the script region that no script can free, made on
// first use and kept (the result buffers of the built-ins).
void* StaticScriptBlock(void*& slot, uint32_t size);
