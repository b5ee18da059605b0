// What the fake Windows tools would have left on a real machine: the fakes
// only record the firewall and route commands, so the state they stand for
// is replayed from the records, in the order the commands started.
#pragma once

#include <string>
#include <vector>

#include "kelvor/fake_records.h"

namespace kelvor::e2e {

struct FirewallState {
  // The last "firewallpolicy" set, or the Windows default when none was.
  std::string policy = "blockinbound,allowoutbound";
  // Rule names added and not deleted since, in the order they were added.
  std::vector<std::string> rules;
};

// netsh's "advfirewall" commands. A command still running when the records
// were read (a netsh told to hang) counts as applied: the firewall may
// well have taken it.
FirewallState ReplayFirewall(const std::vector<fakes::FakeRecord>& records);

// route's "add" and "delete" commands, as "DESTINATION MASK GATEWAY" lines.
// A delete names a destination and, optionally, its mask and gateway; it
// removes every route that matches what it names.
std::vector<std::string> ReplayRoutes(const std::vector<fakes::FakeRecord>& records);

}  // namespace kelvor::e2e
