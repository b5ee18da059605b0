// The scenario file: which fake does what on its next runs.
//
//   # comment
//   TOOLS [when TEXT]... KNOB [ARG]... [KNOB [ARG]...]...
//
// TOOLS is a fake's name, several joined by ",", or "*" for every fake.
// "when TEXT" limits the line to runs whose command line contains TEXT
// (ASCII case-insensitive). TEXT and the arguments of print and stderr are a
// bare word or a double-quoted text with \\ \" \r \n \t escapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

struct ScenarioKnob {
  std::string name;
  std::vector<std::string> args;
};

struct ScenarioLine {
  int line_number = 0;
  std::vector<std::string> tools;   // lower case; "*" for all
  std::vector<std::string> when;    // all must be in the command line
  std::vector<ScenarioKnob> knobs;
};

struct Scenario {
  std::vector<ScenarioLine> lines;
  std::vector<std::string> errors;  // "line N: ..."; such a line is ignored
};

enum class RunEnding { kNone, kExit, kHang };

// What one run of one fake does, folded from every line that applies, in
// file order: output knobs add up, the others take the last value given.
struct RunKnobs {
  std::string out;                  // "print": written to stdout at start
  std::string err;                  // "stderr": written to stderr at start
  RunEnding ending = RunEnding::kNone;   // "exit N" / "hang": skip the fake's own behaviour
  std::int64_t exit_code = 0;
  bool never_listen = false;        // engines: never become ready
  std::uint32_t listen_after_ms = 0;     // engines: become ready this late
  std::optional<std::uint32_t> die_after_ms;  // engines: end by themselves
  std::int64_t die_code = 1;
  std::vector<std::uint16_t> listen_ports;    // engines: extra 127.0.0.1 listeners
  std::vector<ScenarioKnob> applied;          // every knob that applied, in order
};

Scenario ParseScenario(std::string_view text);

RunKnobs SelectKnobs(const Scenario& scenario, std::string_view tool,
                     std::string_view command_line);

}  // namespace kelvor::fakes
