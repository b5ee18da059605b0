/*
 * Turns a fake's run record into "key: value" text and back, and builds the file names used in a
 * records folder. FormatRecord writes the magic first line, then one line per field through Put,
 * which escapes every value. ParseRecord checks that first line, splits the rest on LF, drops any
 * trailing CR and unescapes each value. A configuration copy travels as one "config" line: the
 * copy's file name and the original path joined by "|". The name helpers give zero-padded record
 * names, config copy names made of plain characters only, and percent-escaped lower-case names for
 * world values.
 */
#include "record_format.h"

#include <charconv>
#include <cstdio>

namespace kelvor::fakes {
namespace {

constexpr std::string_view kMagic = "kelvor-fake-record 1";

void Put(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(": ").append(EscapeValue(value)).append("\n");
}

// Succeeds only when the whole text is one number, so "12x", "" and a value out of range for
// Number all return false.
template <typename Number>
bool ReadNumber(std::string_view text, Number& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string EscapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // "%" is escaped too, so a literal "%0A" in a value is written as "%250A" and comes back as
    // text rather than as a line break.
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string UnescapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Needs two characters after the "%". A "%" near the end, or one followed by non-hex
    // characters as in "%zz", is copied as it stands; "a%250A" gives "a%0A".
    if (value[i] == '%' && i + 2 < value.size()) {
      int high = HexDigit(value[i + 1]);
      int low = HexDigit(value[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

std::string FormatRecord(const FakeRecord& record) {
  std::string out(kMagic);
  out += "\n";
  Put(out, "tool", record.tool);
  Put(out, "sequence", std::to_string(record.sequence));
  Put(out, "time_us", std::to_string(record.time_us));
  Put(out, "pid", std::to_string(record.pid));
  Put(out, "parent_pid", std::to_string(record.parent_pid));
  Put(out, "cwd", record.current_directory);
  Put(out, "command_line", record.command_line);
  for (const std::string& arg : record.argv) Put(out, "arg", arg);
  for (const ConfigCopy& config : record.configs) {
    // The copy's name never holds "|"; the original may.
    Put(out, "config", config.copy.filename().string() + "|" + config.original);
  }
  if (record.exit_code) Put(out, "exit_code", std::to_string(*record.exit_code));
  return out;
}

std::optional<FakeRecord> ParseRecord(std::string_view text) {
  std::size_t newline = text.find('\n');
  std::string_view first = text.substr(0, newline);
  // The CR is dropped before the first LF, so a record saved with CR LF line ends is still
  // recognised.
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first != kMagic) return std::nullopt;

  FakeRecord record;
  std::size_t pos = newline == std::string_view::npos ? text.size() : newline + 1;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(": ");
    // Lines without ": " are skipped, as are unknown keys below, so extra lines do not make the
    // parse fail.
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    std::string value = UnescapeValue(line.substr(colon + 2));
    if (key == "tool") {
      record.tool = value;
    } else if (key == "sequence") {
      // ReadNumber's result is ignored for these four fields, so a bad number does not make
      // ParseRecord return nullopt.
      ReadNumber(value, record.sequence);
    } else if (key == "time_us") {
      ReadNumber(value, record.time_us);
    } else if (key == "pid") {
      ReadNumber(value, record.pid);
    } else if (key == "parent_pid") {
      ReadNumber(value, record.parent_pid);
    } else if (key == "cwd") {
      record.current_directory = value;
    } else if (key == "command_line") {
      record.command_line = value;
    } else if (key == "arg") {
      record.argv.push_back(value);
    } else if (key == "config") {
      // The split is at the first "|". The copy name before it is built only from letters, digits,
      // ".", "-" and "_", so any "|" after it belongs to the original path.
      std::size_t bar = value.find('|');
      if (bar == std::string::npos) continue;
      record.configs.push_back({value.substr(bar + 1), std::filesystem::path(value.substr(0, bar))});
    } else if (key == "exit_code") {
      std::int64_t code = 0;
      if (ReadNumber(value, code)) record.exit_code = code;
    }
  }
  return record;
}

std::string RecordFileName(std::uint64_t sequence) {
  char name[48];
  // %08llu pads to eight digits, so 42 gives "record-00000042.txt"; a larger sequence simply gets
  // more digits.
  std::snprintf(name, sizeof name, "record-%08llu.txt", static_cast<unsigned long long>(sequence));
  return name;
}

bool IsRecordFileName(std::string_view name) {
  constexpr std::string_view prefix = "record-";
  constexpr std::string_view suffix = ".txt";
  // Demands at least one character between prefix and suffix, so "record-.txt" fails; any number
  // of digits is accepted.
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string ConfigCopyFileName(std::uint64_t sequence, std::size_t index,
                               std::string_view original_base_name) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "record-%08llu-config-%zu-",
                static_cast<unsigned long long>(sequence), index);
  std::string name(prefix);
  // Every byte other than an ASCII letter, digit, ".", "-" or "_" becomes "_", so sequence 42,
  // index 0 and "my conf.json" give "record-00000042-config-0-my_conf.json".
  for (char c : original_base_name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name;
}

std::string WorldFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : AsciiLower(name)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.';
    if (plain) {
      out += c;
    } else {
      unsigned char byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  // "." and ".." are not usable as file names; an empty name neither.
  if (out.empty() || out == "." || out == "..") out = "%" + out;
  return out;
}

}  // namespace kelvor::fakes
