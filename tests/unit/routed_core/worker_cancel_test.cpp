// A start worker is not held up by its waits once its start is over, and
// it leaves no configuration behind for an engine that will never read it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "hysteria2_manager.h"
#include "routed_start.h"
#include "routed_test_support.h"
#include "startup_cleanup.h"
#include "text_conversion.h"

namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

constexpr char kStatusChannel[] = "kelvor_app/tunnel/hysteria2/status";

// A start-up cleanup that lasts until it is released.
class HeldCleanup {
 public:
  HeldCleanup() {
    StartStartupCleanup([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      released_signal_.wait(lock, [this] { return released_; });
    });
  }
  ~HeldCleanup() {
    Release();
    JoinStartupCleanup();
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_signal_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_signal_;
  bool released_ = false;
};

std::filesystem::path WriteConfig(RoutedTunnel& t, const std::string& folder) {
  const std::filesystem::path config = routed_test::FreshFolder(folder) / L"config.yaml";
  std::ofstream(config) << "auth: secret\n";
  t.config_path = WideToUtf8(config.wstring());
  return config;
}

TEST(WorkerWaits, TheStartupCleanupWaitEndsWhenTheSessionMovesOn) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  HeldCleanup cleanup;

  const uint64_t session = t.session_counter.load();
  std::atomic<int> answer{-1};
  const Clock::time_point begin = Clock::now();
  std::thread worker([&] { answer = t.WaitStartupCleanupUnlessCancelled(session, 8000) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(answer.load(), -1) << "the wait did not wait for the cleanup";
  t.BeginSession();  // what a newer start or a stop does
  worker.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));

  // A current session waits until the cleanup is done, and says so.
  const uint64_t current = t.session_counter.load();
  std::thread waiter([&] { answer = t.WaitStartupCleanupUnlessCancelled(current, 20000) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cleanup.Release();
  waiter.join();
  EXPECT_EQ(answer.load(), 1);
}

TEST(WorkerLeftovers, AnEngineEndedBeforeTheLaunchTakesItsConfigurationAlong) {
  routed_test::FakeToolsOnPath tools;
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  routed_test::WatchedChild leftover = routed_test::StartLongChild();
  ASSERT_TRUE(leftover.process);
  t.engine_process = std::move(leftover.process);
  const std::filesystem::path config = WriteConfig(t, "leftover");

  StartRequest request;
  request.manager = &t;
  request.session = t.session_counter.load();
  EXPECT_TRUE(t.PrepareLaunch(request.session, request.serverAddress));
  EXPECT_FALSE(t.engine_process);
  EXPECT_TRUE(leftover.Ended(5000));
  EXPECT_FALSE(std::filesystem::exists(config));
}

// Hysteria2's and NaiveProxy's workers store the server their Start
// resolved once the old connection is down (its routes name the old one).
// OpenVPN's Start stores it itself and its worker gives none: that address
// must stay, since the kill switch lets only it through.
TEST(WorkerServerAddress, OnlyAGivenAddressReplacesTheStoredOne) {
  routed_test::FakeToolsOnPath tools;
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  struct Case {
    std::optional<std::string> given;
    const char* stored;
  };
  const Case cases[] = {
      {std::nullopt, "198.51.100.7"},
      {std::string("203.0.113.9"), "203.0.113.9"},
      {std::string(), ""},  // Start resolved nothing: no stale server either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    t.server_ip = "198.51.100.7";
    EXPECT_TRUE(t.PrepareLaunch(t.session_counter.load(), c.given));
    EXPECT_EQ(t.server_ip, c.stored);
  }
}

TEST(WorkerLeftovers, AMissingEngineLeavesNoConfigurationBehind) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  ASSERT_TRUE(messenger.Call(kStatusChannel, "listen").success);
  const std::filesystem::path config = WriteConfig(t, "missing_engine");
  t.engine_exe = WideToUtf8((routed_test::FreshFolder("missing_engine_exe") / L"hysteria2.exe").wstring());

  int said = 0;
  RoutedWorkerLines lines;
  lines.binary_missing = [&said] { ++said; };
  EXPECT_FALSE(FindEngineOrFail(t, lines));
  EXPECT_EQ(said, 1);
  EXPECT_FALSE(std::filesystem::exists(config));
  ASSERT_EQ(messenger.Events(kStatusChannel).size(), 1u);
  EXPECT_THAT(routed_test::StatusStrings(messenger.Events(kStatusChannel)[0]),
              ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
}

}  // namespace
