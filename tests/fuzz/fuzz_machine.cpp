// Fuzz target: random instruction sequences through the code check and the
// machine. Every sequence is checked; one the check accepts runs when its
// control flow only goes forward (so that every run ends), with calls to a
// few script and host functions and addresses that hit, straddle and miss
// the script's blocks. After each run the machine must be back at rest:
// depth 0, no local cells in use, no retired code, and no tracked byte left
// behind by frames or faults.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/code_check.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

void ignore_message(const char*) {}

ScriptValue* read_arguments(ScriptValue* result) {
  uint32_t sum = 0;
  for (int i = 1; i <= vm_argument_count() + 2; i++)
    sum += vm_argument(i)->value.w[0];
  result->w[0] = sum;
  return result;
}

ScriptValue* free_argument(ScriptValue* result) {
  xmem_script_free(script_space_pointer(vm_argument(1)->value.w[0]));
  result->w[0] = 0;
  return result;
}

struct World {
  ScriptEnvironment* environment = nullptr;
  uint32_t functions[4] = {};  // two script functions, two host functions
  uint32_t blocks[2] = {};     // script blocks for addresses
  unsigned char init_data[64] = {};
};

void emit(CodeRecord* record, int opcode, int32_t value, int32_t extra) {
  code_emit_int(record, opcode, value, extra);
}

uint32_t define(const char* name, void (*body)(CodeRecord*)) {
  Symbol* symbol = symbol_insert(NAME_SPACE_ORDINARY, name, 20);
  if (!symbol || !symbol_allocate_slot(symbol, 1))
    return 0;
  CodeRecord code = {};
  body(&code);
  code_set_function(symbol, &code);
  code_free_tables(&code);
  code_free(&code);
  return symbol_handle(symbol);
}

bool start(World& world) {
  if (!xmem_init())
    return false;
  script_set_message_callback(ignore_message);
  world.environment = environment_create();
  if (!world.environment)
    return false;
  world.functions[0] = define("fuzz_leaf", [](CodeRecord* code) {
    emit(code, OP_LOAD_INT, -1, 1);
    emit(code, OP_INT_ADD_IMM, 1, 0);
    emit(code, OP_RETURN, 0, 0);
  });
  world.functions[1] = define("fuzz_frame", [](CodeRecord* code) {
    emit(code, OP_LOCAL_RESERVE, 1, 0);
    emit(code, OP_INT_CONST, 48, 0);
    emit(code, OP_FRAME_ALLOC, 0, 1);
    emit(code, OP_AGGREGATE_ADDRESS, 0, 8);
    emit(code, OP_STORE_SAFE_PTR, 1, 0);
    emit(code, OP_RETURN, 0, 0);
  });
  world.functions[2] = add_builtin_function("fuzz_read", read_arguments)->value.w[0];
  world.functions[3] = add_builtin_function("fuzz_free", free_argument)->value.w[0];
  for (uint32_t& block : world.blocks)
    block = script_space_address(xmem_try_alloc("", __LINE__, 256));
  for (int i = 0; i < 64; i++)
    world.init_data[i] = static_cast<unsigned char>(i * 7);
  world.environment->globals_in_use = 64;
  xmem_game_running = true;
  *pelMaxGameMem = xmem_tracked_bytes + (4u << 20);
  return true;
}

// Reads the input a few bytes at a time; zeros once it runs out.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
      v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
};

// A value for an instruction: mostly small, sometimes a script address, a
// function value or anything at all.
int32_t operand(Bytes& in, const World& world) {
  switch (in.take(1) % 8) {
    case 0:
      return int32_t(in.take(4));
    case 1:
      return int32_t(world.blocks[in.take(1) & 1] + (in.take(2) % 320) - 32);
    case 2:
      return int32_t(world.functions[in.take(1) & 3]);
    case 3:
      return -int32_t(in.take(1) % 8);
    default:
      return int32_t(in.take(1) % 16);
  }
}

int opcode_of(Bytes& in) {
  uint32_t pick = in.take(2);
  if (pick % 16 == 0)
    return int(pick % 65536);  // anything, unknown numbers included
  return OP_HALT + int(pick % (OP_LAST - OP_HALT + 1));
}

// A well-formed call of one of the world's functions, as the compiler lays
// it out, with a few arguments.
void emit_call(Bytes& in, const World& world, CodeRecord* record) {
  uint32_t function = world.functions[in.take(1) & 3];
  int32_t arguments = int32_t(in.take(1) % 4);
  ScriptValue value = {};
  value.w[0] = function;
  code_emit(record, OP_PTR_CONST, &value, 0);
  emit(record, OP_BUMP, 1, 0);
  emit(record, OP_LOCAL_RESERVE, arguments, 1);
  for (int32_t k = 0; k < arguments; k++) {
    emit(record, OP_INT_CONST, operand(in, world), 0);
    emit(record, OP_PUSH_ARG, 0, 6);
  }
  emit(record, OP_INT_CONST, arguments, 0);
  emit(record, in.take(1) & 1 ? OP_CALL : OP_CALL_HOST, 0, 1);
}

// Builds count instructions; false when one of them goes backward.
bool build(Bytes& in, const World& world, CodeRecord* record, int32_t count) {
  bool forward = true;
  bool setjmp_seen = false;
  for (int32_t i = 0; i < count; i++) {
    if (in.take(1) % 8 == 0) {
      emit_call(in, world, record);
      continue;
    }
    int opcode = opcode_of(in);
    ScriptValue value = {};
    value.i[0] = operand(in, world);
    value.i[1] = operand(in, world);
    value.i[2] = operand(in, world);
    int32_t extra = int32_t(in.take(1) % 4) - (in.take(1) == 0xFF ? 1 : 0);
    switch (opcode) {
      case OP_SWITCH: {
        int32_t cases = int32_t(in.take(1) % 4);
        SwitchTable* table = code_new_switch_table(cases);
        if (!table)
          return false;
        for (int32_t k = 0; k < table->count; k++)
          table->entries[k].i[0] = k % 2 == 0 ? int32_t(in.take(1) % 12) - 2 : operand(in, world);
        for (int32_t k = 0; k < table->count; k += 2)  // the default, then each case's offset
          if (table->entries[k].i[0] <= 0)
            forward = false;
        value = {};
        value.ptr = table;
        break;
      }
      case OP_HALT:
      case OP_SET_ARG_TYPE:
        value.ptr = nullptr;
        break;
      case OP_INIT_COPY:
        value = {};
        value.ptr = const_cast<unsigned char*>(world.init_data);
        extra = int32_t(in.take(1) % 65);
        break;
      default:
        break;
    }
    CodeShape shape = code_shape(opcode);
    if ((shape == SHAPE_JUMP || shape == SHAPE_BRANCH) && in.take(1) % 2)
      value.i[0] = int32_t(in.take(1) % 8) - 2;  // mostly near targets
    if ((shape == SHAPE_JUMP || shape == SHAPE_BRANCH) && value.i[0] <= 0)
      forward = false;
    // These may go back (a fused jump takes its offset from the next slot):
    // checked, not run.
    if (opcode == OP_FUSED_LONG_LE_JZ || (opcode == OP_LONGJMP && setjmp_seen))
      forward = false;
    setjmp_seen = setjmp_seen || opcode == OP_SETJMP;
    Instruction* instruction = code_emit(record, opcode, &value, extra);
    instruction->aux = int16_t(int8_t(in.take(1)));
  }
  return forward;
}

void release(CodeRecord* record) {
  code_free_tables(record);
  code_free(record);
  code_free_labels(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  static const bool ready = start(world);
  if (!ready || size < 2)
    return 0;
  Bytes in{data, size};
  int32_t count = 1 + int32_t(in.take(1) % 48);
  bool fuse = in.take(1) & 1;
  CodeRecord record = {};
  record.name = "fuzz";
  bool runnable = build(in, world, &record, count);
  if (fuse)
    fuse_code(record.instructions, record.count);
  CodeCheckFailure failure;
  bool accepted = code_check(record.instructions, record.count, &failure);
  if (accepted && runnable) {
    // The machine's local cells count as they grow; everything else must
    // come back to where it was.
    const MemoryRecord* cells = xmem_record(world.environment->machine_cells - ENV_FRAME_REACH);
    uint32_t bytes = xmem_tracked_bytes - cells->size, items = xmem_item_count;
    CodeRecord saved = world.environment->top_level;
    world.environment->top_level = record;
    world.environment->top_level.capacity = 0;  // borrowed
    vm_run(world.environment);
    world.environment->top_level = saved;
    if (vm_depth() != 0 || world.environment->machine_local_count != 0 ||
        code_retired_count() != 0 || xmem_tracked_bytes - cells->size != bytes ||
        xmem_item_count != items)
      __builtin_trap();
  }
  release(&record);
  return 0;
}
