/*
 * Lays out one KELVOR run per test through Prepare, and Launch or PrepareAndLaunch then waits
 * until its routed channels answer. Status events are pulled from the driver into events_, one
 * list per channel. Events, WaitForStatus and WaitForOneOf all append to and read that list, so an
 * event taken by one is seen by the others. Only WaitForOneOf keeps a cursor per channel in
 * one_of_checked_, and StopAndExpectDisconnectedOn moves that cursor to the stop's first event.
 * Registry and proxy state is reset before and after every test.
 */
#include "routed_fixture.h"

#include <gmock/gmock.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>


namespace kelvor::e2e {
namespace {

// The WinINET proxy values a system-proxy run changes.
constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Both SetUp and TearDown call this, so a test neither inherits nor leaves KELVOR keys or an
// enabled system proxy.
void ResetMachineState() {
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
  DeleteValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  DeleteValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride");
  // ProxyEnable is set to 0 rather than deleted, so the value stays present with proxying off.
  SetDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 0);
}

}  // namespace

bool CommandHas(const fakes::FakeRecord& record, const std::string& text) {
  return record.command_line.find(text) != std::string::npos;
}

void RoutedTest::SetUp() { ResetMachineState(); }

void RoutedTest::TearDown() {
  // Output is dumped only for a failed test that got as far as Prepare.
  if (run_ && HasFailure()) {
    // What KELVOR said and ran, to tell why.
    std::printf("---- KELVOR standard output ----\n%s\n", run_->Stdout().c_str());
    std::printf("---- KELVOR standard error ----\n%s\n", run_->Stderr().c_str());
    std::printf("---- records ----\n");
    const std::vector<fakes::FakeRecord> all = Records();
    for (const fakes::FakeRecord& r : all) {
      // Times are in milliseconds from the first record, truncated: a record 2500 µs after it
      // prints as +2ms.
      std::printf("%llu +%lldms %s pid=%u: %s\n", static_cast<unsigned long long>(r.sequence),
                  static_cast<long long>((r.time_us - all.front().time_us) / 1000), r.tool.c_str(),
                  r.pid, r.command_line.c_str());
    }
  }
  // The run is released before the reset, so the machine-state reset is the test's last step.
  run_.reset();
  ResetMachineState();
}

void RoutedTest::Prepare(const std::string& name) {
  run_ = std::make_unique<KelvorRun>(name);
  records_ = run_->folder().records();
}

void RoutedTest::Launch() {
  // A failing ASSERT returns from Launch only, and the caller goes on unless it checks for a fatal
  // failure.
  ASSERT_TRUE(run_->StartAndWaitForChannel(kHysteria2));
  ASSERT_TRUE(run_->WaitForHandler(kNaiveProxy));
  ASSERT_TRUE(run_->WaitForHandler(kOpenVpn));
  ASSERT_TRUE(run_->WaitForHandler(StatusChannel(kOpenVpn)));
}

void RoutedTest::PrepareAndLaunch(const std::string& name, const std::string& scenario,
                                  bool with_wintun) {
  Prepare(name);
  // The copy holds wintun.dll as a hard link to the build's own: it is
  // removed, never written through.
  if (!with_wintun) run().folder().Remove(L"wintun.dll");
  // The scenario is written before Launch, so it is already in place when KELVOR starts.
  fakes::WriteScenario(records(), scenario);
  Launch();
  // The start-up cleanup ends engines of the install folder and resets the
  // firewall.
  ASSERT_TRUE(WaitForStdout("[OpenVPN/native] kill switch disabled", 120s));
}

void RoutedTest::StopAndExpectDisconnectedOn(const std::string& channel) {
  const size_t before = Events(channel).size();
  ASSERT_TRUE(Call(channel, "stop").ok());
  // Moving WaitForOneOf's cursor to the pre-stop count keeps any earlier DISCONNECTED from
  // satisfying the wait below.
  one_of_checked_[channel] = before;
  ASSERT_EQ(WaitForOneOf(channel, {"DISCONNECTED"}, 10s), "DISCONNECTED");
  auto events = Events(channel);
  // The slice holds only events from the stop on. For example, [tick CONNECTED, zeros
  // DISCONNECTED] passes, while a CONNECTING before the last event fails the Each check.
  std::vector<std::vector<std::string>> after(events.begin() + before, events.end());
  // A tick sent just before the stop may come first; none comes after.
  ASSERT_FALSE(after.empty());
  EXPECT_THAT(after.back(), ::testing::ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"));
  after.pop_back();
  EXPECT_THAT(StatusWords(after), ::testing::Each(std::string("CONNECTED")));
}

std::string RoutedTest::WaitForOutcomeOn(const std::string& channel,
                                         std::chrono::milliseconds timeout) {
  return WaitForOneOf(channel, {"CONNECTED", "DISCONNECTED"}, timeout);
}

std::vector<std::string> RoutedTest::OutcomeOn(const std::string& channel) {
  std::vector<std::string> words;
  for (const std::string& word : StatusWords(Events(channel))) {
    // Only repeated CONNECTED collapses. CONNECTING, CONNECTED, CONNECTED, DISCONNECTED gives
    // CONNECTING, CONNECTED, DISCONNECTED, and a repeated DISCONNECTED stays twice.
    if (words.empty() || words.back() != word || word != "CONNECTED") words.push_back(word);
  }
  return words;
}

driver::MethodReply RoutedTest::Call(const std::string& channel, const std::string& method,
                                     const flutter::EncodableValue& arguments) {
  return driver().Invoke(channel, method, arguments, std::chrono::seconds(60));
}

void RoutedTest::Listen(const std::string& channel) {
  ASSERT_TRUE(driver().Listen(StatusChannel(channel), flutter::EncodableValue(), 10s).ok());
}

const std::vector<std::vector<std::string>>& RoutedTest::Events(const std::string& channel) {
  // The kept list only grows, with pending driver events moved into it first. Appends may
  // reallocate it, so iterators taken from the returned reference do not outlive the next wait.
  auto& kept = events_[channel];
  for (const driver::Event& event : driver().TakeEvents(StatusChannel(channel))) {
    kept.push_back(StatusStrings(event));
  }
  return kept;
}

bool RoutedTest::WaitForStatus(const std::string& channel, const std::string& word,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto& kept = events_[channel];
  // The cursor starts at 0, so a matching event received before this call returns true at once,
  // even one another wait has already seen.
  size_t checked = 0;
  for (;;) {
    for (; checked < kept.size(); ++checked) {
      if (kept[checked].size() == 6 && kept[checked][5] == word) return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Each pass waits at most the time left and appends at most one event before rescanning. A
    // wait that times out just reaches the deadline check.
    if (auto event = driver().WaitEvent(StatusChannel(channel), left)) {
      kept.push_back(StatusStrings(*event));
    }
  }
}

std::string RoutedTest::WaitForOneOf(const std::string& channel,
                                     const std::vector<std::string>& words,
                                     std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto& kept = events_[channel];
  // The cursor persists per channel, so each match is returned once. With kept [CONNECTING,
  // CONNECTED] and cursor 0, waiting for CONNECTED returns it and leaves the cursor at 2.
  size_t& checked = one_of_checked_[channel];
  for (;;) {
    for (; checked < kept.size(); ++checked) {
      if (kept[checked].size() != 6) continue;
      for (const std::string& word : words) {
        if (kept[checked][5] == word) return kept[checked++][5];
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::string();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (auto event = driver().WaitEvent(StatusChannel(channel), left)) {
      kept.push_back(StatusStrings(*event));
    }
  }
}

bool RoutedTest::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return run_->Stdout().find(text) != std::string::npos; }, timeout);
}

std::vector<std::string> RoutedTest::StdoutLines() const { return SplitLines(run_->Stdout()); }

std::vector<std::string> RoutedTest::NativeLines(const std::string& tag) const {
  const std::string marker = "[" + tag + "] ";
  std::vector<std::string> messages;
  for (const std::string& line : StdoutLines()) {
    const size_t at = line.find(marker);
    // Keeps the text after the first marker. With tag OpenVPN/native, a line ending
    // "[OpenVPN/native] kill switch disabled" yields "kill switch disabled".
    if (at != std::string::npos) messages.push_back(line.substr(at + marker.size()));
  }
  return messages;
}

void RoutedTest::ExpectNativeLinesInOrder(const std::string& tag,
                                          const std::vector<std::string>& expected) const {
  const std::vector<std::string> lines = NativeLines(tag);
  auto at = lines.begin();
  for (const std::string& text : expected) {
    // Each search starts just past the previous match, so a text listed twice needs two lines, and
    // the first miss ends the check.
    at = std::find(at, lines.end(), text);
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << text;
    ++at;
  }
}

}  // namespace kelvor::e2e
