/*
 * Rebuilds the firewall and route table that the recorded netsh and route commands would have
 * left, by replaying their records in the order given. Both replays pass each record's arguments
 * through Arguments and then match keywords at fixed positions. ReplayFirewall keeps a policy and
 * a list of rule names, and ReplayRoutes keeps a list of destination, mask and gateway entries
 * that it returns as text lines. Nothing is kept between calls.
 */
#include "machine_replay.h"

#include <algorithm>
#include <cctype>

namespace kelvor::e2e {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The arguments after the program, lower case except the rule names, which
// netsh compares as they are written.
std::vector<std::string> Arguments(const fakes::FakeRecord& record) {
  std::vector<std::string> args;
  for (size_t i = 1; i < record.argv.size(); ++i) {
    const std::string& arg = record.argv[i];
    // The prefix is compared in lower case, so an argument such as NAME=Foo or name=Foo is kept
    // exactly as written.
    args.push_back(Lower(arg.substr(0, 5)) == "name=" ? arg : Lower(arg));
  }
  return args;
}

std::string RuleName(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // A prefix test: the first argument that starts with "name=" gives the name.
    if (arg.rfind("name=", 0) == 0) {
      std::string name = arg.substr(5);
      // A quote that reached argv as it is (a command line built by hand).
      name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
      return name;
    }
  }
  // An empty result makes ReplayFirewall skip the command.
  return {};
}

struct Route {
  std::string destination;
  std::string mask;
  std::string gateway;
};

}  // namespace

FirewallState ReplayFirewall(const std::vector<fakes::FakeRecord>& records) {
  FirewallState state;
  for (const fakes::FakeRecord& record : fakes::RecordsOf(records, "netsh")) {
    const std::vector<std::string> args = Arguments(record);
    if (args.empty() || args[0] != "advfirewall") continue;
    // For example, "advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound" sets
    // the policy from args[4]; the profile in args[2] is not looked at.
    if (args.size() >= 5 && args[1] == "set" && args[3] == "firewallpolicy") {
      state.policy = args[4];
      continue;
    }
    // From here on, args[2] holds the verb, add or delete.
    if (args.size() < 4 || args[1] != "firewall" || args[3] != "rule") continue;
    const std::string name = RuleName(args);
    auto& rules = state.rules;
    if (args[2] == "add" && !name.empty()) {
      rules.push_back(name);
    } else if (args[2] == "delete" && !name.empty()) {
      // Removes every entry with that name, duplicates included.
      rules.erase(std::remove(rules.begin(), rules.end(), name), rules.end());
    }
  }
  return state;
}

std::vector<std::string> ReplayRoutes(const std::vector<fakes::FakeRecord>& records) {
  std::vector<Route> table;
  for (const fakes::FakeRecord& record : fakes::RecordsOf(records, "route")) {
    const std::vector<std::string> args = Arguments(record);
    if (args.size() < 2) continue;
    Route named{args[1], "", ""};
    size_t at = 2;
    if (args.size() > at + 1 && args[at] == "mask") {
      named.mask = args[at + 1];
      at += 2;
    }
    // A metric or if keyword in the gateway slot means no gateway was given.
    if (args.size() > at && args[at] != "metric" && args[at] != "if") named.gateway = args[at];
    if (args[0] == "add") {
      // An add without a mask is stored as a host route.
      if (named.mask.empty()) named.mask = "255.255.255.255";
      table.push_back(named);
    } else if (args[0] == "delete") {
      table.erase(std::remove_if(table.begin(), table.end(),
                                 [&](const Route& r) {
                                   return r.destination == named.destination &&
                                          (named.mask.empty() || r.mask == named.mask) &&
                                          (named.gateway.empty() || r.gateway == named.gateway);
                                 }),
                  table.end());
    }
  }
  std::vector<std::string> lines;
  // A route without a gateway ends in a trailing space.
  for (const Route& r : table) lines.push_back(r.destination + " " + r.mask + " " + r.gateway);
  return lines;
}

}  // namespace kelvor::e2e
