// What the WireGuard end-to-end tests share: KELVOR.exe with its WireGuard
// channels up, the tunnel service and the tunnel file removed before and
// after, and readers for the service, the records and the log.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "routed_fixture.h"

namespace kelvor::e2e {

inline constexpr char kWireGuard[] = "kelvor_app/tunnel/wireguard";
inline constexpr wchar_t kTunnelService[] = L"AmneziaWGTunnel$kelvor";

// A configuration with CR LF, a non-ASCII byte and a key, as the user
// interface hands it over: it must reach the file byte for byte.
inline const std::string kWgConfig =
    "[Interface]\r\nPrivateKey = oK56DE9Ue9zK76rAc8pBl6opph+1v36lm7cXXsQKrQM=\r\n"
    "Address = 10.8.0.2/32\r\n# caf\xC3\xA9\r\nJc = 4\r\n\r\n[Peer]\r\n"
    "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\r\nEndpoint = 203.0.113.5:51820\r\n";

// The service's state (SERVICE_RUNNING...), or 0 when it does not exist.
unsigned long TunnelServiceState();
// Stops and deletes the tunnel service if it exists, waiting for it to go.
void RemoveTunnelService();
// LocalAppData "\KELVOR\wireguard\kelvor.conf".
std::filesystem::path TunnelFile();

flutter::EncodableValue StartArgs(const std::string& config);

class WireGuardTest : public RoutedTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Prepare, the scenario, KELVOR started with its WireGuard channels, and
  // listening to the status stream.
  void LaunchWith(const std::string& name, const std::string& scenario = {});
  driver::MethodReply Wg(const std::string& method,
                         const flutter::EncodableValue& arguments = flutter::EncodableValue()) {
    return Call(kWireGuard, method, arguments);
  }
  std::string StatusNow();
  // Records of amneziawg with `verb` ("/installtunnelservice"...).
  std::vector<fakes::FakeRecord> ToolRuns(const std::string& tool, const std::string& verb) const;
  // Native log lines of the manager (the text after the tag).
  std::vector<std::string> LogLines() const;
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout);
  size_t CountLog(const std::string& text) const;
  // Status events from index `from` on.
  std::vector<std::vector<std::string>> EventsFrom(size_t from);
  // Waits until `count` events have come (from index 0); false at the deadline.
  bool WaitForEvents(size_t count, std::chrono::milliseconds timeout);
  // "start" with the configuration, then its "CONNECTED".
  void StartAndConnect(const std::string& config = kWgConfig);
};

}  // namespace kelvor::e2e
