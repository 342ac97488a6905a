// Shared set-up of the script-text tests: a fresh preprocessor, a message
// collector, and helpers that run a text through the preprocessor (lines)
// or the whole front end (tokens).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/text/source_table.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"

inline std::vector<std::string>& script_messages() {
  static std::vector<std::string> messages;
  return messages;
}

inline void collect_script_message(const char* text) { script_messages().push_back(text); }

// One token as the tests compare it: code and a printable value.
struct TokenDump {
  int32_t code;
  std::string value;
  bool operator==(const TokenDump&) const = default;
};

inline void PrintTo(const TokenDump& token, std::ostream* os) { *os << "{" << token.code << ", \"" << token.value << "\"}"; }

class ScriptTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xmem_init());
    preproc_shutdown();
    ASSERT_EQ(preproc_startup(), 1);
    script_set_message_callback(collect_script_message);
    script_messages().clear();
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    script_message_bytes = 0;
    symbol_mark_ = symbol_counter + 1;
  }

  void TearDown() override {
    symbol_remove_since(symbol_mark_);
    preproc_shutdown();
    intern_table_clear(&source_file_table);
    script_set_message_callback(nullptr);
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    script_message_bytes = 0;
  }

  void push(const std::string& text, ScriptTextOrigin origin = SCRIPT_TEXT_GAME) {
    text_ = text;
    ASSERT_NE(preproc_push_string(text_.data(), static_cast<int32_t>(text_.size()), "STRING", origin), nullptr);
  }

  // The preprocessed lines of a text, one per output line, without the end mark.
  std::vector<std::string> lines(const std::string& text) {
    push(text);
    std::vector<std::string> result;
    for (int guard = 0; guard < 10000000; ++guard) {
      std::string line = preproc_next_line();
      bool last = !line.empty() && line.back() == '\xFF';
      if (last) line.pop_back();
      if (!last || !line.empty()) result.push_back(line);
      if (last) break;
    }
    return result;
  }

  // The preprocessed text with lines joined by newlines.
  std::string preprocess(const std::string& text) {
    std::string joined;
    for (const std::string& line : lines(text)) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    return joined;
  }

  // Every token of a text up to the end of input, with its value.
  std::vector<TokenDump> tokens(const std::string& text, size_t limit = 100000) {
    push(text);
    lex_reset();
    std::vector<TokenDump> result;
    while (result.size() < limit) {
      int32_t code = lex_next_token();
      if (code == TOK_END) break;
      result.push_back({code, describe(code)});
    }
    return result;
  }

  static std::string describe(int32_t code) {
    const ScriptValue& value = lex_token->value;
    char buffer[64];
    switch (code) {
      case TOK_INT_CONSTANT:
      case TOK_LONG_CONSTANT:
      case TOK_CHAR_CONSTANT:
        return std::to_string(value.i[0]);
      case TOK_UINT_CONSTANT:
      case TOK_ULONG_CONSTANT:
        return std::to_string(value.w[0]);
      case TOK_FLOAT_CONSTANT:
      case TOK_DOUBLE_CONSTANT:
        std::snprintf(buffer, sizeof buffer, "%.9g", value.d);
        return buffer;
      case TOK_STRING_LITERAL: {
        if (!value.w[0]) return "<refused>";
        const char* block = static_cast<const char*>(script_space_pointer(value.w[0]));
        std::string bytes(block, value.w[2] - value.w[0] - 1);
        EXPECT_EQ(value.w[1], value.w[0]);
        EXPECT_EQ(block[bytes.size()], 0);
        xmem_free("", __LINE__, const_cast<char*>(block));
        return bytes;
      }
      case TOK_IDENTIFIER:
      case TOK_TYPE_NAME:
        return static_cast<Symbol*>(value.ptr)->name;
      default:
        return "";
    }
  }

  std::string messages() const {
    std::string all;
    for (const std::string& message : script_messages()) all += message;
    return all;
  }

  // A message expected among the collected ones, or "" for none at all.
  void expect_message(const char* message) const {
    if (*message) EXPECT_NE(messages().find(message), std::string::npos) << messages();
    else EXPECT_EQ(messages(), "");
  }

  int32_t symbol_mark_ = 0;
  std::string text_;
};
