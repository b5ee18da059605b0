// A start worker that fails late (an exception after its engine and status
// thread are up) takes back what it applied: the engine, the status thread,
// `connected` and the configuration file, and tells "DISCONNECTED".
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "child_process.h"
#include "hysteria2_manager.h"
#include "routed_test_support.h"
#include "text_conversion.h"

namespace {

using ::testing::ElementsAre;

constexpr char kStatusChannel[] = "kelvor_app/tunnel/hysteria2/status";

TEST(UndoFailedStart, EndsTheEngineTheTimerAndTheConnection) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  ASSERT_TRUE(messenger.Call(kStatusChannel, "listen").success);

  // An engine that runs until it is ended (the fake, recording nothing).
  const std::filesystem::path engine = routed_test::InstallFolder() / L"naive.exe";
  std::optional<LaunchedChild> child = LaunchHiddenChild(
      ChildLaunch::FromUtf8(WideToUtf8(engine.wstring()), "\"" + WideToUtf8(engine.wstring()) + "\""));
  ASSERT_TRUE(child.has_value());
  HANDLE watched = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child->process.handle(), GetCurrentProcess(),
                              &watched, SYNCHRONIZE, FALSE, 0));
  UniqueHandle engine_watch(watched);
  t.engine_process = std::move(child->process);

  const std::filesystem::path config = routed_test::FreshFolder("undo") / L"config.yaml";
  std::ofstream(config) << "auth: secret\n";
  t.config_path = WideToUtf8(config.wstring());

  // Connected, with the status thread ticking against a port nobody serves.
  routed_test::LocalHttpServer api(routed_test::Replies{{"HTTP/1.1 200 OK", "{}"}});
  t.stats_port = api.port();
  api.Close();
  t.connected = true;
  t.StartStatusTimer();
  ASSERT_TRUE(messenger.WaitForEvents(kStatusChannel, 1, std::chrono::seconds(10)));

  RoutedTunnel::WorkerProgress progress;
  progress.config_written = true;
  progress.engine_launched = true;
  progress.timer_started = true;
  t.UndoFailedStart(progress);

  EXPECT_FALSE(t.connected);
  EXPECT_FALSE(t.timer_running);
  EXPECT_FALSE(t.status_thread.joinable());
  EXPECT_FALSE(t.engine_process);
  EXPECT_EQ(WaitForSingleObject(engine_watch.get(), 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(std::filesystem::exists(config));
  const auto events = messenger.Events(kStatusChannel);
  ASSERT_FALSE(events.empty());
  EXPECT_THAT(routed_test::StatusStrings(events.back()),
              ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
}

TEST(UndoFailedStart, BeforeTheLaunchOnlyTheConfigurationGoes) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  ASSERT_TRUE(messenger.Call(kStatusChannel, "listen").success);
  const std::filesystem::path config = routed_test::FreshFolder("undo_early") / L"config.yaml";
  std::ofstream(config) << "auth: secret\n";
  t.config_path = WideToUtf8(config.wstring());

  RoutedTunnel::WorkerProgress progress;
  progress.config_written = true;
  t.UndoFailedStart(progress);

  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_FALSE(t.connected);
  ASSERT_EQ(messenger.Events(kStatusChannel).size(), 1u);
  EXPECT_THAT(routed_test::StatusStrings(messenger.Events(kStatusChannel)[0]),
              ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
}

// TUN mode can fail after tun2socks started and before it counts as
// running: the undo still ends that tun2socks.
TEST(UndoFailedStart, EndsATun2socksThatTunModeHadNotYetCounted) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  const std::filesystem::path program = routed_test::InstallFolder() / L"naive.exe";
  std::optional<LaunchedChild> child = LaunchHiddenChild(
      ChildLaunch::FromUtf8(WideToUtf8(program.wstring()), "\"" + WideToUtf8(program.wstring()) + "\""));
  ASSERT_TRUE(child.has_value());
  HANDLE watched = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child->process.handle(), GetCurrentProcess(),
                              &watched, SYNCHRONIZE, FALSE, 0));
  UniqueHandle watch(watched);
  t.tun2socks_process = std::move(child->process);
  ASSERT_FALSE(t.tun_running);

  RoutedTunnel::WorkerProgress progress;
  progress.engine_launched = true;
  progress.tun_or_proxy = true;
  t.UndoFailedStart(progress);

  EXPECT_FALSE(t.tun2socks_process);
  EXPECT_EQ(WaitForSingleObject(watch.get(), 5000), WAIT_OBJECT_0);
}

}  // namespace
