// One run of the multi-call fake: who it is, what it was asked, what the
// scenario says, and the entry points of the tools and engines.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/fake_records.h"
#include "scenario.h"

namespace kelvor::fakes {

class RecordWriter;

struct FakeRun {
  std::string tool;                  // own file name, lower case, no ".exe"
  std::string command_line;          // UTF-8
  std::vector<std::string> args;     // argv without the program name
  std::filesystem::path world;
  RunKnobs knobs;
  FakeRecord* record = nullptr;      // null when nothing is recorded
  RecordWriter* writer = nullptr;

  // Engines that learn of a configuration file late (from inside another
  // file, say) add its copy to their record.
  void AttachConfig(const std::string& file);
};

// Output as UTF-8 bytes, flushed at once (a parent may be waiting for a marker).
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

int RunFindstr(FakeRun& run);
int RunNetstat(FakeRun& run);
int RunRoute(FakeRun& run);
int RunIpconfig(FakeRun& run);
int RunNetsh(FakeRun& run);
// Record and succeed: powershell, pnputil and any name the program does not know.
int RunQuietTool(FakeRun& run);
// Generic engine: ready (listening, adapter up) at once or as the scenario
// says, then running until terminated or until "die-after".
int RunEngine(FakeRun& run);
// hysteria2 client with its configuration, listeners and traffic API.
int RunHysteria2(FakeRun& run);
// naive with its JSON configuration and listeners.
int RunNaive(FakeRun& run);
// tun2socks with its Wintun adapter in the world.
int RunTun2socks(FakeRun& run);
// sing-box run -c CONFIG -D DIR, behaving as its configuration asks.
int RunSingBox(FakeRun& run);
// trusttunnel_client --config CONFIG, printing what the configuration's
// wish line asks for.
int RunTrustTunnel(FakeRun& run);
// amneziawg /installtunnelservice FILE and /uninstalltunnelservice NAME,
// with a real service of the service manager.
int RunAmneziawg(FakeRun& run);
// The installed tunnel service itself (and the delayed removal helper):
// started by the service manager, so it records nothing.
bool IsTunnelServiceRun(const std::string& tool, const std::vector<std::string>& args);
int RunTunnelService(const std::vector<std::string>& args);
// awg genkey, pubkey, show interfaces, show NAME transfer.
int RunAwg(FakeRun& run);
// openvpn with its profile, its log file and the handshake the scenario asks for.
int RunOpenVpn(FakeRun& run);
// tapctl's adapter list and create, on the world's adapters.
int RunTapctl(FakeRun& run);
// kelgw-gateway: key pair, or the control API with its launch counter.
int RunGateway(FakeRun& run);

}  // namespace kelvor::fakes
