/*
 * Splits console command lines into words and builds the environment for a child process. Trim and
 * TakeWord pull one word at a time off a line, and IsBlankOrComment lets a caller skip lines that
 * hold no command. BuildEnvironment copies the current entries, then replaces or appends each
 * override by a case-insensitive name, then puts the prefix in front of PATH. EnvironmentBlock
 * flattens that list into the NUL-separated form.
 */
#include "ui_script.h"

#include <cwctype>

namespace kelvor::ui {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::wstring NameOf(const std::wstring& entry) {
  // Entries such as "=C:=C:\x" keep their leading "=" in the name.
  const size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Lengths are checked first, so comparing per character is enough: "Path" and "PATH" match.
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A quote toggles quoting and is itself dropped. For example, `"a b"c rest` gives the word `a bc`
// and the rest `rest`. An unmatched quote keeps blanks in the word up to the end of the text.
std::pair<std::string, std::string_view> TakeWord(std::string_view text) {
  text = Trim(text);
  std::string word;
  size_t pos = 0;
  bool quoted = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    } else {
      word.push_back(c);
    }
  }
  // pos is where the loop stopped; at the end of the text, substr(size) is empty.
  return {word, Trim(text.substr(pos))};
}

bool IsBlankOrComment(std::string_view line) {
  line = Trim(line);
  return line.empty() || line.front() == '#';
}

std::vector<std::wstring> BuildEnvironment(const std::vector<std::wstring>& current,
                                           const std::vector<std::wstring>& overrides,
                                           const std::wstring& path_prefix) {
  std::vector<std::wstring> entries = current;
  for (const std::wstring& entry : overrides) {
    const std::wstring name = NameOf(entry);
    bool replaced = false;
    // Only the first entry with a matching name is replaced. When overrides repeat a name, the
    // later one replaces the earlier one that was already placed.
    for (std::wstring& existing : entries) {
      if (SameName(NameOf(existing), name)) {
        existing = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) entries.push_back(entry);
  }
  if (!path_prefix.empty()) {
    bool found = false;
    for (std::wstring& existing : entries) {
      const std::wstring name = NameOf(existing);
      if (!SameName(name, L"PATH")) continue;
      // The value is everything after "NAME="; an entry with no "=" gives an empty value. For
      // example, prefix "C:\t" and "Path=C:\w" give "Path=C:\t;C:\w", which keeps the existing
      // casing of the name.
      const std::wstring value = existing.size() > name.size() ? existing.substr(name.size() + 1)
                                                               : std::wstring();
      existing = name + L"=" + path_prefix + (value.empty() ? L"" : L";" + value);
      found = true;
      break;
    }
    if (!found) entries.push_back(L"PATH=" + path_prefix);
  }
  return entries;
}

std::wstring EnvironmentBlock(const std::vector<std::wstring>& entries) {
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  // An empty list still needs two NULs, giving "\0\0"; otherwise each entry's own NUL plus the
  // final one end the block.
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace kelvor::ui
