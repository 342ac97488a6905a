// The script heap and number conversions.
#include "interpreter/library/stdlib_library.h"

#include "interpreter/driver/environment.h"
#include "interpreter/library/number_conversion.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <cstdlib>
#include <string>

namespace {

ScriptValue block_value(void* block, size_t size) {
  if (block == nullptr)
    return ScriptValue{};
  return pointer_value(pointer_to_block(script_space_address(block), static_cast<uint32_t>(size)));
}

}  // namespace

ScriptValue stdlib_malloc(const ScriptArguments& arguments) {
  uint32_t size = arguments.word(0);
  return block_value(xmem_script_alloc(size), size);
}

ScriptValue stdlib_calloc(const ScriptArguments& arguments) {
  // The product in 64 bits: one above 32 bits is refused by the allocator.
  uint64_t size = uint64_t(arguments.word(0)) * arguments.word(1);
  return block_value(xmem_script_alloc(static_cast<size_t>(size)), static_cast<size_t>(size));
}

ScriptValue stdlib_realloc(const ScriptArguments& arguments) {
  uint32_t address = arguments.pointer(0).address;
  uint32_t size = arguments.word(1);
  if (address == 0)
    return block_value(xmem_script_alloc(size), size);
  return block_value(xmem_script_realloc(script_space_pointer(address), size), size);
}

ScriptValue stdlib_free(const ScriptArguments& arguments) {
  uint32_t address = arguments.pointer(0).address;
  if (address != 0)
    xmem_script_free(script_space_pointer(address));
  return integer_value(0);
}

ScriptValue stdlib_atoi(const ScriptArguments& arguments) {
  return integer_value(
      with_terminated_text(pointer_text(arguments.pointer(0)), [](const char* text) { return atoi32(text); }));
}

ScriptValue stdlib_atof(const ScriptArguments& arguments) {
  return real_value(with_terminated_text(pointer_text(arguments.pointer(0)),
                                         [](const char* text) { return std::strtod(text, nullptr); }));
}

ScriptValue stdlib_atol(const ScriptArguments& arguments) {
  return stdlib_atoi(arguments);
}

void register_stdlib() {
  add_builtin_function("malloc", library_builtin<stdlib_malloc>);
  add_builtin_function("calloc", library_builtin<stdlib_calloc>);
  add_builtin_function("realloc", library_builtin<stdlib_realloc>);
  add_builtin_function("free", library_builtin<stdlib_free>);
  add_builtin_function("atoi", library_builtin<stdlib_atoi>);
  add_builtin_function("atof", library_builtin<stdlib_atof>);
  add_builtin_function("atol", library_builtin<stdlib_atol>);
}
