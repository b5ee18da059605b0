/*
 * Reads a block-style YAML client configuration one line at a time into a flat map keyed by dotted
 * paths, then checks that map. BlockReader keeps a stack of open mappings and lists, each with its
 * column, plus at most one pending key that has no value yet. The indentation of each line decides
 * whether that line nests under the pending key, continues the current block or closes blocks. The
 * scalar helpers decode quoted and plain values and refuse YAML forms outside the subset.
 * ParseHysteria2Config feeds the lines in order and calls Finish once. It then takes the server
 * and the listeners from the map and requires at least one engine mode.
 */
#include "hysteria2_config.h"

#include <charconv>
#include <set>
#include <vector>

namespace kelvor::fakes {
namespace {

// The engine's own modes: a configuration needs at least one of them.
constexpr std::string_view kModes[] = {"socks5",     "http",       "tcpForwarding", "udpForwarding",
                                       "tcpTProxy",  "udpTProxy",  "tcpRedirect",   "tun"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// What follows a closed quoted scalar may only be blanks and a comment.
bool OnlyCommentLeft(std::string_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == '#';
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A double-quoted scalar starting at text[0] == '"'. Sets `end` past the
// closing quote. A scalar that goes on to the next line is refused: KELVOR
// writes every value on one line, and a folded one would not keep its value.
std::optional<std::string> DoubleQuoted(std::string_view text, std::size_t& end, std::string& error) {
  std::string out;
  // Starts at 1 to skip the opening quote. `text` runs only to the end of one line, so a scalar
  // that goes on to the next line reaches the end here and reports "unterminated".
  std::size_t i = 1;
  while (i < text.size()) {
    char c = text[i++];
    if (c == '"') {
      end = i;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash that is the last character leaves the loop, and the scalar is then reported as
    // unterminated.
    if (i >= text.size()) break;
    char e = text[i++];
    std::size_t hex_digits = 0;
    switch (e) {
      case '0': out += '\0'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      // A backslash followed by a literal tab also gives a tab.
      case 't': case '\t': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'e': out += '\x1b'; break;
      case ' ': out += ' '; break;
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'N': AppendUtf8(out, 0x85); break;
      case '_': AppendUtf8(out, 0xA0); break;
      case 'L': AppendUtf8(out, 0x2028); break;
      case 'P': AppendUtf8(out, 0x2029); break;
      case 'x': hex_digits = 2; break;
      case 'u': hex_digits = 4; break;
      case 'U': hex_digits = 8; break;
      default:
        error = std::string("unknown escape character '") + e + "' in a double-quoted scalar";
        return std::nullopt;
    }
    if (hex_digits == 0) continue;
    std::uint32_t code = 0;
    // Every digit must be present and hexadecimal, because from_chars has to stop exactly after
    // them. So "\x4" at the end of the line fails, and so does "\x4g".
    if (i + hex_digits > text.size() ||
        std::from_chars(text.data() + i, text.data() + i + hex_digits, code, 16).ptr !=
            text.data() + i + hex_digits) {
      error = "bad hexadecimal escape in a double-quoted scalar";
      return std::nullopt;
    }
    i += hex_digits;
    AppendUtf8(out, code);
  }
  error = "unterminated double-quoted scalar";
  return std::nullopt;
}

// Single-quoted scalars have no escapes. A doubled quote stands for one quote, and any other quote
// closes the scalar and sets `end` just past it. For example, 'it''s' gives it's.
std::optional<std::string> SingleQuoted(std::string_view text, std::size_t& end, std::string& error) {
  std::string out;
  std::size_t i = 1;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '\'') {
      out += c;
      continue;
    }
    if (i < text.size() && text[i] == '\'') {
      out += '\'';
      ++i;
      continue;
    }
    end = i;
    return out;
  }
  error = "unterminated single-quoted scalar";
  return std::nullopt;
}

// The value after "key:" or "- ". Empty text is the start of a nested block.
std::optional<std::string> Scalar(std::string_view text, std::string& error) {
  text = TrimLeft(text);
  // A value that is empty or only a comment gives an empty string. Entry then looks at the raw
  // text to tell this apart from a quoted empty value.
  if (text.empty() || text.front() == '#') return std::string();
  std::size_t end = 0;
  if (text.front() == '"' || text.front() == '\'') {
    std::optional<std::string> value =
        text.front() == '"' ? DoubleQuoted(text, end, error) : SingleQuoted(text, end, error);
    if (!value) return std::nullopt;
    if (!OnlyCommentLeft(text.substr(end))) {
      error = "text after a quoted scalar";
      return std::nullopt;
    }
    return value;
  }
  // Flow collections are kept as their raw text with trailing blanks trimmed. They are not parsed.
  if (text.front() == '{' || text.front() == '[') return std::string(TrimRight(text));
  switch (text.front()) {
    case '|': case '>':
      error = "block scalars are not read by the fake engine";
      return std::nullopt;
    case '&': case '*': case '!':
      error = "anchors, aliases and tags are not read by the fake engine";
      return std::nullopt;
    case '@': case '`':
      error = std::string("found character '") + text.front() + "' that cannot start any token";
      return std::nullopt;
    default:
      break;
  }
  // A "-" alone or followed by a blank would be a list item on a key's line.
  if (text.front() == '-' && (text.size() == 1 || IsBlank(text[1]))) {
    error = "block sequence entries are not allowed in this context";
    return std::nullopt;
  }
  // A plain scalar ends at a comment; ": " inside it would start a mapping.
  std::size_t comment = text.find(" #");
  // Only " #" starts a comment, so "a#b" keeps its '#'. A colon with no blank after it is plain
  // text, so "example.com:443" passes, while "a: b" as a value is refused below.
  std::string_view plain = TrimRight(text.substr(0, comment));
  for (std::size_t i = 0; i + 1 < plain.size(); ++i) {
    if (plain[i] == ':' && IsBlank(plain[i + 1])) {
      error = "mapping values are not allowed in this context";
      return std::nullopt;
    }
  }
  return std::string(plain);
}

// Where the key of a mapping line ends (the ':' of "key:" / "key: v"), or
// npos when the line holds no key.
std::size_t KeyColon(std::string_view text) {
  // For a quoted key, the scan goes to the closing quote, stepping over backslash escapes inside
  // double quotes and doubled quotes inside single ones. Blanks may come before the ':'.
  std::size_t start = 0;
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    char quote = text.front();
    std::size_t close = 1;
    while (close < text.size()) {
      if (text[close] == quote) {
        if (quote == '\'' && close + 1 < text.size() && text[close + 1] == '\'') {
          close += 2;
          continue;
        }
        break;
      }
      if (quote == '"' && text[close] == '\\') ++close;
      ++close;
    }
    if (close >= text.size()) return std::string_view::npos;
    start = close + 1;
    while (start < text.size() && IsBlank(text[start])) ++start;
    if (start < text.size() && text[start] == ':' &&
        (start + 1 == text.size() || IsBlank(text[start + 1]))) {
      return start;
    }
    return std::string_view::npos;
  }
  // For a plain key, the result is the first ':' followed by a blank or the line end. For example,
  // "server: example.com:443" gives 6, while "a:b" on its own has no key. A '#' after a blank is a
  // comment and ends the search first.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i > 0 && IsBlank(text[i - 1])) return std::string_view::npos;
    if (text[i] == ':' && (i + 1 == text.size() || IsBlank(text[i + 1]))) return i;
  }
  return std::string_view::npos;
}

// Writes one entry into `values` per scalar, keyed by its dotted path. frames_ is a stack of open
// blocks; its bottom entry is the root mapping at column 0 with an empty path, and the loops never
// pop it.
class BlockReader {
 public:
  explicit BlockReader(std::map<std::string, std::string>& values) : values_(values) {
    frames_.push_back({0, "", false, 0});
  }

  // Takes one line without its line end; blank lines and comment lines change nothing. Only spaces
  // count as indentation, so a tab before the content fails with the 1-based line number.
  bool Line(int number, std::string_view line, std::string& error) {
    line = TrimRight(line);
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    if (indent == line.size()) return true;
    if (line[indent] == '\t') return Fail(number, "found a tab character that violates indentation", error);
    std::string_view rest = line.substr(indent);
    if (rest.front() == '#') return true;
    std::string reason;
    bool ok = IsItem(rest) ? Item(indent, rest, reason) : Key(indent, rest, reason);
    return ok || Fail(number, reason, error);
  }

  // Must run after the last line, so that a final key without a value is still recorded as empty.
  void Finish() { ClosePending(); }

 private:
  // `path` is the dotted path of the block. `list` marks a sequence, and `items` counts its
  // entries so far so the next one can be numbered.
  struct Frame {
    std::size_t indent;
    std::string path;
    bool list;
    std::size_t items;
  };
  // A key written with no value. The next non-blank line decides whether a block nests under it or
  // whether it stays empty.
  struct Pending {
    std::size_t indent;
    std::string path;
  };

  static bool IsItem(std::string_view rest) {
    return rest.front() == '-' && (rest.size() == 1 || IsBlank(rest[1]));
  }

  static bool Fail(int number, const std::string& reason, std::string& error) {
    error = "yaml: line " + std::to_string(number) + ": " + reason;
    return false;
  }

  // A key without a value that nothing was nested under is a null value.
  void ClosePending() {
    // emplace does not replace a value already stored under this path.
    if (pending_) values_.emplace(pending_->path, "");
    pending_.reset();
  }

  bool Key(std::size_t indent, std::string_view rest, std::string& reason) {
    // A key deeper than the pending key opens a mapping under it. For example, "socks5:" followed
    // by "  listen: :1080" pushes a frame at column 2 with path "socks5", so the entry becomes
    // "socks5.listen".
    if (pending_ && indent > pending_->indent) {
      frames_.push_back({indent, pending_->path, false, 0});
      pending_.reset();
    } else {
      ClosePending();
      // Otherwise, blocks deeper than this key are closed. A list at this column or deeper is
      // closed too, because a key at a list's column ends that list.
      while (frames_.size() > 1 &&
             (frames_.back().indent > indent || (frames_.back().list && frames_.back().indent >= indent))) {
        frames_.pop_back();
      }
      if (frames_.back().indent != indent || frames_.back().list) {
        reason = "bad indentation of a mapping entry";
        return false;
      }
    }
    return Entry(indent, rest, reason);
  }

  // "key: value" or "key:" at the indentation of the top frame.
  bool Entry(std::size_t indent, std::string_view rest, std::string& reason) {
    std::size_t colon = KeyColon(rest);
    if (colon == std::string_view::npos) {
      reason = "could not find expected ':'";
      return false;
    }
    std::string key(TrimRight(rest.substr(0, colon)));
    if (!key.empty() && (key.front() == '"' || key.front() == '\'')) {
      std::size_t end = 0;
      std::optional<std::string> unquoted =
          key.front() == '"' ? DoubleQuoted(key, end, reason) : SingleQuoted(key, end, reason);
      if (!unquoted) return false;
      key = *unquoted;
    }
    const std::string& parent = frames_.back().path;
    std::string path = parent.empty() ? key : parent + "." + key;
    // seen_ holds every mapping path read so far, so the same key twice under one parent fails.
    // The same name under different parents gives different paths and is allowed.
    if (!seen_.insert(path).second) {
      reason = "mapping key \"" + key + "\" already defined";
      return false;
    }
    // The value is decoded first so its errors are reported. The raw-text test below then sends
    // "key:" and "key: # c" to pending, while key: '' stores an empty value at once.
    std::optional<std::string> value = Scalar(rest.substr(colon + 1), reason);
    if (!value) return false;
    std::string_view after = TrimLeft(rest.substr(colon + 1));
    if (after.empty() || after.front() == '#') {
      pending_ = Pending{indent, path};
    } else {
      values_[path] = *value;
    }
    return true;
  }

  bool Item(std::size_t indent, std::string_view rest, std::string& reason) {
    // A list may sit at the same column as its key ("key:" followed by "- a"), which is why this
    // uses >= where Key uses >.
    if (pending_ && indent >= pending_->indent) {
      frames_.push_back({indent, pending_->path, true, 0});
      pending_.reset();
    } else {
      ClosePending();
      while (frames_.size() > 1 && frames_.back().indent > indent) frames_.pop_back();
      if (!frames_.back().list || frames_.back().indent != indent) {
        reason = "bad indentation of a sequence entry";
        return false;
      }
    }
    Frame& list = frames_.back();
    // Entries are numbered in order of appearance, for example "dns[0]" and then "dns[1]".
    std::string path = list.path + "[" + std::to_string(list.items++) + "]";
    std::size_t offset = 1;
    while (offset < rest.size() && rest[offset] == ' ') ++offset;
    std::string_view body = rest.substr(offset);
    if (!body.empty() && body.front() != '#' && KeyColon(body) != std::string_view::npos &&
        body.front() != '{' && body.front() != '[') {
      // "- key: value": a mapping inside the list, its keys at this column.
      frames_.push_back({indent + offset, path, false, 0});
      // The new frame sits at the column after "- "; for example, indent 2 gives 4. Keys at that
      // column on the following lines go on filling this entry's mapping.
      return Entry(indent + offset, body, reason);
    }
    std::optional<std::string> value = Scalar(body, reason);
    if (!value) return false;
    values_[path] = *value;
    return true;
  }

  std::map<std::string, std::string>& values_;
  std::vector<Frame> frames_;
  std::optional<Pending> pending_;
  std::set<std::string> seen_;
};

// A mode counts as present when some path equals it or starts with "mode.". An absent mode leaves
// `out` untouched and succeeds. A present mode needs a non-empty "mode.listen" in HOST:PORT form,
// so "socks5:" on its own (stored as "") fails.
bool ReadListener(const Hysteria2Config& config, const std::string& mode,
              std::optional<ListenAddress>& out, std::string& error) {
  bool present = false;
  for (const auto& [path, value] : config.values) {
    if (path == mode || path.rfind(mode + ".", 0) == 0) present = true;
  }
  if (!present) return true;
  auto listen = config.values.find(mode + ".listen");
  if (listen == config.values.end() || listen->second.empty()) {
    error = "invalid config: " + mode + ".listen: empty listen address";
    return false;
  }
  out = ParseListenAddress(listen->second);
  if (!out) {
    error = "invalid config: " + mode + ".listen: bad address \"" + listen->second + "\"";
    return false;
  }
  return true;
}

}  // namespace

// The bracketed form needs "]:" right after the host, so "[::1]:1080" gives host "::1". The
// unbracketed form splits at the last colon and refuses a host that still holds a colon. ":1080"
// gives an empty host.
std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress address;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(text.substr(0, colon));
    if (address.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
    port = text.substr(colon + 1);
  }
  std::uint32_t number = 0;
  auto [end, code] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The port must be all decimal digits and from 1 to 65535. So "h:0", "h:+80", "h:80x" and "h:"
  // all give nullopt.
  if (port.empty() || code != std::errc() || end != port.data() + port.size() || number < 1 ||
      number > 65535) {
    return std::nullopt;
  }
  address.port = static_cast<std::uint16_t>(number);
  return address;
}

std::optional<Hysteria2Config> ParseHysteria2Config(std::string_view text, std::string& error) {
  Hysteria2Config config;
  BlockReader reader(config.values);
  int number = 0;
  std::size_t pos = 0;
  // A leading UTF-8 byte order mark is skipped and does not count as text of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    // Lines are cut at LF and a CR before it is dropped. A final LF adds no empty line, because
    // pos then equals the size. `number` counts from 1 for the error messages.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++number;
    if (!reader.Line(number, line, error)) return std::nullopt;
  }
  // Must come before the lookups below, or a trailing valueless key would be missing from the map.
  reader.Finish();

  auto server = config.values.find("server");
  if (server == config.values.end() || server->second.empty()) {
    error = "invalid config: server: empty server address";
    return std::nullopt;
  }
  // trafficStats is read here but is not in kModes, so a document whose only listener is
  // trafficStats still fails the mode check.
  config.server = server->second;
  if (!ReadListener(config, "socks5", config.socks5, error) || !ReadListener(config, "http", config.http, error) ||
      !ReadListener(config, "trafficStats", config.traffic_stats, error)) {
    return std::nullopt;
  }
  bool any_mode = false;
  // A mode is in use when any path equals its name or lies under it.
  for (std::string_view mode : kModes) {
    for (const auto& [path, value] : config.values) {
      if (path == mode || path.rfind(std::string(mode) + ".", 0) == 0) any_mode = true;
    }
  }
  if (!any_mode) {
    error = "no mode specified in client config";
    return std::nullopt;
  }
  return config;
}

}  // namespace kelvor::fakes
