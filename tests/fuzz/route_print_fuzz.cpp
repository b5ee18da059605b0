// "route print" output from a tool that could answer anything: the gateway
// found is a dotted IPv4 address of a default-route line of that output,
// never "0.0.0.0" and never the adapter's own gateway.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "route_print_parse.h"
#include "server_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // output, the adapter's gateway
  const std::vector<std::string> f = fuzz::Fields(data, size, 2);
  for (const std::string& tun : {f[1], std::string("10.255.1.1")}) {
    const std::string gateway = ParseOriginalGateway(f[0], tun);
    if (gateway.empty()) continue;
    FUZZ_CHECK(IsDottedIpv4(gateway), "gateway is not an IPv4 address");
    FUZZ_CHECK(gateway != "0.0.0.0", "gateway 0.0.0.0");
    FUZZ_CHECK(gateway != tun, "the adapter's own gateway");
    FUZZ_CHECK(f[0].find(gateway) != std::string::npos, "gateway not in the output");
    // It is the third column of a line that starts with two "0.0.0.0".
    bool on_a_default_line = false;
    size_t start = 0;
    while (start <= f[0].size() && !on_a_default_line) {
      const size_t end = std::min(f[0].find('\n', start), f[0].size());
      std::string line = f[0].substr(start, end - start);
      for (char& c : line) {
        if (c == '\t' || c == '\r' || c == '\v' || c == '\f') c = ' ';
      }
      std::vector<std::string> words;
      size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const size_t word = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > word) words.push_back(line.substr(word, i - word));
      }
      on_a_default_line = words.size() >= 3 && words[0] == "0.0.0.0" && words[1] == "0.0.0.0" &&
                          words[2] == gateway;
      start = end + 1;
    }
    FUZZ_CHECK(on_a_default_line, "gateway is not on a default-route line");
  }
  return 0;
}
