// Reachability and jump threading.
//
// A trace runs forward from its start until a return, an unconditional jump
// or the end; conditional jumps and switches record their targets, each of
// which starts a trace of its own the first time it is seen. Every
// instruction is walked at most once, so the check is linear in the code.
//
// A body may run to millions of instructions: every walk looks at the stop
// request once every STOP_STRIDE steps. Within a compile the walks of
// reachability leave it (CompileStopped, as the parse does); the threading
// of jumps, which may also run after the parse, simply ends, every jump
// threaded so far being complete.
#include "interpreter/compiler/code_flow.h"

#include <algorithm>

#include "interpreter/text/preprocessor.h"

namespace {

constexpr int32_t STOP_STRIDE = 1 << 14;

// Leaves the compile at a stop request once every STOP_STRIDE steps.
inline void look_at_stop(int64_t step) {
  if ((step & (STOP_STRIDE - 1)) == 0)
    preproc_check_stop();
}

bool is_conditional(int opcode) {
  return opcode >= OP_JZ_INT && opcode <= OP_JNZ_LLONG;
}

// Target of a relative jump at `index`, or -1 when it lies outside [0, count].
int32_t target_of(const CodeRecord* code, int32_t index, int32_t offset) {
  int64_t target = int64_t(index) + offset;
  if (target < 0 || target > code->count)
    return -1;
  return static_cast<int32_t>(target);
}

}  // namespace

void code_trace_run(std::vector<int32_t>* pending, const CodeRecord* code, int32_t start,
                    std::vector<uint32_t>* visits) {
  for (int32_t i = start;; i++) {
    look_at_stop(int64_t(i) - start + 1);
    (*visits)[i]++;
    if ((*visits)[i] > 1 && i != start)
      return;  // joined a trace walked before
    if (i >= code->count)
      return;
    const Instruction& instruction = code->instructions[i];
    int opcode = instruction.opcode;
    if (opcode == OP_RETURN)
      return;
    if (opcode == OP_JUMP) {
      int32_t target = target_of(code, i, instruction.value.i[0]);
      if (target >= 0)
        pending->push_back(target);
      return;
    }
    if (is_conditional(opcode)) {
      int32_t target = target_of(code, i, instruction.value.i[0]);
      if (target >= 0)
        pending->push_back(target);
      continue;
    }
    if (opcode == OP_SWITCH) {
      const SwitchTable* table = static_cast<const SwitchTable*>(instruction.value.ptr);
      if (table && table->count >= 1) {
        int32_t target = target_of(code, i, table->entries[0].i[0]);
        if (target >= 0)
          pending->push_back(target);
        for (int32_t k = 2; k < table->count; k += 2) {
          target = target_of(code, i, table->entries[k].i[0]);
          if (target >= 0)
            pending->push_back(target);
        }
      }
      return;
    }
  }
}

namespace {

// Kept from call to call: every function defined runs the walk, and two
// fresh arrays cost more than the walk of a short body. A long body's go at
// the outermost text's end (code_flow_release_buffers).
std::vector<uint32_t>& visits = *new std::vector<uint32_t>;
std::vector<int32_t>& pending = *new std::vector<int32_t>;

}  // namespace

void code_flow_release_buffers(bool all) {
  const size_t kept = all ? 0 : size_t(16) << 10;
  if (visits.capacity() > kept) std::vector<uint32_t>().swap(visits);
  if (pending.capacity() > kept) std::vector<int32_t>().swap(pending);
}

int32_t code_reachable_limit(CodeRecord* code) {
  size_t size = size_t(code->count) + 1;
  // Storage first (untouched), then zeros a stride at a time.
  visits.clear();
  visits.reserve(size);
  for (size_t at = 0; at < size; at += STOP_STRIDE) {
    look_at_stop(0);
    visits.insert(visits.end(), std::min(size - at, size_t(STOP_STRIDE)), 0u);
  }
  pending.clear();
  pending.push_back(0);
  for (int64_t steps = 1; !pending.empty(); steps++) {
    look_at_stop(steps);
    int32_t start = pending.back();
    pending.pop_back();
    if (visits[start] > 0) {
      visits[start]++;
      continue;
    }
    code_trace_run(&pending, code, start, &visits);
  }
  int32_t limit = 0;
  for (int32_t i = code->count; i >= 0; i--) {
    look_at_stop(int64_t(code->count) - i + 1);
    if (visits[i] > 0) {
      limit = i;
      break;
    }
  }
  code_thread_jumps(code);
  return limit;
}

void code_thread_jumps(CodeRecord* code) {
  for (int32_t i = 0; i < code->count; i++) {
    if ((i & (STOP_STRIDE - 1)) == STOP_STRIDE - 1 && vm_stop_requested())
      return;
    Instruction& jump = code->instructions[i];
    int opcode = jump.opcode;
    if (opcode < OP_JUMP || opcode > OP_JNZ_POINTER)
      continue;
    int64_t target = int64_t(i) + jump.value.i[0];
    if (target < 0 || target >= code->count || target == i)
      continue;
    const Instruction& next = code->instructions[target];
    if (next.opcode != OP_JUMP && next.opcode != opcode)
      continue;
    int64_t offset = int64_t(jump.value.i[0]) + next.value.i[0];
    int64_t final_target = i + offset;
    if (final_target < 0 || final_target > code->count)
      continue;
    jump.value.i[0] = static_cast<int32_t>(offset);
  }
}
