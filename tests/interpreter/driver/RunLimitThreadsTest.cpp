// A stop request raised from another thread, as a signal handler raises it:
// it ends a run of every hostile shape, a long compile and a large block
// copy at once, holds for every later run until it is withdrawn, and needs
// no time limit. The
// watchdog thread that raises the time limit starts with the first run that
// has a limit, and stops and starts again cleanly. It sleeps when no run
// begins, and a run that begins just as it goes to sleep, or just as it
// raises the limit of the run before, meets it at the point where it holds
// (a hook holds it there, so that the meeting does not depend on timing).
#include "DriverFixture.h"

#include "interpreter/machine/run_limit.h"
#include "interpreter/text/preprocessor.h"
#include "support/HostileScripts.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Whether the run or compile has begun, and whether the stop was raised
// since (true while no requester waits).
std::atomic<bool> began{false}, raised{true};

// The run or compile has begun: the requester raises the stop now, and the
// run or compile goes on once it has, however late a busy machine lets the
// requester's thread run.
void mark_began() {
  began.store(true);
  began.notify_all();
  raised.wait(false);
}

ScriptValue* mark_begin(ScriptValue* result) {
  mark_began();
  result->w[0] = 0;
  return result;
}

void mark_comment(const char*) { mark_began(); }

// Raises the stop request from its own thread once the run or compile has
// begun, noting the processor time the caller's thread had used then.
class Requester {
 public:
  Requester() {
    began.store(false);
    raised.store(false);
    thread_ = std::thread([this] {
      began.wait(false);
      raised_ = caller_.Now();
      vm_request_stop();
      raised.store(true);
      raised.notify_all();
    });
  }
  // The processor time the caller used to come back after the request: a
  // busy machine makes the way back take longer, never work longer.
  ProcessorTime Join() {
    ProcessorTime back = caller_.Now();
    began.store(true);  // a text that never began does not hold the thread
    began.notify_all();
    thread_.join();
    return back - raised_;
  }

 private:
  ThreadProcessorClock caller_;
  std::thread thread_;
  ProcessorTime raised_{0};
};

long Ms(ProcessorTime d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// How long a test waits for what must come before it gives up: far beyond
// any run's limit, so that only a fault reaches it.
constexpr auto kBackstop = std::chrono::seconds(60);

// Holds the watchdog at points of its loop (run_limit_watchdog_hook), each
// once when armed, until the test or a script lets it go. Points by number:
// 0 before a raise of the time bit, 1 after it, 2 before it goes to sleep.
struct WatchdogGate {
  std::mutex mutex;
  std::condition_variable moved;
  bool armed[3] = {}, reached[3] = {}, released[3] = {};

  void Arm(int point) {
    std::lock_guard<std::mutex> guard(mutex);
    armed[point] = true;
    reached[point] = released[point] = false;
  }
  bool WaitReached(int point) {
    std::unique_lock<std::mutex> lock(mutex);
    return moved.wait_for(lock, kBackstop, [&] { return reached[point]; });
  }
  void Release(int point) {
    std::lock_guard<std::mutex> guard(mutex);
    released[point] = true;
    moved.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> guard(mutex);
    for (int point = 0; point < 3; point++) {
      armed[point] = false;
      released[point] = true;
    }
    moved.notify_all();
  }
};
WatchdogGate gate;

void gate_hook(RunLimitPoint point) {
  int at = int(point);
  std::unique_lock<std::mutex> lock(gate.mutex);
  if (!gate.armed[at])
    return;
  gate.armed[at] = false;
  gate.reached[at] = true;
  gate.moved.notify_all();
  gate.moved.wait_for(lock, kBackstop, [&] { return gate.released[at]; });
}

// Script side, each with the point's number: waits until the watchdog is
// held there (1 when it is); arms the point; lets the watchdog go on.
ScriptValue* gate_reached(ScriptValue* result) {
  result->w[0] = gate.WaitReached(vm_argument(1)->value.i[0]);
  return result;
}
ScriptValue* gate_arm(ScriptValue* result) {
  gate.Arm(vm_argument(1)->value.i[0]);
  result->w[0] = 1;
  return result;
}
ScriptValue* gate_open(ScriptValue* result) {
  gate.Release(vm_argument(1)->value.i[0]);
  result->w[0] = 1;
  return result;
}

// Raises a stop request if the test's run is still going after kBackstop,
// so that a run the limit misses ends the test instead of hanging it.
class StopBackstop {
 public:
  StopBackstop()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!moved_.wait_for(lock, kBackstop, [this] { return done_; }))
            vm_request_stop();
        }) {}
  ~StopBackstop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      done_ = true;
      moved_.notify_all();
    }
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  bool done_ = false;
  std::thread thread_;
};

// Raises the request as a signal handler does when a begin's store lands
// between its two steps: the word the compiler reads says stop, the bit in
// the word the machine tests does not.
ScriptValue* request_overwritten(ScriptValue* result) {
  run_stop_request.store(1);
  result->w[0] = 0;
  return result;
}

// The watchdog's two ways of meeting a begin: with the process-wide
// barrier, and without it (every begin goes the long way), each with a
// watchdog started for it.
const struct {
  const char* name;
  bool without_barrier;
} kMeetings[] = {{"with the barrier", false}, {"without the barrier", true}};

void StartWatchdogFor(bool without_barrier) {
  run_limit_shutdown();
  run_limit_without_barrier = without_barrier;
}

// The watchdog thread's context switches: how often it woke up.
long WatchdogSwitches() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "pel-run-limit")
      continue;
    std::ifstream status(task.path() / "status");
    long switches = 0;
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        switches += std::stol(line.substr(line.find(':') + 1));
    return switches;
  }
  return -1;
}

class RunLimitThreads : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = vm_time_limit();
    vm_set_time_limit(0);  // only the request can stop these runs
    add_builtin_function("began", mark_begin);
    add_builtin_function("gate_reached", gate_reached);
    add_builtin_function("gate_arm", gate_arm);
    add_builtin_function("gate_open", gate_open);
    add_builtin_function("request_overwritten", request_overwritten);
    ASSERT_TRUE(engine("void began(void); int gate_reached(int point); int gate_arm(int point);"
                       "int gate_open(int point);"
                       "void request_overwritten(void);"));
  }
  void TearDown() override {
    run_limit_watchdog_hook = nullptr;
    gate.ReleaseAll();
    if (run_limit_without_barrier)
      StartWatchdogFor(false);
    vm_clear_stop_request();
    preproc_comment_hook = nullptr;
    vm_set_time_limit(saved_limit_);
    DriverFixture::TearDown();
  }
  uint32_t saved_limit_ = 0;
};

TEST_F(RunLimitThreads, AStopRequestEndsEveryHostileShapeAtOnce) {
  int shape = 0;
  for (const HostileScript& script : HostileScripts("began();")) {
    messages().clear();
    Requester requester;
    EXPECT_TRUE(game(script.text + " out(1);")) << script.name << ": " << messages();
    ProcessorTime late = requester.Join();
    EXPECT_EQ(vm_last_status(), VM_FAULT) << script.name;
    EXPECT_NE(messages().find("Script stopped: a stop was requested"), std::string::npos)
        << script.name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << script.name;
    EXPECT_LE(late, kStopMargin) << script.name << ": " << Ms(late) << " ms of processor time";
    RecordProperty("late_ms_" + std::to_string(shape++), int(Ms(late)));
    EXPECT_EQ(vm_depth(), 0) << script.name;
    // Every later run stops too, until the request is withdrawn (a game
    // text no longer compiles; an engine text does).
    messages().clear();
    EXPECT_FALSE(game("out(3);"));
    EXPECT_TRUE(engine("for (;;) ;"));
    EXPECT_EQ(vm_last_status(), VM_FAULT) << script.name;
    EXPECT_TRUE(outputs().empty()) << script.name;
    vm_clear_stop_request();
    EXPECT_EQ(value_of("int k, sum = 0; for (k = 0; k < 10; k++) sum += k; sum;"), 45) << script.name;
  }
}

TEST_F(RunLimitThreads, AStopRequestEndsALongCompile) {
  // Lines the preprocessor skips, and a parse of millions of statements.
  const struct {
    const char* name;
    const char* key;
    std::string text;
  } compiles[] = {
      {"skipped lines", "skipped", LongCompileText("/* begun */\n#if 0", 2000000, 8) + "#endif\n"},
      {"statements", "statements", LongCompileText("/* begun */", 200000, 100)},
  };
  preproc_comment_hook = mark_comment;
  for (const auto& compile : compiles) {
    messages().clear();
    Requester requester;
    EXPECT_FALSE(game(compile.text)) << compile.name;
    ProcessorTime late = requester.Join();
    EXPECT_NE(messages().find("compilation stopped: a stop was requested"), std::string::npos)
        << compile.name << ": " << messages().substr(0, 400);
    EXPECT_LE(late, kStopMargin) << compile.name << ": " << Ms(late) << " ms of processor time";
    RecordProperty(std::string("late_ms_") + compile.key, int(Ms(late)));
    // A text compiled under the request fails at once, with one error.
    messages().clear();
    EXPECT_FALSE(game("int after_stop = 1;"));
    EXPECT_EQ(messages().find("compilation stopped: a stop was requested"),
              messages().rfind("compilation stopped: a stop was requested"))
        << messages();
    EXPECT_NE(messages().find("compilation stopped"), std::string::npos);
    EXPECT_EQ(messages().find("line 0"), std::string::npos) << messages();
    vm_clear_stop_request();
    EXPECT_EQ(value_of("6 * 7;"), 42) << compile.name;
  }
}

// A straight run that copies a large block stops between its pieces: one
// end of the block is copied, never both.
TEST_F(RunLimitThreads, AStopRequestEndsALargeBlockCopy) {
  ASSERT_TRUE(game("struct big { char bytes[8388608]; }; struct big *from = malloc(sizeof(struct big)),"
                   "*to = malloc(sizeof(struct big)); from->bytes[0] = 5; from->bytes[8388607] = 7;"))
      << messages();
  vm_request_stop();
  messages().clear();
  EXPECT_TRUE(engine("*to = *from;"));
  EXPECT_EQ(vm_last_status(), VM_FAULT);
  EXPECT_NE(messages().find("Script stopped: a stop was requested"), std::string::npos) << messages();
  vm_clear_stop_request();
  EXPECT_TRUE(engine("out(to->bytes[0] + to->bytes[8388607]); *to = *from;"
                     "out(to->bytes[0] + to->bytes[8388607]);"));
  ASSERT_EQ(outputs().size(), 2u);
  EXPECT_TRUE(outputs()[0] == 5 || outputs()[0] == 7) << outputs()[0];
  EXPECT_EQ(outputs()[1], 12);
}

TEST_F(RunLimitThreads, TheWatchdogStartsWithALimitAndStopsCleanly) {
  run_limit_shutdown();
  EXPECT_FALSE(run_limit_watchdog_running());
  EXPECT_EQ(value_of("1;"), 1);
  EXPECT_FALSE(run_limit_watchdog_running());  // no limit: no watchdog
  for (int round = 0; round < 3; round++) {
    vm_set_time_limit(20);
    messages().clear();
    EXPECT_TRUE(game("for (;;) ;"));
    EXPECT_NE(messages().find("Script stopped: it ran for more than 20 ms"), std::string::npos) << messages();
    EXPECT_TRUE(run_limit_watchdog_running());
    EXPECT_EQ(value_in_time("6 * 7;"), 42);
    run_limit_shutdown();
    EXPECT_FALSE(run_limit_watchdog_running());
  }
}

// The watchdog goes to sleep when no run began within a limit; a run that
// begins as it does (after its last look at the word, before it marks itself
// asleep) does not wake it, and is stopped at its limit all the same.
TEST_F(RunLimitThreads, ARunBegunAsTheWatchdogGoesToSleepStopsAtItsLimit) {
  vm_set_time_limit(20);
  run_limit_watchdog_hook = gate_hook;
  for (const auto& meeting : kMeetings) {
    StartWatchdogFor(meeting.without_barrier);
    gate.Arm(2);
    game("1;");  // starts the watchdog, which goes to sleep 20 ms after
    ASSERT_TRUE(gate.WaitReached(2)) << meeting.name << ": the watchdog never went to sleep";
    messages().clear();
    outputs().clear();
    {
      StopBackstop backstop;
      EXPECT_TRUE(game("if (gate_open(2)) for (;;) ; out(1);")) << messages();
    }
    EXPECT_EQ(vm_last_status(), VM_FAULT) << meeting.name;
    EXPECT_NE(messages().find("Script stopped: it ran for more than 20 ms"), std::string::npos)
        << meeting.name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << meeting.name;
  }
}

// The watchdog raises the limit of the run it timed with a compare and swap
// from the word it saw: a run that began in between (here while the watchdog
// is held just before its raise) keeps its own limit. The watchdog is then
// held after its raise until that run ends, so that nothing else can stop
// it.
TEST_F(RunLimitThreads, AnExpiryNeverReachesALaterRun) {
  vm_set_time_limit(50);
  run_limit_watchdog_hook = gate_hook;
  gate.Arm(0);
  // The first run ends while the watchdog is about to raise its limit.
  ASSERT_TRUE(game("out(gate_reached(0));")) << messages();
  ASSERT_EQ(outputs(), std::vector<long>{1}) << "the watchdog never came to the first run's deadline";
  outputs().clear();
  messages().clear();
  EXPECT_TRUE(game("int k, sum = 0; gate_arm(1); gate_open(0); out(gate_reached(1));"
                   "for (k = 0; k < 1000; k++) sum += k; out(sum); gate_open(1);"))
      << messages();
  EXPECT_EQ(vm_last_status(), VM_DONE) << messages();
  EXPECT_EQ(outputs(), (std::vector<long>{1, 499500}));
  EXPECT_EQ(messages().find("Script stopped"), std::string::npos) << messages();
}

// Thousands of short runs keep the watchdog looking; a long run after them
// is stopped at its limit.
TEST_F(RunLimitThreads, ABurstOfShortRunsThenALongOneStopsAtItsLimit) {
  vm_set_time_limit(20);
  for (const auto& meeting : kMeetings) {
    StartWatchdogFor(meeting.without_barrier);
    outputs().clear();
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(100);
    // On a busy machine a short run may itself outlast the limit.
    for (int runs = 0; runs < 2000 || Clock::now() < until; runs++)
      game("out(1); 1;");
    messages().clear();
    {
      StopBackstop backstop;
      EXPECT_TRUE(game("for (;;) ; out(2);")) << messages();
    }
    EXPECT_EQ(vm_last_status(), VM_FAULT) << meeting.name;
    EXPECT_NE(messages().find("Script stopped: it ran for more than 20 ms"), std::string::npos)
        << meeting.name << ": " << messages();
    EXPECT_EQ(std::count(outputs().begin(), outputs().end(), 2), 0) << meeting.name;
  }
}

// A request whose bit a begin overwrote is put back by the watchdog: the
// run stops on the request, long before its limit.
TEST_F(RunLimitThreads, ARequestABeginOverwroteStillStopsTheRun) {
  vm_set_time_limit(uint32_t(std::chrono::milliseconds(kBackstop).count()));
  messages().clear();
  EXPECT_TRUE(game("request_overwritten(); for (;;) ; out(1);")) << messages();
  EXPECT_EQ(run_limit_word.load() & RUN_TIME_EXPIRED, 0u) << "stopped by the limit";
  EXPECT_EQ(vm_last_status(), VM_FAULT);
  EXPECT_NE(messages().find("Script stopped: a stop was requested"), std::string::npos) << messages();
  EXPECT_TRUE(outputs().empty());
}

// With no run for a limit the watchdog sleeps and does not wake until a run
// begins; that run wakes it and is stopped at its limit.
TEST_F(RunLimitThreads, TheWatchdogSleepsWithoutRunsAndARunWakesIt) {
  vm_set_time_limit(20);
  for (const auto& meeting : kMeetings) {
    StartWatchdogFor(meeting.without_barrier);
    game("1;");
    Clock::time_point backstop = Clock::now() + kBackstop;
    while (!run_limit_watchdog_sleeping() && Clock::now() < backstop)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(run_limit_watchdog_sleeping()) << meeting.name;
    long switches = WatchdogSwitches();
    ASSERT_GE(switches, 0) << "no thread named pel-run-limit";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(WatchdogSwitches(), switches) << meeting.name << ": the sleeping watchdog woke up";
    EXPECT_TRUE(run_limit_watchdog_sleeping()) << meeting.name;
    messages().clear();
    {
      StopBackstop backstop_stop;
      EXPECT_TRUE(game("for (;;) ;")) << messages();
    }
    EXPECT_NE(messages().find("Script stopped: it ran for more than 20 ms"), std::string::npos)
        << meeting.name << ": " << messages();
    EXPECT_GT(WatchdogSwitches(), switches) << meeting.name;
  }
}

}  // namespace
