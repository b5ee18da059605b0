/*
 * Reads a test's per-run wishes from a comment line in the trusttunnel configuration and builds
 * the bytes of the write that carries the connect marker. WishText finds the first "#
 * kelvor_fake:" line and ParseTrustTunnelBehaviour walks its words into a TrustTunnelBehaviour.
 * TrustTunnelMarkerWrite then assembles the filler, the optional NUL and the marker line from that
 * behaviour.
 */
#include "trusttunnel_behaviour.h"

#include "fake_words.h"

#include <cstdio>
#include <vector>

namespace kelvor::fakes {
namespace {

constexpr std::string_view kWishLine = "# kelvor_fake:";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of the first wish line; empty when there is none.
std::string_view WishText(std::string_view config) {
  std::size_t at = 0;
  while (at < config.size()) {
    std::size_t end = config.find('\n', at);
    if (end == std::string_view::npos) end = config.size();
    std::string_view line = config.substr(at, end - at);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.substr(0, kWishLine.size()) == kWishLine) return line.substr(kWishLine.size());
    // The `at` index steps past the newline. After the last line it passes the size, which ends
    // the loop.
    at = end + 1;
  }
  return {};
}

}  // namespace

std::optional<TrustTunnelBehaviour> ParseTrustTunnelBehaviour(std::string_view config, std::string& error) {
  TrustTunnelBehaviour behaviour;
  // A configuration with no wish line gives no words, and so the default behaviour.
  const std::vector<std::string> words = SplitFakeWords(WishText(config));
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    const auto arg = [&](std::size_t n) -> const std::string& {
      static const std::string kNone;
      // A word whose arguments run past the end receives an empty string for each missing one.
      return i + n < words.size() ? words[i + n] : kNone;
    };
    bool ok = true;
    // `used` is how many words this wish consumed, including its own name. A word given twice
    // keeps its last value.
    std::size_t used = 1;
    if (word == "marker-after") {
      ok = FakeWordNumber(arg(1), behaviour.marker_after_ms);
      used = 2;
    } else if (word == "marker-ss") {
      behaviour.ss_marker = true;
    } else if (word == "split") {
      std::size_t at = 0;
      // split_at is optional, so the number is read into a plain size first and then stored, which
      // marks the split as requested.
      ok = FakeWordNumber(arg(1), at);
      behaviour.split_at = at;
      used = 2;
    } else if (word == "filler") {
      ok = FakeWordNumber(arg(1), behaviour.filler_bytes);
      used = 2;
    } else if (word == "nul") {
      behaviour.nul_before_marker = true;
    } else if (word == "silent") {
      behaviour.silent = true;
    } else if (word == "exit") {
      std::int64_t code = 0;
      ok = FakeWordNumber(arg(1), code);
      behaviour.exit_at_once = code;
      used = 2;
    } else if (word == "exit-after") {
      std::uint32_t ms = 0;
      ok = FakeWordNumber(arg(1), ms) && FakeWordNumber(arg(2), behaviour.exit_after_code);
      behaviour.exit_after_ms = ms;
      used = 3;
    } else {
      error = "kelvor_fake: cannot read \"" + word + "\"";
      return std::nullopt;
    }
    if (!ok) {
      error = "kelvor_fake: bad number after \"" + word + "\"";
      return std::nullopt;
    }
    i += used;
  }
  return behaviour;
}

std::string TrustTunnelMarkerWrite(const TrustTunnelBehaviour& behaviour) {
  std::string text;
  // Numbered log lines of 40 bytes each are appended until the filler is reached, then cut to
  // size. A filler of 50 takes two lines (80 bytes) and keeps the first 50; a filler of 0 adds
  // nothing.
  for (unsigned line = 1; text.size() < behaviour.filler_bytes; ++line) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "DEBUG [%06u] fake trusttunnel output\r\n", line);
    text += buffer;
  }
  text.resize(behaviour.filler_bytes);
  if (behaviour.nul_before_marker) text.push_back('\0');
  text += behaviour.ss_marker ? kTrustTunnelSsMarker : kTrustTunnelEndpointMarker;
  text += "\r\n";
  return text;
}

}  // namespace kelvor::fakes
