/*
 * Builds the quoted command lines for tapctl.exe and openvpn.exe and reads their output. The
 * adapter check scans tapctl's list line by line. The log scan consumes only complete lines of
 * openvpn.log and returns the offset where the next read resumes.
 */
#include "openvpn_commands.h"

std::string TapctlListCommand(const std::string& tapctl) { return "\"" + tapctl + "\" list"; }

std::string TapctlCreateCommand(const std::string& tapctl, const std::string& name) {
  return "\"" + tapctl + "\" create --hwid wintun --name \"" + name + "\"";
}

bool TapctlListHasAdapter(std::string_view output, std::string_view name) {
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    // Dropping one CR lets CR LF output match: "{G}\tKELVOR-OpenVPN\r" becomes
    // "{G}\tKELVOR-OpenVPN", and then "KELVOR-OpenVPN" once the part after the tab is kept.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
    if (line == name) return true;
  }
  return false;
}

std::string OpenVpnCommandLine(const std::string& exe, const std::string& config, const std::string& log) {
  return "\"" + exe + "\" --config \"" + config + "\" --log \"" + log + "\" --verb 3";
}

OvpnLogRead ScanOvpnLog(std::string_view tail, std::uint64_t offset, bool to_end) {
  OvpnLogRead read;
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string_view::npos) {
      // A trailing partial line is left for the next read: the tail "a\nb" gives next_offset =
      // offset + 2, so "b" is read again once it is whole.
      if (!to_end) break;
      end = tail.size();
    }
    std::string_view line = tail.substr(start, end - start);
    start = end == tail.size() ? end : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    read.lines.emplace_back(line);
    if (line.find("AUTH_FAILED") != std::string_view::npos) {
      read.auth_failed = true;
      // A line carrying AUTH_FAILED never also counts as success.
      continue;
    }
    if (line.find("Initialization Sequence Completed") != std::string_view::npos ||
        line.find("CONNECTED,SUCCESS") != std::string_view::npos) {
      read.success = true;
    }
  }
  read.next_offset = offset + start;
  return read;
}
