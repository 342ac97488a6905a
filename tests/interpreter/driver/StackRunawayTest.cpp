// Nests that pass the compiler's stack are refused at little cost: each is
// compiled as a game text in a child process, which must report the stack's
// message within a bound of processor time and of resident memory above
// the text. The shapes are those whose every level is cheap, so that the
// nest reaches the stack's floor: parentheses, calls, struct bodies,
// declarator parentheses, #if parentheses and macro arguments whose
// expansions nest.
#include "DriverFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/SanitizedBuild.h"
#include "../text/runaway_macros.h"

namespace {

using runaway::repeat;

struct StackRunaway {
  const char* name;
  std::string (*text)();
  const char* message;
  // Five times the least of five readings (three in the sanitizers' build)
  // on a machine at load 17 to 22, and at least 100 ms.
  double cpu_ms;
  double sanitized_cpu_ms;
};

// Every shape is nested far deeper than the stack lets any build go (the
// compile takes at most 8 MiB of it).
const StackRunaway kRunaways[] = {
    {"parentheses", [] { return "int deep = " + repeat("(", 200000) + "1" + repeat(")", 200000) + ";"; },
     "Nesting too deep for the compiler's stack", 510, 640},
    {"calls",
     [] { return "int up(int x) { return x; } int deep = " + repeat("up(", 200000) + "1" + repeat(")", 200000) + ";"; },
     "Nesting too deep for the compiler's stack", 500, 1100},
    {"struct bodies", [] { return repeat("struct { ", 100000) + "int x;" + repeat(" } m;", 100000); },
     "Nesting too deep for the compiler's stack", 1100, 8800},
    {"declarator parentheses", [] { return "int " + repeat("(", 400000) + "deep" + repeat(")", 400000) + ";"; },
     "Nesting too deep for the compiler's stack", 370, 740},
    {"#if parentheses", [] { return "#if " + repeat("(", 200000) + "1\n#endif\nint deep;"; },
     "#if expression nested too deeply for the compiler's stack", 280, 640},
    {"macro arguments", [] { return runaway::arguments_past_the_stack() + ";"; },
     "Macro expansion nested too deeply for the compiler's stack", 910, 1410},
};

// Each child may add at most 64 MiB to its resident peak, the stack it
// takes included.
constexpr long kPeakRiseKiB = 64 << 10;

struct Compiled {
  bool reported = false;
  std::string messages;
  double cpu_ms = 0;
  long peak_rise_kib = 0;
};

class StackRunawayTest : public DriverFixture {
 protected:
  // Compiles the text in a child whose processor time is cut at 120 s.
  Compiled compile_in_child(const std::string& text) {
    Compiled compiled;
    int ends[2];
    if (pipe(ends) != 0)
      return compiled;
    pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      rlimit limit{120, 120};
      setrlimit(RLIMIT_CPU, &limit);
      messages().clear();
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
      long base = StatusKiB(getpid(), "VmRSS:");
      timespec start{}, end{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
      game(text);
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
      double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
      std::string report =
          std::to_string(ms) + " " + std::to_string(StatusKiB(getpid(), "VmHWM:") - base) + "\n" + messages();
      ssize_t written = write(ends[1], report.data(), report.size());
      _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
      said.append(buffer, size_t(n));
    close(ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
      return compiled;
    compiled.reported = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                        std::sscanf(said.c_str(), "%lf %ld", &compiled.cpu_ms, &compiled.peak_rise_kib) == 2;
    size_t first_line_end = said.find('\n');
    if (first_line_end != std::string::npos)
      compiled.messages = said.substr(first_line_end + 1);
    return compiled;
  }
};

TEST_F(StackRunawayTest, ANestPastTheStackIsRefusedWithinItsTimeAndMemory) {
  for (const StackRunaway& runaway : kRunaways) {
    SCOPED_TRACE(runaway.name);
    const double cpu_bound = kSanitizedBuild ? runaway.sanitized_cpu_ms : runaway.cpu_ms;
    std::string text = runaway.text();
    Compiled least;
    for (int reading = 0; reading < 3; reading++) {
      Compiled compiled = compile_in_child(text);
      if (reading == 0 || !least.reported || (compiled.reported && compiled.cpu_ms < least.cpu_ms))
        least = compiled;
      if (!compiled.reported || compiled.cpu_ms < cpu_bound)
        break;
    }
    ASSERT_TRUE(least.reported);
    EXPECT_NE(least.messages.find(runaway.message), std::string::npos) << least.messages.substr(0, 300);
    EXPECT_LT(least.cpu_ms, cpu_bound);
    // The sanitizers' heap keeps what is freed for a while, and their
    // shadow grows with the stack: the peak says nothing of the compiler's.
    if (!kSanitizedBuild) {
      EXPECT_LT(least.peak_rise_kib, kPeakRiseKiB);
    }
    std::string key = runaway.name;
    for (char& c : key)
      if (c == ' ' || c == '#')
        c = '_';
    RecordProperty("cpu_ms_" + key, std::to_string(int(least.cpu_ms)));
    RecordProperty("peak_kib_" + key, std::to_string(least.peak_rise_kib));
  }
  // The interpreter of this process is untouched and usable.
  EXPECT_EQ(value_of("int after_runaways = 6; after_runaways * 7;"), 42);
}

}  // namespace
