// An engine's output in chunks (the input cut at each NUL byte), any bytes:
// a feed reports a marker exactly when an occurrence of one, in any ASCII
// letter case, ends inside that chunk of the whole output, however the
// output was cut and however long it grew before.
#include <string>
#include <string_view>
#include <vector>

#include "connect_markers.h"
#include "fuzz_support.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// For each byte of `output`, whether a marker ends at it.
std::vector<bool> MarkerEnds(const std::string& output) {
  std::string lowered = output;
  for (char& c : lowered) c = Lower(c);
  std::vector<bool> ends(output.size(), false);
  for (const std::string_view marker : {vpn_plugin::kSsConnectedMarker, vpn_plugin::kEndpointConnectedMarker}) {
    for (size_t at = lowered.find(marker); at != std::string::npos; at = lowered.find(marker, at + 1)) {
      ends[at + marker.size() - 1] = true;
    }
  }
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> chunks;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const size_t cut = rest.find('\0');
    chunks.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::string output;
  for (const std::string& chunk : chunks) output += chunk;
  const std::vector<bool> ends = MarkerEnds(output);

  vpn_plugin::ConnectMarkerScanner scanner;
  size_t begin = 0;
  bool any = false;
  for (const std::string& chunk : chunks) {
    bool ends_here = false;
    for (size_t i = begin; i < begin + chunk.size(); ++i) ends_here = ends_here || ends[i];
    FUZZ_CHECK(scanner.Feed(chunk) == ends_here, "the feed's answer and the markers that end in it differ");
    any = any || ends_here;
    begin += chunk.size();
  }

  // The whole output in one read, and after a long silent one.
  FUZZ_CHECK(vpn_plugin::ConnectMarkerScanner().Feed(output) == any, "one read of the whole");
  vpn_plugin::ConnectMarkerScanner after_noise;
  FUZZ_CHECK(!after_noise.Feed(std::string(4096, 'x')), "noise is no marker");
  FUZZ_CHECK(after_noise.Feed(output) == any, "a read after long output");
  return 0;
}
