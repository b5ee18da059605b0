#include "command_census.h"

#include <array>
#include <string>
#include <string_view>

namespace kelvor::bench {
namespace {

// The programs KELVOR reaches only through "cmd.exe /C"; the engines and
// tun2socks it starts itself.
constexpr std::array<std::string_view, 7> kTools = {"netsh",   "route",      "ipconfig", "netstat",
                                                    "findstr", "powershell", "pnputil"};

bool IsTool(const fakes::FakeRecord& r) {
  for (std::string_view tool : kTools) {
    if (r.tool == tool) return true;
  }
  return false;
}

bool Has(const fakes::FakeRecord& r, std::string_view text) {
  return r.command_line.find(text) != std::string::npos;
}

}  // namespace

std::uint64_t LastSequence(const std::vector<fakes::FakeRecord>& records) {
  std::uint64_t last = 0;
  for (const fakes::FakeRecord& r : records) {
    if (r.sequence > last) last = r.sequence;
  }
  return last;
}

CommandCensus CountCommands(const std::vector<fakes::FakeRecord>& records, const RecordWindow& window) {
  CommandCensus census;
  // Records come in start order and KELVOR runs its commands one after the
  // other, so the members of one pipeline are neighbours.
  std::uint32_t previous_parent = 0;
  for (const fakes::FakeRecord& r : records) {
    if (r.sequence <= window.after_sequence || r.time_us > window.until_time_us) continue;
    if (r.tool == "hysteria2" || r.tool == "naive" || r.tool == "trusttunnel_client") census.engine_launched = true;
    if (r.tool == "tun2socks") census.tun2socks_launched = true;
    if (r.tool == "awg" && Has(r, "show interfaces")) ++census.interface_queries;
    if (!IsTool(r)) continue;
    if (window.kelvor_pid != 0 && r.parent_pid == window.kelvor_pid) {
      ++census.direct_runs;
      previous_parent = 0;
      continue;
    }
    ++census.tool_runs;
    if (r.parent_pid == 0 || r.parent_pid != previous_parent) ++census.commands;
    previous_parent = r.parent_pid;
    if (r.tool == "netstat") ++census.port_probes;
    if (r.tool == "netsh" && Has(r, "show interface")) ++census.adapter_probes;
    if (r.tool == "netsh" && Has(r, "set address")) census.adapter_address_set = true;
  }
  return census;
}

}  // namespace kelvor::bench
