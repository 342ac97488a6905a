// Text cleaning before the preprocessor: what goes outside and inside quotes.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/text/clean_text.h"

namespace {

TEST(CleanTextTest, RemovesControlAndHighBytesOutsideQuotesOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"int\tx;", "intx;"},                              // a tab is removed, not made a blank
      {"\"a\tb\"\t;", "\"a\tb\";"},                      // kept inside quotes
      {"a\r\nb\n", "a\r\nb\n"},                          // line breaks stay
      {"x\x7F\x80\xFE y", "x y"},                        // DEL and bytes above the tilde go
      {"end\xFF", "end\xFF"},                            // the end marker stays
      {"\x01\x02\x1F" "ok", "ok"},
      {"\"\xC3\xA9t\xC3\xA9\"", "\"\xC3\xA9t\xC3\xA9\""},  // UTF-8 inside a literal
      // Every double quote toggles, an escaped one too: the tab after it is
      // taken as outside quotes.
      {"\"a\\\"\tb\"", "\"a\\\"b\""},
      {"s = \"a\";\tt = 1;", "s = \"a\";t = 1;"},       // after a closed literal
      {"s = \"a\tb", "s = \"a\tb"},                    // an unclosed one keeps the rest
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    script_clean_text(text.data());
    EXPECT_STREQ(text.c_str(), c.out.c_str()) << c.in;
  }
  script_clean_text(nullptr);  // nothing happens
}

}  // namespace
