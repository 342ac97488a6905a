// The look (run_limit_set_look): the one door by which a stop that only the
// embedder sees comes in, as a window's close does in the player. A look
// that raises the stop once something outside asked for it ends a run of
// every hostile shape, a long compile and a series of short runs within a
// period and the stop's own unwinding, on the thread that installed it. It
// comes at most once a period, never on another thread, and without a look
// no look bit ever rises.
#include "DriverFixture.h"

#include "interpreter/machine/code.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/text/preprocessor.h"
#include "support/HostileScripts.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace run_limit_look {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPeriodMs = 20;
// Far beyond any period: only a look that never comes reaches it.
constexpr auto kBackstop = std::chrono::seconds(10);

// What the look sees from outside: whether a stop was asked for (as a
// window's close waits in a queue), and how often it ran, where.
std::atomic<bool> asked{false};
std::atomic<int> looks{0}, looks_elsewhere{0};
pthread_t look_owner;

void look() {
  looks++;
  if (!pthread_equal(pthread_self(), look_owner))
    looks_elsewhere++;
  if (asked.load())
    vm_request_stop();
}

// The run or compile has begun: marks it, and the asker's thread asks once
// it sees the mark, as a user closes a window while a step works.
std::atomic<bool> began{false};
ScriptValue* mark_begin(ScriptValue* result) {
  began.store(true);
  began.notify_all();
  result->w[0] = 0;
  return result;
}
void mark_comment(const char*) {
  began.store(true);
  began.notify_all();
}

// Asks for the stop from its own thread once the run has begun, noting the
// processor time the caller's thread had used then; a run that never
// begins does not hold it (Join).
class Asker {
 public:
  Asker() {
    began.store(false);
    asked.store(false);
    thread_ = std::thread([this] {
      began.wait(false);
      asked_at_ = caller_.Now();
      asked.store(true);
    });
  }
  // The processor time the caller used from the ask to its return.
  ProcessorTime Join() {
    ProcessorTime back = caller_.Now();
    began.store(true);
    began.notify_all();
    thread_.join();
    return back - asked_at_;
  }

 private:
  ThreadProcessorClock caller_;
  std::thread thread_;
  ProcessorTime asked_at_{0};
};

long Ms(ProcessorTime d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

class RunLimitLook : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = vm_time_limit();
    vm_set_time_limit(0);  // only the look's stop ends these runs
    add_builtin_function("began", mark_begin);
    ASSERT_TRUE(engine("void began(void);"));
    look_owner = pthread_self();
    looks = 0;
    looks_elsewhere = 0;
    run_limit_set_look(look, kPeriodMs);
  }
  void TearDown() override {
    run_limit_set_look(nullptr, 0);
    asked.store(false);
    vm_clear_stop_request();
    preproc_comment_hook = nullptr;
    vm_set_time_limit(saved_limit_);
    DriverFixture::TearDown();
  }
  uint32_t saved_limit_ = 0;
};

// From the ask, a period of the look's pacing (wall time, which a busy
// machine lets the script's thread spend only in part) and the stop's own
// margin.
constexpr ProcessorTime kLookMargin = std::chrono::milliseconds(kPeriodMs) + kStopMargin;

TEST_F(RunLimitLook, ALookThatRaisesTheStopEndsEveryHostileShapeWithinAPeriod) {
  int shape = 0;
  for (const HostileScript& script : HostileScripts("began();")) {
    messages().clear();
    Asker asker;
    EXPECT_TRUE(game(script.text + " out(1);")) << script.name;
    ProcessorTime late = asker.Join();
    EXPECT_EQ(vm_last_status(), VM_FAULT) << script.name;
    EXPECT_NE(messages().find("Script stopped: a stop was requested"), std::string::npos)
        << script.name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << script.name;
    EXPECT_LE(late, kLookMargin) << script.name << ": " << Ms(late) << " ms of processor time";
    RecordProperty("late_ms_" + std::to_string(shape++), int(Ms(late)));
    asked.store(false);
    vm_clear_stop_request();
  }
  EXPECT_EQ(looks_elsewhere.load(), 0);
}

TEST_F(RunLimitLook, ALookThatRaisesTheStopEndsALongCompile) {
  preproc_comment_hook = mark_comment;
  messages().clear();
  Asker asker;
  EXPECT_FALSE(game(LongCompileText("/* begun */", 200000, 100)));
  ProcessorTime late = asker.Join();
  EXPECT_NE(messages().find("compilation stopped: a stop was requested"), std::string::npos)
      << messages().substr(0, 400);
  EXPECT_LE(late, kLookMargin) << Ms(late) << " ms of processor time";
  RecordProperty("late_ms", int(Ms(late)));
}

// Runs that each end long before a period passes, one after the other with
// nothing between them that looks at the stop (a function of no jump, call
// or loop, run from its code as the binding runs an action): their begins
// take the look. The test reads the request's bit itself, which takes no
// look.
TEST_F(RunLimitLook, ASeriesOfShortRunsTakesTheLookAtItsBegins) {
  ASSERT_TRUE(game("void tiny(void) { int x; x = 1; }")) << messages();
  Symbol* tiny = symbol_lookup(NAME_SPACE_ORDINARY, "tiny");
  const CodeRecord* code = tiny ? code_of_function(tiny) : nullptr;
  ASSERT_NE(code, nullptr);
  asked.store(true);
  const int before = looks.load();
  Clock::time_point backstop = Clock::now() + kBackstop;
  long runs = 0;
  while ((run_stop_request.load() & STOP_REQUESTED) == 0 && Clock::now() < backstop) {
    vm_run_code(script_environment, code);
    runs++;
  }
  EXPECT_NE(run_stop_request.load() & STOP_REQUESTED, 0u) << runs << " runs";
  EXPECT_GT(looks.load(), before);
  EXPECT_EQ(looks_elsewhere.load(), 0);
}

// For a long run's stretch of wall time, the looks come at most once a
// period (and one at its start); another thread that looks at the stop all
// the while never runs the look, and it sees no stop.
TEST_F(RunLimitLook, TheLookComesAtMostOnceAPeriodAndOnItsOwnThreadOnly) {
  std::atomic<bool> done{false};
  std::atomic<long> stops_seen{0};
  std::thread other([&] {
    while (!done.load())
      if (vm_stop_requested())
        stops_seen++;
  });
  const int before = looks.load();
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(game("int k, n = 0; for (k = 0; k < 60000000; k++) n += k & 1; out(n);")) << messages();
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  done.store(true);
  other.join();
  EXPECT_EQ(vm_last_status(), VM_DONE) << messages();
  const int taken = looks.load() - before;
  EXPECT_LE(taken, int(elapsed / kPeriodMs) + 2) << elapsed << " ms";
  if (elapsed > 10 * kPeriodMs) {
    EXPECT_GE(taken, 1) << elapsed << " ms";
  }
  EXPECT_EQ(looks_elsewhere.load(), 0);
  EXPECT_EQ(stops_seen.load(), 0);
}

// Without a look the bits stay down, and a removed look runs no more.
TEST_F(RunLimitLook, WithoutALookNoLookBitRises) {
  run_limit_set_look(nullptr, 0);
  const int before = looks.load();
  ASSERT_TRUE(game("int k, n = 0; for (k = 0; k < 20000000; k++) n += k & 1; out(n);")) << messages();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kPeriodMs));
  EXPECT_EQ(run_limit_word.load() & RUN_LOOK_DUE, 0u);
  EXPECT_EQ(run_stop_request.load() & STOP_LOOK_DUE, 0u);
  EXPECT_FALSE(vm_stop_requested());
  EXPECT_EQ(looks.load(), before);
}

}  // namespace run_limit_look
