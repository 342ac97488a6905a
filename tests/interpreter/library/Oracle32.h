// The 32-bit C library oracle (tests/oracles/clib_oracle32.c, a gcc -m32
// build): requests go in one batch, one answer line each. Tests that ask
// it skip first with SKIP_WITHOUT_RUN32().
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "support/Run32.h"

namespace oracle32 {

inline std::string hex(std::string_view text) {
  if (text.empty())
    return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The oracle's answer to each request, in order.
inline std::vector<std::string> ask(const std::vector<std::string>& requests) {
  char path[] = "/tmp/pel-oracle32-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string input;
  for (const std::string& request : requests)
    input += request + "\n";
  EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
  close(fd);
  std::string command = Run32Prefix().value_or("") + "'" + PEL_CLIB_ORACLE32 + "' < " + path;
  std::vector<std::string> answers;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string line;
    int c;
    while ((c = std::fgetc(pipe)) != EOF) {
      if (c == '\n') {
        answers.push_back(line);
        line.clear();
      } else {
        line += char(c);
      }
    }
    pclose(pipe);
  }
  unlink(path);
  EXPECT_EQ(answers.size(), requests.size()) << "the 32-bit oracle did not answer";
  answers.resize(requests.size());
  return answers;
}

}  // namespace oracle32
