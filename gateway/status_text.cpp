/*
 * Reads values from the daemon's status text by plain substring search, without parsing JSON. It
 * also ties the hexadecimal peer keys back to the configured Base64 ones. MatchPeerStatus turns
 * each configured key into hex through Base64Decode and HexEncode, then steps through the body
 * from one "publicKeyHex" to the next.
 */
#include "status_text.h"

#include <string_view>

#include "decimal_text.h"

std::string ExtractJsonString(const std::string& text, const std::string& key) {
  const std::string pattern = "\"" + key + "\":\"";
  const std::size_t at = text.find(pattern);
  if (at == std::string::npos) return std::string();
  const std::size_t begin = at + pattern.size();
  const std::size_t end = text.find('"', begin);
  if (end == std::string::npos) return std::string();
  return text.substr(begin, end - begin);
}

bool ExtractJsonBool(const std::string& text, const std::string& key) {
  const std::string pattern = "\"" + key + "\":";
  const std::size_t at = text.find(pattern);
  if (at == std::string::npos) return false;
  // compare clamps a count that runs past the end, so a body ending just after the colon compares
  // unequal instead of throwing.
  return text.compare(at + pattern.size(), 4, "true") == 0;
}

namespace {

const std::string& Base64Alphabet() {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return alphabet;
}

}  // namespace

std::string Base64Decode(const std::string& text) {
  const std::string& alphabet = Base64Alphabet();
  std::string out;
  uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;
    // Bits pile up on the left, but only the low pending+8 matter. Example: "TWE=" gives T=19 and
    // W=22 (12 bits), which yields 0x4D 'M'; then E=4 yields 'a', so the result is "Ma".
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  return out;
}

std::string HexEncode(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::vector<PeerStatus> MatchPeerStatus(const std::string& body,
                                        const std::vector<GatewayPeer>& peers) {
  std::vector<std::pair<std::string, std::string>> table;
  for (const GatewayPeer& peer : peers) {
    table.emplace_back(HexEncode(Base64Decode(peer.publicKey)), peer.publicKey);
  }
  static const std::string kHexKey = "\"publicKeyHex\":\"";
  static const std::string kHandshakeKey = "\"lastHandshakeSec\":";
  std::vector<PeerStatus> matched;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = body.find(kHexKey, from);
    if (at == std::string::npos) break;
    const std::size_t begin = at + kHexKey.size();
    const std::size_t close = body.find('"', begin);
    if (close == std::string::npos) break;
    const std::string hex = body.substr(begin, close - begin);
    int64_t handshake = 0;
    // The handshake is searched from this key onward, so an entry without its own
    // "lastHandshakeSec" takes the next one in the body.
    const std::size_t hs = body.find(kHandshakeKey, close);
    if (hs != std::string::npos) {
      handshake = ReadLeadingDecimal(std::string_view(body).substr(hs + kHandshakeKey.size()))
                      .value_or(0);
    }
    // The first configured key with the same hex wins. Hex text that matches no configured peer
    // adds nothing.
    for (const auto& [row_hex, key] : table) {
      if (row_hex == hex) {
        matched.push_back({key, handshake});
        break;
      }
    }
    // Resuming at the closing quote makes each search start past the key just read, so the loop
    // always advances.
    from = close;
  }
  return matched;
}

std::optional<NetworkStatus> ReadNetworkStatus(const std::string& body) {
  if (body.find("\"network\"") == std::string::npos) return std::nullopt;
  NetworkStatus network;
  network.routerWanIp = ExtractJsonString(body, "routerWanIp");
  network.cgnat = ExtractJsonBool(body, "cgnat");
  network.upnpMapped = ExtractJsonBool(body, "upnpMapped");
  network.checked = ExtractJsonBool(body, "checked");
  network.note = ExtractJsonString(body, "note");
  return network;
}
