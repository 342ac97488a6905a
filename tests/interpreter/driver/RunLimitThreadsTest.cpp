// A stop request raised from another thread, as a signal handler raises it:
// it ends a run of every hostile shape, a long compile and a large block
// copy at once, holds for every later run until it is withdrawn, and needs
// no time limit. The
// watchdog thread that raises the time limit starts with the first run that
// has a limit, and stops and starts again cleanly.
#include "DriverFixture.h"

#include "interpreter/machine/run_limit.h"
#include "interpreter/text/preprocessor.h"
#include "support/HostileScripts.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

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

class RunLimitThreads : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = vm_time_limit();
    vm_set_time_limit(0);  // only the request can stop these runs
    add_builtin_function("began", mark_begin);
    ASSERT_TRUE(engine("void began(void);"));
  }
  void TearDown() override {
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

}  // namespace
