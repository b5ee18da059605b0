/*
 * Builds the text of "route print" from an in-memory route table, and reads route's command line.
 * DefaultRouteTable fills one LAN adapter with index 12 and the loopback with index 1.
 * FormatRoutePrint writes the interface list, then an IPv4 and an IPv6 section, each with its own
 * header and with rows laid out by Ipv4Line and Ipv6Line. A destination filter is applied through
 * RouteWildcardMatch, and every line ends in CR LF.
 */
#include "route_table.h"

#include <cstdio>

namespace kelvor::fakes {
namespace {

constexpr std::string_view kRule =
    "===========================================================================\r\n";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Ipv4Line(const Ipv4Route& route) {
  char line[160];
  // Each column is right-aligned in a fixed width (17, 17, 17, 16 and 7), so the rows line up
  // under the header that FormatRoutePrint writes.
  std::snprintf(line, sizeof line, "%17s%17s%17s%16s%7d\r\n", route.destination.c_str(),
                route.netmask.c_str(), route.gateway.c_str(), route.interface_address.c_str(),
                route.metric);
  return line;
}

std::string Ipv6Line(const Ipv6Route& route) {
  char line[160];
  std::snprintf(line, sizeof line, "%3d%7d %-24s %s\r\n", route.interface_index, route.metric,
                route.destination.c_str(), route.gateway.c_str());
  return line;
}

// An IPv6 destination is matched without its prefix length.
std::string_view WithoutPrefix(std::string_view destination) {
  return destination.substr(0, destination.find('/'));
}

}  // namespace

RouteTable DefaultRouteTable() {
  RouteTable table;
  table.interfaces = {
      " 12...00 15 5d 01 02 03 ......Intel(R) Ethernet Connection (7) I219-V",
      "  1...........................Software Loopback Interface 1",
  };
  const std::string lan = "192.168.1.50";
  const std::string loop = "127.0.0.1";
  table.ipv4 = {
      {"0.0.0.0", "0.0.0.0", "192.168.1.1", lan, 25},
      {"127.0.0.0", "255.0.0.0", "On-link", loop, 331},
      {"127.0.0.1", "255.255.255.255", "On-link", loop, 331},
      {"127.255.255.255", "255.255.255.255", "On-link", loop, 331},
      {"192.168.1.0", "255.255.255.0", "On-link", lan, 281},
      {"192.168.1.50", "255.255.255.255", "On-link", lan, 281},
      {"192.168.1.255", "255.255.255.255", "On-link", lan, 281},
      {"224.0.0.0", "240.0.0.0", "On-link", loop, 331},
      {"224.0.0.0", "240.0.0.0", "On-link", lan, 281},
      {"255.255.255.255", "255.255.255.255", "On-link", loop, 331},
      {"255.255.255.255", "255.255.255.255", "On-link", lan, 281},
  };
  // The first field is the index from the interface list above: 1 for the loopback, 12 for the LAN
  // adapter.
  table.ipv6 = {
      {1, 331, "::1/128", "On-link"},
      {12, 281, "fe80::/64", "On-link"},
      {12, 281, "fe80::a00:27ff:fe4e:66a1/128", "On-link"},
      {1, 331, "ff00::/8", "On-link"},
      {12, 281, "ff00::/8", "On-link"},
  };
  return table;
}

RouteCommand ParseRouteArguments(const std::vector<std::string>& args) {
  RouteCommand command;
  for (const std::string& arg : args) {
    // Before the command, any argument of two or more characters that starts with "-" or "/" is a
    // flag. Only -4 and -6 are kept, so -f, -p and /f are dropped.
    if (command.command.empty() && arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/')) {
      if (arg == "-4") command.only_ipv4 = true;
      if (arg == "-6") command.only_ipv6 = true;
      continue;
    }
    if (command.command.empty()) {
      for (char c : arg) command.command += Lower(c);
    } else if (arg == "-4" || arg == "-6") {
      (arg == "-4" ? command.only_ipv4 : command.only_ipv6) = true;
    } else {
      command.arguments.push_back(arg);
    }
  }
  return command;
}

bool RouteWildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (RouteWildcardMatch(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] != '?' && Lower(pattern[0]) != Lower(text[0])) return false;
  return RouteWildcardMatch(pattern.substr(1), text.substr(1));
}

std::string FormatRoutePrint(const RouteTable& table, std::string_view destination_filter,
                             bool ipv4, bool ipv6) {
  std::string out(kRule);
  out += "Interface List\r\n";
  for (const std::string& line : table.interfaces) out += line + "\r\n";
  out += kRule;
  out += "\r\n";
  if (ipv4) {
    out += "IPv4 Route Table\r\n";
    out += kRule;
    out += "Active Routes:\r\n";
    // Rows are collected separately so the column header is written only when at least one route
    // matched; otherwise the section says "None".
    std::string rows;
    for (const Ipv4Route& route : table.ipv4) {
      if (destination_filter.empty() || RouteWildcardMatch(destination_filter, route.destination)) {
        rows += Ipv4Line(route);
      }
    }
    if (rows.empty()) {
      out += "  None\r\n";
    } else {
      out += "Network Destination        Netmask          Gateway       Interface  Metric\r\n";
      out += rows;
    }
    out += kRule;
    // Persistent routes are always reported as none, and the IPv4 section ends with a blank line
    // before any IPv6 section.
    out += "Persistent Routes:\r\n  None\r\n\r\n";
  }
  if (ipv6) {
    out += "IPv6 Route Table\r\n";
    out += kRule;
    out += "Active Routes:\r\n";
    std::string rows;
    for (const Ipv6Route& route : table.ipv6) {
      if (destination_filter.empty() ||
          RouteWildcardMatch(destination_filter, WithoutPrefix(route.destination))) {
        rows += Ipv6Line(route);
      }
    }
    if (rows.empty()) {
      out += "  None\r\n";
    } else {
      out += " If Metric Network Destination      Gateway\r\n";
      out += rows;
    }
    out += kRule;
    out += "Persistent Routes:\r\n  None\r\n";
  }
  return out;
}

}  // namespace kelvor::fakes
