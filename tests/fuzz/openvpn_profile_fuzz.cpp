// An OpenVPN profile from the user interface, any bytes: the sanitised
// profile keeps every line (a blocked one only gains the comment prefix),
// holds no active blocked directive when read the way openvpn.exe reads it
// (inline key blocks skipped, closed no later than openvpn.exe would close
// them), leaves no block open over the appended floor, and the server host
// read from it is one word of an active "remote" line.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "openvpn_profile.h"

namespace {

bool Listed(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool Blocked(std::string_view word) {
  return !word.empty() &&
         (Listed(BlockedOvpnDirectives(), word) || Listed(CodeLoadingOvpnDirectives(), word));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The tag when the line is exactly "<tag>" (blanks around allowed).
std::string_view InlineTag(std::string_view line) {
  std::string_view t = TrimBlanks(WithoutCr(line));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\v' || t.back() == '\f' ||
                        t.back() == '\r')) {
    t.remove_suffix(1);
  }
  if (t.size() < 3 || t.front() != '<' || t.back() != '>' || t[1] == '/') return {};
  const std::string_view tag = t.substr(1, t.size() - 2);
  if (tag.find('>') != std::string_view::npos) return {};
  return tag;
}

// Every line a reader sees outside key blocks has no blocked directive,
// neither as a word nor as an inline "<tag>", and no block is left open.
// `own` is a line the reader lets through: the floor's own
// "script-security 1", which lowers what the profile may have asked for.
void CheckActiveLines(std::string_view text, std::string_view own = {}) {
  std::string close;
  for (std::string_view line : Lines(text)) {
    if (!close.empty()) {
      if (line.find(close) != std::string_view::npos) close.clear();
      continue;
    }
    const std::string_view tag = InlineTag(line);
    if (Listed(FileOvpnDirectives(), tag)) {
      close = "</" + std::string(tag) + ">";
      continue;
    }
    FUZZ_CHECK(!Blocked(tag), "an inline blocked directive stayed active");
    if (!own.empty() && WithoutCr(line) == own) continue;
    FUZZ_CHECK(!Blocked(OvpnLineDirective(TrimBlanks(WithoutCr(line)))),
               "a blocked directive stayed active");
  }
  FUZZ_CHECK(close.empty(), "a key block stayed open at the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string profile = fuzz::Text(data, size);
  const SanitizedOvpn sanitized = SanitizeOvpnConfig(profile);

  // Line for line the same, a blocked line with the prefix in front.
  const std::vector<std::string_view> in = Lines(profile);
  const std::vector<std::string_view> out = Lines(sanitized.text);
  FUZZ_CHECK(out.size() == in.size() || out.size() == in.size() + 1, "lines lost or added");
  size_t prefixed = 0;
  const std::string_view prefix = kOvpnBlockedPrefix;
  for (size_t i = 0; i < in.size(); ++i) {
    std::string_view line = out[i];
    if (line.substr(0, prefix.size()) == prefix && line.substr(prefix.size()) == in[i]) {
      ++prefixed;
      continue;
    }
    FUZZ_CHECK(line == in[i], "a line was changed");
  }
  FUZZ_CHECK(prefixed >= sanitized.blocked, "blocked count above the prefixed lines");
  if (out.size() > in.size()) {
    FUZZ_CHECK(out.back().substr(0, 2) == "</", "an added line that closes no block");
  }
  CheckActiveLines(sanitized.text);

  // The floor after it is read as directives, never as block content.
  for (const bool block_lan : {false, true}) {
    const std::string full = AppendSecurityFloor(sanitized.text, block_lan);
    CheckActiveLines(full, "script-security 1");
    FUZZ_CHECK(full.find("\r\nscript-security 1\r\n") != std::string::npos, "floor missing");
  }

  // The server host: one non-empty word of the profile, the same after the
  // sanitiser (a "remote" line is never blocked).
  const std::string host = ExtractServerHost(profile);
  if (!host.empty()) {
    FUZZ_CHECK(profile.find(host) != std::string::npos, "host not in the profile");
    FUZZ_CHECK(std::none_of(host.begin(), host.end(),
                            [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               "host holds white space");
  }
  FUZZ_CHECK(ExtractServerHost(sanitized.text) == host, "sanitising changed the server host");
  return 0;
}
