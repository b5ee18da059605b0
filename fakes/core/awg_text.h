// What the fake awg.exe prints: keys, and the byte counters of "show NAME
// transfer" call by call as a scenario's "transfer-steps" lays them out.
// No windows.h here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace kelvor::fakes {

// 32 bytes as standard base64 with padding: 44 characters.
std::string Base64Key(const unsigned char (&bytes)[32]);

// A key derived from `private_key` (the same text gives the same key), or
// nothing when the text, without trailing blanks and line ends, is not a
// 44-character base64 key.
std::optional<std::string> DerivePublicKey(std::string_view private_key);

// One answer of "show NAME transfer".
struct TransferStep {
  enum class Kind { kCounters, kFail, kEmpty } kind = Kind::kCounters;
  std::int64_t received = 0;
  std::int64_t sent = 0;
};

// "RX:TX,fail,empty,..." ; nothing when an entry is none of these.
std::optional<std::vector<TransferStep>> ParseTransferSteps(std::string_view text);

// The steps of the last "transfer-steps" knob that applied; without one,
// the n-th call (from 1) says n*5000 received and n*1000 sent.
std::vector<TransferStep> TransferPlan(const std::vector<ScenarioKnob>& applied);

// The step of call `call` (from 1): the last step repeats once the plan is
// used up.
TransferStep StepOfCall(const std::vector<TransferStep>& plan, std::uint64_t call);

// The tool's output for a step with counters: one peer line,
// "KEY\tRECEIVED\tSENT\n".
std::string TransferLine(const TransferStep& step);

}  // namespace kelvor::fakes
