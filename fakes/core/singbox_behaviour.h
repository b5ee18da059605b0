// What the fake sing-box.exe takes from the configuration it is given. A
// test puts its wishes for one run into the configuration text itself, as
// the string member "kelvor_fake", so that consecutive starts in one KELVOR
// run can behave differently:
//
//   {"log": {}, "kelvor_fake": "exit-after 2000 3 output 20000 700"}
//
// Words: "exit-after MS CODE" (end by itself with CODE MS ms after the
// process was created), "output BYTES PIECE" (print BYTES bytes of the output pattern in
// writes of PIECE bytes at the start), "hold-output" (start a bare copy of
// itself that inherits the output pipe and outlives the engine, as a child
// of a real engine may). No windows.h here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::fakes {

struct SingBoxBehaviour {
  std::optional<std::uint32_t> exit_after_ms;
  std::int64_t exit_code = 0;
  std::uint64_t output_bytes = 0;
  std::uint64_t output_piece = 1024;
  bool hold_output = false;
};

// Nullopt with `error` set when the configuration is not a JSON object or
// its "kelvor_fake" words cannot be read.
std::optional<SingBoxBehaviour> ParseSingBoxBehaviour(std::string_view config, std::string& error);

// The first `bytes` bytes of the output pattern: numbered log lines ended by
// CR LF, each different from the others, so a test can tell which part of
// the output it sees.
std::string SingBoxOutputPattern(std::uint64_t bytes);

}  // namespace kelvor::fakes
