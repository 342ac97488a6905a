// Fuzz target: any bytes as a game text, through cleaning (or not), the
// preprocessor and the lexer to the end of input; every text is rolled back
// afterwards so macros and symbols do not pile up between runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "interpreter/text/clean_text.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

void ignore_message(const char*) {}

bool start() {
  if (!xmem_init()) return false;
  script_set_message_callback(ignore_message);
  define_macro_text("ENGINE_CONSTANT=4096");
  define_macro_text("ENGINE_MAX(a,b)=((a)>(b)?(a):(b))");
  return preproc_startup() == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = start();
  if (!ready || size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) script_clean_text(text.data());  // stops at an embedded NUL
  int32_t length = (data[0] & 1) ? static_cast<int32_t>(std::char_traits<char>::length(text.c_str()))
                                 : static_cast<int32_t>(text.size());

  int32_t symbol_mark = symbol_counter + 1;
  PreprocMark mark = preproc_mark();
  preproc_push_string(text.data(), length, "STRING", SCRIPT_TEXT_GAME);
  lex_reset();
  for (int tokens = 0; tokens < 1000000; ++tokens) {
    int32_t code = lex_next_token();
    if (code == TOK_END) break;
    if (code == TOK_STRING_LITERAL && lex_token->value.w[0])
      xmem_free("", __LINE__, script_space_pointer(lex_token->value.w[0]));
  }
  preproc_reset_to_mark(mark);
  symbol_remove_since(symbol_mark);
  script_error_flag = 0;
  script_recovery_flag = 0;
  script_message_count = 0;
  script_message_bytes = 0;
  return 0;
}
