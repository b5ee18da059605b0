// tapctl: "list" prints the adapters of the world, one "{GUID}<TAB>Name"
// line each; "create --hwid wintun --name NAME" makes the adapter NAME,
// which then exists until removed (no process owns it), and prints its
// GUID. Its failures (a refused create, a list that fails, a hang) come
// from the scenario's generic knobs.
#include <cstdint>
#include <cstdio>
#include <vector>
#include <string>

#include "fake_run.h"

namespace kelvor::fakes {
namespace {

// A stable GUID-shaped text per adapter name.
std::string AdapterGuid(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-4B1D-4E11-9A6C-%012X}", hash, hash ^ 0x5EEDu);
  return text;
}

std::string OptionValue(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return args[i + 1];
  }
  return {};
}

}  // namespace

int RunTapctl(FakeRun& run) {
  // Started bare (process tests, orphan copies): it runs until terminated.
  if (run.args.empty()) return RunEngine(run);
  const std::string command = run.args.front();
  if (command == "list") {
    for (const WorldAdapter& adapter : WorldAdapters(run.world)) {
      WriteOut(AdapterGuid(adapter.name) + "\t" + adapter.name + "\r\n");
    }
    return 0;
  }
  if (command == "create") {
    const std::string hwid = OptionValue(run.args, "--hwid");
    const std::string name = OptionValue(run.args, "--name");
    if (hwid != "wintun" && hwid != "root\\tap0901" && hwid != "tap0901") {
      WriteErr("Unknown hardware ID \"" + hwid + "\".\r\n");
      return 1;
    }
    const std::string adapter = name.empty() ? std::string("OpenVPN Wintun") : name;
    if (WorldAdapterPresent(run.world, adapter)) {
      WriteErr("Renaming adapter to \"" + adapter + "\" failed (0x800700b7).\r\n");
      return 1;
    }
    AddWorldAdapter(run.world, adapter, 0);
    WriteOut(AdapterGuid(adapter) + "\r\n");
    return 0;
  }
  WriteErr("tapctl -- Command line utility for TUN/TAP/Wintun adapter management\r\n");
  return 1;
}

}  // namespace kelvor::fakes
