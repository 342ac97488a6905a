// Fixture of the driver tests: a fresh interpreter per test, started as the
// engine starts it (interpreter_init, the C library, its prototypes, a
// checkpoint), with the messages collected and a recording host function
// out(long) whose values land in outputs().
#pragma once

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/tracked_allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(interpreter_init(), nullptr);
    // The cap outlives the interpreter: every test starts from the default.
    *pelMaxGameMem = XMEM_DEFAULT_LIMIT;
    messages().clear();
    outputs().clear();
    script_set_message_callback(collect);
    library_register_all();
    add_builtin_function("out", record_output);
    ASSERT_EQ(library_declare_prototypes(), 0) << messages();
    ASSERT_TRUE(engine("void out(long v);"));
    ASSERT_EQ(library_declare_stdio(), 0) << messages();
    interpreter_checkpoint();
    script_execute_flag = 1;
    messages().clear();
  }

  void TearDown() override {
    xmem_game_running = false;
    *pelMaxGameMem = XMEM_DEFAULT_LIMIT;
    interpreter_shutdown();
  }

  static std::string& messages() {
    static std::string text;
    return text;
  }
  static std::vector<long>& outputs() {
    static std::vector<long> values;
    return values;
  }

  // An engine text (commands and @ allowed) and a game text.
  static bool engine(const std::string& text) { return script_parse_formatted("%s", text.c_str()) != 0; }
  static bool game(const std::string& text) { return script_compile_text(text.c_str()) != 0; }

  // The messages of a game text alone.
  static std::string messages_of(const std::string& text) {
    messages().clear();
    game(text);
    return messages();
  }

  // The value of a game text's last expression statement; it must compile
  // without a message.
  static int32_t value_of(const std::string& text) {
    messages().clear();
    EXPECT_TRUE(game(text)) << text << "\n" << messages();
    EXPECT_EQ(messages(), "") << text;
    return vm_result().i[0];
  }

  // value_of under a time limit: the run's clock is the wall's, and a busy
  // machine may hold even a short text past a short limit; a run stopped by
  // the limit is run again (20 times at most).
  static int32_t value_in_time(const std::string& text) {
    for (int run = 1;; run++) {
      messages().clear();
      bool compiled = game(text);
      if (run < 20 && messages().find("Script stopped: it ran for more than") != std::string::npos)
        continue;
      EXPECT_TRUE(compiled) << text << "\n" << messages();
      EXPECT_EQ(messages(), "") << text;
      return vm_result().i[0];
    }
  }

 private:
  static void collect(const char* text) { messages() += text; }
  static ScriptValue* record_output(ScriptValue* result) {
    outputs().push_back(vm_argument(1)->value.i[0]);
    result->w[0] = 0;
    return result;
  }
};
