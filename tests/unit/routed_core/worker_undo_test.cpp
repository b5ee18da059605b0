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

// The engine is a child that runs until it is ended. The config file holds a secret, and the
// status thread ticks against a closed port. Every progress flag is set, so the undo must take
// back each of these.
TEST(UndoFailedStart, EndsTheEngineTheTimerAndTheConnection) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager manager(&messenger);
  RoutedTunnel& t = manager.tunnel();
  ASSERT_TRUE(messenger.Call(kStatusChannel, "listen").success);

  routed_test::WatchedChild engine = routed_test::StartLongChild();
  ASSERT_TRUE(engine.process && engine.watch);
  t.engine_process = std::move(engine.process);

  const std::filesystem::path config = routed_test::FreshFolder("undo") / L"config.yaml";
  std::ofstream(config) << "auth: secret\n";
  t.config_path = WideToUtf8(config.wstring());

  // Connected, with the status thread ticking against a port nobody serves.
  routed_test::LocalHttpServer api(routed_test::Replies{{"HTTP/1.1 200 OK", "{}"}});
  t.stats_port = api.port();
  api.Close();
  t.connected = true;
  t.StartStatusTimer();
  // Waiting for a first event makes sure the status thread is running before the undo has to stop
  // and join it.
  ASSERT_TRUE(messenger.WaitForEvents(kStatusChannel, 1, std::chrono::seconds(10)));

  // The flags tell UndoFailedStart which steps the worker reached, and only those are undone.
  RoutedTunnel::WorkerProgress progress;
  progress.config_written = true;
  progress.engine_launched = true;
  progress.timer_started = true;
  t.UndoFailedStart(progress);

  EXPECT_FALSE(t.connected);
  EXPECT_FALSE(t.timer_running);
  EXPECT_FALSE(t.status_thread.joinable());
  EXPECT_FALSE(t.engine_process);
  EXPECT_TRUE(engine.Ended(5000));
  EXPECT_FALSE(std::filesystem::exists(config));
  const auto events = messenger.Events(kStatusChannel);
  ASSERT_FALSE(events.empty());
  EXPECT_THAT(routed_test::StatusStrings(events.back()),
              ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
}

// Only `config_written` is set. The file is deleted, and exactly one "DISCONNECTED" event is sent,
// with zero figures.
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
  routed_test::WatchedChild tun2socks = routed_test::StartLongChild();
  ASSERT_TRUE(tun2socks.process && tun2socks.watch);
  // The tun2socks child is stored while `tun_running` is still false. `tun_or_proxy`, not
  // `tun_running`, is what leads the undo to end it.
  t.tun2socks_process = std::move(tun2socks.process);
  ASSERT_FALSE(t.tun_running);

  RoutedTunnel::WorkerProgress progress;
  progress.engine_launched = true;
  progress.tun_or_proxy = true;
  t.UndoFailedStart(progress);

  EXPECT_FALSE(t.tun2socks_process);
  EXPECT_TRUE(tun2socks.Ended(5000));
}

}  // namespace
