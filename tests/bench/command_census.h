// What the fakes' records tell about one stretch of the connection: how
// many hidden commands KELVOR ran and which steps of its code path ran.
#pragma once

#include <cstdint>
#include <vector>

#include "kelvor/fake_records.h"

namespace kelvor::bench {

// A stretch of records: those numbered after `after_sequence` whose run
// began no later than `until_time_us` (UTC microseconds, as records are
// stamped), i.e. between a call and the event that ended it.
// With `kelvor_pid` set, a Windows tool whose parent is KELVOR itself was
// started directly, not through cmd.exe, and counts as a direct run.
struct RecordWindow {
  std::uint64_t after_sequence = 0;
  std::uint64_t until_time_us = 0;
  std::uint32_t kelvor_pid = 0;
};

struct CommandCensus {
  // cmd.exe runs: the tools that one cmd.exe started (a pipeline) count
  // once, told apart by their parent process.
  int commands = 0;
  // Windows tool runs, every member of a pipeline counted.
  int tool_runs = 0;
  // Windows tools KELVOR started itself and waited for (the gateway's
  // netsh); neither a command nor a tool run above.
  int direct_runs = 0;
  // Port-wait tries (each runs netstat once) and adapter probes.
  int port_probes = 0;
  int adapter_probes = 0;
  // WireGuard's "awg show interfaces" runs: the worker's tries for the
  // interface (started directly, not through cmd.exe).
  int interface_queries = 0;
  // Steps that are followed by a fixed pause. The engine launch is
  // Hysteria2's or NaiveProxy's, or TrustTunnel's (whose launch no pause
  // follows).
  bool engine_launched = false;
  bool tun2socks_launched = false;
  bool adapter_address_set = false;
};

// The last sequence number in `records` (0 when empty).
std::uint64_t LastSequence(const std::vector<fakes::FakeRecord>& records);

CommandCensus CountCommands(const std::vector<fakes::FakeRecord>& records, const RecordWindow& window);

}  // namespace kelvor::bench
