// The message path: formats of errors, warnings and run-time messages, the
// recovery rule (one error per stretch), and bounded formatting of long
// arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/driver/script_errors.h"

namespace {

// Captures what the script error functions send through the message callback, and checks the text,
// flags and counts they leave. The callback receives only the text, so messages collect in a
// vector outside the fixture, which SetUp empties before each test.
std::vector<std::string> errorMessages;
void collectErrorMessage(const char* text) {
  errorMessages.emplace_back(text);
}

// The flags and counters are shared by the whole process, so they are zeroed on both sides of a
// test; the line number is only saved and put back.
class ScriptErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    errorMessages.clear();
    script_set_message_callback(collectErrorMessage);
    script_error_flag = script_recovery_flag = script_message_count = 0;
    script_message_bytes = 0;
    saved_line = script_error_line;
  }
  void TearDown() override {
    script_error_flag = script_recovery_flag = script_message_count = 0;
    script_message_bytes = 0;
    script_error_line = saved_line;
    script_set_message_callback(nullptr);
  }
  int saved_line = 0;
};

TEST_F(ScriptErrors, OneErrorPerRecoveryStretchWithItsLine) {
  script_error_line = 12;
  report_error("Expected %s", " ;");
  report_error("Unknown identifier %s", "x");  // still recovering: dropped
  ASSERT_EQ(errorMessages.size(), 1u);
  // The two spaces are right: one ends "Expected " in the format, the other begins the argument "
  // ;".
  EXPECT_EQ(errorMessages[0], "Error line 12: Expected  ;\n");
  EXPECT_EQ(script_error_flag, 1);
  EXPECT_EQ(script_message_count, 1);
  // Clearing the flag by hand ends the stretch, so the next report gets through and the count goes
  // from 1 to 2.
  script_recovery_flag = 0;
  report_error("Unknown identifier %s", "y");
  EXPECT_EQ(errorMessages.size(), 2u);
  EXPECT_EQ(script_message_count, 2);
}

TEST_F(ScriptErrors, WarningsAndRunTimeMessagesSetNoFlags) {
  script_error_line = 3;
  report_warning("Failed to add path");
  message_forward("Illegal division by zero");
  ASSERT_EQ(errorMessages.size(), 2u);
  EXPECT_EQ(errorMessages[0], "Warning line 3: Failed to add path\n");
  EXPECT_EQ(errorMessages[1], "Illegal division by zero\n");
  EXPECT_EQ(script_error_flag, 0);
  EXPECT_EQ(script_recovery_flag, 0);
  EXPECT_EQ(script_message_count, 1);
}

TEST_F(ScriptErrors, LongArgumentsAreCutNotOverrun) {
  std::string name(5000, 'n');
  // Uncut, this would be 35 + 5000 + 1 = 5036 characters, so the format's own newline lies beyond
  // the cut.
  message_forward("Link error: undefined function :-> %s\n", name.c_str());
  report_error("Unknown identifier %s", name.c_str());
  ASSERT_EQ(errorMessages.size(), 2u);
  EXPECT_EQ(errorMessages[0].size(), 1023u);
  EXPECT_EQ(errorMessages[0].back(), '\n');  // a cut message still ends its line
  // A bound, not an exact size: the prefix holds a line number this test does not set.
  EXPECT_LT(errorMessages[1].size(), 1100u);
  EXPECT_EQ(errorMessages[1].back(), '\n');
}

}  // namespace
