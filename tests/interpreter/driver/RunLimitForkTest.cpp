// A forked child has no copy of its parent's watchdog thread: it starts one
// of its own with its first run, which stops at its limit, and the parent's
// watchdog goes on stopping the parent's runs.
#include "DriverFixture.h"

#include "interpreter/machine/run_limit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class RunLimitFork : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = vm_time_limit();
    vm_set_time_limit(20);
  }
  void TearDown() override {
    vm_set_time_limit(saved_limit_);
    DriverFixture::TearDown();
  }
  // An endless run ends with the message of the limit.
  static bool StoppedAtTheLimit() {
    std::string said = messages_of("for (;;) ;");
    return vm_last_status() == VM_FAULT &&
           said.find("Script stopped: it ran for more than 20 ms") != std::string::npos;
  }
  uint32_t saved_limit_ = 0;
};

TEST_F(RunLimitFork, AForkedChildStopsItsRunsWithAWatchdogOfItsOwn) {
  game("1;");
  ASSERT_TRUE(run_limit_watchdog_running());
  for (int round = 0; round < 2; round++) {
    // The parent forks while its watchdog sleeps: a thread still starting
    // may hold a lock of the sanitizers' allocator, which the child would
    // inherit held and its own watchdog would wait on for ever.
    auto asleep_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run_limit_watchdog_sleeping() && std::chrono::steady_clock::now() < asleep_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(run_limit_watchdog_sleeping()) << "round " << round;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool stopped = StoppedAtTheLimit() && StoppedAtTheLimit();
      _exit(stopped && run_limit_watchdog_running() ? 0 : 1);
    }
    // A child that never ends is a fault: it is killed after a minute.
    int status = 0;
    pid_t ended = 0;
    auto backstop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < backstop)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the child's run was never stopped";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
    EXPECT_TRUE(StoppedAtTheLimit()) << messages();
  }
}

}  // namespace
