// The state shared by the manager and its detached workers: a worker of a
// run that is over changes nothing and wakes at once; the current run's
// worker changes the state only from the state it expects.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <flutter/encodable_value.h>

#include "run_state.h"
#include "recording_sink.h"
#include "shared_event_sink.h"

namespace {

using namespace std::chrono_literals;
using plugin_test::RecordingSink;
using vpn_plugin::RunState;
using vpn_plugin::SharedEventSink;

class RunStateTest : public testing::Test {
 protected:
  void SetUp() override {
    sink->Listen(std::make_unique<RecordingSink>(&events));
    events.clear();
  }
  std::shared_ptr<SharedEventSink> sink = std::make_shared<SharedEventSink>();
  std::vector<int64_t> events;
  RunState state{sink};
};

TEST_F(RunStateTest, AnOldRunsWorkerCannotMarkANewerRun) {
  const uint64_t first = state.BeginRun();
  state.Set(1);
  state.EndRun();
  const uint64_t second = state.BeginRun();
  state.Set(1);
  int calls = 0;
  EXPECT_FALSE(state.ChangeIfCurrent(first, 1, 2, [&] { ++calls; }));
  EXPECT_FALSE(state.IsCurrent(first));
  EXPECT_TRUE(state.IsCurrent(second));
  EXPECT_TRUE(state.ChangeIfCurrent(second, 1, 2, [&] { ++calls; }));
  // Only from the expected state: a second change finds 2.
  EXPECT_FALSE(state.ChangeIfCurrent(second, 1, 2, [&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state.State(), 2);
  EXPECT_EQ(events, (std::vector<int64_t>{1, 1, 2}));
}

TEST_F(RunStateTest, NoRunIsEverCurrentAfterTheEnd) {
  EXPECT_FALSE(state.IsCurrent(0));
  const uint64_t run = state.BeginRun();
  EXPECT_NE(run, 0u);
  state.Set(1);
  state.EndRun();
  EXPECT_FALSE(state.ChangeIfCurrent(run, 1, 2, nullptr));
  EXPECT_FALSE(state.ChangeIfCurrent(0, 1, 2, nullptr));
  EXPECT_EQ(state.State(), 1);
}

TEST_F(RunStateTest, AWaitingWorkerWakesWhenItsRunEnds) {
  const uint64_t run = state.BeginRun();
  EXPECT_FALSE(state.WaitRunEnd(run, 50ms));
  const auto begin = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    state.EndRun();
  });
  EXPECT_TRUE(state.WaitRunEnd(run, 30s));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  // A run that is already over is not waited for.
  EXPECT_TRUE(state.WaitRunEnd(run, 30s));
}

}  // namespace
