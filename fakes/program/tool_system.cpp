// ipconfig and netsh: the answers KELVOR reads, success for the rest.
#include "fake_run.h"
#include "record_format.h"

namespace kelvor::fakes {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

bool IsWord(const std::string& arg, std::initializer_list<std::string_view> forms) {
  std::string lower = AsciiLower(arg);
  for (std::string_view form : forms) {
    if (lower == form) return true;
  }
  return false;
}

// "netsh interface show interface [name=]NAME" answers from the world's
// adapters, and a physical "Ethernet" that always exists.
int ShowInterface(FakeRun& run, const std::vector<std::string>& rest) {
  std::optional<std::string> name;
  for (const std::string& arg : rest) {
    if (StartsWithNoCase(arg, "name=")) name = arg.substr(5);
    else if (arg.find('=') == std::string::npos && !name) name = arg;
  }
  if (!name) {
    std::string out = "\r\nAdmin State    State          Type             Interface Name\r\n";
    out += "-------------------------------------------------------------------------\r\n";
    out += "Enabled        Connected      Dedicated        Ethernet\r\n";
    for (const WorldAdapter& adapter : WorldAdapters(run.world)) {
      out += "Enabled        Connected      Dedicated        " + adapter.name + "\r\n";
    }
    WriteOut(out + "\r\n");
    return 0;
  }
  bool present = AsciiLower(*name) == "ethernet" || WorldAdapterPresent(run.world, *name);
  if (!present) {
    WriteOut("An interface with this name is not registered with the router.\r\n");
    return 1;
  }
  WriteOut("\r\n" + *name + "\r\n" +
           "   Type:                 Dedicated\r\n"
           "   Administrative state: Enabled\r\n"
           "   Connect state:        Connected\r\n");
  return 0;
}

// "netsh advfirewall firewall add|delete rule name=NAME ...": the rules
// live in the world, so a test sees which are left. Outputs and exit codes
// stay those of every other netsh command.
void KeepFirewallRule(FakeRun& run, const std::vector<std::string>& rest, bool adding) {
  for (const std::string& arg : rest) {
    if (!StartsWithNoCase(arg, "name=")) continue;
    const std::string name = arg.substr(5);
    if (adding) {
      AddWorldFirewallRule(run.world, name, run.command_line);
    } else {
      RemoveWorldFirewallRules(run.world, name);
    }
    return;
  }
}

}  // namespace

int RunIpconfig(FakeRun& run) {
  for (const std::string& arg : run.args) {
    if (AsciiLower(arg) == "/flushdns") {
      WriteOut("\r\nWindows IP Configuration\r\n\r\n"
               "Successfully flushed the DNS Resolver Cache.\r\n");
      return 0;
    }
  }
  return 0;
}

int RunNetsh(FakeRun& run) {
  const std::vector<std::string>& a = run.args;
  if (a.size() >= 3 && IsWord(a[0], {"interface", "int"}) && IsWord(a[1], {"show", "sh"}) &&
      IsWord(a[2], {"interface", "int"})) {
    return ShowInterface(run, std::vector<std::string>(a.begin() + 3, a.end()));
  }
  if (a.size() >= 4 && IsWord(a[0], {"advfirewall"}) && IsWord(a[1], {"firewall"}) &&
      IsWord(a[2], {"add", "delete"}) && IsWord(a[3], {"rule"})) {
    KeepFirewallRule(run, std::vector<std::string>(a.begin() + 4, a.end()), IsWord(a[2], {"add"}));
  }
  return 0;
}

}  // namespace kelvor::fakes
