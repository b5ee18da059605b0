/*
 * Sanitises a profile line by line. Each line's first word is read as openvpn.exe reads it, and a
 * line whose directive is blocked gets a comment prefix. Inline blocks of key data pass untouched
 * until their closing tag. AppendSecurityFloor then adds a fixed floor and the adapter lines the
 * profile lacks, and ExtractServerHost reads the first remote host. The three directive lists are
 * built once and shared.
 */
#include "openvpn_profile.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr char kCrLf[] = "\r\n";

// The white space openvpn.exe skips between words.
bool IsOvpnSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view SkipOvpnSpace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsOvpnSpace(text[at])) ++at;
  return text.substr(at);
}

bool Contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool IsBlockedDirective(std::string_view word) {
  // An empty word, from a blank line, a comment or a failed tag, is never blocked.
  return !word.empty() && (Contains(BlockedOvpnDirectives(), word) || Contains(CodeLoadingOvpnDirectives(), word));
}

// The tag of a line that opens an inline block: "<tag>" as its first word.
// A line such as "<ca>x" is no inline block to openvpn.exe, so it opens
// none here either: its following lines stay checked.
std::string_view OpeningTag(std::string_view trimmed) {
  // Needs at least "<x>" and rejects closing tags such as "</ca>".
  if (trimmed.size() <= 2 || trimmed[0] != '<' || trimmed[1] == '/') return {};
  const std::size_t close = trimmed.find('>');
  if (close == std::string_view::npos) return {};
  const std::string_view rest = SkipOvpnSpace(trimmed.substr(close + 1));
  // Only white space may follow '>': "<ca>" gives "ca", while "<ca> x" gives no tag.
  if (!rest.empty()) return {};
  return trimmed.substr(1, close - 1);
}

}  // namespace

const std::vector<std::string>& BlockedOvpnDirectives() {
  // A function-local static is built on the first call and shared by every later call.
  static const std::vector<std::string> list = {
      "script-security", "up", "down", "route-up", "route-pre-down", "ipchange", "client-connect",
      "client-disconnect", "learn-address", "tls-verify", "plugin", "management", "management-client",
      "management-hold", "management-query-passwords", "management-external-cert",
      "management-external-key", "setenv", "setenv-safe", "lladdr", "tmp-dir", "cd", "log", "log-append",
      "writepid", "status", "daemon", "chroot"};
  return list;
}

const std::vector<std::string>& CodeLoadingOvpnDirectives() {
  static const std::vector<std::string> list = {
      "pkcs11-providers", "engine",          "providers",           "config",
      "win-sys",          "replay-persist",  "tls-export-cert",     "auth-user-pass-verify",
      "ifconfig-pool-persist"};
  return list;
}

const std::vector<std::string>& FileOvpnDirectives() {
  static const std::vector<std::string> list = {"ca",  "cert",         "key",         "tls-auth",
                                                "tls-crypt", "tls-crypt-v2", "pkcs12", "extra-certs",
                                                "http-proxy-user-pass", "secret"};
  return list;
}

std::string OvpnLineDirective(std::string_view line) {
  const std::string_view text = SkipOvpnSpace(line);
  // Blank lines and lines whose first non-space byte is '#' or ';' give no directive.
  if (text.empty() || text[0] == '#' || text[0] == ';') return {};
  // One word as openvpn.exe reads it: double quotes group (a backslash
  // escapes inside them), single quotes group literally, a backslash
  // outside quotes escapes the next byte.
  std::string word;
  char quote = '\0';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Single quotes are checked before backslash, so a backslash inside them is kept literally.
    if (quote == '\'') {
      if (c == '\'') {
        quote = '\0';
      } else {
        word += c;
      }
      continue;
    }
    // A backslash as the very last byte has nothing to escape, so it falls through and is kept as
    // itself.
    if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = '\0';
      } else {
        word += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // Unquoted white space or a comment sign ends the word; quoted ones are part of it.
    if (IsOvpnSpace(c) || c == '#' || c == ';') break;
    word += c;
  }
  // The line "\"--up\" x" yields "--up" and then "up"; a bare "--" stays as it is.
  if (word.size() > 2 && word.compare(0, 2, "--") == 0) word.erase(0, 2);
  return word;
}

SanitizedOvpn SanitizeOvpnConfig(std::string_view profile) {
  SanitizedOvpn result;
  std::string pending_close;
  std::size_t start = 0;
  while (start < profile.size()) {
    std::size_t end = profile.find('\n', start);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = profile.size();
    std::string_view line = profile.substr(start, end - start);
    // A last line without LF is still read, and start jumps to the end to stop the loop.
    start = has_lf ? end + 1 : profile.size();

    const bool had_cr = !line.empty() && line.back() == '\r';
    if (had_cr) line.remove_suffix(1);
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    const std::string_view trimmed = line.substr(lead);

    bool blocked = false;
    // Inside a key block no line is checked or blocked.
    if (!pending_close.empty()) {
      // Anywhere on the line: a block must not end later here than it
      // might for openvpn.exe, or the lines between would go unchecked.
      if (line.find(pending_close) != std::string_view::npos) pending_close.clear();
    } else if (trimmed.size() > 2 && trimmed[0] == '<' && trimmed[1] != '/') {
      const std::string_view tag = OpeningTag(trimmed);
      // A malformed opener such as "<ca>x" gives an empty tag, which is in neither list: that line
      // is kept unblocked and no block opens.
      if (Contains(FileOvpnDirectives(), tag)) {
        pending_close = "</" + std::string(tag) + ">";
      } else {
        // A blocked directive given inline ("<plugin>", "<config>").
        blocked = IsBlockedDirective(tag);
      }
    } else {
      blocked = IsBlockedDirective(OvpnLineDirective(trimmed));
    }

    if (blocked) {
      ++result.blocked;
      // The line is kept but prefixed, which turns it into a comment, and it is counted.
      result.text += kOvpnBlockedPrefix;
    }
    result.text.append(line);
    // A final line without LF gets "\n", so every output line ends with a line end.
    result.text += had_cr ? kCrLf : "\n";
  }
  // An inline block left open would take the floor below as its content.
  if (!pending_close.empty()) result.text += pending_close + kCrLf;
  return result;
}

std::string AppendSecurityFloor(std::string profile, bool block_lan) {
  // Every floor line ends in CR LF, whatever line ends the profile uses.
  const auto line = [&profile](const std::string& text) { profile += text + kCrLf; };
  line("");
  line("# KELVOR: hard security floor");
  line("script-security 1");
  // Pull filters make openvpn.exe ignore a server that pushes any blocked directive.
  for (const std::string& directive : BlockedOvpnDirectives()) line("pull-filter ignore \"" + directive + "\"");

  // A plain substring test over the whole profile: any mention, even inside a comment or a blocked
  // line, counts as present.
  const auto absent = [&profile](const char* word) { return profile.find(word) == std::string::npos; };
  if (absent("windows-driver")) {
    line("");
    line("# KELVOR: use Wintun (bundled wintun.dll)");
    line("windows-driver wintun");
  }
  if (absent("block-outside-dns")) line("pull-filter ignore \"block-outside-dns\"");
  if (absent("dev-node")) {
    line("");
    line("# KELVOR: pin to our managed Wintun adapter");
    line(std::string("dev-node \"") + kOvpnAdapterName + "\"");
  }
  if (absent("ip-win32")) {
    line("");
    line("# KELVOR: force IP Helper API for adapter IP assignment");
    line("ip-win32 ipapi");
  }
  if (absent("route-method")) line("route-method ipapi");
  if (absent("route-delay")) line("route-delay 2");
  // The three ranges are the private IPv4 blocks 10/8, 172.16/12 and 192.168/16, and routes pushed
  // for them are ignored.
  if (block_lan) {
    line("");
    line("# KELVOR: block private LAN while connected");
    line("pull-filter ignore route 10.0.0.0 255.0.0.0");
    line("pull-filter ignore route 172.16.0.0 255.240.0.0");
    line("pull-filter ignore route 192.168.0.0 255.255.0.0");
  }
  return profile;
}

std::string ExtractServerHost(std::string_view profile) {
  std::size_t start = 0;
  while (start < profile.size()) {
    std::size_t end = profile.find('\n', start);
    if (end == std::string_view::npos) end = profile.size();
    std::string_view line = profile.substr(start, end - start);
    start = end + 1;

    std::size_t at = line.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos) continue;
    line.remove_prefix(at);
    if (line[0] == '#' || line[0] == ';') continue;
    // The space or tab after "remote" keeps longer words such as "remote-random" from matching.
    if (line.size() < 7 || line.compare(0, 6, "remote") != 0 || (line[6] != ' ' && line[6] != '\t')) continue;

    // The first word after "remote" is the host; later words, such as a port, are ignored.
    std::istringstream words{std::string(line.substr(6))};
    std::string host;
    if (!(words >> host)) continue;
    if (host.size() > 1 && host.front() == '"' && host.back() == '"') host = host.substr(1, host.size() - 2);
    // A host that is just two quotes becomes empty, and the search goes on to the next line.
    if (!host.empty()) return host;
  }
  return {};
}
