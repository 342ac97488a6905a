// The stdlib built-ins of scripts: the script heap (malloc, calloc, realloc,
// free over the tracked allocator's script blocks) and the text-to-number
// conversions atoi, atol (32-bit, saturating) and atof.
//
// A block comes back as a pointer whose bounds are the block. A request the
// game-memory limit refuses gives NULL (realloc keeps the old block), and
// free and realloc accept only live blocks of the script heap: anything else
// is refused with a message and never reaches the allocator.
#pragma once

#include "interpreter/library/script_pointer.h"


// Registers malloc, calloc, realloc, free, atoi, atof, atol.
void register_stdlib();

ScriptValue stdlib_malloc(const ScriptArguments& arguments);
ScriptValue stdlib_calloc(const ScriptArguments& arguments);
ScriptValue stdlib_realloc(const ScriptArguments& arguments);
ScriptValue stdlib_free(const ScriptArguments& arguments);
ScriptValue stdlib_atoi(const ScriptArguments& arguments);
ScriptValue stdlib_atof(const ScriptArguments& arguments);
ScriptValue stdlib_atol(const ScriptArguments& arguments);
