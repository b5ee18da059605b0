// What the home gateway's end-to-end tests share: KELVOR.exe in a fresh
// install folder with the fake netsh beside it (where the gateway's netsh
// is found), the gateway's data folder cleaned before and after, and
// readers for replies, status events, the daemon's requests and records.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"
#include "kelvor/lanes/lane_adapter.h"

namespace kelvor::e2e {

inline constexpr char kGateway[] = "home_gateway_channel";
inline constexpr char kGatewayStatus[] = "home_gateway_channel/status";

// Two well-formed keys (32 bytes in Base64) and their hexadecimal forms.
inline constexpr char kKeyA[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
inline constexpr char kHexA[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
inline constexpr char kKeyB[] = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=";
inline constexpr char kHexB[] = "6465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f80818283";
inline constexpr char kGatewayKey[] = "QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI=";

flutter::EncodableValue Text(const std::string& text);
flutter::EncodableValue Map(std::initializer_list<std::pair<const char*, flutter::EncodableValue>> items);
flutter::EncodableValue PeerArg(const std::string& key, const std::string& range);

// A real adapter of the test's lane; null (and a failure) when refused.
std::unique_ptr<lanes::LaneAdapter> LaneAdapter(const std::string& name, const std::string& address);

// The all-users data folder and "\KELVOR", as the gateway's data folder.
std::filesystem::path GatewayDataFolder();
// A POST request to the daemon's control port, byte for byte.
std::string PostRequest(const std::string& path, const std::string& body);
inline constexpr char kGetStatusRequest[] =
    "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// One request the fake daemon received: its launch number and raw bytes.
struct DaemonRequest {
  int launch = 0;
  std::string raw;
};

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lays out the install folder; the test may change it before Launch.
  void Prepare(const std::string& name, const std::string& scenario = "");
  // Starts KELVOR and waits for the gateway's channels.
  void Launch();
  void PrepareAndLaunch(const std::string& name, const std::string& scenario = "") {
    Prepare(name, scenario);
    Launch();
  }
  KelvorRun& run() { return *run_; }
  driver::Driver& driver() { return run_->driver(); }
  const std::filesystem::path& records() const { return records_; }
  std::vector<fakes::FakeRecord> Records() const { return fakes::ReadRecords(records_); }
  // The records of the gateway's own netsh commands (the start-up cleanup's
  // other firewall commands left out).
  std::vector<std::string> GatewayNetshLines() const;

  driver::MethodReply Call(const std::string& method,
                           const flutter::EncodableValue& arguments = flutter::EncodableValue());
  void Listen();
  // Every status event so far, kept across calls.
  const std::vector<flutter::EncodableMap>& Events();
  // Waits until at least `count` events came.
  bool WaitForEvents(size_t count, std::chrono::milliseconds timeout);
  std::string EventState(size_t index);

  // The daemon's requests so far, in the order they came.
  std::vector<DaemonRequest> DaemonRequests() const;
  bool WaitForDaemonRequests(size_t count, std::chrono::milliseconds timeout) const;
  // Replaces a file of the install folder by text that is no program.
  void ReplaceWithNonProgram(const std::string& file);
  // Puts a file of the built install folder back.
  void Restore(const std::string& file);
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until the start-up cleanup has run: it ends engines of the
  // install folder (the exit clients among them) and resets the firewall.
  void WaitForStartupCleanup();
  std::string Exe(const std::string& file) { return Utf8Path(run().folder().root() / file); }

  std::unique_ptr<KelvorRun> run_;
  std::filesystem::path records_;
  std::vector<flutter::EncodableMap> events_;
};

}  // namespace kelvor::e2e
