#include "route_print_parse.h"

#include <vector>

#include "route_commands.h"

namespace {

// '\r' counts as a blank, so a CRLF line end never sticks to the last token.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

std::string ParseOriginalGateway(std::string_view route_print_output, std::string_view tun_gateway) {
  while (!route_print_output.empty()) {
    std::size_t end = route_print_output.find('\n');
    std::string_view line = route_print_output.substr(0, end);
    // With no '\n' left, the rest is the last line and the view empties, which ends the loop.
    route_print_output.remove_prefix(end == std::string_view::npos ? route_print_output.size() : end + 1);

    std::vector<std::string_view> tokens = Tokens(line);
    if (tokens.size() < 3 || tokens[0] != "0.0.0.0" || tokens[1] != "0.0.0.0") continue;
    std::string_view gateway = tokens[2];
    if (gateway == "0.0.0.0" || gateway == tun_gateway || !IsDottedIpv4(gateway)) continue;
    return std::string(gateway);
  }
  return std::string();
}
