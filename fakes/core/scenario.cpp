/*
 * Parses the scenario file into lines of tools, "when" texts and knobs, and folds the lines that
 * apply to one run into RunKnobs. ParseScenario hands each line to ParseLine, which tokenizes it,
 * reads the tools and "when" pairs, then checks each knob's arguments against its KnobRule.
 * SelectKnobs walks the parsed lines in file order and keeps those whose tools and "when" texts
 * match the run. It turns the knobs it knows into fields and records every knob in applied.
 * ScenarioQuote writes text in the quoted form that Tokenize reads back.
 */
#include "scenario.h"

#include <charconv>
#include <limits>

#include "kelvor/fake_records.h"
#include "record_format.h"

namespace kelvor::fakes {
namespace {

struct Token {
  std::string text;
  // A quoted token is never taken as a knob name, as "when" or as a number, so "\"exit\"" is only
  // text.
  bool quoted = false;
};

enum class ArgKind { kText, kInteger, kMilliseconds, kPort, kCount };

// All of a knob's required arguments must follow it in order; each optional one is taken only when
// the next token fits it.
struct KnobRule {
  std::string_view name;
  std::vector<ArgKind> required;
  std::vector<ArgKind> optional;
};

// New knobs for one tool or engine are added here and folded in SelectKnobs
// (or read from RunKnobs::applied by the fake that owns them).
const std::vector<KnobRule>& KnobTable() {
  static const std::vector<KnobRule> table = {
      {"exit", {ArgKind::kInteger}, {}},
      {"print", {ArgKind::kText}, {}},
      {"stderr", {ArgKind::kText}, {}},
      {"hang", {}, {}},
      {"never-listen", {}, {}},
      {"listen-after", {ArgKind::kMilliseconds}, {}},
      {"die-after", {ArgKind::kMilliseconds}, {ArgKind::kInteger}},
      {"listen", {ArgKind::kPort}, {}},
      // hysteria2's traffic API (read by ReadTrafficPlan).
      {"traffic-rate", {ArgKind::kCount, ArgKind::kCount}, {}},
      {"traffic", {ArgKind::kCount, ArgKind::kCount}, {}},
      {"traffic-step", {ArgKind::kCount, ArgKind::kCount}, {}},
      {"traffic-body", {ArgKind::kText}, {}},
      {"no-traffic-api", {}, {}},
      // awg and amneziawg (read by the two fakes from RunKnobs::applied).
      {"up-after", {ArgKind::kMilliseconds}, {}},
      {"never-up", {}, {}},
      {"transfer-steps", {ArgKind::kText}, {}},
      {"remove-after", {ArgKind::kMilliseconds}, {}},
      // openvpn's handshake (read by the fake openvpn).
      {"handshake", {ArgKind::kText}, {}},
      // Any fake: sleep before its behaviour or its "exit".
      {"sleep", {ArgKind::kMilliseconds}, {}},
      // kelgw-gateway's control API and key command (read by the fake).
      {"gw-status-body", {ArgKind::kText}, {}},
      {"gw-peers-code", {ArgKind::kInteger}, {}},
      {"gw-socks-code", {ArgKind::kInteger}, {}},
      {"gw-raw", {ArgKind::kText}, {}},
      {"gw-keep-open", {}, {}},
      {"gw-die-launches", {ArgKind::kCount}, {}},
      {"gw-genkey", {ArgKind::kText}, {}},
  };
  return table;
}

const KnobRule* FindKnob(std::string_view name) {
  for (const KnobRule& rule : KnobTable()) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

template <typename Number>
bool ToNumber(std::string_view text, Number& out) {
  // One leading "+" is accepted. The emptiness check rejects "+" alone, and from_chars rejects "-"
  // for unsigned types, trailing text and values out of range.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ArgFits(ArgKind kind, const Token& token) {
  switch (kind) {
    case ArgKind::kText:
      return true;
    case ArgKind::kInteger: {
      // Exit codes: signed 32-bit, or an unsigned 32-bit NTSTATUS-style value.
      std::int64_t value = 0;
      // Accepts -2147483648 up to 4294967295, so both signed and unsigned 32-bit forms of an exit
      // code pass; 4294967296 does not.
      return !token.quoted && ToNumber(token.text, value) &&
             value >= std::numeric_limits<std::int32_t>::min() &&
             value <= std::numeric_limits<std::uint32_t>::max();
    }
    case ArgKind::kMilliseconds: {
      std::uint32_t value = 0;
      return !token.quoted && ToNumber(token.text, value);
    }
    case ArgKind::kCount: {
      std::int64_t value = 0;
      return !token.quoted && ToNumber(token.text, value) && value >= 0;
    }
    case ArgKind::kPort: {
      std::uint32_t value = 0;
      return !token.quoted && ToNumber(token.text, value) && value >= 1 && value <= 65535;
    }
  }
  return false;
}

// Splits one line into tokens; false on an unterminated quote.
bool Tokenize(std::string_view line, std::vector<Token>& tokens) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Space, tab and CR separate tokens, so a line read with CR LF ends parses the same way.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        // A backslash as the last character is kept literally, and the missing closing quote then
        // makes Tokenize return false.
        if (q == '\\' && i < line.size()) {
          char e = line[i++];
          switch (e) {
            case 'n': token.text += '\n'; break;
            case 'r': token.text += '\r'; break;
            case 't': token.text += '\t'; break;
            case '"': token.text += '"'; break;
            case '\\': token.text += '\\'; break;
            // Unknown escapes keep their backslash, so "\x" stays "\x".
            default: token.text += '\\'; token.text += e; break;
          }
          continue;
        }
        token.text += q;
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        token.text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

std::vector<std::string> SplitTools(std::string_view text) {
  std::vector<std::string> tools;
  std::size_t start = 0;
  // "<=" lets the piece after a final comma be read. Empty pieces from ",," or a trailing "," are
  // dropped, and "Sing-Box.EXE,awg" gives "sing-box" and "awg".
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string name = AsciiLower(text.substr(start, comma - start));
    if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.resize(name.size() - 4);
    if (!name.empty()) tools.push_back(name);
    start = comma + 1;
  }
  return tools;
}

std::optional<std::string> ParseLine(std::string_view text, ScenarioLine& line) {
  std::vector<Token> tokens;
  if (!Tokenize(text, tokens)) return "unterminated quote";
  if (tokens.empty()) return std::nullopt;
  line.tools = SplitTools(tokens[0].text);
  if (line.tools.empty()) return "no tool named";
  std::size_t i = 1;
  // "when" pairs are read only right after the tools, and a later "when" is reported as an unknown
  // knob. The text after "when" may be quoted or bare.
  while (i < tokens.size() && !tokens[i].quoted && tokens[i].text == "when") {
    if (i + 1 >= tokens.size()) return "\"when\" without a text";
    line.when.push_back(tokens[i + 1].text);
    i += 2;
  }
  while (i < tokens.size()) {
    const Token& name = tokens[i++];
    const KnobRule* rule = name.quoted ? nullptr : FindKnob(name.text);
    if (rule == nullptr) return "unknown knob '" + name.text + "'";
    ScenarioKnob knob{name.text, {}};
    for (ArgKind kind : rule->required) {
      if (i >= tokens.size() || !ArgFits(kind, tokens[i])) {
        return "knob '" + name.text + "' needs a valid argument";
      }
      knob.args.push_back(tokens[i++].text);
    }
    for (ArgKind kind : rule->optional) {
      // The FindKnob test keeps an optional argument from swallowing the next knob's name, so that
      // name is parsed as a knob.
      if (i < tokens.size() && ArgFits(kind, tokens[i]) && !FindKnob(tokens[i].text)) {
        knob.args.push_back(tokens[i++].text);
      }
    }
    line.knobs.push_back(std::move(knob));
  }
  if (line.knobs.empty()) return "no knob given";
  return std::nullopt;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  return AsciiLower(haystack).find(AsciiLower(needle)) != std::string::npos;
}

bool Applies(const ScenarioLine& line, std::string_view tool, std::string_view command_line) {
  std::string name = AsciiLower(tool);
  bool tool_matches = false;
  for (const std::string& candidate : line.tools) {
    // `tool` is only lower-cased, not stripped of ".exe", so a run named "awg.exe" would not match
    // a line naming awg.
    if (candidate == "*" || candidate == name) tool_matches = true;
  }
  if (!tool_matches) return false;
  for (const std::string& text : line.when) {
    if (!ContainsNoCase(command_line, text)) return false;
  }
  return true;
}

template <typename Number>
Number Arg(const ScenarioKnob& knob, std::size_t index) {
  std::int64_t value = 0;
  ToNumber(knob.args.at(index), value);
  return static_cast<Number>(value);
}

}  // namespace

Scenario ParseScenario(std::string_view text) {
  Scenario scenario;
  // Counts every line, blank and comment lines included, so line_number and the "line N" errors
  // match the file's own 1-based numbering.
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    std::size_t first = raw.find_first_not_of(" \t\r");
    // Only a "#" as the first non-blank character starts a comment; later in a line it is an
    // ordinary token.
    if (first == std::string_view::npos || raw[first] == '#') continue;
    ScenarioLine line;
    line.line_number = number;
    if (auto error = ParseLine(raw, line)) {
      scenario.errors.push_back("line " + std::to_string(number) + ": " + *error);
      continue;
    }
    scenario.lines.push_back(std::move(line));
  }
  return scenario;
}

RunKnobs SelectKnobs(const Scenario& scenario, std::string_view tool,
                     std::string_view command_line) {
  RunKnobs knobs;
  for (const ScenarioLine& line : scenario.lines) {
    // Fields are overwritten in file order, so later lines win for exit, hang and the engine
    // settings. With "* exit 1" followed by "awg exit 2", awg gets exit code 2.
    if (!Applies(line, tool, command_line)) continue;
    for (const ScenarioKnob& knob : line.knobs) {
      // Every knob is recorded here. Knobs with no branch below, such as sleep or the traffic
      // ones, reach their fake only through applied.
      knobs.applied.push_back(knob);
      if (knob.name == "exit") {
        knobs.ending = RunEnding::kExit;
        knobs.exit_code = Arg<std::int64_t>(knob, 0);
      } else if (knob.name == "print") {
        knobs.out += knob.args[0];
      } else if (knob.name == "stderr") {
        knobs.err += knob.args[0];
      } else if (knob.name == "hang") {
        knobs.ending = RunEnding::kHang;
      } else if (knob.name == "never-listen") {
        knobs.never_listen = true;
      } else if (knob.name == "listen-after") {
        knobs.listen_after_ms = Arg<std::uint32_t>(knob, 0);
      } else if (knob.name == "die-after") {
        knobs.die_after_ms = Arg<std::uint32_t>(knob, 0);
        knobs.die_code = knob.args.size() > 1 ? Arg<std::int64_t>(knob, 1) : 1;
      } else if (knob.name == "listen") {
        knobs.listen_ports.push_back(Arg<std::uint16_t>(knob, 0));
      }
    }
  }
  return knobs;
}

// Escapes exactly the characters Tokenize unescapes and emits a quoted token, so the result reads
// back as the same text and is never taken as a knob name or "when".
std::string ScenarioQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

}  // namespace kelvor::fakes
