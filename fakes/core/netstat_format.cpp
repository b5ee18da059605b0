/*
 * Produces output in the style of netstat for a list of connection rows. ParseNetstatArguments
 * reads the -a, -o and -p switches. NetstatShows uses them to filter each row, the endpoint and
 * state helpers make a row's texts, and FormatNetstat lays the rows out in fixed-width columns.
 * Every line it writes ends in CR LF.
 */
#include "netstat_format.h"

#include <cstdio>

namespace kelvor::fakes {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Pads to the column width, with at least one blank after a long value.
void Column(std::string& line, std::string_view value, std::size_t width) {
  line.append(value);
  // For example, "TCP" in a width of 7 gets 4 blanks, while a 25-character address in a width of
  // 23 gets 1.
  std::size_t pad = value.size() < width ? width - value.size() : 1;
  line.append(pad, ' ');
}

void EndLine(std::string& out, std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out.append(line).append("\r\n");
}

}  // namespace

NetstatOptions ParseNetstatArguments(const std::vector<std::string>& args) {
  NetstatOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments that do not start with '-' or '/' are skipped.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    // Letters may be combined, as in "-ano". A 'p' takes the next argument as the protocol and
    // skips it, so "-p tcp" gives "TCP". A 'p' with nothing after it is ignored.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      if (c == 'a' || c == 'A') options.all = true;
      else if (c == 'o' || c == 'O') options.pids = true;
      else if ((c == 'p' || c == 'P') && i + 1 < args.size()) options.protocol = Upper(args[++i]);
    }
  }
  return options;
}

std::string TcpStateName(std::uint32_t state) {
  static const char* const kNames[] = {
      "",           "CLOSED",     "LISTENING",  "SYN_SENT",  "SYN_RECEIVED",
      "ESTABLISHED", "FIN_WAIT_1", "FIN_WAIT_2", "CLOSE_WAIT", "CLOSING",
      "LAST_ACK",   "TIME_WAIT",  "DELETE_TCB"};
  // States 1 to 12 have names and 0 gives an empty string. A larger value prints as its number,
  // for example "13".
  if (state < sizeof kNames / sizeof kNames[0]) return kNames[state];
  return std::to_string(state);
}

std::string Endpoint4(std::uint32_t address_network_order, std::uint16_t port) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&address_network_order);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
  return text;
}

std::string Endpoint6(const std::array<std::uint8_t, 16>& address, std::uint32_t scope_id,
                      std::uint16_t port) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  // The longest run of two or more zero groups becomes "::".
  int best = -1, best_length = 0;
  // Because the test is strict, the first of two equally long zero runs is the one kept. A single
  // zero group stays "0".
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length && j - i >= 2) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string text = "[";
  for (int i = 0; i < 8; ++i) {
    // For ::1, groups 0 to 6 are zero, so best is 0 with length 7. That writes "::" and jumps to
    // group 7, which gets no extra ':', giving "[::1]".
    if (i == best) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':' && text.back() != '[') text += ':';
    char group[8];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  if (scope_id != 0) {
    text += '%';
    text += std::to_string(scope_id);
  }
  text += "]:";
  text += std::to_string(port);
  return text;
}

bool NetstatShows(const NetstatOptions& options, const NetstatRow& row, bool ipv6) {
  if (!options.protocol.empty()) {
    // For IPv6 rows the protocol gets "V6" appended, so "-p tcpv6" matches only IPv6 TCP rows.
    std::string wanted = row.protocol + (ipv6 ? "V6" : "");
    if (options.protocol != wanted) return false;
  }
  if (options.all) return true;
  // Without -a, only TCP rows that are not LISTENING are shown.
  return row.protocol == "TCP" && row.state != "LISTENING";
}

std::string FormatNetstat(const std::vector<NetstatRow>& rows, bool pids) {
  std::string out = "\r\nActive Connections\r\n\r\n";
  std::string header = "  ";
  Column(header, "Proto", 7);
  Column(header, "Local Address", 23);
  Column(header, "Foreign Address", 23);
  if (pids) {
    Column(header, "State", 16);
    header += "PID";
  } else {
    header += "State";
  }
  EndLine(out, header);
  for (const NetstatRow& row : rows) {
    std::string line = "  ";
    Column(line, row.protocol, 7);
    Column(line, row.local, 23);
    Column(line, row.foreign, 23);
    if (pids) {
      Column(line, row.state, 16);
      line += std::to_string(row.pid);
    } else {
      line += row.state;
    }
    EndLine(out, line);
  }
  return out;
}

}  // namespace kelvor::fakes
