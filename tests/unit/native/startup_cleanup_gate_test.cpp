// The start-up cleanup gate on gates of the tests' own: waiting with and
// without a task, the time-out, one task per gate, joining, and a task
// that throws.
#include "startup_cleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A one-way switch a task can block on.
class Release {
 public:
  // The flag is set under the lock and waiters are woken after it is released. A waiter that
  // arrives after Open sees open_ and does not block.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // The predicate wait covers spurious wakeups and a switch that is already open.
  void AwaitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Time spent inside Wait, truncated to whole milliseconds.
milliseconds TimeOf(StartupCleanupGate& gate, std::int32_t wait_ms) {
  const auto start = Clock::now();
  gate.Wait(wait_ms);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A gate whose task blocks until the test opens the release, and which is
// always let go and joined at the end.
class BlockedGate : public testing::Test {
 protected:
  // The task sets task_running_ and then blocks. TearDown must open the release before Join, or
  // the Join would never return.
  void SetUp() override {
    gate_.Start([this] {
      task_running_ = true;
      release_.AwaitOpen();
    });
  }
  void TearDown() override {
    release_.Open();
    gate_.Join();
  }

  StartupCleanupGate gate_;
  Release release_;
  std::atomic<bool> task_running_{false};
};

TEST(StartupCleanupGateTest, WaitWithoutAStartedTaskReturnsAtOnce) {
  StartupCleanupGate gate;
  EXPECT_LT(TimeOf(gate, 8000), milliseconds(200));
}

TEST_F(BlockedGate, ZeroOrNegativeTimeOutNeverWaits) {
  // Zero, negative and INT32_MIN time-outs must all return at once while the task is still
  // blocked.
  for (std::int32_t wait_ms : {0, -1, -8000, INT32_MIN}) {
    EXPECT_LT(TimeOf(gate_, wait_ms), milliseconds(200)) << wait_ms;
  }
}

TEST_F(BlockedGate, WaitGivesUpAfterItsTimeOut) {
  // The 10 ms below the time-out allows for clock granularity. The upper bound allows for a slow
  // machine.
  const milliseconds waited = TimeOf(gate_, 600);
  EXPECT_GE(waited, milliseconds(590));
  EXPECT_LT(waited, milliseconds(3000));
}

TEST_F(BlockedGate, WaitOf8000GivesUpAfterEightSecondsOnALongerTask) {
  // The blocked task outlasts the 8000 ms wait, so Wait ends on its time-out.
  const milliseconds waited = TimeOf(gate_, 8000);
  EXPECT_GE(waited, milliseconds(7990));
  EXPECT_LT(waited, milliseconds(10500));
}

TEST(StartupCleanupGateTest, WaitReturnsWhenAThreeSecondTaskEnds) {
  StartupCleanupGate gate;
  // The 3 s task ends well within the 8 s wait, so Wait returns when the task ends, at about 3000
  // ms.
  gate.Start([] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
  const milliseconds waited = TimeOf(gate, 8000);
  gate.Join();
  EXPECT_GE(waited, milliseconds(2900));
  EXPECT_LT(waited, milliseconds(5000));
}

TEST_F(BlockedGate, EveryWaiterIsReleasedWhenTheTaskEnds) {
  std::vector<std::future<milliseconds>> waiters;
  for (int i = 0; i < 4; ++i) {
    // Four waiters on separate threads, all on the same gate.
    waiters.push_back(std::async(std::launch::async, [this] { return TimeOf(gate_, 8000); }));
  }
  // Not a fixed sleep: the waiters must be inside Wait before the task ends.
  for (auto& waiter : waiters) {
    // A waiter still pending after 300 ms is blocked inside Wait.
    EXPECT_EQ(waiter.wait_for(milliseconds(300)), std::future_status::timeout);
  }
  const auto opened = Clock::now();
  release_.Open();
  for (auto& waiter : waiters) {
    // Each waiter must return within 2 s of the release opening, so the task's end wakes every
    // waiter, not just one.
    ASSERT_EQ(waiter.wait_for(milliseconds(2000)), std::future_status::ready);
    waiter.get();
  }
  EXPECT_LT(Clock::now() - opened, milliseconds(2000));
}

TEST(StartupCleanupGateTest, WaitAfterTheTaskEndedAndAfterTheJoinReturnsAtOnce) {
  StartupCleanupGate gate;
  std::atomic<bool> ran{false};
  // Once Wait has seen the task end, ran is set. Later waits return at once, both before and after
  // the Join.
  gate.Start([&] { ran = true; });
  gate.Wait(8000);
  EXPECT_TRUE(ran);
  EXPECT_LT(TimeOf(gate, 8000), milliseconds(200));
  gate.Join();
  EXPECT_LT(TimeOf(gate, 8000), milliseconds(200));
}

TEST_F(BlockedGate, OnlyTheFirstStartRunsItsTask) {
  std::atomic<bool> second_ran{false};
  // A second Start while the first task runs, and a third after the Join, are both ignored: a gate
  // runs one task in its life.
  gate_.Start([&] { second_ran = true; });
  release_.Open();
  gate_.Join();
  std::atomic<bool> third_ran{false};
  gate_.Start([&] { third_ran = true; });
  gate_.Join();
  EXPECT_FALSE(second_ran);
  EXPECT_FALSE(third_ran);
  EXPECT_TRUE(task_running_);
}

TEST(StartupCleanupGateTest, JoinWithoutATaskDoesNothingAndASecondJoinNeither) {
  StartupCleanupGate gate;
  // Join with no task does nothing, even twice. After a Start, the first Join waits and a second
  // does nothing.
  gate.Join();
  gate.Join();
  std::atomic<bool> ran{false};
  gate.Start([&] { ran = true; });
  gate.Join();
  gate.Join();
  EXPECT_TRUE(ran);
}

TEST(StartupCleanupGateTest, JoinWaitsForTheTaskToEnd) {
  StartupCleanupGate gate;
  Release release;
  std::atomic<bool> finished{false};
  gate.Start([&] {
    release.AwaitOpen();
    finished = true;
  });
  std::thread opener([&] {
    // The task finishes only after the opener fires at 300 ms, so finished being set shows that
    // Join waited for it.
    std::this_thread::sleep_for(milliseconds(300));
    release.Open();
  });
  gate.Join();
  EXPECT_TRUE(finished);
  opener.join();
}

TEST(StartupCleanupGateTest, TaskThatThrowsStillEndsTheGateAndLeavesTheProcessAlive) {
  struct Case {
    const char* name;
    std::function<void()> task;
  };
  // One task throws a std::exception and one throws a non-exception value. Each must still end the
  // gate within 2 s, and the process must keep running.
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("orphan cleanup failed"); }},
      {"other", [] { throw 42; }},
  };
  for (const Case& c : cases) {
    StartupCleanupGate gate;
    gate.Start(c.task);
    EXPECT_LT(TimeOf(gate, 8000), milliseconds(2000)) << c.name;
    gate.Join();
    EXPECT_LT(TimeOf(gate, 8000), milliseconds(200)) << c.name;
  }
}

TEST(StartupCleanupGateTest, TaskJoiningItsOwnThreadGetsTheDeadlockError) {
  StartupCleanupGate gate;
  Release started;
  std::promise<std::error_code> error;
  // started is opened only after Start returns, so the gate's thread exists before the task calls
  // Join on its own thread. The error the standard library reports for a thread joining itself
  // must reach the task. The outer Join then waits for the task normally.
  gate.Start([&] {
    started.AwaitOpen();
    try {
      gate.Join();
      error.set_value(std::error_code());
    } catch (const std::system_error& e) {
      error.set_value(e.code());
    }
  });
  started.Open();
  auto result = error.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::errc::resource_deadlock_would_occur);
  gate.Join();
}

}  // namespace
