/*
 * Guards, reads and packages a NaiveProxy link. ValidateProxyUrl strips an optional "naive+"
 * prefix, then the fragment and the query, and records whether an accepted scheme leads and
 * whether a control byte is left; ProxyUrlCheck::accepted adds the size limit to those two flags.
 * After that the guarded text is logged only as its scheme (ProxyUrlScheme) or its size
 * (ProxyUrlRejection), and it reaches the engine only through JsonEscape inside
 * BuildNaiveConfigJson. ParseProxyUri uses the same prefix and scheme stripping, then hands the
 * rest to the share-link reader.
 */
#include "naive_proxy_link.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kNaivePrefix = "naive+";
constexpr std::string_view kSchemes[] = {"https://", "http://", "quic://", "socks://", "redir://"};

void DropNaivePrefix(std::string& text) {
  if (text.starts_with(kNaivePrefix)) text.erase(0, kNaivePrefix.size());
}

// The accepted scheme the text begins with, compared byte for byte; empty
// when there is none.
std::string_view LeadingScheme(const std::string& text) {
  for (std::string_view scheme : kSchemes) {
    if (text.starts_with(scheme)) return scheme;
  }
  return {};
}

}  // namespace

ProxyUrlCheck ValidateProxyUrl(const std::string& url) {
  ProxyUrlCheck check;
  std::string& text = check.guarded;
  text = url;
  DropNaivePrefix(text);
  if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
  if (const auto mark = text.find('?'); mark != std::string::npos) text.erase(mark);
  check.valid_scheme = !LeadingScheme(text).empty();
  // Only the guarded text is scanned, so a control byte in the removed query or fragment does not
  // reject the link. The unsigned cast keeps UTF-8 bytes of 0x80 and up from counting as control
  // bytes.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      check.control = true;
      break;
    }
  }
  return check;
}

std::string ProxyUrlRejection(const ProxyUrlCheck& check) {
  return std::string("rejected proxy URL: scheme/control/size guard failed (valid_scheme=") +
         (check.valid_scheme ? "1" : "0") + " control=" + (check.control ? "1" : "0") +
         " size=" + std::to_string(check.guarded.size()) + ")";
}

std::string ProxyUrlScheme(const std::string& guarded) {
  const auto separator = guarded.find("://");
  if (separator == std::string::npos) return guarded;
  return guarded.substr(0, separator + 3);
}

Hysteria2Uri ParseProxyUri(const std::string& link) {
  std::string text = link;
  DropNaivePrefix(text);
  // With no accepted scheme the erase is of length zero, and the text goes on whole.
  text.erase(0, LeadingScheme(text).size());
  return ParseShareLinkAfterScheme(std::move(text));
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          // The escape is six characters plus the terminator, so the 8-byte buffer always holds
          // it.
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string BuildNaiveConfigJson(const std::string& guarded_url, int32_t socks_port,
                                 int32_t http_port) {
  // Only the link needs escaping. The ports come from std::to_string, and the two listeners are
  // bound to loopback only.
  return "{\n"
         "  \"listen\": [\n"
         "    \"socks://127.0.0.1:" + std::to_string(socks_port) + "\",\n"
         "    \"http://127.0.0.1:" + std::to_string(http_port) + "\"\n"
         "  ],\n"
         "  \"proxy\": \"" + JsonEscape(guarded_url) + "\",\n"
         "  \"log\": \"\"\n"
         "}\n";
}

std::string NaiveCommandLine(const std::string& engine_exe, const std::string& config_path) {
  return "\"" + engine_exe + "\" \"" + config_path + "\"";
}
