// The runner's console and the library as the runner declares it.
#include "interpreter/library/console_library.h"

#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/library/script_pointer.h"
#include "interpreter/library/stdio_library.h"

#include <cstdio>

namespace {

ScriptValue console_printf(const ScriptArguments& arguments) {
  return print_to_stream(stdout, arguments, 0);
}

// Returns EOF without writing when reading the script's string stopped, and EOF without the
// newline when the text was written short. Success gives 1.
ScriptValue console_puts(const ScriptArguments& arguments) {
  ScriptText text = pointer_text(arguments.pointer(0));
  if (text.stopped)
    return integer_value(EOF);
  StreamSink sink(stdout);
  if (sink.write(text.text) < text.text.size())
    return integer_value(EOF);
  return integer_value(std::fputc('\n', stdout) == EOF ? EOF : 1);
}

ScriptValue console_putchar(const ScriptArguments& arguments) {
  // The cast keeps the low eight bits: 321 writes 65, 'A'. A script's -1 is written as 255 and
  // returned as 255, so it differs from the EOF of a failed write.
  return integer_value(std::fputc(static_cast<unsigned char>(arguments.integer(0)), stdout));
}

}  // namespace

const std::vector<std::string_view>& console_prototypes() {
  static const std::vector<std::string_view> texts = {
      "int printf(const char *fmt, ...);",
      "int puts(const char *s);",
      "int putchar(int c);",
  };
  return texts;
}

int runner_library_declare() {
  library_register_all();
  add_builtin_function("printf", library_builtin<console_printf>);
  add_builtin_function("puts", library_builtin<console_puts>);
  add_builtin_function("putchar", library_builtin<console_putchar>);
  // The execute flag is off while the prototypes and macros are declared, and the caller's value
  // is put back afterwards.
  int saved = script_execute_flag;
  script_execute_flag = 0;
  int failed = library_declare_prototypes();
  // A prototype that fails adds one to the count and the rest are still tried. Passing the text
  // through "%.*s" bounds it by its length and keeps it from being read as a format.
  for (std::string_view text : console_prototypes())
    failed += !script_parse_formatted("%.*s", int(text.size()), text.data());
  failed += library_declare_stdio();
  script_execute_flag = saved;
  return failed;
}
