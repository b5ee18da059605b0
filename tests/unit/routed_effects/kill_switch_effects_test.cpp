// The kill switch against the fake netsh: the rule commands in order, the
// crash marker around them, and the wait for the start-up cleanup, which a
// newer start or a stop cuts short.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects_fixture.h"
#include "hysteria2_manager.h"
#include "kill_switch.h"
#include "naive_proxy_manager.h"
#include "open_vpn_manager.h"
#include "startup_cleanup.h"

namespace effects_test {
namespace {

using Lines = std::vector<std::string>;

bool KillSwitchMarked() { return ReadUserDword(kMarkerKey, "KillSwitchActive") == 1u; }

TEST_F(EffectsTest, KillSwitchAppliesItsRulesOnceAndRemovesThemAll) {
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  EXPECT_TRUE(EnableKillSwitch(*t, t->session_counter.load()));
  EXPECT_TRUE(t->kill_switch_active);
  EXPECT_TRUE(KillSwitchMarked());
  const Lines enable = AsToolSees(
      KillSwitchEnableCommands(kHysteria2KillSwitch, "203.0.113.7", "10.255.1.2", t->engine_exe, t->tun2socks_exe));
  ASSERT_EQ(enable.size(), 9u);
  EXPECT_EQ(ToolCommandLines(), enable);

  // Already applied: a reconnect to another server keeps the rules as they are.
  t->server_ip = "198.51.100.4";
  EXPECT_TRUE(EnableKillSwitch(*t, t->session_counter.load()));
  EXPECT_EQ(ToolCommandLines(), enable);

  DisableKillSwitch(*t);
  EXPECT_FALSE(t->kill_switch_active);
  EXPECT_FALSE(ReadUserDword(kMarkerKey, "KillSwitchActive").has_value());
  Lines expected = enable;
  for (const std::string& line : AsToolSees(KillSwitchDisableCommands(kHysteria2KillSwitch))) {
    expected.push_back(line);
  }
  EXPECT_EQ(ToolCommandLines(), expected);
}

TEST_F(EffectsTest, KillSwitchRulesNameEachEnginesOwnPrefixAndPrograms) {
  struct Case {
    const RoutedEngine* engine;
    const KillSwitchProfile* profile;
    std::size_t enable_commands;
    std::size_t disable_commands;
  };
  const Case cases[] = {
      {&kHysteria2Engine, &kHysteria2KillSwitch, 9, 12},
      {&kNaiveProxyEngine, &kNaiveProxyKillSwitch, 8, 11},
      {&kOpenVpnEngine, &kOpenVpnKillSwitch, 8, 13},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->rule_prefix);
    TestTunnel t(*c.engine, scratch_);
    EXPECT_EQ(&KillSwitchProfileOf(*t), c.profile);
    EXPECT_STREQ(c.profile->rule_prefix, c.engine->kill_switch_prefix);
    t->server_ip = "192.0.2.9";
    EXPECT_TRUE(EnableKillSwitch(*t, t->session_counter.load()));
    DisableKillSwitch(*t);
    Lines expected = AsToolSees(
        KillSwitchEnableCommands(*c.profile, "192.0.2.9", t->tun_ip, t->engine_exe, t->tun2socks_exe));
    EXPECT_EQ(expected.size(), c.enable_commands);
    Lines disable = AsToolSees(KillSwitchDisableCommands(*c.profile));
    EXPECT_EQ(disable.size(), c.disable_commands);
    expected.insert(expected.end(), disable.begin(), disable.end());
    const Lines all = ToolCommandLines();
    ASSERT_EQ(all.size(), seen + expected.size());
    EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), expected);
    seen = all.size();
  }
}

// cmd expands %NAME% even between double quotes: from an install folder
// named like this the program rules would name another program, which the
// firewall would then let through.
TEST_F(EffectsTest, KillSwitchProgramRulesReachNetshUnexpandedFromAPercentFolder) {
  ASSERT_TRUE(SetEnvironmentVariableA("WORLD_MARK", "EXPANDED"));
  const std::string folder = (scratch_ / "w%WORLD_MARK%x").string();
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  t->engine_exe = folder + "\\hysteria2.exe";
  t->tun2socks_exe = folder + "\\tun2socks.exe";
  EXPECT_TRUE(EnableKillSwitch(*t, t->session_counter.load()));
  DisableKillSwitch(*t);
  SetEnvironmentVariableA("WORLD_MARK", nullptr);

  Lines expected = AsToolSees(
      KillSwitchEnableCommands(kHysteria2KillSwitch, "203.0.113.7", "10.255.1.2", t->engine_exe, t->tun2socks_exe));
  for (const std::string& line : AsToolSees(KillSwitchDisableCommands(kHysteria2KillSwitch))) {
    expected.push_back(line);
  }
  const auto records = Records();
  EXPECT_EQ(CommandLines(records), expected);
  std::vector<std::string> programs;
  for (const auto& record : records) {
    EXPECT_EQ(record.tool, "netsh");
    EXPECT_EQ(record.command_line.find("EXPANDED"), std::string::npos) << record.command_line;
    for (const std::string& argument : record.argv) {
      if (argument.rfind("program=", 0) == 0) programs.push_back(argument);
    }
  }
  EXPECT_EQ(programs, (Lines{"program=" + t->engine_exe, "program=" + t->tun2socks_exe}));
}

TEST_F(EffectsTest, KillSwitchRefusalChangesNothing) {
  struct Case {
    const RoutedEngine* engine;
    const char* server_ip;
    const char* tun_ip;
    const char* line;  // on standard error
  };
  const Case cases[] = {
      {&kHysteria2Engine, "", "10.255.1.2", "KELVOR Hysteria2: kill-switch refused \xE2\x80\x94 no resolved server IP\n"},
      {&kHysteria2Engine, "203.0.113.7 dir=in", "10.255.1.2",
       "KELVOR Hysteria2: kill-switch refused \xE2\x80\x94 no resolved server IP\n"},
      {&kNaiveProxyEngine, "203.0.113.7", "", "KELVOR NaiveProxy: kill-switch refused \xE2\x80\x94 no TUN IP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestTunnel t(*c.engine, scratch_);
    t->server_ip = c.server_ip;
    t->tun_ip = c.tun_ip;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(EnableKillSwitch(*t, t->session_counter.load()));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
    EXPECT_FALSE(t->kill_switch_active);
    EXPECT_FALSE(ReadUserDword(kMarkerKey, "KillSwitchActive").has_value());
  }
  EXPECT_EQ(ToolCommandLines(), Lines{});
}

// The disable is also the start-up reset: it runs in full on a machine that
// never had a kill switch, and leaves the policy and marker clean.
TEST_F(EffectsTest, KillSwitchDisableWithNothingAppliedStillResetsEverything) {
  TestTunnel t(kHysteria2Engine, scratch_);
  const DWORD one = 1;
  RegSetKeyValueA(HKEY_CURRENT_USER, kMarkerKey, "KillSwitchActive", REG_DWORD, &one, sizeof one);
  DisableKillSwitch(*t);
  EXPECT_EQ(ToolCommandLines(), AsToolSees(KillSwitchDisableCommands(kHysteria2KillSwitch)));
  EXPECT_FALSE(ReadUserDword(kMarkerKey, "KillSwitchActive").has_value());
  EXPECT_FALSE(t->kill_switch_active);
}

// One process per test: the process's start-up gate is this test's own.
TEST_F(EffectsTest, KillSwitchWaitsForTheStartupCleanupBeforeTouchingTheFirewall) {
  std::mutex mutex;
  std::condition_variable released_signal;
  bool released = false;
  StartStartupCleanup([&] {
    std::unique_lock<std::mutex> lock(mutex);
    released_signal.wait(lock, [&] { return released; });
  });

  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  const uint64_t session = t->session_counter.load();
  std::atomic<bool> enabled{false};
  std::thread worker([&] { enabled = EnableKillSwitch(*t, session); });
  // Long enough for a netsh run, well short of the 8000 ms bound.
  EXPECT_FALSE(PollUntil([&] { return enabled.load() || !Records().empty(); }, std::chrono::milliseconds(1500)));
  EXPECT_FALSE(KillSwitchMarked());
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  released_signal.notify_all();
  worker.join();
  EXPECT_TRUE(enabled);
  EXPECT_EQ(ToolCommandLines().size(), 9u);
  JoinStartupCleanup();
  DisableKillSwitch(*t);
}

TEST_F(EffectsTest, KillSwitchWaitForTheStartupCleanupIsBounded) {
  std::mutex mutex;
  std::condition_variable released_signal;
  bool released = false;
  StartStartupCleanup([&] {
    std::unique_lock<std::mutex> lock(mutex);
    released_signal.wait(lock, [&] { return released; });
  });
  TestTunnel t(kHysteria2Engine, scratch_);
  t->server_ip = "203.0.113.7";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(EnableKillSwitch(*t, t->session_counter.load()));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(7900));
  EXPECT_TRUE(t->kill_switch_active);
  EXPECT_EQ(ToolCommandLines().size(), 9u);
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  released_signal.notify_all();
  JoinStartupCleanup();
  DisableKillSwitch(*t);
}

// One process per test, as above. A worker whose start is over while the
// kill switch waits must not add rules for a connection nobody will stop,
// nor hold the newer start or the stop (which join it) for the whole bound.
TEST_F(EffectsTest, KillSwitchWaitEndsWithNothingAppliedWhenTheStartIsOver) {
  std::mutex mutex;
  std::condition_variable released_signal;
  bool released = false;
  StartStartupCleanup([&] {
    std::unique_lock<std::mutex> lock(mutex);
    released_signal.wait(lock, [&] { return released; });
  });

  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    void (*move_on)(RoutedTunnel& tunnel);
  };
  const Case cases[] = {
      {"a newer start", [](RoutedTunnel& tunnel) { tunnel.BeginSession(); }},
      {"a stop", [](RoutedTunnel& tunnel) { tunnel.Stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTunnel t(kHysteria2Engine, scratch_);
    t->server_ip = "203.0.113.7";
    t->kill_switch_enabled = true;
    const uint64_t session = t->session_counter.load();
    std::atomic<int> answer{-1};
    Clock::time_point ended{};
    // On the start thread, where a worker runs: both the newer start and the
    // stop join it.
    t->start_thread = std::thread([&] {
      answer = EnableKillSwitch(*t, session) ? 1 : 0;
      ended = Clock::now();
    });
    EXPECT_FALSE(PollUntil([&] { return answer.load() != -1; }, std::chrono::milliseconds(500)))
        << "the kill switch did not wait for the start-up cleanup";
    const Clock::time_point moved_on = Clock::now();
    c.move_on(*t);
    ASSERT_FALSE(t->start_thread.joinable());
    EXPECT_EQ(answer.load(), 0);
    // The wait goes in 50 ms slices; 8000 ms would be the bound run out.
    EXPECT_LT(ended - moved_on, std::chrono::milliseconds(2000));
    EXPECT_FALSE(t->kill_switch_active);
    EXPECT_FALSE(KillSwitchMarked());
  }
  EXPECT_THAT(CommandLines(kelvor::fakes::RecordsOf(Records(), "netsh")), ::testing::IsEmpty());

  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  released_signal.notify_all();
  JoinStartupCleanup();
}

}  // namespace
}  // namespace effects_test
