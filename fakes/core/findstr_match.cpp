/*
 * Emulates part of the findstr command. ParseFindstrArguments turns switches and positionals into
 * a FindstrRequest. FindstrMatcher compiles each search string once, either as a plain literal or
 * as a small regex supporting ^, $, ., *, [classes], \< and \>. FindstrFilter then runs Selects
 * over each line of the input. Options apply to every string, and a line is selected when any
 * string matches, with the outcome flipped by /V.
 */
#include "findstr_match.h"

#include <utility>

namespace kelvor::fakes {
namespace {

// ASCII-only case folding; other bytes are returned unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool EqualChar(char a, char b, bool ignore_case) {
  return ignore_case ? Lower(a) == Lower(b) : a == b;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Ranges hold inclusive pairs, with a single character stored as (c, c). When star is set, the
// atom may repeat zero or more times.
struct Atom {
  enum Kind { kChar, kAny, kClass, kWordStart, kWordEnd } kind = kChar;
  char ch = 0;
  bool negated = false;
  std::vector<std::pair<char, char>> ranges;
  bool star = false;
};

// Word-boundary atoms consume no character and are handled in MatchHere. With ignore_case, a class
// also tests the lowercase and uppercase forms of c, so [A-Z] takes 'q'.
bool AtomTakes(const Atom& atom, char c, bool ignore_case) {
  switch (atom.kind) {
    case Atom::kChar:
      return EqualChar(atom.ch, c, ignore_case);
    case Atom::kAny:
      return true;
    case Atom::kClass: {
      bool inside = false;
      for (auto [low, high] : atom.ranges) {
        if (c >= low && c <= high) inside = true;
        if (ignore_case) {
          char l = Lower(c);
          char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
          if ((l >= low && l <= high) || (u >= low && u <= high)) inside = true;
        }
      }
      return inside != atom.negated;
    }
    default:
      return false;
  }
}

struct Regex {
  bool begin = false;
  bool end = false;
  std::vector<Atom> atoms;
};

Regex CompileRegex(std::string_view text) {
  Regex regex;
  std::size_t i = 0;
  // '^' counts as an anchor only as the first character; '$' counts only as the last (see below).
  // Anywhere else both are literals.
  if (!text.empty() && text[0] == '^') {
    regex.begin = true;
    i = 1;
  }
  while (i < text.size()) {
    char c = text[i];
    Atom atom;
    // A lone trailing backslash fails this test and falls through to become a literal '\'.
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      if (next == '<') atom.kind = Atom::kWordStart;
      else if (next == '>') atom.kind = Atom::kWordEnd;
      else atom.ch = next;
      i += 2;
    } else if (c == '.') {
      atom.kind = Atom::kAny;
      ++i;
    } else if (c == '[' && text.find(']', i + 1) != std::string_view::npos) {
      atom.kind = Atom::kClass;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '^') {
        atom.negated = true;
        ++j;
      }
      while (j < text.size() && text[j] != ']') {
        char low = text[j];
        // A range needs a character after '-' that is not ']'. So "[a-]" stores 'a' and '-' as
        // single characters.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          atom.ranges.emplace_back(low, text[j + 2]);
          j += 3;
        } else {
          atom.ranges.emplace_back(low, low);
          ++j;
        }
      }
      // The search above guaranteed a ']', so j stops on it and this skips past it.
      i = j + 1;
    } else if (c == '*' && !regex.atoms.empty() && !regex.atoms.back().star &&
               regex.atoms.back().kind != Atom::kWordStart &&
               regex.atoms.back().kind != Atom::kWordEnd) {
      regex.atoms.back().star = true;
      ++i;
      continue;
    } else if (c == '$' && i + 1 == text.size()) {
      regex.end = true;
      ++i;
      continue;
    } else {
      atom.ch = c;
      ++i;
    }
    regex.atoms.push_back(std::move(atom));
  }
  return regex;
}

bool MatchHere(const Regex& regex, std::size_t k, std::string_view line, std::size_t pos,
               bool ignore_case) {
  // All atoms are used; with '$', the match must also have reached the end of the line.
  if (k == regex.atoms.size()) return !regex.end || pos == line.size();
  const Atom& atom = regex.atoms[k];
  if (atom.kind == Atom::kWordStart) {
    bool edge = (pos == 0 || !IsWordChar(line[pos - 1])) && pos < line.size() &&
                IsWordChar(line[pos]);
    return edge && MatchHere(regex, k + 1, line, pos, ignore_case);
  }
  if (atom.kind == Atom::kWordEnd) {
    bool edge = pos > 0 && IsWordChar(line[pos - 1]) &&
                (pos == line.size() || !IsWordChar(line[pos]));
    return edge && MatchHere(regex, k + 1, line, pos, ignore_case);
  }
  // Greedy matching: it measures the longest run the atom takes, then tries the rest from the
  // longest run down to zero. For "a*b" on "aab", the run stops at 2 and the rest matches 'b'
  // there.
  if (atom.star) {
    std::size_t stop = pos;
    while (stop < line.size() && AtomTakes(atom, line[stop], ignore_case)) ++stop;
    for (std::size_t j = stop + 1; j-- > pos;) {
      if (MatchHere(regex, k + 1, line, j, ignore_case)) return true;
    }
    return false;
  }
  return pos < line.size() && AtomTakes(atom, line[pos], ignore_case) &&
         MatchHere(regex, k + 1, line, pos + 1, ignore_case);
}

bool RegexFinds(const Regex& regex, std::string_view line, bool ignore_case) {
  if (regex.begin) return MatchHere(regex, 0, line, 0, ignore_case);
  // Starts include line.size(), so a pattern that can match nothing, such as "x*", still finds an
  // empty line.
  for (std::size_t start = 0; start <= line.size(); ++start) {
    if (MatchHere(regex, 0, line, start, ignore_case)) return true;
  }
  return false;
}

bool LiteralAt(std::string_view line, std::size_t pos, std::string_view text, bool ignore_case) {
  if (pos + text.size() > line.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!EqualChar(line[pos + i], text[i], ignore_case)) return false;
  }
  return true;
}

// Splits a findstr search argument at blanks into its strings.
void AddWords(std::string_view text, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
}

}  // namespace

struct FindstrMatcher::Compiled {
  std::string literal;
  Regex regex;
};

// A switch is an argument of at least two characters starting with '/' or '-'. Letters in one
// switch combine, as in /IN, and a later /R or /L overrides an earlier one.
bool ParseFindstrArguments(const std::vector<std::string>& args, FindstrRequest& request,
                           std::string& error) {
  bool have_c = false;
  bool have_search_argument = false;
  std::vector<std::string> positional;
  for (const std::string& arg : args) {
    if (arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-')) {
      std::string upper = Upper(arg.substr(1));
      if (upper.rfind("C:", 0) == 0) {
        // The text after the "/C:" prefix is taken as it stands, spaces and case included.
        request.strings.push_back(arg.substr(3));
        have_c = true;
        continue;
      }
      if (upper.rfind("G:", 0) == 0 || upper.rfind("F:", 0) == 0 || upper.rfind("D:", 0) == 0 ||
          upper.rfind("A:", 0) == 0 || upper == "OFF" || upper == "OFFLINE") {
        request.warnings.push_back("FINDSTR: /" + upper + " ignored");
        continue;
      }
      for (char option : upper) {
        switch (option) {
          case 'R': request.regex = true; break;
          case 'L': request.regex = false; break;
          case 'I': request.ignore_case = true; break;
          case 'V': request.invert = true; break;
          case 'B': request.at_begin = true; break;
          case 'E': request.at_end = true; break;
          case 'X': request.whole_line = true; break;
          case 'N': request.line_numbers = true; break;
          case 'M': request.names_only = true; break;
          case 'S': case 'P': case 'O': break;
          default: request.warnings.push_back(std::string("FINDSTR: /") + option + " ignored");
        }
      }
      continue;
    }
    positional.push_back(arg);
  }
  std::size_t first_file = 0;
  // Without /C:, the first positional is split at spaces into several strings, any of which may
  // match; the remaining positionals are files. A blank first positional passes the check below
  // with no strings, and then no line matches unless /V is given.
  if (!have_c && !positional.empty()) {
    AddWords(positional[0], request.strings);
    have_search_argument = true;
    first_file = 1;
  }
  for (std::size_t i = first_file; i < positional.size(); ++i) request.files.push_back(positional[i]);
  if (request.strings.empty() && !have_search_argument && !have_c) {
    error = "FINDSTR: Bad command line";
    return false;
  }
  return true;
}

// For regex strings, /B, /E and /X are folded into the compiled anchors here. For literals,
// Selects checks these flags on each line.
FindstrMatcher::FindstrMatcher(const FindstrRequest& request) : request_(request) {
  for (const std::string& text : request.strings) {
    auto compiled = std::make_unique<Compiled>();
    if (request.regex) {
      compiled->regex = CompileRegex(text);
      if (request.at_begin || request.whole_line) compiled->regex.begin = true;
      if (request.at_end || request.whole_line) compiled->regex.end = true;
    } else {
      compiled->literal = text;
    }
    patterns_.push_back(std::move(compiled));
  }
}

FindstrMatcher::~FindstrMatcher() = default;

bool FindstrMatcher::Selects(std::string_view line) const {
  bool ic = request_.ignore_case;
  bool found = false;
  for (const auto& pattern : patterns_) {
    if (request_.regex) {
      found = RegexFinds(pattern->regex, line, ic);
    } else {
      const std::string& text = pattern->literal;
      if (request_.whole_line) {
        // /X, or /B together with /E, both require the whole line to equal the literal.
        found = line.size() == text.size() && LiteralAt(line, 0, text, ic);
      } else if (request_.at_begin && request_.at_end) {
        found = line.size() == text.size() && LiteralAt(line, 0, text, ic);
      } else if (request_.at_begin) {
        found = LiteralAt(line, 0, text, ic);
      } else if (request_.at_end) {
        found = line.size() >= text.size() && LiteralAt(line, line.size() - text.size(), text, ic);
      } else {
        for (std::size_t pos = 0; pos + text.size() <= line.size() && !found; ++pos) {
          found = LiteralAt(line, pos, text, ic);
        }
      }
    }
    if (found) break;
  }
  // The result is an exclusive-or: /V turns a match into rejection and a miss into selection.
  return found != request_.invert;
}

// Splits only at LF and drops a CR that ends a line. Text after the final newline is still a line,
// but a trailing newline adds no empty line. For example, "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = next;
  }
  return lines;
}

// The function only ever sets selected to true, so the caller must clear it first. Line numbers
// count every line, selected or not. With names_only it stops at the first selected line and
// returns nothing.
std::string FindstrFilter(const FindstrMatcher& matcher, const FindstrRequest& request,
                          std::string_view input, std::string_view prefix, bool& selected) {
  std::string out;
  std::size_t number = 0;
  for (std::string_view line : SplitLines(input)) {
    ++number;
    if (!matcher.Selects(line)) continue;
    selected = true;
    if (request.names_only) break;
    out.append(prefix);
    if (request.line_numbers) out.append(std::to_string(number)).append(":");
    out.append(line).append("\r\n");
  }
  return out;
}

}  // namespace kelvor::fakes
