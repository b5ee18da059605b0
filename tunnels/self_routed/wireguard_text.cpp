/*
 * Text helpers for the awg tools, all without side effects. They trim the tools' output, look for
 * a name among the listed interfaces, add up transfer counters, build command lines and read the
 * start arguments into a struct and a log line.
 */
#include "wireguard_text.h"

#include <optional>

#include "channel_args.h"
#include "decimal_text.h"

namespace {

// Only the space, tab, CR and LF characters are trimmed.
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsListSpace(char c) { return IsCSpace(c); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// sum += value, unless that leaves int64_t.
bool AddWithin(int64_t& sum, int64_t value) {
  int64_t result;
  if (__builtin_add_overflow(sum, value, &result)) return false;
  sum = result;
  return true;
}

// Splits `text` at `separator`; an empty text gives one empty field.
template <typename Fn>
void ForEachField(std::string_view text, char separator, Fn&& fn) {
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    fn(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return;
    begin = end + 1;
  }
}

}  // namespace

std::string TrimToolOutput(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Matches whole tokens only, so "wg0 kelvor2" does not contain "kelvor", while "wg0\nkelvor" does.
bool InterfaceListHas(std::string_view list, std::string_view name) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsListSpace(list[i])) ++i;
    const size_t begin = i;
    while (i < list.size() && !IsListSpace(list[i])) ++i;
    if (i > begin && list.substr(begin, i - begin) == name) return true;
  }
  return false;
}

// Each line is expected to be peer, received and sent, separated by tabs, and the counts of all
// lines are added up. For "k1\t100\t200\nk2\t5\t7\n" received is 105, sent is 207, and ok is true.
// ok stays false when no line is read.
TransferTotals ParseTransfer(std::string_view output) {
  TransferTotals totals;
  ForEachField(output, '\n', [&](std::string_view line) {
    // A trailing newline leaves an empty last field, which is skipped here.
    if (line.empty()) return;
    std::string_view fields[3];
    size_t count = 0;
    ForEachField(line, '\t', [&](std::string_view field) {
      if (count < 3) fields[count] = field;
      ++count;
    });
    // Fields after the third are counted but not kept.
    if (count < 3) return;
    // A count that would take the sum out of 64 bits is as unreadable as
    // one that is no number.
    const std::optional<int64_t> received = ReadLeadingDecimal(TrimToolOutput(fields[1]));
    if (!received || !AddWithin(totals.received, *received)) return;
    const std::optional<int64_t> sent = ReadLeadingDecimal(TrimToolOutput(fields[2]));
    if (!sent || !AddWithin(totals.sent, *sent)) return;
    totals.ok = true;
  });
  return totals;
}

std::string GenkeyCommand(const std::string& awg_exe) { return Quoted(awg_exe) + " genkey"; }

std::string PubkeyCommand(const std::string& awg_exe) { return Quoted(awg_exe) + " pubkey"; }

std::string ShowInterfacesCommand(const std::string& awg_exe) {
  return Quoted(awg_exe) + " show interfaces";
}

// Executable and configuration paths are quoted because they may contain spaces. Tunnel names are
// passed as they are.
std::string ShowTransferCommand(const std::string& awg_exe, const std::string& tunnel) {
  return Quoted(awg_exe) + " show " + tunnel + " transfer";
}

std::string InstallTunnelCommand(const std::string& amneziawg_exe, const std::string& conf_path) {
  return Quoted(amneziawg_exe) + " /installtunnelservice " + Quoted(conf_path);
}

std::string UninstallTunnelCommand(const std::string& amneziawg_exe, const std::string& tunnel) {
  return Quoted(amneziawg_exe) + " /uninstalltunnelservice " + tunnel;
}

// A missing key or a value that is not a bool counts as false.
bool GetBoolArg(const flutter::EncodableMap& args, const char* key) {
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return false;
  const bool* flag = std::get_if<bool>(&it->second);
  return flag != nullptr && *flag;
}

WireGuardStartArgs ReadWireGuardStartArgs(const flutter::EncodableMap& args) {
  WireGuardStartArgs start;
  start.config = GetStringArg(args, "wgConfig");
  start.name = GetStringArg(args, "name");
  // An empty or missing name is logged as "WireGuard".
  if (start.name.empty()) start.name = "WireGuard";
  start.server_type = GetStringArg(args, "serverType");
  start.kill_switch = GetBoolArg(args, "killSwitchEnabled");
  start.block_lan = GetBoolArg(args, "blockLANTraffic");
  return start;
}

// Logs only the configuration's length, not its text.
std::string StartLogLine(const WireGuardStartArgs& args) {
  return "Start name=" + args.name + " type=" + args.server_type +
         " conf_bytes=" + std::to_string(args.config.size()) +
         " kill_switch=" + (args.kill_switch ? "1" : "0") +
         " block_lan=" + (args.block_lan ? "1" : "0");
}
