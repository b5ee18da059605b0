// What the end-to-end tests of the routed managers share: KELVOR.exe in a
// fresh install folder with its three routed channels up, clean machine
// state before and after, and readers for status events and console lines.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"

namespace kelvor::e2e {

inline constexpr char kHysteria2[] = "kelvor_app/tunnel/hysteria2";
inline constexpr char kNaiveProxy[] = "kelvor_app/tunnel/naiveproxy";
inline constexpr char kOpenVpn[] = "kelvor_app/tunnel/openvpn";

inline std::string StatusChannel(const std::string& channel) { return channel + "/status"; }

// The command lines of the programs run in [begin, end), blanks at the end
// cut (cmd leaves those of a removed redirection), without the port probes'
// pipelines, whose parts record in no fixed order, and with a repeated
// adapter query counted once (tun2socks may need a moment for its adapter).
// The Wintun clean-up's long PowerShell line is cut after "-Command".
template <typename It>
std::vector<std::string> ProgramsRun(It begin, It end) {
  std::vector<std::string> lines;
  for (It r = begin; r != end; ++r) {
    if (r->tool == "netstat" || r->tool == "findstr") continue;
    std::string line = r->command_line;
    line.erase(line.find_last_not_of(' ') + 1);
    if (r->tool == "powershell") line = line.substr(0, line.find(" -Command") + 9);
    if (!lines.empty() && lines.back() == line && line.find("show interface") != std::string::npos) continue;
    lines.push_back(line);
  }
  return lines;
}

// Whether the program's command line holds `text`.
bool CommandHas(const fakes::FakeRecord& record, const std::string& text);

class RoutedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lays out the install folder under `name`; the test may change it
  // (remove a file, write a scenario) before Launch starts KELVOR.
  void Prepare(const std::string& name);
  // Starts KELVOR and waits for the three routed channels.
  void Launch();
  // Prepare, then wintun.dll beside KELVOR.exe (TUN mode possible) or not,
  // the scenario, Launch, and the start-up cleanup waited for: a start made
  // while it runs races with it.
  void PrepareAndLaunch(const std::string& name, const std::string& scenario, bool with_wintun);
  KelvorRun& run() { return *run_; }
  driver::Driver& driver() { return run_->driver(); }
  const std::filesystem::path& records() const { return records_; }
  // Every record of the run so far, in the order the programs started.
  std::vector<fakes::FakeRecord> Records() const { return fakes::ReadRecords(records_); }

  driver::MethodReply Call(const std::string& channel, const std::string& method,
                           const flutter::EncodableValue& arguments = flutter::EncodableValue());
  void Listen(const std::string& channel);
  // Every status event received so far on the channel's status stream,
  // kept across calls.
  const std::vector<std::vector<std::string>>& Events(const std::string& channel);
  // Waits for events until one has `word` as its status; false at the deadline.
  bool WaitForStatus(const std::string& channel, const std::string& word,
                     std::chrono::milliseconds timeout);
  // Waits for the first event, from the oldest not yet looked at by this
  // call, whose status is one of `words`; "" at the deadline.
  std::string WaitForOneOf(const std::string& channel, const std::vector<std::string>& words,
                           std::chrono::milliseconds timeout);
  // "stop", then its one "DISCONNECTED" with zeros; only ticks came between.
  void StopAndExpectDisconnectedOn(const std::string& channel);
  // "CONNECTED" or "DISCONNECTED", whichever ends the start first; "" at
  // the deadline.
  std::string WaitForOutcomeOn(const std::string& channel, std::chrono::milliseconds timeout);
  // The status words received so far, counting only the distinct events of
  // a start (ticks repeat "CONNECTED").
  std::vector<std::string> OutcomeOn(const std::string& channel);
  // Waits until standard output holds `text`.
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout);
  // Standard output's lines (without CR LF).
  std::vector<std::string> StdoutLines() const;
  // The messages of the native-log lines under `tag`, in order.
  std::vector<std::string> NativeLines(const std::string& tag) const;
  // Each of `expected` among the native-log lines under `tag`, in this
  // order (other lines may come between).
  void ExpectNativeLinesInOrder(const std::string& tag, const std::vector<std::string>& expected) const;

  std::unique_ptr<KelvorRun> run_;
  std::filesystem::path records_;
  std::map<std::string, std::vector<std::vector<std::string>>> events_;
  std::map<std::string, size_t> one_of_checked_;
};

}  // namespace kelvor::e2e
