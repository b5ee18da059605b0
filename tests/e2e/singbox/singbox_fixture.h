// KELVOR.exe in a fresh install folder with the sing-box channels up, the
// status events as they arrived (with their arrival time), and readers for
// the fake engine's records and the console.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"

namespace kelvor::e2e {

inline constexpr char kSingBox[] = "kelvor_app/tunnel/singbox";
inline constexpr char kSingBoxStatus[] = "kelvor_app/tunnel/singbox/status";

struct TimedEvent {
  std::chrono::steady_clock::time_point at;
  std::vector<std::string> strings;  // the six strings; empty when not a status event
  const std::string& word() const;
};

// A configuration for the fake engine: a small sing-box document whose
// "kelvor_fake" member carries `wishes` (see docs/fakes.md).
std::string FakeConfig(const std::string& wishes);

class SingBoxTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Lays out the install folder; the test may add files before Launch.
  void Prepare(const std::string& name);
  // Starts KELVOR, waits for the sing-box channels and listens to the
  // status stream.
  void Launch(LaunchOptions options = {});

  KelvorRun& run() { return *run_; }
  const std::filesystem::path& records() const { return records_; }
  std::vector<fakes::FakeRecord> Engines() const;

  driver::MethodReply Call(const std::string& method,
                           const flutter::EncodableValue& arguments = flutter::EncodableValue());
  driver::MethodReply StartWith(const flutter::EncodableValue& config);
  std::string Status();
  std::string DumpLogs();

  std::vector<TimedEvent> Events() const;
  size_t EventCount() const;
  // Waits until the event at index `index` has arrived; false at the deadline.
  bool WaitForEventCount(size_t count, std::chrono::milliseconds timeout);
  // Index of the first event at or after `from` with this word; waits for it.
  // -1 at the deadline.
  std::ptrdiff_t WaitForWord(const std::string& word, size_t from, std::chrono::milliseconds timeout);
  // The events from `from` on.
  std::vector<TimedEvent> EventsFrom(size_t from) const;

  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout);
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout);
  std::vector<std::string> StdoutLines() const { return SplitLines(run_->Stdout()); }

  std::filesystem::path ConfigFile() const { return EngineDataFolder("singbox") / L"config.json"; }

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<TimedEvent> events;
  };
  std::unique_ptr<KelvorRun> run_;
  std::filesystem::path records_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace kelvor::e2e
