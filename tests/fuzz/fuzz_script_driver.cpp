// Fuzz target: any bytes as a game text (or a global-code unit) through the
// compile driver, in an interpreter that holds the C library's prelude and
// a few declarations of an earlier text for the input to meet again. A text
// that fails must leave the interpreter as it was: the same tracked bytes
// and items, the same symbols (names, types, files, cells), macros, include
// paths, string literals and source names. The name index must always match
// the chains. Nothing runs (the execute flag is clear): the roll-back is
// what this target checks. A text that compiles ends the interpreter, which
// starts afresh for the next input.
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void ignore_message(const char*) {}

ScriptValue* nothing(ScriptValue* result) {
  result->w[0] = 0;
  return result;
}

bool start() {
  if (interpreter_init() == nullptr)
    return false;
  script_set_message_callback(ignore_message);
  library_register_all();
  add_builtin_function("out", nothing);
  script_execute_flag = 0;
  library_declare_prototypes();
  library_declare_stdio();
  script_parse_formatted("%s",
                         "void out(long v); #define EARLIER 3\n"
                         "int g = 1; double d[4]; char text[8] = \"abc\"; struct S { int a; double b; } s;"
                         "typedef struct S T; T t; enum E { E1, E2 }; int f(int v) { return v + g; }"
                         "static int hidden = 2; int proto(int a);");
  interpreter_checkpoint();
  return true;
}

std::string type_text(const TypeNode* type) {
  std::string text;
  for (int guard = 0; type != nullptr && guard < 64; type = type->next, guard++) {
    text += std::to_string(type->code) + "/" + std::to_string(type->flags) + "/" +
            std::to_string(type->shares_descriptor) + "/" +
            std::to_string(reinterpret_cast<uintptr_t>(type->descriptor)) + " ";
  }
  return text;
}

std::string state() {
  std::string text;
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  if (void* stack = script_environment->free_globals.items)
    if (MemoryRecord* record = xmem_record(stack)) {
      bytes -= record->size;
      items -= 1;
    }
  text += std::to_string(bytes) + " " + std::to_string(items) + "\n";
  for (Symbol* chain : symbol_table)
    for (Symbol* symbol = chain; symbol != nullptr; symbol = symbol->next) {
      text += std::string(symbol->name) + " " + std::to_string(symbol->name_space) + " " +
              std::to_string(symbol->level) + " " + std::to_string(symbol->storage) + " " +
              std::to_string(symbol->sequence) + " " + (symbol->file ? symbol->file : "-") + " " +
              type_text(symbol->type) + std::to_string(symbol->value.w[0]) + "\n";
    }
  for (const std::string& macro : macro_listing())
    text += macro + "\n";
  for (const std::string& path : include_paths())
    text += path + "\n";
  text += std::to_string(script_environment->strings->count()) + " " + std::to_string(source_file_table.count()) +
          " " + std::to_string(preproc_input_depth) + " " + std::to_string(preproc_pointer_kind()) + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = start();
  if (!ready || size == 0)
    return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string before = state();
  int compiled = (data[0] & 1) ? script_compile_named(text.c_str(), "fuzz unit") : script_compile_text(text.c_str());
  if (!symbol_index_consistent()) {
    std::fprintf(stderr, "the name index differs from the chains\n");
    std::abort();
  }
  if (!compiled) {
    std::string after = state();
    if (after != before) {
      std::fprintf(stderr, "a failed text changed the interpreter\n--- before\n%s--- after\n%s", before.c_str(),
                   after.c_str());
      std::abort();
    }
    return 0;
  }
  interpreter_shutdown();
  ready = start();
  return 0;
}
