// The flow of finished code: which instructions can be reached, and the
// shortening of jump chains (a jump to an unconditional jump, or to a jump of
// its own kind, goes straight to the final target).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interpreter/machine/code.h"

// Highest instruction index (0 to the count, the count meaning "falls off
// the end") that some path from instruction 0 reaches; then threads the
// jumps of the code. The walks leave a game text's compile at a stop request
// (CompileStopped); the threading just ends there, its work complete so far.
int32_t code_reachable_limit(CodeRecord* code);
// Walks one trace from `start`, counting visits; the targets it records are
// appended to `pending`.
void code_trace_run(std::vector<int32_t>* pending, const CodeRecord* code, int32_t start,
                    std::vector<uint32_t>* visits);
void code_thread_jumps(CodeRecord* code);
// Gives back the walk's arrays once a long body grew them (the outermost
// text's end), so that no text leaves their memory to the next; `all`: the
// short ones too (a game's clear).
void code_flow_release_buffers(bool all = false);
